#include "app/shell/CKBoardKeysForwarder.h"

#include "app/shell/CKClipdeckWindow.h"
#include "app/shell/ClipdeckApplication.h"

#include "clipdeck/CKKeyEventDispatch.h"

#include "platform/keys/NativeKeyGrab.h"
#include "platform/keys/VirtualKeyCodes.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include <vector>

namespace {

// X key codes (evdev + 8) of Escape and Tab: keys by their place, whatever the layout.
constexpr uint32_t kEscapeScanCode = 9;
constexpr uint32_t kTabScanCode = 23;

// The scan codes of the keys that work the board: every key a sound or a key cap can be
// bound to, Escape and Tab.
const std::vector<uint32_t>& boardScanCodes()
{
    static const std::vector<uint32_t> codes = [] {
        std::vector<uint32_t> result{kEscapeScanCode, kTabScanCode};
        for (const uint16_t keyCode : CKKeyEventDispatch::kGridKeyCodes)
            if (const uint32_t scanCode = keys::scanCodeForVirtualKeyCode(keyCode))
                result.push_back(scanCode);
        return result;
    }();
    return codes;
}

// The board window's own keys that work cues and boards, as opposed to those a control of an
// editor needs (the arrows move its sliders).
bool worksCuesOrBoards(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    default:
        return false;
    }
}

const char* const kWidgetProperty = "clipdeckBoardKeysWidget";

} // namespace

CKBoardKeysForwarder& CKBoardKeysForwarder::shared()
{
    static CKBoardKeysForwarder forwarder;
    return forwarder;
}

void CKBoardKeysForwarder::watch(QWidget* window)
{
    if (!window)
        return;
    window = window->window();
    window->winId(); // the window's QWindow, made now if need be
    QWindow* handle = window->windowHandle();
    if (!handle)
        return;
    // Events come to the QWindow before any widget of it: the one place that sees each once.
    handle->setProperty(kWidgetProperty, QVariant::fromValue(static_cast<QObject*>(window)));
    handle->installEventFilter(this);
    keys::keepKeysForWindow(handle, boardScanCodes());
}

void CKBoardKeysForwarder::unwatch(QWidget* window)
{
    if (!window || !window->window()->windowHandle())
        return;
    QWindow* handle = window->window()->windowHandle();
    handle->removeEventFilter(this);
    handle->setProperty(kWidgetProperty, QVariant());
    keys::releaseKeysOfWindow(handle, boardScanCodes());
}

void CKBoardKeysForwarder::handWindowKeysTo(CKClipdeckWindow* board)
{
    board_ = board;
}

bool CKBoardKeysForwarder::offersKeysOf(const QWidget* window)
{
    const QWidget* focus = window ? window->focusWidget() : nullptr;
    return !focus || !takesTypedText(focus);
}

bool CKBoardKeysForwarder::takesTypedText(const QWidget* control)
{
    // Every control that takes typed text (line edits, spin boxes, editable text views) takes
    // input methods; sliders, buttons, check boxes, tables and menus do not.
    return control && control->testAttribute(Qt::WA_InputMethodEnabled);
}

bool CKBoardKeysForwarder::eventFilter(QObject* watched, QEvent* event)
{
    const auto* window = qobject_cast<QWidget*>(watched->property(kWidgetProperty).value<QObject*>());
    if (!window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // The release of a key whose press reached the board counts even where a text field
        // has the focus by now.
        const ClipdeckApplication* application = ClipdeckApplication::sharedApplication();
        const bool triggersOn = application && application->isForwardingEvents() && offersKeysOf(window);
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        CKKeyEventDispatch& dispatcher = CKKeyEventDispatch::sharedDispatcher();
        const CKKeyEventDispatch::KeyStroke stroke = dispatcher.strokeOf(keyEvent);
        if (dispatcher.handleKeyEvent(keyEvent, stroke, triggersOn))
            return true;
        if (triggersOn && board_ && worksCuesOrBoards(keyEvent) &&
            board_->handleWindowKey(keyEvent, stroke == CKKeyEventDispatch::KeyStroke::Repeat))
            return true;
        break;
    }
    case QEvent::FocusOut:
    case QEvent::FocusIn:
        // Forgets the keys held; back, the keys whose releases went elsewhere.
        CKKeyEventDispatch::sharedDispatcher().handleWindowEvent(event);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
