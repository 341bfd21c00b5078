#pragma once
// The keyboard of a window that a modal dialog of ours blocks, handed on to that dialog on
// X11, in place of the platform's sheets, which belong to their window: whatever part of the
// window the user clicked, its keys go to its sheet.
// Qt drops every key event of a blocked window. When such a window gets the keyboard (the user
// clicked it, or a window manager gave it the focus) Qt asks the X server to move the focus on
// to the dialog, but with the time of the last event it read, which the server refuses as
// older than the change of focus it just made: the keyboard stays with the blocked window and
// every key is lost until the dialog is clicked. While a dialog is named here, the focus that
// comes to a window it blocks is moved to the dialog at once, at the server's own time.
//
// Main thread. Off X11 nothing is done.

class QWindow;

namespace keys {

// Moves the keyboard focus that comes to a window dialog blocks (as Qt's modality has it:
// every other window when it is application modal, the windows it stands on when window
// modal) on to dialog, while it shows, until endFocusHandOverTo(dialog); a dialog that goes
// ends it. Of the dialogs named, the one named last that shows and blocks the window takes
// the focus (an alert over a name sheet, then the sheet again once the alert is gone).
void handFocusOfBlockedWindowsTo(QWindow* dialog);
void endFocusHandOverTo(QWindow* dialog);

} // namespace keys
