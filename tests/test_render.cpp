// SPDX-License-Identifier: GPL-3.0-or-later
// The surfaces, the tile drawers and every drawing routine, against test-pattern tiles and a
// Screen that records each copy and forced repaint.
#include "core/errors.h"
#include "render/render.h"
#include "tests/render_fixtures.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace kvd {
namespace {

using test::CellIs;
using test::CellIsFlat;
using test::CountPixelsNot;
using test::PatternTiles;
using test::RecordingScreen;
using test::Silver;

// Each test starts from a reset board, freshly created silver surfaces and the full-colour drawers
// chosen by depth 32, with the recording screen still empty. The renderer gets its own
// PatternTiles() while tiles keeps another, so comparisons against tiles rely on PatternTiles()
// giving the same pixels on every call.
class RenderTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, not in this list's order: model and screen are
    // declared before renderer, so the references the renderer takes are to objects already
    // constructed.
    RenderTest() : tiles(PatternTiles()), renderer(model, screen, PatternTiles())
    {
        model.ResetBoard();
        renderer.CreateSurfaces();
        renderer.ChooseTileSet(32);
    }

    // Places the given kind at its spawn in rotation 1, as the rules would.
    void Place(int kind, int column, int row)
    {
        // CurKind is set as well as the placement because the tiles DrawPiece draws are later
        // compared with tiles.Full[kind].
        model.CurKind = kind;
        model.Rotation = 1;
        // The third argument packs kind and rotation as kind * 4 + rotation, so the T (kind 2) in
        // rotation 1 is 9.
        model.PlacePiece(static_cast<std::uint8_t>(column), static_cast<std::int8_t>(row),
                         static_cast<std::uint8_t>(kind * 4 + 1), true);
    }

    Playfield model;
    RecordingScreen screen;
    TileImages tiles;
    Renderer renderer;
};

TEST_F(RenderTest, SurfacesAreSilverAfterCreation)
{
    // 160 x 320 is 10 columns by 20 rows of 16-pixel cells; the 96 x 96 preview is 6 by 6 cells.
    ASSERT_EQ(renderer.FieldBmp.size(), QSize(160, 320));
    ASSERT_EQ(renderer.PreviewBmp.size(), QSize(96, 96));
    EXPECT_EQ(renderer.FieldBmp.format(), QImage::Format_RGB32);
    EXPECT_EQ(CountPixelsNot(renderer.FieldBmp, Silver()), 0);
    EXPECT_EQ(CountPixelsNot(renderer.PreviewBmp, Silver()), 0);
    EXPECT_TRUE(screen.events.empty()) << "creating the surfaces shows nothing";
}

// One drawer under test: field picks FieldBmp rather than PreviewBmp as its target, and full picks
// the Full tile set rather than Sixteen.
struct DrawerCase {
    const char *name;
    Renderer::TileDrawer drawer;
    bool field;
    bool full;
};

// The four combinations of surface and tile set, so one loop covers every drawer through a
// member-function pointer.
const DrawerCase kDrawers[] = {
    {"DrawFieldTileFull", &Renderer::DrawFieldTileFull, true, true},
    {"DrawFieldTile16", &Renderer::DrawFieldTile16, true, false},
    {"DrawPreviewTileFull", &Renderer::DrawPreviewTileFull, false, true},
    {"DrawPreviewTile16", &Renderer::DrawPreviewTile16, false, false},
};

TEST_F(RenderTest, EachDrawerCopiesItsOwnTileExactlyOntoTheCell)
{
    for (const auto &c : kDrawers) {
        SCOPED_TRACE(c.name);
        // Cells are numbered from 1, so the last cell is column 10, row 20 on the field and 6, 6
        // on the preview; the cases include both corners so that an off-by-one at either edge
        // shows.
        const int lastColumn = c.field ? 10 : 6;
        const int lastRow = c.field ? 20 : 6;
        const struct { int column, row, kind; } cells[] = {{1, 1, 0}, {lastColumn, lastRow, 6}, {3, 2, 4}, {2, 5, 1}};
        for (const auto &cell : cells) {
            // Recreating the surfaces before each cell puts every pixel back to silver, so the
            // counts below see only this one draw.
            renderer.CreateSurfaces();
            (renderer.*c.drawer)(static_cast<std::uint8_t>(cell.column), static_cast<std::int8_t>(cell.row),
                                 static_cast<std::uint8_t>(cell.kind));
            const QImage &surface = c.field ? renderer.FieldBmp : renderer.PreviewBmp;
            const QImage &other = c.field ? renderer.PreviewBmp : renderer.FieldBmp;
            const QImage &tile = c.full ? tiles.Full[cell.kind] : tiles.Sixteen[cell.kind];
            EXPECT_TRUE(CellIs(surface, cell.column, cell.row, tile)) << cell.column << "," << cell.row;
            // The count of 256 = 16 x 16 presumes that no pixel of a test tile equals silver.
            EXPECT_EQ(CountPixelsNot(surface, Silver()), 256) << "only the cell's 256 pixels change";
            EXPECT_EQ(CountPixelsNot(other, Silver()), 0) << "the other surface is left alone";
        }
    }
}

// Cell (c, r) covers pixels 16 * (c - 1) to 16 * (c - 1) + 15, so cell (1, 1) is pixels 0 to 15 in
// both directions.
TEST_F(RenderTest, CellOneOneIsExactlyPixelsZeroToFifteen)
{
    renderer.DrawFieldTileFull(1, 1, 2);
    const QImage &f = renderer.FieldBmp;
    EXPECT_EQ(f.pixel(0, 0), tiles.Full[2].pixel(0, 0));
    EXPECT_EQ(f.pixel(15, 15), tiles.Full[2].pixel(15, 15));
    // Pixel column 16 and pixel row 16, up to index 16, belong to the neighbouring cells (2, 1)
    // and (1, 2) and must stay silver, which proves the tile is drawn neither one pixel too wide
    // nor one too low.
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(f.pixel(16, i), Silver()) << "column of pixels 16, row " << i;
        EXPECT_EQ(f.pixel(i, 16), Silver()) << "row of pixels 16, column " << i;
    }
}

TEST_F(RenderTest, CellsOffTheSurfaceOrUnknownKindsChangeNothing)
{
    struct Case {
        int column, row, kind;
    };
    // Rows 0 and below are hidden rows, down to -128, the least std::int8_t. Column 0 is the wall,
    // column 255 and row 127 are the largest values the parameter types hold, and kinds 7, 8 and
    // 255 lie past the seven tiles.
    const Case cases[] = {
        {1, 0, 0}, {5, -1, 1}, {5, -3, 2}, {5, -128, 3}, {0, 1, 0}, {0, 5, 6},
        {3, 3, 7}, {3, 3, 8}, {3, 3, 255}, {255, 5, 0}, {1, 127, 0},
    };
    for (const auto &c : kDrawers) {
        SCOPED_TRACE(c.name);
        // The first column and row just past the surface's right and bottom edges.
        const int pastColumn = c.field ? 11 : 7;
        const int pastRow = c.field ? 21 : 7;
        // The shared cases are copied into a vector so that the two cells just past the edges,
        // which differ between the field and the preview, can be appended for each drawer.
        std::vector<Case> all(std::begin(cases), std::end(cases));
        all.push_back({pastColumn, 1, 0});
        all.push_back({1, pastRow, 0});
        // No surface is recreated inside this loop, so each case is checked against everything the
        // earlier cases drew as well.
        for (const auto &k : all) {
            (renderer.*c.drawer)(static_cast<std::uint8_t>(k.column), static_cast<std::int8_t>(k.row),
                                 static_cast<std::uint8_t>(k.kind));
            EXPECT_EQ(CountPixelsNot(renderer.FieldBmp, Silver()), 0) << k.column << "," << k.row << " kind " << k.kind;
            EXPECT_EQ(CountPixelsNot(renderer.PreviewBmp, Silver()), 0) << k.column << "," << k.row << " kind " << k.kind;
        }
    }
    // EraseCell otherwise paints the flat 191 grey empty tile, so these cells in hidden row 0, in
    // the wall column and one past the right and bottom edges would leave visible pixels if it
    // drew them.
    renderer.EraseCell(1, 0);
    renderer.EraseCell(0, 1);
    renderer.EraseCell(11, 1);
    renderer.EraseCell(1, 21);
    EXPECT_EQ(CountPixelsNot(renderer.FieldBmp, Silver()), 0);
}

TEST_F(RenderTest, TileSetFollowsTheColourDepth)
{
    // Depths of 16 and up, including 255, choose the full set; 15 and below, down to 0 (what
    // ColorDepthFrom gives for absent text), choose the sixteen-colour set.
    const struct { int depth; bool full; } cases[] = {
        {16, true}, {24, true}, {32, true}, {255, true}, {15, false}, {8, false}, {4, false}, {0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.depth);
        // Nulling both drawer pointers first proves that ChooseTileSet sets them on every call
        // rather than keeping an earlier choice.
        renderer.ClearDrawers();
        EXPECT_EQ(renderer.DrawFieldTile, nullptr);
        EXPECT_EQ(renderer.ChooseTileSet(static_cast<std::uint8_t>(c.depth)), c.full);
        EXPECT_TRUE(renderer.DrawFieldTile == (c.full ? &Renderer::DrawFieldTileFull : &Renderer::DrawFieldTile16));
        EXPECT_TRUE(renderer.DrawPreviewTile
                    == (c.full ? &Renderer::DrawPreviewTileFull : &Renderer::DrawPreviewTile16));
        // And the routines really draw with that set.
        renderer.CreateSurfaces();
        model.NextKind = 3;
        // 3 * 4 + 1 = 13 is kind 3 in rotation 1, put at the preview pivot (4, 3); DrawNext then
        // draws NextKind with the selected drawer, and the pivot cell shows which set it used.
        model.PlacePiece(4, 3, 3 * 4 + 1, true);
        renderer.DrawNext();
        const auto &set = c.full ? tiles.Full : tiles.Sixteen;
        EXPECT_TRUE(CellIs(renderer.PreviewBmp, 4, 3, set[3]));
    }
}

TEST(ColorDepthFromTest, ConvertsTheProbedText)
{
    // The expected depths match the parsed integer reduced modulo 256: 256 gives 0, 280 - 256 =
    // 24, and -1 gives 255. Leading blanks are accepted, and absent text yields 0.
    const struct { std::optional<std::string> text; int depth; } cases[] = {
        {"16", 16}, {"24", 24}, {"32", 32}, {"15", 15}, {"8", 8}, {"4", 4},
        {std::nullopt, 0}, {"0", 0}, {"  24", 24}, {"256", 0}, {"280", 24}, {"-1", 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.value_or("<none>"));
        EXPECT_EQ(ColorDepthFrom(c.text), c.depth);
    }
}

TEST(ColorDepthFromTest, TextThatIsNoIntegerIsAnErrorWithThePlatformsText)
{
    // An empty string and a trailing blank are both refused, although leading blanks pass; the
    // message quotes the text exactly, blanks included.
    const struct { std::string text, message; } cases[] = {
        {"", "'' is not a valid integer value"},
        {"abc", "'abc' is not a valid integer value"},
        {"32 ", "'32 ' is not a valid integer value"},
    };
    // If ColorDepthFrom returns instead of throwing, ADD_FAILURE records it; an exception of any
    // other type would leave the loop and fail the test.
    for (const auto &c : cases) {
        try {
            ColorDepthFrom(c.text);
            ADD_FAILURE() << "no error for '" << c.text << "'";
        } catch (const EConvertError &error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(StrToIntTest, AcceptsWhatThePlatformAccepts)
{
    // Hexadecimal needs a $ or 0x/0X prefix and may have a sign before it. Hex values of up to 32
    // bits are read as two's-complement bits, so $FFFFFFFF is -1 and $80000000 is the least int32,
    // and any number of leading zeros is allowed. The least int32 is written -2147483647 - 1
    // because the literal 2147483648 alone does not fit an int.
    const struct { const char *text; std::int32_t value; } cases[] = {
        {"0", 0}, {" 7", 7}, {"   7", 7}, {"-3", -3}, {"+4", 4}, {"007", 7},
        {"$ff", 255}, {"$FF", 255}, {"0x1F", 31}, {"0X1f", 31}, {"-$10", -16}, {"-0x10", -16},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}, {"$7FFFFFFF", 2147483647},
        {"$FFFFFFFF", -1}, {"$80000000", -2147483647 - 1}, {"$0000000000ff", 255},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToInt(c.text), c.value);
    }
}

TEST(StrToIntTest, RejectsEverythingElseWithTheTextQuoted)
{
    // These are refused: trailing or tab-led text, a sign or prefix with no digits, decimal points
    // and exponents, doubled signs, bad hex digits, decimals outside the int32 range and hex that
    // needs more than 32 bits.
    const char *cases[] = {
        "", " ", "abc", "12abc", "7 ", "\t7", "+", "-", "$", "0x", "x1F", "1e3", "1.0", "--1", "+-1",
        "$fg", "99999999999", "2147483648", "-2147483649", "$100000000", "4294967296",
    };
    for (const char *text : cases) {
        SCOPED_TRACE(text);
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError &error) {
            EXPECT_EQ(std::string(error.what()), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

TEST_F(RenderTest, DrawPieceDrawsTheVisibleCellsThenCopiesAndRepaintsOnce)
{
    Place(2, 6, 5); // T: (6,5), (5,5), (6,6), (7,5)
    renderer.DrawPiece();
    // In the trace F is a field copy, R a forced repaint and P a preview copy; DrawPiece copies
    // the field once, then forces one repaint.
    ASSERT_EQ(screen.Trace(), "FR");
    const QImage &shown = screen.events[0].snapshot;
    for (const auto &[c, r] : {std::pair{6, 5}, {5, 5}, {6, 6}, {7, 5}})
        EXPECT_TRUE(CellIs(shown, c, r, tiles.Full[2])) << c << "," << r;
    // Exactly the four piece cells differ from silver: 4 x 256 pixels.
    EXPECT_EQ(CountPixelsNot(shown, Silver()), 4 * 256);
}

TEST_F(RenderTest, MovingOneColumnShowsThePieceOnlyAtItsNewPlace)
{
    Place(3, 6, 8);
    renderer.DrawPiece();
    screen.events.clear();

    renderer.ErasePiece();
    EXPECT_EQ(screen.Trace(), "") << "erasing shows nothing";
    // The whole piece moves one column right, pivot included, as a side step would.
    for (auto &x : model.PieceX)
        ++x;
    renderer.DrawPiece();
    ASSERT_EQ(screen.Trace(), "FR");
    const QImage &shown = screen.events[0].snapshot;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(CellIs(shown, model.PieceX[i], model.PieceY[i], tiles.Full[3]));
    // L at (6,8): (5,8), (7,8), (7,9) besides the pivot; moved right, it leaves (5,8) and (7,9).
    EXPECT_TRUE(CellIsFlat(shown, 5, 8, qRgb(191, 191, 191))) << "a cell the piece left shows the empty tile";
    EXPECT_TRUE(CellIsFlat(shown, 7, 9, qRgb(191, 191, 191)));
    // The four piece cells plus the two cells the piece left, which now hold the 191 grey empty
    // tile, give 6 x 256 non-silver pixels.
    EXPECT_EQ(CountPixelsNot(shown, Silver()), 6 * 256);
}

TEST_F(RenderTest, ErasePieceSkipsHiddenRows)
{
    // Kind 0 in rotation 1 is the straight; its rows are then overwritten by hand.
    Place(0, 6, 1);
    for (auto &y : model.PieceY)
        y = 1;
    model.PieceY[1] = 0;
    model.PieceY[2] = -2;
    // Only rows 1 and up lie on the surface, so the cells set to rows 0 and -2 are skipped, the
    // two in row 1 get the empty tile, and nothing is shown.
    renderer.ErasePiece();
    EXPECT_TRUE(CellIsFlat(renderer.FieldBmp, model.PieceX[0], 1, qRgb(191, 191, 191)));
    EXPECT_TRUE(CellIsFlat(renderer.FieldBmp, model.PieceX[3], 1, qRgb(191, 191, 191)));
    EXPECT_EQ(CountPixelsNot(renderer.FieldBmp, Silver()), 2 * 256);
    EXPECT_TRUE(screen.events.empty());
}

TEST_F(RenderTest, StraightPieceInRowZeroDrawsNoTileButStillShowsTheField)
{
    Place(0, 6, 0);
    // The straight lies flat in row 0, which is hidden, so all four cells are skipped.
    for (auto y : model.PieceY)
        ASSERT_LE(y, 0);
    renderer.DrawPiece();
    ASSERT_EQ(screen.Trace(), "FR");
    EXPECT_EQ(CountPixelsNot(screen.events[0].snapshot, Silver()), 0);
}

TEST_F(RenderTest, SquareAtItsSpawnShowsNothingUntilItsFirstStep)
{
    Place(1, 6, 0); // rows -1 and 0
    renderer.DrawPiece();
    ASSERT_EQ(screen.Trace(), "FR");
    EXPECT_EQ(CountPixelsNot(screen.events[0].snapshot, Silver()), 0);
    // One row lower the square covers rows 0 and 1, and only its two cells in row 1, (5, 1) and
    // (6, 1), reach the surface.
    renderer.ErasePiece();
    for (auto &y : model.PieceY)
        ++y;
    renderer.DrawPiece();
    // Events accumulate, so the second field copy is event 2, after the first F and R.
    ASSERT_EQ(screen.Trace(), "FRFR");
    const QImage &shown = screen.events[2].snapshot;
    EXPECT_EQ(CountPixelsNot(shown, Silver()), 2 * 256);
    EXPECT_TRUE(CellIs(shown, 6, 1, tiles.Full[1]));
    EXPECT_TRUE(CellIs(shown, 5, 1, tiles.Full[1]));
}

TEST_F(RenderTest, ClearingRoutinesMakeTheirSurfaceSilverAndShowNothing)
{
    // A piece, one field tile and one preview tile are drawn first so that each clearing routine
    // has pixels to wipe.
    Place(4, 5, 10);
    renderer.DrawPiece();
    renderer.DrawFieldTileFull(1, 1, 0);
    renderer.DrawPreviewTileFull(2, 3, 5);
    screen.events.clear();
    renderer.ClearField();
    EXPECT_EQ(CountPixelsNot(renderer.FieldBmp, Silver()), 0);
    EXPECT_EQ(CountPixelsNot(renderer.PreviewBmp, Silver()), 256) << "ClearField leaves the preview alone";
    renderer.ClearPreview();
    EXPECT_EQ(CountPixelsNot(renderer.PreviewBmp, Silver()), 0);
    EXPECT_TRUE(screen.events.empty());
}

TEST_F(RenderTest, AfterARowRemovalEmptyCellsAreSilverAndSettledCellsRedrawn)
{
    // A piece moved across the field leaves empty-cell tiles behind; a removed row then wipes
    // the field and the redraw rebuilds only the settled cells.
    Place(0, 6, 19);
    renderer.DrawPiece();
    renderer.ErasePiece();
    for (auto &y : model.PieceY)
        ++y;
    renderer.DrawPiece();
    // Moving the straight from row 19 to row 20 leaves the flat 191 grey empty tile at its old
    // pivot, (6, 19).
    EXPECT_TRUE(CellIsFlat(renderer.FieldBmp, 6, 19, qRgb(191, 191, 191)));

    model.Set(1, 20, 1);  // kind 0
    model.Set(10, 20, 7); // kind 6
    model.Set(4, 1, 3);   // kind 2, top row
    model.Set(0, 20, 5);  // the wall's value must never reach the surface
    // The preview tile is drawn before the log is cleared, so RedrawField can be seen to copy the
    // preview as it stands.
    renderer.DrawPreviewTileFull(2, 3, 5);
    screen.events.clear();

    // ClearField wipes the grey leftovers, and RedrawField then draws only the nonzero board cells
    // in columns 1 to 10 and rows 1 to 20. Board values are kind + 1, so value 3 at (4, 1) is
    // drawn with tile 2.
    renderer.ClearField();
    renderer.RedrawField();
    ASSERT_EQ(screen.Trace(), "FP") << "both copied, no forced repaint";
    const QImage &field = screen.events[0].snapshot;
    EXPECT_TRUE(CellIs(field, 1, 20, tiles.Full[0]));
    EXPECT_TRUE(CellIs(field, 10, 20, tiles.Full[6]));
    EXPECT_TRUE(CellIs(field, 4, 1, tiles.Full[2]));
    EXPECT_EQ(CountPixelsNot(field, Silver()), 3 * 256) << "empty cells are silver (192), not 191";
    EXPECT_TRUE(CellIs(screen.events[1].snapshot, 2, 3, tiles.Full[5])) << "the preview is copied again unchanged";
}

TEST_F(RenderTest, RedrawFieldKeepsWhatEmptyCellsHold)
{
    // EraseCell paints grey and RedrawField draws over occupied cells only, so the grey at (3, 3)
    // stays while board value 2 at (4, 3) is drawn with tile 1.
    renderer.EraseCell(3, 3);
    model.Set(4, 3, 2);
    renderer.RedrawField();
    EXPECT_TRUE(CellIsFlat(renderer.FieldBmp, 3, 3, qRgb(191, 191, 191)));
    EXPECT_TRUE(CellIs(renderer.FieldBmp, 4, 3, tiles.Full[1]));
}

TEST_F(RenderTest, CurtainFillsBottomRowFirstLeftToRightShowingEveryTile)
{
    // A settled cell and a stray tile are put in place first, so the curtain must overwrite
    // existing tiles and not only silver.
    model.Set(5, 20, 4);
    renderer.RedrawField();
    renderer.DrawFieldTileFull(2, 2, 6);
    screen.events.clear();

    renderer.FillCurtain();
    // 200 cells, 10 x 20, each shown with one field copy and one forced repaint, make 400 events.
    ASSERT_EQ(screen.events.size(), 400u);
    std::string expected;
    for (int i = 0; i < 200; ++i)
        expected += "FR";
    ASSERT_EQ(screen.Trace(), expected);

    // Each shown field differs from the one before in exactly the next cell of the order.
    int step = 0;
    // Step counts cells in curtain order: row 20 from column 1 to 10, then row 19, and so on up to
    // row 1. The field copy of step s is event 2 * s and its repaint is 2 * s + 1; for example
    // cell (3, 19) is step 12, event 24.
    for (int row = 20; row >= 1; --row)
        for (int column = 1; column <= 10; ++column, ++step) {
            const QImage &shown = screen.events[2 * step].snapshot;
            ASSERT_TRUE(CellIs(shown, column, row, tiles.Full[1])) << "tile " << step;
            if (step > 0) {
                const QImage &previous = screen.events[2 * (step - 1)].snapshot;
                // The snapshot before this step must not yet show tile 1 at this cell, so each
                // cell appears exactly at its own step.
                ASSERT_FALSE(CellIs(previous, column, row, tiles.Full[1])) << "tile " << step << " came early";
            }
        }
    // Every cell ends with tile 1, whatever the board or earlier drawing held there.
    for (int row = 1; row <= 20; ++row)
        for (int column = 1; column <= 10; ++column)
            EXPECT_TRUE(CellIs(renderer.FieldBmp, column, row, tiles.Full[1]));
}

TEST_F(RenderTest, CurtainUsesTheSixteenColourSetBelowSixteenBits)
{
    // Depth 8 selects the sixteen-colour drawers, and the curtain draws through them.
    renderer.ChooseTileSet(8);
    renderer.FillCurtain();
    EXPECT_TRUE(CellIs(renderer.FieldBmp, 1, 1, tiles.Sixteen[1]));
    EXPECT_TRUE(CellIs(renderer.FieldBmp, 10, 20, tiles.Sixteen[1]));
}

TEST_F(RenderTest, DrawNextDrawsTheNextKindAtThePreviewCellsAndShowsIt)
{
    for (int kind = 0; kind < 7; ++kind) {
        SCOPED_TRACE(kind);
        screen.events.clear();
        renderer.ClearPreview();
        model.NextKind = kind;
        // The square (kind 1) is put at row 4 instead of 3 because its cells reach one row above
        // the pivot; the code is kind * 4 + 1.
        model.PlacePiece(4, static_cast<std::int8_t>(kind == 1 ? 4 : 3), static_cast<std::uint8_t>(kind * 4 + 1), true);
        renderer.DrawNext();
        // DrawNext copies the preview (P) and forces a repaint (R) without copying the field.
        ASSERT_EQ(screen.Trace(), "PR");
        const QImage &shown = screen.events[0].snapshot;
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(CellIs(shown, model.PieceX[i], model.PieceY[i], tiles.Full[kind]));
        EXPECT_EQ(CountPixelsNot(shown, Silver()), 4 * 256);
        // The preview drawing leaves the field surface untouched.
        EXPECT_EQ(CountPixelsNot(renderer.FieldBmp, Silver()), 0);
    }
}

TEST_F(RenderTest, WithoutAChosenSetNothingIsDrawnButTheCopiesStillHappen)
{
    // With both drawer pointers null no tile can be drawn, yet DrawPiece and DrawNext still copy
    // their surfaces and force repaints: F R, then P R.
    renderer.ClearDrawers();
    Place(2, 5, 5);
    renderer.DrawPiece();
    model.NextKind = 2;
    renderer.DrawNext();
    EXPECT_EQ(screen.Trace(), "FRPR");
    EXPECT_EQ(CountPixelsNot(renderer.FieldBmp, Silver()), 0);
    EXPECT_EQ(CountPixelsNot(renderer.PreviewBmp, Silver()), 0);
}

TEST_F(RenderTest, ReleasedSurfacesAreEmptyAndDrawingOnThemIsHarmless)
{
    // ReleaseSurfaces leaves both images null; every routine below must then draw nothing without
    // failing, and none of them recreates a surface.
    renderer.ReleaseSurfaces();
    EXPECT_TRUE(renderer.FieldBmp.isNull());
    EXPECT_TRUE(renderer.PreviewBmp.isNull());
    Place(2, 5, 5);
    renderer.ErasePiece();
    renderer.DrawPiece();
    renderer.ClearField();
    renderer.ClearPreview();
    renderer.DrawNext();
    EXPECT_TRUE(renderer.FieldBmp.isNull());
}

TEST_F(RenderTest, ADrawnSurfaceDoesNotChangeACopyAlreadyShown)
{
    Place(2, 5, 5);
    renderer.DrawPiece();
    // The snapshot is held by value, and later writes to FieldBmp must not reach it, as the checks
    // at (5, 5) and (1, 1) confirm.
    const QImage shown = screen.events[0].snapshot;
    renderer.ClearField();
    renderer.DrawFieldTileFull(1, 1, 0);
    EXPECT_TRUE(CellIs(shown, 5, 5, tiles.Full[2]));
    EXPECT_TRUE(CellIsFlat(shown, 1, 1, Silver()));
}

// The tiles the program ships with, loaded as the main window loads them.
TEST(TileImagesTest, LoadsEveryTileAsSixteenBySixteenRgb32)
{
    // Load reads the tiles the program ships with: each of the seven kinds has a Full and a
    // Sixteen tile of 16 x 16 in RGB32, and Empty is flat 191 grey.
    const TileImages tiles = TileImages::Load();
    for (int kind = 0; kind < 7; ++kind) {
        SCOPED_TRACE(kind);
        for (const QImage *tile : {&tiles.Full[kind], &tiles.Sixteen[kind]}) {
            ASSERT_EQ(tile->size(), QSize(16, 16));
            EXPECT_EQ(tile->format(), QImage::Format_RGB32);
        }
    }
    EXPECT_EQ(CountPixelsNot(tiles.Empty, qRgb(191, 191, 191)), 0);
    // The centres and frames that set the two sets apart.
    EXPECT_EQ(tiles.Full[1].pixel(7, 7), qRgb(212, 212, 212));
    EXPECT_EQ(tiles.Full[0].pixel(0, 0), qRgb(255, 123, 123));
    EXPECT_EQ(tiles.Full[0].pixel(15, 15), qRgb(149, 0, 0));
    EXPECT_EQ(tiles.Sixteen[1].pixel(7, 7), qRgb(255, 255, 255));
    EXPECT_EQ(tiles.Sixteen[3].pixel(7, 7), qRgb(128, 128, 128));
    EXPECT_EQ(tiles.Sixteen[1].pixel(0, 0), qRgb(0, 0, 0));
}

TEST(TileImagesTest, RealTilesGoOntoTheSurfaceUnchanged)
{
    Playfield model;
    model.ResetBoard();
    RecordingScreen screen;
    // The renderer is built without a tile argument and its drawing is compared with
    // TileImages::Load(), so both must give the same tiles.
    Renderer renderer(model, screen);
    const TileImages tiles = TileImages::Load();
    renderer.CreateSurfaces();
    // Depth 24 selects the full set; FillCurtain then paints every cell with Full[1].
    renderer.ChooseTileSet(24);
    renderer.FillCurtain();
    EXPECT_TRUE(CellIs(renderer.FieldBmp, 1, 1, tiles.Full[1]));
    renderer.ChooseTileSet(4);
    renderer.DrawFieldTile16(3, 3, 6);
    EXPECT_TRUE(CellIs(renderer.FieldBmp, 3, 3, tiles.Sixteen[6]));
    // 16 * 2 + 7 = 39 is the middle pixel of cell (3, 3), whose pixels run from 32 to 47.
    EXPECT_EQ(renderer.FieldBmp.pixel(16 * 2 + 7, 16 * 2 + 7), qRgb(255, 255, 0));
    // EraseCell replaces the tile with the flat 191 grey empty tile.
    renderer.EraseCell(3, 3);
    EXPECT_TRUE(CellIsFlat(renderer.FieldBmp, 3, 3, qRgb(191, 191, 191)));
}

} // namespace
} // namespace kvd
