// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Enter in the game's option dialogs, which have no default button: it presses the button that
// has the focus, and nothing anywhere else in the dialog, so that Enter in a text box or on a
// check box confirms nothing behind the player's back. Both dialogs take it from here alike.
class QKeyEvent;
class QWidget;

namespace kvd {

// For a dialog's keyPressEvent: true when the key was Enter or Return, which is then taken
// whether or not a button had the focus; false for any other key, which is left to the dialog.
bool EnterPressesTheFocusedButton(QWidget &dialog, QKeyEvent &event);

} // namespace kvd
