#pragma once
// The base view of every waveform display (the editor view, the overview strip). It holds
// the peak values of one or two tracks, reduces each track to at most one value per point of
// the waveform rectangle's width times a resolution factor, hands the reduced values to one
// cell per track and draws, in this order: view background, waveform background, base line
// (a subclass hook; left out during a live resize), then the cells of track 0 and track 1
// over the whole waveform rectangle. With cachesDrawing() (the start) the base line and
// cells are drawn once into an image of the waveform rectangle's size, made again only
// after setNeedsUpdate(true).
//
// Geometry is the view's y-up coordinates (ZEPView). Live resize: a burst of resizes of
// the shown view, ended by liveResizeCalmInterval() of calm; during it the live-resize
// resolution is current.
//
// Subclasses override waveformRect(), the draw...InRect() hooks, drawRect() (calling this
// one for the waveforms), viewWillStartLiveResize()/viewDidEndLiveResize() and setSamples().
// Main thread only.

#include "editor/waveform/ZEPAudioWaveformCell.h"
#include "platform/ui/ZEPView.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

class ZEPAudioWaveformView : public ZEPView {
    Q_OBJECT
public:
    // The peak values of one track.
    using TrackSamples = QList<float>;

    explicit ZEPAudioWaveformView(const QRect& frame = QRect(), QWidget* parent = nullptr);
    ~ZEPAudioWaveformView() override;

    // The path of count values in unit space, each point mapped through transform (none: as
    // is). Value k lies at x = (k + 1) / count, but value 0 at x = 0; y is the value.
    //  highToLow false: from value 0 rightwards along v[k], then back leftwards along -v[k]
    //    to value 1 (value 0 has no mirrored point);
    //  highToLow true: from value count-1 leftwards along v[k] to value 1, then rightwards
    //    along -v[k] from value 0 to count-1.
    // style 1 or above 3: the first leg only, open; 3: both legs, open; 0 or 2: both legs,
    // closed (a shape symmetric about y = 0 for filling). A count below 1 gives an empty path.
    static QPainterPath copyPathForSamples(const float* samples, int32_t count, uint32_t style,
                                           const QTransform* transform, bool highToLow);

    // The reduction of count values to at most floor(width * resolution) values (single
    // precision), written to out (resized to that many): fewer values than that are copied
    // as they are; otherwise the values are cut into consecutive buckets of step =
    // count / width / resolution values and each bucket gives its value of largest magnitude,
    // with its sign (the first of equal magnitudes; 0 for all zeros). The buckets cover every
    // value, the last one running to the end. A width or resolution that is not positive
    // gives no values.
    static void reduceSamples(const float* values, uint32_t count, float width, float resolution,
                              std::vector<float>& out);

    // Which cells the view makes (starts ZEPAudioWaveformCell). Another class empties the
    // cells and makes new ones for the tracks; the same class keeps them.
    void setCellClass(const ZEPAudioWaveformCellClass& cellClass);
    ZEPAudioWaveformCellClass cellClass() const { return cellClass_; }
    // Cell i draws track i.
    const std::vector<std::unique_ptr<ZEPAudioWaveformCell>>& cells() const { return cells_; }
    // Makes cells until there are at least count; never removes any.
    void setNumCells(uint32_t count);

    // Replaces the tracks' values, marks the waveform for update and makes a cell for each
    // track that has none.
    virtual void setSamples(const QList<TrackSamples>& samples);
    const QList<TrackSamples>& samples() const { return trackSamples_; }
    uint32_t numberOfTracks() const { return uint32_t(trackSamples_.size()); }

    // Reduced values per point of width outside a live resize (starts 1); when the current
    // resolution is not positive it becomes this too.
    void setResolution(float resolution);
    float resolution() const { return resolution_; }
    // Reduced values per point during a live resize (starts 1; not positive: the normal one).
    void setLiveResizeResolution(float resolution) { liveResizeResolution_ = resolution; }
    float liveResizeResolution() const { return liveResizeResolution_; }
    float currentResolution() const { return currentResolution_; }

    // Stored only; nothing in the view reads them.
    void setSamplingType(uint32_t samplingType) { samplingType_ = samplingType; }
    uint32_t samplingType() const { return samplingType_; }
    void setUpdatesSamplesDuringLiveResize(bool updates) { updatesSamplesDuringLiveResize_ = updates; }
    bool updatesSamplesDuringLiveResize() const { return updatesSamplesDuringLiveResize_; }

    void setCachesDrawing(bool caches) { cachesDrawing_ = caches; }
    bool cachesDrawing() const { return cachesDrawing_; }
    // The cells are refilled from the values (and the cached image made again) at the next
    // drawing.
    void setNeedsUpdate(bool needsUpdate) { needsUpdate_ = needsUpdate; }
    bool needsUpdate() const { return needsUpdate_; }
    // Null until drawn, and after an update.
    const QImage& cachedImage() const { return cachedImage_; }

    // Starts white.
    void setBackgroundColor(const QColor& color) { backgroundColor_ = color; }
    QColor backgroundColor() const { return backgroundColor_; }
    // Starts gray.
    void setWaveformBackgroundColor(const QColor& color) { waveformBackgroundColor_ = color; }
    QColor waveformBackgroundColor() const { return waveformBackgroundColor_; }

    // One factor per cell: cell i's values are scaled vertically by factor i, and the view
    // is updated and redrawn. Any other count of factors changes nothing.
    void setNormalizations(const QList<double>& factors);

    // Where waveforms are drawn: the bounds here.
    virtual QRectF waveformRect() const;

    bool inLiveResize() const { return inLiveResize_; }
    // The calm that ends a live resize (200 ms).
    void setLiveResizeCalmInterval(int milliseconds) { liveResizeCalm_.setInterval(milliseconds); }
    int liveResizeCalmInterval() const { return liveResizeCalm_.interval(); }

protected:
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;

    virtual void drawBackgroundInRect(QPainter& painter, const QRectF& rect);
    // Fills the part of rect inside waveformRect().
    virtual void drawWaveformBackgroundInRect(QPainter& painter, const QRectF& rect);
    // Draws nothing here.
    virtual void drawBaseLineInRect(QPainter& painter, const QRectF& rect);
    virtual void drawWaveformAtIndex(QPainter& painter, uint32_t index, const QRectF& rect);
    // Every track's cell over the same rect.
    virtual void drawWaveformsInRect(QPainter& painter, const QRectF& rect);

    // The live-resize resolution becomes current (when positive) / the normal one again;
    // both mark the waveform for update and redraw.
    virtual void viewWillStartLiveResize();
    virtual void viewDidEndLiveResize();

    void resizeEvent(QResizeEvent* event) override;

private:
    void updateCells();
    void updateCellsInRect(const QRectF& rect);
    void drawCachedImage(QPainter& painter, const QRectF& waveformRect, const QRectF& dirtyRect);

    bool cachesDrawing_ = true;
    QImage cachedImage_;
    QList<TrackSamples> trackSamples_;
    bool needsUpdate_ = false;
    bool updatesSamplesDuringLiveResize_ = true;
    std::vector<float> lowResSamples_;
    float currentResolution_ = 0;
    float resolution_ = 0;
    float liveResizeResolution_ = 1;
    uint32_t samplingType_ = 0;
    QColor backgroundColor_ = Qt::white;
    QColor waveformBackgroundColor_ = Qt::gray;
    ZEPAudioWaveformCellClass cellClass_;
    std::vector<std::unique_ptr<ZEPAudioWaveformCell>> cells_;
    bool inLiveResize_ = false;
    QTimer liveResizeCalm_;
};
