// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The standard 16-colour palette, in the order that the 16-colour pictures' indices use.
#include <QColor>

#include <array>

namespace kvd::gen {

inline constexpr std::array<QRgb, 16> Palette16{
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

} // namespace kvd::gen
