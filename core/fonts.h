// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The windows were laid out for "MS Sans Serif" 11 px and "Arial" 9 px, which a Linux desktop
// lacks. Each is mapped to free fonts whose widths come closest without passing theirs, so
// every caption fits the box the layout gives it:
//   FreeSans (a Helvetica design, as the old window font) is within 1 % of "MS Sans Serif"
//   on the layout's own captions and never wider where a box is tight;
//   Liberation Sans is made to Arial's metrics.
// Helvetica and Arial stand in on a Mac; Windows has the fonts themselves. DejaVu Sans is the
// last resort: it is wider, and some captions would be cut.
#include <QApplication>
#include <QFont>
#include <QStringList>

namespace kvd {

inline void MapWindowFonts()
{
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("FreeSans"), QStringLiteral("Helvetica"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Arial"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                QStringLiteral("FreeSans"), QStringLiteral("DejaVu Sans")});
}

// The font every window and box is laid out in.
inline QFont WindowFont()
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    return font;
}

// The mapping above, and menus and boxes in the window font too: one font family to load, as
// the layout intends.
inline void UseWindowFonts()
{
    MapWindowFonts();
    QApplication::setFont(WindowFont());
}

} // namespace kvd
