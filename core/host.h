// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the dialogs need of the main window. Kept free of Qt so that a dialog's logic can be
// tested against a small fake instead of the whole window.
#include "core/vars.h"
#include <string>

namespace kvd {

class Host {
public:
    virtual ~Host() = default;
    virtual music &Flags() = 0;
    // Switches the game clock on; a clock that already runs keeps its count. A game whose
    // window is minimised waits paused instead, as minimising pauses it.
    virtual void EnableGameTimer() = 0;
    // The level label of the side panel: "Expert", "Normal" or "Nybörjare".
    virtual std::string LevelCaption() const = 0;
    // The music label of the side panel: a bare file name or "Ingen".
    virtual std::string MusicLabel() const = 0;
    virtual void SetMusicLabel(const std::string &text) = 0;
};

} // namespace kvd
