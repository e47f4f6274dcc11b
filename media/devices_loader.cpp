// SPDX-License-Identifier: GPL-3.0-or-later
// The program's devices: made by the media module, which is loaded the first time one is needed
// (media/devices_module.h). Until then the program carries neither FluidSynth nor Qt Multimedia.
#include "core/errors.h"
#include "core/places.h"
#include "media/devices_module.h"
#include "media/mididevice.h"

#include <QDir>
#include <QLibrary>

#include <map>
#include <mutex>

namespace kvd {

namespace {

// These are the two entry points kept from a loaded module. The version entry is checked only
// while loading, so it is not stored.
struct Entries {
    media_module::MakeDeviceEntry make = nullptr;
    media_module::PreloadEntry preload = nullptr;
};

struct LoaderState {
    std::mutex mutex;
    QString dir; // empty: where the platform keeps it
    // Loaded once per file and never unloaded: its devices and its SoundFont live on in the run.
    std::map<QString, Entries> loaded;
};

// The function-local static is built on first use, and thread-safely, before any device is made.
LoaderState &State()
{
    static LoaderState state;
    return state;
}

QString PathIn(const QString &dir)
{
    // An empty dir falls back to MediaModuleDir(). QLibrary adds the platform's prefix and suffix
    // to the base name when it loads.
    return QDir(dir.isEmpty() ? MediaModuleDir() : dir).filePath(QLatin1String(media_module::BaseName));
}

std::string Native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdString();
}

Entries Module()
{
    LoaderState &state = State();
    // The lock is held across the whole load, so two threads asking at once load the file only
    // once. Entries are keyed by path, so a changed dir loads a second module beside the first.
    std::lock_guard lock(state.mutex);
    const QString path = PathIn(state.dir);
    if (const auto found = state.loaded.find(path); found != state.loaded.end())
        return found->second;

    // Without unload(), the library stays loaded after this QLibrary object goes out of scope.
    QLibrary library(path);
    if (!library.load())
        throw EMCIDeviceError("The media module \"" + Native(path) + "\" cannot be loaded: " +
                              library.errorString().toStdString());
    const auto version = reinterpret_cast<media_module::VersionEntry>(library.resolve(media_module::VersionName));
    Entries entries;
    entries.make = reinterpret_cast<media_module::MakeDeviceEntry>(library.resolve(media_module::MakeDeviceName));
    entries.preload = reinterpret_cast<media_module::PreloadEntry>(library.resolve(media_module::PreloadName));
    // A missing entry point or a different Version refuses the module. Nothing is cached, so the
    // next call tries to load it again.
    if (!version || !entries.make || !entries.preload || version() != media_module::Version) {
        // The file name is taken before unload, since it names the file actually found, with its
        // prefix and suffix.
        const std::string file = Native(library.fileName());
        library.unload();
        throw EMCIDeviceError("The media module \"" + file + "\" does not belong to this version of the program.");
    }
    state.loaded.emplace(path, entries);
    return entries;
}

std::unique_ptr<MediaDevice> MakeDevice(int kind)
{
    const Entries module = Module();
    std::exception_ptr error;
    std::unique_ptr<MediaDevice> device(module.make(kind, &error));
    // An error set inside the module is rethrown here with its own type. A null device without an
    // error still throws, so callers never get null.
    if (error)
        std::rethrow_exception(error);
    if (!device)
        throw EMCIDeviceError("The media module made no device.");
    return device;
}

} // namespace

QString MediaModulePath()
{
    LoaderState &state = State();
    // The lock guards dir against SetMediaModuleDir running on another thread.
    std::lock_guard lock(state.mutex);
    return PathIn(state.dir);
}

void SetMediaModuleDir(const QString &dir)
{
    LoaderState &state = State();
    std::lock_guard lock(state.mutex);
    state.dir = dir;
}

std::unique_ptr<MediaDevice> MakeMidiDevice()
{
    return MakeDevice(media_module::MidiKind);
}

std::unique_ptr<MediaDevice> MakeVideoDevice()
{
    return MakeDevice(media_module::VideoKind);
}

void PreloadSoundFont(const std::string &path)
{
    const Entries module = Module();
    std::exception_ptr error;
    // This uses the same error hand-back as MakeDevice.
    module.preload(path.c_str(), &error);
    if (error)
        std::rethrow_exception(error);
}

} // namespace kvd
