// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The General MIDI SoundFont: where it is found on this platform, and one copy of it loaded in the
// background and shared by every MIDI device of the run.
#include "core/errors.h"

#include <memory>
#include <string>

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;
typedef struct _fluid_sfont_t fluid_sfont_t;

namespace kvd {

// One SoundFont loaded once and shared by every MIDI device of the run.
class SoundFont {
public:
    // Loads the file now, on the calling thread; throws EMCIDeviceError when it cannot.
    static std::shared_ptr<SoundFont> Load(const std::string &path);
    ~SoundFont();
    SoundFont(const SoundFont &) = delete;
    SoundFont &operator=(const SoundFont &) = delete;

    fluid_sfont_t *Font() const { return font_; }
    const std::string &Path() const { return path_; }

private:
    SoundFont() = default;
    std::string path_;
    // The synthesizer that loaded the font keeps it; devices borrow it.
    fluid_settings_t *settings_ = nullptr;
    fluid_synth_t *owner_ = nullptr;
    fluid_sfont_t *font_ = nullptr;
};

// The General MIDI SoundFont in the usual places of this platform, the program folder first;
// empty when there is none.
std::string FindSoundFont();

// Starts loading a SoundFont in the background unless it is loaded or loading already. An
// empty path means the one FindSoundFont gives. Cheap to call again.
void PreloadSoundFont(const std::string &path = {});

// Whether PreloadSoundFont has been asked for this SoundFont in this run.
bool SoundFontRequested(const std::string &path = {});

// Waits for the SoundFont that PreloadSoundFont started (starting it if need be); throws
// EMCIDeviceError when there is none or it did not load.
std::shared_ptr<SoundFont> SharedSoundFont(const std::string &path = {});

// FluidSynth's own messages about a SoundFont (missing instruments and the like) kept off the
// player's terminal; once a run.
void QuietFluidSynth();

} // namespace kvd
