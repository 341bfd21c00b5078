/*
 * Places, shapes and paints a frameless window around one content view. TQBubbleGeometry turns the
 * style, point, side and distance into y-up frames; updateGeometry() converts these to Qt's y-down
 * positions, and updateBackground() cuts the mask from the same outline that paintEvent() fills.
 * redisplay() runs the two in that order, because the outline depends on the new viewFrame_ and
 * widget height. Setters that affect the layout end in redisplay(), while those that change only
 * the drawing stop at updateBackground().
 */
#include "effects/TQAttachedWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTransform>

namespace {

// The bottom of the virtual desktop in Qt's coordinates: y-up 0.
int virtualBottom()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 0;
    const QRect desktop = screen->virtualGeometry();
    // Added up by hand because QRect::bottom() is y + height - 1, which would shift each
    // conversion by one.
    return desktop.y() + desktop.height();
}

// The bubble's lengths are in points; Qt scales points to pixels itself.
constexpr double kScale = 1.0;

} // namespace

std::unique_ptr<TQAttachedWindow> TQAttachedWindow::create(QWidget* view, QPointF point, QWidget* window, int side,
                                                           double distance)
{
    if (!view)
        return nullptr;
    return std::unique_ptr<TQAttachedWindow>(new TQAttachedWindow(view, point, window, side, distance));
}

TQAttachedWindow::TQAttachedWindow(QWidget* view, QPointF point, QWidget* window, int side, double distance)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      view_(view),
      window_(window),
      point_(point),
      side_(side),
      distance_(distance)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowOpacity(1.0);
    // Settled once, before the first layout, since layout() has no placement for code 12. Later
    // moves of the parent keep the side chosen here.
    if (side_ == kTQAutomaticSide)
        side_ = bestSideForAutomaticPosition();
    view_->setParent(this);
    updateGeometry();
    updateBackground();
    if (window_)
        window_->installEventFilter(this);
}

TQAttachedWindow::~TQAttachedWindow()
{
    if (window_)
        window_->removeEventFilter(this);
}

// With the desktop's bottom at 1080, a rectangle at y 100 and 50 high gets y-up 930. The same
// formula undoes itself (1080 - 930 - 50 = 100), so globalFromYUp() repeats it and then rounds to
// whole numbers.
QRectF TQAttachedWindow::yUpFromGlobal(const QRect& rect)
{
    return QRectF(rect.x(), virtualBottom() - rect.y() - rect.height(), rect.width(), rect.height());
}

QRect TQAttachedWindow::globalFromYUp(const QRectF& rect)
{
    return QRectF(rect.x(), virtualBottom() - rect.y() - rect.height(), rect.width(), rect.height()).toRect();
}

QRectF TQAttachedWindow::screenFrameYUp() const { return yUpFromGlobal(geometry()); }

QPointF TQAttachedWindow::pointOnScreen() const
{
    if (!window_)
        return point_;
    // geometry() leaves out the window manager's frame, so the point counts from the bottom-left
    // of the parent's client area. It is in global coordinates only for a top-level window.
    const QRectF parent = yUpFromGlobal(window_->geometry());
    return parent.topLeft() + point_; // y-up: topLeft() is the bottom-left corner
}

QRectF TQAttachedWindow::screenArea() const
{
    const QScreen* screen = window_ && window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    return screen ? yUpFromGlobal(screen->availableGeometry()) : QRectF();
}

int TQAttachedWindow::bestSideForAutomaticPosition() const
{
    const QRectF screen = screenArea();
    // Without a parent window the screen takes its place, so the side is refined against the
    // screen's own edges.
    const QRectF parent = window_ ? yUpFromGlobal(window_->geometry()) : screen;
    return TQBubbleGeometry::bestSide(style_, view_->size(), pointOnScreen(), distance_, kScale, screen, parent);
}

void TQAttachedWindow::setPoint(QPointF point, int side)
{
    point_ = point;
    side_ = side;
    redisplay();
}

void TQAttachedWindow::updateGeometry()
{
    const TQBubbleLayout placed =
        TQBubbleGeometry::layout(style_, view_->size(), pointOnScreen(), side_, distance_, kScale);
    // Kept for backgroundPathInWidget(), which builds the outline around this frame.
    viewFrame_ = placed.viewFrame;
    setGeometry(globalFromYUp(placed.windowFrame));
    const double height = placed.windowFrame.height();
    // The flip within the window. On side 1, a view 100 high with the default style has y-up 2 in
    // a window 120 high, so it lands at 120 - 2 - 100 = 18: below the 16-point arrow and the
    // 2-point margin.
    view_->move(QPointF(viewFrame_.x(), height - viewFrame_.y() - viewFrame_.height()).toPoint());
}

QPainterPath TQAttachedWindow::backgroundPathInWidget() const
{
    // The one place the y-up outline meets Qt's y-down widget.
    const QTransform flip(1, 0, 0, -1, 0, height());
    return flip.map(TQBubbleGeometry::outline(style_, viewFrame_, side_, kScale));
}

void TQAttachedWindow::updateBackground()
{
    // The mask keeps the outline on screens without a compositor, where translucency fails.
    const QPainterPath path = backgroundPathInWidget();
    // The mask also limits mouse input, so clicks beside the arrow or outside the rounded corners
    // do not reach the bubble.
    setMask(QRegion(path.toFillPolygon().toPolygon(), Qt::WindingFill));
    update();
}

void TQAttachedWindow::redisplay()
{
    if (resizing_)
        return;
    // setGeometry() can deliver a resize event before it returns, and resizeEvent() calls back
    // here. The flag stops that inner call; the outer one still goes on to cut the mask for the
    // new size.
    resizing_ = true;
    updateGeometry();
    updateBackground();
    resizing_ = false;
}

void TQAttachedWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = backgroundPathInWidget();
    // Needed for the border below: a width of 2 is stroked with a pen of 4, and the clip removes
    // the outer 2.
    painter.setClipPath(path);
    if (!backgroundImage_.isNull())
        painter.fillPath(path, QBrush(backgroundImage_));
    else
        painter.fillPath(path, backgroundColor_);
    if (style_.borderWidth > 0) {
        // Twice the width, clipped to the outline: the inner half is the border.
        QPen pen(borderColor_, 2 * style_.borderWidth * kScale);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
}

void TQAttachedWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize that did not come from updateGeometry() is undone here, as the window is laid out
    // again from its view and point.
    redisplay();
}

bool TQAttachedWindow::eventFilter(QObject* watched, QEvent* event)
{
    // window_ becomes null once the parent is destroyed, so the test then fails. The event is only
    // observed; the parent still receives it.
    if (watched == window_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        redisplay();
    return QWidget::eventFilter(watched, event);
}

void TQAttachedWindow::closeEvent(QCloseEvent* event)
{
    // Whoever made the bubble hides and frees it. A close gesture passed on to the parent
    // window would close the board window, which quits the program.
    event->ignore();
}

void TQAttachedWindow::setWindowBackgroundColor(const QColor& color)
{
    if (color == backgroundColor_)
        return;
    backgroundColor_ = color;
    // paintEvent() prefers an image to the colour, so the image has to go for the new colour to
    // show.
    backgroundImage_ = QImage();
    updateBackground();
}

void TQAttachedWindow::setBackgroundImage(const QImage& image)
{
    if (image.isNull())
        return;
    backgroundImage_ = image;
    updateBackground();
}

void TQAttachedWindow::setBorderColor(const QColor& color)
{
    if (color == borderColor_)
        return;
    borderColor_ = color;
    updateBackground();
}

void TQAttachedWindow::setBorderWidth(double width)
{
    style_.borderWidth = TQBubbleGeometry::borderWidthAfterSetting(style_, width);
    updateBackground();
}

void TQAttachedWindow::setViewMargin(double margin)
{
    const double applied = TQBubbleGeometry::viewMarginAfterSetting(style_, margin);
    if (applied == style_.viewMargin)
        return;
    style_.viewMargin = applied;
    // The limits on the corner radius and the arrow base both depend on the margin. Each setter in
    // this chain applies its limit again and calls the next; setArrowBaseWidth() ends it with the
    // redisplay.
    setCornerRadius(style_.cornerRadius);
}

void TQAttachedWindow::setCornerRadius(double radius)
{
    style_.cornerRadius = TQBubbleGeometry::limitedCornerRadius(style_, view_->size(), radius);
    // The radius is stored first because the limit on the arrow base reads it.
    setArrowBaseWidth(style_.arrowBaseWidth);
}

void TQAttachedWindow::setArrowBaseWidth(double width)
{
    style_.arrowBaseWidth = TQBubbleGeometry::limitedArrowBaseWidth(style_, view_->size(), width);
    redisplay();
}

void TQAttachedWindow::setArrowHeight(double height)
{
    const double applied = TQBubbleGeometry::arrowHeightAfterSetting(style_, height);
    if (applied == style_.arrowHeight)
        return;
    style_.arrowHeight = applied;
    redisplay();
}

void TQAttachedWindow::setHasArrow(double yes)
{
    const bool flag = int(yes) != 0;
    if (flag == style_.hasArrow)
        return;
    style_.hasArrow = flag;
    // The layout reserves the arrow's strip whether or not it is drawn, so the window keeps its
    // frame and only the outline changes.
    updateBackground();
}

void TQAttachedWindow::setDrawsRoundCornerBesideArrow(double yes)
{
    const bool flag = int(yes) != 0;
    if (flag == style_.drawsRoundCornerBesideArrow)
        return;
    style_.drawsRoundCornerBesideArrow = flag;
    // Unlike setHasArrow(), this moves the window on sides 4 to 11, since arrowInset() counts the
    // corner radius only when the flag is set.
    redisplay();
}
