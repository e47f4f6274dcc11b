// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/display.h"

#include <QGuiApplication>
#include <QScreen>
#include <QString>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace kvd {

// On Windows, a missing key gives nothing, while a failed read or a non-string value gives empty
// text.
std::optional<std::string> DisplayDepthText()
{
#ifdef Q_OS_WIN
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_CONFIG, L"Display\\Settings", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    wchar_t buffer[64] = {};
    DWORD type = 0;
    // One wchar_t is held back so the zeroed buffer keeps a terminator even when the value fills
    // it: 64 two-byte characters make 128 bytes, of which 126 are offered.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    std::string text;
    if (RegQueryValueExW(key, L"BitsPerPixel", nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size) == ERROR_SUCCESS
        && (type == REG_SZ || type == REG_EXPAND_SZ))
        text = QString::fromWCharArray(buffer).toStdString();
    RegCloseKey(key);
    return text;
#else
    // No registry here: the screen itself knows its depth.
    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no primary screen the text is "0", not nothing.
    return std::to_string(screen ? screen->depth() : 0);
#endif
}

} // namespace kvd
