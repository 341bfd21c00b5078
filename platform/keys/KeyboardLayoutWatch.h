#pragma once
// Tells when the keyboard layout changes while the program runs, so that key captions follow
// it: the X server's keyboard notifications on X11 (a new keymap, or another layout group
// chosen), which Qt's own X11 layer does not pass on to widgets; a QEvent::KeyboardLayoutChange
// that a window receives (layoutEventArrived()); and the input method's locale change. Each
// change reloads the layout of KeyCodeTranslation.h first, then announces layoutChanged()
// once, on the next pass of the event loop, however many of these reported it together.
//
// Main thread.

#include <QObject>

#include <cstdint>

namespace keys {

// Whether an X11 event, as Qt's native event filters receive it, tells of a layout change: an
// XKB new-keyboard or map notification, or a state notification whose layout group changed
// (not one for a modifier press). xkbEventBase is the XKB extension's first event code.
bool isX11LayoutChange(const void* xcbEvent, uint8_t xkbEventBase);

class KeyboardLayoutWatch : public QObject {
    Q_OBJECT
public:
    // The program's watch, made (and its X11 filter installed) on first use.
    static KeyboardLayoutWatch& shared();

    // A window received QEvent::KeyboardLayoutChange (or a test injects a change).
    void layoutEventArrived();

signals:
    // The layout was reloaded: captions made before are stale.
    void layoutChanged();

private:
    KeyboardLayoutWatch();
    void scheduleReload();

    bool reloadScheduled_ = false;
};

} // namespace keys
