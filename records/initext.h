// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The ini format as the Windows private-profile functions read and write it, on the raw bytes of
// the file (Windows-1252). No files and no Qt here, so the reader can be fuzzed and timed alone.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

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

// One reading of a whole file for many reads and changes. Reads and changes give exactly what
// FindValue and SetValue would give on the text with every earlier change applied, one after
// the other; but the text is scanned once, the sections' keys are indexed when first asked for,
// and the changes are put in as the text is written out. A score entry is some thirty changes, and on a
// large file each SetValue would copy the whole text again.
// Names must not make another kind of line of their own: a section name holds no "]", a key no
// "=" and does not begin with "[" or ";", and nothing holds a line break (see OneLine).
class Document {
public:
    explicit Document(std::string text);

    std::optional<std::string> Find(std::string_view section, std::string_view key,
                                    std::size_t maxChars = 1023) const;
    void Set(std::string_view section, std::string_view key, std::string_view value);
    std::string Text() const;
    // The same text in pieces, in order, each handed to write until it returns false; the
    // result is whether every piece was taken. A large file is written without a copy of it.
    bool WriteText(const std::function<bool(std::string_view)> &write) const;
    std::size_t TextSize() const;
    // Whether Set was called at all; a change may well give the same bytes again.
    bool Changed() const { return changed_; }

private:
    struct KeyLine {
        std::size_t valueAt;              // the byte after the equals sign
        std::size_t end;                  // the end of the line's text
        std::optional<std::string> value; // set by a change
    };
    struct Added {
        std::string key;   // as given, blanks removed
        std::string folded;
        std::string value;
    };
    struct Section {
        std::string name;        // as given, for a section that the changes add
        std::size_t bodyBegin = 0;
        std::size_t bodyEnd = 0; // the next section's heading, or the end of the text
        bool added = false;
        bool indexed = false;
        std::unordered_map<std::string, std::size_t> keys; // folded name -> its first line
        std::vector<KeyLine> lines;
        std::size_t insertAt = 0;    // after the last line that is not blank
        bool insertNeedsEol = false; // that line ends the text without a line ending
        std::vector<Added> entries;  // keys the changes add, in order
    };

    Section *Lookup(std::string_view section) const;
    void Index(Section &s) const;

    std::string text_;
    std::string_view eol_;
    mutable std::vector<Section> sections_; // the first of each name, then the added ones
    std::unordered_map<std::string, std::size_t> byName_;
    bool changed_ = false;
};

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
