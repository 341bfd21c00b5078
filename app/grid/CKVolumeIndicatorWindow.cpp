/*
 * Draws a bubble holding a percentage and runs the window's fades. setPercentage() formats the
 * text once, and paintEvent() draws that stored text on the side the flipping chooses. The
 * fade-out's state is fadeOut_: it is set while one runs, and both its completion and showFully()
 * clear it.
 */
#include "app/grid/CKVolumeIndicatorWindow.h"

#include "app/shell/CKPercentageTransformer.h"

#include "platform/ui/ZEPWindowTransformer.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

CKVolumeIndicatorWindow::CKVolumeIndicatorWindow(QWidget* parentWindow)
    : QWidget(parentWindow, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                                Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint),
      transformer_(std::make_unique<CKPercentageTransformer>(1))
{
    setObjectName(QStringLiteral("CKVolumeIndicatorWindow"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(kWidth, kHeight);
}

// Defined here because the header only declares CKPercentageTransformer, and unique_ptr needs the
// full type to delete it.
CKVolumeIndicatorWindow::~CKVolumeIndicatorWindow() = default;

void CKVolumeIndicatorWindow::setPercentage(double percentage)
{
    percentage_ = percentage;
    text_ = transformer_->transformedValue(percentage).toString();
    update();
}

void CKVolumeIndicatorWindow::setFlippedHorizontally(bool flipped)
{
    if (flipped_ == flipped)
        return;
    flipped_ = flipped;
    update();
}

void CKVolumeIndicatorWindow::fadeIn()
{
    // Made transparent before show(), or the bubble would flash at its earlier opacity before the
    // fade begins.
    setWindowOpacity(0.0);
    show();
    ZEPWindowTransformer::fadeInTransformerWithWindow(this, 0.2)->startWindowTransformation();
}

void CKVolumeIndicatorWindow::fadeOut(std::function<void()> done)
{
    fadeOut_ = ZEPWindowTransformer::fadeOutTransformerWithWindow(this, 0.4);
    // Connected before the start below, so that even an immediate completion is heard.
    connect(fadeOut_, &ZEPWindowTransformer::windowTransformComplete, this,
            [this, done = std::move(done)](ZEPWindowTransformer* transformer) {
                // Only the transformer that fadeOut_ still names may hide the window; one replaced
                // by a later fadeOut() or dropped by showFully() is ignored.
                if (transformer != fadeOut_)
                    return;
                // The transformer is still emitting this signal, so it cannot be deleted on the
                // spot.
                fadeOut_->deleteLater();
                fadeOut_ = nullptr;
                hide();
                // Later: the bubble goes with the transformer's signal finished.
                QTimer::singleShot(0, done);
            });
    fadeOut_->startWindowTransformation();
}

void CKVolumeIndicatorWindow::showFully()
{
    if (fadeOut_) {
        fadeOut_->stopWindowTransformation();
        fadeOut_->deleteLater();
        fadeOut_ = nullptr;
    }
    // A stopped fade can leave the opacity anywhere on its way down, so it is set outright.
    setWindowOpacity(1.0);
}

void CKVolumeIndicatorWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A rounded bubble with a small point towards the knob.
    const QRectF body = flipped_ ? QRectF(0.5, 0.5, width() - 6.5, height() - 1.0)
                                 : QRectF(5.5, 0.5, width() - 6.5, height() - 1.0);
    QPainterPath path;
    path.addRoundedRect(body, 5, 5);
    QPolygonF point;
    const double midY = height() / 2.0;
    if (flipped_)
        point << QPointF(body.right(), midY - 4) << QPointF(width(), midY) << QPointF(body.right(), midY + 4);
    else
        point << QPointF(body.left(), midY - 4) << QPointF(0, midY) << QPointF(body.left(), midY + 4);
    path.addPolygon(point);
    path.setFillRule(Qt::WindingFill);
    painter.fillPath(path, QColor(20, 20, 20, 210));
    QFont font = painter.font();
    font.setPixelSize(int(0.6 * height()));
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The text keeps to the side away from the point.
    painter.drawText(body.adjusted(4, 0, -4, 0), (flipped_ ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
                     text_);
}
