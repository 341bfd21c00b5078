/*
 * Fills an area with a two-colour gradient along an axis. Setters store the colours and choose the
 * function, and colorAt evaluates it to supply the stops of a QLinearGradient. A fill reinstalls
 * the function after a colour change, rebuilds the gradient if its axis or extension differs, and
 * paints it over the clip or device area, cut at the ends that are not extended. Filling a path
 * adds that path to the clip and then takes the same route.
 */
#include "editor/waveform/ZEPShading.h"

#include <QPainter>
#include <QPaintDevice>

#include <algorithm>
#include <cmath>

namespace {

QColor mix(const QColor& a, const QColor& b, qreal weightOfA)
{
    const qreal w = weightOfA;
    return QColor::fromRgbF(float(a.redF() * w + b.redF() * (1 - w)), float(a.greenF() * w + b.greenF() * (1 - w)),
                            float(a.blueF() * w + b.blueF() * (1 - w)), float(a.alphaF() * w + b.alphaF() * (1 - w)));
}

} // namespace

ZEPShading::ZEPShading()
    : ZEPShading(Linear, Qt::black, Qt::white)
{
}

// With a type other than the two known ones, no function gets installed here: colorAt then returns
// an invalid colour and fills paint nothing.
ZEPShading::ZEPShading(int shadingType, const QColor& startColor, const QColor& endColor)
{
    setStartColor(startColor);
    setEndColor(endColor);
    setShadingType(shadingType);
}

void ZEPShading::setStartColor(const QColor& color)
{
    startColor_ = color;
    functionStart_ = color.toRgb();
    cachedGradient_.reset();
    dirtyColors_ = true;
}

void ZEPShading::setEndColor(const QColor& color)
{
    endColor_ = color;
    functionEnd_ = color.toRgb();
    cachedGradient_.reset();
    dirtyColors_ = true;
}

void ZEPShading::setShadingType(int shadingType)
{
    shadingType_ = shadingType;
    installFunction();
}

void ZEPShading::installFunction()
{
    if (shadingType_ == Linear)
        function_ = Function::Linear;
    else if (shadingType_ == Mirrored)
        function_ = Function::Mirrored;
    else
        return;
    cachedGradient_.reset();
}

QColor ZEPShading::colorAt(qreal t) const
{
    // NaN is replaced first because clamp would let it through.
    t = std::clamp(std::isnan(t) ? 0.0 : t, 0.0, 1.0);
    switch (function_) {
    case Function::Linear:
        return mix(functionStart_, functionEnd_, 1 - t);
    case Function::Mirrored: {
        // The start colour's weight falls from 1 to 0 at the middle and rises again: t = 0.25 and
        // t = 0.75 both give an even mix.
        const qreal u = std::abs(1 - 2 * t);
        return mix(functionStart_, functionEnd_, u);
    }
    case Function::None:
        break;
    }
    return QColor();
}

QLinearGradient ZEPShading::gradientFrom(const QPointF& start, const QPointF& end) const
{
    QLinearGradient gradient(start, end);
    gradient.setSpread(QGradient::PadSpread);
    // Both functions are piecewise linear in t, so their corners are exact stops.
    gradient.setColorAt(0, colorAt(0));
    // Without this stop the mirrored gradient would be one flat colour, since both its ends are
    // the start colour.
    if (function_ == Function::Mirrored)
        gradient.setColorAt(0.5, colorAt(0.5));
    gradient.setColorAt(1, colorAt(1));
    return gradient;
}

QPainterPath ZEPShading::fillArea(const QPainter& painter, const QPointF& start, const QPointF& end, int extend) const
{
    QPainterPath area;
    // The painter clips the fill itself; the clip's bounds only keep the area small.
    if (painter.hasClipping()) {
        area.addRect(painter.clipBoundingRect());
    } else if (painter.device()) {
        const QPaintDevice* device = painter.device();
        // The device rectangle is mapped back through the inverse transform because the path is
        // filled in the painter's logical coordinates.
        area.addRect(painter.transform().inverted().mapRect(QRectF(0, 0, device->width(), device->height())));
    }
    const QPointF axis = end - start;
    const qreal length = std::hypot(axis.x(), axis.y());
    // An axis without length has no direction to cut along, so the area stays whole.
    if (length <= 0)
        return area;
    // Half-planes beyond each end of the axis that is not extended are cut away.
    const QPointF along = axis / length;
    const QPointF across(-along.y(), along.x());
    // Large enough for a finite quadrilateral to stand in for a half-plane.
    const qreal far = 1e7;
    const auto halfPlaneBehind = [&](const QPointF& at, const QPointF& direction) {
        QPainterPath plane;
        plane.addPolygon(QPolygonF({at + across * far, at - across * far, at - across * far - direction * far,
                                    at + across * far - direction * far}));
        plane.closeSubpath();
        return plane;
    };
    if (!(extend & ExtendStart))
        area = area.subtracted(halfPlaneBehind(start, along));
    // The reversed direction puts the plane past the end: for an axis from (0, 0) to (100, 0),
    // everything with x above 100 is removed.
    if (!(extend & ExtendEnd))
        area = area.subtracted(halfPlaneBehind(end, -along));
    return area;
}

void ZEPShading::fillShadingFrom(QPainter& painter, const QPointF& start, const QPointF& end, int extend)
{
    if (dirtyColors_) {
        dirtyColors_ = false;
        // Installing the function also drops the cached gradient, so the test below builds a new
        // one.
        setShadingType(shadingType_);
    }
    if (function_ == Function::None)
        return;
    if (!cachedGradient_ || cachedExtend_ != extend || cachedStart_ != start || cachedEnd_ != end) {
        cachedGradient_ = gradientFrom(start, end);
        cachedStart_ = start;
        cachedEnd_ = end;
        cachedExtend_ = extend;
    }
    painter.fillPath(fillArea(painter, start, end, extend), QBrush(*cachedGradient_));
}

void ZEPShading::fillShadingPath(QPainter& painter, const QPainterPath& path, const QPointF& start,
                                 const QPointF& end, int extend)
{
    painter.save();
    QPainterPath closed = path;
    closed.closeSubpath();
    // Intersecting keeps the caller's clip in force, and fillArea then takes its bounds from the
    // combined clip.
    painter.setClipPath(closed, Qt::IntersectClip);
    fillShadingFrom(painter, start, end, extend);
    painter.restore();
}
