// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pictures as the program reads them: a small header and then the rows of pixels in the
// form the screen draws, made from the PNGs when the program is built. Reading one is a copy:
// no decoder, no image reader, and so none of the image plugins that a reader looks through.
#include <QImage>

#include <cstdint>

namespace kvd::pixels {

struct Header {
    char magic[4];       // "KVDP"
    std::uint32_t width;  // pixels
    std::uint32_t height; // pixels
    std::uint32_t format; // a QImage::Format of 32 bits per pixel; rows follow, 4 * width bytes each
};
static_assert(sizeof(Header) == 16);

// 32 bits per pixel, opaque pictures without an alpha channel.
inline QImage::Format FormatFor(const QImage &picture)
{
    return picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

} // namespace kvd::pixels
