// SPDX-License-Identifier: GPL-3.0-or-later
// The music dialog and the flags around it: what the player picks, when it is applied, and
// what the game's tick, new game and game over do with the music.
#include "media/midiSel.h"
#include "media/mididevice.h"
#include "media/music.h"
#include "test_music_fixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>

using namespace kvd;
using namespace kvd::test;

namespace {

// The main window's share, as the game runs it: the tick's first three steps and the new game's
// music steps, for the logic of the music routines. The window itself, with a device behind it,
// is played through in test_app (MusicThroughTheWindow, the dialog-closing table).
void Tick(FakeHost &host, MediaPlayer &player)
{
    // Clearing DialogOpen first, then applying a pending change, then the loop check, means the
    // check always looks at whatever device ApplyMusic has just left. For example, a tune that
    // ended while a dialog was up is replayed on this very tick.
    host.flags.DialogOpen = 0;
    if (host.flags.MusicChanged == 1)
        ApplyMusic(host, player);
    LoopCheck(host, player);
}

// Zeroes the four flags and sets the label to "Ingen". It then sets GameActive again, so
// ApplyMusic runs on this reset state during a game rather than outside one.
void NewGame(FakeHost &host, MediaPlayer &player)
{
    // The chained assignment zeroes all four flags. GameActive is set back to 1 two lines later.
    host.flags.PlayMusic = host.flags.GameActive = host.flags.DialogOpen = host.flags.MusicChanged = 0;
    host.SetMusicLabel("Ingen");
    host.flags.GameActive = 1;
    ApplyMusic(host, player);
}

// A player whose devices are fakes, with a running game playing "polska.mid".
struct Playing {
    // Members are built in declaration order (state, factory, host, player, prompts) before this
    // body runs. The factory lambda only reads state when a device is made, so a device opened by
    // the Tick below is built on the already constructed state.
    Playing()
        : factory([this](DeviceKind) { return std::make_unique<FakeDevice>(state); })
    {
        // After the reset, naming polska.mid with PlayMusic and MusicChanged set makes the Tick
        // apply it during the game. Tests using Playing therefore start with one open and the tune
        // playing.
        NewGame(host, player);
        host.SetMusicLabel("polska.mid");
        host.flags.PlayMusic = 1;
        host.flags.MusicChanged = 1;
        Tick(host, player);
    }
    FakeState state;
    // Declared after state, so it is destroyed before state.
    FactoryGuard factory;
    FakeHost host;
    // Declared after state and factory, so it is destroyed before both of them.
    MediaPlayer player;
    PromptsGuard prompts;
};

// Points the program folder at a path that does not exist. Selecting a list item then fails to
// change directory, which is what the error-path test needs.
class ProgramFolderGone : public Tmusic1 {
public:
    using Tmusic1::Tmusic1;

protected:
    QString ProgramFolder() const override { return QStringLiteral("/nonexistent/kvadrol"); }
};

} // namespace

// Checks the fixed layout: title, size, window buttons, font, each control's text and rectangle,
// the parent of each control, the tab order, and the first focus.
TEST(MusicDialog, IsLaidOutAsTheGameHasIt)
{
    FakeHost host;
    Tmusic1 dialog(host);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Ljud"));
    EXPECT_EQ(dialog.size(), QSize(289, 193));
    // Equal minimum and maximum sizes are how a fixed-size frame shows up in Qt.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "the frame cannot be resized";
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(dialog.font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(dialog.font().pixelSize(), 11);

    const Tmusic1::Ui &ui = dialog.Controls();
    EXPECT_EQ(ui.GroupBox1->title(), QStringLiteral("MIDI"));
    EXPECT_EQ(ui.GroupBox1->geometry(), QRect(8, 8, 273, 177));
    EXPECT_EQ(ui.OkButton->text(), QStringLiteral("OK"));
    EXPECT_EQ(ui.OkButton->geometry(), QRect(176, 136, 65, 25));
    EXPECT_EQ(ui.CheckBox1->text(), QStringLiteral("Spela musik"));
    EXPECT_EQ(ui.CheckBox1->geometry(), QRect(160, 64, 97, 17));
    EXPECT_TRUE(ui.CheckBox1->isChecked());
    EXPECT_EQ(ui.ListBox1->geometry(), QRect(16, 56, 121, 108));
    EXPECT_EQ(ui.ListBox1->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(ui.Edit1->geometry(), QRect(16, 24, 241, 21));
    EXPECT_TRUE(ui.Edit1->text().isEmpty());
    EXPECT_EQ(ui.Button1->text(), QStringLiteral("Öppna..."));
    EXPECT_EQ(ui.Button1->geometry(), QRect(176, 104, 65, 25));
    // Every control has the group box as its parent, so the rectangles checked above are relative
    // to the group box, not to the dialog.
    for (QWidget *control :
         std::initializer_list<QWidget *>{ui.OkButton, ui.CheckBox1, ui.ListBox1, ui.Edit1, ui.Button1})
        EXPECT_EQ(control->parentWidget(), ui.GroupBox1);

    // Tab order: OK, the check box, the list, the edit box, "Öppna...".
    std::vector<QWidget *> order;
    // Walks the focus chain from OK, taking the next five widgets that accept focus and lie inside
    // the group box. This skips the dialog and the group box themselves.
    QWidget *w = ui.OkButton;
    for (int i = 0; i < 5; ++i, w = w->nextInFocusChain()) {
        while (w->focusPolicy() == Qt::NoFocus || !ui.GroupBox1->isAncestorOf(w))
            w = w->nextInFocusChain();
        order.push_back(w);
    }
    EXPECT_EQ(order, (std::vector<QWidget *>{ui.OkButton, ui.CheckBox1, ui.ListBox1, ui.Edit1, ui.Button1}));

    dialog.show();
    // Showing the dialog puts the focus on OK.
    EXPECT_EQ(dialog.focusWidget(), ui.OkButton);
}

// Shown first, the dialog is centred on its screen. Shown again after being moved, it stays where
// it was left.
TEST(MusicDialog, IsCentredTheFirstTimeAndStaysWhereItWasLeft)
{
    FakeHost host;
    Tmusic1 dialog(host);
    dialog.show();
    const QPoint centre = dialog.screen()->availableGeometry().center();
    // A tolerance of 2 pixels (Manhattan distance) lets odd frame sizes round either way when
    // centring.
    EXPECT_LE((dialog.frameGeometry().center() - centre).manhattanLength(), 2);
    // Moved by (-40, 25). If hide and show re-centred the dialog, the position check below would
    // fail.
    dialog.move(dialog.pos() + QPoint(-40, 25));
    const QPoint left = dialog.pos();
    dialog.hide();
    dialog.show();
    EXPECT_EQ(dialog.pos(), left);
}

// Of the seven files and one folder created, only three are listed. The hidden ".gömd.mid",
// "noter.txt", "vals.midi", "a.mid.bak" and the folder "mapp.mid" are left out. The ".MID" ending
// of "polska.MID" still counts.
TEST(MusicDialog, ListsTheMidiFilesOfTheCurrentDirectoryOnceSortedWithoutHiddenOnes)
{
    InFolder folder;
    for (const char *name : {"visa.mid", "Marsch.mid", "polska.MID", ".gömd.mid", "noter.txt", "vals.midi", "a.mid.bak"})
        folder.Touch(QString::fromUtf8(name));
    QDir(folder.Dir()).mkdir(QStringLiteral("mapp.mid"));

    FakeHost host;
    Tmusic1 dialog(host);
    QStringList items;
    for (int i = 0; i < dialog.Controls().ListBox1->count(); ++i)
        items << dialog.Controls().ListBox1->item(i)->text();
    EXPECT_EQ(items, (QStringList{"Marsch.mid", "polska.MID", "visa.mid"}));

    // Built once: a file that comes later is not listed, however often the dialog shows.
    folder.Touch(QStringLiteral("ny.mid"));
    dialog.show();
    dialog.hide();
    dialog.show();
    // Three items remain: the list is filled when the dialog is built, not each time it is shown.
    EXPECT_EQ(dialog.Controls().ListBox1->count(), 3);
}

// Twelve tunes overflow the list. With rows 13 pixels high, the viewport's height divided by 13
// (integer division) must come to 8 whole rows.
TEST(MusicDialog, EightWholeItemsShowInTheList)
{
    InFolder folder;
    for (int i = 0; i < 12; ++i)
        folder.Touch(QStringLiteral("tune%1.mid").arg(i, 2, 10, QLatin1Char('0')));
    FakeHost host;
    Tmusic1 dialog(host);
    dialog.show();
    EXPECT_EQ(dialog.Controls().ListBox1->visualItemRect(dialog.Controls().ListBox1->item(0)).height(), 13);
    const int rows = dialog.Controls().ListBox1->viewport()->height() / 13;
    EXPECT_EQ(rows, 8);
}

// A selection fills the edit box with the item's text and changes into the application's folder.
// Paths are compared canonically so that symbolic links in temporary paths do not matter.
TEST(MusicDialog, SelectingAnItemMakesTheProgramFolderCurrentAndFillsTheEditBox)
{
    InFolder folder;
    folder.Touch(QStringLiteral("polska.mid"));
    folder.Touch(QStringLiteral("vals.mid"));
    FakeHost host;
    PromptsGuard prompts;
    Tmusic1 dialog(host);
    dialog.show();

    dialog.Controls().ListBox1->setCurrentRow(1); // as a click or an arrow key does
    EXPECT_EQ(dialog.Controls().Edit1->text(), QStringLiteral("vals.mid"));
    EXPECT_EQ(QDir::current().canonicalPath(), QDir(QCoreApplication::applicationDirPath()).canonicalPath());

    // After moving away on purpose, the next selection changes directory again. The change happens
    // on every selection, not only the first.
    QDir::setCurrent(folder.Dir());
    dialog.Controls().ListBox1->setCurrentRow(0);
    EXPECT_EQ(dialog.Controls().Edit1->text(), QStringLiteral("polska.mid"));
    EXPECT_NE(QDir::current().canonicalPath(), folder.Dir());
}

// When the change of directory fails, exactly one error is shown, naming the folder. The edit box
// keeps its earlier text and the current folder stays as InFolder set it.
TEST(MusicDialog, AFailingChangeOfDirectoryShowsTheErrorAndLeavesTheEditBox)
{
    InFolder folder;
    folder.Touch(QStringLiteral("polska.mid"));
    FakeHost host;
    PromptsGuard prompts;
    prompts.AllowErrors();
    ProgramFolderGone dialog(host);
    dialog.Controls().Edit1->setText(QStringLiteral("vald.mid"));
    dialog.Controls().ListBox1->setCurrentRow(0);
    ASSERT_EQ(prompts.prompts.errors.size(), 1u);
    EXPECT_TRUE(prompts.prompts.errors[0].contains(QStringLiteral("/nonexistent/kvadrol")));
    EXPECT_EQ(dialog.Controls().Edit1->text(), QStringLiteral("vald.mid"));
    EXPECT_EQ(QDir::current().canonicalPath(), folder.Dir());
}

// OK sets the label to the part of the edit text after the platform's last path separator. An
// empty remainder, whether from empty text or a trailing separator, becomes "Ingen".
TEST(MusicDialog, OkTakesTheNamePartIntoTheLabelOrIngen)
{
    // Cut at the separators of this platform's paths only: on Linux and macOS "\\" and ":" are
    // letters that a file name may hold.
    const std::vector<std::pair<QString, std::string>> cases = {
        {QStringLiteral("polska.mid"), "polska.mid"},
        {QStringLiteral("/home/spelare/musik/visa.mid"), "visa.mid"},
        {QString(), "Ingen"},
#ifdef Q_OS_WIN
        {QStringLiteral("C:\\Musik\\Spel\\vals.mid"), "vals.mid"},
        {QStringLiteral("D:marsch.mid"), "marsch.mid"},
        {QStringLiteral("mapp/under\\sång.mid"), "sång.mid"},
        {QStringLiteral("C:\\Musik\\"), "Ingen"},
#else
        {QStringLiteral("a:b.mid"), "a:b.mid"},
        {QStringLiteral("/musik/vals 1:2.mid"), "vals 1:2.mid"},
        {QStringLiteral("mapp/under\\sång.mid"), "under\\sång.mid"},
        {QStringLiteral("C:\\Musik\\vals.mid"), "C:\\Musik\\vals.mid"},
        {QStringLiteral("/home/spelare/musik/"), "Ingen"},
#endif
    };
    // A new host and dialog for each case, so no label or flag carries over between cases.
    for (const auto &[text, label] : cases) {
        SCOPED_TRACE(text.toStdString());
        FakeHost host;
        Tmusic1 dialog(host);
        dialog.show();
        dialog.Controls().Edit1->setText(text);
        QTest::mouseClick(dialog.Controls().OkButton, Qt::LeftButton);
        EXPECT_EQ(host.label, label);
        // PlayMusic is 1 because the check box starts ticked.
        EXPECT_EQ(host.flags.PlayMusic, 1);
        EXPECT_FALSE(dialog.isVisible());
    }

    // With the box cleared, OK sets the label to "Ingen" and PlayMusic to 0, whatever name stands
    // in the edit box.
    FakeHost host;
    host.flags.PlayMusic = 1;
    host.label = "polska.mid";
    Tmusic1 dialog(host);
    dialog.show();
    dialog.Controls().Edit1->setText(QStringLiteral("vals.mid"));
    dialog.Controls().CheckBox1->setChecked(false);
    QTest::mouseClick(dialog.Controls().OkButton, Qt::LeftButton);
    EXPECT_EQ(host.label, "Ingen");
    EXPECT_EQ(host.flags.PlayMusic, 0);
}

// Closes every modal window that comes up while the test waits, counting them: a file dialog
// opened by mistake would otherwise hold the test for good.
class ModalWatcher {
public:
    // Checks every 20 ms for a modal window and closes it. The timer's events are still delivered
    // inside a modal dialog's own event loop, so even a dialog run with exec is reached and
    // returns.
    ModalWatcher()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                ++opened;
                // A QDialog is rejected so that its exec returns as cancelled; any other modal
                // window is simply closed.
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        timer_.start(20);
    }
    int opened = 0;

private:
    QTimer timer_;
};

// The case table pairs each control given the focus with what Enter should then do. Only
// "Öppna..." may bring up a file dialog, and only OK may close the music dialog.
TEST(MusicDialog, EnterOpensNoFileDialogWithoutTheFocusOnItsButton)
{
    // The dialog has no default button: Enter acts only on a button that has the focus.
    enum class After { StaysOpen, FileDialog, Closes };
    struct Case {
        const char *name;
        std::function<QWidget *(Tmusic1 &)> focus;
        After after;
    };
    const Case cases[] = {
        {"edit box after typing", [](Tmusic1 &d) -> QWidget * { return d.Controls().Edit1; }, After::StaysOpen},
        {"list", [](Tmusic1 &d) -> QWidget * { return d.Controls().ListBox1; }, After::StaysOpen},
        {"check box", [](Tmusic1 &d) -> QWidget * { return d.Controls().CheckBox1; }, After::StaysOpen},
        {"Öppna...", [](Tmusic1 &d) -> QWidget * { return d.Controls().Button1; }, After::FileDialog},
        {"OK", [](Tmusic1 &d) -> QWidget * { return d.Controls().OkButton; }, After::Closes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InFolder folder;
        folder.Touch(QStringLiteral("polska.mid"));
        FakeHost host;
        Tmusic1 dialog(host);
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        // Selecting the first row fills the edit box, so Enter on any control would have a name to
        // act on.
        dialog.Controls().ListBox1->setCurrentRow(0);
        QWidget *target = c.focus(dialog);
        target->setFocus();
        // For the edit box, the selection's text is replaced by typed text, so the case also
        // checks that Enter keeps what was typed.
        if (target == dialog.Controls().Edit1) {
            dialog.Controls().Edit1->clear();
            QTest::keyClicks(dialog.Controls().Edit1, QStringLiteral("visa.mid"));
        }
        // Made inside the loop, so each case has a fresh count and a timer that stops when the
        // case ends.
        ModalWatcher watcher;
        QTest::keyClick(target, Qt::Key_Return);
        // A file dialog run modally was closed by the watcher before the key returned; one
        // shown without blocking is up now, once the events the key left have been handled.
        QCoreApplication::processEvents();
        int shown = 0;
        // Adds 1 for each visible QFileDialog among the top-level windows. It catches a file
        // dialog shown without blocking, which the watcher's count would miss.
        for (QWidget *window : QApplication::topLevelWidgets())
            shown += qobject_cast<QFileDialog *>(window) != nullptr && window->isVisible();
        // Across both ways of showing it, exactly one file dialog for the "Öppna..." case and none
        // for the others.
        EXPECT_EQ(watcher.opened + shown, c.after == After::FileDialog ? 1 : 0);
        EXPECT_EQ(dialog.isVisible(), c.after != After::Closes);
        if (target == dialog.Controls().Edit1) {
            EXPECT_EQ(dialog.Controls().Edit1->text(), QStringLiteral("visa.mid"));
        }
        // Neither button turned into the default button after the key, so Enter still acts only on
        // the focused button.
        EXPECT_FALSE(dialog.Controls().OkButton->isDefault());
        EXPECT_FALSE(dialog.Controls().Button1->isDefault());
    }
}

TEST(MusicDialog, OpenDialogPutsThePathInTheEditBoxAndMakesItsFolderCurrent)
{
    InFolder start;
    QTemporaryDir elsewhere;
    const QString tune = QDir(elsewhere.path()).filePath(QStringLiteral("vals.mid"));
    WriteBytes(tune.toStdString(), TwoSecondSong());

    FakeHost host;
    Tmusic1 dialog(host);
    dialog.show();
    dialog.Controls().Edit1->setText(QStringLiteral("tidigare.mid"));

    // Cancelled: nothing changes.
    bool seen = false;
    // A zero-delay timer fires inside the file dialog's modal loop, started by the click below, so
    // the lambda finds that dialog as the active modal widget.
    QTimer::singleShot(0, [&seen] {
        auto *open = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // A failing ASSERT here returns only from the lambda. seen then stays false, and the check
        // after the click reports it.
        ASSERT_NE(open, nullptr);
        seen = true;
        EXPECT_EQ(open->nameFilters(), QStringList{QStringLiteral("Midifiler (*.mid)")});
        EXPECT_EQ(open->fileMode(), QFileDialog::ExistingFile);
        // The file dialog opens in the current folder.
        EXPECT_EQ(QDir(open->directory()).canonicalPath(), QDir::current().canonicalPath());
        open->reject();
    });
    QTest::mouseClick(dialog.Controls().Button1, Qt::LeftButton);
    EXPECT_TRUE(seen);
    EXPECT_EQ(dialog.Controls().Edit1->text(), QStringLiteral("tidigare.mid"));
    // Cancelling leaves both the edit text and the current folder as they were.
    EXPECT_EQ(QDir::current().canonicalPath(), start.Dir());

    QTimer::singleShot(0, [&tune] {
        auto *open = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(open, nullptr);
        open->selectFile(tune);
        // The accept slot is called by name through the meta-object system, which ends the modal
        // loop with the selected file.
        QMetaObject::invokeMethod(open, "accept");
    });
    QTest::mouseClick(dialog.Controls().Button1, Qt::LeftButton);
    // The edit box gets the full path in native separators, and the chosen file's folder becomes
    // current.
    EXPECT_EQ(dialog.Controls().Edit1->text(), QDir::toNativeSeparators(tune));
    EXPECT_EQ(QDir::current().canonicalPath(), QDir(elsewhere.path()).canonicalPath());
}

// ---------------------------------------------------------------------------------------------
// The music around the dialog, with devices that report what the test tells them.

TEST(MusicFlags, MusicOffOnlyChangesTheWishAndTheLabel)
{
    // MusicOff sets the label to "Ingen" and PlayMusic to 0, but leaves the playing device alone.
    Playing p;
    MusicOff(p.host);
    EXPECT_EQ(p.host.label, "Ingen");
    EXPECT_EQ(p.host.flags.PlayMusic, 0);
    EXPECT_EQ(p.state.mode, MediaMode::Playing) << "neither stopped";
    EXPECT_NE(p.player.DeviceID(), 0u) << "nor closed";
}

TEST(MusicFlags, ApplyingTakesTheLabelAndPlaysOnlyDuringAGame)
{
    FakeState state;
    FactoryGuard factory([&state](DeviceKind) { return std::make_unique<FakeDevice>(state); });
    InFolder folder;
    FakeHost host;
    MediaPlayer player;
    host.label = "polska.mid";
    host.flags.PlayMusic = 1;
    host.flags.MusicChanged = 1;
    // Outside a game, applying copies the label into MusicFile and clears MusicChanged, but opens
    // no device.
    ApplyMusic(host, player);
    EXPECT_EQ(host.flags.MusicChanged, 0);
    EXPECT_EQ(host.flags.MusicFile, "polska.mid");
    EXPECT_EQ(state.opens, 0);

    host.flags.GameActive = 1;
    ApplyMusic(host, player);
    EXPECT_EQ(state.opens, 1);
    // The label is a bare name, so the opened path is the file in the current folder.
    EXPECT_EQ(QString::fromStdString(state.opened), folder.Path(QStringLiteral("polska.mid")));
    EXPECT_EQ(state.mode, MediaMode::Playing);
}

// A real MIDI device and an empty edit box give the label "Ingen". No file has that name, so the
// open fails at the tick, and the apply turns the music off and leaves no device.
TEST(MusicFlags, EmptyEditBoxWithMusicTickedDuringAGamePlaysNothingAndSaysNothing)
{
    InFolder folder; // holds no file named "Ingen"
    FactoryGuard factory([](DeviceKind) { return std::make_unique<MidiDevice>(MidiDeviceOptions{false, {}}); });
    PromptsGuard prompts;
    FakeHost host;
    MediaPlayer player;
    NewGame(host, player);
    Tmusic1 dialog(host);
    dialog.show();
    QTest::mouseClick(dialog.Controls().OkButton, Qt::LeftButton);
    EXPECT_EQ(host.label, "Ingen");
    EXPECT_EQ(host.flags.PlayMusic, 1);
    EXPECT_EQ(host.flags.MusicChanged, 1);

    Tick(host, player);
    EXPECT_EQ(host.label, "Ingen");
    EXPECT_EQ(host.flags.PlayMusic, 0);
    EXPECT_EQ(host.flags.MusicFile, "Ingen");
    EXPECT_EQ(player.DeviceID(), 0u);
}

TEST(MusicFlags, ConfirmingTheTuneThatPlaysOrClosingTheDialogRestartsItAtTheNextTick)
{
    Playing p;
    ASSERT_EQ(p.state.opens, 1);
    // The position is set to 20000 as a marker: it stays 20000 until the tick reopens the tune,
    // which puts it back at 0.
    p.state.position = 20000;
    Tmusic1 dialog(p.host);
    dialog.show();
    dialog.Controls().Edit1->setText(QStringLiteral("polska.mid"));
    QTest::mouseClick(dialog.Controls().OkButton, Qt::LeftButton);
    EXPECT_EQ(p.state.position, 20000) << "nothing happens before the tick";
    Tick(p.host, p.player);
    EXPECT_EQ(p.state.opens, 2);
    // Two opens but one live device: the device playing before was closed when the tune was
    // reopened.
    EXPECT_EQ(p.state.alive, 1) << "the old device was closed";
    EXPECT_EQ(p.state.position, 0);
    EXPECT_EQ(p.state.mode, MediaMode::Playing);

    p.state.position = 9000;
    dialog.show();
    // Closing with the close box applies the dialog as OK does, so the next tick reopens the tune
    // a third time.
    dialog.close(); // the close box applies what stands
    Tick(p.host, p.player);
    EXPECT_EQ(p.state.opens, 3);
    EXPECT_EQ(p.state.position, 0);
}

TEST(MusicFlags, ClearingSpelaMusikStopsTheMusicAndTheDeviceStaysOpen)
{
    Playing p;
    Tmusic1 dialog(p.host);
    dialog.show();
    dialog.Controls().CheckBox1->setChecked(false);
    QTest::mouseClick(dialog.Controls().OkButton, Qt::LeftButton);
    Tick(p.host, p.player);
    // Clearing the box stops the device once but keeps it open, and both the label and MusicFile
    // become "Ingen".
    EXPECT_EQ(p.state.stops, 1);
    EXPECT_EQ(p.state.mode, MediaMode::Stopped);
    EXPECT_NE(p.player.DeviceID(), 0u);
    EXPECT_EQ(p.host.label, "Ingen");
    EXPECT_EQ(p.host.flags.MusicFile, "Ingen");

    // A stop that fails turns the music off, which shows as the label going back to "Ingen".
    p.state.failStop = true; // a stop that fails turns the music off
    p.host.flags.PlayMusic = 0;
    p.host.label = "polska.mid";
    p.host.flags.MusicChanged = 1;
    Tick(p.host, p.player);
    EXPECT_EQ(p.host.label, "Ingen");
}

TEST(MusicFlags, APieceThatEndsWhileADialogIsShownStartsAgainAtTheFirstTickAfter)
{
    Playing p;
    // Suspended for a dialog: no ticks. The piece ends meanwhile.
    p.host.flags.DialogOpen = 1;
    p.state.position = p.state.length;
    p.state.mode = MediaMode::Stopped;
    const int plays = p.state.plays;
    // The dialog closes, the clock runs again, the first tick comes.
    Tick(p.host, p.player);
    EXPECT_EQ(p.state.seeks, 1);
    EXPECT_EQ(p.state.position, 0);
    EXPECT_EQ(p.state.plays, plays + 1);
    EXPECT_EQ(p.state.mode, MediaMode::Playing);

    // Before its end the loop check leaves it alone.
    p.state.position = p.state.length - 1;
    Tick(p.host, p.player);
    EXPECT_EQ(p.state.plays, plays + 1);
}

TEST(MusicFlags, TheLoopCheckTurnsTheMusicOffOnADeviceErrorAndPassesOthersOn)
{
    Playing p;
    // A device error while reading the position is caught: the music is turned off and the label
    // becomes "Ingen".
    p.state.failPosition = true;
    EXPECT_NO_THROW(LoopCheck(p.host, p.player));
    EXPECT_EQ(p.host.label, "Ingen");
    EXPECT_EQ(p.host.flags.PlayMusic, 0);

    p.state.failPosition = false;
    // Any other error from the position read passes out of LoopCheck as std::runtime_error.
    p.state.otherErrorInPosition = true;
    EXPECT_THROW(LoopCheck(p.host, p.player), std::runtime_error);

    // A player with no open device passes the loop check without any error.
    MediaPlayer idle;
    EXPECT_NO_THROW(LoopCheck(p.host, idle));
}

// Start-up creates the dialog; the SoundFont waits until the player first opens it. Earlier
// tests of a whole run have shown dialogs already, so the check needs a process of its own
// (test_music_dialog_soundfont runs it alone).
TEST(MusicDialogSoundFont, LoadsWhenTheDialogIsFirstShownNotWhenItIsMade)
{
    // The SoundFont request is process-wide state, so once an earlier test has set it, this check
    // cannot be made here.
    if (SoundFontRequested())
        GTEST_SKIP() << "an earlier test of this run showed the dialog";
    FakeHost host;
    Tmusic1 dialog(host);
    // Running pending events lets any start queued while the dialog was being built take effect
    // before the first check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(SoundFontRequested()) << "making the dialog started the SoundFont";
    dialog.show();
    EXPECT_TRUE(SoundFontRequested()) << "showing the dialog did not start the SoundFont";
    // Once requested, the shared SoundFont object exists.
    EXPECT_NE(SharedSoundFont(), nullptr);
    dialog.hide();
}
