#pragma once
// The editor host: shows the editor of one effect inside a region of a parent window.
//  - An editor widget (setEffectView) is placed in the host as a child, and the parent
//    window grows so that the editor fits, as far as the screen has room (or to minSize).
//  - An editor in a window of its own (setChildWindow, a ZEPChildWindow) is kept over the
//    host's area, cut to it and scrolled with the host's two scroll bars when it is larger;
//    the parent grows for it unless the adjustment is manual. It follows the host after each
//    repaint and shows while the parent window is visible; the parent's active state raises it.
// A resize delegate, when set, is given the parent's new frame in place of the parent.
//
// Geometry: ZEPChildWindowGeometry (y-up, pure). Main thread only. The parent window and the
// delegate are not owned; the host owns the editor widget and the child window.

#include <QPointer>
#include <QWidget>

class QScrollBar;
class ZEPChildWindow;

class ZEPChildWindowViewDelegate {
public:
    virtual ~ZEPChildWindowViewDelegate() = default;
    // The parent window's new frame, y-up on the screen.
    virtual void setWindowFrame(const QRectF& frame) = 0;
};

class ZEPChildWindowView : public QWidget {
    Q_OBJECT
public:
    explicit ZEPChildWindowView(const QRect& frame, QWidget* parent = nullptr);
    ~ZEPChildWindowView() override;

    // The window that grows for the editor (the host's own window when none is set).
    void setParentWindow(QWidget* window);
    QWidget* parentWindow() const;
    QSize cachedMinSize() const { return mCachedMinSize; }
    QSize minParentSize() const { return mCachedMinParentSize; }
    void setMinSize(QSizeF size) { mMinSize = size; }
    QSizeF minSize() const { return mMinSize; }
    void setResizeDelegate(ZEPChildWindowViewDelegate* delegate) { mResizeDelegate = delegate; }
    ZEPChildWindowViewDelegate* resizeDelegate() const { return mResizeDelegate; }

    void setEffectView(QWidget* view);
    void removeEffectView();
    QWidget* effectView() const { return mEffectView; }

    void setChildWindow(ZEPChildWindow* window);
    ZEPChildWindow* childWindow() const { return mWindow; }
    void attachWindow(ZEPChildWindow* window);
    bool isWindowAttached() const { return mWindowIsAttached; }
    void setWindowVisible(bool visible);
    bool isWindowVisible() const { return mWindowShouldBeVisible; }

    void adjustFramesManual(bool manual);
    void updateScrollBars();
    // The host's area on the screen (y-down, global).
    QRect screenRect() const;

    void setHostEnabled(bool enabled);
    bool hostEnabled() const { return mEnabled; }

    QScrollBar* horizontalScroller() const { return mHorizontalScroller; }
    QScrollBar* verticalScroller() const { return mVerticalScroller; }
    // The bars' values in [0, 1].
    float horizontalValue() const { return mHorizontalValue; }
    float verticalValue() const { return mVerticalValue; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scrollerAction(QScrollBar* bar, int action);
    void setScrollerValue(QScrollBar* bar, float value, float knobProportion);
    void growParentTo(const QRectF& frameYUp);
    void windowDidChangeMain();
    void layOutScrollers();
    struct GrowthBase;
    GrowthBase growthBase() const;

    bool mWindowIsAttached = false;
    QPointer<ZEPChildWindow> mWindow;
    QPointer<QWidget> mParentWindow;
    QSize mCachedMinSize;
    bool mWindowShouldBeVisible = false;
    QSize mCachedMinParentSize;
    QSizeF mChildViewSize;
    ZEPChildWindowViewDelegate* mResizeDelegate = nullptr;
    bool mEnabled = true;
    QScrollBar* mVerticalScroller;
    QScrollBar* mHorizontalScroller;
    float mHorizontalValue = 0;
    float mVerticalValue = 0;
    float mHorizontalKnob = 0.1f;
    float mVerticalKnob = 0.1f;
    bool mAdjustFramesPending = false;
    QPointer<QWidget> mEffectView;
    QSizeF mMinSize{0, 0};
    bool mForceChildWindowUpdate = false;
};
