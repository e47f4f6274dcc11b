// SPDX-License-Identifier: GPL-3.0-or-later
// The embedded pictures, pixel by pixel. Every expected value is worked out here from the
// pictures' description, independently of the generator that drew them.
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QString>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The sixteen colours, in index order, that every indexed picture's PLTE chunk must list entry by
// entry; ExpectSixteenColourFile also takes them as the only colours a decoded indexed picture may
// contain.
const std::array<QRgb, 16> kStandardPalette{
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

// What the PNG file itself says, before any decoder widens it.
struct PngFacts {
    int Width = 0;
    int Height = 0;
    int BitDepth = 0;
    int ColourType = -1; // 2 = RGB, 3 = palette, 6 = RGB with alpha
    std::vector<QRgb> Palette;
    // Set only once the IEND chunk is reached. A missing file, a wrong signature or a chunk
    // running past the end of the data all leave it false, and the callers' fatal check then
    // stops.
    bool Valid = false;
};

// Reads the four bytes starting at at as a big-endian unsigned number, the byte order PNG uses for
// chunk lengths and IHDR sizes; bytes 00 00 00 88 give 136. The caller must keep at + 3 inside b.
std::uint32_t Be32(const QByteArray &b, qsizetype at)
{
    // Each byte goes through uchar before widening, so bytes above 127, which are negative as
    // QByteArray's char, do not sign-extend into the upper bits.
    auto byte = [&](qsizetype i) { return static_cast<std::uint32_t>(static_cast<uchar>(b[at + i])); };
    return (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
}

// Walks the chunks straight from the file bytes, so the test sees the stored bit depth, colour
// type and palette rather than the format a QImage decoder converts them to. Each chunk is a
// 4-byte length, a 4-byte type, the data and a 4-byte CRC, which is skipped without being checked.
PngFacts ReadPng(const QString &path)
{
    PngFacts facts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return facts;
    const QByteArray b = file.readAll();
    // The eight-byte PNG signature; anything else returns the default facts with Valid false.
    if (!b.startsWith("\x89PNG\r\n\x1a\n"))
        return facts;
    qsizetype at = 8;
    // A length and a type must still fit; trailing bytes shorter than that end the loop without
    // IEND, so Valid stays false.
    while (at + 8 <= b.size()) {
        const auto length = static_cast<qsizetype>(Be32(b, at));
        const QByteArray type = b.mid(at + 4, 4);
        const qsizetype data = at + 8;
        // The data and its CRC must fit in the file; a truncated chunk stops the walk with Valid
        // false rather than reading past the end.
        if (data + length + 4 > b.size())
            return facts;
        if (type == "IHDR") {
            // IHDR data starts with width and height as two big-endian words, then one byte of bit
            // depth at offset 8 and one of colour type at offset 9.
            facts.Width = static_cast<int>(Be32(b, data));
            facts.Height = static_cast<int>(Be32(b, data + 4));
            facts.BitDepth = static_cast<uchar>(b[data + 8]);
            facts.ColourType = static_cast<uchar>(b[data + 9]);
        } else if (type == "PLTE") {
            // Three bytes per entry in red, green, blue order; a length that is not a multiple of
            // three drops its last partial entry, and a 48-byte chunk gives exactly 16 entries.
            for (qsizetype i = 0; i + 2 < length; i += 3) {
                facts.Palette.push_back(qRgb(static_cast<uchar>(b[data + i]),
                                             static_cast<uchar>(b[data + i + 1]),
                                             static_cast<uchar>(b[data + i + 2])));
            }
        } else if (type == "IEND") {
            facts.Valid = true;
            break;
        }
        // Skips the data and the four CRC bytes to the next chunk's length field.
        at = data + length + 4;
    }
    return facts;
}

QImage Load(const QString &path)
{
    QImage image(path);
    // A non-fatal check, so a null image is still returned; callers then fail on their size
    // assertion instead of reading pixels from an empty image.
    EXPECT_FALSE(image.isNull()) << path.toStdString();
    return image;
}

// Loose RGB of a pixel, whatever format the decoder chose.
QRgb Rgb(const QImage &image, int x, int y)
{
    // Forces alpha to 255 so that a pixel read from an indexed, RGB32 or ARGB decode compares
    // equal to the opaque qRgb values in the tables.
    return image.pixel(x, y) | 0xff000000u;
}

// Formats a colour as "(r,g,b)" for failure messages, leaving alpha out.
std::string Describe(QRgb c)
{
    return "(" + std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," +
           std::to_string(qBlue(c)) + ")";
}

// Checks the file's own header for 8 bits per channel and colour type 2, so a picture saved as
// indexed or with alpha fails even if it decodes to the same pixels. Width and height are read
// from IHDR, not from the decoder.
void ExpectFullColourFile(const QString &path, int w, int h)
{
    const PngFacts png = ReadPng(path);
    // Fatal only inside this helper: it returns from the helper, and the calling test goes on with
    // its own checks.
    ASSERT_TRUE(png.Valid) << path.toStdString();
    EXPECT_EQ(png.Width, w);
    EXPECT_EQ(png.Height, h);
    EXPECT_EQ(png.BitDepth, 8) << path.toStdString();
    EXPECT_EQ(png.ColourType, 2) << path.toStdString() << ": 24-bit RGB without alpha";
}

// A real 4-bit palette file whose palette is the standard one, entry by entry; the decoded
// picture then can only hold palette colours.
void ExpectSixteenColourFile(const QString &path, int w, int h)
{
    const PngFacts png = ReadPng(path);
    ASSERT_TRUE(png.Valid) << path.toStdString();
    EXPECT_EQ(png.Width, w);
    EXPECT_EQ(png.Height, h);
    EXPECT_EQ(png.BitDepth, 4) << path.toStdString();
    EXPECT_EQ(png.ColourType, 3) << path.toStdString() << ": indexed";
    // Exactly 16 entries are required, so a palette trimmed to the colours actually used fails
    // here even if its entries are right.
    ASSERT_EQ(png.Palette.size(), 16u) << path.toStdString();
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(png.Palette[i], kStandardPalette[i]) << path.toStdString() << " entry " << i;

    const QImage image = Load(path);
    ASSERT_EQ(image.size(), QSize(w, h));
    // After decoding, every pixel must be one of the standard colours; one stray colour stops the
    // scan at its coordinates.
    const QSet<QRgb> allowed(kStandardPalette.begin(), kStandardPalette.end());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_TRUE(allowed.contains(Rgb(image, x, y))) << path.toStdString() << " at " << x << "," << y;
}

// Builds the names of all 24 embedded pictures: the empty tile, two cathedrals, the About picture,
// seven full-colour and seven sixteen-colour tiles, and six icon sizes. Each must exist under
// :/assets and decode.
TEST(AssetResources, EveryPictureIsEmbeddedWithoutInitialisingTheResource)
{
    // Nothing here calls Q_INIT_RESOURCE: linking the static library must be enough.
    QStringList names{QStringLiteral("tile_empty"), QStringLiteral("cathedral"),
                      QStringLiteral("cathedral16"), QStringLiteral("about")};
    for (int kind = 0; kind < 7; ++kind) {
        names << QStringLiteral("tile_full_%1").arg(kind) << QStringLiteral("tile16_%1").arg(kind);
    }
    for (int size : {16, 32, 48, 64, 128, 256})
        names << QStringLiteral("icon%1").arg(size);
    for (const QString &name : names) {
        const QString path = QStringLiteral(":/assets/%1.png").arg(name);
        EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        EXPECT_FALSE(QImage(path).isNull()) << path.toStdString();
    }
}

// Three colours per tile kind: Base fills the centre square, Light the band above and left of the
// anti-diagonal, Dark the band below and right of it.
struct FullTileCase {
    QRgb Base, Light, Dark;
};

// Indexed by kind 0 to 6, the same number as in tile_full_N.png.
const std::array<FullTileCase, 7> kFullTileTable{{
    {qRgb(255, 0, 0), qRgb(255, 123, 123), qRgb(149, 0, 0)},
    {qRgb(212, 212, 212), qRgb(255, 255, 255), qRgb(157, 157, 157)},
    {qRgb(198, 0, 198), qRgb(255, 0, 255), qRgb(111, 0, 111)},
    {qRgb(217, 108, 0), qRgb(255, 146, 36), qRgb(132, 66, 0)},
    {qRgb(0, 153, 0), qRgb(0, 238, 0), qRgb(0, 79, 0)},
    {qRgb(0, 0, 255), qRgb(117, 117, 255), qRgb(0, 0, 145)},
    {qRgb(236, 236, 0), qRgb(255, 255, 183), qRgb(202, 202, 0)},
}};

TEST(FullColourTiles, EveryPixelMatchesTheColourTable)
{
    for (int kind = 0; kind < 7; ++kind) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        const QString path = QStringLiteral(":/assets/tile_full_%1.png").arg(kind);
        ExpectFullColourFile(path, 16, 16);
        const QImage tile = Load(path);
        ASSERT_EQ(tile.size(), QSize(16, 16));
        const FullTileCase &c = kFullTileTable[static_cast<std::size_t>(kind)];
        for (int py = 0; py < 16; ++py) {
            for (int px = 0; px < 16; ++px) {
                // The diagonal px + py = 14 belongs to the light band: (0,14) and (14,0) are
                // light, while (15,0), (1,14) and the whole bottom row, where px + py is at least
                // 15, are dark.
                QRgb want = px + py <= 14 ? c.Light : c.Dark;
                // The 10 x 10 centre, columns and rows 3 to 12, overrides both bands and leaves a
                // three-pixel border.
                if (px >= 3 && px <= 12 && py >= 3 && py <= 12)
                    want = c.Base;
                ASSERT_EQ(Rgb(tile, px, py), want)
                    << "pixel " << px << "," << py << " is " << Describe(Rgb(tile, px, py));
            }
        }
    }
}

TEST(FullColourTiles, CornersAreSplitAlongTheDiagonal)
{
    // Counted along the rows: the top-right and bottom-left corners are where the light and
    // dark bands meet.
    const QImage tile = Load(QStringLiteral(":/assets/tile_full_0.png"));
    const QRgb light = kFullTileTable[0].Light;
    const QRgb dark = kFullTileTable[0].Dark;
    // Counts the light pixels from the left of a row up to the first other colour; outside the
    // centre the run in row r is 15 - r, since px + r <= 14 holds up to px = 14 - r.
    auto lightRun = [&](int row) {
        int n = 0;
        while (n < 16 && Rgb(tile, n, row) == light)
            ++n;
        return n;
    };
    // Row 0 has columns 0 to 14 light and only column 15 dark.
    EXPECT_EQ(lightRun(0), 15);
    EXPECT_EQ(lightRun(1), 14);
    EXPECT_EQ(lightRun(2), 13);
    EXPECT_EQ(lightRun(13), 2);
    EXPECT_EQ(lightRun(14), 1);
    EXPECT_EQ(lightRun(15), 0);
    // The top-right triangle: row 0 has one dark pixel, row 1 two, row 2 three, each ending at
    // column 15.
    for (int row = 0; row < 3; ++row)
        for (int x = 15 - row; x < 16; ++x)
            EXPECT_EQ(Rgb(tile, x, row), dark) << x << "," << row;
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(Rgb(tile, x, 15), dark);
    // (2,12) has px + py = 14, so it is on the light side; (13,3) has 16, so it is dark.
    EXPECT_EQ(Rgb(tile, 2, 12), light); // left band beside the centre
    EXPECT_EQ(Rgb(tile, 13, 3), dark);  // right band beside the centre
}

TEST(SixteenColourTiles, BlackFrameAroundTheKindsColour)
{
    // The centre colour of kinds 0 to 6, each taken from the standard palette; the frame is black.
    const std::array<QRgb, 7> centre{qRgb(255, 0, 0),   qRgb(255, 255, 255), qRgb(255, 0, 255),
                                      qRgb(128, 128, 128), qRgb(0, 128, 0),  qRgb(0, 0, 255),
                                      qRgb(255, 255, 0)};
    for (int kind = 0; kind < 7; ++kind) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        const QString path = QStringLiteral(":/assets/tile16_%1.png").arg(kind);
        ExpectSixteenColourFile(path, 16, 16);
        const QImage tile = Load(path);
        for (int py = 0; py < 16; ++py) {
            for (int px = 0; px < 16; ++px) {
                // The frame is two pixels wide, columns and rows 0, 1, 14 and 15, around a 12 x 12
                // centre from 2 to 13.
                const bool inside = px >= 2 && px <= 13 && py >= 2 && py <= 13;
                const QRgb want = inside ? centre[static_cast<std::size_t>(kind)] : qRgb(0, 0, 0);
                ASSERT_EQ(Rgb(tile, px, py), want) << "pixel " << px << "," << py;
            }
        }
    }
}

TEST(EmptyTile, EveryPixelOneStepDarkerThanSilver)
{
    const QString path = QStringLiteral(":/assets/tile_empty.png");
    ExpectFullColourFile(path, 16, 16);
    const QImage tile = Load(path);
    // All 256 pixels are 191 in each channel, and the file was checked as 24-bit RGB, not indexed.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(Rgb(tile, x, y), qRgb(191, 191, 191)) << x << "," << y;
}

// The four pieces of the program's picture, as cells (column, row) counted from 1.
struct PieceCells {
    // Used only to label failure messages.
    const char *Name;
    QRgb Full, Half;     // About picture
    QRgb Bright, Frame;  // icon, standard palette
    // Four cells per piece; together the four pieces cover each cell of the 4 x 4 grid exactly
    // once, red the top row and the other three interlocking below it.
    std::vector<std::pair<int, int>> Cells;
};

// Rebuilt on each call and returned by value; PieceAt returns pointers into this vector, so the
// caller must keep it alive while using them.
std::vector<PieceCells> Pieces()
{
    return {
        {"red", qRgb(255, 0, 0), qRgb(127, 0, 0), qRgb(255, 0, 0), qRgb(128, 0, 0),
         {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {"green", qRgb(0, 255, 0), qRgb(0, 127, 0), qRgb(0, 255, 0), qRgb(0, 128, 0),
         {{1, 2}, {1, 3}, {1, 4}, {2, 4}}},
        {"blue", qRgb(0, 0, 255), qRgb(0, 0, 127), qRgb(0, 0, 255), qRgb(0, 0, 128),
         {{2, 2}, {2, 3}, {3, 3}, {3, 4}}},
        {"yellow", qRgb(255, 255, 0), qRgb(127, 127, 0), qRgb(255, 255, 0), qRgb(128, 128, 0),
         {{3, 2}, {4, 2}, {4, 3}, {4, 4}}},
    };
}

// Linear search for the piece owning a 1-based cell; nullptr when none does, which the About test
// treats as a failure.
const PieceCells *PieceAt(const std::vector<PieceCells> &pieces, int column, int row)
{
    for (const PieceCells &p : pieces)
        for (auto [c, r] : p.Cells)
            if (c == column && r == row)
                return &p;
    return nullptr;
}

TEST(AboutPicture, FourPiecesOfFramedSquaresPixelForPixel)
{
    const QString path = QStringLiteral(":/assets/about.png");
    ExpectFullColourFile(path, 64, 64);
    const QImage about = Load(path);
    const auto pieces = Pieces();
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // 16-pixel cells on the 64-pixel picture, turned into 1-based columns and rows: pixel
            // (40,20) lies in column 3, row 2, which is yellow.
            const PieceCells *p = PieceAt(pieces, x / 16 + 1, y / 16 + 1);
            ASSERT_NE(p, nullptr) << "the pieces leave a cell empty";
            const int cx = x % 16;
            const int cy = y % 16;
            // Each cell is a 12 x 12 square of the Full colour at offsets 2 to 13, ringed by a
            // two-pixel frame of the Half colour.
            const bool square = cx >= 2 && cx < 14 && cy >= 2 && cy < 14;
            ASSERT_EQ(Rgb(about, x, y), square ? p->Full : p->Half)
                << p->Name << " at " << x << "," << y << " is " << Describe(Rgb(about, x, y));
        }
    }
}

// Every icon size shows the same 4 x 4 cells: each cell a bright square with a darker frame
// on all four sides, in its piece's colours and nothing else.
TEST(ProgramIconFiles, SameFourPiecesAtEverySize)
{
    const auto pieces = Pieces();
    for (int size : {16, 32, 48, 64, 128, 256}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const QString path = QStringLiteral(":/assets/icon%1.png").arg(size);
        ExpectSixteenColourFile(path, size, size);
        const QImage icon = Load(path);
        // Each of the 4 x 4 cells is size / 4 pixels wide, from 4 at size 16 to 64 at size 256.
        const int cell = size / 4;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const PieceCells *p = PieceAt(pieces, x / cell + 1, y / cell + 1);
                const int cx = x % cell;
                const int cy = y % cell;
                const QRgb got = Rgb(icon, x, y);
                // The outermost ring of every cell must be the frame colour at each size.
                const bool edge = cx == 0 || cy == 0 || cx == cell - 1 || cy == cell - 1;
                // Marks the one or two central columns and rows of a cell: with a cell of 8, 2 *
                // cx + 1 - 8 is -1 at cx = 3 and 1 at cx = 4, so both are middle, while cx = 2
                // gives -3; with a cell of 4 every non-edge pixel is middle.
                const bool middle = std::abs(2 * cx + 1 - cell) <= 2 && std::abs(2 * cy + 1 - cell) <= 2;
                if (edge) {
                    ASSERT_EQ(got, p->Frame) << p->Name << " frame at " << x << "," << y;
                } else if (middle) {
                    ASSERT_EQ(got, p->Bright) << p->Name << " square at " << x << "," << y;
                } else {
                    // Between the ring and the middle, the width of the frame may vary with the
                    // size, so either of the piece's colours passes.
                    ASSERT_TRUE(got == p->Frame || got == p->Bright)
                        << p->Name << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(ProgramIconFiles, ThirtyTwoPixelIconHasOnePixelFrames)
{
    const QImage icon = Load(QStringLiteral(":/assets/icon32.png"));
    const auto pieces = Pieces();
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const PieceCells *p = PieceAt(pieces, x / 8 + 1, y / 8 + 1);
            // At 32 pixels the cells are 8 wide; offsets 1 to 6 inside a cell are the bright
            // square, offsets 0 and 7 the one-pixel frame.
            const bool square = x % 8 >= 1 && x % 8 <= 6 && y % 8 >= 1 && y % 8 <= 6;
            ASSERT_EQ(Rgb(icon, x, y), square ? p->Bright : p->Frame) << x << "," << y;
        }
    }
}

TEST(ProgramIconFiles, LargerIconsAreTheThirtyTwoScaledUpByWholeFactors)
{
    const QImage icon32 = Load(QStringLiteral(":/assets/icon32.png"));
    // Covers 64, 128 and 256: each big pixel must equal the 32-pixel icon's pixel at (x / factor,
    // y / factor), so with factor 4 pixels 0 to 3 all repeat pixel 0. Sizes 16 and 48 are no whole
    // multiple of 32 and are checked only by the other tests.
    for (int factor : {2, 4, 8}) {
        const QImage big = Load(QStringLiteral(":/assets/icon%1.png").arg(32 * factor));
        ASSERT_EQ(big.size(), QSize(32 * factor, 32 * factor));
        for (int y = 0; y < big.height(); ++y)
            for (int x = 0; x < big.width(); ++x)
                ASSERT_EQ(Rgb(big, x, y), Rgb(icon32, x / factor, y / factor))
                    << "factor " << factor << " at " << x << "," << y;
    }
}

// Hue buckets of the saturated pixels, to tell a coloured drawing from a placeholder.
int ColourfulBuckets(const QImage &image, int minimumPixels)
{
    // Twelve buckets of 30 degrees each: hue 0 to 29 goes into bucket 0, 330 to 359 into bucket
    // 11.
    std::array<int, 12> buckets{};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgb(Rgb(image, x, y));
            // Counts only pixels with saturation at least 90 and value at least 60 on Qt's 0 to
            // 255 scales; greys report hsvHue -1 and are dropped by the last condition.
            if (c.hsvSaturation() >= 90 && c.value() >= 60 && c.hsvHue() >= 0)
                ++buckets[static_cast<std::size_t>(c.hsvHue() / 30)];
        }
    }
    // Returns how many buckets reach minimumPixels, so a hue present only as stray pixels does not
    // count.
    int n = 0;
    for (int count : buckets)
        n += count >= minimumPixels ? 1 : 0;
    return n;
}

TEST(Cathedral, FullColourPictureOnFlatGrey)
{
    const QString path = QStringLiteral(":/assets/cathedral.png");
    ExpectFullColourFile(path, 136, 200);
    const QImage picture = Load(path);
    ASSERT_EQ(picture.size(), QSize(136, 200));

    // The bottom-left pixel names the background, which must be a neutral grey with equal
    // channels.
    const QRgb grey = Rgb(picture, 0, 199);
    EXPECT_EQ(qRed(grey), qGreen(grey));
    EXPECT_EQ(qGreen(grey), qBlue(grey)) << "background " << Describe(grey) << " is not grey";
    // The building stands clear of the edges, so the keyed background surrounds it.
    for (int x = 0; x < 136; ++x) {
        EXPECT_EQ(Rgb(picture, x, 0), grey) << "top at " << x;
        EXPECT_EQ(Rgb(picture, x, 199), grey) << "bottom at " << x;
    }
    for (int y = 0; y < 200; ++y) {
        EXPECT_EQ(Rgb(picture, 0, y), grey) << "left at " << y;
        EXPECT_EQ(Rgb(picture, 135, y), grey) << "right at " << y;
    }

    int building = 0;
    QSet<QRgb> colours;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 136; ++x) {
            const QRgb c = Rgb(picture, x, y);
            building += c != grey ? 1 : 0;
            colours.insert(c);
        }
    }
    // More than a quarter of the 27200 pixels, that is over 6800, must differ from the background.
    EXPECT_GT(building, 136 * 200 / 4) << "too little drawn on the background";
    // Over 200 distinct colours, the background included.
    EXPECT_GT(colours.size(), 200) << "a few flat shapes, not a drawing";
    // Red brick, golden and green domes, blue: at least four distinct hues in quantity.
    EXPECT_GE(ColourfulBuckets(picture, 40), 4);
}

TEST(Cathedral, SixteenColourPictureOnSilver)
{
    const QString path = QStringLiteral(":/assets/cathedral16.png");
    ExpectSixteenColourFile(path, 136, 200);
    const QImage picture = Load(path);
    // The standard palette's silver, expected at all four corners.
    const QRgb silver = qRgb(192, 192, 192);
    for (auto [x, y] : {std::pair{0, 0}, {135, 0}, {0, 199}, {135, 199}})
        EXPECT_EQ(Rgb(picture, x, y), silver) << x << "," << y;
    int building = 0;
    QSet<QRgb> colours;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 136; ++x) {
            building += Rgb(picture, x, y) != silver ? 1 : 0;
            colours.insert(Rgb(picture, x, y));
        }
    }
    EXPECT_GT(building, 136 * 200 / 4);
    // At least 8 of the 16 colours the palette allows must appear.
    EXPECT_GE(colours.size(), 8) << "the palette is hardly used";
    // The same hue test as the full-colour picture: four 30-degree buckets with at least 40
    // saturated pixels each.
    EXPECT_GE(ColourfulBuckets(picture, 40), 4);
}

} // namespace
