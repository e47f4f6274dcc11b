// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The video device behind MediaPlayer: an AVI (or any file the platform's Qt Multimedia back-end
// plays) with its picture painted into a window of the program and its sound on the default
// output.
#include "media/mediaplayer.h"

#include <QImage>
#include <QWidget>

namespace kvd {

// Shows the latest picture of a playing video, scaled to the widget. It lets mouse clicks
// through to the window below, which decides what a click means.
class VideoSurface : public QWidget {
    Q_OBJECT
public:
    explicit VideoSurface(QWidget *parent);
    void SetFrame(const QImage &frame);
    const QImage &Frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage frame_;
};

// How long an open may wait for the back-end to read the file, in milliseconds.
inline constexpr int VideoOpenTimeout = 8000;

} // namespace kvd
