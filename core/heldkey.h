// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tells a held key from one that was let go, where the window system sends a release for every
// auto-repeat: only the real release of the watched key (Down) may reach the game as a release.
#include <cstdint>
#include <functional>
#include <optional>

namespace kvd {

// Fed the window's key events and, for a release of the watched key, the window system's own
// answer to "is it down now?"; passes on the presses and the real releases, in their order.
// A release whose key is down again when asked was either an auto-repeat's or a real one that
// a new press followed at once, and the next key event tells which: the press of a repeat is
// sent together with its release and stamped the same millisecond (or the next), while a
// player's new press comes many milliseconds later.
class HeldKeyFilter {
public:
    using Act = std::function<void(int key)>;
    using HeldNow = std::function<std::optional<bool>()>;

    HeldKeyFilter(int watchedKey, Act down, Act up);

    void Press(int key, std::uint64_t time);
    // markedRepeat: the toolkit already knows this release for an auto-repeat's. heldNow is
    // asked only for the watched key; no answer counts as "let go".
    void Release(int key, std::uint64_t time, bool markedRepeat, const HeldNow &heldNow);
    // The key's presses go elsewhere now: nothing was let go here.
    void FocusLost();

private:
    struct Held {
        int key;
        std::uint64_t time;
    };
    int watched_;
    Act down_;
    Act up_;
    std::optional<Held> held_;
};

} // namespace kvd
