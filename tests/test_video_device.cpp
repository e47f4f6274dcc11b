// SPDX-License-Identifier: GPL-3.0-or-later
// The video device decoding the shipped intro through Qt Multimedia, with the operations the
// intro window relies on. Runs with the test sound server and, in a second run, with none.
#include "media/mediaplayer.h"
#include "media/videodevice.h"
#include "test_media_ready.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

using kvd::MediaMode;
using kvd::MediaPlayer;
using kvd::test::OpenReady;

QString IntroPath()
{
    return QDir(QString::fromLocal8Bit(std::getenv("KVD_PROGRAM_DIR"))).filePath(QStringLiteral("kvdsnd.avi"));
}

// Waits, running the event loop, until the condition holds; false when the time ran out.
bool WaitFor(const std::function<bool()> &condition, int milliseconds)
{
    return QTest::qWaitFor(condition, milliseconds);
}

// The position once it has stopped moving: two readings a tenth of a second apart agree. A
// paused or stopped device may still deliver a picture it had decoded; this waits for that,
// not for a fixed time. -1 when it never settles.
std::int64_t SettledPosition(const MediaPlayer &player, int milliseconds = 10000)
{
    std::int64_t last = -1;
    std::int64_t settled = -1;
    WaitFor([&] {
        const std::int64_t now = player.Position();
        if (now == last)
            settled = now;
        last = now;
        QTest::qWait(100);
        return settled >= 0;
    }, milliseconds);
    return settled;
}

// Colour distance that tolerates JPEG's rounding.
bool Near(QRgb pixel, int r, int g, int b, int tolerance = 40)
{
    return std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance &&
           std::abs(qBlue(pixel) - b) <= tolerance;
}

class VideoDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::exists(IntroPath())) << IntroPath().toStdString();
        player.FileName = IntroPath().toStdString();
    }
    MediaPlayer player;
};

TEST_F(VideoDeviceTest, OpensWithItsLengthInMilliseconds)
{
    OpenReady(player);
    EXPECT_NE(player.DeviceID(), 0u);
    // 75 pictures at 15 a second.
    EXPECT_NEAR(static_cast<double>(player.Length()), 5000.0, 150.0);
    EXPECT_EQ(player.Position(), 0);
    EXPECT_EQ(player.Mode(), MediaMode::Stopped);
}

TEST_F(VideoDeviceTest, PlaysToItsEndAndStandsThere)
{
    OpenReady(player);
    const std::int64_t length = player.Length();
    player.Play();
    EXPECT_EQ(player.Mode(), MediaMode::Playing);
    ASSERT_TRUE(WaitFor([&] { return player.Position() > 300; }, 10000)) << "the position does not advance";
    EXPECT_LT(player.Position(), length);
    ASSERT_TRUE(WaitFor([&] { return player.Position() >= length; }, length + 15000)) << "never reached the end";
    EXPECT_EQ(player.Position(), length);
    EXPECT_EQ(player.Mode(), MediaMode::Stopped);
    QTest::qWait(300); // a span in which a running video would move on
    EXPECT_EQ(player.Position(), length) << "an ended video stays at its end";

    // Playing a video that stands at its end starts it again.
    player.Play();
    EXPECT_EQ(player.Mode(), MediaMode::Playing);
    EXPECT_LT(player.Position(), length);
    ASSERT_TRUE(WaitFor([&] { return player.Position() > 200; }, 10000));
    EXPECT_LT(player.Position(), length - 1000);
}

TEST_F(VideoDeviceTest, PauseHoldsThePositionAndResumeGoesOn)
{
    OpenReady(player);
    player.Play();
    ASSERT_TRUE(WaitFor([&] { return player.Position() > 500; }, 10000));
    player.Pause();
    EXPECT_EQ(player.Mode(), MediaMode::Paused);
    const std::int64_t held = SettledPosition(player);
    ASSERT_GE(held, 0) << "the position never came to rest after the pause";
    QTest::qWait(500); // a span in which a running video would move on
    EXPECT_EQ(player.Position(), held);

    player.Pause(); // the toggle goes on
    EXPECT_EQ(player.Mode(), MediaMode::Playing);
    ASSERT_TRUE(WaitFor([&] { return player.Position() > held + 200; }, 10000));

    player.Pause();
    player.Resume();
    EXPECT_EQ(player.Mode(), MediaMode::Playing);
}

TEST_F(VideoDeviceTest, StopKeepsThePlaceAndResumeOfAStoppedVideoPlaysIt)
{
    OpenReady(player);
    player.Play();
    ASSERT_TRUE(WaitFor([&] { return player.Position() > 500; }, 10000));
    player.Stop();
    EXPECT_EQ(player.Mode(), MediaMode::Stopped);
    const std::int64_t stoppedAt = SettledPosition(player);
    EXPECT_GT(stoppedAt, 400) << "stop must not rewind";
    QTest::qWait(400); // a span in which a running video would move on
    EXPECT_EQ(player.Position(), stoppedAt);

    player.Pause(); // a stopped device is left alone by the toggle
    EXPECT_EQ(player.Mode(), MediaMode::Stopped);

    // The device itself refuses to resume what is not paused; the player falls back to play.
    player.Resume();
    EXPECT_EQ(player.Mode(), MediaMode::Playing);
    ASSERT_TRUE(WaitFor([&] { return player.Position() > stoppedAt + 200; }, 10000));
}

TEST_F(VideoDeviceTest, TheDeviceRefusesToResumeWhatIsNotPaused)
{
    auto device = kvd::MakeVideoDevice();
    device->Open(IntroPath().toStdString());
    EXPECT_THROW(device->Resume(), kvd::EMCIDeviceError);
    device->Play();
    EXPECT_THROW(device->Resume(), kvd::EMCIDeviceError);
    device->Pause();
    EXPECT_NO_THROW(device->Resume());
}

TEST_F(VideoDeviceTest, ThePicturesArePaintedIntoTheDisplayRectangle)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    OpenReady(player);
    player.SetDisplay(&window, QRect(40, 30, 320, 240));
    player.Play();
    ASSERT_TRUE(WaitFor([&] { return player.Position() >= player.Length(); }, 20000));

    // The last picture: silver background, and the row of the seven tiles under the name, the
    // red one first, its centre at (100, 170) of the video. It is painted from the event loop
    // after the end is reported: waited for.
    QImage shot;
    WaitFor([&] {
        shot = window.grab().toImage();
        return Near(shot.pixel(40 + 100, 30 + 170), 255, 0, 0);
    }, 10000);
    EXPECT_TRUE(Near(shot.pixel(40 + 5, 30 + 5), 192, 192, 192)) << std::hex << shot.pixel(45, 35);
    EXPECT_TRUE(Near(shot.pixel(40 + 100, 30 + 170), 255, 0, 0)) << std::hex << shot.pixel(140, 200);
    EXPECT_TRUE(Near(shot.pixel(40 + 200, 30 + 170), 0, 0, 255)) << std::hex << shot.pixel(240, 200);
    // Outside the display rectangle the window is its own.
    EXPECT_EQ(shot.pixel(10, 10), window.palette().color(QPalette::Window).rgb());

    // Closing the device takes its pictures away with it.
    player.Close();
    QImage after;
    WaitFor([&] {
        after = window.grab().toImage();
        return after.pixel(40 + 100, 30 + 170) == window.palette().color(QPalette::Window).rgb();
    }, 10000);
    EXPECT_EQ(after.pixel(40 + 100, 30 + 170), window.palette().color(QPalette::Window).rgb());
}

TEST_F(VideoDeviceTest, AClosedPlayerHasNoDevice)
{
    player.Open();
    player.Close();
    EXPECT_EQ(player.DeviceID(), 0u);
    EXPECT_THROW(player.Length(), kvd::EMCIDeviceError);
    EXPECT_THROW(player.Play(), kvd::EMCIDeviceError);
}

// Files the device must refuse, each with the reason in its error text.
struct BadFile {
    const char *name;
    QByteArray content; // empty: the file is not there
};

class VideoDeviceBadFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(VideoDeviceBadFile, OpenFailsWithTheDeviceError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("kvdsnd.avi"));
    if (!GetParam().content.isEmpty()) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().content);
    }
    MediaPlayer player;
    player.FileName = path.toStdString();
    try {
        OpenReady(player);
        FAIL() << "opened " << GetParam().name;
    } catch (const kvd::EMCIDeviceError &error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("kvdsnd.avi"), std::string::npos) << text;
        EXPECT_GT(text.size(), path.size() + 8) << "no reason given: " << text;
    }
    EXPECT_EQ(player.DeviceID(), 0u);
}

QByteArray Junk()
{
    QByteArray bytes;
    for (int i = 0; i < 4096; ++i)
        bytes.append(static_cast<char>((i * 7919 + 13) % 251));
    return bytes;
}

// An AVI header that promises a stream and then stops.
QByteArray Truncated()
{
    QFile intro(IntroPath());
    if (!intro.open(QIODevice::ReadOnly))
        return QByteArray("RIFF");
    return intro.read(300);
}

INSTANTIATE_TEST_SUITE_P(Files, VideoDeviceBadFile,
                         ::testing::Values(BadFile{"missing", {}}, BadFile{"junk", Junk()},
                                           BadFile{"truncated", Truncated()}),
                         [](const auto &param) { return std::string(param.param.name); });

} // namespace
