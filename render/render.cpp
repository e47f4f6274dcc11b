// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/render.h"

#include "assets/assets.h"

#include "core/digits.h"
#include "core/errors.h"

#include <QColor>
#include <QPainter>
#include <QString>

#include <cstring>
#include <limits>

namespace kvd {

namespace {

constexpr int kTile = 16;
constexpr int kFieldWidth = 160;
constexpr int kFieldHeight = 320;
constexpr int kPreviewSize = 96;

// The surfaces' pen and brush. They are set when a surface is made and never change, so the
// clearing routines paint with the same two colours.
const QColor kSilver(192, 192, 192);

QImage LoadTile(const QString &path)
{
    const QImage picture = LoadPicture(path);
    if (picture.isNull() || picture.width() != kTile || picture.height() != kTile)
        throw Error("The tile picture " + path.toStdString() + " is missing or not 16 x 16 pixels");
    // The surfaces are RGB32; a tile in the same format goes onto them with a plain row copy.
    return picture.convertToFormat(QImage::Format_RGB32);
}

QImage MakeSurface(int width, int height)
{
    QImage surface(width, height, QImage::Format_RGB32);
    QPainter painter(&surface);
    painter.setPen(kSilver);
    painter.setBrush(kSilver);
    // A one-pixel pen outlines one pixel beyond the rectangle's size, so the rectangle one pixel
    // smaller than the surface covers every pixel of it and nothing more.
    painter.drawRect(0, 0, width - 1, height - 1);
    return surface;
}

void FillSilver(QImage &surface)
{
    if (surface.isNull())
        return;
    QPainter painter(&surface);
    painter.setPen(kSilver);
    painter.setBrush(kSilver);
    painter.drawRect(0, 0, surface.width() - 1, surface.height() - 1);
}

// One 16 x 16 block copy of a tile onto the cell (column, row), both counted from 1. The
// surfaces are whole cells, so a cell is either wholly on the surface or wholly off it, and one
// that lies off it (row 0 and above, column 0, past the right or bottom edge) changes nothing.
void CopyTile(QImage &surface, const QImage &tile, int column, int row)
{
    if (column < 1 || row < 1 || tile.isNull())
        return;
    const int x = kTile * (column - 1);
    const int y = kTile * (row - 1);
    if (x + kTile > surface.width() || y + kTile > surface.height())
        return;
    for (int line = 0; line < kTile; ++line) {
        auto *target = reinterpret_cast<QRgb *>(surface.scanLine(y + line)) + x;
        std::memcpy(target, tile.constScanLine(line), kTile * sizeof(QRgb));
    }
}

} // namespace

TileImages TileImages::Load()
{
    TileImages tiles;
    for (int kind = 0; kind < 7; ++kind) {
        tiles.Full[kind] = LoadTile(QStringLiteral(":/assets/tile_full_%1.png").arg(kind));
        tiles.Sixteen[kind] = LoadTile(QStringLiteral(":/assets/tile16_%1.png").arg(kind));
    }
    tiles.Empty = LoadTile(QStringLiteral(":/assets/tile_empty.png"));
    return tiles;
}

Renderer::Renderer(const Playfield &model, Screen &screen)
    : Renderer(model, screen, TileImages::Load())
{
}

Renderer::Renderer(const Playfield &model, Screen &screen, TileImages tiles)
    : model_(model), screen_(screen), tiles_(std::move(tiles))
{
    // Tiles given by a caller may come in any format; the row copy needs the surfaces' own.
    const auto normalise = [](QImage &tile) {
        if (!tile.isNull() && tile.format() != QImage::Format_RGB32)
            tile = tile.convertToFormat(QImage::Format_RGB32);
    };
    for (auto &tile : tiles_.Full)
        normalise(tile);
    for (auto &tile : tiles_.Sixteen)
        normalise(tile);
    normalise(tiles_.Empty);
}

void Renderer::DrawFieldTileFull(std::uint8_t column, std::int8_t row, std::uint8_t kind)
{
    if (kind < tiles_.Full.size())
        CopyTile(FieldBmp, tiles_.Full[kind], column, row);
}

void Renderer::DrawFieldTile16(std::uint8_t column, std::int8_t row, std::uint8_t kind)
{
    if (kind < tiles_.Sixteen.size())
        CopyTile(FieldBmp, tiles_.Sixteen[kind], column, row);
}

void Renderer::DrawPreviewTileFull(std::uint8_t column, std::int8_t row, std::uint8_t kind)
{
    if (kind < tiles_.Full.size())
        CopyTile(PreviewBmp, tiles_.Full[kind], column, row);
}

void Renderer::DrawPreviewTile16(std::uint8_t column, std::int8_t row, std::uint8_t kind)
{
    if (kind < tiles_.Sixteen.size())
        CopyTile(PreviewBmp, tiles_.Sixteen[kind], column, row);
}

void Renderer::CreateSurfaces()
{
    FieldBmp = MakeSurface(kFieldWidth, kFieldHeight);
    PreviewBmp = MakeSurface(kPreviewSize, kPreviewSize);
}

void Renderer::ReleaseSurfaces()
{
    FieldBmp = QImage();
    PreviewBmp = QImage();
}

void Renderer::ClearDrawers()
{
    DrawFieldTile = nullptr;
    DrawPreviewTile = nullptr;
}

bool Renderer::ChooseTileSet(std::uint8_t depth)
{
    ClearDrawers();
    if (depth >= 16) {
        DrawFieldTile = &Renderer::DrawFieldTileFull;
        DrawPreviewTile = &Renderer::DrawPreviewTileFull;
        return true;
    }
    DrawFieldTile = &Renderer::DrawFieldTile16;
    DrawPreviewTile = &Renderer::DrawPreviewTile16;
    return false;
}

void Renderer::FieldTile(std::uint8_t column, std::int8_t row, std::uint8_t kind)
{
    // Before a set is chosen there is nothing to draw with; drawing nothing beats a jump
    // through an empty pointer.
    if (DrawFieldTile != nullptr)
        (this->*DrawFieldTile)(column, row, kind);
}

void Renderer::PreviewTile(std::uint8_t column, std::int8_t row, std::uint8_t kind)
{
    if (DrawPreviewTile != nullptr)
        (this->*DrawPreviewTile)(column, row, kind);
}

void Renderer::EraseCell(std::uint8_t column, std::int8_t row)
{
    CopyTile(FieldBmp, tiles_.Empty, column, row);
}

void Renderer::ErasePiece()
{
    for (int i = 0; i < 4; ++i)
        if (model_.PieceY[i] >= 1)
            EraseCell(model_.PieceX[i], model_.PieceY[i]);
}

void Renderer::DrawPiece()
{
    const auto kind = static_cast<std::uint8_t>(model_.CurKind);
    for (int i = 0; i < 4; ++i)
        if (model_.PieceY[i] >= 1)
            FieldTile(model_.PieceX[i], model_.PieceY[i], kind);
    screen_.CopyField(FieldBmp);
    screen_.ForceRepaint();
}

void Renderer::RedrawField()
{
    for (int row = 1; row <= 20; ++row)
        for (int column = 1; column <= 10; ++column) {
            const std::uint8_t value = model_.At(column, row);
            if (value != 0)
                FieldTile(static_cast<std::uint8_t>(column), static_cast<std::int8_t>(row),
                          static_cast<std::uint8_t>(value - 1));
        }
    screen_.CopyField(FieldBmp);
    screen_.CopyPreview(PreviewBmp);
}

void Renderer::ClearField()
{
    FillSilver(FieldBmp);
}

void Renderer::FillCurtain()
{
    for (int row = 20; row >= 1; --row)
        for (int column = 1; column <= 10; ++column) {
            FieldTile(static_cast<std::uint8_t>(column), static_cast<std::int8_t>(row), 1);
            screen_.CopyField(FieldBmp);
            screen_.ForceRepaint();
        }
}

void Renderer::ClearPreview()
{
    FillSilver(PreviewBmp);
}

void Renderer::DrawNext()
{
    const auto kind = static_cast<std::uint8_t>(model_.NextKind);
    for (int i = 0; i < 4; ++i)
        PreviewTile(model_.PieceX[i], model_.PieceY[i], kind);
    screen_.CopyPreview(PreviewBmp);
    screen_.ForceRepaint();
}

std::int32_t StrToInt(const std::string &text)
{
    const auto fail = [&text]() -> std::int32_t {
        throw EConvertError("'" + text + "' is not a valid integer value");
    };
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Decimal is range checked as a signed 32-bit number; hexadecimal takes up to 32 bits and
    // reads them as a two's-complement number, so "$FFFFFFFF" is -1.
    const std::uint64_t limit = hex ? 0xFFFFFFFFull
                                    : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    const std::optional<std::uint64_t> value = Digits(std::string_view(text).substr(i), hex ? 16 : 10, limit);
    if (!value)
        return fail();
    auto bits = static_cast<std::uint32_t>(*value);
    if (negative)
        bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
}

std::uint8_t ColorDepthFrom(const std::optional<std::string> &depthText)
{
    if (!depthText)
        return 0;
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(StrToInt(*depthText)) & 0xFFu);
}

} // namespace kvd
