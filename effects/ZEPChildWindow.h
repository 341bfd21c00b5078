#pragma once
// A small frameless tool window that holds one editor widget (its content) and shows the part
// of it that fits: the editor host (ZEPChildWindowView) keeps it over its own area, sized to
// that area, and scrolls the content inside it. It stands in for an editor window of its own
// that another toolkit made. Main thread only; the window owns its content.

#include <QPointer>
#include <QWidget>

class ZEPChildWindow : public QWidget {
    Q_OBJECT
public:
    // Takes content (null: an empty window that measures as zero).
    explicit ZEPChildWindow(QWidget* content);

    QWidget* content() const { return mContent; }
    // The content's own size (its editor's size); zero without content.
    QSizeF contentSize() const;
    // The window's size over the content's, across and down (0 without content).
    double widthProportion() const;
    double heightProportion() const;
    // Scrolls the content: x and y in [0, 1] (see ZEPChildWindowGeometry::scrollOrigin).
    void setScrollAmount(float x, float y);
    // The content's offset (the "port origin").
    QPoint scrollOrigin() const { return mOrigin; }
    // The parent window's key state: an active window comes to the front.
    void setActive(bool active);
    bool isActive() const { return mActive; }

private:
    QPointer<QWidget> mContent;
    QPoint mOrigin;
    bool mActive = false;
};
