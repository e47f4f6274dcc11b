// SPDX-License-Identifier: GPL-3.0-or-later
// The field and preview images on real widgets (offscreen platform) and the Screen over them.
#include "tests/test_kit.h"
#include "render/imageview.h"
#include "tests/render_fixtures.h"

#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace kvd {
namespace {

// A green unlike silver (192) and the 191 grey empty tile, so pixels that no view painted can be
// told apart from any pixel the renderer draws.
const QRgb kBackground = qRgb(30, 160, 90);

// A picture with a different colour in every pixel.
QImage Pattern(int width, int height, int salt)
{
    // The salt shifts only the blue channel, so two patterns of the same size with different salts
    // compare unequal.
    QImage picture(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgb(x, y, (x * 7 + y * 3 + salt) & 0xFF));
    return picture;
}

// Counts its paints and remembers what it showed when it painted.
class CountingView : public ImageView {
public:
    using ImageView::ImageView;
    int paints = 0;
    std::vector<QImage> painted;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ++paints;
        // copy() takes a deep copy at paint time, so pictures set on the view later leave the
        // recorded ones as they were.
        painted.push_back(Picture().copy());
        ImageView::paintEvent(event);
    }
};

// The main window's arrangement: a field view at 8, 8 and a preview view at 184, 8.
class ViewTest : public ::testing::Test {
protected:
    // Filling the window background from its palette makes every uncovered area show kBackground
    // in grabs.
    ViewTest()
    {
        window.resize(438, 367);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(kBackground));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        field = new CountingView(&window);
        field->setGeometry(8, 8, 160, 320);
        preview = new CountingView(&window);
        preview->setGeometry(184, 8, 96, 96);
    }

    void ShowAndSettle()
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Processing pending events lets the first paints run; the counters are reset afterwards
        // so each test counts only the paints it caused.
        QCoreApplication::processEvents();
        field->paints = 0;
        preview->paints = 0;
        field->painted.clear();
        preview->painted.clear();
    }

    // Grabbing renders the whole window, and converting to RGB32 makes its pixels comparable with
    // the pictures.
    QImage Shown() { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    QWidget window;
    CountingView *field = nullptr;
    CountingView *preview = nullptr;
};

TEST_F(ViewTest, BeforeTheFirstPictureTheWindowBackgroundShowsThrough)
{
    ShowAndSettle();
    const QImage shown = Shown();
    ASSERT_EQ(shown.size(), QSize(438, 367));
    // With no picture set, the field and preview rectangles still show only the background.
    EXPECT_EQ(test::CountPixelsNot(shown.copy(8, 8, 160, 320), kBackground), 0);
    EXPECT_EQ(test::CountPixelsNot(shown.copy(184, 8, 96, 96), kBackground), 0);
    EXPECT_TRUE(field->Picture().isNull());
}

TEST_F(ViewTest, AfterACopyTheViewShowsExactlyThePicturesPixels)
{
    const QImage picture = Pattern(160, 320, 1);
    field->SetPicture(picture);
    ShowAndSettle();
    const QImage shown = Shown();
    EXPECT_EQ(shown.copy(8, 8, 160, 320), picture);
    EXPECT_EQ(test::CountPixelsNot(shown.copy(184, 8, 96, 96), kBackground), 0) << "the preview is still empty";
    // (7, 7) lies just above and left of the field view and (168, 328) just below and right of it,
    // so the picture is neither shifted nor larger than the view.
    EXPECT_EQ(shown.pixel(7, 7), kBackground);
    EXPECT_EQ(shown.pixel(168, 328), kBackground);
}

TEST_F(ViewTest, TheViewKeepsItsOwnCopyOfThePixels)
{
    QImage surface = Pattern(96, 96, 2);
    const QImage original = surface.copy();
    preview->SetPicture(surface);
    surface.fill(Qt::black);
    EXPECT_EQ(preview->Picture(), original);
    preview->SetPicture(surface);
    EXPECT_EQ(preview->Picture(), surface);
    // The pixels are equal but the buffers differ, so SetPicture keeps a deep copy even of a
    // picture equal to the one it holds.
    EXPECT_NE(preview->Picture().constBits(), surface.constBits());
}

TEST_F(ViewTest, AtRatioTwoEveryPixelBecomesACrispTwoByTwoBlock)
{
    const QImage picture = Pattern(96, 96, 3);
    preview->SetPicture(picture);
    // A 192 x 192 target at ratio 2 is 96 x 96 in logical pixels, so rendering the preview fills
    // it at twice the density.
    QImage target(192, 192, QImage::Format_RGB32);
    target.setDevicePixelRatio(2.0);
    target.fill(Qt::black);
    preview->render(&target);
    EXPECT_EQ(test::DoubledExactly(target, picture), "");
}

TEST_F(ViewTest, ForceRepaintPaintsTheMarkedViewsAtOnce)
{
    ShowAndSettle();
    WidgetScreen screen(*field, *preview);
    const QImage first = Pattern(160, 320, 4);
    screen.CopyField(first);
    EXPECT_EQ(field->paints, 0) << "a copy alone only marks the view";
    screen.ForceRepaint();
    ASSERT_EQ(field->paints, 1) << "painted before ForceRepaint returned, no event loop";
    EXPECT_EQ(field->painted.back(), first);
    EXPECT_EQ(preview->paints, 0) << "an unmarked view is not painted";

    screen.ForceRepaint();
    EXPECT_EQ(field->paints, 1) << "nothing marked, nothing painted";

    // RedrawField marks both without forcing; the next forced repaint paints both, each once.
    screen.CopyField(Pattern(160, 320, 5));
    screen.CopyPreview(Pattern(96, 96, 6));
    // The sum is still the one earlier field paint, so neither copy caused a paint on its own.
    EXPECT_EQ(field->paints + preview->paints, 1);
    screen.ForceRepaint();
    EXPECT_EQ(field->paints, 2);
    EXPECT_EQ(preview->paints, 1);
    EXPECT_EQ(preview->painted.back(), Pattern(96, 96, 6));
}

TEST_F(ViewTest, ACopyWithoutForceReachesTheScreenAtTheNextPainting)
{
    ShowAndSettle();
    WidgetScreen screen(*field, *preview);
    screen.CopyPreview(Pattern(96, 96, 7));
    EXPECT_EQ(preview->paints, 0);
    // Sending the posted events delivers the update the copy scheduled, and processing events then
    // runs the paint.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_GE(preview->paints, 1);
    EXPECT_EQ(preview->painted.back(), Pattern(96, 96, 7));
}

TEST_F(ViewTest, TheRendererDrivesTheViewsThroughTheScreen)
{
    ShowAndSettle();
    WidgetScreen screen(*field, *preview);
    Playfield model;
    model.ResetBoard();
    Renderer renderer(model, screen, test::PatternTiles());
    renderer.CreateSurfaces();
    renderer.ChooseTileSet(32);
    model.CurKind = 5;
    // 5 * 4 + 1 = 21 is kind 5 in rotation 1, with its pivot at (6, 4).
    model.PlacePiece(6, 4, 5 * 4 + 1, true);
    renderer.DrawPiece();
    EXPECT_EQ(field->paints, 1);
    const QImage shown = Shown();
    // The field view sits at (8, 8) in the window, so its 160 x 320 area is cut out before the
    // cell is checked.
    EXPECT_TRUE(test::CellIs(shown.copy(8, 8, 160, 320), 6, 4, test::PatternTile(1, 5)));

    field->paints = 0;
    field->painted.clear();
    renderer.FillCurtain();
    // Each of the 200 curtain cells goes through ForceRepaint, so each one paints the field view
    // once.
    EXPECT_EQ(field->paints, 200);
    // Pixel row 16 * 19 = 304 is the top of row 20, where the curtain starts, while the top row
    // still shows silver 192.
    EXPECT_EQ(field->painted.front().pixel(0, 16 * 19), test::PatternTile(1, 1).pixel(0, 0));
    EXPECT_EQ(field->painted.front().pixel(0, 0), qRgb(192, 192, 192)) << "the bottom row comes first";
}

} // namespace
} // namespace kvd
