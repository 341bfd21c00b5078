#pragma once
// For the trigger tests: the MIDI test support, and a window that hands its key events to the
// key dispatcher.

#include "clipdeck/CKKeyEventDispatch.h"

#include "midi/MIDITestSupport.h"

#include <QWidget>

namespace clipdeck::test {

// What the board window does with its events.
class BoardWindowStandIn : public QWidget {
protected:
    bool event(QEvent* event) override
    {
        return CKKeyEventDispatch::sharedDispatcher().handleWindowEvent(event) || QWidget::event(event);
    }
};

} // namespace clipdeck::test
