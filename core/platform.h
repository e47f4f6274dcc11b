// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few things that differ between Windows, macOS and Linux, each behind one function.
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace kvd {

// The display's colour depth as text. Windows: the value "BitsPerPixel" of
// HKEY_CURRENT_CONFIG\Display\Settings (no value: empty text; no key: nothing). Elsewhere: the
// primary screen's depth in decimal.
std::optional<std::string> DisplayDepthText();

// The folder of the program file.
QString ProgramDir();

// The name part of a path: everything after the last separator of this platform's paths ("\\",
// "/" and ":" on Windows, "/" elsewhere, where the other two are ordinary letters of a name).
QString FileNamePart(const QString &path);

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

// Calls `seen` with false each time the window, still shown, stops being seen: minimised, or, on
// Wayland, where a client is not told that it is minimised, no longer shown by the compositor
// (the toplevel's suspended state, where the compositor and Qt report it); and with true when it
// is seen again.
void WhenSeenOrNot(QWidget &window, std::function<void(bool seen)> seen);

// The transient parent of a dialog or box: the window it belongs to, over which the window
// system keeps and (on Wayland) places it.
void SetOwner(QWidget &window, QWidget *owner);

// Asks the window system to send no key releases while a key is held, only the repeated
// presses (X11: the XKB per-client flag "detectable auto-repeat"). True when it took effect;
// elsewhere nothing to do (Windows and Wayland send no such releases) and false.
bool RequestDetectableAutoRepeat();

// Whether the key with this native scan code is held down at this moment, as the window
// system's own key state has it (X11: asked of the server). Nothing where that cannot be asked.
std::optional<bool> KeyHeldNow(quint32 nativeScanCode);

// The full path of kvdhigh.ini, chosen by the layout of the game, whoever runs it. A portable
// copy (its data beside the program, see GameDataDir) keeps it beside the program file. An
// installed game keeps it in the player's own data folder, never beside the program:
// $XDG_DATA_HOME/kvadrol/kvdhigh.ini on Linux ($HOME/.local/share when $XDG_DATA_HOME is unset
// or not absolute), the platform's per-user data folder elsewhere; the first change makes its
// folder. Empty when the player has no home folder at all. Formed anew at every use.
QString OptionsFilePath();

// The game's own folder among the player's data, where an installed game keeps kvdhigh.ini:
// $XDG_DATA_HOME/kvadrol on Linux, by the rules above, the platform's per-user data folder
// elsewhere. Empty when the player has no home folder at all. Not made here.
QString PlayersGameDir();

// The folder of the tunes and the intro video that ship with the game: the program folder of a
// portable copy, or the game's data folder of the installed layout (/usr/share/games/kvadrol
// beside /usr/games/kvadrol), whatever the current directory is.
QString GameDataDir();

// The folder of the media module: beside the program file in a portable copy, else the
// program's own library folder of the installed layout (/usr/lib/games/kvadrol).
QString MediaModuleDir();

// The game clock with the semantics the game relies on: setting the period it has changes
// nothing, a new period restarts the count, switching it on while on changes nothing, off and
// on again starts a full period.
class GameTimer : public QObject {
    Q_OBJECT
public:
    explicit GameTimer(int interval, QObject *parent = nullptr);
    void SetInterval(int milliseconds);
    void SetEnabled(bool on);
    int Interval() const { return timer_.interval(); }
    bool Enabled() const { return timer_.isActive(); }
    // Milliseconds to the next tick; -1 when off. Lets tests read the count without waiting.
    int RemainingTime() const { return timer_.remainingTime(); }

Q_SIGNALS:
    void Tick();

private:
    QTimer timer_;
};

} // namespace kvd
