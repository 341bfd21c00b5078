#pragma once
// A two-colour axial shading: a colour function of t in [0, 1] (linear from the start colour
// to the end colour, or mirrored: start at both ends, end in the middle) filled along an axis
// between two points, as a QLinearGradient. The gradient is kept while its axis and
// extension stay the same; a colour change discards it.
//
// Extend flags say whether the colours carry on beyond the axis: 1 before its start, 2 after
// its end, 3 both; without a flag nothing is filled on that side.
//
// Main thread (it paints).

#include <QColor>
#include <QLinearGradient>
#include <QPainterPath>
#include <QPointF>

#include <optional>

class QPainter;

class ZEPShading {
public:
    enum ShadingType { Linear = 0, Mirrored = 1 };
    enum Extend { ExtendNone = 0, ExtendStart = 1, ExtendEnd = 2, ExtendBoth = 3 };

    // Linear, from black to white.
    ZEPShading();
    ZEPShading(int shadingType, const QColor& startColor, const QColor& endColor);

    // Colours are kept as device RGB components; setting one (even to the same value)
    // discards the cached gradient and has the function made again at the next fill.
    void setStartColor(const QColor& color);
    QColor startColor() const { return startColor_; }
    void setEndColor(const QColor& color);
    QColor endColor() const { return endColor_; }

    // 0 installs the linear function, 1 the mirrored one; any other value is stored and the
    // function in use stays.
    void setShadingType(int shadingType);
    int shadingType() const { return shadingType_; }

    // The installed function at t (clamped to [0, 1]), from the colours of the last fill or
    // colour change.
    QColor colorAt(qreal t) const;

    // Fills the painter's clip (or its whole device) along start -> end.
    void fillShadingFrom(QPainter& painter, const QPointF& start, const QPointF& end, int extend);
    // The same inside path (closed first).
    void fillShadingPath(QPainter& painter, const QPainterPath& path, const QPointF& start, const QPointF& end,
                         int extend);

    bool hasCachedShading() const { return cachedGradient_.has_value(); }

private:
    enum class Function { None, Linear, Mirrored };

    void installFunction();
    QLinearGradient gradientFrom(const QPointF& start, const QPointF& end) const;
    // The area to fill: the clip (or device), cut at the axis' ends not extended.
    QPainterPath fillArea(const QPainter& painter, const QPointF& start, const QPointF& end, int extend) const;

    QColor startColor_;
    QColor endColor_;
    int shadingType_ = Linear;
    Function function_ = Function::None;
    // The colours the function evaluates (device RGB, as floats).
    QColor functionStart_;
    QColor functionEnd_;
    bool dirtyColors_ = false;
    std::optional<QLinearGradient> cachedGradient_;
    QPointF cachedStart_;
    QPointF cachedEnd_;
    int cachedExtend_ = 0;
};
