// SPDX-License-Identifier: GPL-3.0-or-later
// Draws every picture the game shows and writes them as PNG files into the folder given on the
// command line (normally assets/). Run it again after changing a drawing; the outputs are
// committed so that a normal build never needs this program.
//
//   cmake --build build --target kvd_assetgen && build/tools/kvd_assetgen assets
//
// Qt writes palette PNGs only with 8 bits per pixel, so the 16-colour pictures go through
// libpng to get real 4-bit files.
#include "cathedral.h"
#include "palette16.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QString>

#include <png.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kvd::gen::Palette16;

struct FullTileColours {
    QRgb Base, Light, Dark;
};

constexpr std::array<FullTileColours, 7> kFullTiles{{
    {qRgb(255, 0, 0), qRgb(255, 123, 123), qRgb(149, 0, 0)},
    {qRgb(212, 212, 212), qRgb(255, 255, 255), qRgb(157, 157, 157)},
    {qRgb(198, 0, 198), qRgb(255, 0, 255), qRgb(111, 0, 111)},
    {qRgb(217, 108, 0), qRgb(255, 146, 36), qRgb(132, 66, 0)},
    {qRgb(0, 153, 0), qRgb(0, 238, 0), qRgb(0, 79, 0)},
    {qRgb(0, 0, 255), qRgb(117, 117, 255), qRgb(0, 0, 145)},
    {qRgb(236, 236, 0), qRgb(255, 255, 183), qRgb(202, 202, 0)},
}};

// Palette entries of the 16-colour tiles' centres, kinds 0 to 6.
constexpr std::array<int, 7> kTile16Centre{9, 15, 13, 8, 2, 12, 11};

void Fail(const std::string &what)
{
    throw std::runtime_error(what);
}

void SaveRgb(const QImage &image, const QString &path)
{
    if (!image.convertToFormat(QImage::Format_RGB888).save(path, "PNG"))
        Fail("cannot write " + path.toStdString());
}

// Writes an 8-bit indexed image whose indices all lie below 16 as a 4-bit palette PNG with the
// standard 16-colour palette.
void Save16(const QImage &image, const QString &path)
{
    if (image.format() != QImage::Format_Indexed8)
        Fail("16-colour picture is not indexed: " + path.toStdString());
    const std::string file = path.toStdString();
    const int w = image.width();
    const int h = image.height();
    // Everything C++ is prepared before setjmp, so that libpng's longjmp on an error skips
    // no destructor.
    const std::size_t stride = static_cast<std::size_t>((w + 1) / 2);
    std::vector<png_byte> packed(stride * static_cast<std::size_t>(h), 0);
    std::vector<png_bytep> rows(static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const uchar *src = image.constScanLine(y);
        png_bytep row = packed.data() + stride * static_cast<std::size_t>(y);
        rows[static_cast<std::size_t>(y)] = row;
        for (int x = 0; x < w; ++x) {
            if (src[x] > 15)
                Fail("index above 15 in " + file);
            const int shift = (x % 2 == 0) ? 4 : 0;
            row[x / 2] = static_cast<png_byte>(row[x / 2] | (src[x] << shift));
        }
    }
    std::array<png_color, 16> palette{};
    for (std::size_t i = 0; i < 16; ++i) {
        palette[i] = {static_cast<png_byte>(qRed(Palette16[i])),
                      static_cast<png_byte>(qGreen(Palette16[i])),
                      static_cast<png_byte>(qBlue(Palette16[i]))};
    }
    std::FILE *out = std::fopen(file.c_str(), "wb");
    if (!out)
        Fail("cannot write " + file);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        Fail("libpng failed on " + file);
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 4,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, palette.data(), 16);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(out) != 0)
        Fail("cannot finish " + file);
}

QImage NewIndexed(int w, int h, int fill)
{
    QImage image(w, h, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (QRgb c : Palette16)
        table.append(c);
    image.setColorTable(table);
    image.fill(static_cast<uint>(fill));
    return image;
}

QImage FullTile(const FullTileColours &c)
{
    QImage tile(16, 16, QImage::Format_RGB888);
    for (int py = 0; py < 16; ++py) {
        for (int px = 0; px < 16; ++px) {
            const bool centre = px >= 3 && px <= 12 && py >= 3 && py <= 12;
            tile.setPixel(px, py, centre ? c.Base : (px + py <= 14 ? c.Light : c.Dark));
        }
    }
    return tile;
}

QImage Tile16(int centre)
{
    QImage tile = NewIndexed(16, 16, 0);
    for (int py = 2; py <= 13; ++py)
        for (int px = 2; px <= 13; ++px)
            tile.setPixel(px, py, static_cast<uint>(centre));
    return tile;
}

// The four pieces of the program's picture on a 4 x 4 grid, rows from the top:
// a red straight piece, then green, blue and yellow below it.
enum Piece { Red, Green, Blue, Yellow };
constexpr Piece kIconGrid[4][4] = {
    {Red, Red, Red, Red},
    {Green, Blue, Yellow, Yellow},
    {Green, Blue, Blue, Yellow},
    {Green, Green, Blue, Yellow},
};

QImage AboutPicture()
{
    constexpr QRgb full[4] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
    constexpr QRgb half[4] = {qRgb(127, 0, 0), qRgb(0, 127, 0), qRgb(0, 0, 127),
                              qRgb(127, 127, 0)};
    QImage image(64, 64, QImage::Format_RGB888);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const Piece p = kIconGrid[y / 16][x / 16];
            const int cx = x % 16;
            const int cy = y % 16;
            const bool inner = cx >= 2 && cx <= 13 && cy >= 2 && cy <= 13;
            image.setPixel(x, y, inner ? full[p] : half[p]);
        }
    }
    return image;
}

// The icon drawn with cells of `cell` pixels and a darker frame `frame` pixels wide.
QImage IconPicture(int cell, int frame)
{
    constexpr int bright[4] = {9, 10, 12, 11}; // (255,0,0) (0,255,0) (0,0,255) (255,255,0)
    constexpr int dark[4] = {1, 2, 4, 3};      // (128,0,0) (0,128,0) (0,0,128) (128,128,0)
    const int size = 4 * cell;
    QImage image = NewIndexed(size, size, 0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const Piece p = kIconGrid[y / cell][x / cell];
            const int cx = x % cell;
            const int cy = y % cell;
            const bool inner = cx >= frame && cx < cell - frame && cy >= frame && cy < cell - frame;
            image.setPixel(x, y, static_cast<uint>(inner ? bright[p] : dark[p]));
        }
    }
    return image;
}

QImage ScaleUp(const QImage &image, int factor)
{
    QImage out = NewIndexed(image.width() * factor, image.height() * factor, 0);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            out.setPixel(x, y, static_cast<uint>(image.pixelIndex(x / factor, y / factor)));
    return out;
}

void Generate(const QDir &dir)
{
    for (int kind = 0; kind < 7; ++kind) {
        const auto k = static_cast<std::size_t>(kind);
        SaveRgb(FullTile(kFullTiles[k]), dir.filePath(QStringLiteral("tile_full_%1.png").arg(kind)));
        Save16(Tile16(kTile16Centre[k]), dir.filePath(QStringLiteral("tile16_%1.png").arg(kind)));
    }
    QImage empty(16, 16, QImage::Format_RGB888);
    empty.fill(QColor(191, 191, 191));
    SaveRgb(empty, dir.filePath(QStringLiteral("tile_empty.png")));

    SaveRgb(AboutPicture(), dir.filePath(QStringLiteral("about.png")));

    // 32 is the drawing; 16 and 48 do not come from it by whole factors, so they are drawn
    // with their own cell size, keeping a frame on every side of every cell.
    const QImage icon32 = IconPicture(8, 1);
    Save16(IconPicture(4, 1), dir.filePath(QStringLiteral("icon16.png")));
    Save16(icon32, dir.filePath(QStringLiteral("icon32.png")));
    Save16(IconPicture(12, 2), dir.filePath(QStringLiteral("icon48.png")));
    Save16(ScaleUp(icon32, 2), dir.filePath(QStringLiteral("icon64.png")));
    Save16(ScaleUp(icon32, 4), dir.filePath(QStringLiteral("icon128.png")));
    Save16(ScaleUp(icon32, 8), dir.filePath(QStringLiteral("icon256.png")));

    SaveRgb(kvd::gen::DrawCathedralFull(), dir.filePath(QStringLiteral("cathedral.png")));
    Save16(kvd::gen::DrawCathedral16(), dir.filePath(QStringLiteral("cathedral16.png")));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.exists()) {
        std::fprintf(stderr, "no such folder: %s\n", argv[1]);
        return 2;
    }
    try {
        Generate(dir);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "kvd_assetgen: %s\n", e.what());
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
