#include "app/shell/CKWindowFrameAutosave.h"

#include "platform/UserDefaults.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

CKWindowFrameAutosave::CKWindowFrameAutosave(QWidget* window, QString key, QObject* parent)
    : QObject(parent), window_(window), key_(std::move(key))
{
    if (window_)
        window_->installEventFilter(this);
}

bool CKWindowFrameAutosave::restore()
{
    const QByteArray stored = UserDefaults::standardUserDefaults().dataForKey(key_);
    // Qt's own record keeps the frame of the normal state beside the maximised and
    // full-screen flags, and brings a frame off every screen back to the edge of one.
    if (!window_ || stored.isEmpty() || !window_->restoreGeometry(stored))
        return false;
    // The whole window on the screen it is on now, as far as the screen holds it: a frame
    // kept from a larger screen would run off this one.
    const QScreen* screen = QGuiApplication::screenAt(window_->geometry().center());
    if (!screen)
        screen = window_->screen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    QRect frame = window_->geometry();
    if (available.isEmpty() || available.contains(frame))
        return true;
    frame.setSize(frame.size().boundedTo(available.size()).expandedTo(window_->minimumSize()));
    frame.moveLeft(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() - frame.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() - frame.height() + 1)));
    window_->setGeometry(frame);
    return true;
}

void CKWindowFrameAutosave::save()
{
    if (window_)
        UserDefaults::standardUserDefaults().setObject(window_->saveGeometry(), key_);
}

bool CKWindowFrameAutosave::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
        // Only what the user sees: not the frames the window passes through while it is built,
        // nor a minimised window's.
        if (watched == window_ && window_->isVisible() && !window_->isMinimized())
            save();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
