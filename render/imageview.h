// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two screen images of the main window (the field and the preview) and the Screen that
// copies the surfaces into them.
#include "render/render.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <functional>

namespace kvd {

// An image control: shows a picture of its own, one logical pixel per picture pixel and never
// smoothed, so on a high-density screen every tile stays crisp (each pixel a 2 x 2 block at a
// ratio of 2). Until the first picture arrives it paints nothing and the window's background
// shows through.
class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget *parent = nullptr);

    // Copies the pixels into the view's own picture and marks the view for painting.
    void SetPicture(const QImage &picture);
    const QImage &Picture() const { return picture_; }
    // A picture has arrived that the view has not painted yet.
    bool Unpainted() const { return unpainted_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void UpdateOpaque();

    QImage picture_;
    bool unpainted_ = false;
};

// A fixed picture, such as the side pictures: read the first time it is drawn, so a picture
// that stays hidden is never read at all, and read again only for a screen of another pixel
// density. The loader gets the pixel ratio and gives the picture in the form the screen draws.
class PictureView : public QWidget {
    Q_OBJECT
public:
    using Loader = std::function<QPixmap(qreal devicePixelRatio)>;
    PictureView(Loader load, QWidget *parent = nullptr);

    // The picture as drawn; read now if it has not been yet.
    const QPixmap &Picture();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Loader load_;
    QPixmap picture_;
    qreal ratio_ = 0;
};

// Screen over the field and preview views: a copy marks its view, ForceRepaint paints the
// marked views at once, without taking anything else from the event queue.
class WidgetScreen final : public Screen {
public:
    WidgetScreen(ImageView &field, ImageView &preview);

    void CopyField(const QImage &surface) override;
    void CopyPreview(const QImage &surface) override;
    void ForceRepaint() override;

private:
    ImageView &field_;
    ImageView &preview_;
    bool fieldMarked_ = false;
    bool previewMarked_ = false;
};

} // namespace kvd
