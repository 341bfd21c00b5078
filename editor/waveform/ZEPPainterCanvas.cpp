/*
 * Paints drawing calls onto a frame image through a single QPainter opened on it at construction.
 * A drawing call first returns if its area lies outside the clip, then flips its coordinates to
 * y-down and paints. Saturation and colour fills instead close the painter, rewrite the image's
 * scan lines and open it again. Reopening resets the painter's state, so the clip is also kept in
 * mClip, and calls that change other painter settings put them back with save and restore.
 */
#include "editor/waveform/ZEPPainterCanvas.h"

#include "editor/controls/ZEPShadowedPicture.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// The non-separable blend functions of the W3C compositing specification, on 0..1 channels.
struct Rgb {
    double r, g, b;
};

// The weights add up to 1, so adding d to all three channels raises the result by exactly d;
// setLum relies on this.
double lum(const Rgb& c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }

// Brings channels back into 0..1 by pulling them towards the grey of the same luminosity, which
// therefore stays unchanged. Red moved to luminosity 0.5 arrives as (1.2, 0.2, 0.2) and leaves as
// about (1, 0.29, 0.29). Channels that started in 0..1 lie at most 1 apart, so a shift cannot push
// them past both ends, and n and x can be measured once.
Rgb clipColour(Rgb c)
{
    const double l = lum(c);
    const double n = std::min({c.r, c.g, c.b});
    const double x = std::max({c.r, c.g, c.b});
    if (n < 0) {
        c = {l + (c.r - l) * l / (l - n), l + (c.g - l) * l / (l - n), l + (c.b - l) * l / (l - n)};
    }
    if (x > 1) {
        c = {l + (c.r - l) * (1 - l) / (x - l), l + (c.g - l) * (1 - l) / (x - l), l + (c.b - l) * (1 - l) / (x - l)};
    }
    return c;
}

Rgb setLum(const Rgb& c, double l)
{
    const double d = l - lum(c);
    return clipColour({c.r + d, c.g + d, c.b + d});
}

double sat(const Rgb& c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); }

// Stretches the channels so the smallest is 0 and the largest is s, keeping the middle one's
// relative place: (0.2, 0.6, 1.0) with s = 0.4 becomes (0, 0.2, 0.4). Sorting pointers rather than
// values lets the results land in the right channels of c.
Rgb setSat(Rgb c, double s)
{
    double* ch[3] = {&c.r, &c.g, &c.b};
    std::sort(ch, ch + 3, [](double* a, double* b) { return *a < *b; });
    double& cmin = *ch[0];
    double& cmid = *ch[1];
    double& cmax = *ch[2];
    if (cmax > cmin) {
        // The middle channel needs the old minimum and maximum, so it is computed before they are
        // overwritten.
        cmid = (cmid - cmin) * s / (cmax - cmin);
        cmax = s;
    } else {
        cmid = cmax = 0;
    }
    cmin = 0;
    return c;
}

// Numbers without a case paint as plain source-over. The saturation and colour modes do not get
// here, as fillRect handles them first.
QPainter::CompositionMode compositionFor(int blendMode)
{
    switch (blendMode) {
    case 1: return QPainter::CompositionMode_Multiply;
    case 2: return QPainter::CompositionMode_Screen;
    case 3: return QPainter::CompositionMode_Overlay;
    case 4: return QPainter::CompositionMode_Darken;
    case 5: return QPainter::CompositionMode_Lighten;
    default: return QPainter::CompositionMode_SourceOver;
    }
}

} // namespace

// The height is in points, not pixels: a frame 400 pixels high with a device pixel ratio of 2
// gives 200.
ZEPPainterCanvas::ZEPPainterCanvas(QImage& frame)
    : mFrame(frame)
    , mPainter(&frame)
    , mHeight(frame.height() / frame.devicePixelRatio())
{
}

ZEPPainterCanvas::~ZEPPainterCanvas() = default;

// Until a clip is set mClip is invalid and nothing is skipped. The margin also gives a zero-width
// rectangle, such as the bounds of a vertical path, an area that can intersect.
bool ZEPPainterCanvas::outsideClip(const QRectF& rect) const
{
    // Whatever lies wholly outside the dirty area costs nothing (strokes and cells may reach
    // a little past their rectangles).
    return mClip.isValid() && !toImage(rect).adjusted(-24, -24, 24, 24).intersects(mClip);
}

// Only the vertical position changes: with a height of 100, a rectangle at y 10 and 20 high gets
// its top edge at 70.
QRectF ZEPPainterCanvas::toImage(const QRectF& rect) const
{
    return QRectF(rect.x(), mHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

void ZEPPainterCanvas::fillRect(const QRectF& rect, const QColor& colour, int blendMode)
{
    if (rect.width() <= 0 || rect.height() <= 0 || outsideClip(rect))
        return;
    if (blendMode == ZEPBlendSaturation || blendMode == ZEPBlendColor) {
        blendPixels(toImage(rect), colour, blendMode);
        return;
    }
    mPainter.save();
    mPainter.setCompositionMode(compositionFor(blendMode));
    mPainter.fillRect(toImage(rect), colour);
    mPainter.restore();
}

void ZEPPainterCanvas::blendPixels(const QRectF& imageRect, const QColor& colour, int blendMode)
{
    // Pixels whose centres lie in the rectangle, within the image and the clip.
    const double dpr = mFrame.devicePixelRatio();
    QRectF area = imageRect;
    if (mClip.isValid())
        area = area.intersected(mClip);
    // Rounding an edge to the nearest integer is the pixel centre test: a left edge at 10.4
    // includes pixel 10, whose centre is 10.5, while one at 10.6 starts at pixel 11.
    const int x0 = std::max(0, int(std::lround(area.left() * dpr)));
    const int x1 = std::min(mFrame.width(), int(std::lround(area.right() * dpr)));
    const int y0 = std::max(0, int(std::lround(area.top() * dpr)));
    const int y1 = std::min(mFrame.height(), int(std::lround(area.bottom() * dpr)));
    if (x0 >= x1 || y0 >= y1)
        return;
    // The painter must not be active while the scan lines are written directly. The empty case has
    // already returned, so from here the code has to reach begin() below.
    mPainter.end();
    const double as = colour.alphaF();
    const Rgb src{colour.redF(), colour.greenF(), colour.blueF()};
    const double srcSat = sat(src);
    // A grey source gives the backdrop's luminosity as grey in both modes; on an opaque
    // backdrop that is integer work.
    const bool greySource = colour.red() == colour.green() && colour.green() == colour.blue();
    const int a255 = std::clamp(int(std::lround(as * 255.0)), 0, 255);
    for (int y = y0; y < y1; ++y) {
        auto* line = reinterpret_cast<QRgb*>(mFrame.scanLine(y));
        for (int x = x0; x < x1; ++x) {
            const QRgb px = line[x];
            const int ab255 = qAlpha(px);
            // A fully transparent pixel has no colour to blend with, and skipping it avoids
            // dividing by a zero alpha below.
            if (ab255 == 0)
                continue;
            if (greySource && ab255 == 255) {
                const int r = qRed(px), g = qGreen(px), b = qBlue(px);
                // These are the weights of lum times 256, rounded to add up to 256, so white stays
                // 255; adding 128 rounds the shift to nearest.
                const int l = (77 * r + 151 * g + 28 * b + 128) >> 8;
                const auto mix = [&](int c) { return (c * (255 - a255) + l * a255 + 127) / 255; };
                line[x] = qRgba(mix(r), mix(g), mix(b), 255);
                continue;
            }
            const double ab = ab255 / 255.0;
            // Stored channels are premultiplied, so the alpha is divided out before blending.
            const Rgb back{qRed(px) / 255.0 / ab, qGreen(px) / 255.0 / ab, qBlue(px) / 255.0 / ab};
            // Saturation keeps the backdrop's hue and luminosity and takes the source's
            // saturation; colour keeps the source's hue and saturation and takes only the
            // backdrop's luminosity.
            const Rgb mixed = blendMode == ZEPBlendSaturation ? setLum(setSat(back, srcSat), lum(back))
                                                             : setLum(src, lum(back));
            // Source-over with the blended colour where both are present.
            const double ao = as + ab * (1 - as);
            auto channel = [&](double cs, double cb, double bl) {
                // The three terms are source alone, backdrop alone and their overlap. Their
                // weights add up to ao, so the sum is already premultiplied, as the image stores
                // it.
                const double premul = as * (1 - ab) * cs + ab * (1 - as) * cb + as * ab * bl;
                return std::clamp(int(premul * 255.0 + 0.5), 0, 255);
            };
            line[x] = qRgba(channel(src.r, back.r, mixed.r), channel(src.g, back.g, mixed.g),
                            channel(src.b, back.b, mixed.b), std::clamp(int(ao * 255.0 + 0.5), 0, 255));
        }
    }
    // begin() starts with default settings, so the clip has to be set again or later calls would
    // paint outside it.
    mPainter.begin(&mFrame);
    if (mClip.isValid())
        mPainter.setClipRect(mClip);
}

// Replaces an earlier clip rather than narrowing it. The copy in mClip serves outsideClip and
// blendPixels, which do not go through the painter's clipping.
void ZEPPainterCanvas::setClipRect(const QRectF& rect)
{
    mClip = toImage(rect);
    mPainter.setClipRect(mClip);
}

void ZEPPainterCanvas::drawImage(const ZEPCanvasImage& image, const QRectF& rect, float opacity, bool shadow)
{
    if (image.isNull() || opacity <= 0 || outsideClip(rect))
        return;
    mPainter.save();
    mPainter.setOpacity(std::min(1.0f, opacity));
    const QRectF target = toImage(rect);
    if (shadow) {
        // The controls' shadow: 1 right, 2 down, blurred 1.5; made once per picture.
        static QHash<qint64, QImage> shadows;
        // The cache is shared by all canvases and keyed by image content, so a changed picture
        // gets a new shadow. It is emptied once it holds more than 256 entries, which bounds its
        // memory.
        auto found = shadows.find(image.image.cacheKey());
        if (found == shadows.end()) {
            if (shadows.size() > 256)
                shadows.clear();
            found = shadows.insert(image.image.cacheKey(),
                                   ZEPShadowOf(image.image, 1.5 * image.image.devicePixelRatio(), QColor(0, 0, 0, 85)));
        }
        // Painted before the picture so that the picture covers it, and under the same opacity.
        if (!found->isNull())
            mPainter.drawImage(target.translated(1, 2), *found);
    }
    mPainter.drawImage(target, image.image);
    mPainter.restore();
}

void ZEPPainterCanvas::drawRotatedImage(const ZEPCanvasImage& image, const QRectF& rect, const QPointF& pivot,
                                        double clockwiseDegrees, float opacity)
{
    if (image.isNull() || opacity <= 0 || outsideClip(rect))
        return;
    const QPointF p(pivot.x(), mHeight - pivot.y());
    mPainter.save();
    mPainter.setOpacity(std::min(1.0f, opacity));
    mPainter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Coordinates pass through these in reverse: the pivot moves to the origin, the turn happens
    // there, and the pivot moves back.
    mPainter.translate(p);
    mPainter.rotate(clockwiseDegrees); // y-down: positive turns clockwise on screen
    mPainter.translate(-p);
    mPainter.drawImage(toImage(rect), image.image);
    mPainter.restore();
}

void ZEPPainterCanvas::drawLine(const QRectF& rect, float x, const QColor& colour, bool dashed)
{
    const QColor c = colour.isValid() ? colour : QColor(Qt::black);
    if (outsideClip(QRectF(x, rect.y(), 1, rect.height())))
        return;
    if (!dashed) {
        mPainter.fillRect(toImage(QRectF(x, rect.y(), 1, rect.height())), c);
        return;
    }
    const double top = rect.y() + rect.height();
    // Steps upwards in y-up coordinates and cuts the last dash at the top: a height of 12 gives
    // dashes of 5 and 2.
    for (double y = rect.y(); y < top; y += 10)
        mPainter.fillRect(toImage(QRectF(x, y, 1, std::min(5.0, top - y))), c);
}

void ZEPPainterCanvas::drawText(const QString& text, const QPointF& origin, const QFont& font, const QColor& colour)
{
    if (outsideClip(QRectF(origin, QSizeF(200, 20))))
        return;
    mPainter.save();
    mPainter.setFont(font);
    mPainter.setPen(colour);
    const QFontMetricsF metrics(font);
    // The painter places text by its baseline, which lies one descent above the bottom edge given
    // by origin.
    mPainter.drawText(QPointF(origin.x(), mHeight - origin.y() - metrics.descent()), text);
    mPainter.restore();
}

void ZEPPainterCanvas::strokePath(const QPainterPath& path, const QColor& colour, float width, bool antialiased)
{
    if (outsideClip(path.boundingRect()))
        return;
    mPainter.save();
    mPainter.setRenderHint(QPainter::Antialiasing, antialiased);
    // Maps y to mHeight - y for the whole path, so its points need no conversion. Text is not
    // drawn this way because its glyphs would come out upside down.
    mPainter.setTransform(QTransform(1, 0, 0, -1, 0, mHeight));
    mPainter.setPen(QPen(colour, width));
    mPainter.setBrush(Qt::NoBrush);
    mPainter.drawPath(path);
    mPainter.restore();
}

// The painter is flipped but not moved to frame or clipped to it, so paint works in the view's
// coordinates. The frame serves only the clip test, and restore undoes settings that paint leaves
// changed.
void ZEPPainterCanvas::drawCell(const QString&, const QRectF& frame, const std::function<void(QPainter&)>& paint)
{
    if (outsideClip(frame))
        return;
    mPainter.save();
    mPainter.setTransform(QTransform(1, 0, 0, -1, 0, mHeight));
    paint(mPainter);
    mPainter.restore();
}
