// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's own key events, as a window system without detectable auto-repeat sends
// them for a hold (a release and a press per repeat, unmarked), with the server's key state
// given by the test: what the piece does in drop mode and in step mode.
#include "app/main.h"
#include "tests/test_kit.h"
#include "tests/test_kit_clock.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace kvd;

namespace {

// 'p' press, 'r' release with the key let go, 'h' release with the key still down, each at
// its millisecond.
struct Key {
    char kind;
    quint64 time;
};

struct Case {
    const char *name;
    int toBottom;
    std::vector<Key> keys;
    int rowsMoved;  // by the piece that was falling, while it has not landed
    bool landed;    // the piece that was falling landed (a drop)
};

// Failures name the case, not its bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class WindowKeys : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        ini_ = QCoreApplication::applicationDirPath() + QStringLiteral("/kvdhigh.ini");
    }
    void TearDown() override
    {
        window_.reset();
        QFile::remove(ini_);
    }
    QString ini_;
    test::ScriptedPromptsGuard boxes_{test::ScriptedPrompts::ErrorBox};
    test::SteppingClock clock_;
    std::unique_ptr<Tmain1> window_;
};

TEST_P(WindowKeys, OnlyTheRealReleaseOfDownDrops)
{
    const Case &c = GetParam();
    QFile file(ini_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Settings]\r\nToBottom=" + QByteArray::number(c.toBottom) + "\r\n");
    file.close();

    bool down = false; // the server's key state, as the window asks for it
    Tmain1::Options options;
    options.depthProbe = [] { return std::optional<std::string>("24"); };
    options.clock = &clock_;
    options.keyHeldNow = [&](quint32) { return std::optional<bool>(down); };
    options.detectableAutoRepeat = false;
    window_ = std::make_unique<Tmain1>(options);
    Tmain1 &w = *window_;
    w.Nytt1Click();
    ASSERT_EQ(w.Flags().GameActive, 1);
    const int top = w.State().PieceY[0];
    const std::int32_t score = w.State().Score;

    for (const Key &k : c.keys) {
        const bool press = k.kind == 'p';
        down = k.kind != 'r';
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier,
                        /*nativeScanCode*/ 116, /*nativeVirtualKey*/ 0xff54, 0);
        event.setTimestamp(k.time);
        QApplication::sendEvent(&w, &event);
    }
    EXPECT_EQ(w.State().Score > score, c.landed);
    if (!c.landed) {
        EXPECT_EQ(w.State().PieceY[0] - top, c.rowsMoved);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowKeys,
    ::testing::Values(
        Case{"DropModeTapDrops", 1, {{'p', 100}, {'r', 180}}, 0, true},
        Case{"DropModeHoldDoesNotDrop", 1, {{'p', 100}, {'h', 600}, {'p', 600}, {'h', 633}, {'p', 634}}, 0, false},
        Case{"DropModeHoldThenLetGoDrops", 1, {{'p', 100}, {'h', 600}, {'p', 600}, {'r', 700}}, 0, true},
        Case{"StepModeEveryPressStepsHeldOrNot", 0, {{'p', 100}, {'h', 600}, {'p', 600}, {'h', 633}, {'p', 634}, {'r', 700}}, 3, false},
        Case{"StepModeReleaseDoesNotDrop", 0, {{'p', 100}, {'r', 180}}, 1, false}),
    [](const ::testing::TestParamInfo<Case> &p) { return std::string(p.param.name); });

} // namespace
