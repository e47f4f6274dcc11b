// SPDX-License-Identifier: GPL-3.0-or-later
#include "assets/assets.h"

#include "assets/pixels/pixels.h"

#include <algorithm>
#include <cstring>

#include <QFileInfo>
#include <QResource>
#include <QString>

namespace kvd {

QImage LoadPicture(const QString &path)
{
    // Only the file name of path is used, so ":/assets/icon16.png" is looked up as
    // ":/pixels/icon16.png.pixels" and any folder part is ignored.
    const QResource resource(QStringLiteral(":/pixels/") + QFileInfo(path).fileName() + QStringLiteral(".pixels"));
    if (!resource.isValid())
        return {};
    const QByteArray bytes = resource.uncompressedData();
    pixels::Header header{};
    if (bytes.size() < qsizetype(sizeof header))
        return {};
    // The size was checked first, so this copy never reads past the data.
    std::memcpy(&header, bytes.constData(), sizeof header);
    const qsizetype row = 4 * qsizetype(header.width);
    // The data must be exactly the header plus the rows: a 16 x 16 picture needs 16 + 64 * 16 =
    // 1040 bytes, and any other length gives a null image.
    if (std::memcmp(header.magic, "KVDP", 4) != 0 || header.width == 0 || header.height == 0
        || bytes.size() != qsizetype(sizeof header) + row * qsizetype(header.height))
        return {};
    QImage picture(int(header.width), int(header.height), static_cast<QImage::Format>(header.format));
    // The stored format is accepted only if it gives 32 bits a pixel, which the row length of 4 *
    // width assumes.
    if (picture.isNull() || picture.depth() != 32)
        return {};
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(picture.scanLine(y), bytes.constData() + sizeof header + row * y, static_cast<std::size_t>(row));
    return picture;
}

QIcon ProgramIcon(int largest)
{
    QIcon icon;
    // Sizes above largest are skipped: with largest 48 the icon gets 16, 32 and 48.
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
    // Alpha is forced to full on both sides, so pixels match the key by their red, green and blue
    // alone.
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
    // A ratio of 1.25 rounds to 1 and leaves the picture unscaled, 1.5 rounds to 2, and a ratio
    // below 0.5 is raised to 1.
    const int factor = std::max(1, qRound(devicePixelRatio));
    if (picture.isNull() || factor == 1)
        return QPixmap::fromImage(picture);
    QPixmap pixmap = QPixmap::fromImage(
        picture.scaled(picture.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    // With the ratio set, the enlarged pixmap still takes the picture's own size in layout.
    pixmap.setDevicePixelRatio(factor);
    return pixmap;
}

} // namespace kvd
