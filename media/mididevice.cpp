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

// Ticks beyond this would overflow the player's tick counter.
constexpr std::int64_t MaxTicks = 0x3FFFFFFF;
constexpr std::int64_t DefaultTempo = 500000; // 120 beats a minute

struct Event {
    std::int64_t tick = 0;
    std::vector<std::uint8_t> bytes; // status first, lengths written out, as in the file
};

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

void PutVar(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    std::uint8_t buffer[5];
    int n = 0;
    buffer[n++] = value & 0x7F;
    while ((value >>= 7) != 0)
        buffer[n++] = 0x80 | (value & 0x7F);
    while (n > 0)
        out.push_back(buffer[--n]);
}

void PutBe(std::vector<std::uint8_t> &out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// One track chunk's events up to its end-of-track; the end tick comes back separately.
std::vector<Event> ReadTrack(Reader &in, std::int64_t &endTick,
                             std::vector<std::pair<std::int64_t, std::int64_t>> &tempos)
{
    std::vector<Event> events;
    std::int64_t tick = 0;
    std::uint8_t running = 0;
    for (;;) {
        tick += in.Var();
        if (tick > MaxTicks)
            in.Damaged();
        std::uint8_t status = in.Byte();
        Event event;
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
            event.bytes = {status};
            PutVar(event.bytes, length);
            event.bytes.insert(event.bytes.end(), data, data + length);
            events.push_back(std::move(event));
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
        // The player refuses these when their sizes are off, so we do too.
        if ((type == 0x51 && length != 3) || (type == 0x54 && length != 5) ||
            (type == 0x58 && length != 4) || (type == 0x59 && length != 2))
            in.Damaged();
        if (type == 0x51) {
            const std::int64_t tempo = (data[0] << 16) | (data[1] << 8) | data[2];
            if (tempo == 0)
                in.Damaged();
            tempos.emplace_back(tick, tempo);
        }
        event.bytes = {0xFF, type};
        PutVar(event.bytes, length);
        event.bytes.insert(event.bytes.end(), data, data + length);
        events.push_back(std::move(event));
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
    std::vector<std::vector<Event>> tracks;
    std::vector<std::int64_t> trackEnds;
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
        trackEnds.push_back(end);
        song.lengthTicks = std::max(song.lengthTicks, end);
    }

    // Tempo map: the player takes changes from any track; at one tick the last track wins.
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    song.tempos.emplace_back(0, DefaultTempo);
    for (const auto &change : tempos) {
        if (change.first == song.tempos.back().first)
            song.tempos.back().second = change.second;
        else
            song.tempos.push_back(change);
    }

    // The tidy copy: every status byte written out, nothing but tracks.
    std::vector<std::uint8_t> &out = song.smf;
    out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    PutBe(out, tracks.size() == 1 ? 0 : 1, 2);
    PutBe(out, static_cast<std::uint32_t>(tracks.size()), 2);
    PutBe(out, division, 2);
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        std::vector<std::uint8_t> body;
        std::int64_t last = 0;
        for (const Event &event : tracks[t]) {
            PutVar(body, static_cast<std::uint32_t>(event.tick - last));
            body.insert(body.end(), event.bytes.begin(), event.bytes.end());
            last = event.tick;
        }
        PutVar(body, static_cast<std::uint32_t>(trackEnds[t] - last));
        body.insert(body.end(), {0xFF, 0x2F, 0x00});
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        PutBe(out, static_cast<std::uint32_t>(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
    }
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

std::int64_t MidiSong::TicksToMs(std::int64_t ticks) const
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
    return microTicks / division / 1000;
}

std::int64_t MidiSong::MsToTicks(std::int64_t ms) const
{
    if (division <= 0 || tempos.empty() || ms <= 0)
        return 0;
    for (std::size_t i = 0; i < tempos.size(); ++i) {
        const bool last = i + 1 == tempos.size();
        if (last || TicksToMs(tempos[i + 1].first) > ms) {
            const double startMs = static_cast<double>(TicksToMs(tempos[i].first));
            const double ticks = tempos[i].first +
                                 (static_cast<double>(ms) - startMs) * 1000.0 * division / tempos[i].second;
            return std::min(lengthTicks, static_cast<std::int64_t>(ticks + 0.5));
        }
    }
    return lengthTicks;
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
    if (driver_)
        delete_fluid_audio_driver(driver_); // the audio thread ends here
    driver_ = nullptr;
    if (player_) {
        fluid_player_stop(player_);
        delete_fluid_player(player_);
    }
    player_ = nullptr;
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
    mode_ = MediaMode::Stopped;
    started_ = false;
    stoppedByUs_ = false;
    seekPending_ = false;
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
    const std::vector<std::uint8_t> bytes(data.begin(), data.end());
    MidiSong song = ParseMidi(bytes, name);

    std::shared_ptr<SoundFont> font = SharedSoundFont(options_.soundFont);
    try {
        settings_ = new_fluid_settings();
        if (!settings_)
            throw EMCIDeviceError("The MIDI synthesizer could not be started.");
        // The player follows the samples rendered, so offline rendering keeps time too.
        fluid_settings_setstr(settings_, "player.timing-source", "sample");
        fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 0);
        if (options_.audio) {
            fluid_settings_setstr(settings_, "audio.driver", PlatformAudioDriver());
            // Larger blocks than the default wake the audio thread less often; background
            // music needs no low latency.
            fluid_settings_setint(settings_, "audio.period-size", 1024);
            fluid_settings_setint(settings_, "audio.periods", 4);
        }
        double rate = 44100;
        fluid_settings_getnum(settings_, "synth.sample-rate", &rate);
        sampleRate_ = static_cast<int>(rate);

        synth_ = new_fluid_synth(settings_);
        if (!synth_)
            throw EMCIDeviceError("The MIDI synthesizer could not be started.");
        if (fluid_synth_add_sfont(synth_, font->Font()) == FLUID_FAILED)
            throw EMCIDeviceError("The SoundFont could not be used.");
        font_ = font;
        player_ = new_fluid_player(synth_);
        if (!player_ || fluid_player_add_mem(player_, song.smf.data(), song.smf.size()) != FLUID_OK)
            throw EMCIDeviceError("The MIDI player could not be started.");
        fluid_player_set_tick_callback(player_, &MidiDevice::OnTick, this);
        if (options_.audio) {
            driver_ = new_fluid_audio_driver(settings_, synth_);
            if (!driver_)
                throw EMCIDeviceError(std::string("No audio output is available (") + PlatformAudioDriver() + ").");
        }
    } catch (...) {
        Release();
        throw;
    }
    song_ = std::move(song);
}

int MidiDevice::OnTick(void *data, int)
{
    // Runs on the audio thread after the player has moved; a seek asked for is done by now.
    static_cast<MidiDevice *>(data)->seekPending_ = false;
    return FLUID_OK;
}

bool MidiDevice::AtEnd() const
{
    // The player reports a stop of ours exactly as the end of the piece, hence our own flag.
    return player_ && started_ && !stoppedByUs_ && fluid_player_get_status(player_) == FLUID_PLAYER_DONE;
}

void MidiDevice::Silence()
{
    // Notes that the player switched off would still ring out; cut them and their echo.
    fluid_synth_all_sounds_off(synth_, -1);
}

void MidiDevice::Play()
{
    if (!player_)
        throw EMCIDeviceError("No MIDI file is open.");
    if (mode_ == MediaMode::Playing && !AtEnd())
        return;
    if (AtEnd() || !started_)
        fluid_player_set_loop(player_, 1); // a finished player has used up its one round
    stoppedByUs_ = false;
    started_ = true;
    if (fluid_player_play(player_) != FLUID_OK)
        return; // a failing play command raises nothing
    mode_ = MediaMode::Playing;
}

void MidiDevice::Stop()
{
    if (!player_)
        return;
    if (mode_ == MediaMode::Playing && !AtEnd()) {
        stoppedByUs_ = true;
        fluid_player_stop(player_);
    }
    Silence();
    if (!AtEnd())
        mode_ = MediaMode::Stopped;
}

void MidiDevice::Pause()
{
    if (!player_ || mode_ != MediaMode::Playing || AtEnd())
        return;
    stoppedByUs_ = true;
    fluid_player_stop(player_);
    Silence();
    mode_ = MediaMode::Paused;
}

void MidiDevice::Resume()
{
    if (!player_ || mode_ != MediaMode::Paused)
        throw EMCIDeviceError("The MIDI device is not paused.");
    stoppedByUs_ = false;
    fluid_player_play(player_);
    mode_ = MediaMode::Playing;
}

void MidiDevice::Seek(std::int64_t position)
{
    if (!player_)
        throw EMCIDeviceError("No MIDI file is open.");
    const std::int64_t ms = std::clamp<std::int64_t>(position, 0, Length());
    if (fluid_player_seek(player_, static_cast<int>(song_.MsToTicks(ms))) != FLUID_OK)
        throw EMCIDeviceError("The MIDI device cannot seek now.");
    seekMs_ = ms;
    seekPending_ = true;
}

MediaMode MidiDevice::Mode() const
{
    if (mode_ == MediaMode::Playing && AtEnd())
        return MediaMode::Stopped;
    return mode_;
}

std::int64_t MidiDevice::Position() const
{
    if (!player_)
        return 0;
    if (AtEnd())
        return Length();
    if (seekPending_)
        return seekMs_;
    const std::int64_t length = Length();
    const std::int64_t ms = song_.TicksToMs(std::max(0, fluid_player_get_current_tick(player_)));
    // Only the finished player stands at the end: the loop check must not restart a piece
    // whose last notes are still being played.
    return std::clamp<std::int64_t>(ms, 0, length > 0 ? length - 1 : 0);
}

std::int64_t MidiDevice::Length() const
{
    return player_ ? song_.LengthMs() : 0;
}

void MidiDevice::Render(float *left, float *right, int frames)
{
    if (!synth_ || driver_)
        throw EMCIDeviceError("This MIDI device sends its sound to the audio output.");
    fluid_synth_write_float(synth_, frames, left, 0, 1, right, 0, 1);
}

std::unique_ptr<MediaDevice> MakeMidiDevice()
{
    return std::make_unique<MidiDevice>();
}

} // namespace kvd
