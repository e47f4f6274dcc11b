// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/keystate.h"

#include "x11.h"

namespace kvd {

// Any step that fails gives false: no X11 connection, an XKB request with no reply, or a server
// without XKB.
bool RequestDetectableAutoRepeat()
{
#ifdef KVD_X11
    xcb_connection_t *connection = X11Connection();
    if (connection == nullptr)
        return false;
    const Reply<xcb_xkb_use_extension_reply_t> xkb(xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr));
    if (!xkb || !xkb->supported)
        return false;
    const std::uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    // The flag is passed as both the mask of flags to change and their new value, so only this one
    // is switched on. The reply holds the flags now in force, which tells whether the server took
    // it.
    const Reply<xcb_xkb_per_client_flags_reply_t> flags(xcb_xkb_per_client_flags_reply(
        connection, xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
    return flags && (flags->value & flag) != 0;
#else
    return false;
#endif
}

std::optional<bool> KeyHeldNow(quint32 nativeScanCode)
{
#ifdef KVD_X11
    xcb_connection_t *connection = X11Connection();
    // The server's keymap has one bit for each key code up to 255, so a code outside 1..255 gets
    // nothing.
    if (connection == nullptr || nativeScanCode == 0 || nativeScanCode > 255)
        return std::nullopt;
    const Reply<xcb_query_keymap_reply_t> keymap(
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr));
    if (!keymap)
        return std::nullopt;
    // Scan code 38, for example, is bit 38 % 8 = 6 of byte 38 / 8 = 4.
    return (keymap->keys[nativeScanCode / 8] & (1u << (nativeScanCode % 8))) != 0;
#else
    Q_UNUSED(nativeScanCode);
    return std::nullopt;
#endif
}

} // namespace kvd
