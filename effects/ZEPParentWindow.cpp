#include "effects/ZEPParentWindow.h"

ZEPParentWindow::ZEPParentWindow(const QRect& contentRect, QWidget* parent) : QWidget(parent, Qt::Tool)
{
    if (contentRect.isValid())
        setGeometry(contentRect);
}

void ZEPParentWindow::setMinSize(QSize size)
{
    if (!mCachedSizeSaved) {
        mCachedSizeSaved = true;
        mCachedMinimumSize = size;
    }
    setMinimumSize(size);
}
