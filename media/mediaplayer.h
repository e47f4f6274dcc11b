// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A media player in the manner of the multimedia command interface: a file name, one device
// opened for it by the file's type, and the operations the game relies on.
//
// Two kinds of device sit behind it: MIDI music (FluidSynth) and video (Qt Multimedia). Their
// back-ends are loaded only when a file of their kind is first opened.
#include "core/errors.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

class QWidget;
class QRect;

namespace kvd {

enum class MediaMode { Stopped, Playing, Paused };

// One opened file. Positions and lengths are in milliseconds.
class MediaDevice {
public:
    virtual ~MediaDevice() = default;
    // Opens the file; throws EMCIDeviceError with a clear message when it cannot.
    virtual void Open(const std::string &path) = 0;
    virtual void Play() = 0;  // from the current position; returns at once
    virtual void Stop() = 0;  // stays open at its position; silent at once
    virtual void Pause() = 0; // silent at once; keeps its position
    virtual void Resume() = 0; // throws EMCIDeviceError when the device refuses
    virtual void Seek(std::int64_t position) = 0;
    virtual MediaMode Mode() const = 0;
    virtual std::int64_t Position() const = 0;
    virtual std::int64_t Length() const = 0; // known once the device is ready
    virtual void SetDisplay(QWidget *window, const QRect &rect);
    // Tells once when the file can play (no error) or that it cannot (the reason). A video is
    // read after Open has returned, so that no caller waits for it, and tells from the event
    // loop; devices that read their file in Open tell at once.
    virtual void WhenReady(std::function<void(std::exception_ptr error)> ready);
};

enum class DeviceKind { Midi, Video };

// Chooses the device by the file's extension: .mid, .midi, .rmi are MIDI, everything else video.
DeviceKind DeviceKindFor(const std::string &fileName);

class MediaPlayer {
public:
    MediaPlayer();
    ~MediaPlayer(); // closes a device that is still open

    MediaPlayer(const MediaPlayer &) = delete;
    MediaPlayer &operator=(const MediaPlayer &) = delete;

    std::string FileName; // a bare name is looked up in the current directory

    void Open();   // closes an open device first
    void Play();   // from the start when the position equals the length
    void Stop();
    void Pause();  // toggle: playing -> paused -> playing; other modes are left alone
    void Resume(); // a paused device goes on; one that refuses is told to play
    void Close();
    std::int64_t Position() const;
    std::int64_t Length() const;
    MediaMode Mode() const;
    std::uint32_t DeviceID() const { return deviceId_; } // 0 exactly when nothing is open

    // Video only: where the picture goes.
    void SetDisplay(QWidget *window, const QRect &rect);

    // `ready` runs once when the opened file can play, or with the error that makes it
    // unplayable; the device is then closed, as after a failed open. A video tells from the
    // event loop and knows its length only from then on.
    void WhenReady(std::function<void(std::exception_ptr error)> ready);

    // Tests put a device factory in place to drive the logic around a device.
    using Factory = std::function<std::unique_ptr<MediaDevice>(DeviceKind)>;
    static void SetFactory(Factory factory); // empty restores the real devices

private:
    MediaDevice &Device() const; // throws EMCIDeviceError when nothing is open

    std::unique_ptr<MediaDevice> device_;
    std::uint32_t deviceId_ = 0;
};

// The real devices, one per kind (media/mididevice.cpp, media/videodevice.cpp).
std::unique_ptr<MediaDevice> MakeMidiDevice();
std::unique_ptr<MediaDevice> MakeVideoDevice();

} // namespace kvd
