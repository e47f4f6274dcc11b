#include "assets/assets.h"

#include <algorithm>

#include <QImageReader>
#include <QString>

namespace kvd {

QImage LoadPicture(const QString &path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QIcon ProgramIcon(int largest)
{
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128, 256})
        if (size <= largest)
            icon.addPixmap(QPixmap::fromImage(LoadPicture(QStringLiteral(":/assets/icon%1.png").arg(size))));
    return icon;
}

QPixmap TransparentPicture(const QImage &picture)
{
    if (picture.isNull())
        return {};
    // Straight (not premultiplied) alpha keeps the colours of the opaque pixels untouched.
    QImage keyed = picture.convertToFormat(QImage::Format_ARGB32);
    const QRgb key = keyed.pixel(0, keyed.height() - 1) | 0xff000000u;
    for (int y = 0; y < keyed.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x) {
            if ((line[x] | 0xff000000u) == key)
                line[x] = qRgba(0, 0, 0, 0);
        }
    }
    return QPixmap::fromImage(keyed);
}

QPixmap CrispPixmap(const QImage &picture, qreal devicePixelRatio)
{
    const int factor = std::max(1, qRound(devicePixelRatio));
    if (picture.isNull() || factor == 1)
        return QPixmap::fromImage(picture);
    QPixmap pixmap = QPixmap::fromImage(
        picture.scaled(picture.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    pixmap.setDevicePixelRatio(factor);
    return pixmap;
}

} // namespace kvd
