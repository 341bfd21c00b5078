#include "platform/keys/BlockedWindowFocus.h"

#include "platform/keys/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QWindow>

#include <xcb/xcb.h>

#include <vector>

namespace keys {

namespace {

// The window's parent, else the window it is transient for: the chain Qt's modality follows.
const QWindow* above(const QWindow* window)
{
    return window->parent() ? window->parent() : window->transientParent();
}

// Whether Qt's modality keeps the window's input from it for the dialog.
bool blocks(const QWindow* dialog, const QWindow* window)
{
    for (const QWindow* w = window; w; w = above(w))
        if (w == dialog)
            return false; // the dialog itself, or a window of it
    if (dialog->modality() == Qt::ApplicationModal)
        return true;
    if (dialog->modality() != Qt::WindowModal)
        return false;
    // Window modal: blocked when the window, or a window it belongs to, is one the dialog
    // stands on.
    for (const QWindow* w = window; w; w = above(w))
        for (const QWindow* m = above(dialog); m; m = above(m))
            if (m == w)
                return true;
    return false;
}

// The window of ours with that native id (only windows that have one are asked).
const QWindow* windowWithId(xcb_window_t id)
{
    for (const QWindow* window : QGuiApplication::allWindows())
        if (window->handle() && xcb_window_t(window->winId()) == id)
            return window;
    return nullptr;
}

class FocusRelay : public QAbstractNativeEventFilter {
public:
    static FocusRelay& shared()
    {
        static FocusRelay relay;
        return relay;
    }

    void addDialog(QWindow* dialog)
    {
        // Installed on the application object of the time (a test makes several in turn).
        if (installedOn_ != QCoreApplication::instance()) {
            installedOn_ = QCoreApplication::instance();
            installedOn_->installNativeEventFilter(this);
        }
        removeDialog(dialog);
        dialogs_.emplace_back(dialog);
    }

    void removeDialog(QWindow* dialog)
    {
        // Dialogs gone are dropped on the way.
        std::erase_if(dialogs_, [dialog](const QPointer<QWindow>& named) { return !named || named == dialog; });
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (dialogs_.empty() || eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_FOCUS_IN)
            return false;
        const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
        // Told only because the pointer is in the window: the focus itself did not move.
        if (focus->detail == XCB_NOTIFY_DETAIL_POINTER)
            return false;
        const QWindow* window = windowWithId(focus->event);
        xcb_connection_t* connection = qtX11Connection();
        if (!window || !connection)
            return false;
        for (auto named = dialogs_.rbegin(); named != dialogs_.rend(); ++named) {
            QWindow* dialog = *named;
            if (!dialog || !dialog->isExposed() || !blocks(dialog, window))
                continue;
            xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(dialog->winId()), XCB_CURRENT_TIME);
            xcb_flush(connection);
            break;
        }
        return false; // Qt reads it too: the dialog's focus follows at once
    }

private:
    FocusRelay() = default;
    ~FocusRelay() override
    {
        if (installedOn_)
            installedOn_->removeNativeEventFilter(this);
    }

    // In the order they were named.
    std::vector<QPointer<QWindow>> dialogs_;
    QPointer<QCoreApplication> installedOn_;
};

} // namespace

void handFocusOfBlockedWindowsTo(QWindow* dialog)
{
    if (!dialog || !qtX11Connection())
        return;
    FocusRelay::shared().addDialog(dialog);
}

void endFocusHandOverTo(QWindow* dialog)
{
    FocusRelay::shared().removeDialog(dialog);
}

} // namespace keys
