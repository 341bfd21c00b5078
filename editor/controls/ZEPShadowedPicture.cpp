/*
 * Makes blurred shadows from a picture's alpha and draws images and text the right way up on
 * painters whose y axis may point up. A shadowed picture is drawn in two steps: ZEPShadowOf()
 * builds the shadow as an image of its own, then shadow and picture each go through drawUpright(),
 * which flips the painter about the target rectangle only when needed.
 */
#include "editor/controls/ZEPShadowedPicture.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One box blur pass of radius r over a row or column of alphas.
void boxBlur(std::vector<float>& line, int radius, std::vector<float>& scratch)
{
    const int n = int(line.size());
    scratch.assign(n, 0.0f);
    float sum = 0;
    const float scale = 1.0f / float(2 * radius + 1);
    // The first window is centred on index 0. Places outside the line count as zero, so alpha
    // fades towards the edges: {9, 0, 0} with radius 1 becomes {3, 3, 0}.
    for (int i = -radius; i <= radius; ++i)
        sum += (i >= 0 && i < n) ? line[size_t(i)] : 0.0f;
    for (int i = 0; i < n; ++i) {
        scratch[size_t(i)] = sum * scale;
        // Sliding the window costs one subtraction and one addition per step, whatever the radius.
        // The sum must be stored before it moves on to i + 1.
        const int leaving = i - radius;
        const int entering = i + radius + 1;
        if (leaving >= 0)
            sum -= line[size_t(leaving)];
        if (entering < n)
            sum += line[size_t(entering)];
    }
    // Hands the result back in line and leaves the old buffer in scratch for the next call to
    // reuse.
    line.swap(scratch);
}

} // namespace

// Device y runs down, so a negative vertical scale means the painter's own y runs up. Only this
// scale is examined, not rotation.
bool ZEPPainterIsYUp(const QPainter& painter) { return painter.deviceTransform().m22() < 0; }

QImage ZEPShadowOf(const QImage& picture, qreal blurRadius, const QColor& colour)
{
    if (picture.isNull())
        return QImage();
    // Fixes the layout at 32 bits per pixel, which the cast of each scan line to QRgb depends on.
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = source.width();
    const int height = source.height();
    std::vector<float> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[size_t(y) * size_t(width) + size_t(x)] = float(qAlpha(row[x]));
    }
    // Three box passes each way come close to a Gaussian of the radius.
    const int radius = std::max(0, int(std::lround(blurRadius / 2)));
    // The halved blur is rounded to whole pixels: 1.5 gives radius 1, 3 gives 2, and anything
    // below 1 gives 0, which leaves the alphas sharp.
    if (radius > 0) {
        std::vector<float> line;
        std::vector<float> scratch;
        for (int pass = 0; pass < 3; ++pass) {
            for (int y = 0; y < height; ++y) {
                line.assign(alpha.begin() + y * width, alpha.begin() + (y + 1) * width);
                boxBlur(line, radius, scratch);
                std::copy(line.begin(), line.end(), alpha.begin() + y * width);
            }
            for (int x = 0; x < width; ++x) {
                // Columns are not contiguous in alpha, so each is copied out, blurred and copied
                // back.
                line.resize(size_t(height));
                for (int y = 0; y < height; ++y)
                    line[size_t(y)] = alpha[size_t(y) * size_t(width) + size_t(x)];
                boxBlur(line, radius, scratch);
                for (int y = 0; y < height; ++y)
                    alpha[size_t(y) * size_t(width) + size_t(x)] = line[size_t(y)];
            }
        }
    }
    // The shadow has the picture's own size, so blur that spreads past the edges is cut off; a
    // soft outer edge needs a transparent margin in the picture.
    QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
    shadow.setDevicePixelRatio(picture.devicePixelRatio());
    const QColor rgb = colour.toRgb();
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The colour's own alpha scales the blurred one: a solid 255 under a colour of one
            // third opacity becomes 85.
            const float a = alpha[size_t(y) * size_t(width) + size_t(x)] / 255.0f * float(rgb.alphaF());
            row[x] = qPremultiply(qRgba(rgb.red(), rgb.green(), rgb.blue(), std::clamp(int(std::lround(a * 255)), 0, 255)));
        }
    }
    return shadow;
}

namespace {

template <typename Draw>
void drawUpright(QPainter& painter, const QRectF& rect, Draw draw)
{
    if (!ZEPPainterIsYUp(painter)) {
        draw();
        return;
    }
    // Mirror about the rectangle's own centre line: it lands where it was, the right way up.
    painter.save();
    // Together with the scale this maps y to top + bottom - y. For a rectangle from 80 to 90, 80
    // becomes 90 and 90 becomes 80. The translation must come first, or it would be flipped too.
    painter.translate(0, rect.top() + rect.bottom());
    painter.scale(1, -1);
    draw();
    painter.restore();
}

} // namespace

void ZEPDrawImageUpright(QPainter& painter, const QImage& image, const QRectF& rect)
{
    drawUpright(painter, rect, [&] { painter.drawImage(rect, image); });
}

void ZEPDrawTextUpright(QPainter& painter, const QString& text, const QRectF& rect, int flags)
{
    drawUpright(painter, rect, [&] { painter.drawText(rect, flags, text); });
}

void ZEPDrawShadowedPicture(QPainter& painter, const QImage& picture, const QRectF& rect, const QPointF& offset,
                            qreal blurRadius, const QColor& shadowColour)
{
    // ZEPShadowOf() blurs in image pixels, so the radius is scaled up: 1.5 at a ratio of 2 is 3
    // pixels. The shadow is drawn first to lie beneath the picture.
    const QImage shadow = ZEPShadowOf(picture, blurRadius * picture.devicePixelRatio(), shadowColour);
    if (!shadow.isNull())
        ZEPDrawImageUpright(painter, shadow, rect.translated(offset));
    ZEPDrawImageUpright(painter, picture, rect);
}
