// The small image controls of deleted regions and the disclosure triangle: each control's
// rectangle (the one source of its geometry for drawing, pointer areas and hit tests) and its
// drawing, with a plain colour standing in for a missing image.
#include "editor/view/ZEPAudioEditorView.h"

#include <cmath>

namespace {
const QColor kHealerFallback = Qt::red;
const QColor kHandleFallback = Qt::green;

// A null image has no usable size, so each caller names its own fallback and the rectangle keeps
// an area that can be drawn and clicked.
QSizeF sizeOr(const ZEPCanvasImage& image, QSizeF fallback)
{
    return image.isNull() ? fallback : image.size();
}
} // namespace

QRectF ZEPAudioEditorView::healerRectAtLocation(SInt64 relative) const
{
    const QRectF w = waveformRect();
    const QSizeF s = sizeOr(image(QStringLiteral("editor_heal")), {5, 5});
    const double x = viewLocationFromRelativeLocation(relative);
    // The y axis points up, so this puts the control's top edge 20 points below the top of the
    // waveform: for a waveform from y 30 to 230 and a 5 x 5 control, y is 230 - 5 - 20 = 205 and
    // the top edge lies at 210.
    return QRectF(x - s.width() / 2 + 1, w.y() + w.height() - s.height() - 20, s.width(), s.height());
}

QRectF ZEPAudioEditorView::faderToggleControlRectAtLocation(float x, int fadeType, int location) const
{
    const QString name = imageNameForFadeType(fadeType, location);
    const QSizeF s = sizeOr(name.isEmpty() ? ZEPCanvasImage{} : image(name), {10, 20});
    // Rounding up keeps the left edge on a whole point: x 100.3 with a width of 10 gives 95.3,
    // which becomes 96.
    return QRectF(std::ceil(x - s.width() / 2), waveformRect().y(), s.width(), s.height());
}

QRectF ZEPAudioEditorView::fadeToggleRectAtLocation(SInt64 relative) const
{
    const QSizeF s = sizeOr(image(QStringLiteral("editor_envelope_none")), {10, 20});
    const double x = viewLocationFromRelativeLocation(relative);
    return QRectF(std::ceil(x - s.width() / 2), waveformRect().y(), s.width(), s.height());
}

QRectF ZEPAudioEditorView::leftRegionControlRectAtLocation(float x) const
{
    const QSizeF s = sizeOr(image(QStringLiteral("editor_crop_left")), {5, 5});
    // The handle hangs below the waveform with its right edge at x + 1: at x 100 and width 5 it
    // covers 96 to 101. The right handle starts at x itself, so the two share one point when they
    // stand at the same x.
    return QRectF(x - s.width() + 1, waveformRect().y() - s.height(), s.width(), s.height());
}

QRectF ZEPAudioEditorView::rightRegionControlRectAtLocation(float x) const
{
    // Like the left handle, a missing image leaves a 5 x 5 handle that can be seen and grabbed.
    const QSizeF s = sizeOr(image(QStringLiteral("editor_crop_right")), {5, 5});
    return QRectF(x, waveformRect().y() - s.height(), s.width(), s.height());
}

QRectF ZEPAudioEditorView::bigLeftRegionControlRectAtLocation(float x) const
{
    const QSizeF s = sizeOr(image(QStringLiteral("editor_big_crop_left")), {10, 10});
    // The big handles lie on the other side of x from the small ones: this one starts at x, its
    // partner ends at x + 1.
    return QRectF(x, waveformRect().y() - s.height(), s.width(), s.height());
}

QRectF ZEPAudioEditorView::bigRightRegionControlRectAtLocation(float x) const
{
    const QSizeF s = sizeOr(image(QStringLiteral("editor_big_crop_right")), {10, 10});
    return QRectF(x - s.width() + 1, waveformRect().y() - s.height(), s.width(), s.height());
}

QRectF ZEPAudioEditorView::leftFadeControlRectAtLocation(float x, bool end) const
{
    const QSizeF s = sizeOr(image(end ? QStringLiteral("editor_end_fade_left") : QStringLiteral("editor_fade_left")),
                            {10, 10});
    return QRectF(x - s.width() + 1, waveformRect().y() - s.height(), s.width(), s.height());
}

QRectF ZEPAudioEditorView::rightFadeControlRectAtLocation(float x, bool end) const
{
    const QSizeF s = sizeOr(image(end ? QStringLiteral("editor_end_fade_right") : QStringLiteral("editor_fade_right")),
                            {10, 10});
    return QRectF(x, waveformRect().y() - s.height(), s.width(), s.height());
}

// Type 0 has one picture for every location. Types 1, 4 and 7 take a suffix from the sign of
// location: type 4 at location 1 gives editor_envelope_exponential_last, at 0 the bare name. Any
// other type gives an empty name, which faderToggleControlRectAtLocation turns into its 10 x 20
// fallback.
QString ZEPAudioEditorView::imageNameForFadeType(int fadeType, int location)
{
    QString base;
    switch (fadeType) {
    case 0: return QStringLiteral("editor_envelope_none");
    case 1: base = QStringLiteral("editor_envelope_log"); break;
    case 4: base = QStringLiteral("editor_envelope_exponential"); break;
    case 7: base = QStringLiteral("editor_envelope_linear"); break;
    default: return QString();
    }
    if (location <= -1)
        return base + QStringLiteral("_first");
    if (location >= 1)
        return base + QStringLiteral("_last");
    return base;
}

void ZEPAudioEditorView::drawControlImage(ZEPEditorCanvas& canvas, const QString& name, const QRectF& rect,
                                          float alpha, bool pressed, const QColor& fallback) const
{
    if (alpha <= 0)
        return;
    const ZEPCanvasImage picture = image(name, pressed);
    if (picture.isNull()) {
        if (fallback.isValid())
            canvas.fillRect(rect, fallback);
        return;
    }
    // Only the corner comes from rect. The rectangles above are measured from the unpressed image,
    // so a pressed picture of another size would be stretched if it filled them.
    canvas.drawImage(picture, QRectF(rect.topLeft(), picture.size()), alpha, fallback.isValid());
}

QRectF ZEPAudioEditorView::disclosureRectAtLocation(float x) const
{
    const QRectF w = waveformRect();
    const QSizeF s = sizeOr(image(QStringLiteral("disclosure_1")), {5, 5});
    return QRectF(QPointF(x, w.y() + w.height() + 1.5), s);
}

QString ZEPAudioEditorView::disclosureImageName(float d)
{
    int frame = 11;
    if (d >= 0.95f)
        frame = 1;
    else {
        // The limits fall in steps of 0.1 and the first one below d wins: d 0.5 passes 0.45 at i 4
        // and gives frame 6. At 0.05 or less none matches and frame 11 stays.
        static const float limits[] = {0.85f, 0.75f, 0.65f, 0.55f, 0.45f, 0.35f, 0.25f, 0.15f, 0.05f};
        for (int i = 0; i < 9; ++i)
            if (d > limits[i]) {
                frame = i + 2;
                break;
            }
    }
    return QStringLiteral("disclosure_%1").arg(frame);
}

void ZEPAudioEditorView::drawDisclosure(ZEPEditorCanvas& canvas, float d, float x, float alpha, bool pressed) const
{
    const QRectF w = waveformRect();
    if (x < w.x() || x > w.x() + w.width() || alpha <= 0)
        return;
    ZEPCanvasImage picture = image(disclosureImageName(d));
    // Pressed pictures are asked for only at the two end positions; between them the frame chosen
    // from d is kept.
    if (pressed && (d == 1.0f || d == 0.0f))
        picture = image(d == 1.0f ? QStringLiteral("disclosure_1") : QStringLiteral("disclosure_11"), true);
    // This repeats the 1.5 point gap of disclosureRectAtLocation. Change both together, or the
    // triangle moves away from its rectangle.
    const double y0 = w.y() + w.height() + 1.5;
    if (picture.isNull()) {
        canvas.fillRect(QRectF(x, y0, 5, 5), Qt::blue);
        return;
    }
    const QSizeF s = picture.size();
    // The y-up angle 2pi - (1 - d)pi/2 is a clockwise turn of (1 - d) quarter turns on screen.
    canvas.drawRotatedImage(picture, QRectF(x - 1, y0, s.width(), s.height()), QPointF(x, y0 + s.height() / 2),
                            (1.0 - d) * 90.0, alpha);
}
