#pragma once
// Shows a unit's editor in a bubble (CKResizingAttachedWindow) that points at a point of a
// window, 40 points away, on side 8 (above the point, extending to its left) unless told
// otherwise; fades it in and out with the window's opacity (seen under a compositor).
//
// Life: created hidden; showWindow() fades in; close(animate) fades out, then tears the
// bubble down on the main thread and tells the delegate once. A fade holds the controller
// (shared ownership), so it may be released while it fades. close() and reallyClose() may
// be called from any thread: they run on the main thread.

#include "effects/ZEPAudioUnitWindowController.h"

#include <QPointF>

class CKResizingAttachedWindow;
class QVariantAnimation;

class CKAudioUnitWindowController : public ZEPAudioUnitWindowController,
                                    public std::enable_shared_from_this<CKAudioUnitWindowController> {
    Q_OBJECT
public:
    // Null when there is no editor to show. point is in attachedWindow's y-up coordinates.
    static std::shared_ptr<CKAudioUnitWindowController> create(AudioUnit* unit, bool forceGeneric,
                                                               ZEPAudioUnitWindowControllerDelegate* delegate,
                                                               QSize targetViewSize, QWidget* attachedWindow,
                                                               QPointF point, int side = 8);
    ~CKAudioUnitWindowController() override;

    CKResizingAttachedWindow* bubbleWindow() const { return bubble_; }
    int windowPosition() const { return windowPosition_; }

    void showWindow() override;
    void close() override { close(true); }
    void close(bool animate);
    // Tears the bubble down and tells the delegate; on the main thread (queued from others).
    void reallyClose();

    // How long a fade takes.
    static constexpr int kFadeMilliseconds = 250;

protected:
    std::unique_ptr<QWidget> createCocoaWindowForceGeneric(bool forceGeneric) override;

private:
    CKAudioUnitWindowController(AudioUnit* unit, ZEPAudioUnitWindowControllerDelegate* delegate, QSize size,
                                QWidget* attachedWindow, QPointF point, int side);
    void fadeTo(double opacity, bool animate, std::function<void()> done);

    QPointer<QWidget> attachedWindow_;
    QPointF offsetPoint_;
    int windowPosition_;
    CKResizingAttachedWindow* bubble_ = nullptr; // the controller's window
    QPointer<QVariantAnimation> fade_;
};
