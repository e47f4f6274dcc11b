#include "app/platform.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace kvd {

std::optional<std::string> DisplayDepthText()
{
#ifdef Q_OS_WIN
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_CONFIG, L"Display\\Settings", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    wchar_t buffer[64] = {};
    DWORD type = 0;
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    std::string text;
    if (RegQueryValueExW(key, L"BitsPerPixel", nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) == ERROR_SUCCESS
        && (type == REG_SZ || type == REG_EXPAND_SZ))
        text = QString::fromWCharArray(buffer).toStdString();
    RegCloseKey(key);
    return text;
#else
    // No registry here: the screen itself knows its depth.
    const QScreen *screen = QGuiApplication::primaryScreen();
    return std::to_string(screen ? screen->depth() : 0);
#endif
}

QString ProgramDir()
{
    return QCoreApplication::applicationDirPath();
}

GameTimer::GameTimer(int interval, QObject *parent)
    : QObject(parent)
{
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(interval);
    connect(&timer_, &QTimer::timeout, this, &GameTimer::Tick);
}

void GameTimer::SetInterval(int milliseconds)
{
    // QTimer restarts its count on every setInterval; the game expects that only of a change.
    if (milliseconds != timer_.interval())
        timer_.setInterval(milliseconds);
}

void GameTimer::SetEnabled(bool on)
{
    // QTimer::start() on a running timer restarts it; the game expects it to keep its count.
    if (on && !timer_.isActive())
        timer_.start();
    else if (!on && timer_.isActive())
        timer_.stop();
}

} // namespace kvd
