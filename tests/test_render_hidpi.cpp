// SPDX-License-Identifier: GPL-3.0-or-later
// The field view on a screen of twice the density (run with QT_SCALE_FACTOR=2): every picture
// pixel must reach the screen as a crisp 2 x 2 block, never smoothed into its neighbours.
#include "tests/test_kit.h"
#include "render/imageview.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace kvd {
namespace {

TEST(HighDensityTest, EveryPixelBecomesATwoByTwoBlock)
{
    QWidget window;
    window.resize(438, 367);
    auto *view = new ImageView(&window);
    view->setGeometry(8, 8, 160, 320);
    QImage picture(160, 320, QImage::Format_RGB32);
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 160; ++x)
            picture.setPixel(x, y, (x + y) % 2 != 0 ? qRgb(255, 255, 255) : qRgb(x, y & 0xFF, 40));
    view->SetPicture(picture);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_DOUBLE_EQ(view->devicePixelRatio(), 2.0) << "run with QT_SCALE_FACTOR=2";

    const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(320, 640));
    EXPECT_EQ(test::DoubledExactly(shown, picture), "");
}

} // namespace
} // namespace kvd
