// SPDX-License-Identifier: GPL-3.0-or-later
// The intro window with the real video device: the shipped intro from the current directory,
// and the two ways it can fail.
#include "tests/test_kit.h"
#include "core/prompts.h"
#include "media/splash.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using kvd::TSplash1;

// No question is answered yes and no name given; errors are recorded.
class RecordingPrompts final : public kvd::test::ScriptedPrompts {
public:
    RecordingPrompts()
    {
        answer = [] { return false; };
        name = std::nullopt;
    }
};

QString ShippedIntro()
{
    return QDir(QString::fromLocal8Bit(std::getenv("KVD_PROGRAM_DIR"))).filePath(QStringLiteral("kvdsnd.avi"));
}

// Runs each test in a folder of its own that is the current directory, as the bare name
// "kvdsnd.avi" is looked up there.
// Lets two ticks of the window's own timer go by, however long a loaded machine takes for
// them: what the ticks would change has then changed. A timer that is off changes nothing.
void PassTicks(TSplash1 &splash)
{
    if (!splash.Timer1->isActive())
        return;
    QSignalSpy ticks(splash.Timer1, &QTimer::timeout);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(ticks.wait(20000)) << "the window's timer stopped ticking";
}

class SplashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
        kvd::SetPrompts(&prompts);
    }
    void TearDown() override
    {
        kvd::SetPrompts(nullptr);
        QDir::setCurrent(previous);
    }
    void PutIntro() { ASSERT_TRUE(QFile::copy(ShippedIntro(), dir.filePath(QStringLiteral("kvdsnd.avi")))); }
    // The video is read after the showing: it plays, and its end is watched, from then on.
    bool Started(TSplash1 &splash)
    {
        return QTest::qWaitFor([&] { return splash.Timer1->isActive() || !prompts.errors.empty(); }, 20000) &&
               prompts.errors.empty();
    }

    QTemporaryDir dir;
    QString previous;
    RecordingPrompts prompts;
};

TEST_F(SplashTest, IsABorderless320By240WindowCentredOnTheScreen)
{
    TSplash1 splash;
    EXPECT_EQ(splash.windowTitle(), QStringLiteral("Welcome!"));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(splash.size(), QSize(320, 240));
    EXPECT_EQ(splash.minimumSize(), splash.maximumSize());
    EXPECT_EQ(splash.Panel1->geometry(), QRect(0, 0, 320, 240));
    EXPECT_FALSE(splash.Timer1->isActive());
    EXPECT_EQ(splash.Timer1->interval(), 500);
    EXPECT_EQ(splash.MediaPlayer1.DeviceID(), 0u) << "nothing is opened before the first showing";
    const QRect screen = splash.screen()->availableGeometry();
    EXPECT_LE((splash.geometry().center() - screen.center()).manhattanLength(), 2);
}

TEST_F(SplashTest, PlaysTheIntroToItsEndAndClosesAtTheFirstTickAfterIt)
{
    PutIntro();
    TSplash1 splash;
    // Every tick, after the window's own handler: where the video stood and whether it is up.
    struct Tick {
        std::int64_t position;
        bool visible;
    };
    std::vector<Tick> ticks;
    QObject::connect(splash.Timer1, &QTimer::timeout, &splash, [&] {
        if (splash.MediaPlayer1.DeviceID() != 0)
            ticks.push_back({splash.MediaPlayer1.Position(), splash.isVisible()});
    });

    QElapsedTimer clock;
    clock.start();
    splash.ShowIntro();
    ASSERT_TRUE(splash.isVisible());
    ASSERT_TRUE(Started(splash)) << (prompts.errors.empty() ? "" : prompts.errors.front().toStdString());
    ASSERT_NE(splash.MediaPlayer1.DeviceID(), 0u);
    const std::int64_t length = splash.MediaPlayer1.Length();
    EXPECT_NEAR(static_cast<double>(length), 5000.0, 150.0) << "milliseconds";

    ASSERT_TRUE(QTest::qWaitFor([&] { return !splash.isVisible(); }, static_cast<int>(length) + 20000))
        << "still up at position " << splash.MediaPlayer1.Position() << " after " << ticks.size() << " ticks";
    const qint64 shownFor = clock.elapsed();

    // It closed at the first tick that found the video at its end, not before and not later.
    ASSERT_FALSE(ticks.empty());
    for (std::size_t i = 0; i + 1 < ticks.size(); ++i) {
        EXPECT_LT(ticks[i].position, length) << "tick " << i << " saw the end and left the window up";
        EXPECT_TRUE(ticks[i].visible);
    }
    EXPECT_EQ(ticks.back().position, length);
    EXPECT_FALSE(ticks.back().visible);
    // Loosely, against the clock: not before the video could have ended.
    EXPECT_GE(shownFor, length - 100);

    // The device stays open at its end; later ticks change nothing.
    EXPECT_NE(splash.MediaPlayer1.DeviceID(), 0u);
    EXPECT_EQ(splash.MediaPlayer1.Position(), length);
    PassTicks(splash);
    EXPECT_FALSE(splash.isVisible());
    EXPECT_TRUE(prompts.errors.empty());
}

TEST_F(SplashTest, ShowingItWhileItIsShownDoesNotStartItAgain)
{
    PutIntro();
    TSplash1 splash;
    splash.ShowIntro();
    ASSERT_NE(splash.MediaPlayer1.DeviceID(), 0u);
    const std::uint32_t device = splash.MediaPlayer1.DeviceID();
    ASSERT_TRUE(QTest::qWaitFor([&] { return splash.MediaPlayer1.Position() > 1500; }, 15000));
    const std::int64_t before = splash.MediaPlayer1.Position();
    // By now the first letter has landed: its top left tile is red, in the panel.
    const QRgb tile = splash.grab().toImage().pixel(30, 85);
    EXPECT_GT(qRed(tile), 200);
    EXPECT_LT(qGreen(tile), 60);
    EXPECT_LT(qBlue(tile), 60);

    splash.ShowIntro();
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.MediaPlayer1.DeviceID(), device) << "opened again";
    EXPECT_GE(splash.MediaPlayer1.Position(), before) << "rewound";
}

TEST_F(SplashTest, ShowingItAgainAfterItClosedPlaysFromTheBeginning)
{
    PutIntro();
    TSplash1 splash;
    splash.ShowIntro();
    ASSERT_TRUE(Started(splash));
    const std::uint32_t first = splash.MediaPlayer1.DeviceID();
    ASSERT_NE(first, 0u);
    const std::int64_t length = splash.MediaPlayer1.Length();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !splash.isVisible(); }, static_cast<int>(length) + 20000));

    splash.ShowIntro();
    EXPECT_TRUE(splash.isVisible());
    EXPECT_NE(splash.MediaPlayer1.DeviceID(), first) << "the showing opens the file anew";
    EXPECT_NE(splash.MediaPlayer1.DeviceID(), 0u);
    EXPECT_LT(splash.MediaPlayer1.Position(), 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return splash.MediaPlayer1.Position() > 300; }, 15000));
    EXPECT_LT(splash.MediaPlayer1.Position(), length - 1000);
    EXPECT_EQ(splash.MediaPlayer1.Mode(), kvd::MediaMode::Playing);
}

TEST_F(SplashTest, AClickOrEscClosesItWhileItPlays)
{
    PutIntro();
    TSplash1 splash;
    splash.ShowIntro();
    ASSERT_TRUE(Started(splash));
    QTest::mouseClick(splash.Panel1, Qt::LeftButton, {}, QPoint(160, 120));
    EXPECT_FALSE(splash.isVisible());

    splash.ShowIntro();
    ASSERT_TRUE(splash.isVisible());
    QTest::keyClick(&splash, Qt::Key_Escape);
    EXPECT_FALSE(splash.isVisible());
}

// A kvdsnd.avi that cannot be played: missing, or junk bytes.
struct Unplayable {
    const char *name;
    bool present;
};

class SplashFailure : public SplashTest, public ::testing::WithParamInterface<Unplayable> {};

TEST_P(SplashFailure, ShowsTheErrorAndTheEmptyPanelAndCanBeDismissed)
{
    if (GetParam().present) {
        QFile junk(dir.filePath(QStringLiteral("kvdsnd.avi")));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        for (int i = 0; i < 8192; ++i)
            junk.putChar(static_cast<char>((i * 131 + 7) % 253));
    }
    TSplash1 splash;
    splash.ShowIntro();

    // Junk is found out while the file is read, after the showing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompts.errors.empty(); }, 20000));
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_TRUE(prompts.errors[0].contains(QStringLiteral("kvdsnd.avi"))) << prompts.errors[0].toStdString();
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.MediaPlayer1.DeviceID(), 0u);
    EXPECT_FALSE(splash.Timer1->isActive());

    // The empty panel: one colour all over.
    const QImage shot = splash.grab().toImage();
    const QRgb panel = splash.Panel1->palette().color(QPalette::Window).rgb();
    for (const QPoint p : {QPoint(0, 0), QPoint(160, 120), QPoint(100, 170), QPoint(319, 239)})
        EXPECT_EQ(shot.pixel(p), panel) << p.x() << "," << p.y();

    // Nothing closes it by itself.
    PassTicks(splash);
    EXPECT_TRUE(splash.isVisible());

    QTest::mouseClick(splash.Panel1, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(splash.isVisible());

    splash.ShowIntro(); // fails again, as it should, and Esc dismisses it too
    EXPECT_TRUE(QTest::qWaitFor([&] { return prompts.errors.size() == 2u; }, 20000));
    EXPECT_EQ(prompts.errors.size(), 2u);
    ASSERT_TRUE(splash.isVisible());
    QTest::keyClick(&splash, Qt::Key_Escape);
    EXPECT_FALSE(splash.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Files, SplashFailure,
                         ::testing::Values(Unplayable{"missing", false}, Unplayable{"junk", true}),
                         [](const auto &param) { return std::string(param.param.name); });

TEST_F(SplashTest, AFailedShowingAfterAGoodOneLeavesTheTimerDoingNothing)
{
    PutIntro();
    TSplash1 splash;
    splash.ShowIntro();
    ASSERT_TRUE(Started(splash));
    QTest::keyClick(&splash, Qt::Key_Escape);
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("kvdsnd.avi"))));

    splash.ShowIntro();
    EXPECT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(splash.MediaPlayer1.DeviceID(), 0u);
    EXPECT_TRUE(splash.Timer1->isActive());
    PassTicks(splash); // ticks with no device open leave the window up
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(prompts.errors.size(), 1u);
}

TEST_F(SplashTest, TheIntroIsLookedUpInTheCurrentDirectoryOfTheShowing)
{
    TSplash1 splash;
    QTemporaryDir other;
    ASSERT_TRUE(QFile::copy(ShippedIntro(), other.filePath(QStringLiteral("kvdsnd.avi"))));
    ASSERT_TRUE(QDir::setCurrent(other.path()));
    splash.ShowIntro();
    EXPECT_TRUE(Started(splash));
    EXPECT_NE(splash.MediaPlayer1.DeviceID(), 0u);
}

TEST_F(SplashTest, NothingElseRunsInsideTheShowingWhileTheVideoIsRead)
{
    PutIntro();
    TSplash1 splash;
    // A timer that is due all the time, as the game's clock may be: it must not tick inside
    // the showing, nor may anything else that waits in the event loop.
    bool showing = false;
    int inside = 0;
    int outside = 0;
    QTimer due;
    due.setInterval(0);
    QObject::connect(&due, &QTimer::timeout, [&] { ++(showing ? inside : outside); });
    due.start();
    showing = true;
    splash.ShowIntro();
    showing = false;
    EXPECT_EQ(inside, 0) << "the event loop ran inside the showing";
    ASSERT_TRUE(Started(splash));
    EXPECT_GT(outside, 0);
    EXPECT_EQ(splash.MediaPlayer1.Mode(), kvd::MediaMode::Playing);
}

// The device's state only: what the sound server hears after Esc is listened to by the
// real-input suite (EscOnTheIntroSilencesItsSoundAtOnce), on the intro's own stream.
TEST_F(SplashTest, DismissingItStopsTheVideoAtOnceAndItStaysWhereItStopped)
{
    PutIntro();
    TSplash1 splash;
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Esc" : "click");
        splash.ShowIntro();
        ASSERT_TRUE(Started(splash));
        ASSERT_TRUE(QTest::qWaitFor([&] { return splash.MediaPlayer1.Position() > 300; }, 15000));
        if (byKey)
            QTest::keyClick(&splash, Qt::Key_Escape);
        else
            QTest::mouseClick(splash.Panel1, Qt::LeftButton, {}, QPoint(160, 120));
        ASSERT_FALSE(splash.isVisible());
        EXPECT_EQ(splash.MediaPlayer1.Mode(), kvd::MediaMode::Stopped) << "plays on with no window";
        const std::int64_t stoppedAt = splash.MediaPlayer1.Position();
        // Two ticks of the window's own timer later it still stands there.
        QSignalSpy ticks(splash.Timer1, &QTimer::timeout);
        ASSERT_TRUE(ticks.wait(5000));
        ASSERT_TRUE(ticks.wait(5000));
        EXPECT_EQ(splash.MediaPlayer1.Position(), stoppedAt);
        EXPECT_LT(stoppedAt, splash.MediaPlayer1.Length());
    }
}

TEST_F(SplashTest, DismissedWhileTheVideoIsReadItNeverStartsPlaying)
{
    PutIntro();
    TSplash1 splash;
    splash.ShowIntro();
    QTest::keyClick(&splash, Qt::Key_Escape);
    ASSERT_FALSE(splash.isVisible());
    // The device reads on and then tells, at the next turn of the event loop; the hidden window
    // must not start it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return splash.MediaPlayer1.Length() > 0; }, 20000));
    // What the device posted when it had read the file is handled now.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    EXPECT_FALSE(splash.Timer1->isActive());
    EXPECT_NE(splash.MediaPlayer1.Mode(), kvd::MediaMode::Playing);
    EXPECT_TRUE(prompts.errors.empty());
}

} // namespace
