// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The side picture: Saint Basil's Cathedral on Red Square, 136 x 200 pixels.
#include <QImage>

namespace kvd::gen {

// 24 bits per pixel on a flat grey background that no pixel of the building shares, so the
// window can key the background out by the bottom-left pixel.
QImage DrawCathedralFull();

// Indexed, standard 16-colour palette only, on a silver (192,192,192) background.
QImage DrawCathedral16();

} // namespace kvd::gen
