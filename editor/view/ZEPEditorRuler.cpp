#include "editor/view/ZEPEditorRuler.h"

#include "editor/waveform/ZEPEditorCanvas.h"
#include "platform/ui/ZEPDurationFormatter.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

double ZEPEditorRuler::tickInterval(double t, bool zoomIsOne)
{
    if (zoomIsOne)
        return t;
    struct Step {
        double limit, interval;
    };
    // The finest steps are single-precision values, as stored ruler layouts had them.
    static const Step steps[] = {{0.01, double(0.01f)}, {0.025, double(0.025f)}, {0.05, double(0.05f)},
                                 {0.1, double(0.1f)},   {0.25, 0.25},            {0.5, 0.5},
                                 {1.25, 1},             {2.5, 2},                {5, 5},
                                 {10, 10},              {30, 30},                {60, 60}};
    for (const Step& step : steps)
        if (t <= step.limit)
            return step.interval;
    return 60.0 * double(static_cast<long long>(t) / 60);
}

std::vector<ZEPEditorRuler::Tick> ZEPEditorRuler::ticks(double s0, double s1, const QRectF& strip, bool zoomIsOne)
{
    std::vector<Tick> out;
    if (!(strip.width() > 0) || !(s1 - s0 > 0) || !std::isfinite(s0) || !std::isfinite(s1))
        return out;
    const double p = (s1 - s0) / strip.width();
    const double interval = tickInterval(100.0 * p, zoomIsOne);
    if (!(interval > 0))
        return out;
    double t = std::ceil(s0 / interval) * interval;
    double x = strip.x() + std::ceil((t - s0) / p);
    const double spacing = interval / p;
    while (s1 > t) {
        out.push_back({float(x), t});
        x = std::floor(x + spacing);
        t += interval;
    }
    return out;
}

void ZEPEditorRuler::draw(ZEPEditorCanvas& canvas, double s0, double s1, const QRectF& strip, bool zoomIsOne,
                          const ZEPDurationFormatter& formatter)
{
    // The label font's line (13 pixels at 11) reaches a point into the strip from 12 below it.
    QFont font;
    font.setPixelSize(11);
    const QFontMetricsF metrics(font);
    const QColor tickColour = QColor::fromRgbF(0.25f, 0.25f, 0.25f, 1.0f);
    const QColor labelColour = QColor::fromRgbF(0, 0, 0, 0.5f);
    for (const Tick& tick : ticks(s0, s1, strip, zoomIsOne)) {
        canvas.drawLine(strip, tick.x, tickColour, false);
        const QString label = formatter.stringForSeconds(tick.seconds);
        const QSizeF size(metrics.horizontalAdvance(label), metrics.height());
        // Centred on its tick, but kept whole within the strip: the first label of the
        // sound's start, at the left edge, would otherwise lose its left half.
        const double centred = double(tick.x) - size.width() / 2;
        const double left = std::max(strip.x(), std::min(centred, strip.x() + strip.width() - size.width()));
        const QRectF labelRect(QPointF(left, strip.y() - 12), size);
        if (labelRect.intersects(strip))
            canvas.drawText(label, labelRect.topLeft(), font, labelColour);
    }
}
