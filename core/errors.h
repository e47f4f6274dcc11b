// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The failures that reach the player's error box. Every one carries the text the box shows.
#include <stdexcept>
#include <string>

namespace kvd {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that should have been an integer ("'abc' is not a valid integer value").
class EConvertError : public Error {
public:
    using Error::Error;
};

// The options file refused a write ("Unable to write to <path>").
class EIniFileError : public Error {
public:
    using Error::Error;
};

// A media device failed: missing file, unknown format, no output, no SoundFont.
class EMCIDeviceError : public Error {
public:
    using Error::Error;
};

} // namespace kvd
