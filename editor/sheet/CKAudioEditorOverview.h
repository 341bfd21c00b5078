#pragma once
// The editor sheet's whole-sound strip: the shared overview coloured from the sheet's
// "editorSettings" (first track in the track-one colours, every further track in the
// track-two colours; the background a pattern of "editor_overview_scroller_bg"), with the
// playback position as a 5-point band and, when given them, region stripes and marker
// lines. Positions and the duration are in the same units (the sheet hands timeline
// positions of the edited sound).
//
// Moving the playback position redraws only the band's old and new places. Until a
// duration above 0 is set no stripe, line or band is drawn (their places would not be
// numbers). It follows every change of the controller's "editorSettings".
//
// Main thread only.

#include "audio/editor/ZEPAudioMarker.h"
#include "audio/editor/ZEPAudioRegion.h"
#include "editor/view/ZEPAudioEditorOverview.h"

#include <QBrush>

class CKEditorController;

class CKAudioEditorOverview : public ZEPAudioEditorOverview {
    Q_OBJECT
public:
    static constexpr double kPlaybackIndicatorWidth = 5.0;

    // Watches controller's colours (the shared controller when null).
    explicit CKAudioEditorOverview(const QRect& frame = QRect(), QWidget* parent = nullptr,
                                   CKEditorController* controller = nullptr);

    // Then recoloured.
    void setSamples(const QList<TrackSamples>& samples) override;
    // Redraw the whole strip.
    void setRegions(const ZEPAudioRegionList& regions);
    void setMarkers(const ZEPAudioMarkerList& markers);
    // Redraws the band's old and new places when it moves.
    void setPlaybackLocation(SInt64 location);
    SInt64 playbackLocation() const { return mPlaybackLocation; }
    // Stored; no redraw.
    void setDuration(SInt64 duration) { mDuration = duration; }
    SInt64 duration() const { return mDuration; }
    void setRegionColor(const QColor& color) { mRegionColor = color; }
    void setMarkerColor(const QColor& color) { mMarkerColor = color; }
    void setPlaybackIndicatorColor(const QColor& color) { mPlaybackIndicatorColor = color; }

    // The band at a location (view coordinates); empty without a duration.
    QRectF playbackIndicatorRectForLocation(SInt64 location) const;
    // The pattern the strip's background is filled with.
    QBrush backgroundPattern() const { return mPattern; }

    // The cells take the settings' track colours; the strip redraws.
    void updateWaveformColors();

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    void drawWaveformBackgroundInRect(QPainter& painter, const QRectF& rect) override;

private:
    bool hasDuration() const { return mDuration > 0; }

    CKEditorController* mController;
    ZEPAudioRegionList mRegions;
    ZEPAudioMarkerList mMarkers;
    SInt64 mPlaybackLocation = 0;
    SInt64 mDuration = 0;
    QColor mPlaybackIndicatorColor = Qt::black;
    QColor mMarkerColor = Qt::gray;
    QColor mRegionColor = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.25f);
    QRectF mPlaybackIndicatorRect;
    QBrush mPattern;
};
