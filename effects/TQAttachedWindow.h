#pragma once
// A borderless, translucent bubble with rounded corners and an arrow that points at a point
// of a parent window (or of the screen). It sizes itself around one view, lies on a chosen
// side of the point (or on the side with room), and draws its own background, border and
// arrow. A top-level Qt::Tool window: a mask cut from its outline keeps the shape without a
// compositor (translucency and fades need one). It follows its parent window's moves and
// resizes, as a child window does.
//
// Geometry is TQBubbleGeometry's y-up arithmetic; the point is given in the parent window's
// y-up coordinates (from its bottom-left corner), or in y-up screen coordinates without a
// parent window. Placement needs an X11 session: Wayland does not let a window place itself.
//
// Main thread only. The bubble never owns its parent window; its view becomes its child.
// It ignores close requests (a window manager's close gesture): its owner hides it.

#include "effects/TQBubbleGeometry.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

class TQAttachedWindow : public QWidget {
    Q_OBJECT
public:
    // Null when view is null. A side of 12 is resolved now to the best side.
    static std::unique_ptr<TQAttachedWindow> create(QWidget* view, QPointF point, QWidget* window = nullptr,
                                                    int side = kTQAutomaticSide, double distance = 0);
    ~TQAttachedWindow() override;

    QWidget* view() const { return view_; }
    QWidget* parentWindow() const { return window_; }
    int side() const { return side_; }
    QPointF point() const { return point_; }
    void setPoint(QPointF point, int side);

    QColor windowBackgroundColor() const { return backgroundColor_; }
    void setWindowBackgroundColor(const QColor& color);
    // A null image does nothing; else the fill becomes the tiled image.
    void setBackgroundImage(const QImage& image);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& color);

    const TQBubbleStyle& style() const { return style_; }
    double borderWidth() const { return style_.borderWidth; }
    void setBorderWidth(double width);
    double viewMargin() const { return style_.viewMargin; }
    void setViewMargin(double margin);
    double cornerRadius() const { return style_.cornerRadius; }
    void setCornerRadius(double radius);
    double arrowBaseWidth() const { return style_.arrowBaseWidth; }
    void setArrowBaseWidth(double width);
    double arrowHeight() const { return style_.arrowHeight; }
    void setArrowHeight(double height);
    // Non-zero is yes (truncated): these flags are exchanged as numbers, like the lengths.
    double hasArrow() const { return style_.hasArrow ? 1.0 : 0.0; }
    void setHasArrow(double yes);
    double drawsRoundCornerBesideArrow() const { return style_.drawsRoundCornerBesideArrow ? 1.0 : 0.0; }
    void setDrawsRoundCornerBesideArrow(double yes);

    // The content view's frame in the window, y-up, and the window's frame on the screen, y-up.
    QRectF viewFrame() const { return viewFrame_; }
    QRectF screenFrameYUp() const;

    // Recomputes geometry and background, unless a recomputation is running already.
    void redisplay();

    // Conversions between Qt's global coordinates (y down) and the bubble's y-up screen
    // coordinates, whose origin is the bottom-left of the virtual desktop.
    static QRectF yUpFromGlobal(const QRect& rect);
    static QRect globalFromYUp(const QRectF& rect);

protected:
    TQAttachedWindow(QWidget* view, QPointF point, QWidget* window, int side, double distance);
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QPointF pointOnScreen() const;
    QRectF screenArea() const;
    int bestSideForAutomaticPosition() const;
    void updateGeometry();
    void updateBackground();
    QPainterPath backgroundPathInWidget() const;

    TQBubbleStyle style_;
    QColor borderColor_{Qt::white};
    QColor backgroundColor_{QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.75f)};
    QImage backgroundImage_;
    QWidget* view_;
    QPointer<QWidget> window_;
    QPointF point_;
    int side_;
    double distance_;
    QRectF viewFrame_;
    bool resizing_ = false;
};
