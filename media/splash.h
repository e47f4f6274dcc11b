// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The intro window: a borderless 320 x 240 window that plays the intro video "kvdsnd.avi" and
// closes itself when the video has ended. The game goes on behind it.
#include "media/mediaplayer.h"

#include <QWidget>

#include <cstdint>

class QFrame;
class QTimer;

namespace kvd {

class TSplash1 : public QWidget {
    Q_OBJECT
public:
    explicit TSplash1(QWidget *parent = nullptr);

    // "Video", and the start-up showing when the setting "Anim" is 1: shows the window, which
    // plays the intro from its beginning; a window that is already shown only comes to the front.
    void ShowIntro();

    // Handlers, in the order the form declares them.
    void FormShow();
    void FormCreate();
    void Timer1Timer();

    QFrame *Panel1;            // the video's display window
    MediaPlayer MediaPlayer1;  // a device of its own, apart from the music's
    QTimer *Timer1;            // watches for the end of the video

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    // A click or Esc dismisses the intro at any time, also when the video could not play and
    // the window would otherwise stay up with its empty panel.
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    std::uint32_t playing_ = 0; // the device that was read and started, once it is
};

} // namespace kvd
