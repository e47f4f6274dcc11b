// SPDX-License-Identifier: GPL-3.0-or-later
// The devices as the program gets them: from the media module, through the loader. The real
// module plays a tune and the intro; failures thrown inside it are caught here by their type;
// a missing or broken module is a device error that names it, and music then goes off quietly.
#include "tests/test_kit_wait.h"
#include "media/devices_module.h"
#include "media/mididevice.h"
#include "media/music.h"
#include "test_media_ready.h"
#include "test_music_fixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest/QTest>

#include <functional>

using namespace kvd;
using namespace kvd::test;

namespace {

QString ProgramFolder()
{
    const char *dir = std::getenv("KVD_PROGRAM_DIR");
    return dir ? QString::fromLocal8Bit(dir) : QDir::currentPath();
}

bool WaitFor(const std::function<bool()> &done, int ms)
{
    return WaitUntil(done, ms);
}

bool Near(QRgb pixel, int r, int g, int b)
{
    return std::abs(qRed(pixel) - r) < 40 && std::abs(qGreen(pixel) - g) < 40 && std::abs(qBlue(pixel) - b) < 40;
}

// The loader looks in the folder of the test, as the program looks in its own: the build puts
// a copy of the module there.
class ModuleDir {
public:
    explicit ModuleDir(const QString &dir) { SetMediaModuleDir(dir); }
    ~ModuleDir() { SetMediaModuleDir({}); }
};

} // namespace

TEST(MediaModule, LiesInTheProgramFolder)
{
    const QStringList found = QDir(ProgramFolder()).entryList({QStringLiteral("kvadrol-media*")}, QDir::Files);
    ASSERT_FALSE(found.isEmpty()) << "no media module in the program folder " << ProgramFolder().toStdString();
    EXPECT_TRUE(QLibrary::isLibrary(found.first())) << found.first().toStdString();
}

TEST(MediaModule, PlaysAShippedTune)
{
    MediaPlayer player;
    player.FileName = QDir(ProgramFolder()).filePath(QStringLiteral("polska.mid")).toStdString();
    player.Open();
    EXPECT_NE(player.DeviceID(), 0u);
    EXPECT_GT(player.Length(), 1000);
    player.Play();
    EXPECT_EQ(player.Mode(), MediaMode::Playing);
    EXPECT_TRUE(WaitFor([&] { return player.Position() > 300; }, 10000)) << "the tune does not move";
    player.Stop();
    EXPECT_EQ(player.Mode(), MediaMode::Stopped);
}

TEST(MediaModule, PaintsTheIntroIntoAWindowOfTheProgram)
{
    QWidget window;
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    MediaPlayer player;
    player.FileName = QDir(ProgramFolder()).filePath(QStringLiteral("kvdsnd.avi")).toStdString();
    OpenReady(player);
    player.SetDisplay(&window, QRect(40, 30, 320, 240));
    player.Play();
    ASSERT_TRUE(WaitFor([&] { return player.Position() >= player.Length(); }, 20000));
    // The last picture's red tile, at (100, 170) of the video, painted from the event loop after
    // the end is reported: waited for.
    QImage shot;
    WaitFor([&] {
        shot = window.grab().toImage();
        return Near(shot.pixel(40 + 100, 30 + 170), 255, 0, 0);
    }, 10000);
    EXPECT_TRUE(Near(shot.pixel(40 + 100, 30 + 170), 255, 0, 0)) << std::hex << shot.pixel(140, 200);
}

TEST(MediaModule, ItsDeviceErrorsAreCaughtByTypeInTheProgram)
{
    QTemporaryDir dir;
    const std::string broken = dir.filePath(QStringLiteral("trasig.mid")).toStdString();
    WriteBytes(broken, {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1});
    const struct {
        std::string file;
        std::string named; // what the message must name
    } cases[] = {
        {dir.filePath(QStringLiteral("saknas.mid")).toStdString(), "saknas.mid"},
        {broken, "trasig.mid"},
        {dir.filePath(QStringLiteral("saknas.avi")).toStdString(), "saknas.avi"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // Thrown inside the module by the device itself, caught here as the player's callers
        // catch it.
        std::unique_ptr<MediaDevice> device =
            DeviceKindFor(c.file) == DeviceKind::Midi ? MakeMidiDevice() : MakeVideoDevice();
        try {
            device->Open(c.file);
            ADD_FAILURE() << "opened";
        } catch (const EMCIDeviceError &error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
        } catch (const std::exception &error) {
            ADD_FAILURE() << "not caught as a device error: " << error.what();
        }
        MediaPlayer player;
        player.FileName = c.file;
        EXPECT_THROW(player.Open(), EMCIDeviceError);
        EXPECT_EQ(player.DeviceID(), 0u);
    }
}

TEST(MediaModule, AMissingOrBrokenModuleIsADeviceErrorThatNamesIt)
{
    QTemporaryDir empty;
    QTemporaryDir broken;
    QFile notALibrary(QDir(broken.path()).filePath(QStringLiteral("kvadrol-media.so")));
    ASSERT_TRUE(notALibrary.open(QIODevice::WriteOnly));
    notALibrary.write("no library at all");
    notALibrary.close();
    QFile::copy(notALibrary.fileName(), QDir(broken.path()).filePath(QStringLiteral("kvadrol-media.dll")));
    QFile::copy(notALibrary.fileName(), QDir(broken.path()).filePath(QStringLiteral("kvadrol-media.dylib")));

    for (const QString &folder : {empty.path(), broken.path()}) {
        SCOPED_TRACE(folder.toStdString());
        ModuleDir where(folder);
        const std::string path = QDir::toNativeSeparators(MediaModulePath()).toStdString();
        const std::function<void()> uses[] = {
            [] { MakeMidiDevice(); },
            [] { MakeVideoDevice(); },
            [] { PreloadSoundFont(); },
        };
        for (const auto &use : uses) {
            try {
                use();
                ADD_FAILURE() << "no error";
            } catch (const EMCIDeviceError &error) {
                const std::string text = error.what();
                EXPECT_NE(text.find("The media module \"" + path + "\" cannot be loaded: "), std::string::npos) << text;
            }
        }

        // A tune picked in the dialog then turns the music off without a word.
        PromptsGuard quiet;
        FakeHost host;
        host.flags.GameActive = 1;
        host.flags.PlayMusic = 1;
        host.flags.MusicChanged = 1;
        host.label = QDir(ProgramFolder()).filePath(QStringLiteral("polska.mid")).toStdString();
        MediaPlayer player;
        ApplyMusic(host, player);
        EXPECT_EQ(host.flags.PlayMusic, 0);
        EXPECT_EQ(host.label, "Ingen");
        EXPECT_EQ(player.DeviceID(), 0u);
    }

    // The program's own module is still there for whatever comes next.
    EXPECT_NO_THROW(MakeMidiDevice());
}
