// SPDX-License-Identifier: GPL-3.0-or-later
// The helpers that turn the embedded pictures into what the windows show: the keyed-out side
// picture and the program icon. Pixmaps need the application that gui_main makes.
#include "assets/assets.h"

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

QImage Straight(const QPixmap &pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Every pixel of the key colour is fully transparent, every other one opaque and unchanged.
void ExpectKeyedOut(const QImage &source, const QPixmap &result, QRgb key, int expectedHoles)
{
    ASSERT_FALSE(result.isNull());
    ASSERT_EQ(result.size(), source.size());
    ASSERT_TRUE(result.hasAlphaChannel());
    const QImage out = Straight(result);
    int holes = 0;
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            const QRgb in = source.pixel(x, y) | 0xff000000u;
            const QRgb got = out.pixel(x, y);
            if (in == key) {
                ++holes;
                ASSERT_EQ(qAlpha(got), 0) << x << "," << y;
            } else {
                ASSERT_EQ(got, in) << x << "," << y;
            }
        }
    }
    if (expectedHoles >= 0) {
        EXPECT_EQ(holes, expectedHoles);
    }
}

TEST(TransparentPicture, KeysOutExactlyTheBottomLeftColour)
{
    const QRgb key = qRgb(160, 160, 160);
    QImage source(4, 3, QImage::Format_RGB32);
    source.fill(qRgb(10, 20, 30));
    source.setPixel(0, 2, key);                    // the bottom-left pixel names the key
    source.setPixel(3, 0, key);                    // same colour elsewhere goes too
    source.setPixel(1, 1, key);
    source.setPixel(2, 1, qRgb(160, 160, 161));    // one step off stays
    source.setPixel(3, 2, qRgb(159, 160, 160));
    source.setPixel(0, 0, qRgb(255, 255, 255));
    ExpectKeyedOut(source, kvd::TransparentPicture(source), key, 3);
}

TEST(TransparentPicture, KeyIsTakenFromThePictureNotAFixedGrey)
{
    QImage source(2, 2, QImage::Format_RGB888);
    source.fill(qRgb(0, 0, 255));
    source.setPixel(1, 0, qRgb(160, 160, 164));
    ExpectKeyedOut(source, kvd::TransparentPicture(source), qRgb(0, 0, 255), 3);
}

TEST(TransparentPicture, EmptyPictureGivesEmptyPixmap)
{
    EXPECT_TRUE(kvd::TransparentPicture(QImage()).isNull());
}

TEST(TransparentPicture, FullColourCathedralLosesOnlyItsBackground)
{
    const QImage cathedral(QStringLiteral(":/assets/cathedral.png"));
    ASSERT_FALSE(cathedral.isNull());
    const QRgb key = cathedral.pixel(0, 199) | 0xff000000u;
    const QPixmap keyed = kvd::TransparentPicture(cathedral);
    ExpectKeyedOut(cathedral, keyed, key, -1);
    const QImage out = Straight(keyed);
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(out.pixel(68, 150)), 255) << "the middle of the building shows";
}

// The program reads the pictures from the pixels written of them at build time: those must be
// the PNGs' own, pixel for pixel, already in the form the screen draws.
TEST(LoadPicture, GivesEveryPictureAsItsPngInTheScreensForm)
{
    const char *const pictures[] = {
        "tile_full_0", "tile_full_1", "tile_full_2", "tile_full_3", "tile_full_4", "tile_full_5",
        "tile_full_6", "tile16_0",    "tile16_1",    "tile16_2",    "tile16_3",    "tile16_4",
        "tile16_5",    "tile16_6",    "tile_empty",  "cathedral",   "cathedral16", "about",
        "icon16",      "icon32",      "icon48",      "icon64",      "icon128",     "icon256",
    };
    for (const char *name : pictures) {
        SCOPED_TRACE(name);
        const QString path = QStringLiteral(":/assets/%1.png").arg(QLatin1String(name));
        const QImage png(path);
        ASSERT_FALSE(png.isNull());
        const QImage got = kvd::LoadPicture(path);
        ASSERT_FALSE(got.isNull());
        EXPECT_EQ(got.format(), png.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        EXPECT_EQ(got, png.convertToFormat(got.format()));
    }
}

TEST(LoadPicture, AMissingPictureIsNull)
{
    EXPECT_TRUE(kvd::LoadPicture(QStringLiteral(":/assets/none.png")).isNull());
}

TEST(ProgramIcon, HoldsEverySizeWithTheDrawnPixels)
{
    const QIcon icon = kvd::ProgramIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int size : {16, 32, 48, 64, 128, 256}) {
        EXPECT_TRUE(sizes.contains(QSize(size, size))) << size;
        const QImage want = QImage(QStringLiteral(":/assets/icon%1.png").arg(size))
                                .convertToFormat(QImage::Format_ARGB32);
        const QImage got = Straight(icon.pixmap(QSize(size, size)));
        ASSERT_EQ(got.size(), QSize(size, size));
        EXPECT_EQ(got, want) << size;
    }
}

} // namespace
