/*
 * Builds one picture from the three images at the view's current size and reuses it: paintEvent
 * asks cachedImage for it, and a resize discards it. The image setters only store, so an image set
 * after the first paint is used once clearCachedImage or a resize has dropped the old picture.
 */
#include "app/controls/CKMasterOutputBackgroundView.h"

#include "platform/ui/PartImages.h"

#include <QPainter>

CKMasterOutputBackgroundView::CKMasterOutputBackgroundView(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setGeometry(frame);
}

void CKMasterOutputBackgroundView::setLeftImage(const QImage& image) { mLeftImage = image; }
void CKMasterOutputBackgroundView::setCenterImage(const QImage& image) { mCenterImage = image; }
void CKMasterOutputBackgroundView::setRightImage(const QImage& image) { mRightImage = image; }

QImage CKMasterOutputBackgroundView::cachedImage()
{
    if (mCachedImage.isNull())
        mCachedImage = ThreePartImage(rect(), mLeftImage, mCenterImage, mRightImage, false,
                                      QPainter::CompositionMode_Source, 1.0, false);
    return mCachedImage;
}

void CKMasterOutputBackgroundView::resizeEvent(QResizeEvent* event)
{
    clearCachedImage();
    QWidget::resizeEvent(event);
}

void CKMasterOutputBackgroundView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Source mode writes the picture's own alpha to the view instead of blending it with what is
    // there.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(rect(), cachedImage());
}
