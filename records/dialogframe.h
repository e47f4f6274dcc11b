// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the two option dialogs share as windows: a fixed dialog frame with only a close box, the
// old dialog font, and centring on the screen by the frame at the first showing only (PlaceCentred).
#include "core/platform.h"

#include <QWidget>

namespace kvd {

void SetDialogFrame(QWidget &window, int clientWidth, int clientHeight, bool stayOnTop);

} // namespace kvd
