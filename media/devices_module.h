// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The media module: the real MIDI and video devices, built as a library of their own that the
// program loads the first time it makes a device or asks for the SoundFont. FluidSynth and Qt
// Multimedia bring some fifty shared libraries; linked into the program they would be loaded,
// relocated and initialised at every start, whether the player ever hears a note or not.
//
// The module exports a few functions of C linkage, found by name. The program's loader
// (media/devices_loader.cpp) defines MakeMidiDevice, MakeVideoDevice and PreloadSoundFont on top
// of them; the tests of the devices link the devices themselves instead.
#include "media/mediaplayer.h"

#include <QString>

#include <exception>

#if defined(_WIN32)
#define KVD_MEDIA_EXPORT __declspec(dllexport)
#else
#define KVD_MEDIA_EXPORT __attribute__((visibility("default")))
#endif

namespace kvd {

namespace media_module {

// Program and module come from one build; a module left over from another one is refused.
inline constexpr int Version = 1;

// The kinds as the module's entry points number them.
inline constexpr int MidiKind = 0;
inline constexpr int VideoKind = 1;

// No exception may leave a function of C linkage (some compilers assume none does): each entry
// point hands a failure back through `error`, and the loader rethrows it in the program, where
// it is caught by its type as if the device had been made there.
using VersionEntry = int (*)();
// A new device of the kind, owned by the caller; null with `error` set when it cannot be made.
using MakeDeviceEntry = MediaDevice *(*)(int kind, std::exception_ptr *error);
// PreloadSoundFont(path).
using PreloadEntry = void (*)(const char *path, std::exception_ptr *error);

inline constexpr char VersionName[] = "kvd_media_version";
inline constexpr char MakeDeviceName[] = "kvd_media_make_device";
inline constexpr char PreloadName[] = "kvd_media_preload_soundfont";

// The module's file name without the platform's prefix and suffix.
inline constexpr char BaseName[] = "kvadrol-media";

} // namespace media_module

// The loader's side (programs that link the loader only).

// The module's file, without the platform's suffix, in the folder of the program file unless
// SetMediaModuleDir named another one.
QString MediaModulePath();

// Tests point the loader at another folder; empty restores the program folder. A module
// already loaded from a folder stays loaded.
void SetMediaModuleDir(const QString &dir);

} // namespace kvd
