// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The display: its colour depth, where the platform keeps it.
#include <optional>
#include <string>

namespace kvd {

// The display's colour depth as text. Windows: the value "BitsPerPixel" of
// HKEY_CURRENT_CONFIG\Display\Settings (no value: empty text; no key: nothing). Elsewhere: the
// primary screen's depth in decimal.
std::optional<std::string> DisplayDepthText();

} // namespace kvd
