#pragma once
// What the two option dialogs share as windows: a fixed dialog frame with only a close box, the
// old dialog font, and centring on the screen at the first showing only.
#include <QWidget>

namespace kvd {

void SetDialogFrame(QWidget &window, int clientWidth, int clientHeight, bool stayOnTop);

// Centres the window on the screen it is about to appear on.
void CentreOnScreen(QWidget &window);

} // namespace kvd
