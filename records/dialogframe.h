// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the two option dialogs share as windows: a fixed dialog frame with only a close box, and
// the old dialog font. Their place is core/windowplace.h's.
#include <QWidget>

namespace kvd {

void SetDialogFrame(QWidget &window, int clientWidth, int clientHeight, bool stayOnTop);

} // namespace kvd
