#pragma once
// A small label bubble drawn over the waveform: a rounded, shadowed, filled shape with its
// title centred in it, optionally with a tail pointing down from its middle and a cap image
// at each end. The editor view draws it for the time at the needle, a region's start, end
// and duration and the normalisation value, fading it with alpha().
//
// Frames are y-up view coordinates and the painter is the view's y-up one. alpha() scales
// the fill, outline and text colours, not the cap images. The shadow (2 right, 2 down,
// blurred by 2) falls from everything drawn.
//
// Main thread only.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;
class QWidget;

class ZEPAudioEditorOverlayCell {
public:
    explicit ZEPAudioEditorOverlayCell(const QString& title = QStringLiteral("text"));

    void setStringValue(const QString& title) { title_ = title; }
    QString stringValue() const { return title_; }

    // Starts as the label font of 10 pixels; none: the application's default font.
    void setFont(const std::optional<QFont>& font) { font_ = font; }
    std::optional<QFont> font() const { return font_; }

    void setDrawTail(bool drawTail) { drawTail_ = drawTail; }
    bool drawTail() const { return drawTail_; }
    void setAlpha(float alpha) { alpha_ = alpha; }
    float alpha() const { return alpha_; }
    // Grey, dark grey and black to start with.
    void setBGColor(const QColor& color) { bgColor_ = color; }
    QColor bgColor() const { return bgColor_; }
    void setBorderColor(const QColor& color) { borderColor_ = color; }
    QColor borderColor() const { return borderColor_; }
    void setTextColor(const QColor& color) { textColor_ = color; }
    QColor textColor() const { return textColor_; }

    void setDrawsCapImages(bool draws) { drawsCapImages_ = draws; }
    bool drawsCapImages() const { return drawsCapImages_; }
    void setLeftCapImage(const QImage& image) { leftCapImage_ = image; }
    QImage leftCapImage() const { return leftCapImage_; }
    void setRightCapImage(const QImage& image) { rightCapImage_ = image; }
    QImage rightCapImage() const { return rightCapImage_; }

    // The title's size plus 8 by 5, plus both caps' widths when they are drawn.
    QSizeF cellSize() const;
    // The title's rectangle at the left of bounds, centred vertically, 6 wider.
    QRectF drawingRectForBounds(const QRectF& bounds) const;

    // Where the parts of a bubble in frame go (y-up).
    struct Layout {
        QRectF text;
        QRectF bubble;
        QPainterPath shape; // the rounded bubble, with the tail when drawn
        QRectF leftCap;
        QRectF rightCap;
    };
    Layout layoutForFrame(const QRectF& frame) const;

    void drawWithFrame(QPainter& painter, const QRectF& frame, QWidget* view);

private:
    QFont effectiveFont() const;
    QSizeF titleSize() const;
    QSizeF capSize(const QImage& image) const;
    bool capsShown() const { return drawsCapImages_; }
    QColor faded(const QColor& color) const;

    QString title_;
    std::optional<QFont> font_;
    bool drawTail_ = false;
    float alpha_ = 1.0f;
    QColor bgColor_ = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
    QColor borderColor_ = QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3);
    QColor textColor_ = Qt::black;
    bool drawsCapImages_ = false;
    QImage leftCapImage_;
    QImage rightCapImage_;
};
