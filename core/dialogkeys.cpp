// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/dialogkeys.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace kvd {

bool EnterPressesTheFocusedButton(QWidget &dialog, QKeyEvent &event)
{
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter)
        return false;
    // A button without the default flags lets Enter pass to its window: this is where it lands.
    if (auto *button = qobject_cast<QPushButton *>(dialog.focusWidget()))
        button->click();
    event.accept();
    return true;
}

} // namespace kvd
