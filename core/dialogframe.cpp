// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/dialogframe.h"

#include "core/fonts.h"

#include <QFont>

namespace kvd {

void SetDialogFrame(QWidget &window, int clientWidth, int clientHeight, bool stayOnTop)
{
    // CustomizeWindowHint drops the buttons a window gets by default, so the title bar keeps
    // only what is named here: no minimise, maximise or help button.
    Qt::WindowFlags flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint |
                            Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (stayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    window.setWindowFlags(flags);
    window.setFixedSize(clientWidth, clientHeight);
    window.setFont(WindowFont());
}

} // namespace kvd
