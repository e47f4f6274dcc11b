// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/splash.h"

#include "core/fonts.h"
#include "core/places.h"
#include "core/windowplace.h"
#include "core/prompts.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QRect>
#include <QScreen>
#include <QShowEvent>

#include <cstdint>
#include <exception>
#include <QTimer>

namespace kvd {

namespace {
constexpr int IntroWidth = 320;
constexpr int IntroHeight = 240;
} // namespace

TSplash1::TSplash1(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), Panel1(new QFrame(this)),
      Timer1(new QTimer(this))
{
    setWindowTitle(QStringLiteral("Welcome!"));
    setFont(WindowFont());
    // Closing the intro must never end the program, whatever else is shown.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::StrongFocus);

    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setAutoFillBackground(true);
    Panel1->setGeometry(0, 0, IntroWidth, IntroHeight);

    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, [this] { Guarded([this] { Timer1Timer(); }); });

    Guarded([this] { FormCreate(); });
    // Centred on the screen; without a title bar the player has no way to move it.
    PlaceCentred(*this);
}

void TSplash1::FormCreate()
{
    setFixedSize(IntroWidth, IntroHeight);
}

void TSplash1::ShowIntro()
{
    show(); // runs FormShow only when the window was hidden
    raise();
    activateWindow();
}

void TSplash1::FormShow()
{
    // A bare name, looked up in the current directory. A game started elsewhere (from a terminal,
    // or installed with its data apart from the program) plays the intro it ships with.
    const QString name = QStringLiteral("kvdsnd.avi");
    MediaPlayer1.FileName = QFileInfo::exists(name) ? name.toStdString() : QDir(GameDataDir()).filePath(name).toStdString();
    MediaPlayer1.Open();
    if (MediaPlayer1.DeviceID() != 0) {
        MediaPlayer1.SetDisplay(Panel1, QRect(0, 0, IntroWidth, IntroHeight));
        // The video is read while the game goes on; it plays, and its end is watched, from the
        // moment it can. Nothing waits for it here, so no tick or key runs inside this handler.
        const std::uint32_t device = MediaPlayer1.DeviceID();
        MediaPlayer1.WhenReady([this, device](std::exception_ptr error) {
            Guarded([&] {
                if (error)
                    std::rethrow_exception(error);
                // Dismissed, or shown anew, while the file was read: nothing to play now.
                if (!isVisible() || MediaPlayer1.DeviceID() != device)
                    return;
                playing_ = device;
                MediaPlayer1.Play();
                Timer1->start();
            });
        });
    }
}

void TSplash1::Timer1Timer()
{
    // A device still reading its file has no length yet: its end is not in sight.
    if (MediaPlayer1.DeviceID() != 0 && MediaPlayer1.DeviceID() == playing_ &&
        MediaPlayer1.Position() >= MediaPlayer1.Length())
        close(); // hides it; the device stays open at its end until the next showing
}

void TSplash1::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system (a restore), not from a showing.
    if (!event->spontaneous())
        Guarded([this] { FormShow(); });
}

void TSplash1::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Dismissed or at its end: the picture is gone, so its sound goes with it. The device stays
    // open where it stopped, as it does at the end.
    if (!event->spontaneous() && MediaPlayer1.Mode() == MediaMode::Playing)
        Guarded([this] { MediaPlayer1.Stop(); });
}

void TSplash1::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    close();
}

void TSplash1::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kvd
