#include "app/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>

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

namespace {

// Where the install rules put the game's parts, relative to the program's folder; the build
// passes them in, so that any prefix (/usr, /usr/local, a folder in the player's home) works.
#ifndef KVD_INSTALLED_DATA_DIR
#define KVD_INSTALLED_DATA_DIR "../share/games/kvadrol"
#endif
#ifndef KVD_INSTALLED_MODULE_DIR
#define KVD_INSTALLED_MODULE_DIR "../lib/games/kvadrol"
#endif

const QString kOptionsFileName = QStringLiteral("kvdhigh.ini");

// The installed folder relative to the program's, when it is there.
std::optional<QString> InstalledDir(const char *relative)
{
    const QString dir = QDir::cleanPath(QDir(ProgramDir()).filePath(QString::fromUtf8(relative)));
    if (QFileInfo(dir).isDir())
        return dir;
    return std::nullopt;
}

} // namespace

QString OptionsFilePath()
{
    const QString program = ProgramDir();
    const QString beside = QDir(program).filePath(kOptionsFileName);
    if (QFileInfo::exists(beside) || QFileInfo(program).isWritable())
        return beside;
    // Qt reads $XDG_DATA_HOME here, falling back to ~/.local/share as the XDG rules say.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(data).filePath(QStringLiteral("kvadrol/") + kOptionsFileName);
}

QString GameDataDir()
{
    const QString program = ProgramDir();
    if (QFileInfo::exists(QDir(program).filePath(QStringLiteral("kvdsnd.avi"))))
        return program;
    return InstalledDir(KVD_INSTALLED_DATA_DIR).value_or(program);
}

QString MediaModuleDir()
{
    const QString program = ProgramDir();
    for (const char *suffix : {".so", ".dll", ".dylib"}) {
        if (QFileInfo::exists(QDir(program).filePath(QStringLiteral("kvadrol-media") + QLatin1String(suffix))))
            return program;
    }
    return InstalledDir(KVD_INSTALLED_MODULE_DIR).value_or(program);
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
