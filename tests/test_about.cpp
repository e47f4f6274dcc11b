// SPDX-License-Identifier: GPL-3.0-or-later
// The About box: its layout, its picture pixel for pixel, and the game timer on every way out.
#include "tests/test_kit.h"
#include "core/host.h"
#include "media/about.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using kvd::TAboutBox;

using kvd::test::FakeHost;

// The About picture as described: four pieces in a 4 x 4 square of 16-pixel cells, each cell a
// 12 x 12 square of full colour in a 2-pixel frame of half intensity.
QImage ExpectedPicture()
{
    const char *cells[4] = {"RRRR", "GBYY", "GBBY", "GGBY"};
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Row y / 16 picks the string and column x / 16 picks its letter; for pixel (20, 40)
            // that is row 2, "GBBY", letter 1, so 'B'.
            const char c = cells[y / 16][x / 16];
            const int px = x % 16;
            const int py = y % 16;
            // Positions 0-1 and 14-15 of each cell form the frame, leaving 2..13 as the 12 pixels
            // of full colour; px 13 is inside, px 14 is frame.
            const bool frame = px < 2 || px > 13 || py < 2 || py > 13;
            const int full = frame ? 127 : 255;
            // 'Y' sets both red and green and every channel its letter does not name stays 0, so a
            // frame pixel of a 'Y' cell is qRgb(127, 127, 0).
            const int r = c == 'R' || c == 'Y' ? full : 0;
            const int g = c == 'G' || c == 'Y' ? full : 0;
            const int b = c == 'B' ? full : 0;
            image.setPixel(x, y, qRgb(r, g, b));
        }
    return image;
}

// Also the base of AboutClosing, so every test gets a fresh FakeHost whose flags and timer count
// start from nothing.
class AboutTest : public ::testing::Test {
protected:
    // The program maps the old dialog font to free fonts of close metrics at start-up.
    static void SetUpTestSuite()
    {
        // Runs once before any box in the suite is built, so the requested family resolves to the
        // first of these substitutes that can be found, and the width checks below measure with
        // that font.
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                    QStringLiteral("DejaVu Sans")});
    }
    FakeHost host;
};

TEST_F(AboutTest, Layout)
{
    TAboutBox box(host);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Om..."));
    EXPECT_EQ(box.size(), QSize(298, 260));
    // Equal minimum and maximum leave the user nothing to resize.
    EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "fixed size";
    const Qt::WindowFlags flags = box.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(box.font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(box.font().pixelSize(), 11);

    const TAboutBox::Ui &ui = box.Controls();
    EXPECT_EQ(ui.Panel1->geometry(), QRect(8, 8, 281, 209));
    EXPECT_EQ(ui.ProgramIcon->geometry(), QRect(8, 8, 64, 64));
    EXPECT_EQ(ui.OKButton->geometry(), QRect(111, 228, 75, 25));
    EXPECT_EQ(ui.OKButton->text(), QStringLiteral("OK"));
    EXPECT_TRUE(ui.OKButton->isDefault());

    struct Expect {
        QLabel *label;
        QPoint at;
        int pixels;
        bool bold;
    };
    // Positions are relative to Panel1, which the loop checks is each label's parent.
    const Expect labels[] = {
        {ui.ProductName, {120, 16}, 16, true}, {ui.Version, {128, 48}, 11, false},
        {ui.Author, {16, 88}, 11, true},        {ui.Tack1, {16, 120}, 11, false},
        {ui.Tack2, {16, 136}, 11, false},       {ui.Comment, {16, 168}, 11, false},
        {ui.email, {16, 184}, 11, false},
    };
    for (const Expect &e : labels) {
        SCOPED_TRACE(e.label->text().toStdString());
        EXPECT_EQ(e.label->parentWidget(), ui.Panel1);
        EXPECT_EQ(e.label->pos(), e.at);
        EXPECT_EQ(e.label->font().pixelSize(), e.pixels);
        EXPECT_EQ(e.label->font().bold(), e.bold);
        EXPECT_FALSE(e.label->text().isEmpty());
        // Sized to its text, and inside the panel's bevel.
        EXPECT_GE(e.label->width(), e.label->fontMetrics().horizontalAdvance(e.label->text()));
        // right() is the last pixel column, x + width - 1, so this keeps the two bevel columns
        // width - 2 and width - 1 clear of text.
        EXPECT_LE(e.label->geometry().right(), ui.Panel1->width() - 3);
    }
    EXPECT_EQ(ui.ProductName->text(), QStringLiteral("Kvadrol"));
    EXPECT_EQ(ui.Version->text(), QStringLiteral("Version 1.2"));
    EXPECT_EQ(ui.Comment->text(), QStringLiteral("Skicka gärna dina synpunkter på programmet till:"));
}

TEST_F(AboutTest, ThePictureIsShownPixelForPixel)
{
    TAboutBox box(host);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // Converted to RGB32 so each pixel() value has the same form as those of ExpectedPicture and
    // compares equal when the colours match.
    const QImage shown = box.Controls().ProgramIcon->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(64, 64));
    const QImage expected = ExpectedPicture();
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (shown.pixel(x, y) != expected.pixel(x, y) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << shown.pixel(x, y)
                              << " instead of " << expected.pixel(x, y);
    EXPECT_EQ(wrong, 0);
    box.close();
}

TEST_F(AboutTest, ThePanelHasALoweredOuterAndARaisedInnerBevel)
{
    TAboutBox box(host);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    const QImage panel = box.Controls().Panel1->grab().toImage();
    const QRgb light = box.Controls().Panel1->palette().color(QPalette::Light).rgb();
    const QRgb dark = box.Controls().Panel1->palette().color(QPalette::Dark).rgb();
    // If the two roles had one colour, every bevel check below would pass whatever was drawn.
    ASSERT_NE(light, dark);
    // The outer ring is the first and last row and column, the inner ring the ones next to them;
    // sampling at 10 keeps off the corners where the lines meet.
    const int r = panel.width() - 1;
    const int b = panel.height() - 1;
    EXPECT_EQ(panel.pixel(10, 0), dark);      // outer top
    EXPECT_EQ(panel.pixel(0, 10), dark);      // outer left
    EXPECT_EQ(panel.pixel(10, b), light);     // outer bottom
    EXPECT_EQ(panel.pixel(r, 10), light);     // outer right
    EXPECT_EQ(panel.pixel(10, 1), light);     // inner top
    EXPECT_EQ(panel.pixel(1, 10), light);     // inner left
    EXPECT_EQ(panel.pixel(10, b - 1), dark);  // inner bottom
    EXPECT_EQ(panel.pixel(r - 1, 10), dark);  // inner right
    box.close();
}

TEST_F(AboutTest, CentredAtFirstAndWhereItWasLeftLater)
{
    TAboutBox box(host);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    const QRect screen = box.screen()->availableGeometry();
    // The distance in x plus y may be up to 40 pixels, so a centre 30 to the right and 10 up still
    // passes.
    EXPECT_LE((box.geometry().center() - screen.center()).manhattanLength(), 40);

    // Nonzero in both directions, so a box put back in the centre on the next show fails the
    // check.
    const QPoint moved = box.pos() + QPoint(37, -21);
    box.move(moved);
    box.close();
    box.show();
    EXPECT_EQ(box.pos(), moved);
    box.close();
}

// Each way of closing the box, during a game and between games.
enum class Way { OKButton, Enter, CloseBox };

// The name becomes the instance's test name through the lambda given to INSTANTIATE_TEST_SUITE_P.
struct Closing {
    const char *name;
    Way way;
    bool gameActive;
};

class AboutClosing : public AboutTest, public ::testing::WithParamInterface<Closing> {};

TEST_P(AboutClosing, ClosesAndResumesTheGameOnlyWhenOneIsActive)
{
    // Set before the box exists, so whatever the box reads from the host on closing sees the game
    // state of this case.
    host.flags.GameActive = GetParam().gameActive ? 1 : 0;
    TAboutBox box(host);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // timerEnabled counts resumes on the host, so it must still be 0 with the box merely shown.
    EXPECT_EQ(host.timerEnabled, 0) << "showing the box resumes nothing";

    switch (GetParam().way) {
    case Way::OKButton:
        QTest::mouseClick(box.Controls().OKButton, Qt::LeftButton);
        break;
    case Way::Enter:
        // Return reaches OK because it is the default button, as Layout checks.
        QTest::keyClick(&box, Qt::Key_Return);
        break;
    case Way::CloseBox:
        box.close();
        break;
    }
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(host.timerEnabled, GetParam().gameActive ? 1 : 0);

    // Shown and closed once more: once more resumed, never twice for one close.
    box.show();
    // The second close is always by OK; the count is cumulative, so 2 during a game means exactly
    // one resume for each of the two closes.
    QTest::mouseClick(box.Controls().OKButton, Qt::LeftButton);
    EXPECT_EQ(host.timerEnabled, GetParam().gameActive ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, AboutClosing,
                         ::testing::Values(Closing{"OKDuringGame", Way::OKButton, true},
                                           Closing{"OKBetweenGames", Way::OKButton, false},
                                           Closing{"EnterDuringGame", Way::Enter, true},
                                           Closing{"EnterBetweenGames", Way::Enter, false},
                                           Closing{"CloseBoxDuringGame", Way::CloseBox, true},
                                           Closing{"CloseBoxBetweenGames", Way::CloseBox, false}),
                         [](const auto &param) { return std::string(param.param.name); });

} // namespace
