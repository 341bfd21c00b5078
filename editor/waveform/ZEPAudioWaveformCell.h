#pragma once
// The painter of one track of a waveform view: it keeps a copy of the track's reduced values,
// a transform for the values (the track's normalisation, scaling y about the centre line) and
// its colours, and fills the mirrored envelope of the values in its waveform colour.
//
// Path: the values go through ZEPAudioWaveformView::copyPathForSamples() in unit space
// (x 0..1 across the values, y the value), scaled to the frame (a value of 1 reaches half
// the frame's height from its centre line), then through the waveform transform, then moved
// to the frame's centre line. Each drawing builds the path again for its frame.
//
// Frames are in the coordinates of the painter handed in (a waveform view's y-up ones).
// Subclasses (ZEPAudioWaveformShaderCell, ZEPAudioWaveformGraphCell) draw the same path
// another way. Main thread only.

#include <QColor>
#include <QPainterPath>
#include <QRectF>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <typeindex>
#include <vector>

class QPainter;
class QWidget;

class ZEPAudioWaveformCell {
public:
    ZEPAudioWaveformCell() = default;
    virtual ~ZEPAudioWaveformCell() = default;
    ZEPAudioWaveformCell(const ZEPAudioWaveformCell&) = delete;
    ZEPAudioWaveformCell& operator=(const ZEPAudioWaveformCell&) = delete;

    // Copies count values; marks the waveform for update.
    void setSamples(const float* samples, uint32_t count);
    const float* samples() const { return samples_.empty() ? nullptr : samples_.data(); }
    uint32_t samplesCount() const { return uint32_t(samples_.size()); }

    void setWaveformNeedsUpdate(bool needsUpdate) { waveformNeedsUpdate_ = needsUpdate; }
    bool waveformNeedsUpdate() const { return waveformNeedsUpdate_; }

    // Starts black.
    virtual void setWaveformColor(const QColor& color) { waveformColor_ = color; }
    virtual QColor waveformColor() const { return waveformColor_; }
    // Filled behind the waveform; an invalid colour (the start) fills nothing.
    void setBackgroundColor(const QColor& color) { backgroundColor_ = color; }
    QColor backgroundColor() const { return backgroundColor_; }

    // Applied to the values after their scaling to the frame; starts as the identity.
    void setWaveformTransform(const QTransform& transform) { waveformTransform_ = transform; }
    QTransform waveformTransform() const { return waveformTransform_; }

    // Fills the background colour (if any) over frame, then draws the waveform into it.
    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* view);
    // Builds the path for rect and draws it: the base cell fills it, clipped to rect.
    virtual void drawWaveformInRect(QPainter& painter, const QRectF& rect, QWidget* view);

    // The path of the last drawing (empty without values), in the painter's coordinates.
    const QPainterPath& cachedPath() const { return cachedPath_; }
    // Builds the path for rect into cachedPath() and clears the needs-update flag.
    void updateCachedPathInRect(const QRectF& rect);

protected:
    // The style handed to copyPathForSamples(): 2, the closed mirrored envelope.
    virtual uint32_t pathStyle() const { return 2; }

private:
    bool waveformNeedsUpdate_ = true;
    std::vector<float> samples_;
    QPainterPath cachedPath_;
    QColor waveformColor_ = Qt::black;
    QColor backgroundColor_;
    QTransform waveformTransform_;
};

// Which cells a waveform view makes: a cell type and how to make one. Two are equal when
// they name the same type.
class ZEPAudioWaveformCellClass {
public:
    template <class Cell>
    static ZEPAudioWaveformCellClass of()
    {
        return ZEPAudioWaveformCellClass(typeid(Cell), [] { return std::unique_ptr<ZEPAudioWaveformCell>(new Cell); });
    }

    std::unique_ptr<ZEPAudioWaveformCell> makeCell() const { return make_(); }
    bool operator==(const ZEPAudioWaveformCellClass& other) const { return type_ == other.type_; }

private:
    using Maker = std::unique_ptr<ZEPAudioWaveformCell> (*)();
    ZEPAudioWaveformCellClass(std::type_index type, Maker make)
        : type_(type)
        , make_(make)
    {
    }

    std::type_index type_;
    Maker make_;
};
