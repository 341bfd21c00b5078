/*
 * Puts an editor widget into a frameless top-level window that the host may make smaller than the
 * editor, compares the two sizes for the scroll bars, and scrolls by shifting the editor inside
 * the window.
 */
#include "effects/ZEPChildWindow.h"

#include "effects/ZEPChildWindowGeometry.h"

ZEPChildWindow::ZEPChildWindow(QWidget* content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), mContent(content)
{
    setObjectName(QStringLiteral("ZEPChildWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    if (mContent) {
        // setParent() hides a widget, so the content is shown again; as a child it is destroyed
        // with this window.
        mContent->setParent(this);
        mContent->move(0, 0);
        mContent->show();
        resize(mContent->size());
    }
}

QSizeF ZEPChildWindow::contentSize() const { return mContent ? QSizeF(mContent->size()) : QSizeF(0, 0); }

double ZEPChildWindow::widthProportion() const
{
    return ZEPChildWindowGeometry::proportion(width(), contentSize().width());
}

double ZEPChildWindow::heightProportion() const
{
    return ZEPChildWindowGeometry::proportion(height(), contentSize().height());
}

void ZEPChildWindow::setScrollAmount(float x, float y)
{
    mOrigin = ZEPChildWindowGeometry::scrollOrigin(x, y, contentSize(), size());
    // The offset is negated: scrolling right or down moves the content left or up.
    if (mContent)
        mContent->move(-mOrigin);
    update();
}

void ZEPChildWindow::setActive(bool active)
{
    mActive = active;
    if (active && isVisible())
        raise();
}
