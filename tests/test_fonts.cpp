// SPDX-License-Identifier: GPL-3.0-or-later
// Every window of the game, built from its real class with the program's font mapping, shown
// under the X server at 96 dpi: every caption, label, button, group-box title, tab, grid cell
// and list item fits its box, by the font's measure and in a screenshot.
#include "core/fonts.h"
#include "app/main.h"
#include "core/prompts.h"
#include "media/about.h"
#include "media/midiSel.h"
#include "records/hiscore.h"
#include "records/optionsfile.h"
#include "records/settings.h"
#include "tests/test_fonts_fit.h"

#include <QCheckBox>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace kvd {
namespace {

std::string Joined(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &line : lines)
        all += "\n  " + line;
    return all;
}

// Shows the window, measures it and takes its screenshot; what does not fit comes back.
std::vector<std::string> Problems(QWidget *window)
{
    window->show();
    window->raise();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    QTest::qWait(50);
    const std::vector<fit::TextBox> boxes = fit::Collect(window);
    EXPECT_FALSE(boxes.empty()) << "no text found in " << window->windowTitle().toStdString();
    std::vector<std::string> problems = fit::MeasureProblems(window, boxes);
    const QImage shot = fit::Screenshot(window);
    EXPECT_FALSE(shot.isNull());
    for (std::string &p : fit::PixelProblems(shot, window->devicePixelRatioF(), boxes))
        problems.push_back(std::move(p));
    return problems;
}

class FontsFitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { MapWindowFonts(); }

    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        file_ = OptionsFile::InFolder(dir_.path());
        // Results as long as a player's: a long name, a six-figure score.
        file_.WriteString(QStringLiteral("Normal"), OptionsFile::NameKey(1), QStringLiteral("Kristoffer"));
        file_.WriteInteger(QStringLiteral("Normal"), OptionsFile::ScoreKey(1), 987654);
        file_.WriteInteger(QStringLiteral("Normal"), OptionsFile::LinesKey(1), 1234);
        file_.WriteString(QStringLiteral("Expert"), OptionsFile::NameKey(2), QStringLiteral("Åsa Öberg"));
        file_.WriteInteger(QStringLiteral("Expert"), OptionsFile::ScoreKey(2), 45678);

        Tmain1::Options options;
        options.depthProbe = [] { return std::optional<std::string>("32"); };
        main_ = std::make_unique<Tmain1>(options);
    }

    void TearDown() override
    {
        main_.reset();
    }

    fit::InProgramFolder folder_;
    QTemporaryDir dir_;
    OptionsFile file_;
    std::unique_ptr<Tmain1> main_;
};

TEST_F(FontsFitTest, TheWindowFontsAreTheChosenFreeFonts)
{
    QFont window(QStringLiteral("MS Sans Serif"));
    window.setPixelSize(11);
    EXPECT_EQ(QFontInfo(window).family().toStdString(), "FreeSans") << "scripts/deps.sh installs fonts-freefont-ttf";
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(9);
    EXPECT_EQ(QFontInfo(arial).family().toStdString(), "Liberation Sans") << "scripts/deps.sh installs fonts-liberation";
}

TEST_F(FontsFitTest, MainWindowAtEveryLevelAndLongCounters)
{
    // The panel's right-aligned values grow to the left, towards their captions.
    const std::vector<std::pair<std::string, QString>> states = {
        {"Normal", QStringLiteral("Ingen")},
        {"Nybörjare", QStringLiteral("marsch.mid")},
        {"Expert", QStringLiteral("polska.mid")},
    };
    for (const auto &[level, music] : states) {
        main_->SetLevelCaption(level);
        main_->SetMusicLabel(music.toStdString());
        main_->ShowCounters(987654, 9999);
        const auto problems = Problems(main_.get());
        EXPECT_TRUE(problems.empty()) << level << ":" << Joined(problems);
    }
}

TEST_F(FontsFitTest, SettingsDialog)
{
    Tsettings1 settings(*main_, file_);
    const auto problems = Problems(&settings);
    EXPECT_TRUE(problems.empty()) << Joined(problems);
}

TEST_F(FontsFitTest, HiscoreDialogOnEveryTab)
{
    Thiscore1 hiscore(*main_, file_);
    hiscore.show();
    QTabWidget *tabs = hiscore.Controls().PageControl1;
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        const auto problems = Problems(&hiscore);
        EXPECT_TRUE(problems.empty()) << tabs->tabText(tab).toStdString() << ":" << Joined(problems);
    }
}

TEST_F(FontsFitTest, MusicDialog)
{
    Tmusic1 music(*main_);
    EXPECT_GT(music.Controls().ListBox1->count(), 0) << "run in the program folder, where the tunes are";
    const auto problems = Problems(&music);
    EXPECT_TRUE(problems.empty()) << Joined(problems);
}

TEST_F(FontsFitTest, AboutBox)
{
    TAboutBox about(*main_);
    const auto problems = Problems(&about);
    EXPECT_TRUE(problems.empty()) << Joined(problems);
}

// The checks themselves: a caption squeezed into a box too small is found both ways, and the
// same caption with room is not.
TEST(FitCheckTest, FindsACutCaptionByMeasureAndByPixels)
{
    MapWindowFonts();
    QWidget window;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    window.setFont(font);
    window.setFixedSize(200, 80);
    auto *label = new QLabel(QStringLiteral("Svårighet:"), &window);
    label->setObjectName(QStringLiteral("Cut"));
    label->setGeometry(8, 8, 30, 13);
    auto *box = new QCheckBox(QStringLiteral("Visa animation vid start"), &window);
    box->setObjectName(QStringLiteral("Squeezed"));
    box->setGeometry(8, 40, 80, 17);

    const auto measured = fit::MeasureProblems(&window, (window.show(), fit::Collect(&window)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(50);
    const auto boxes = fit::Collect(&window);
    const auto pixels = fit::PixelProblems(fit::Screenshot(&window), window.devicePixelRatioF(), boxes);
    auto names = [](const std::vector<std::string> &problems, const std::string &name) {
        return std::count_if(problems.begin(), problems.end(),
                             [&](const std::string &p) { return p.rfind(name, 0) == 0; });
    };
    EXPECT_EQ(names(measured, "Cut"), 1) << Joined(measured);
    EXPECT_EQ(names(measured, "Squeezed"), 1) << Joined(measured);
    // Both ways of seeing it: the cut letters on the screen's edge, and the letters drawn uncut.
    auto has = [&](const std::string &name, const std::string &why) {
        return std::any_of(pixels.begin(), pixels.end(), [&](const std::string &p) {
            return p.rfind(name, 0) == 0 && p.find(why) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("Cut", "past the box")) << Joined(pixels);
    EXPECT_TRUE(has("Squeezed", "past the box")) << Joined(pixels);

    label->setGeometry(8, 8, 120, 13);
    box->setGeometry(8, 40, 180, 17);
    QTest::qWait(50);
    const auto roomy = fit::Collect(&window);
    const auto measuredRoomy = fit::MeasureProblems(&window, roomy);
    const auto pixelsRoomy = fit::PixelProblems(fit::Screenshot(&window), window.devicePixelRatioF(), roomy);
    EXPECT_TRUE(measuredRoomy.empty()) << Joined(measuredRoomy);
    EXPECT_TRUE(pixelsRoomy.empty()) << Joined(pixelsRoomy);

    // A label that draws its text further in than its measure says (an indent the measure does
    // not know) is caught by the screenshot alone.
    auto *shifted = new QLabel(QStringLiteral("HHHHHH"), &window);
    shifted->setObjectName(QStringLiteral("Shifted"));
    shifted->setIndent(40);
    // The box ends in the middle of the third H, on its bar.
    const int h = QFontMetrics(window.font()).horizontalAdvance(QLatin1Char('H'));
    shifted->setGeometry(8, 62, 40 + 2 * h + h / 2 + 1, 13);
    shifted->show();
    QTest::qWait(50);
    const auto withShifted = fit::Collect(&window);
    const auto shiftedMeasure = fit::MeasureProblems(&window, withShifted);
    const auto shiftedPixels = fit::PixelProblems(fit::Screenshot(&window), window.devicePixelRatioF(), withShifted);
    EXPECT_EQ(names(shiftedMeasure, "Shifted"), 0) << Joined(shiftedMeasure);
    EXPECT_EQ(names(shiftedPixels, "Shifted"), 1) << Joined(shiftedPixels);
    delete shifted;

    // Two captions over each other are found too.
    auto *other = new QLabel(QStringLiteral("Normal"), &window);
    other->setObjectName(QStringLiteral("Over"));
    other->setGeometry(20, 8, 60, 13);
    other->show();
    const auto overlapping = fit::MeasureProblems(&window, fit::Collect(&window));
    EXPECT_EQ(names(overlapping, "Cut"), 1) << Joined(overlapping);
}

} // namespace
} // namespace kvd
