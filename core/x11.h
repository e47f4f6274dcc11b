// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Qt's own connection to the X server, for the few requests the game makes of it; the rooms of
// this floor include it themselves, and nothing above sees it. KVD_X11 tells whether it is there.
#include <QGuiApplication>

// X11: Qt's own connection to the server, and the XKB requests on it.
#if defined(KVD_HAVE_XCB) && QT_CONFIG(xcb)
#define KVD_X11 1
#include <xcb/xcb.h>
// The C header names a field "explicit", a keyword of C++ (Qt does the same around it).
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <cstring>
#include <memory>
#endif

#ifdef KVD_X11
namespace kvd {

inline xcb_connection_t *X11Connection()
{
    if (qGuiApp == nullptr)
        return nullptr;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

} // namespace kvd
#endif
