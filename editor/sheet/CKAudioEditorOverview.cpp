/*
 * Paints a strip of the whole sound with region stripes, marker lines and the playback band on top
 * of the base's waveform background. The setters store their value and ask for a redraw where one
 * is needed, while drawWaveformBackgroundInRect() turns positions into view coordinates by
 * dividing by the duration. The place of the band is remembered in mPlaybackIndicatorRect, shared
 * by the drawing and setPlaybackLocation(), so that a move can clear the old place.
 */
#include "editor/sheet/CKAudioEditorOverview.h"

#include "editor/sheet/CKEditorController.h"
#include "editor/waveform/ZEPAudioWaveformShaderCell.h"
#include "editor/controls/ZEPSharedEditorImages.h"
#include "platform/ui/AppKitExtensions.h"

#include <QPainter>

#include <cmath>

CKAudioEditorOverview::CKAudioEditorOverview(const QRect& frame, QWidget* parent, CKEditorController* controller)
    : ZEPAudioEditorOverview(frame, parent),
      mController(controller ? controller : CKEditorController::sharedEditorController()),
      mPattern(ZEPSharedEditorImages::frameworkImageNamed(QStringLiteral("editor_overview_scroller_bg")))
{
    // The pattern is painted by drawRect(); the base's plain fills stay clear of it.
    setBackgroundColor(Qt::transparent);
    setWaveformBackgroundColor(Qt::transparent);
    // Later changes of the settings arrive here; the call below does the first colouring.
    mController->observeKey(CKEditorController::EditorSettingsKey, this,
                            [this](const QVariant&, const QVariant&) { updateWaveformColors(); });
    updateWaveformColors();
}

void CKAudioEditorOverview::setSamples(const QList<TrackSamples>& samples)
{
    // The base goes first, so that the colours reach the cells as they are with the new samples.
    ZEPAudioEditorOverview::setSamples(samples);
    updateWaveformColors();
}

void CKAudioEditorOverview::setRegions(const ZEPAudioRegionList& regions)
{
    mRegions = regions;
    update();
}

void CKAudioEditorOverview::setMarkers(const ZEPAudioMarkerList& markers)
{
    mMarkers = markers;
    update();
}

QRectF CKAudioEditorOverview::playbackIndicatorRectForLocation(SInt64 location) const
{
    if (!hasDuration())
        return {};
    const QRectF w = waveformRect();
    // 2.5 is half the band's width, which centres it on the location. With duration 1000, location
    // 500 and a waveform 200 wide from x = 0, 100 - 2.5 = 97.5 is rounded up to 98.
    const double x = std::ceil(float(double(location) / double(mDuration) * w.width() + w.x() - 2.5));
    return {x, w.y(), kPlaybackIndicatorWidth, w.height()};
}

void CKAudioEditorOverview::setPlaybackLocation(SInt64 location)
{
    if (location == mPlaybackLocation)
        return;
    mPlaybackLocation = location;
    const QRectF now = playbackIndicatorRectForLocation(location);
    // Small steps often stay on the same point: in a strip 200 wide for a duration of 1000,
    // locations 500 and 502 both give x = 98. The duration must be set before the location, as the
    // place is worked out from it here.
    if (now == mPlaybackIndicatorRect)
        return;
    if (!now.isEmpty())
        setNeedsDisplayInRect(now);
    if (!mPlaybackIndicatorRect.isEmpty())
        setNeedsDisplayInRect(mPlaybackIndicatorRect);
    // The band shows there once drawn; remembered now so that a second move before the
    // drawing still clears this place.
    mPlaybackIndicatorRect = now;
}

void CKAudioEditorOverview::updateWaveformColors()
{
    const QVariantMap settings = mController->editorSettings();
    const auto& all = cells();
    for (size_t i = 0; i < all.size(); ++i) {
        // Cell 0 is the first track; the secondary colour exists just for shader cells.
        const bool first = i == 0;
        all[i]->setWaveformColor(colorForKey(settings, first ? QStringLiteral("trackOneColor") : QStringLiteral("trackTwoColor")));
        if (auto* shader = dynamic_cast<ZEPAudioWaveformShaderCell*>(all[i].get()))
            shader->setSecondaryWaveformColor(colorForKey(
                settings, first ? QStringLiteral("trackOneSecondaryColor") : QStringLiteral("trackTwoSecondaryColor")));
    }
    setNeedsUpdate(true);
    update();
}

void CKAudioEditorOverview::drawRect(QPainter& painter, const QRectF& dirtyRect)
{
    painter.fillRect(bounds(), mPattern);
    ZEPAudioEditorOverview::drawRect(painter, dirtyRect);
}

void CKAudioEditorOverview::drawWaveformBackgroundInRect(QPainter& painter, const QRectF& d)
{
    // The knob's own background first, so the band stays visible over the knob.
    ZEPAudioEditorOverview::drawWaveformBackgroundInRect(painter, d);
    // The divisions below need a duration above 0.
    if (!hasDuration())
        return;
    const QRectF w = waveformRect();
    const double duration = double(mDuration);
    for (const ZEPAudioRegionRef& region : mRegions) {
        // A region from 250 to 500 in a duration of 1000 gives a = 0.25 and b = 0.5: in a waveform
        // 200 wide from x = 0, a stripe at 50, 50 wide.
        const double a = double(region->index()) / duration;
        const double b = double(region->end()) / duration;
        const QRectF stripe(std::ceil(float(w.x() + a * w.width())), w.y(), (b - a) * w.width(), w.height());
        if (stripe.intersects(d))
            painter.fillRect(stripe, mRegionColor);
    }
    for (const ZEPAudioMarkerRef& marker : mMarkers) {
        const QRectF line(std::ceil(float(w.x() + w.width() * double(marker->location()) / duration - 0.5)), w.y(), 1.0,
                          w.height());
        if (line.intersects(d))
            painter.fillRect(line, mMarkerColor);
    }
    const QRectF r = playbackIndicatorRectForLocation(mPlaybackLocation);
    // Stored even if the band lies outside d, since setPlaybackLocation() compares with it and
    // clears it.
    mPlaybackIndicatorRect = r;
    if (!r.intersects(d))
        return;
    painter.fillRect(r, QColor::fromRgbF(0.25f, 0.25f, 0.25f, 0.25f));
    painter.setPen(QPen(QColor::fromRgbF(0.25f, 0.25f, 0.25f, 0.5f), 1.0));
    // For a band at 98 this is 100.5, the centre of a point, so the 1-point line covers 100 to
    // 101.
    const double middle = r.x() + r.width() / 2;
    painter.drawLine(QPointF(middle, r.y()), QPointF(middle, r.y() + r.height()));
}
