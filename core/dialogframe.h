// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A dialog's window: a fixed frame with only a close box, and the window font. Its place is
// core/windowplace.h's.
#include <QWidget>

namespace kvd {

void SetDialogFrame(QWidget &window, int clientWidth, int clientHeight, bool stayOnTop);

} // namespace kvd
