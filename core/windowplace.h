// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Window placement: centred by the frame the window manager draws, kept unmaximised, owned
// by the window it belongs to, and told when it can no longer be seen.
#include <functional>

class QShowEvent;
class QWidget;

namespace kvd {

// Centres a top-level window on its screen by its frame, as the window manager draws it. Called
// at its first showing; later showings keep the place the player left it at. A window has no
// frame until the window manager takes it at mapping: it is placed at once by the frame of one
// of the program's windows already on screen (one window manager decorates a program's windows
// alike), and placed again as soon as its own frame is known, if that differs. Where the
// compositor places the windows (Wayland) it is left to it.
void PlaceCentred(QWidget &window);

// Whether the window system lets the program place its windows (not so on Wayland).
bool CanPlaceWindows();

// A fixed-size window never stays maximised. Some title bars offer maximise whatever the window
// asks for (Qt's own title bar on Wayland); a maximised state is given up as soon as it comes,
// before the window is drawn in it.
void KeepUnmaximised(QWidget &window);

// At a window's first showing (its show event, not one the window system sends): kept
// unmaximised and centred. Later showings keep the place the player left it at. True the once
// it places the window.
bool PlaceAtFirstShowing(QWidget &window, const QShowEvent &event);

// Before the application object is made. Qt on Wayland takes a window whose frame callback from
// the compositor is 100 ms late for one the compositor no longer shows, and a busy machine is
// often that late: the game then paused itself as if minimised, its pause box up without a key.
// A second is beyond any frame of a window in sight, and still soon after a minimise, for which
// the compositor sends no callbacks at all. A value the player has set is left as it is.
void AllowSlowFrames();

// Calls `seen` with false each time the window, still shown, stops being seen: minimised, or, on
// Wayland, where a client is not told that it is minimised, no longer shown by the compositor
// (the toplevel's suspended state, where the compositor and Qt report it); and with true when it
// is seen again.
void WhenSeenOrNot(QWidget &window, std::function<void(bool seen)> seen);

// The transient parent of a dialog or box: the window it belongs to, over which the window
// system keeps and (on Wayland) places it.
void SetOwner(QWidget &window, QWidget *owner);

} // namespace kvd
