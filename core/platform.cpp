// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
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
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <pwd.h>
#include <unistd.h>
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
#include <cstring>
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
    if (connection == nullptr)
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

// The folder where this user's programs keep their data, or empty when the user has none. On
// Linux the XDG rules: $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share, and
// with no $HOME the home of the user's entry in the password database (as GLib finds it). Qt
// would take a relative $XDG_DATA_HOME as it stands and, with no $HOME, the root folder.
QString PlayersDataDir()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home)) {
        home.clear();
        if (const passwd *entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_dir != nullptr)
            home = QFile::decodeName(entry->pw_dir);
        if (!QDir::isAbsolutePath(home))
            return QString();
    }
    return QDir::cleanPath(home + QStringLiteral("/.local/share"));
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
}

} // namespace

QString OptionsFilePath()
{
    // Chosen by the layout, never by who runs it: a root run of an installed game must not
    // leave a file beside the program that every player's game would then take for its own.
    const QString program = ProgramDir();
    if (GameDataDir() == program)
        return QDir(program).filePath(kOptionsFileName);
    const QString own = PlayersGameDir();
    if (own.isEmpty())
        return QString();
    return QDir(own).filePath(kOptionsFileName);
}

QString PlayersGameDir()
{
    const QString data = PlayersDataDir();
    if (data.isEmpty())
        return QString();
    return QDir(data).filePath(QStringLiteral("kvadrol"));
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

bool CanPlaceWindows()
{
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

namespace {

// The window's own frame where the window system knows it before mapping, else the frame of
// another of the program's windows on screen, or nothing.
QMargins FrameOfAnother(const QWidget &window)
{
    if (const QWindow *own = window.windowHandle(); own && !own->frameMargins().isNull())
        return own->frameMargins();
    for (const QWindow *other : QGuiApplication::topLevelWindows()) {
        if (other != window.windowHandle() && other->isVisible() && other->type() != Qt::Popup
            && other->type() != Qt::ToolTip && !other->frameMargins().isNull())
            return other->frameMargins();
    }
    return {};
}

// Where the frame's top left goes for the frame to be centred on the window's screen.
QPoint CentredFrameAt(const QWidget &window, const QMargins &margins)
{
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return window.pos();
    const QSize frame = window.size().grownBy(margins);
    const QRect area = screen->availableGeometry();
    return {area.x() + (area.width() - frame.width()) / 2, area.y() + (area.height() - frame.height()) / 2};
}

// How long a window manager may take to frame a new window before the first guess stands.
constexpr int FrameDeadline = 3000;

} // namespace

#ifdef KVD_X11
namespace {

xcb_atom_t Atom(xcb_connection_t *connection, const char *name)
{
    const Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The frame the window manager has given the window (_NET_FRAME_EXTENTS: left, right, top,
// bottom), once it has framed it.
std::optional<QMargins> FrameExtents(xcb_connection_t *connection, xcb_window_t window)
{
    const Reply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, Atom(connection, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (!property || property->format != 32 || xcb_get_property_value_length(property.get()) < 16)
        return std::nullopt;
    const auto *v = static_cast<const std::uint32_t *>(xcb_get_property_value(property.get()));
    return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]), static_cast<int>(v[3]));
}

// Puts the frame's top left at `frame` (in the server's pixels) once the window manager has
// framed the window, and tells whether the frame stands there now. The server is asked where
// the window is: the toolkit's own idea of it lags behind the window manager's moves.
bool MoveFrameTo(xcb_window_t window, const QPoint &frame, bool *known)
{
    xcb_connection_t *connection = X11Connection();
    *known = false;
    if (connection == nullptr)
        return true;
    const std::optional<QMargins> extents = FrameExtents(connection, window);
    const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!extents || !geometry)
        return false;
    const Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0), nullptr));
    if (!at)
        return false;
    *known = true;
    if (QPoint(at->dst_x - extents->left(), at->dst_y - extents->top()) == frame)
        return true;
    // The window manager moves it (EWMH _NET_MOVERESIZE_WINDOW), the frame's top left given:
    // north-west gravity, x and y only, from a normal application.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom(connection, "_NET_MOVERESIZE_WINDOW");
    message.data.data32[0] = XCB_GRAVITY_NORTH_WEST | (1u << 8) | (1u << 9) | (1u << 12);
    message.data.data32[1] = static_cast<std::uint32_t>(frame.x());
    message.data.data32[2] = static_cast<std::uint32_t>(frame.y());
    xcb_send_event(connection, 0, geometry->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
    return false;
}

} // namespace
#endif

void PlaceCentred(QWidget &window)
{
    if (!CanPlaceWindows())
        return;
    const bool framed = !(window.windowFlags() & Qt::FramelessWindowHint);
    const QMargins guess = framed ? FrameOfAnother(window) : QMargins();
    QPoint first = CentredFrameAt(window, guess);
#ifdef KVD_X11
    // Before its mapping Qt gives an X server the place of a window without a frame as that of
    // its client area: the frame grows from there by its left and top.
    if (X11Connection() != nullptr)
        first += QPoint(guess.left(), guess.top());
#endif
    window.move(first);
    if (!framed)
        return;
    // Once the window manager has framed the window, Qt knows the frame and places by it.
    auto *watch = new QTimer(&window);
    QElapsedTimer clock;
    clock.start();
    watch->setInterval(10);
    QObject::connect(watch, &QTimer::timeout, &window, [&window, watch, clock] {
        const QWindow *handle = window.windowHandle();
        bool done = false;
#ifdef KVD_X11
        if (X11Connection() != nullptr && handle != nullptr) {
            const qreal ratio = window.devicePixelRatioF();
            bool known = false;
            std::optional<QMargins> extents = FrameExtents(X11Connection(), static_cast<xcb_window_t>(window.winId()));
            if (extents) {
                // The extents are in the server's pixels, the layout in the program's.
                const QMargins logical(qRound(extents->left() / ratio), qRound(extents->top() / ratio),
                                       qRound(extents->right() / ratio), qRound(extents->bottom() / ratio));
                const QPoint at = CentredFrameAt(window, logical) * ratio;
                done = MoveFrameTo(static_cast<xcb_window_t>(window.winId()), at, &known);
            }
        } else
#endif
        if (handle && handle->isExposed() && !handle->frameMargins().isNull()) {
            const QPoint at = CentredFrameAt(window, handle->frameMargins());
            if (window.frameGeometry().topLeft() != at)
                window.move(at);
            done = true;
        }
        if (done || !window.isVisible() || clock.elapsed() > FrameDeadline) {
            watch->stop();
            watch->deleteLater();
        }
    });
    watch->start();
}

void KeepUnmaximised(QWidget &window)
{
    window.winId(); // the window handle, to hear of every change of state
    QWindow *handle = window.windowHandle();
    if (handle == nullptr || handle->property("kvdUnmaximised").toBool())
        return;
    handle->setProperty("kvdUnmaximised", true);
    if (!CanPlaceWindows()) {
        // Wayland: a compositor that maximises a window checks that the next frame has the size
        // it gave, and ends the program with a protocol error when it has not. Qt keeps a window
        // within its largest size, so the fixed size is lifted from the window system's window
        // (the widgets keep theirs): the maximised frame is drawn at the compositor's size, and
        // given up at once below.
        handle->setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    }
    QObject::connect(handle, &QWindow::windowStateChanged, handle, [handle](Qt::WindowState state) {
        // Given up as soon as the window system has applied it (from the event loop: asked for
        // inside its own handling, the request would be taken for the state in force).
        if (state == Qt::WindowMaximized || state == Qt::WindowFullScreen) {
            QTimer::singleShot(0, handle, [handle] {
                if (handle->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen))
                    handle->setWindowStates(handle->windowStates() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
            });
        }
    });
}

namespace {

class HiddenWatch final : public QObject {
public:
    HiddenWatch(QWidget &window, std::function<void(bool)> seen)
        : QObject(&window), window_(window), told_(std::move(seen))
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (object == &window_ && event->type() == QEvent::Show && !handle_ && window_.windowHandle()) {
            // The window system's own window exists from the first showing on.
            handle_ = window_.windowHandle();
            handle_->installEventFilter(this);
        }
        switch (event->type()) {
        case QEvent::Expose:
        case QEvent::WindowStateChange:
        case QEvent::Hide:
            QMetaObject::invokeMethod(this, [this] { Check(); }, Qt::QueuedConnection);
            break;
        default:
            break;
        }
        return QObject::eventFilter(object, event);
    }

private:
    void Check()
    {
        const QWindow *handle = window_.windowHandle();
        const bool seen = handle && handle->isExposed() && !(window_.windowState() & Qt::WindowMinimized);
        // Hidden by the program itself is not hidden from the player: only a window that stays
        // shown and cannot be seen counts.
        if (seen_ && !seen && window_.isVisible())
            told_(false);
        else if (!seen_ && seen && hiddenTold_)
            told_(true);
        if (seen_ != seen)
            hiddenTold_ = !seen && window_.isVisible();
        seen_ = seen;
    }

    QWidget &window_;
    std::function<void(bool)> told_;
    QWindow *handle_ = nullptr;
    bool seen_ = false;
    bool hiddenTold_ = false;
};

} // namespace

void WhenSeenOrNot(QWidget &window, std::function<void(bool seen)> seen)
{
    new HiddenWatch(window, std::move(seen));
}

void SetOwner(QWidget &window, QWidget *owner)
{
    if (owner == nullptr || &window == owner)
        return;
    window.winId();
    owner->winId();
    if (window.windowHandle() && owner->windowHandle())
        window.windowHandle()->setTransientParent(owner->windowHandle());
}

} // namespace kvd
