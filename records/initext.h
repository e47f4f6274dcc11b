#pragma once
// The ini format as the Windows private-profile functions read and write it, on the raw bytes of
// the file (Windows-1252). No files and no Qt here, so the reader can be fuzzed and timed alone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvd::ini {

// The value of key in section, blanks around it removed and one pair of matching quotes taken
// off, at most maxChars bytes. Section and key names are matched without regard to case (in
// Windows-1252) and blanks around them are ignored. The first matching section and, within it,
// the first matching key win. Nothing when the section or the key is missing.
std::optional<std::string> FindValue(std::string_view text, std::string_view section,
                                     std::string_view key, std::size_t maxChars = 1023);

// The text with key in section set to value: an existing key keeps its line and spelling and
// gets the new value; a missing key is added after the last line of its section; a missing
// section is added at the end. Every other byte stays as it was. New lines take the file's own
// line ending (CRLF when it has none yet). value must hold no line break (see OneLine).
std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     std::string_view value);

// A value as a single line: every CR, LF or CRLF becomes one blank. A line break written as it
// is would end the value there and turn the rest into keys or sections of its own.
std::string OneLine(std::string_view value);

// The integer conversion of the options file: a text longer than two characters that begins
// with "0x" or "0X" is hexadecimal digits; otherwise leading blanks, then an optional sign and
// decimal digits, or "$" and hexadecimal digits. Decimal must fit a signed 32-bit integer; up to
// eight hexadecimal digits are taken as the 32-bit pattern ("$FFFFFFFF" is -1). Nothing for a
// text that does not convert, the empty text included.
std::optional<std::int32_t> ToInteger(std::string_view text);

// Decimal text with a minus sign when negative, no leading zeros or blanks.
std::string FromInteger(std::int32_t value);

} // namespace kvd::ini
