/*
 * Leaves the drawing to QLabel until a shadow is set, then draws the text itself with the label's
 * font, colour and alignment.
 */
#include "app/controls/CKShadowLabel.h"

#include <QPainter>

CKShadowLabel::CKShadowLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void CKShadowLabel::setShadow(const std::optional<ZEPShadow>& shadow)
{
    shadow_ = shadow;
    update();
}

void CKShadowLabel::paintEvent(QPaintEvent* event)
{
    if (!shadow_) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    ZEPTextAttributes attributes;
    attributes.font = font();
    // Read at each paint, so palette changes reach the shadowed text too.
    attributes.foregroundColor = palette().color(foregroundRole());
    attributes.shadow = shadow_;
    ZEPDrawText(painter, contentsRect(), int(alignment()), text(), attributes);
}
