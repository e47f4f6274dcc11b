// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog and the high-score dialog as real widgets on the offscreen platform, over
// real files in a temporary folder.
#include "records/hiscore.h"
#include "records/settings.h"
#include "tests/records_testkit.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace kvd {
namespace {

using testkit::ReadBytes;
using testkit::WriteBytes;

class DialogTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    testkit::FakeHost host;
    testkit::PromptsGuard guard;
    QString path() const { return dir.filePath("kvdhigh.ini"); }
    OptionsFile file() const { return OptionsFile::InFolder(dir.path()); }
};

// Checks a fixed-size dialog: size, minimum and maximum must all be equal. The window type must be
// exactly Dialog, with the close button as the only title-bar button and the fixed-size hint set.
// The font must be that family at 11 pixels.
void ExpectFrame(const QWidget &w, int width, int height)
{
    EXPECT_EQ(w.size(), QSize(width, height));
    EXPECT_EQ(w.minimumSize(), QSize(width, height));
    EXPECT_EQ(w.maximumSize(), QSize(width, height));
    const Qt::WindowFlags f = w.windowFlags();
    EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(f & Qt::CustomizeWindowHint);
    EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowContextHelpButtonHint);
    EXPECT_TRUE(f & Qt::MSWindowsFixedSizeDialogHint);
    EXPECT_EQ(w.font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(w.font().pixelSize(), 11);
}

// ---- settings ------------------------------------------------------------------------------

TEST_F(DialogTest, SettingsLayout)
{
    Tsettings1 s(host, file());
    EXPECT_EQ(s.windowTitle(), QStringLiteral("Inställningar"));
    ExpectFrame(s, 226, 237);
    EXPECT_FALSE(s.windowFlags() & Qt::WindowStaysOnTopHint);

    const Tsettings1::Ui &ui = s.Controls();
    struct Control {
        QWidget *widget;
        QWidget *parent;
        QRect geometry;
        QString caption;
    };
    // Expected parent, geometry in parent coordinates and caption for each control; group boxes
    // are children of the dialog, and the other controls are children of their group box.
    const Control controls[] = {
        {ui.GroupBox1, &s, {8, 8, 209, 57}, "Animation"},
        {ui.CheckBox1, ui.GroupBox1, {16, 24, 137, 17}, "Visa animation vid start"},
        {ui.GroupBox2, &s, {8, 72, 209, 113}, "Tangenter"},
        {ui.Label1, ui.GroupBox2, {16, 24, 181, 13}, "Då du trycker på nedåtpil ska klossen:"},
        {ui.RadioButton1, ui.GroupBox2, {24, 48, 113, 17}, "Falla till botten"},
        {ui.RadioButton2, ui.GroupBox2, {24, 72, 145, 17}, "Tillfälligt öka hastigheten"},
        {ui.Button1, &s, {72, 200, 75, 25}, "OK"},
    };
    for (const Control &c : controls) {
        ASSERT_NE(c.widget, nullptr);
        const std::string name = c.widget->objectName().toStdString();
        EXPECT_EQ(c.widget->parentWidget(), c.parent) << name;
        EXPECT_EQ(c.widget->geometry(), c.geometry) << name;
        // The caption is read by widget type: a group box's title, any button's text (check box,
        // radio or push button), or a label's text. Any other widget keeps an empty caption and
        // would fail the comparison.
        QString caption;
        if (auto *box = qobject_cast<QGroupBox *>(c.widget))
            caption = box->title();
        else if (auto *button = qobject_cast<QAbstractButton *>(c.widget))
            caption = button->text();
        else if (auto *label = qobject_cast<QLabel *>(c.widget))
            caption = label->text();
        EXPECT_EQ(caption, c.caption) << name;
    }
    // OK is neither default nor auto-default, so Enter reaches it only through focus, as the later
    // Enter test requires.
    EXPECT_FALSE(ui.Button1->isDefault());
    EXPECT_FALSE(ui.Button1->autoDefault());

    // Tab order: the check box, the two radio buttons, the button, and round again.
    std::vector<QWidget *> order;
    // Walks the focus chain from the check box and keeps only widgets that accept Tab focus. It
    // stops when the chain comes back to the start; the cap of 10 ends the loop even if it never
    // does.
    QWidget *w = ui.CheckBox1;
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            order.push_back(w);
        w = w->nextInFocusChain();
    } while (w != ui.CheckBox1 && order.size() < 10);
    EXPECT_EQ(order, (std::vector<QWidget *>{ui.CheckBox1, ui.RadioButton1, ui.RadioButton2, ui.Button1}));
}

TEST_F(DialogTest, SettingsRadioButtonsAreOneGroup)
{
    Tsettings1 s(host, file());
    s.show();
    // With no file, the first radio button starts checked, matching ToBottom defaulting to 1.
    EXPECT_TRUE(s.Controls().RadioButton1->isChecked());
    // Clicking one radio button unchecks the other, so both behave as one exclusive group even
    // across clicks in both directions.
    QTest::mouseClick(s.Controls().RadioButton2, Qt::LeftButton);
    EXPECT_TRUE(s.Controls().RadioButton2->isChecked());
    EXPECT_FALSE(s.Controls().RadioButton1->isChecked());
    QTest::mouseClick(s.Controls().RadioButton1, Qt::LeftButton);
    EXPECT_TRUE(s.Controls().RadioButton1->isChecked());
    EXPECT_FALSE(s.Controls().RadioButton2->isChecked());
}

// One file case. An empty before means no file is written at all. ticked and dropToBottom are what
// the controls must show after loading. afterOk is the exact bytes, CRLF included, after pressing
// OK.
struct SettingsCase {
    const char *label;
    QByteArray before; // empty: no file
    bool ticked;
    bool dropToBottom;
    QByteArray afterOk;
};

class SettingsFile : public DialogTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsFile, ShowsTheFileAndOkWritesBothKeys)
{
    const SettingsCase &c = GetParam();
    if (!c.before.isEmpty())
        WriteBytes(path(), c.before);
    Tsettings1 s(host, file());
    EXPECT_EQ(s.Controls().CheckBox1->isChecked(), c.ticked);
    EXPECT_EQ(s.Controls().RadioButton1->isChecked(), c.dropToBottom);
    EXPECT_EQ(s.Controls().RadioButton2->isChecked(), !c.dropToBottom);
    s.show();
    QTest::mouseClick(s.Controls().Button1, Qt::LeftButton);
    EXPECT_FALSE(s.isVisible());
    // The whole file is compared byte for byte, so both key order and line endings matter.
    EXPECT_EQ(ReadBytes(path()), c.afterOk);
    EXPECT_TRUE(guard.prompts.errors.empty());
}

// Traces: ToBottom=2 selects the second radio button and is rewritten in place as 0, with Anim
// appended after it. Anim=2 leaves the box unticked and is written back as 0. 0x1 is read as 1.
// Words such as yes or no count like a missing key: Anim becomes 0 and ToBottom becomes 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsFile,
    ::testing::Values(
        SettingsCase{"NoFile", {}, false, true, "[Settings]\r\nAnim=0\r\nToBottom=1\r\n"},
        SettingsCase{"ToBottomTwo", "[Settings]\r\nToBottom=2\r\n", false, false,
                     "[Settings]\r\nToBottom=0\r\nAnim=0\r\n"},
        SettingsCase{"AnimTwo", "[Settings]\r\nAnim=2\r\n", false, true,
                     "[Settings]\r\nAnim=0\r\nToBottom=1\r\n"},
        SettingsCase{"AnimOneHex", "[Settings]\r\nAnim=1\r\nToBottom=0x1\r\n", true, true,
                     "[Settings]\r\nAnim=1\r\nToBottom=1\r\n"},
        SettingsCase{"NotANumber", "[Settings]\r\nAnim=yes\r\nToBottom=no\r\n", false, true,
                     "[Settings]\r\nAnim=0\r\nToBottom=1\r\n"}),
    [](const ::testing::TestParamInfo<SettingsCase> &p) { return p.param.label; });

// Closing with the close box instead of OK must not create the file. The dialog keeps the unsaved
// choice when it is shown again, because showing it does not reload.
TEST_F(DialogTest, SettingsClosedWithoutOkWritesNothingAndKeepsTheChoice)
{
    Tsettings1 s(host, file());
    s.show();
    QTest::mouseClick(s.Controls().RadioButton2, Qt::LeftButton);
    s.close(); // the close box
    EXPECT_FALSE(QFileInfo::exists(path()));
    // With no file, the stored ToBottom still reads as its default 1, not the unsaved choice.
    EXPECT_EQ(file().ReadToBottom(), 1);
    s.show();
    EXPECT_TRUE(s.Controls().RadioButton2->isChecked());
}

// Enter presses the button that has the focus, as in the music dialog, and nothing else: on the
// check box or a radio button it neither writes the file nor closes the dialog.
TEST_F(DialogTest, SettingsEnterPressesOkOnlyWhenItHasTheFocus)
{
    // Each case names its focus target through a function, because the controls exist only once
    // the dialog is built inside the loop.
    struct Case {
        const char *focus;
        QWidget *(*control)(const Tsettings1::Ui &);
        bool closes;
    };
    const Case cases[] = {
        {"check box", [](const Tsettings1::Ui &ui) -> QWidget * { return ui.CheckBox1; }, false},
        {"first radio button", [](const Tsettings1::Ui &ui) -> QWidget * { return ui.RadioButton1; }, false},
        {"second radio button", [](const Tsettings1::Ui &ui) -> QWidget * { return ui.RadioButton2; }, false},
        {"OK", [](const Tsettings1::Ui &ui) -> QWidget * { return ui.Button1; }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.focus);
        // Removing the file first lets exists() below tell whether this pass's Enter wrote
        // anything.
        QFile::remove(path());
        Tsettings1 s(host, file());
        s.show();
        s.activateWindow();
        // Key events go to the active window, so the test waits until the dialog really is active
        // before moving focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&s));
        // Ticking the box makes the written file differ from the defaults, so a write by OK shows
        // up as Anim=1.
        QTest::mouseClick(s.Controls().CheckBox1, Qt::LeftButton); // a change that OK writes
        QWidget *focus = c.control(s.Controls());
        focus->setFocus();
        ASSERT_EQ(s.focusWidget(), focus);
        QTest::keyClick(s.windowHandle(), Qt::Key_Return);
        EXPECT_EQ(s.isVisible(), !c.closes);
        EXPECT_EQ(QFileInfo::exists(path()), c.closes);
        if (c.closes) {
            // Anim=1 comes from the tick; ToBottom=1 is the untouched default.
            EXPECT_EQ(ReadBytes(path()), QByteArray("[Settings]\r\nAnim=1\r\nToBottom=1\r\n"));
        }
        EXPECT_FALSE(s.Controls().Button1->isDefault());
    }
}

// The file appears only after construction. The controls still show the defaults on show, which
// proves that loading happens once, in the constructor, and not on every show.
TEST_F(DialogTest, SettingsReadTheFileOnlyOnce)
{
    Tsettings1 s(host, file());
    WriteBytes(path(), "[Settings]\r\nAnim=1\r\nToBottom=0\r\n");
    s.show();
    EXPECT_FALSE(s.Controls().CheckBox1->isChecked());
    EXPECT_TRUE(s.Controls().RadioButton1->isChecked());
}

// Closing re-enables the game timer once, and only while flags.GameActive is set. Both dialogs are
// checked from a zeroed counter.
TEST_F(DialogTest, ClosingResumesTheGameTimerOnlyDuringAGame)
{
    Tsettings1 s(host, file());
    Thiscore1 h(host, file());
    for (QWidget *w : {static_cast<QWidget *>(&s), static_cast<QWidget *>(&h)}) {
        host.timerEnables = 0;
        host.flags.GameActive = 0;
        w->show();
        w->close();
        EXPECT_EQ(host.timerEnables, 0) << w->objectName().toStdString();
        host.flags.GameActive = 1;
        w->show();
        w->close();
        EXPECT_EQ(host.timerEnables, 1) << w->objectName().toStdString();
        EXPECT_FALSE(w->isVisible());
    }
    // "OK" closes too.
    host.timerEnables = 0;
    // Pressing OK goes through the same close path, so it too resumes the timer once during a
    // game.
    s.show();
    QTest::mouseClick(s.Controls().Button1, Qt::LeftButton);
    EXPECT_EQ(host.timerEnables, 1);
}

// The file is made read-only, and OK is clicked under testkit::Unprivileged, so the write is
// refused. The test expects one error naming the native path, the dialog still open, the timer not
// resumed and the old bytes unchanged.
TEST_F(DialogTest, SettingsRefusedWriteShowsTheErrorAndStaysOpen)
{
    QTemporaryDir root;
    const QString folder = testkit::OrdinaryFolder(root.path(), "game");
    const QString ini = QDir(folder).filePath("kvdhigh.ini");
    const QByteArray before = "[Settings]\r\nAnim=1\r\nToBottom=1\r\n";
    WriteBytes(ini, before);
    testkit::GiveToOrdinaryUser(ini);
    QFile::setPermissions(ini, QFile::ReadOwner | QFile::ReadOther);

    host.flags.GameActive = 1;
    Tsettings1 s(host, OptionsFile::AtPath(ini));
    s.show();
    QTest::mouseClick(s.Controls().RadioButton2, Qt::LeftButton);
    {
        // The scope limits the unprivileged state to this single click, so the later steps run as
        // before.
        testkit::Unprivileged user;
        QTest::mouseClick(s.Controls().Button1, Qt::LeftButton);
    }
    ASSERT_EQ(guard.prompts.errors.size(), 1u);
    EXPECT_EQ(guard.prompts.errors[0], "Unable to write to " + QDir::toNativeSeparators(ini));
    EXPECT_TRUE(s.isVisible());
    EXPECT_EQ(host.timerEnables, 0);
    EXPECT_EQ(ReadBytes(ini), before);

    // Once the file may be written again, the same dialog writes both keys.
    QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner);
    QTest::mouseClick(s.Controls().Button1, Qt::LeftButton);
    EXPECT_EQ(ReadBytes(ini), QByteArray("[Settings]\r\nAnim=1\r\nToBottom=0\r\n"));
    EXPECT_FALSE(s.isVisible());
}

// "OK" whose change fails at one step: the error box, the dialog still open, the game still
// held, both old values in the file byte for byte and nothing left beside it. A folder that
// cannot be synced is no failure: the new file already stands.
class SettingsStep : public DialogTest,
                     public ::testing::WithParamInterface<testkit::ChangeStepCase> {};

// Both controls are changed before OK, so a partial write of either key would show in the file.
// The observer answers false only at the step under test, which fails that step.
TEST_P(SettingsStep, AFailedOkWritesNeitherKey)
{
    const testkit::ChangeStepCase &c = GetParam();
    const QByteArray before =
        "; mine\r\n[Settings]\r\nAnim=0\r\nToBottom=1\r\n[Normal]\r\nname1=Eva\r\n";
    WriteBytes(path(), before);
    host.flags.GameActive = 1;
    Tsettings1 s(host, file());
    s.show();
    QTest::mouseClick(s.Controls().CheckBox1, Qt::LeftButton);
    QTest::mouseClick(s.Controls().RadioButton2, Qt::LeftButton);
    {
        testkit::ObserverGuard fail([&](ChangeStep step) { return step != c.step; });
        QTest::mouseClick(s.Controls().Button1, Qt::LeftButton);
    }
    // Whatever step fails, no other file may be left beside kvdhigh.ini.
    EXPECT_EQ(testkit::Others(dir.path()), QStringList());
    // Cases marked renamed fail after the new file is already in place. They count as success: no
    // error box, the dialog closes, the keys are changed in place, and the leading comment line
    // and the [Normal] section are kept.
    if (c.renamed) {
        EXPECT_TRUE(guard.prompts.errors.empty());
        EXPECT_FALSE(s.isVisible());
        EXPECT_EQ(ReadBytes(path()), QByteArray("; mine\r\n[Settings]\r\nAnim=1\r\nToBottom=0\r\n"
                                                "[Normal]\r\nname1=Eva\r\n"));
        return;
    }
    // For all other steps, the old file must survive byte for byte, with exactly one error box.
    ASSERT_EQ(guard.prompts.errors.size(), 1u);
    EXPECT_EQ(guard.prompts.errors[0], "Unable to write to " + QDir::toNativeSeparators(path()));
    EXPECT_TRUE(s.isVisible());
    EXPECT_EQ(host.timerEnables, 0);
    EXPECT_EQ(ReadBytes(path()), before);
}

// One test instance per entry of kChangeSteps, named by its label.
INSTANTIATE_TEST_SUITE_P(Steps, SettingsStep, ::testing::ValuesIn(testkit::kChangeSteps),
                         [](const ::testing::TestParamInfo<testkit::ChangeStepCase> &p) {
                             return std::string(p.param.label);
                         });

// The first show must centre the window frame on the screen's available area. After a move, close
// and show, the window stays where it was put instead of being centred again.
TEST_F(DialogTest, DialogsAreCentredFirstAndKeepTheirPlaceAfterwards)
{
    Tsettings1 s(host, file());
    Thiscore1 h(host, file());
    for (QWidget *w : {static_cast<QWidget *>(&s), static_cast<QWidget *>(&h)}) {
        w->show();
        const QRect area = w->screen()->availableGeometry();
        // A Manhattan distance of at most 2 pixels allows for rounding when the frame and area
        // sizes differ by an odd amount.
        EXPECT_LE((w->frameGeometry().center() - area.center()).manhattanLength(), 2)
            << w->objectName().toStdString();
        w->move(area.topLeft() + QPoint(13, 17));
        w->close();
        w->show();
        EXPECT_EQ(w->pos(), area.topLeft() + QPoint(13, 17)) << w->objectName().toStdString();
        w->close();
    }
}

// ---- high scores ---------------------------------------------------------------------------

TEST_F(DialogTest, HiscoreLayout)
{
    Thiscore1 h(host, file());
    EXPECT_EQ(h.windowTitle(), QStringLiteral("Hiscore"));
    ExpectFrame(h, 324, 331);
    // Unlike the settings dialog, the high-score dialog stays on top.
    EXPECT_TRUE(h.windowFlags() & Qt::WindowStaysOnTopHint);
    const Thiscore1::Ui &ui = h.Controls();
    EXPECT_EQ(ui.PageControl1->geometry(), QRect(0, 0, 324, 331));
    // Three tabs: the captions are Swedish level names, while the page object names are English
    // and are used to pick pages elsewhere.
    ASSERT_EQ(ui.PageControl1->count(), 3);
    const QStringList captions{"Nybörjare", "Normal", "Expert"};
    const QStringList names{"Beginner", "Normal", "Expert"};
    QTableWidget *grids[] = {ui.StringGrid1, ui.StringGrid2, ui.StringGrid3};
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(ui.PageControl1->tabText(t), captions[t]);
        EXPECT_EQ(ui.PageControl1->widget(t)->objectName(), names[t]);
        QTableWidget *g = grids[t];
        EXPECT_EQ(g->objectName(), QStringLiteral("StringGrid%1").arg(t + 1));
        EXPECT_EQ(g->parentWidget(), ui.PageControl1->widget(t));
        EXPECT_EQ(g->geometry(), QRect(8, 8, 295, 280));
        EXPECT_EQ(g->columnCount(), 4);
        // 11 rows: row 0 holds the headings and rows 1 to 10 the places, each numbered by its
        // place in column 0.
        EXPECT_EQ(g->rowCount(), 11);
        EXPECT_EQ(g->columnWidth(0), 64);
        EXPECT_EQ(g->columnWidth(1), 94);
        EXPECT_EQ(g->columnWidth(2), 64);
        EXPECT_EQ(g->columnWidth(3), 64);
        for (int r = 0; r < 11; ++r)
            EXPECT_EQ(g->rowHeight(r), 24) << "row " << r;
        EXPECT_TRUE(g->horizontalHeader()->isHidden());
        EXPECT_TRUE(g->verticalHeader()->isHidden());
        EXPECT_TRUE(g->showGrid());
        EXPECT_EQ(g->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(g->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(g->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_EQ(g->selectionMode(), QAbstractItemView::SingleSelection);
        const QStringList headings{"Placering", "Namn", "Poäng", "Rader"};
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(g->item(0, c)->text(), headings[c]);
            // Heading cells cannot be selected, and data cells cannot be edited, matching
            // NoEditTriggers.
            EXPECT_FALSE(g->item(0, c)->flags() & Qt::ItemIsSelectable);
            EXPECT_FALSE(g->item(1, c)->flags() & Qt::ItemIsEditable);
        }
        for (int r = 1; r <= 10; ++r)
            EXPECT_EQ(g->item(r, 0)->text(), QString::number(r));
    }
    // Shown while the level label shows "Normal".
    h.show();
    EXPECT_EQ(ui.PageControl1->currentWidget(), ui.Normal);
}

TEST_F(DialogTest, HiscoreShowsWhatTheFileHolds)
{
    // Traces: score1=0x10 shows as 16, lines1=abc as 0, score10=-3 as -3, and lines10=$ff as 255.
    // Row 3 of Beginner and all of Normal have no keys, so they show Unknown, 0, 0.
    WriteBytes(path(), "[Beginner]\r\nname1=\xC5sa\r\nscore1=0x10\r\nlines1=abc\r\n"
                       "name2=\r\nscore2=7\r\n"
                       "[Expert]\r\nname10=Sist\r\nscore10=-3\r\nlines10=$ff\r\n");
    Thiscore1 h(host, file());
    h.show();
    auto row = [](QTableWidget *g, int r) {
        return QStringList{g->item(r, 1)->text(), g->item(r, 2)->text(), g->item(r, 3)->text()};
    };
    EXPECT_EQ(row(h.Controls().StringGrid1, 1), QStringList({"Åsa", "16", "0"}));
    // name2 exists but is empty, so it stays empty; only an absent name becomes Unknown.
    EXPECT_EQ(row(h.Controls().StringGrid1, 2), QStringList({"", "7", "0"}));
    EXPECT_EQ(row(h.Controls().StringGrid1, 3), QStringList({"Unknown", "0", "0"}));
    EXPECT_EQ(row(h.Controls().StringGrid3, 10), QStringList({"Sist", "-3", "255"}));
    for (int r = 1; r <= 10; ++r)
        EXPECT_EQ(row(h.Controls().StringGrid2, r), QStringList({"Unknown", "0", "0"}));
}

// Every show rereads the file. If host.level equals a tab caption exactly, that tab is selected.
TEST_F(DialogTest, HiscoreReloadsAndPicksTheTabOfTheLevelAtEveryShowing)
{
    Thiscore1 h(host, file());
    h.show();
    EXPECT_EQ(h.Controls().StringGrid1->item(1, 1)->text(), QStringLiteral("Unknown"));
    h.close();

    // After a score of 40 with 4 lines is entered for the Beginner level with the name Bo, the
    // next show lists Bo in row 1, proving that the grid is reloaded.
    EnterScore(file(), 40, 4, "Nybörjare", [] { return QStringLiteral("Bo"); });
    host.level = "Nybörjare";
    h.show();
    EXPECT_EQ(h.Controls().PageControl1->currentWidget(), h.Controls().Beginner);
    EXPECT_EQ(h.Controls().StringGrid1->item(1, 1)->text(), QStringLiteral("Bo"));
    EXPECT_EQ(h.Controls().StringGrid1->item(2, 1)->text(), QStringLiteral("Tovle"));
    h.close();

    host.level = "Expert";
    h.show();
    EXPECT_EQ(h.Controls().PageControl1->currentWidget(), h.Controls().Expert);
    h.close();

    // Not a level caption: the tab stays as the player left it.
    h.Controls().PageControl1->setCurrentWidget(h.Controls().Normal);
    // The match is case-sensitive: "expert" matches no caption, so the tab the player chose is
    // kept.
    host.level = "expert";
    h.show();
    EXPECT_EQ(h.Controls().PageControl1->currentWidget(), h.Controls().Normal);
    h.close();
}

} // namespace
} // namespace kvd
