#pragma once
// A bubble around a view that may change its own size (a plug-in editor): the view sits at
// (10, 10) in a container 20 points larger, and the bubble follows the view's size. Its fill
// is the window colour: an opaque window, shaped by its mask (X11 editors of plug-ins
// cannot live in a translucent window).
//
// Main thread only. The view becomes a child of the container, which the bubble holds.

#include "effects/TQAttachedWindow.h"

class CKResizingAttachedWindow : public TQAttachedWindow {
    Q_OBJECT
public:
    // Null when view is null.
    static std::unique_ptr<CKResizingAttachedWindow> create(QWidget* view, QPointF point, QWidget* window = nullptr,
                                                            int side = kTQAutomaticSide, double distance = 0);
    ~CKResizingAttachedWindow() override;

    QWidget* resizableView() const { return resizableView_; }
    QWidget* containerView() const { return view(); }

    // Fits the container and the bubble to the view's present size.
    void updateGeometry();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CKResizingAttachedWindow(QWidget* view, QWidget* container, QPointF point, QWidget* window, int side,
                             double distance);

    QWidget* resizableView_;
    bool updatingFrame_ = false;
};
