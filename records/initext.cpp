// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/initext.h"

#include "core/digits.h"

#include <algorithm>
#include <cstring>

namespace kvd::ini {

namespace {

bool IsBlank(char c)
{
    // What the C library's isspace counts, less the line feed that ends a line: a CR before it
    // and a stray CR at the end of a line are blanks too.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Works on a view, so nothing is copied and the result points into the same storage as s; an
// all-blank string gives an empty view.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Lower case in Windows-1252: ASCII, the accented Latin-1 letters and the few letters that the
// code page keeps in 0x80..0x9F.
unsigned char Fold(unsigned char c)
{
    // ASCII capitals sit 32 below their small letters: 'A' (0x41) gives 'a' (0x61).
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c + 32);
    // The Latin-1 capitals 0xC0..0xDE are also 32 below their small letters: 0xC5 Å gives 0xE5 å.
    // The multiplication sign 0xD7 has no case and stays as it is.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<unsigned char>(c + 32);
    // Of the code page's letters in 0x80..0x9F, three capitals lie 16 below their small letters.
    // Ÿ's small letter is 0xFF in the Latin-1 range instead.
    switch (c) {
    case 0x8A: return 0x9A; // Š
    case 0x8C: return 0x9C; // Œ
    case 0x8E: return 0x9E; // Ž
    case 0x9F: return 0xFF; // Ÿ
    default: return c;
    }
}

// Compares names byte by byte after folding. Folding maps one byte to one byte, so names of
// different lengths can never match: "expert" and "EXPERT" match, "Expert " does not.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The keys of byName_ and of each section's keys map are folded this way, so a lookup in those
// maps agrees with SameName.
std::string Folded(std::string_view name)
{
    std::string out(name);
    for (char &c : out)
        c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
    return out;
}

// A value as read: blanks around it and one pair of matching quotes taken off.
std::string ValueAsRead(std::string_view value, std::size_t maxChars)
{
    // Blanks are trimmed before the quotes are looked for, so blanks inside the quotes survive: `=
    // " a "` reads as " a ".
    value = Trim(value);
    // The quotes must match and there must be two of them: "x" reads as x, but 'x" and a lone
    // quote stay as they are.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    // maxChars counts bytes after unquoting; a limit past the end keeps the whole value.
    return std::string(value.substr(0, maxChars));
}

// Other covers blank lines, comments and any line with neither a closed heading nor an equals
// sign.
enum class Kind { Other, Section, Key };

// Every offset is into the whole text, not into the line, so callers can cut the text directly
// with it.
struct Line {
    std::size_t begin = 0;   // first byte of the line
    std::size_t end = 0;     // end of its text, line ending excluded
    std::size_t next = 0;    // first byte of the next line
    Kind kind = Kind::Other;
    std::string_view name;   // section or key name, blanks removed
    std::size_t valueAt = 0; // for a key: the byte after its equals sign
};

// One line starting at pos; pos must be below text.size().
Line ReadLine(std::string_view text, std::size_t pos)
{
    Line line;
    line.begin = pos;
    const void *lf = std::memchr(text.data() + pos, '\n', text.size() - pos);
    if (lf) {
        line.next = static_cast<std::size_t>(static_cast<const char *>(lf) - text.data()) + 1;
        line.end = line.next - 1;
        // The check on pos keeps a line that is only "\n" from stepping back before its own start.
        if (line.end > pos && text[line.end - 1] == '\r')
            --line.end;
    } else {
        // A last line without a line feed has next == end == size. Callers test next == end to
        // learn that the line has no ending.
        line.next = line.end = text.size();
    }
    std::string_view body = text.substr(pos, line.end - pos);
    std::size_t lead = 0;
    while (lead < body.size() && IsBlank(body[lead]))
        ++lead;
    if (lead == body.size())
        return line;
    // A '[' without ']' makes the line Other, even when it holds an '='. "[ Expert ] x" gives the
    // name Expert, and the text after ']' is ignored.
    if (body[lead] == '[') {
        std::size_t close = body.find(']', lead + 1);
        if (close != std::string_view::npos) {
            line.kind = Kind::Section;
            line.name = Trim(body.substr(lead + 1, close - lead - 1));
        }
        return line;
    }
    // Only a ';' at the start marks a comment; a ';' further on is part of the value.
    if (body[lead] == ';')
        return line;
    // The name runs to the first '=', so a name never holds one but a value may: "a=b=c" is key a
    // with value b=c.
    std::size_t eq = body.find('=', lead);
    if (eq == std::string_view::npos)
        return line;
    line.kind = Kind::Key;
    line.name = Trim(body.substr(lead, eq - lead));
    // eq counts from the start of body, which begins at pos, hence pos + eq + 1.
    line.valueAt = pos + eq + 1;
    return line;
}

// Decided by the first line feed only; text with none, the empty text among it, gets CRLF.
std::string_view LineEnding(std::string_view text)
{
    std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos)
        return "\r\n";
    return lf > 0 && text[lf - 1] == '\r' ? std::string_view("\r\n") : std::string_view("\n");
}

} // namespace

// Scans the text from its start on each call, without keeping an index.
std::optional<std::string> FindValue(std::string_view text, std::string_view section,
                                     std::string_view key, std::size_t maxChars)
{
    section = Trim(section);
    key = Trim(key);
    bool inside = false;
    for (std::size_t pos = 0; pos < text.size();) {
        Line line = ReadLine(text, pos);
        pos = line.next;
        if (line.kind == Kind::Section) {
            // Leaving the first section of that name ends the search. A key repeated there gives
            // its first value, and a later section of the same name is never searched.
            if (inside)
                return std::nullopt; // only the first section of that name counts
            inside = SameName(line.name, section);
        } else if (inside && line.kind == Kind::Key && SameName(line.name, key)) {
            return ValueAsRead(text.substr(line.valueAt, line.end - line.valueAt), maxChars);
        }
    }
    return std::nullopt;
}

// Returns the whole text with one key changed or added, keeping every other byte as it was.
std::string SetValue(std::string_view text, std::string_view section, std::string_view key,
                     std::string_view value)
{
    section = Trim(section);
    key = Trim(key);
    const std::string_view eol = LineEnding(text);

    bool inside = false;
    bool found = false;
    std::size_t insertAt = 0;       // after the last non-blank line of the section
    bool insertNeedsEol = false;    // that line is the last of the file and has no line ending
    for (std::size_t pos = 0; pos < text.size();) {
        Line line = ReadLine(text, pos);
        pos = line.next;
        // Only the first section of the name is edited; the next heading ends it.
        if (line.kind == Kind::Section) {
            if (inside)
                break;
            inside = SameName(line.name, section);
            if (inside) {
                found = true;
                insertAt = line.next;
                // A heading on the last line without a line ending needs one before the new key.
                insertNeedsEol = line.next == line.end;
            }
            continue;
        }
        if (!inside)
            continue;
        // Only the bytes from the equals sign to the line end are replaced. The key's spelling and
        // the line ending stay, but blanks after '=' go: "Score1 = 5" set to 7 gives "Score1 =7".
        if (line.kind == Kind::Key && SameName(line.name, key)) {
            std::string out;
            out.reserve(text.size() + value.size());
            out.append(text.substr(0, line.valueAt));
            out.append(value);
            out.append(text.substr(line.end));
            return out;
        }
        // Blank lines at the end of a section do not move insertAt, so a new key follows the
        // section's last entry and the blank separator stays after it.
        if (!Trim(text.substr(line.begin, line.end - line.begin)).empty()) {
            insertAt = line.next;
            insertNeedsEol = line.next == line.end;
        }
    }

    std::string entry;
    entry.append(key).append("=").append(value).append(eol);
    std::string out;
    out.reserve(text.size() + entry.size() + section.size() + 8);
    if (found) {
        out.append(text.substr(0, insertAt));
        if (insertNeedsEol)
            out.append(eol);
        out.append(entry);
        out.append(text.substr(insertAt));
        return out;
    }
    // With no such section, the section is appended. Empty text gives "[s]\r\nk=v\r\n", and text
    // without a final line feed gets one first.
    out.append(text);
    if (!text.empty() && text.back() != '\n')
        out.append(eol);
    out.append("[").append(section).append("]").append(eol).append(entry);
    return out;
}

Document::Document(std::string text) : text_(std::move(text)), eol_(LineEnding(text_))
{
    // Marks that no section is open. A repeated heading leaves open at kNone, so its lines are
    // never counted as part of the first section of that name.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t open = kNone;
    const std::size_t size = text_.size();
    for (std::size_t pos = 0; pos < size;) {
        // Only the headings matter here, and most lines of a large file are not one: past
        // their first byte they are only searched for their end.
        std::size_t lead = pos;
        while (lead < size && IsBlank(text_[lead]))
            ++lead;
        // Lines whose first non-blank byte is not '[' are skipped with memchr alone.
        if (lead == size || text_[lead] != '[') {
            const void *lf = std::memchr(text_.data() + lead, '\n', size - lead);
            pos = lf ? static_cast<std::size_t>(static_cast<const char *>(lf) - text_.data()) + 1
                     : size;
            continue;
        }
        Line line = ReadLine(text_, pos);
        pos = line.next;
        if (line.kind != Kind::Section)
            continue;
        // The open section ends where this heading begins, whether the heading is new or a repeat.
        if (open != kNone)
            sections_[open].bodyEnd = line.begin;
        open = kNone;
        // Only the first section of a name counts; a later one just ends the one before.
        if (byName_.try_emplace(Folded(line.name), sections_.size()).second) {
            open = sections_.size();
            Section &s = sections_.emplace_back();
            // insertAt starts right after the heading; Index later moves it past the section's
            // last non-blank line.
            s.bodyBegin = s.insertAt = line.next;
            s.insertNeedsEol = line.next == line.end;
        }
    }
    // The last section runs to the end of the text.
    if (open != kNone)
        sections_[open].bodyEnd = size;
}

// Sections are indexed on their first lookup only, so a large file pays for just the sections
// actually used. Gives nullptr when there is no section of that name.
Document::Section *Document::Lookup(std::string_view section) const
{
    auto it = byName_.find(Folded(Trim(section)));
    if (it == byName_.end())
        return nullptr;
    Section &s = sections_[it->second];
    if (!s.indexed)
        Index(s);
    return &s;
}

// The first key of a name wins, as in FindValue. Its line keeps the offsets of its value, and no
// new value until Set gives one.
void Document::Index(Section &s) const
{
    s.indexed = true;
    for (std::size_t pos = s.bodyBegin; pos < s.bodyEnd;) {
        Line line = ReadLine(text_, pos);
        pos = line.next;
        if (line.kind == Kind::Key && s.keys.try_emplace(Folded(line.name), s.lines.size()).second)
            s.lines.push_back({line.valueAt, line.end, std::nullopt});
        if (!Trim(std::string_view(text_).substr(line.begin, line.end - line.begin)).empty()) {
            s.insertAt = line.next;
            s.insertNeedsEol = line.next == line.end;
        }
    }
}

// An edited value wins over the text. A key added by Set is found among the entries. All of them
// pass through ValueAsRead, so a value reads back as it would from the written text.
std::optional<std::string> Document::Find(std::string_view section, std::string_view key,
                                          std::size_t maxChars) const
{
    const Section *s = Lookup(section);
    if (!s)
        return std::nullopt;
    const std::string folded = Folded(Trim(key));
    if (auto it = s->keys.find(folded); it != s->keys.end()) {
        const KeyLine &line = s->lines[it->second];
        if (line.value)
            return ValueAsRead(*line.value, maxChars);
        return ValueAsRead(std::string_view(text_).substr(line.valueAt, line.end - line.valueAt),
                           maxChars);
    }
    for (const Added &entry : s->entries) {
        if (entry.folded == folded)
            return ValueAsRead(entry.value, maxChars);
    }
    return std::nullopt;
}

// changed_ is set on every call, even when the value is the same.
void Document::Set(std::string_view section, std::string_view key, std::string_view value)
{
    changed_ = true;
    section = Trim(section);
    key = Trim(key);
    Section *s = Lookup(section);
    // A new section has no body in the text; it is marked indexed so that Lookup never scans for
    // it, and keeps the caller's spelling of its name.
    if (!s) {
        byName_.emplace(Folded(section), sections_.size());
        s = &sections_.emplace_back();
        s->name = section;
        s->added = true;
        s->indexed = true;
    }
    std::string folded = Folded(key);
    if (auto it = s->keys.find(folded); it != s->keys.end()) {
        s->lines[it->second].value = std::string(value);
        return;
    }
    // Setting an added key again replaces its value instead of adding a second line.
    for (Added &entry : s->entries) {
        if (entry.folded == folded) {
            entry.value = value;
            return;
        }
    }
    s->entries.push_back({std::string(key), std::move(folded), std::string(value)});
}

// Streams the text in pieces and stops at the first piece write refuses. Edited values and new
// keys are spliced into the original text, and new sections follow at the end.
bool Document::WriteText(const std::function<bool(std::string_view)> &write) const
{
    struct Splice {
        std::size_t begin;
        std::size_t end;
        int order; // a value that ends where new keys go comes before them
        const Section *section; // new keys of this section, or
        const std::string *value; // the new value of a line
    };
    std::vector<Splice> splices;
    for (const Section &s : sections_) {
        if (s.added)
            continue;
        for (const KeyLine &line : s.lines) {
            if (line.value)
                splices.push_back({line.valueAt, line.end, 0, nullptr, &*line.value});
        }
        if (!s.entries.empty())
            splices.push_back({s.insertAt, s.insertAt, 1, &s, nullptr});
    }
    // Equal starts happen only when an empty value on a last line without an ending sits where new
    // keys go: "k=" at the end of the text. The value comes first, then the line ending, then the
    // keys.
    std::sort(splices.begin(), splices.end(), [](const Splice &a, const Splice &b) {
        return a.begin != b.begin ? a.begin < b.begin : a.order < b.order;
    });
    auto entries = [&](const Section &s) {
        for (const Added &entry : s.entries) {
            if (!write(entry.key) || !write("=") || !write(entry.value) || !write(eol_))
                return false;
        }
        return true;
    };
    const std::string_view text(text_);
    std::size_t pos = 0;
    bool endsWithLf = false; // of what is written so far, when anything is
    bool empty = true;
    // Empty pieces are skipped so that they do not change whether the output ends in a line feed.
    auto put = [&](std::string_view piece) {
        if (piece.empty())
            return true;
        empty = false;
        endsWithLf = piece.back() == '\n';
        return write(piece);
    };
    for (const Splice &splice : splices) {
        if (!put(text.substr(pos, splice.begin - pos)))
            return false;
        if (splice.value) {
            if (!put(*splice.value))
                return false;
        } else {
            if (splice.section->insertNeedsEol && !put(eol_))
                return false;
            if (!entries(*splice.section))
                return false;
            // A splice exists only for a section with new entries, and each entry ends with eol_,
            // so the output now ends in a line feed.
            empty = false;
            endsWithLf = true;
        }
        // Jumping past the replaced value keeps the original line ending.
        pos = splice.end;
    }
    if (!put(text.substr(pos)))
        return false;
    for (const Section &s : sections_) {
        if (!s.added)
            continue;
        // A new section's heading starts on its own line; nothing is put before it when the output
        // is still empty.
        if (!empty && !endsWithLf && !put(eol_))
            return false;
        if (!put("[") || !put(s.name) || !put("]") || !put(eol_) || !entries(s))
            return false;
        empty = false;
        endsWithLf = true;
    }
    return true;
}

// Runs the same writer only to count, so Text reserves its size exactly once.
std::size_t Document::TextSize() const
{
    std::size_t size = 0;
    WriteText([&](std::string_view piece) {
        size += piece.size();
        return true;
    });
    return size;
}

std::string Document::Text() const
{
    std::string out;
    out.reserve(TextSize());
    WriteText([&](std::string_view piece) {
        out.append(piece);
        return true;
    });
    return out;
}

// Turns line breaks into spaces so that a value cannot split into several lines: "a\r\nb" gives "a
// b", "a\n\rb" gives "a  b".
std::string OneLine(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n')
            continue; // the LF that follows stands for the pair
        out.push_back(c == '\r' || c == '\n' ? ' ' : c);
    }
    return out;
}

std::optional<std::int32_t> ToInteger(std::string_view text)
{
    bool hex = false;
    // "0x" is recognised only at the very start and only with digits after it. '$' may follow
    // leading spaces.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        hex = true;
    } else {
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        if (!text.empty() && text.front() == '$') {
            text.remove_prefix(1);
            hex = true;
        }
    }
    if (hex) {
        const std::optional<std::uint64_t> v = Digits(text, 16, 0xFFFFFFFFull);
        if (!v)
            return std::nullopt;
        // Hex takes the 32 bits as they stand: "$FFFFFFFF" gives -1.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(*v));
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // The bound for a minus sign is one larger, so "-2147483648" fits. 0u - 2147483648u is
    // 2147483648u, which becomes the least int32.
    const std::optional<std::uint64_t> v = Digits(text, 10, negative ? 2147483648ull : 2147483647ull);
    if (!v)
        return std::nullopt;
    return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(*v)) : static_cast<std::int32_t>(*v);
}

// Plain decimal, with a '-' only for negatives, which ToInteger reads back.
std::string FromInteger(std::int32_t value)
{
    return std::to_string(value);
}

} // namespace kvd::ini
