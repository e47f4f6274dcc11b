// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/imageview.h"

#include <QPaintEvent>
#include <QPainter>

#include <cstring>

namespace kvd {

ImageView::ImageView(QWidget *parent) : QWidget(parent)
{
    // No background of its own: before the first picture the parent shows through.
    setAutoFillBackground(false);
}

void ImageView::SetPicture(const QImage &picture)
{
    if (picture.isNull())
        return;
    const bool sameShape = picture_.size() == picture.size() && picture_.format() == picture.format()
                           && picture_.bytesPerLine() == picture.bytesPerLine();
    if (sameShape && !picture_.isDetached()) {
        // Shared with an earlier caller's copy: take a fresh buffer rather than write into theirs.
        picture_ = picture.copy();
    } else if (sameShape) {
        // The view keeps its own pixels, so the surface stays unshared and the next tile drawn
        // on it does not have to copy the whole surface first.
        std::memcpy(picture_.bits(), picture.constBits(), static_cast<std::size_t>(picture.sizeInBytes()));
    } else {
        picture_ = picture.copy();
        UpdateOpaque();
    }
    unpainted_ = true;
    update();
}

QSize ImageView::sizeHint() const
{
    return picture_.isNull() ? QWidget::sizeHint() : picture_.size();
}

void ImageView::paintEvent(QPaintEvent *event)
{
    unpainted_ = false;
    if (picture_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRect area = event->rect() & QRect(QPoint(0, 0), picture_.size());
    if (!area.isEmpty())
        painter.drawImage(area.topLeft(), picture_, area);
}

void ImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    UpdateOpaque();
}

void ImageView::UpdateOpaque()
{
    // A picture that covers the whole view hides whatever lies below it, so the window need not
    // paint its background under the view first: that halves the work of every forced repaint.
    const bool covers = !picture_.isNull() && picture_.width() >= width() && picture_.height() >= height();
    setAttribute(Qt::WA_OpaquePaintEvent, covers);
}

PictureView::PictureView(Loader load, QWidget *parent) : QWidget(parent), load_(std::move(load)) {}

const QPixmap &PictureView::Picture()
{
    const qreal ratio = devicePixelRatioF();
    if (ratio_ != ratio) {
        picture_ = load_(ratio);
        ratio_ = ratio;
    }
    return picture_;
}

void PictureView::paintEvent(QPaintEvent *)
{
    const QPixmap &picture = Picture();
    if (picture.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, picture);
}

WidgetScreen::WidgetScreen(ImageView &field, ImageView &preview) : field_(field), preview_(preview) {}

void WidgetScreen::CopyField(const QImage &surface)
{
    field_.SetPicture(surface);
    fieldMarked_ = true;
}

void WidgetScreen::CopyPreview(const QImage &surface)
{
    preview_.SetPicture(surface);
    previewMarked_ = true;
}

void WidgetScreen::ForceRepaint()
{
    // Painting one view paints everything marked in its window, the other view too; asking
    // that one again would paint it twice.
    if (fieldMarked_ && field_.Unpainted())
        field_.repaint();
    if (previewMarked_ && preview_.Unpainted())
        preview_.repaint();
    fieldMarked_ = false;
    previewMarked_ = false;
}

} // namespace kvd
