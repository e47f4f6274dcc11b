// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The off-screen surfaces of the field and the preview, the two tile sets, and every drawing
// of the field and the preview.
//
// Tiles are put on a surface with one 16 x 16 block copy; whole surfaces then go to the window
// through Screen, which the main window implements (and a recording fake in tests).
#include "game/board.h"
#include "game/rules.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kvd {

class Screen {
public:
    virtual ~Screen() = default;
    virtual void CopyField(const QImage &surface) = 0;   // into Image10, marks it for painting
    virtual void CopyPreview(const QImage &surface) = 0; // into Image11, marks it for painting
    virtual void ForceRepaint() = 0; // paints everything marked before returning
};

// The tile pictures, loaded once from the program's resources and kept as RGB32, the surfaces'
// own format, so that a tile goes onto a surface as a plain row copy. Load throws kvd::Error
// when a picture is missing or not 16 x 16.
struct TileImages {
    std::array<QImage, 7> Full;    // Image1..Image7, 24 bits per pixel
    std::array<QImage, 7> Sixteen; // Image12..Image18, 16 colours
    QImage Empty;                  // Image8, the empty-cell tile (191,191,191)
    static TileImages Load();
};

class Renderer final : public View {
public:
    // Loads the tile pictures from the program's resources.
    Renderer(const Playfield &model, Screen &screen);
    // With tiles of the caller's own, e.g. test patterns; any format, made RGB32 here.
    Renderer(const Playfield &model, Screen &screen, TileImages tiles);

    QImage FieldBmp;   // 160 x 320: columns 1..10, rows 1..20
    QImage PreviewBmp; // 96 x 96: columns 1..6, rows 1..6

    using TileDrawer = void (Renderer::*)(std::uint8_t column, std::int8_t row, std::uint8_t kind);
    TileDrawer DrawFieldTile = nullptr;
    TileDrawer DrawPreviewTile = nullptr;

    void DrawFieldTileFull(std::uint8_t column, std::int8_t row, std::uint8_t kind);
    void DrawFieldTile16(std::uint8_t column, std::int8_t row, std::uint8_t kind);
    void DrawPreviewTileFull(std::uint8_t column, std::int8_t row, std::uint8_t kind);
    void DrawPreviewTile16(std::uint8_t column, std::int8_t row, std::uint8_t kind);

    void CreateSurfaces();  // both surfaces, filled silver (192,192,192)
    void ReleaseSurfaces(); // FieldBmp, then PreviewBmp
    void ClearDrawers();    // both drawer variables to none
    // Full colour at 16 bits per pixel or more; answers whether the full-colour set was chosen.
    bool ChooseTileSet(std::uint8_t depth);

    void EraseCell(std::uint8_t column, std::int8_t row);

    void ErasePiece() override;
    void DrawPiece() override;
    void RedrawField() override;
    void ClearField() override;
    void FillCurtain() override;
    void ClearPreview() override;
    void DrawNext() override;

private:
    // Through the chosen drawer; before a choice nothing is drawn.
    void FieldTile(std::uint8_t column, std::int8_t row, std::uint8_t kind);
    void PreviewTile(std::uint8_t column, std::int8_t row, std::uint8_t kind);

    const Playfield &model_;
    Screen &screen_;
    TileImages tiles_;
};

// The platform's integer conversion: leading blanks, optional sign and decimal digits, or "$"
// or "0x" and hex digits, 32-bit signed. Throws EConvertError "'<text>' is not a valid
// integer value". Decimal outside the signed 32-bit range fails; hex takes up to 32 bits,
// read as two's complement ("$FFFFFFFF" is -1).
std::int32_t StrToInt(const std::string &text);

// The depth from a probed text: no text (nothing to open) is 0; a text that does not convert
// throws EConvertError. The low eight bits of the integer, unsigned.
std::uint8_t ColorDepthFrom(const std::optional<std::string> &depthText);

} // namespace kvd
