// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/mediaplayer.h"

#include <QDir>
#include <QFileInfo>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cctype>

namespace kvd {

namespace {

// This is the factory tests put in place. It is empty by default, and then Open makes the real
// devices.
MediaPlayer::Factory &CurrentFactory()
{
    static MediaPlayer::Factory factory;
    return factory;
}

// Ids count up from 1 and skip 0 when they wrap, because DeviceID 0 means nothing is open. After
// 4294967295 the next id is 1.
std::uint32_t NextDeviceId()
{
    static std::uint32_t last = 0;
    if (++last == 0)
        ++last;
    return last;
}

} // namespace

// By default a device ignores where a picture would go.
void MediaDevice::SetDisplay(QWidget *, const QRect &) {}

// This default suits devices that read their file in Open: they are ready at once, with no error.
void MediaDevice::WhenReady(std::function<void(std::exception_ptr)> ready)
{
    ready(nullptr);
}

DeviceKind DeviceKindFor(const std::string &fileName)
{
    // The extension is compared in lower case: "Tune.MID" gives "mid" and is MIDI, and a name
    // without an extension gives an empty suffix and is video.
    const QString suffix = QFileInfo(QString::fromStdString(fileName)).suffix().toLower();
    if (suffix == QLatin1String("mid") || suffix == QLatin1String("midi") || suffix == QLatin1String("rmi"))
        return DeviceKind::Midi;
    return DeviceKind::Video;
}

MediaPlayer::MediaPlayer() = default;

MediaPlayer::~MediaPlayer()
{
    Close();
}

void MediaPlayer::SetFactory(Factory factory)
{
    CurrentFactory() = std::move(factory);
}

void MediaPlayer::Open()
{
    // The old device is closed first, so any failure below leaves nothing open and DeviceID at 0.
    Close();
    const DeviceKind kind = DeviceKindFor(FileName);
    std::unique_ptr<MediaDevice> device;
    if (CurrentFactory())
        device = CurrentFactory()(kind);
    else
        device = kind == DeviceKind::Midi ? MakeMidiDevice() : MakeVideoDevice();
    if (!device)
        throw EMCIDeviceError("No device can play \"" + FileName + "\".");

    // A bare or relative name is the current directory's, at the moment of opening.
    const QString path = QDir::current().absoluteFilePath(QString::fromStdString(FileName));
    // If Open throws, the local unique_ptr deletes the device, and device_ stays empty.
    device->Open(path.toStdString());
    device_ = std::move(device);
    deviceId_ = NextDeviceId();
}

MediaDevice &MediaPlayer::Device() const
{
    if (!device_)
        throw EMCIDeviceError("No media device is open.");
    return *device_;
}

void MediaPlayer::Play()
{
    MediaDevice &device = Device();
    // When the position equals the length, the device seeks to 0 first, so Play after a finished
    // tune starts it again.
    if (device.Position() == device.Length())
        device.Seek(0);
    device.Play();
}

void MediaPlayer::Stop()
{
    Device().Stop();
}

void MediaPlayer::Pause()
{
    MediaDevice &device = Device();
    switch (device.Mode()) {
    case MediaMode::Playing:
        device.Pause();
        break;
    case MediaMode::Paused:
        device.Resume();
        break;
    case MediaMode::Stopped:
        break;
    }
}

void MediaPlayer::Resume()
{
    MediaDevice &device = Device();
    try {
        device.Resume();
    } catch (const EMCIDeviceError &) {
        Play();
    }
}

void MediaPlayer::Close()
{
    device_.reset();
    deviceId_ = 0;
}

std::int64_t MediaPlayer::Position() const
{
    return Device().Position();
}

std::int64_t MediaPlayer::Length() const
{
    return Device().Length();
}

MediaMode MediaPlayer::Mode() const
{
    return device_ ? device_->Mode() : MediaMode::Stopped;
}

void MediaPlayer::SetDisplay(QWidget *window, const QRect &rect)
{
    Device().SetDisplay(window, rect);
}

} // namespace kvd

namespace kvd {

void MediaPlayer::WhenReady(std::function<void(std::exception_ptr)> ready)
{
    MediaDevice &device = Device();
    // The id is captured so that a late error from a device since closed or replaced does not
    // close the newer one. `ready` still receives the error.
    const std::uint32_t id = deviceId_;
    device.WhenReady([this, id, ready = std::move(ready)](std::exception_ptr error) {
        if (error && deviceId_ == id)
            Close();
        ready(error);
    });
}

} // namespace kvd
