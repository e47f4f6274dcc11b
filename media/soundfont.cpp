// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/soundfont.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <fluidsynth.h>

#include <future>
#include <map>
#include <mutex>

namespace kvd {

namespace {


void QuietFluidSynthOnce()
{
    // call_once sets the three log levels only once per run, even when Load runs on several
    // background threads at the same time.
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
    // Keyed by the path as asked, empty for the found one; every caller waits on the same
    // shared_future, and a failed load keeps rethrowing its exception.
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

void QuietFluidSynth()
{
    QuietFluidSynthOnce();
}

SoundFont::~SoundFont()
{
    delete_fluid_synth(owner_); // frees the font with it
    delete_fluid_settings(settings_);
}

std::shared_ptr<SoundFont> SoundFont::Load(const std::string &path)
{
    QuietFluidSynth();
    // The constructor is private, so the pointer is made with new rather than make_shared.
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
    // Checked before fluid_synth_sfload so that a missing file gets its own message.
    if (!IsFile(path))
        throw EMCIDeviceError("The SoundFont \"" + path + "\" cannot be found.");
    const int id = fluid_synth_sfload(font->owner_, path.c_str(), 0);
    if (id == FLUID_FAILED)
        throw EMCIDeviceError("The SoundFont \"" + path + "\" could not be loaded.");
    // The id from the load finds the font, which stays owned by owner_.
    font->font_ = fluid_synth_get_sfont_by_id(font->owner_, id);
    if (!font->font_)
        throw EMCIDeviceError("The SoundFont \"" + path + "\" could not be loaded.");
    return font;
}

std::string FindSoundFont()
{
    // The first existing file wins: the program folder, then FluidSynth's configured default, then
    // the platform's usual places.
    std::vector<std::string> places;
    // A SoundFont shipped beside the program comes first: on Windows and macOS there is no
    // system one to rely on.
    if (QCoreApplication::instance())
        places.push_back((QCoreApplication::applicationDirPath() + QStringLiteral("/default-GM.sf2")).toStdString());
    QuietFluidSynth();
    if (fluid_settings_t *settings = new_fluid_settings()) {
        char *builtIn = nullptr;
        if (fluid_settings_dupstr(settings, "synth.default-soundfont", &builtIn) == FLUID_OK && builtIn) {
            places.emplace_back(builtIn);
            // The copy made by fluid_settings_dupstr is freed once it is in the std::string.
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
    // Empty when none exists; PreloadSoundFont turns that into an EMCIDeviceError stored in the
    // future.
    return {};
}

void PreloadSoundFont(const std::string &path)
{
    FontCache &cache = Fonts();
    // The lock stays held through the search and the start of the load, so two callers with the
    // same key cannot both start one.
    std::lock_guard lock(cache.mutex);
    // The key is the path as asked: PreloadSoundFont("") and a later call with the very path
    // FindSoundFont gives start two loads.
    if (cache.fonts.count(path))
        return;
    // The search asks Qt for the program folder, which belongs on this thread; only the
    // loading itself goes to the background.
    const std::string file = path.empty() ? FindSoundFont() : path;
    // After share() the temporary future is empty, so its destruction does not wait; the load runs
    // on after return.
    cache.fonts[path] = std::async(std::launch::async, [file] {
                            // A throw here is stored in the future and rethrown by get().
                            if (file.empty())
                                throw EMCIDeviceError("No General MIDI SoundFont was found.");
                            return SoundFont::Load(file);
                        }).share();
}

bool SoundFontRequested(const std::string &path)
{
    FontCache &cache = Fonts();
    std::lock_guard lock(cache.mutex);
    // True also while the load runs or after it failed.
    return cache.fonts.count(path) != 0;
}

std::shared_ptr<SoundFont> SharedSoundFont(const std::string &path)
{
    PreloadSoundFont(path);
    std::shared_future<std::shared_ptr<SoundFont>> font;
    {
        FontCache &cache = Fonts();
        std::lock_guard lock(cache.mutex);
        // Copied under the lock, then waited on without it, so other calls are not held up by the
        // load.
        font = cache.fonts[path];
    }
    return font.get();
}

} // namespace kvd
