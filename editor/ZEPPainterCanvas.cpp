/*
 * Draws into the caller's image through one long-lived painter, taking coordinates whose y grows
 * upward from the bottom edge. Rectangles are flipped by toImage(), paths and cells by a mirrored
 * transform. QPainter has no saturation or colour blend, so fillRect() hands those two to
 * blendPixels(), which closes the painter, rewrites the pixels and opens it again. The image must
 * outlive the canvas.
 */
#include "editor/ZEPPainterCanvas.h"

#include "editor/ZEPShadowedPicture.h"

#include <algorithm>
#include <cmath>

namespace {

// The non-separable blend functions of the W3C compositing specification, on 0..1 channels.
struct Rgb {
    double r, g, b;
};

double lum(const Rgb& c) { return 0.3 * c.r + 0.59 * c.g + 0.11 * c.b; }

// Pulls out-of-range channels towards the luminosity, which stays the same: {1.2, 0.5, 0.5} has
// 0.71 and becomes about {1, 0.586, 0.586}. While l lies in 0..1, neither divisor can be zero.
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

Rgb setSat(Rgb c, double s)
{
    // Sorting pointers lets the writes below land in the right channels: {0.2, 0.6, 0.4} with s =
    // 0.5 becomes {0, 0.5, 0.25}.
    double* ch[3] = {&c.r, &c.g, &c.b};
    std::sort(ch, ch + 3, [](double* a, double* b) { return *a < *b; });
    double& cmin = *ch[0];
    double& cmid = *ch[1];
    double& cmax = *ch[2];
    if (cmax > cmin) {
        // Needs the old cmax, so it comes before cmax is overwritten.
        cmid = (cmid - cmin) * s / (cmax - cmin);
        cmax = s;
    } else {
        // A grey has no hue to saturate; it turns black here, and setLum() gives it back its
        // brightness.
        cmid = cmax = 0;
    }
    cmin = 0;
    return c;
}

QPainter::CompositionMode compositionFor(int blendMode)
{
    switch (blendMode) {
    case 1: return QPainter::CompositionMode_Multiply;
    case 2: return QPainter::CompositionMode_Screen;
    case 3: return QPainter::CompositionMode_Overlay;
    case 4: return QPainter::CompositionMode_Darken;
    case 5: return QPainter::CompositionMode_Lighten;
    // Saturation and colour do not get here, as fillRect() diverts them; other numbers paint
    // plainly.
    default: return QPainter::CompositionMode_SourceOver;
    }
}

} // namespace

ZEPPainterCanvas::ZEPPainterCanvas(QImage& frame)
    : mFrame(frame)
    , mPainter(&frame)
    , mHeight(frame.height() / frame.devicePixelRatio())
{
}

ZEPPainterCanvas::~ZEPPainterCanvas() = default;

QRectF ZEPPainterCanvas::toImage(const QRectF& rect) const
{
    // With a height of 100, a rectangle at y 10 and 20 high gets its top at 100 - 10 - 20 = 70.
    return QRectF(rect.x(), mHeight - rect.y() - rect.height(), rect.width(), rect.height());
}

void ZEPPainterCanvas::fillRect(const QRectF& rect, const QColor& colour, int blendMode)
{
    if (rect.width() <= 0 || rect.height() <= 0)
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
    // Pixels whose centres lie in the rectangle, within the image.
    const double dpr = mFrame.devicePixelRatio();
    // Rounding picks by centre: a left edge at 10.4 starts at pixel 10, whose centre is 10.5, and
    // one at 10.6 starts at 11.
    const int x0 = std::max(0, int(std::lround(imageRect.left() * dpr)));
    const int x1 = std::min(mFrame.width(), int(std::lround(imageRect.right() * dpr)));
    const int y0 = std::max(0, int(std::lround(imageRect.top() * dpr)));
    const int y1 = std::min(mFrame.height(), int(std::lround(imageRect.bottom() * dpr)));
    if (x0 >= x1 || y0 >= y1)
        return;
    // The painter must not be active while the pixels are written directly. Ending it drops its
    // state, so this must not run between a save() and its restore().
    mPainter.end();
    const double as = colour.alphaF();
    const Rgb src{colour.redF(), colour.greenF(), colour.blueF()};
    const double srcSat = sat(src);
    for (int y = y0; y < y1; ++y) {
        auto* line = reinterpret_cast<QRgb*>(mFrame.scanLine(y));
        for (int x = x0; x < x1; ++x) {
            const QRgb px = line[x];
            const int ab255 = qAlpha(px);
            // Transparent pixels stay as they are, which also keeps the division by ab below from
            // being by zero.
            if (ab255 == 0)
                continue;
            const double ab = ab255 / 255.0;
            // Undoes the premultiplied alpha: a stored 64 at alpha 128 is a channel of 0.5.
            const Rgb back{qRed(px) / 255.0 / ab, qGreen(px) / 255.0 / ab, qBlue(px) / 255.0 / ab};
            // Saturation mode keeps the backdrop's hue and luminosity and takes the source's
            // saturation; colour mode keeps only the backdrop's luminosity.
            const Rgb mixed = blendMode == ZEPBlendSaturation ? setLum(setSat(back, srcSat), lum(back))
                                                             : setLum(src, lum(back));
            // Source-over with the blended colour where both are present.
            const double ao = as + ab * (1 - as);
            auto channel = [&](double cs, double cb, double bl) {
                // Source alone, backdrop alone, and the blend where they overlap. On an opaque
                // pixel with as = 0.5 this is half cb and half bl, still premultiplied.
                const double premul = as * (1 - ab) * cs + ab * (1 - as) * cb + as * ab * bl;
                return std::clamp(int(std::lround(premul * 255.0)), 0, 255);
            };
            line[x] = qRgba(channel(src.r, back.r, mixed.r), channel(src.g, back.g, mixed.g),
                            channel(src.b, back.b, mixed.b), std::clamp(int(std::lround(ao * 255.0)), 0, 255));
        }
    }
    mPainter.begin(&mFrame);
}

void ZEPPainterCanvas::drawImage(const ZEPCanvasImage& image, const QRectF& rect, float opacity, bool shadow)
{
    if (image.isNull() || opacity <= 0)
        return;
    mPainter.save();
    mPainter.setOpacity(std::min(1.0f, opacity));
    if (shadow)
        ZEPDrawShadowedPicture(mPainter, image.image, toImage(rect), QPointF(0, 1), 1.5, QColor(0, 0, 0, 85));
    else
        mPainter.drawImage(toImage(rect), image.image);
    mPainter.restore();
}

void ZEPPainterCanvas::drawRotatedImage(const ZEPCanvasImage& image, const QRectF& rect, const QPointF& pivot,
                                        double clockwiseDegrees, float opacity)
{
    if (image.isNull() || opacity <= 0)
        return;
    // A point has no height to subtract, unlike a rectangle in toImage().
    const QPointF p(pivot.x(), mHeight - pivot.y());
    mPainter.save();
    mPainter.setOpacity(std::min(1.0f, opacity));
    mPainter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Applied to the picture in reverse: the pivot moves to the origin, the turn happens there,
    // and the pivot moves back.
    mPainter.translate(p);
    mPainter.rotate(clockwiseDegrees); // y-down: positive turns clockwise on screen
    mPainter.translate(-p);
    mPainter.drawImage(toImage(rect), image.image);
    mPainter.restore();
}

void ZEPPainterCanvas::drawLine(const QRectF& rect, float x, const QColor& colour, bool dashed)
{
    const QColor c = colour.isValid() ? colour : QColor(Qt::black);
    if (!dashed) {
        mPainter.fillRect(toImage(QRectF(x, rect.y(), 1, rect.height())), c);
        return;
    }
    // Dashes are 5 long with gaps of 5, starting at the bottom, and the last is cut to fit: a
    // height of 23 gives 0-5, 10-15 and 20-23.
    const double top = rect.y() + rect.height();
    for (double y = rect.y(); y < top; y += 10)
        mPainter.fillRect(toImage(QRectF(x, y, 1, std::min(5.0, top - y))), c);
}

void ZEPPainterCanvas::drawText(const QString& text, const QPointF& origin, const QFont& font, const QColor& colour)
{
    mPainter.save();
    mPainter.setFont(font);
    mPainter.setPen(colour);
    const QFontMetricsF metrics(font);
    // Qt places text by its baseline, while origin is the bottom of the text, so the baseline sits
    // one descent higher: height 100, origin 10 and descent 3 give 87.
    mPainter.drawText(QPointF(origin.x(), mHeight - origin.y() - metrics.descent()), text);
    mPainter.restore();
}

void ZEPPainterCanvas::strokePath(const QPainterPath& path, const QColor& colour, float width, bool antialiased)
{
    mPainter.save();
    mPainter.setRenderHint(QPainter::Antialiasing, antialiased);
    // Maps y to mHeight - y, so the path can stay in bottom-up coordinates.
    mPainter.setTransform(QTransform(1, 0, 0, -1, 0, mHeight));
    mPainter.setPen(QPen(colour, width));
    mPainter.setBrush(Qt::NoBrush);
    mPainter.drawPath(path);
    mPainter.restore();
}

void ZEPPainterCanvas::drawCell(const QString&, const QRectF&, const std::function<void(QPainter&)>& paint)
{
    mPainter.save();
    // The callback paints bottom-up too, so text or pictures it draws come out upside down unless
    // it flips them back; restore() undoes the state it sets.
    mPainter.setTransform(QTransform(1, 0, 0, -1, 0, mHeight));
    paint(mPainter);
    mPainter.restore();
}
