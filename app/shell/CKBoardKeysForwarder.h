#pragma once
// The board's keys while a small window of ours holds the keyboard: an effect's editor
// bubble, with a plug-in's own editor in it. On stage a press must play whatever window is
// in front, so a key event that reaches a watched window goes to the key trigger dispatcher
// (CKKeyEventDispatch) before any control of the window sees it, unless the control that has
// the focus takes typed text (a text field, a spin box): as on the board window and under an
// alert, only a focused text field holds the board's keys back (but for the release of a key
// whose press reached the board: it always counts). By the same rule the board window's own
// keys that work cues and boards act from there too: Escape stops every sound, Tab and
// Shift+Tab show the next and the previous board (CKClipdeckWindow::handleWindowKey()), so
// what a key started a key can stop. Other keys the dispatcher declines (unbound keys, keys
// with other modifiers, the arrows a slider moves by) go on to the window's controls.
//
// A plug-in's own editor is another program's window inside ours on X11: while the pointer
// rests on it the X server would hand it the keys. The board's 32 keys are therefore kept
// for each watched window (keys::keepKeysForWindow), with Escape and Tab, and reach the
// board from there.
//
// Key triggers follow ClipdeckApplication's isForwardingEvents, as everywhere. A watched
// window that loses the focus releases the keys pressed, and one that gets it back
// the keys no longer held, as the board window does.
//
// Main thread only.

#include <QObject>
#include <QPointer>

class CKClipdeckWindow;
class QWidget;
class QWindow;

class CKBoardKeysForwarder : public QObject {
    Q_OBJECT
public:
    static CKBoardKeysForwarder& shared();

    // Hands window's key events to the board from now on (its native window is made when it
    // has none yet), until it is destroyed or unwatched.
    void watch(QWidget* window);
    void unwatch(QWidget* window);
    // The board window whose own keys (Escape, Tab, Shift+Tab) work from a watched window.
    void handWindowKeysTo(CKClipdeckWindow* board);

    // Whether a key event for window goes to the dispatcher first: no control of the window
    // that takes typed text has the focus.
    static bool offersKeysOf(const QWidget* window);
    // Whether control takes typed text (a line edit, a spin box, an editable text view): the
    // one kind of control that holds the board's keys back while it has the focus.
    static bool takesTypedText(const QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CKBoardKeysForwarder() = default;

    QPointer<CKClipdeckWindow> board_;
};
