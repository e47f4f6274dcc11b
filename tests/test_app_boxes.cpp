// SPDX-License-Identifier: GPL-3.0-or-later
// The real boxes the program shows (core/prompts), on the offscreen platform: read as the player
// reads them (caption, text, the buttons and which is the default, the name prompt's starting
// text) and answered both ways, by keys and by clicks; then in the game, what each answer does:
// the new-game question, the pause box, the result of a game and the name that goes into the
// table.
#include "core/prompts.h"
#include "records/hiscore.h"
#include "tests/test_kit_boxes.h"
#include "tests/test_kit_window.h"

#include <QFile>
#include <QMessageBox>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

using namespace kvd;
using namespace kvd::test;

namespace {

// ---- The boxes themselves ---------------------------------------------------------------------

struct QuestionAnswer {
    const char *name;
    Answer answer;
    bool yes;
};

TEST(RealBoxes, TheQuestionReadsJaAndNejWithJaTheDefaultAndIsAnsweredBothWays)
{
    const QuestionAnswer answers[] = {
        {"Enter", Key(Qt::Key_Return), true},
        {"keypad Enter", Key(Qt::Key_Enter), true},
        {"J", Letter(Qt::Key_J), true},
        {"click on Ja", Click(QStringLiteral("&Ja")), true},
        {"N", Letter(Qt::Key_N), false},
        {"Esc", Key(Qt::Key_Escape), false},
        {"click on Nej", Click(QStringLiteral("&Nej")), false},
        // Enter presses the button that has the focus.
        {"Tab to Nej, Enter", Keys({Qt::Key_Tab, Qt::Key_Return}), false},
    };
    for (const QuestionAnswer &a : answers) {
        SCOPED_TRACE(a.name);
        Boxes boxes;
        boxes.Then(a.answer);
        EXPECT_EQ(CurrentPrompts().Question(QStringLiteral("Ny omgång?"), QStringLiteral("Nytt...")), a.yes);
        ASSERT_EQ(boxes.seen.size(), 1u);
        const SeenBox &box = boxes.seen[0];
        EXPECT_EQ(box.caption, QStringLiteral("Nytt..."));
        EXPECT_EQ(box.text, QStringLiteral("Ny omgång?"));
        EXPECT_EQ(box.buttons, QStringList({QStringLiteral("&Ja"), QStringLiteral("&Nej")}));
        EXPECT_EQ(box.defaultButton, QStringLiteral("&Ja"));
        EXPECT_EQ(box.icon, QMessageBox::Question);
    }
}

TEST(RealBoxes, TheMessageHasOneOkThatEnterEscSpaceAndAClickAllPress)
{
    for (const Answer &answer : {Key(Qt::Key_Return), Key(Qt::Key_Escape), Key(Qt::Key_Space),
                                 Click(QStringLiteral("OK"))}) {
        Boxes boxes;
        // A letter is no answer: the box stays until its button is pressed.
        boxes.Then(Key(Qt::Key_N)).Then(answer);
        CurrentPrompts().Message(QStringLiteral("Poäng: 61\nRader:  1"), QStringLiteral("Kvadrol"));
        ASSERT_EQ(boxes.seen.size(), 1u);
        const SeenBox &box = boxes.seen[0];
        EXPECT_EQ(box.caption, QStringLiteral("Kvadrol"));
        EXPECT_EQ(box.text, QStringLiteral("Poäng: 61\nRader:  1"));
        EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
        EXPECT_EQ(box.defaultButton, QStringLiteral("OK"));
        EXPECT_EQ(box.icon, QMessageBox::NoIcon);
        EXPECT_EQ(boxes.AnswersLeft(), 0u);
    }
}

TEST(RealBoxes, TheErrorBoxCarriesTheProgramsNameAndTheErrorIcon)
{
    Boxes boxes;
    boxes.Then(Key(Qt::Key_Return));
    ShowError(std::runtime_error("Filen kvdhigh.ini kunde inte skrivas."));
    ASSERT_EQ(boxes.seen.size(), 1u);
    const SeenBox &box = boxes.seen[0];
    EXPECT_EQ(box.caption, QStringLiteral("Kvadrol"));
    EXPECT_EQ(box.text, QStringLiteral("Filen kvdhigh.ini kunde inte skrivas."));
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(box.icon, QMessageBox::Critical);
}

struct NameAnswer {
    const char *name;
    Answer answer;
    std::optional<QString> input;  // what the input box gives
    QString entered;               // what the name prompt makes of it
};

// Failures name the case, not its bytes.
void PrintTo(const NameAnswer &a, std::ostream *os)
{
    *os << a.name;
}

// The name prompt comes up with "Tovle" chosen as a whole, so that the first key typed replaces
// it; OK gives the text as it stands, even empty, and Avbryt or Esc keep "Tovle".
TEST(RealBoxes, TheNamePromptStartsWithTovleChosenAndIsAnsweredBothWays)
{
    const NameAnswer answers[] = {
        {"Enter", Key(Qt::Key_Return), QStringLiteral("Tovle"), QStringLiteral("Tovle")},
        {"typed, Enter", [](QDialog &box) { Typed(QStringLiteral("Bo"))(box); Key(Qt::Key_Return)(box); },
         QStringLiteral("Bo"), QStringLiteral("Bo")},
        {"typed, click on OK", [](QDialog &box) { Typed(QStringLiteral("Ada"))(box); Click(QStringLiteral("OK"))(box); },
         QStringLiteral("Ada"), QStringLiteral("Ada")},
        {"erased, Enter", Keys({Qt::Key_Backspace, Qt::Key_Return}), QString(), QString()},
        {"typed, Esc", [](QDialog &box) { Typed(QStringLiteral("Bo"))(box); Key(Qt::Key_Escape)(box); },
         std::nullopt, QStringLiteral("Tovle")},
        {"click on Avbryt", Click(QStringLiteral("Avbryt")), std::nullopt, QStringLiteral("Tovle")},
    };
    for (const NameAnswer &a : answers) {
        SCOPED_TRACE(a.name);
        Boxes boxes;
        boxes.Then(a.answer);
        const std::optional<QString> given =
            CurrentPrompts().Input(QStringLiteral("Grattis!"), QStringLiteral("Ange ditt namn:"), QStringLiteral("Tovle"));
        EXPECT_EQ(given.has_value(), a.input.has_value());
        if (given && a.input) {
            EXPECT_EQ(*given, *a.input);
        }
        ASSERT_EQ(boxes.seen.size(), 1u);
        const SeenBox &box = boxes.seen[0];
        EXPECT_TRUE(box.input);
        EXPECT_EQ(box.caption, QStringLiteral("Grattis!"));
        EXPECT_EQ(box.text, QStringLiteral("Ange ditt namn:"));
        EXPECT_EQ(box.value, QStringLiteral("Tovle"));
        EXPECT_TRUE(box.valueSelected) << "typing does not replace the offered name";
        EXPECT_EQ(box.buttons, QStringList({QStringLiteral("OK"), QStringLiteral("Avbryt")}));
        EXPECT_EQ(box.defaultButton, QStringLiteral("OK"));

        // The game's own prompt, answered the same way.
        boxes.Then(a.answer);
        EXPECT_EQ(NamePrompt()(), a.entered);
        ASSERT_EQ(boxes.seen.size(), 2u);
        EXPECT_EQ(boxes.seen[1].caption, QStringLiteral("Grattis!"));
        EXPECT_EQ(boxes.seen[1].value, QStringLiteral("Tovle"));
    }
}

// ---- The boxes in the game --------------------------------------------------------------------

struct NewGameAnswer {
    const char *name;
    Answer answer;
    bool newGame;
};

void PrintTo(const NewGameAnswer &a, std::ostream *os)
{
    *os << a.name;
}

class NewGameQuestion : public PlayedWindows, public ::testing::WithParamInterface<NewGameAnswer> {};

// F2 asks before it throws a game away: "Ja" starts a new one, "Nej" leaves the game as it was,
// and the game runs on behind the question either way.
TEST_P(NewGameQuestion, JaStartsANewGameAndNejLeavesTheOldOneAsItWas)
{
    const NewGameAnswer &a = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartGame());
    ASSERT_NO_FATAL_FAILURE(DropOne());
    const Sight before = Seen();
    bool clockBehind = false;
    boxes.Then(Look([&] { clockBehind = Main().Timer1.Enabled(); })).Then(a.answer);
    Tap(Main(), Qt::Key_F2);
    ASSERT_EQ(boxes.seen.size(), 2u);
    const SeenBox &box = boxes.seen.back();
    EXPECT_EQ(box.caption, QStringLiteral("Nytt..."));
    EXPECT_EQ(box.text, QStringLiteral("Ny omgång?"));
    EXPECT_EQ(box.defaultButton, QStringLiteral("&Ja"));
    EXPECT_TRUE(clockBehind) << "the game stopped behind the question";

    const Sight after = Seen();
    if (!a.newGame) {
        EXPECT_EQ(after, before);
        return;
    }
    EXPECT_EQ(after.kind, before.next) << "the new game does not begin with the piece the preview showed";
    EXPECT_EQ(after.score, 0);
    EXPECT_EQ(after.scoreLabel, QStringLiteral("0"));
    EXPECT_EQ(after.linesLabel, QStringLiteral("0"));
    EXPECT_TRUE(after.clock);
    EXPECT_NE(after.field, before.field);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, NewGameQuestion,
    ::testing::Values(NewGameAnswer{"Enter", Key(Qt::Key_Return), true}, NewGameAnswer{"J", Letter(Qt::Key_J), true},
                      NewGameAnswer{"ClickJa", Click(QStringLiteral("&Ja")), true},
                      NewGameAnswer{"N", Letter(Qt::Key_N), false}, NewGameAnswer{"Esc", Key(Qt::Key_Escape), false},
                      NewGameAnswer{"ClickNej", Click(QStringLiteral("&Nej")), false}),
    [](const auto &param) { return std::string(param.param.name); });

struct PauseAnswer {
    const char *name;
    Answer answer;
};

void PrintTo(const PauseAnswer &a, std::ostream *os)
{
    *os << a.name;
}

class PauseBox : public PlayedWindows, public ::testing::WithParamInterface<PauseAnswer> {};

// F1: the clock stops behind "Fortsätt", and every way of pressing its one button lets the game
// run on from where it stood.
TEST_P(PauseBox, StopsTheClockBehindItAndEveryAnswerResumes)
{
    ASSERT_NO_FATAL_FAILURE(StartGame());
    ASSERT_NO_FATAL_FAILURE(DropOne());
    const Sight before = Seen();
    std::optional<Sight> behind;
    boxes.Then(Look([&] { behind = Seen(); })).Then(GetParam().answer);
    Tap(Main(), Qt::Key_F1);
    ASSERT_EQ(boxes.seen.size(), 2u);
    const SeenBox &box = boxes.seen.back();
    EXPECT_EQ(box.caption, QStringLiteral("Paus..."));
    EXPECT_EQ(box.text, QStringLiteral("Fortsätt"));
    EXPECT_EQ(box.buttons, QStringList{QStringLiteral("OK")});
    EXPECT_EQ(box.defaultButton, QStringLiteral("OK"));
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    ASSERT_TRUE(behind);
    EXPECT_FALSE(behind->clock) << "the game ran on behind the pause box";
    EXPECT_EQ(Seen(), before) << "the game is not where it stood";
}

INSTANTIATE_TEST_SUITE_P(Answers, PauseBox,
                         ::testing::Values(PauseAnswer{"Enter", Key(Qt::Key_Return)},
                                           PauseAnswer{"Esc", Key(Qt::Key_Escape)},
                                           PauseAnswer{"Space", Key(Qt::Key_Space)},
                                           PauseAnswer{"ClickOK", Click(QStringLiteral("OK"))}),
                         [](const auto &param) { return std::string(param.param.name); });

class GameOverBoxes : public PlayedWindows, public ::testing::WithParamInterface<NameAnswer> {};

// The end of a game: the result box with the score and the rows on two lines, then the name
// prompt, whose answer is the name the high-score table shows at the new result's place.
TEST_P(GameOverBoxes, TheResultThenTheNamePromptWhoseAnswerGoesIntoTheTable)
{
    const NameAnswer &a = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartGame());
    ASSERT_NO_FATAL_FAILURE(DropOne());
    ASSERT_NO_FATAL_FAILURE(PlayToTheEnd(a.answer));
    ASSERT_EQ(boxes.seen.size(), 3u);
    const SeenBox &result = boxes.seen[1];
    EXPECT_EQ(result.caption, QStringLiteral("Kvadrol"));
    EXPECT_EQ(result.text, QStringLiteral("Poäng: 2\nRader:  0"));
    EXPECT_EQ(result.buttons, QStringList{QStringLiteral("OK")});
    const SeenBox &prompt = boxes.seen[2];
    EXPECT_TRUE(prompt.input);
    EXPECT_EQ(prompt.caption, QStringLiteral("Grattis!"));
    EXPECT_EQ(prompt.text, QStringLiteral("Ange ditt namn:"));
    EXPECT_EQ(prompt.value, QStringLiteral("Tovle"));

    const Thiscore1::Ui &table = windows->hiscore1->Controls();
    EXPECT_EQ(table.PageControl1->currentWidget(), table.Normal);
    EXPECT_EQ(table.StringGrid2->item(1, 1)->text(), a.entered);
    EXPECT_EQ(table.StringGrid2->item(1, 2)->text(), QStringLiteral("2"));
    EXPECT_EQ(table.StringGrid2->item(1, 3)->text(), QStringLiteral("0"));
}

INSTANTIATE_TEST_SUITE_P(
    Names, GameOverBoxes,
    ::testing::Values(
        NameAnswer{"Enter", Key(Qt::Key_Return), QStringLiteral("Tovle"), QStringLiteral("Tovle")},
        NameAnswer{"TypedEnter", [](QDialog &box) { Typed(QStringLiteral("Bo"))(box); Key(Qt::Key_Return)(box); },
                   QStringLiteral("Bo"), QStringLiteral("Bo")},
        NameAnswer{"TypedEsc", [](QDialog &box) { Typed(QStringLiteral("Bo"))(box); Key(Qt::Key_Escape)(box); },
                   std::nullopt, QStringLiteral("Tovle")},
        NameAnswer{"ClickAvbryt", Click(QStringLiteral("Avbryt")), std::nullopt, QStringLiteral("Tovle")}),
    [](const auto &param) { return std::string(param.param.name); });

// A result that does not make the table asks no name: the result box alone, and the table as
// it was (the fixture's box watcher fails the test at any other box).
TEST_F(PlayedWindows, AResultBelowTheTenthPlaceAsksNoName)
{
    QFile ini(ProgramIni());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Normal]\r\n");
    for (int place = 1; place <= 10; ++place)
        ini.write(QStringLiteral("name%1=Ettan\r\nscore%1=%2\r\nlines%1=9\r\n").arg(place).arg(1000 - place).toUtf8());
    ini.close();
    ASSERT_NO_FATAL_FAILURE(StartGame());
    StackToTheTop(Main().State());
    boxes.Then(Key(Qt::Key_Return));
    for (int tick = 0; tick < 100 && Main().Flags().GameActive == 1; ++tick)
        ASSERT_NO_FATAL_FAILURE(Tick());
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[1].caption, QStringLiteral("Kvadrol"));
    EXPECT_TRUE(windows->hiscore1->isVisible());
    EXPECT_EQ(windows->hiscore1->Controls().StringGrid2->item(10, 1)->text(), QStringLiteral("Ettan"));
}

} // namespace
