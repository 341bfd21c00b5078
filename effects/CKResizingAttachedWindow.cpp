/*
 * Holds a content view in a container with a 10-point rim and keeps the bubble fitted when the
 * view resizes itself. create() builds the container, which the base class takes as its own
 * content view. An event filter on the inner view leads its resizes and moves to updateGeometry(),
 * which sizes the container before redisplay() lays out the window around it.
 */
#include "effects/CKResizingAttachedWindow.h"

#include <QEvent>
#include <QPalette>

namespace {

constexpr int kInset = 10;

} // namespace

std::unique_ptr<CKResizingAttachedWindow> CKResizingAttachedWindow::create(QWidget* view, QPointF point,
                                                                           QWidget* window, int side, double distance)
{
    if (!view)
        return nullptr;
    auto* container = new QWidget;
    container->resize(view->width() + 2 * kInset, view->height() + 2 * kInset);
    view->setParent(container);
    view->move(kInset, kInset);
    return std::unique_ptr<CKResizingAttachedWindow>(
        new CKResizingAttachedWindow(view, container, point, window, side, distance));
}

CKResizingAttachedWindow::CKResizingAttachedWindow(QWidget* view, QWidget* container, QPointF point, QWidget* window,
                                                   int side, double distance)
    : TQAttachedWindow(container, point, window, side, distance), resizableView_(view)
{
    // Its fill is opaque, so the mask alone gives its shape; and a plug-in's own X11 editor
    // can only be made inside a window of the screen's depth, not a 32-bit translucent one.
    setAttribute(Qt::WA_TranslucentBackground, false);
    view->installEventFilter(this);
    setWindowBackgroundColor(palette().color(QPalette::Window));
    setBorderColor(QColor::fromRgbF(0, 0, 0, 0.5f));
    setBorderWidth(1.0);
}

CKResizingAttachedWindow::~CKResizingAttachedWindow()
{
    if (resizableView_)
        resizableView_->removeEventFilter(this);
}

void CKResizingAttachedWindow::updateGeometry()
{
    if (updatingFrame_)
        return;
    // Moving the view back to the inset can send a Move event through eventFilter() to this method
    // again; the flag ends that second call at once.
    updatingFrame_ = true;
    // The base class measures the container, not the view, so this comes before redisplay(): a 300
    // by 200 view gives a 320 by 220 container.
    containerView()->resize(resizableView_->width() + 2 * kInset, resizableView_->height() + 2 * kInset);
    resizableView_->move(kInset, kInset);
    redisplay();
    updatingFrame_ = false;
}

bool CKResizingAttachedWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == resizableView_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        updateGeometry();
    return TQAttachedWindow::eventFilter(watched, event);
}
