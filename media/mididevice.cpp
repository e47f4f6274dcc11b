// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/mididevice.h"

#include <QFile>
#include <QFileInfo>

#include <fluidsynth.h>

#include <algorithm>
#include <mutex>

namespace kvd {

const char *PlatformAudioDriver()
{
#if defined(_WIN32)
    return "dsound";
#elif defined(__APPLE__)
    return "coreaudio";
#else
    return "pulseaudio"; // PipeWire serves it too
#endif
}

// ---------------------------------------------------------------------------------------------
// The sound card

// One connection to the platform's audio for the whole run, playing whichever MIDI device is
// attached to it. Connecting takes milliseconds and disconnecting can wait for the server for
// the best part of a second: far too long for a tick, which opens a device for every choice.
class AudioOutput {
public:
    static AudioOutput &Instance()
    {
        // Never destroyed: the sound server closes the connection when the process ends,
        // without holding up the exit.
        static AudioOutput *output = new AudioOutput;
        return *output;
    }

    // Connects unless connected; throws EMCIDeviceError when there is no audio output. A
    // failed attempt is tried again at the next open: the server may have come up since.
    void Connect()
    {
        std::lock_guard lock(connecting_);
        if (driver_)
            return;
        if (!settings_) {
            settings_ = new_fluid_settings();
            if (!settings_)
                throw EMCIDeviceError("No audio output is available.");
            fluid_settings_setstr(settings_, "audio.driver", PlatformAudioDriver());
            // Blocks of 93 ms: every wake-up of the audio thread costs, and background music
            // needs no low latency. Small blocks took 4% of a core for the output alone.
            fluid_settings_setint(settings_, "audio.period-size", 4096);
            fluid_settings_setint(settings_, "audio.periods", 2);
        }
        driver_ = new_fluid_audio_driver2(settings_, &AudioOutput::Callback, this);
        if (!driver_)
            throw EMCIDeviceError(std::string("No audio output is available (") + PlatformAudioDriver() + ").");
    }

    void Attach(MidiDevice *device)
    {
        std::lock_guard lock(mutex_);
        current_ = device;
    }

    // After this returns the audio thread no longer touches the device.
    void Detach(MidiDevice *device)
    {
        std::lock_guard lock(mutex_);
        if (current_ == device)
            current_ = nullptr;
    }

private:
    static int Callback(void *data, int len, int, float *[], int nout, float *out[])
    {
        if (nout < 2)
            return FLUID_FAILED;
        auto *self = static_cast<AudioOutput *>(data);
        std::lock_guard lock(self->mutex_);
        if (self->current_)
            self->current_->RenderTo(out[0], out[1], len); // the buffers come zeroed
        return FLUID_OK;
    }

    std::mutex connecting_;
    fluid_settings_t *settings_ = nullptr;
    fluid_audio_driver_t *driver_ = nullptr;
    std::mutex mutex_;
    MidiDevice *current_ = nullptr;
};

// ---------------------------------------------------------------------------------------------

MidiDevice::MidiDevice(MidiDeviceOptions options) : options_(std::move(options))
{
    QuietFluidSynth();
}

MidiDevice::~MidiDevice()
{
    Release();
}

void MidiDevice::Release()
{
    if (attached_)
        AudioOutput::Instance().Detach(this);
    attached_ = false;
    if (synth_) {
        fluid_synth_all_sounds_off(synth_, -1);
        // The font is only lent to this synthesizer; it must not go down with it.
        if (font_)
            fluid_synth_remove_sfont(synth_, font_->Font());
        delete_fluid_synth(synth_);
    }
    synth_ = nullptr;
    if (settings_)
        delete_fluid_settings(settings_);
    settings_ = nullptr;
    font_.reset();
    song_ = {};
    eventSamples_.clear();
    endSample_ = 0;
    cursor_ = 0;
    sample_ = 0;
    mode_ = MediaMode::Stopped;
    atEnd_ = false;
}

void MidiDevice::Open(const std::string &path)
{
    Release();
    const QString file = QString::fromStdString(path);
    const std::string name = QFileInfo(file).fileName().toStdString();
    QFile in(file);
    if (!QFileInfo(file).isFile())
        throw EMCIDeviceError("The file \"" + name + "\" cannot be found.");
    if (!in.open(QIODevice::ReadOnly))
        throw EMCIDeviceError("The file \"" + name + "\" cannot be opened.");
    const QByteArray data = in.readAll();
    MidiSong song = ParseMidi(std::vector<std::uint8_t>(data.begin(), data.end()), name);

    std::shared_ptr<SoundFont> font = SharedSoundFont(options_.soundFont);
    try {
        settings_ = new_fluid_settings();
        if (!settings_)
            throw EMCIDeviceError("The MIDI synthesizer could not be started.");
        fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 0);
        // The tunes ask for reverb, not chorus; the chorus unit would cost CPU for nothing.
        fluid_settings_setint(settings_, "synth.chorus.active", 0);
        double rate = 44100;
        fluid_settings_getnum(settings_, "synth.sample-rate", &rate);
        sampleRate_ = static_cast<int>(rate);

        synth_ = new_fluid_synth(settings_);
        if (!synth_)
            throw EMCIDeviceError("The MIDI synthesizer could not be started.");
        if (fluid_synth_add_sfont(synth_, font->Font()) == FLUID_FAILED)
            throw EMCIDeviceError("The SoundFont could not be used.");
        font_ = font;

        const auto toSample = [rate](std::int64_t micros) {
            return static_cast<std::int64_t>(static_cast<double>(micros) * rate / 1e6);
        };
        eventSamples_.reserve(song.events.size());
        for (const MidiEvent &event : song.events)
            eventSamples_.push_back(toSample(song.TicksToMicros(event.tick)));
        endSample_ = toSample(song.TicksToMicros(song.lengthTicks));
        song_ = std::move(song);

        if (options_.audio) {
            AudioOutput::Instance().Connect();
            AudioOutput::Instance().Attach(this);
            attached_ = true;
        }
    } catch (...) {
        Release();
        throw;
    }
}

void MidiDevice::RenderTo(float *left, float *right, int frames)
{
    std::lock_guard lock(mutex_);
    RenderLocked(left, right, frames);
}

void MidiDevice::Render(float *left, float *right, int frames)
{
    if (!synth_ || attached_)
        throw EMCIDeviceError("This MIDI device sends its sound to the audio output.");
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    RenderTo(left, right, frames);
}

void MidiDevice::RenderLocked(float *left, float *right, int frames)
{
    // Renders up to each event's sample, sends it, goes on: every event sounds on time to
    // the sample, whatever block size the sound card asks for.
    int done = 0;
    while (done < frames) {
        int step = frames - done;
        if (mode_ == MediaMode::Playing) {
            std::int64_t at = sample_;
            while (cursor_ < song_.events.size() && eventSamples_[cursor_] <= at)
                Send(song_.events[cursor_++]);
            if (at >= endSample_) {
                // The end of the piece: the device stops there, as a media device does. Notes
                // that are still dying away may finish.
                atEnd_ = true;
                mode_ = MediaMode::Stopped;
            } else {
                std::int64_t next = endSample_;
                if (cursor_ < song_.events.size())
                    next = std::min(next, eventSamples_[cursor_]);
                step = static_cast<int>(std::min<std::int64_t>(step, next - at));
                sample_ = at + step;
            }
        }
        float *dry[2] = {left + done, right + done};
        float *fx[4] = {left + done, right + done, left + done, right + done};
        fluid_synth_process(synth_, step, 4, fx, 2, dry);
        done += step;
    }
}

void MidiDevice::Send(const MidiEvent &event)
{
    const std::vector<std::uint8_t> &b = event.bytes;
    const int channel = b[0] & 0x0F;
    switch (b[0] & 0xF0) {
    case 0x80:
        fluid_synth_noteoff(synth_, channel, b[1]);
        break;
    case 0x90:
        if (b[2] == 0)
            fluid_synth_noteoff(synth_, channel, b[1]);
        else
            fluid_synth_noteon(synth_, channel, b[1], b[2]);
        break;
    case 0xA0:
        fluid_synth_key_pressure(synth_, channel, b[1], b[2]);
        break;
    case 0xB0:
        fluid_synth_cc(synth_, channel, b[1], b[2]);
        break;
    case 0xC0:
        fluid_synth_program_change(synth_, channel, b[1]);
        break;
    case 0xD0:
        fluid_synth_channel_pressure(synth_, channel, b[1]);
        break;
    case 0xE0:
        fluid_synth_pitch_bend(synth_, channel, b[1] | (b[2] << 7));
        break;
    case 0xF0:
        fluid_synth_sysex(synth_, reinterpret_cast<const char *>(b.data() + 1), static_cast<int>(b.size() - 1),
                          nullptr, nullptr, nullptr, 0);
        break;
    default:
        break;
    }
}

void MidiDevice::Play()
{
    if (!synth_)
        throw EMCIDeviceError("No MIDI file is open.");
    std::lock_guard lock(mutex_);
    if (sample_ >= endSample_)
        return; // at its end a device plays nothing until it is sent back to the start
    atEnd_ = false;
    mode_ = MediaMode::Playing;
}

void MidiDevice::Stop()
{
    if (!synth_)
        return;
    std::lock_guard lock(mutex_);
    if (mode_ == MediaMode::Playing)
        Hush(); // notes still sounding would hang on
    mode_ = MediaMode::Stopped;
}

void MidiDevice::Pause()
{
    if (!synth_)
        return;
    std::lock_guard lock(mutex_);
    if (mode_ != MediaMode::Playing)
        return;
    mode_ = MediaMode::Paused;
    Hush();
}

void MidiDevice::Resume()
{
    std::lock_guard lock(mutex_);
    if (!synth_ || mode_ != MediaMode::Paused)
        throw EMCIDeviceError("The MIDI device is not paused.");
    mode_ = MediaMode::Playing;
}

void MidiDevice::Seek(std::int64_t position)
{
    if (!synth_)
        throw EMCIDeviceError("No MIDI file is open.");
    const std::int64_t ms = std::clamp<std::int64_t>(position, 0, Length());
    const std::int64_t target =
        std::min(endSample_, static_cast<std::int64_t>(static_cast<double>(ms) * sampleRate_ / 1000.0));
    std::lock_guard lock(mutex_);
    cursor_ = 0;
    while (cursor_ < song_.events.size() && eventSamples_[cursor_] < target)
        ++cursor_;
    Hush();
    sample_ = target;
    atEnd_ = target >= endSample_ && mode_ != MediaMode::Playing;
}

void MidiDevice::Hush()
{
    // Cutting the notes is not enough: the reverb would ring on for half a second. A reset
    // clears it, and then every setting the piece has made so far (instruments, controllers,
    // bends) is made again, without its notes, so that it goes on as it was.
    fluid_synth_system_reset(synth_);
    fluid_synth_all_sounds_off(synth_, -1);
    for (std::size_t i = 0; i < cursor_; ++i) {
        const int kind = song_.events[i].bytes[0] & 0xF0;
        if (kind != 0x80 && kind != 0x90 && kind != 0xA0)
            Send(song_.events[i]);
    }
}

MediaMode MidiDevice::Mode() const
{
    return mode_;
}

std::int64_t MidiDevice::Position() const
{
    if (!synth_)
        return 0;
    const std::int64_t length = Length();
    if (atEnd_)
        return length;
    const std::int64_t ms = sample_ * 1000 / sampleRate_;
    // Only a device that the end has stopped stands at the length: the loop check must not
    // restart a piece whose last notes are still to come.
    return std::clamp<std::int64_t>(ms, 0, length > 0 ? length - 1 : 0);
}

std::int64_t MidiDevice::Length() const
{
    return synth_ ? song_.LengthMs() : 0;
}

std::unique_ptr<MediaDevice> MakeMidiDevice()
{
    return std::make_unique<MidiDevice>();
}

} // namespace kvd
