// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// X11: Qt's own connection to the server, and the XKB requests on it.
#if defined(KVD_HAVE_XCB) && QT_CONFIG(xcb)
#define KVD_X11 1
#include <xcb/xcb.h>
// The C header names a field "explicit", a keyword of C++ (Qt does the same around it).
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <memory>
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

QString FileNamePart(const QString &path)
{
#ifdef Q_OS_WIN
    const qsizetype cut = std::max({path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char(':')),
                                    path.lastIndexOf(QLatin1Char('/'))});
#else
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
#endif
    return path.mid(cut + 1);
}

#ifdef KVD_X11
namespace {

xcb_connection_t *X11Connection()
{
    if (qGuiApp == nullptr)
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

} // namespace
#endif

bool RequestDetectableAutoRepeat()
{
#ifdef KVD_X11
    xcb_connection_t *connection = X11Connection();
    // The tests switch it off to play the program as a server without the flag would.
    if (connection == nullptr || qEnvironmentVariableIsSet("KVD_X11_REPEAT_RELEASES"))
        return false;
    const Reply<xcb_xkb_use_extension_reply_t> xkb(xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    if (!xkb || !xkb->supported)
        return false;
    const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    const Reply<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
        connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
    return flags && (flags->value & flag) != 0;
#else
    return false;
#endif
}

std::optional<bool> KeyHeldNow(quint32 nativeScanCode)
{
#ifdef KVD_X11
    xcb_connection_t *connection = X11Connection();
    if (connection == nullptr || nativeScanCode == 0 || nativeScanCode > 255)
        return std::nullopt;
    const Reply<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
    if (!keymap)
        return std::nullopt;
    return (keymap->keys[nativeScanCode / 8] & (1u << (nativeScanCode % 8))) != 0;
#else
    Q_UNUSED(nativeScanCode);
    return std::nullopt;
#endif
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

void CentreOnScreen(QWidget &window)
{
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QMargins margins;
    if (const QWindow *own = window.windowHandle())
        margins = own->frameMargins();
    if (margins.isNull()) {
        for (const QWindow *other : QGuiApplication::topLevelWindows()) {
            if (other->isVisible() && other->type() != Qt::Popup && other->type() != Qt::ToolTip
                && !other->frameMargins().isNull()) {
                margins = other->frameMargins();
                break;
            }
        }
    }
    const QSize frame = window.size().grownBy(margins);
    const QRect area = screen->availableGeometry();
    // A top-level window's position is that of its frame.
    window.move(area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2);
}

} // namespace kvd
