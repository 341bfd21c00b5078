/*
 * Puts an audio unit's editor view into an attached bubble window and fades it in and out.
 * create() constructs the controller and has finishCreation() complete it; showWindow() and
 * close() both go through fadeTo(), and a close ends in reallyClose(), which hides the window,
 * clears bubble_ and calls editWindowClosed(). The controller must be owned by a shared_ptr,
 * because fades and calls posted to the main thread hold on to it through shared_from_this().
 */
#include "effects/CKAudioUnitWindowController.h"

#include "effects/CKResizingAttachedWindow.h"
#include "effects/ZEPAUPluginView.h"
#include "platform/MainThread.h"

#include <QVariantAnimation>
#include <QWindow>

#include <cmath>

namespace {

constexpr double kBubbleDistance = 40.0;

} // namespace

std::shared_ptr<CKAudioUnitWindowController> CKAudioUnitWindowController::create(
    AudioUnit* unit, bool forceGeneric, ZEPAudioUnitWindowControllerDelegate* delegate, QSize targetViewSize,
    QWidget* attachedWindow, QPointF point, int side)
{
    std::shared_ptr<CKAudioUnitWindowController> controller(
        new CKAudioUnitWindowController(unit, delegate, targetViewSize, attachedWindow, point, side));
    return controller->finishCreation(forceGeneric) ? controller : nullptr;
}

CKAudioUnitWindowController::CKAudioUnitWindowController(AudioUnit* unit,
                                                         ZEPAudioUnitWindowControllerDelegate* delegate, QSize size,
                                                         QWidget* attachedWindow, QPointF point, int side)
    : ZEPAudioUnitWindowController(unit, delegate, size),
      attachedWindow_(attachedWindow),
      offsetPoint_(std::round(point.x()), std::round(point.y())),
      windowPosition_(side)
{
}

CKAudioUnitWindowController::~CKAudioUnitWindowController()
{
    if (fade_)
        fade_->stop();
    bubble_ = nullptr;
    forgetWindow();
}

std::unique_ptr<QWidget> CKAudioUnitWindowController::createCocoaWindowForceGeneric(bool forceGeneric)
{
    QWidget* view = editorViewForceGeneric(forceGeneric);
    if (!view)
        return nullptr;
    auto bubble = CKResizingAttachedWindow::create(view, offsetPoint_, attachedWindow_, windowPosition_,
                                                   kBubbleDistance);
    if (auto* own = qobject_cast<ZEPAUPluginView*>(view)) {
        connect(own, &ZEPAUPluginView::uiResized, this, [this](QSize size) {
            if (delegate())
                delegate()->audioUnitWindowWillResizeToSize(bubble_, size);
        });
        connect(own, &ZEPAUPluginView::uiClosed, this, [this] { close(true); });
    }
    bubble->hide();
    // Ownership goes to the caller with the return value; bubble_ only refers to the same window
    // and has to be cleared when that window is given up.
    bubble_ = bubble.get();
    return bubble;
}

void CKAudioUnitWindowController::fadeTo(double opacity, bool animate, std::function<void()> done)
{
    // Stopping a fade midway emits no finished signal, so its done is not run: showWindow() during
    // a closing fade also calls off the close.
    if (fade_)
        fade_->stop();
    if (!animate) {
        bubble_->setWindowOpacity(opacity);
        if (done)
            done();
        return;
    }
    auto* fade = new QVariantAnimation;
    // Starting from the present opacity keeps a close during the fade-in from jumping: at 0.4 it
    // fades from 0.4 to 0.
    fade->setStartValue(bubble_->windowOpacity());
    fade->setEndValue(opacity);
    fade->setDuration(kFadeMilliseconds);
    // The fade holds the controller until it ends, so a caller may let go of it meanwhile.
    std::shared_ptr<CKAudioUnitWindowController> self = shared_from_this();
    connect(fade, &QVariantAnimation::valueChanged, fade, [self](const QVariant& value) {
        if (self->bubble_)
            self->bubble_->setWindowOpacity(value.toDouble());
    });
    connect(fade, &QVariantAnimation::finished, fade, [self, done = std::move(done)] {
        if (done)
            done();
    });
    fade_ = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void CKAudioUnitWindowController::showWindow()
{
    if (!bubble_)
        return;
    bubble_->setWindowOpacity(0.0);
    bubble_->show();
    // windowHandle() can be null until a widget has a native window, so the two windows are linked
    // after show().
    if (attachedWindow_ && bubble_->windowHandle() && attachedWindow_->windowHandle())
        bubble_->windowHandle()->setTransientParent(attachedWindow_->windowHandle());
    bubble_->raise();
    fadeTo(1.0, true, {});
    bubble_->activateWindow();
}

void CKAudioUnitWindowController::close(bool animate)
{
    if (!mainthread::isMainThread()) {
        // The captured shared pointer keeps the controller alive until the posted call has run.
        mainthread::post([self = shared_from_this(), animate] { self->close(animate); });
        return;
    }
    if (!bubble_) {
        reallyClose();
        return;
    }
    std::weak_ptr<CKAudioUnitWindowController> weak = shared_from_this();
    fadeTo(0.0, animate, [weak] {
        if (auto self = weak.lock())
            self->reallyClose();
    });
}

void CKAudioUnitWindowController::reallyClose()
{
    if (!mainthread::isMainThread()) {
        mainthread::post([self = shared_from_this()] { self->reallyClose(); });
        return;
    }
    if (bubble_) {
        bubble_->hide();
        // Cleared so that a further close() takes the path without a fade, and a fade step still
        // to come skips the window.
        bubble_ = nullptr;
    }
    forgetWindow();
    editWindowClosed();
}
