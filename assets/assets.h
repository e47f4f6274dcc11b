// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The game's pictures, embedded as resources under ":/assets/" (tiles, side pictures, the
// About picture and the program icon), and the two helpers that the windows need.
#include <QIcon>
#include <QImage>
#include <QPixmap>

namespace kvd {

// The program icon at every size it is drawn in (16, 32, 48, 64, 128 and 256 pixels) up to
// largest. The window takes the small ones: each size given to it is converted again for the
// window system at start-up.
QIcon ProgramIcon(int largest = 256);

// One of the pictures above by its path (":/assets/cathedral.png"), read from the pixels made
// of it at build time, in the form the screen draws (RGB32, or premultiplied ARGB32 where it
// has an alpha channel): no decoder and no image reader, whose search through the image
// plugins would open them all at start-up. A picture that is not there gives a null image.
QImage LoadPicture(const QString &path);

// The picture with every pixel of the colour of its bottom-left pixel made fully transparent;
// every other pixel keeps its colour exactly. An empty picture gives an empty pixmap.
// Needs a QGuiApplication, as every QPixmap does.
QPixmap TransparentPicture(const QImage &picture);

// The picture for a screen of the given pixel ratio, enlarged by the whole factor nearest to it
// without smoothing, so that on a high-density screen every pixel becomes a crisp block. A
// label would otherwise smooth it when it draws it.
QPixmap CrispPixmap(const QImage &picture, qreal devicePixelRatio);

} // namespace kvd
