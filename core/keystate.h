// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The key state as the window system has it: no releases while a key is held (X11's
// detectable auto-repeat) and whether a key is down now. Nothing of X11 leaks out of here.
#include <QtGlobal>

#include <optional>

namespace kvd {

// Asks the window system to send no key releases while a key is held, only the repeated
// presses (X11: the XKB per-client flag "detectable auto-repeat"). True when it took effect;
// elsewhere nothing to do (Windows and Wayland send no such releases) and false.
bool RequestDetectableAutoRepeat();

// Whether the key with this native scan code is held down at this moment, as the window
// system's own key state has it (X11: asked of the server). Nothing where that cannot be asked.
std::optional<bool> KeyHeldNow(quint32 nativeScanCode);

} // namespace kvd
