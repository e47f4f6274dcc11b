// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few things that differ between Windows, macOS and Linux, each behind one function.
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtGlobal>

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

// Moves a window about to be shown so that its frame, as the player will see it, is centred on
// its screen. A window that was never shown has no frame yet (the window manager adds it at
// mapping), so the frame of one of the program's windows already on screen stands in for it:
// one window manager decorates a program's windows alike.
void CentreOnScreen(QWidget &window);

// Asks the window system to send no key releases while a key is held, only the repeated
// presses (X11: the XKB per-client flag "detectable auto-repeat"). True when it took effect;
// elsewhere nothing to do (Windows and Wayland send no such releases) and false.
bool RequestDetectableAutoRepeat();

// Whether the key with this native scan code is held down at this moment, as the window
// system's own key state has it (X11: asked of the server). Nothing where that cannot be asked.
std::optional<bool> KeyHeldNow(quint32 nativeScanCode);

// The full path of kvdhigh.ini. A portable copy of the game (a program folder the player can
// write to, or one that already holds the file) keeps it beside the program file. An installed
// package's program folder is read-only, so there it is the player's own:
// $XDG_DATA_HOME/kvadrol/kvdhigh.ini on Linux (the platform's per-user data folder elsewhere),
// whose folder the first write makes. Formed anew at every use.
QString OptionsFilePath();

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

Q_SIGNALS:
    void Tick();

private:
    QTimer timer_;
};

} // namespace kvd
