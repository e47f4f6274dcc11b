// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MIDI music through FluidSynth.
//
// The file is read, checked and timed by our own reader when it is opened, and our own
// sequencer feeds its events to the synthesizer as the sound card pulls samples. FluidSynth's
// file player does not fit the game: it reads a file only once playback starts, knows the
// length only while it renders, reports a stop as the end of the piece, keeps "playing" for
// seconds after the last note and cannot be rewound once it has got there. Counting the
// rendered samples ourselves gives a position that ends exactly at the length.
#include "media/mediaplayer.h"
#include "media/midifile.h"
#include "media/soundfont.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_audio_driver_t fluid_audio_driver_t;

namespace kvd {

// The platform's audio driver name for FluidSynth.
const char *PlatformAudioDriver();

struct MidiDeviceOptions {
    // Sound to the platform's audio; without it the device renders only what Render asks.
    bool audio = true;
    std::string soundFont; // empty: the system's General MIDI SoundFont
};

class MidiDevice final : public MediaDevice {
public:
    explicit MidiDevice(MidiDeviceOptions options = {});
    ~MidiDevice() override;

    void Open(const std::string &path) override;
    void Play() override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    void Seek(std::int64_t position) override;
    MediaMode Mode() const override;
    std::int64_t Position() const override;
    std::int64_t Length() const override;

    // Without audio: renders the next `frames` stereo frames, as the sound card would pull
    // them, into the two buffers.
    void Render(float *left, float *right, int frames);
    int SampleRate() const { return sampleRate_; }

    // The audio output's thread: adds the next `frames` frames into the buffers.
    void RenderTo(float *left, float *right, int frames);

private:
    void RenderLocked(float *left, float *right, int frames);
    void Send(const MidiEvent &event);
    void Hush();
    void Release();

    MidiDeviceOptions options_;
    MidiSong song_;
    std::vector<std::int64_t> eventSamples_; // when each event of song_ is due
    std::int64_t endSample_ = 0;
    std::shared_ptr<SoundFont> font_;
    fluid_settings_t *settings_ = nullptr;
    fluid_synth_t *synth_ = nullptr;
    bool attached_ = false; // to the audio output
    int sampleRate_ = 44100;

    // The audio thread renders under this lock; every command takes it too.
    mutable std::mutex mutex_;
    std::size_t cursor_ = 0;                // next event to send
    std::atomic<std::int64_t> sample_ = 0;  // samples of the piece played so far
    std::atomic<MediaMode> mode_ = MediaMode::Stopped;
    std::atomic<bool> atEnd_ = false;       // stopped by the end of the piece
};

} // namespace kvd
