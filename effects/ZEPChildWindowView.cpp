/*
 * Hosts one editor at a time, either a widget laid over the whole host or a separate top-level
 * window kept above it. Setting either kind removes the other and may first enlarge the parent
 * window. Since a separate window does not follow the host by itself, a change of the parent leads
 * to a repaint, the repaint queues one placement pass, and that pass sizes the window and
 * refreshes the bars. The float scroll values kept here are what counts; the bars' integers are
 * derived from them, and user actions on the bars come back through scrollerAction().
 */
#include "effects/ZEPChildWindowView.h"

#include "effects/TQAttachedWindow.h"
#include "effects/ZEPChildWindow.h"
#include "effects/ZEPChildWindowGeometry.h"

#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace G = ZEPChildWindowGeometry;

namespace {

// The bars' integer range stands for [0, 1].
constexpr int kScrollerSteps = 1000;
// Keeps the editor window clear of the outline that paintEvent() draws.
constexpr int kAreaInset = 2;

} // namespace

// input may be used only when valid is set; without a parent window or its screen there is nothing
// to grow.
struct ZEPChildWindowView::GrowthBase {
    G::GrowthInput input;
    bool valid = false;
};

ZEPChildWindowView::ZEPChildWindowView(const QRect& frame, QWidget* parent)
    : QWidget(parent),
      mCachedMinSize(frame.size()),
      mVerticalScroller(new QScrollBar(Qt::Vertical, this)),
      mHorizontalScroller(new QScrollBar(Qt::Horizontal, this))
{
    setObjectName(QStringLiteral("ZEPChildWindowView"));
    for (QScrollBar* bar : {mHorizontalScroller, mVerticalScroller}) {
        bar->setRange(0, kScrollerSteps);
        // Needs both bar members set already, since it tells the directions apart by comparing
        // pointers.
        setScrollerValue(bar, 0, 0.1f);
        bar->setEnabled(false);
        bar->hide();
        connect(bar, &QAbstractSlider::actionTriggered, this, [this, bar](int action) { scrollerAction(bar, action); });
    }
    setGeometry(frame);
    // Called directly because Qt holds back the resize event of a widget not yet shown.
    layOutScrollers();
}

ZEPChildWindowView::~ZEPChildWindowView()
{
    if (mParentWindow)
        mParentWindow->removeEventFilter(this);
    // The editor window has no Qt parent, so it would outlive the host if not deleted here.
    delete mWindow.data();
}

void ZEPChildWindowView::setParentWindow(QWidget* window)
{
    if (mParentWindow)
        mParentWindow->removeEventFilter(this);
    // The new parent gets its event filter only when attachWindow() runs.
    mParentWindow = window;
    mCachedMinParentSize = window ? window->minimumSize() : QSize();
}

// Without an explicit parent, the top-level window that contains the host serves.
QWidget* ZEPChildWindowView::parentWindow() const { return mParentWindow ? mParentWindow.data() : window(); }

ZEPChildWindowView::GrowthBase ZEPChildWindowView::growthBase() const
{
    GrowthBase base;
    QWidget* parent = parentWindow();
    if (!parent || !parent->screen())
        return base;
    base.input.parentFrame = TQAttachedWindow::yUpFromGlobal(parent->geometry());
    base.input.screenVisibleSize = parent->screen()->availableGeometry().size();
    base.input.minimumSize = mMinSize;
    base.input.sheetWithoutDelegate = !mResizeDelegate && parent->windowModality() == Qt::WindowModal;
    base.valid = true;
    return base;
}

// The delegate receives the y-up frame as it is; a parent resized directly needs it turned back
// into Qt's y-down screen coordinates.
void ZEPChildWindowView::growParentTo(const QRectF& frameYUp)
{
    if (mResizeDelegate)
        mResizeDelegate->setWindowFrame(frameYUp);
    else if (QWidget* parent = parentWindow())
        parent->setGeometry(TQAttachedWindow::globalFromYUp(frameYUp));
}

// ---- An editor widget ----

void ZEPChildWindowView::setEffectView(QWidget* view)
{
    // Deletes the editor held so far, so view must not be that same widget.
    removeEffectView();
    mEffectView = view;
    if (!view) {
        adjustFramesManual(true);
        return;
    }
    // A scroll area's document is the editor; any other widget is its own.
    const auto* scroll = qobject_cast<QScrollArea*>(view);
    const QWidget* document = scroll && scroll->widget() ? scroll->widget() : view;
    const GrowthBase base = growthBase();
    if (base.valid) {
        if (std::optional<QRectF> frame = G::parentFrameForEditorView(base.input, size(), document->size()))
            growParentTo(*frame);
    }
    mHorizontalScroller->hide();
    mVerticalScroller->hide();
    view->setParent(this);
    // Done after the parent has grown; later changes of the host's size are passed on by
    // resizeEvent().
    view->setGeometry(rect());
    view->show();
}

void ZEPChildWindowView::removeEffectView()
{
    delete mEffectView.data();
    setChildWindow(nullptr);
    setWindowVisible(false);
}

// ---- An editor window ----

void ZEPChildWindowView::setChildWindow(ZEPChildWindow* window)
{
    if (window) {
        mForceChildWindowUpdate = true;
        delete mEffectView.data();
    }
    // Setting the same window again only forces its next placement; going on would delete the
    // window just passed in.
    if (window == mWindow)
        return;
    if (ZEPChildWindow* old = mWindow) {
        old->hide();
        // attachWindow() refuses to work while this flag is set, so it must be cleared before the
        // new window comes.
        mWindowIsAttached = false;
        delete old;
    }
    mWindow = window;
    bool needsHorizontal = false;
    bool needsVertical = false;
    if (window) {
        // Only ever shrinks: a window of 600 x 400 in a host of 500 x 450 becomes 500 x 400.
        window->resize(std::min(window->width(), width()), std::min(window->height(), height()));
        // Must precede attachWindow(), whose placement pass reads this size; the bars' needs are
        // taken afterwards because that pass may resize the window.
        mChildViewSize = window->contentSize();
        attachWindow(window);
        needsHorizontal = mChildViewSize.width() > window->width();
        needsVertical = mChildViewSize.height() > window->height();
    }
    // Both bars show whenever there is a window; a direction that fits is merely disabled.
    mHorizontalScroller->setVisible(window);
    mVerticalScroller->setVisible(window);
    mHorizontalScroller->setEnabled(window && needsHorizontal);
    mVerticalScroller->setEnabled(window && needsVertical);
    updateScrollBars();
    update();
}

// Does nothing while the parent is hidden; a later setWindowVisible(true) tries again.
void ZEPChildWindowView::attachWindow(ZEPChildWindow* window)
{
    QWidget* parent = parentWindow();
    if (!window || mWindowIsAttached || !parent || !parent->isVisible())
        return;
    // Passing false lets the parent grow to fit the content. The passes queued by paintEvent()
    // pass true, so repainting never resizes the parent.
    adjustFramesManual(false);
    mWindowIsAttached = true;
    // Shown before the handles are linked, as the native window may not exist earlier. The
    // transient parent keeps the editor above its parent window.
    window->show();
    if (window->windowHandle() && parent->windowHandle())
        window->windowHandle()->setTransientParent(parent->windowHandle());
    window->raise();
    windowDidChangeMain();
    parent->installEventFilter(this); // installing again only moves it to the front
}

void ZEPChildWindowView::setWindowVisible(bool visible)
{
    if (!mWindow)
        return;
    mWindowShouldBeVisible = visible;
    if (visible) {
        if (!mWindow->isVisible())
            mWindow->show();
        attachWindow(mWindow);
    } else {
        mWindow->hide();
        // Lets the next showing attach the window again, with a new chance for the parent to grow.
        mWindowIsAttached = false;
    }
}

void ZEPChildWindowView::windowDidChangeMain()
{
    if (mWindow && parentWindow())
        mWindow->setActive(parentWindow()->isActiveWindow());
}

// ---- Layout ----

QRect ZEPChildWindowView::screenRect() const { return QRect(mapToGlobal(QPoint(0, 0)), size()); }

void ZEPChildWindowView::adjustFramesManual(bool manual)
{
    auto usableOf = [this](const QRect& area) {
        return QSizeF(area.width() - mVerticalScroller->width(), area.height() - mHorizontalScroller->height());
    };
    QRect area = screenRect().adjusted(kAreaInset, kAreaInset, -kAreaInset, -kAreaInset);
    const GrowthBase base = growthBase();
    if (base.valid) {
        if (std::optional<QRectF> frame = G::parentFrameForChildWindow(base.input, usableOf(area), mChildViewSize, manual))
            growParentTo(*frame);
    }
    // Measured again because growing the parent may have moved or resized the host. With bars 16
    // thick, a host of 400 x 300 leaves 396 x 296 inside the insets and 380 x 280 usable; content
    // of 500 x 200 is then shown at 380 x 200 with only the horizontal bar enabled.
    area = screenRect().adjusted(kAreaInset, kAreaInset, -kAreaInset, -kAreaInset);
    const QSizeF shown = G::shownSize(mChildViewSize, usableOf(area));
    if (mWindow) {
        mHorizontalScroller->setEnabled(mChildViewSize.width() > shown.width());
        mVerticalScroller->setEnabled(mChildViewSize.height() > shown.height());
        // A window of ours does not move with its parent by itself: it is placed every time.
        const QSize shownSize(int(shown.width()), int(shown.height()));
        if (mForceChildWindowUpdate || mWindow->size() != shownSize || mWindow->pos() != area.topLeft()) {
            mForceChildWindowUpdate = false;
            mWindow->setGeometry(QRect(area.topLeft(), shownSize));
        }
        // Follows the placement, since knobs and scroll distance depend on the window's new size.
        updateScrollBars();
    }
    // Allows the next repaint to queue another pass.
    mAdjustFramesPending = false;
}

void ZEPChildWindowView::updateScrollBars()
{
    if (!mWindow)
        return;
    setScrollerValue(mHorizontalScroller, mHorizontalValue, float(mWindow->widthProportion()));
    setScrollerValue(mVerticalScroller, mVerticalValue, float(mWindow->heightProportion()));
    // Reapplied even when the values are unchanged, because the same value means another offset
    // once the window's size differs.
    mWindow->setScrollAmount(mHorizontalValue, mVerticalValue);
}

void ZEPChildWindowView::setScrollerValue(QScrollBar* bar, float value, float knobProportion)
{
    // A window showing half its content has knob 0.5 and page step 0.5 * 1000 / 0.5 = 1000, half
    // of 1000 + 1000. A full knob would divide by zero and gets a fixed huge step instead.
    const float knob = std::clamp(knobProportion, 0.0f, 1.0f);
    (bar == mHorizontalScroller ? mHorizontalValue : mVerticalValue) = value;
    (bar == mHorizontalScroller ? mHorizontalKnob : mVerticalKnob) = knob;
    // Keeps this change made in code from being reported as a change of the bar's value.
    const QSignalBlocker quiet(bar);
    // A bar's knob is pageStep / (range + pageStep) of its trough.
    bar->setPageStep(knob >= 1.0f ? kScrollerSteps * 1000 : int(std::lround(knob * kScrollerSteps / (1.0f - knob))));
    bar->setValue(int(std::lround(value * kScrollerSteps)));
}

// Replaces Qt's own steps, which do not match the page step set above: with knob 0.5 Qt would page
// by 1000, the whole range, while pageRight() takes 0.2 to 0.7.
void ZEPChildWindowView::scrollerAction(QScrollBar* bar, int action)
{
    const bool horizontal = bar == mHorizontalScroller;
    const float value = horizontal ? mHorizontalValue : mVerticalValue;
    const float knob = horizontal ? mHorizontalKnob : mVerticalKnob;
    float next = value;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: next = G::lineLeft(value); break;
    case QAbstractSlider::SliderSingleStepAdd: next = G::lineRight(value); break;
    case QAbstractSlider::SliderPageStepSub: next = G::pageLeft(value, knob); break;
    case QAbstractSlider::SliderPageStepAdd: next = G::pageRight(value, knob); break;
    // Dragging and jumps to an end: Qt has already updated the slider position when it emits
    // actionTriggered, though not yet the value.
    default: next = std::clamp(float(bar->sliderPosition()) / kScrollerSteps, 0.0f, 1.0f); break;
    }
    (horizontal ? mHorizontalValue : mVerticalValue) = next;
    // Qt adopts the slider position as the value after this signal, so the step chosen here must
    // overwrite its own.
    bar->setSliderPosition(int(std::lround(next * kScrollerSteps)));
    updateScrollBars();
}

void ZEPChildWindowView::setHostEnabled(bool enabled)
{
    // A separate top-level window is not reached by the host's mouse setting, so it is switched
    // itself.
    if (enabled != mEnabled && mWindow)
        mWindow->setEnabled(enabled);
    mEnabled = enabled;
    setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

void ZEPChildWindowView::layOutScrollers()
{
    const int thickness = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // Each bar stops short of the corner where they would meet. Their thickness also reduces the
    // usable area in adjustFramesManual().
    mHorizontalScroller->setGeometry(0, height() - thickness, std::max(0, width() - thickness), thickness);
    mVerticalScroller->setGeometry(width() - thickness, 0, thickness, std::max(0, height() - thickness));
}

void ZEPChildWindowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOutScrollers();
    if (mEffectView)
        mEffectView->setGeometry(rect());
}

void ZEPChildWindowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // The window follows the host on the next pass, also while a menu or a drag tracks.
    if (mWindow && !mAdjustFramesPending) {
        // Several repaints before the timer fires share one pass. Waiting for the event loop keeps
        // window geometry from changing in the middle of painting, and a host destroyed meanwhile
        // cancels the call.
        mAdjustFramesPending = true;
        QTimer::singleShot(0, this, [this] { adjustFramesManual(true); });
    }
}

bool ZEPChildWindowView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWindow()) {
        switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate: windowDidChangeMain(); break;
        case QEvent::Close:
            // The editor window is deleted as the parent closes; the close event itself still goes
            // on to the parent.
            setChildWindow(nullptr);
            setWindowVisible(false);
            break;
        case QEvent::Move:
        // A host gets no move event when its top-level window moves, so a repaint is requested to
        // bring the editor window along.
        case QEvent::Resize: update(); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
