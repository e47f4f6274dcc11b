// SPDX-License-Identifier: GPL-3.0-or-later
// The media module's entry points (media/devices_module.h), over the real devices.
#include "media/devices_module.h"
#include "media/mididevice.h"

#include <memory>

using namespace kvd;

extern "C" {

KVD_MEDIA_EXPORT int kvd_media_version()
{
    return media_module::Version;
}

// Any exception is stored in *error and null is returned, so none crosses the C boundary.
// release() hands the new device to the caller, and any kind other than MidiKind gives a video
// device.
KVD_MEDIA_EXPORT MediaDevice *kvd_media_make_device(int kind, std::exception_ptr *error) noexcept
{
    try {
        std::unique_ptr<MediaDevice> device = kind == media_module::MidiKind ? MakeMidiDevice() : MakeVideoDevice();
        return device.release();
    } catch (...) {
        *error = std::current_exception();
        return nullptr;
    }
}

KVD_MEDIA_EXPORT void kvd_media_preload_soundfont(const char *path, std::exception_ptr *error) noexcept
{
    try {
        // A null path is passed on as an empty string.
        PreloadSoundFont(path ? std::string(path) : std::string());
    } catch (...) {
        *error = std::current_exception();
    }
}

} // extern "C"
