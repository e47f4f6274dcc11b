// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the ini reader: any bytes as the file, read and written through the same
// functions the options file uses. Besides crashes and hangs it stops on a broken promise: a
// written value must read back as written, no other key of the game may change, and the
// document of a change must give what the single-key functions give.
#include "records/initext.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::array<std::string_view, 4> kSections = {"Settings", "Beginner", "Normal",
                                                       "Expert"};
constexpr std::array<std::string_view, 6> kKeys = {"Anim", "ToBottom", "name1",
                                                   "score10", "lines9", "NAME1"};

bool Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::string_view section = kSections[data[0] % kSections.size()];
    const std::string_view key = kKeys[data[1] % kKeys.size()];
    std::size_t valueLength = data[2] % 40;
    data += 3;
    size -= 3;
    valueLength = valueLength < size ? valueLength : size;
    std::string value = kvd::ini::OneLine(
        std::string_view(reinterpret_cast<const char *>(data), valueLength));
    const std::string_view text(reinterpret_cast<const char *>(data) + valueLength,
                                size - valueLength);

    // Blanks around a value and a pair of quotes are not part of it when read; keep the value
    // free of them so that it must read back unchanged.
    while (!value.empty() && (Blank(value.front()) || value.front() == '"' || value.front() == '\''))
        value.erase(value.begin());
    while (!value.empty() && Blank(value.back()))
        value.pop_back();

    for (std::string_view s : kSections)
        for (std::string_view k : kKeys)
            if (auto v = kvd::ini::FindValue(text, s, k))
                (void)kvd::ini::ToInteger(*v);

    const std::string written = kvd::ini::SetValue(text, section, key, value);
    auto back = kvd::ini::FindValue(written, section, key);
    if (!back || *back != value.substr(0, 1023))
        std::abort();
    // Every other key of the game reads as before; the key just written may be spelt in
    // another case ("name1", "NAME1"), which is the same key.
    auto lower = [](std::string_view n) {
        std::string out(n);
        for (char &c : out)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return out;
    };
    for (std::string_view s : kSections) {
        for (std::string_view k : kKeys) {
            if (s == section && lower(k) == lower(key))
                continue;
            if (kvd::ini::FindValue(text, s, k) != kvd::ini::FindValue(written, s, k))
                std::abort();
        }
    }

    // The document that a change works on reads and writes as the single-key functions do.
    kvd::ini::Document doc{std::string(text)};
    for (std::string_view s : kSections)
        for (std::string_view k : kKeys)
            if (doc.Find(s, k) != kvd::ini::FindValue(text, s, k))
                std::abort();
    doc.Set(section, key, value);
    doc.Set(section, "fresh", value);
    if (doc.Text() != kvd::ini::SetValue(written, section, "fresh", value))
        std::abort();
    return 0;
}
