// SPDX-License-Identifier: GPL-3.0-or-later
// Build step: writes each PNG given as the raw pixels the program reads (assets/pixels/pixels.h).
// Usage: kvd_make_pixels OUTPUT_DIR PICTURE.png...   Each becomes OUTPUT_DIR/PICTURE.png.pixels.
#include "assets/pixels/pixels.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR PICTURE.png...\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    for (int i = 2; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        QImage picture(path, "png");
        if (picture.isNull()) {
            std::fprintf(stderr, "%s: not a PNG picture\n", argv[i]);
            return 1;
        }
        // The picture is converted before the header is filled, so header.format records the
        // converted format and not the format the PNG was loaded in.
        picture = picture.convertToFormat(kvd::pixels::FormatFor(picture));
        // Value-initialising the header zeroes every field that is not set below.
        kvd::pixels::Header header{};
        std::memcpy(header.magic, "KVDP", 4);
        header.width = static_cast<std::uint32_t>(picture.width());
        header.height = static_cast<std::uint32_t>(picture.height());
        header.format = static_cast<std::uint32_t>(picture.format());
        // The directories in the path are dropped and the full file name is kept, so
        // assets/about.png becomes OUTPUT_DIR/about.png.pixels.
        QFile file(out + QLatin1Char('/') + QFileInfo(path).fileName() + QStringLiteral(".pixels"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "%s: cannot write\n", qPrintable(file.fileName()));
            return 1;
        }
        // The header goes out as the struct's raw bytes, in the host's layout and byte order.
        file.write(reinterpret_cast<const char *>(&header), sizeof header);
        // Only 4 x width bytes of each scan line are written, leaving out Qt's row padding; this
        // needs a format with four bytes per pixel.
        const qsizetype row = 4 * static_cast<qsizetype>(picture.width());
        for (int y = 0; y < picture.height(); ++y)
            file.write(reinterpret_cast<const char *>(picture.constScanLine(y)), row);
        // A failed flush ends the run with 1 and no message.
        if (!file.flush())
            return 1;
    }
    return 0;
}
