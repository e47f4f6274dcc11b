#pragma once
// The few things that differ between Windows, macOS and Linux, each behind one function.
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>
#include <string>

namespace kvd {

// The display's colour depth as text. Windows: the value "BitsPerPixel" of
// HKEY_CURRENT_CONFIG\Display\Settings (no value: empty text; no key: nothing). Elsewhere: the
// primary screen's depth in decimal.
std::optional<std::string> DisplayDepthText();

// The folder of the program file, where kvdhigh.ini, the tunes and the intro video live.
QString ProgramDir();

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
