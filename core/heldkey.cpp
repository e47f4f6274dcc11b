// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/heldkey.h"

#include <utility>

namespace kvd {

HeldKeyFilter::HeldKeyFilter(int watchedKey, Act down, Act up)
    : watched_(watchedKey), down_(std::move(down)), up_(std::move(up))
{
}

void HeldKeyFilter::Press(int key, std::uint64_t time)
{
    if (held_) {
        const Held held = *held_;
        held_.reset();
        // Window-system time stamps are 32-bit milliseconds that wrap.
        const bool repeat = key == held.key && static_cast<std::uint32_t>(time - held.time) <= 1;
        if (!repeat)
            up_(held.key);
    }
    down_(key);
}

void HeldKeyFilter::Release(int key, std::uint64_t time, bool markedRepeat, const HeldNow &heldNow)
{
    if (markedRepeat)
        return;
    if (held_) {
        // Not the repeat's press: the release before was a real one.
        const int before = held_->key;
        held_.reset();
        up_(before);
    }
    if (key == watched_ && heldNow && heldNow().value_or(false)) {
        held_ = Held{key, time};
        return;
    }
    up_(key);
}

void HeldKeyFilter::FocusLost()
{
    held_.reset();
}

} // namespace kvd
