// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/mididevice.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <fluidsynth.h>

#include <algorithm>
#include <future>
#include <map>
#include <mutex>

namespace kvd {

namespace {

// ---------------------------------------------------------------------------------------------
// Reading a Standard MIDI File

// Past this a piece would last for centuries; such a count is a broken file, not music.
constexpr std::int64_t MaxTicks = 0x3FFFFFFF;
constexpr std::int64_t DefaultTempo = 500000; // 120 beats a minute

class Reader {
public:
    Reader(const std::uint8_t *data, std::size_t size, const std::string &name)
        : data_(data), size_(size), name_(name) {}

    std::size_t Left() const { return size_ - pos_; }
    std::size_t Pos() const { return pos_; }

    std::uint8_t Byte()
    {
        if (pos_ >= size_)
            Damaged();
        return data_[pos_++];
    }
    std::uint32_t Be(int bytes)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | Byte();
        return value;
    }
    // A variable-length quantity: at most four bytes, seven bits each.
    std::uint32_t Var()
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = Byte();
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80))
                return value;
        }
        Damaged();
    }
    const std::uint8_t *Take(std::size_t count)
    {
        if (count > Left())
            Damaged();
        const std::uint8_t *at = data_ + pos_;
        pos_ += count;
        return at;
    }
    bool Starts(const char *tag) const
    {
        return Left() >= 4 && std::equal(tag, tag + 4, data_ + pos_);
    }

    [[noreturn]] void Damaged() const
    {
        throw EMCIDeviceError("The MIDI file \"" + name_ + "\" is damaged or incomplete.");
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    const std::string &name_;
};

[[noreturn]] void NotMidi(const std::string &name)
{
    throw EMCIDeviceError("\"" + name + "\" is not a MIDI file.");
}

// One track chunk's events up to its end-of-track; the end tick comes back separately. Meta
// events other than tempo changes are checked and dropped: nothing sounds from them.
std::vector<MidiEvent> ReadTrack(Reader &in, std::int64_t &endTick,
                                 std::vector<std::pair<std::int64_t, std::int64_t>> &tempos)
{
    std::vector<MidiEvent> events;
    std::int64_t tick = 0;
    std::uint8_t running = 0;
    for (;;) {
        tick += in.Var();
        if (tick > MaxTicks)
            in.Damaged();
        std::uint8_t status = in.Byte();
        MidiEvent event;
        event.tick = tick;
        if (status < 0x80) {
            // Running status: the byte just read is the first data byte.
            if (running == 0)
                in.Damaged();
            event.bytes = {running, status};
            status = running;
        } else if (status < 0xF0) {
            running = status;
            event.bytes = {status};
        }

        if (status < 0xF0) {
            const std::size_t wanted = (status & 0xE0) == 0xC0 ? 1 : 2;
            while (event.bytes.size() < wanted + 1) {
                const std::uint8_t data = in.Byte();
                if (data >= 0x80)
                    in.Damaged();
                event.bytes.push_back(data);
            }
            if (event.bytes[1] >= 0x80)
                in.Damaged();
            events.push_back(std::move(event));
            continue;
        }

        running = 0; // system exclusive and meta events cancel running status
        if (status == 0xF0 || status == 0xF7) {
            const std::uint32_t length = in.Var();
            const std::uint8_t *data = in.Take(length);
            // A complete message (F0 ... F7) goes to the synthesizer; continuation packets
            // and escapes are nothing it understands.
            if (status == 0xF0 && length > 0 && data[length - 1] == 0xF7) {
                event.bytes = {0xF0};
                event.bytes.insert(event.bytes.end(), data, data + length - 1);
                events.push_back(std::move(event));
            }
            continue;
        }
        if (status != 0xFF)
            in.Damaged(); // real-time and common messages have no place in a file

        const std::uint8_t type = in.Byte();
        const std::uint32_t length = in.Var();
        const std::uint8_t *data = in.Take(length);
        if (type == 0x2F) {
            endTick = tick;
            return events;
        }
        // A tempo, time or key signature of the wrong size marks a broken file.
        if ((type == 0x51 && length != 3) || (type == 0x54 && length != 5) ||
            (type == 0x58 && length != 4) || (type == 0x59 && length != 2))
            in.Damaged();
        if (type == 0x51) {
            const std::int64_t tempo = (data[0] << 16) | (data[1] << 8) | data[2];
            if (tempo == 0)
                in.Damaged();
            tempos.emplace_back(tick, tempo);
        }
    }
}

MidiSong ParseSmf(Reader &in, const std::string &name)
{
    if (!in.Starts("MThd"))
        NotMidi(name);
    in.Take(4);
    const std::uint32_t headerLength = in.Be(4);
    if (headerLength < 6)
        NotMidi(name);
    const std::uint32_t format = in.Be(2);
    const std::uint32_t trackCount = in.Be(2);
    const std::uint32_t division = in.Be(2);
    in.Take(headerLength - 6);
    if (format > 2)
        NotMidi(name);
    if (division & 0x8000)
        throw EMCIDeviceError("The MIDI file \"" + name + "\" counts time in SMPTE frames, which cannot be played.");
    if (division == 0 || trackCount == 0)
        in.Damaged();

    MidiSong song;
    song.division = static_cast<int>(division);
    std::vector<std::pair<std::int64_t, std::int64_t>> tempos;
    std::vector<std::vector<MidiEvent>> tracks;
    while (tracks.size() < trackCount) {
        const bool isTrack = in.Starts("MTrk");
        in.Take(4);
        const std::uint32_t length = in.Be(4);
        const std::uint8_t *body = in.Take(length);
        if (!isTrack)
            continue; // chunks of other kinds are skipped, as the format asks
        Reader track(body, length, name);
        std::int64_t end = 0;
        tracks.push_back(ReadTrack(track, end, tempos));
        song.lengthTicks = std::max(song.lengthTicks, end);
    }

    // Tempo changes count from any track; at one tick the last track's wins.
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    song.tempos.emplace_back(0, DefaultTempo);
    for (const auto &change : tempos) {
        if (change.first == song.tempos.back().first)
            song.tempos.back().second = change.second;
        else
            song.tempos.push_back(change);
    }

    // All tracks in one list, in the order they sound.
    for (auto &track : tracks)
        song.events.insert(song.events.end(), std::make_move_iterator(track.begin()),
                           std::make_move_iterator(track.end()));
    std::stable_sort(song.events.begin(), song.events.end(),
                     [](const MidiEvent &a, const MidiEvent &b) { return a.tick < b.tick; });
    return song;
}

// ---------------------------------------------------------------------------------------------
// SoundFonts

void QuietLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Missing instruments and the like are the SoundFont's business, not the player's.
        fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    });
}

struct FontCache {
    std::mutex mutex;
    std::map<std::string, std::shared_future<std::shared_ptr<SoundFont>>> fonts;
};

FontCache &Fonts()
{
    static FontCache cache;
    return cache;
}

bool IsFile(const std::string &path)
{
    return !path.empty() && QFileInfo(QString::fromStdString(path)).isFile();
}

} // namespace

// ---------------------------------------------------------------------------------------------

std::int64_t MidiSong::TicksToMicros(std::int64_t ticks) const
{
    if (division <= 0 || tempos.empty())
        return 0;
    std::int64_t microTicks = 0; // microseconds times division
    for (std::size_t i = 0; i < tempos.size(); ++i) {
        const std::int64_t from = tempos[i].first;
        if (ticks <= from)
            break;
        const std::int64_t to = i + 1 < tempos.size() ? std::min(ticks, tempos[i + 1].first) : ticks;
        microTicks += (to - from) * tempos[i].second;
    }
    return microTicks / division;
}

MidiSong ParseMidi(const std::vector<std::uint8_t> &bytes, const std::string &name)
{
    Reader in(bytes.data(), bytes.size(), name);
    if (in.Starts("RIFF")) {
        // An RMID file: the same music wrapped in a RIFF "data" chunk.
        in.Take(8);
        if (!in.Starts("RMID"))
            NotMidi(name);
        in.Take(4);
        while (in.Left() >= 8) {
            const bool isData = in.Starts("data");
            in.Take(4);
            const std::uint32_t length = in.Be(1) | (in.Be(1) << 8) | (in.Be(1) << 16) | (in.Be(1) << 24);
            const std::uint8_t *body = in.Take(length);
            if (isData) {
                Reader inner(body, length, name);
                return ParseSmf(inner, name);
            }
            if (length % 2 && in.Left() > 0)
                in.Take(1);
        }
        NotMidi(name);
    }
    return ParseSmf(in, name);
}

SoundFont::~SoundFont()
{
    delete_fluid_synth(owner_); // frees the font with it
    delete_fluid_settings(settings_);
}

std::shared_ptr<SoundFont> SoundFont::Load(const std::string &path)
{
    QuietLibrary();
    std::shared_ptr<SoundFont> font(new SoundFont);
    font->path_ = path;
    font->settings_ = new_fluid_settings();
    if (!font->settings_)
        throw EMCIDeviceError("The MIDI synthesizer could not be started.");
    // This synthesizer only holds the font, so it gets as little as it can.
    fluid_settings_setint(font->settings_, "synth.polyphony", 1);
    fluid_settings_setint(font->settings_, "synth.reverb.active", 0);
    fluid_settings_setint(font->settings_, "synth.chorus.active", 0);
    fluid_settings_setint(font->settings_, "synth.dynamic-sample-loading", 0);
    font->owner_ = new_fluid_synth(font->settings_);
    if (!font->owner_)
        throw EMCIDeviceError("The MIDI synthesizer could not be started.");
    if (!IsFile(path))
        throw EMCIDeviceError("The SoundFont \"" + path + "\" cannot be found.");
    const int id = fluid_synth_sfload(font->owner_, path.c_str(), 0);
    if (id == FLUID_FAILED)
        throw EMCIDeviceError("The SoundFont \"" + path + "\" could not be loaded.");
    font->font_ = fluid_synth_get_sfont_by_id(font->owner_, id);
    if (!font->font_)
        throw EMCIDeviceError("The SoundFont \"" + path + "\" could not be loaded.");
    return font;
}

std::string FindSoundFont()
{
    std::vector<std::string> places;
    // A SoundFont shipped beside the program comes first: on Windows and macOS there is no
    // system one to rely on.
    if (QCoreApplication::instance())
        places.push_back((QCoreApplication::applicationDirPath() + QStringLiteral("/default-GM.sf2")).toStdString());
    QuietLibrary();
    if (fluid_settings_t *settings = new_fluid_settings()) {
        char *builtIn = nullptr;
        if (fluid_settings_dupstr(settings, "synth.default-soundfont", &builtIn) == FLUID_OK && builtIn) {
            places.emplace_back(builtIn);
            fluid_free(builtIn);
        }
        delete_fluid_settings(settings);
    }
#if defined(_WIN32)
    places.insert(places.end(), {"C:/soundfonts/default.sf2"});
#elif defined(__APPLE__)
    places.insert(places.end(), {"/opt/homebrew/share/soundfonts/default.sf2",
                                 "/usr/local/share/soundfonts/default.sf2"});
#else
    places.insert(places.end(), {"/usr/share/sounds/sf2/default-GM.sf2",
                                 "/usr/share/soundfonts/default.sf2",
                                 "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                 "/usr/share/soundfonts/FluidR3_GM.sf2",
                                 "/usr/share/sounds/sf2/TimGM6mb.sf2",
                                 "/usr/share/soundfonts/TimGM6mb.sf2",
                                 "/usr/local/share/soundfonts/default.sf2"});
#endif
    for (const std::string &place : places)
        if (IsFile(place))
            return place;
    return {};
}

void PreloadSoundFont(const std::string &path)
{
    FontCache &cache = Fonts();
    std::lock_guard lock(cache.mutex);
    if (cache.fonts.count(path))
        return;
    // The search asks Qt for the program folder, which belongs on this thread; only the
    // loading itself goes to the background.
    const std::string file = path.empty() ? FindSoundFont() : path;
    cache.fonts[path] = std::async(std::launch::async, [file] {
                            if (file.empty())
                                throw EMCIDeviceError("No General MIDI SoundFont was found.");
                            return SoundFont::Load(file);
                        }).share();
}

bool SoundFontRequested(const std::string &path)
{
    FontCache &cache = Fonts();
    std::lock_guard lock(cache.mutex);
    return cache.fonts.count(path) != 0;
}

std::shared_ptr<SoundFont> SharedSoundFont(const std::string &path)
{
    PreloadSoundFont(path);
    std::shared_future<std::shared_ptr<SoundFont>> font;
    {
        FontCache &cache = Fonts();
        std::lock_guard lock(cache.mutex);
        font = cache.fonts[path];
    }
    return font.get();
}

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
    QuietLibrary();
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
