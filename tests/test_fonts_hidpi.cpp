// SPDX-License-Identifier: GPL-3.0-or-later
// The game on a screen of twice the density (run with QT_SCALE_FACTOR=2): the whole window
// doubles; tiles, the side picture, the icon and the About picture are doubled pixel for pixel,
// never smoothed; the text is drawn anew at the finer density and still fits every box.
#include "tests/test_kit.h"
#include "core/fonts.h"
#include "app/main.h"
#include "core/prompts.h"
#include "assets/assets.h"
#include "media/about.h"
#include "media/midiSel.h"
#include "records/hiscore.h"
#include "records/optionsfile.h"
#include "records/settings.h"
#include "render/imageview.h"
#include "tests/test_fonts_fit.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kvd {
namespace {

// No device pixel of a letter may fall outside its label: labels keep at least the layout's
// height, which leaves the tails of g, p and y room at 22 device pixels too.
constexpr int kDescenderSlack = 0;

// Every question answered yes, every message passed; an error box fails the test.
class YesPrompts final : public test::ScriptedPrompts {
public:
    YesPrompts()
    {
        unexpected = ErrorBox;
        name = std::nullopt;
    }
};

QImage Shown(QWidget *window)
{
    window->show();
    window->raise();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    QTest::qWait(50);
    return fit::Screenshot(window);
}

using test::DoubledExactly;

class HighDensityGameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { MapWindowFonts(); }

    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        SetPrompts(&prompts_);
        Tmain1::Options options;
        options.depthProbe = [] { return std::optional<std::string>("32"); };
        main_ = std::make_unique<Tmain1>(options);
    }

    void TearDown() override
    {
        main_.reset();
        SetPrompts(nullptr);
    }

    fit::InProgramFolder folder_;
    QTemporaryDir dir_;
    YesPrompts prompts_;
    std::unique_ptr<Tmain1> main_;
};

TEST_F(HighDensityGameTest, TheWholeMainWindowDoubles)
{
    Shown(main_.get());
    ASSERT_DOUBLE_EQ(main_->devicePixelRatioF(), 2.0) << "run with QT_SCALE_FACTOR=2";
    main_->Timer1.SetEnabled(false);
    main_->Nytt1Click(); // a piece in the field and the next one in the preview
    main_->Timer1.SetEnabled(false);
    // A straight piece or a square enters wholly in the hidden rows: two steps bring any kind
    // into sight.
    main_->State().StepDown();
    main_->State().StepDown();
    const QImage shot = Shown(main_.get());

    const QPoint client = main_->Client->mapTo(main_.get(), QPoint(0, 0)) * 2;
    EXPECT_EQ(main_->Client->size() * 2, QSize(876, 734));
    EXPECT_GE(shot.width(), client.x() + 876);
    EXPECT_GE(shot.height(), client.y() + 734);

    // The field and the preview, with the piece in them, are their surfaces doubled.
    const QImage field = main_->Image10->Picture();
    ASSERT_FALSE(field.isNull());
    const bool pieceShown = [&] {
        for (int y = 0; y < field.height(); ++y)
            for (int x = 0; x < field.width(); ++x)
                if (field.pixel(x, y) != field.pixel(0, field.height() - 1))
                    return true;
        return false;
    }();
    EXPECT_TRUE(pieceShown) << "no piece in the field";
    EXPECT_EQ(DoubledExactly(shot, field, main_->Image10->mapTo(main_.get(), QPoint(0, 0)) * 2), "");
    const QImage preview = main_->Image11->Picture();
    ASSERT_FALSE(preview.isNull());
    EXPECT_EQ(DoubledExactly(shot, preview, main_->Image11->mapTo(main_.get(), QPoint(0, 0)) * 2), "");

    // The side picture (the full-colour one at this depth), its clear parts showing the window.
    ASSERT_TRUE(main_->Image9->isVisible());
    const QImage side = TransparentPicture(QImage(QStringLiteral(":/assets/cathedral.png"))).toImage();
    EXPECT_EQ(side.size(), QSize(136, 200));
    EXPECT_EQ(DoubledExactly(shot, side, main_->Image9->mapTo(main_.get(), QPoint(0, 0)) * 2), "");

    // Text is drawn at the finer density, not doubled: a caption has edges finer than 2 x 2.
    const QRect caption(main_->Label6->mapTo(main_.get(), QPoint(0, 0)) * 2, main_->Label6->size() * 2);
    int fine = 0;
    for (int y = caption.top(); y + 1 <= caption.bottom(); y += 2)
        for (int x = caption.left(); x + 1 <= caption.right(); x += 2) {
            const QRgb p = shot.pixel(x, y);
            if (shot.pixel(x + 1, y) != p || shot.pixel(x, y + 1) != p || shot.pixel(x + 1, y + 1) != p)
                ++fine;
        }
    EXPECT_GT(fine, 20) << "the caption \"Svårighet:\" looks doubled, not drawn sharp";

    const auto boxes = fit::Collect(main_.get());
    auto problems = fit::MeasureProblems(main_.get(), boxes);
    for (auto &p : fit::PixelProblems(shot, 2.0, boxes, kDescenderSlack))
        problems.push_back(p);
    std::string all;
    for (const auto &p : problems)
        all += "\n  " + p;
    EXPECT_TRUE(problems.empty()) << all;
}

TEST_F(HighDensityGameTest, TheIconComesInEveryWholeSize)
{
    // The window system takes the icon at 16, 32, 48 or 64 pixels times the scale; each is a
    // drawn picture of its own, so nothing is smoothed up or down.
    const QIcon icon = main_->windowIcon();
    for (int size : {16, 32, 64, 128}) {
        const QImage want(QStringLiteral(":/assets/icon%1.png").arg(size));
        ASSERT_FALSE(want.isNull()) << size;
        if (size >= 32) {
            const QImage doubled = icon.pixmap(QSize(size / 2, size / 2), 2.0).toImage();
            EXPECT_EQ(doubled.size(), QSize(size, size)) << size;
            EXPECT_TRUE(doubled.convertToFormat(QImage::Format_ARGB32) == want.convertToFormat(QImage::Format_ARGB32))
                << "icon at " << size / 2 << " x2 is not the drawn " << size;
        }
    }
}

TEST_F(HighDensityGameTest, TheAboutPictureDoublesAndTheDialogsKeepTheirLayout)
{
    TAboutBox about(*main_);
    const QImage shot = Shown(&about);
    EXPECT_EQ(DoubledExactly(shot, QImage(QStringLiteral(":/assets/about.png")),
                             about.Controls().ProgramIcon->mapTo(&about, QPoint(0, 0)) * 2),
              "");

    OptionsFile file = OptionsFile::InFolder(dir_.path());
    Tsettings1 settings(*main_, file);
    Thiscore1 hiscore(*main_, file);
    Tmusic1 music(*main_);
    const std::vector<std::pair<QWidget *, QSize>> windows = {
        {&about, {298, 260}}, {&settings, {226, 237}}, {&hiscore, {324, 331}}, {&music, {289, 193}}};
    for (const auto &[window, size] : windows) {
        const QImage image = Shown(window);
        EXPECT_EQ(window->size(), size) << window->windowTitle().toStdString();
        EXPECT_GE(image.width(), size.width() * 2) << window->windowTitle().toStdString();
        const auto boxes = fit::Collect(window);
        auto problems = fit::MeasureProblems(window, boxes);
        for (auto &p : fit::PixelProblems(image, 2.0, boxes, kDescenderSlack))
            problems.push_back(p);
        std::string all;
        for (const auto &p : problems)
            all += "\n  " + p;
        EXPECT_TRUE(problems.empty()) << window->windowTitle().toStdString() << all;
        window->hide();
    }
}

} // namespace
} // namespace kvd
