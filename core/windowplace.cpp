// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/windowplace.h"

#include "x11.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstring>
#include <optional>

namespace kvd {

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

// Puts the frame's top left at `frame` (in the server's pixels), the window framed with
// `extents`, and tells whether the frame stands there now. The server is asked where the window
// is: the toolkit's own idea of it lags behind the window manager's moves.
bool MoveFrameTo(xcb_connection_t *connection, xcb_window_t window, const QMargins &extents, const QPoint &frame)
{
    const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry)
        return false;
    const Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, geometry->root, 0, 0), nullptr));
    if (!at)
        return false;
    if (QPoint(at->dst_x - extents.left(), at->dst_y - extents.top()) == frame)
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
        if (xcb_connection_t *connection = X11Connection(); connection != nullptr && handle != nullptr) {
            const qreal ratio = window.devicePixelRatioF();
            const auto id = static_cast<xcb_window_t>(window.winId());
            if (const std::optional<QMargins> extents = FrameExtents(connection, id)) {
                // The extents are in the server's pixels, the layout in the program's.
                const QMargins logical(qRound(extents->left() / ratio), qRound(extents->top() / ratio),
                                       qRound(extents->right() / ratio), qRound(extents->bottom() / ratio));
                done = MoveFrameTo(connection, id, *extents, CentredFrameAt(window, logical) * ratio);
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

bool PlaceAtFirstShowing(QWidget &window, const QShowEvent &event)
{
    if (event.spontaneous() || window.property("kvdPlaced").toBool())
        return false;
    window.setProperty("kvdPlaced", true);
    KeepUnmaximised(window);
    PlaceCentred(window);
    return true;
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

void AllowSlowFrames()
{
    if (!qEnvironmentVariableIsSet("QT_WAYLAND_FRAME_CALLBACK_TIMEOUT"))
        qputenv("QT_WAYLAND_FRAME_CALLBACK_TIMEOUT", "1000");
}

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
