// How a cell looks: label colour and shading, progress bar, icon, name, key cap, slider,
// action button and clock. The icons and the action button are drawn here, in code.
#include "app/grid/CKClipdeckButtonLayer.h"

#include "app/grid/CKCellNameLayout.h"

#include "clipdeck/CKSoundSource.h"

#include "platform/ui/ZEPYUpGeometry.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QApplication>

#include <cmath>
#include <utility>

namespace {

// The two colours of the vertical shading laid over the background and the progress bar; top is
// the cell's upper edge as seen on screen.
struct GradientStops {
    QColor top, bottom;
};

// Mostly translucent whites and greys, so the label colour shows through. The drag hovering key
// takes the palette's highlight colour for both ends instead. A key that matches none of the tests
// gets the normal shading.
GradientStops gradientForKey(const QString& key)
{
    auto white = [](double w, double a) { return QColor::fromRgbF(w, w, w, a); };
    if (key == CKClipdeckButtonLayer::GradientPressedKey)
        return {white(0.52, 0.25), white(0.664, 0.55)};
    if (key == CKClipdeckButtonLayer::GradientEmptyKey)
        return {white(0.95, 0.5), white(0.95, 0.5)};
    if (key == CKClipdeckButtonLayer::GradientDragHoveringKey) {
        const QColor selected = QApplication::palette().color(QPalette::Highlight);
        return {selected, selected};
    }
    return {white(1.0, 0.55), white(0.477, 0.25)};
}

// The area is y down. The dark disc is drawn for every name, so a name without a branch here shows
// as a bare disc.
void drawIcon(QPainter& painter, const QString& name, const QRectF& area)
{
    // The icon's box is a centred square, 45% of the shorter side: an area of 40 by 30 gives a
    // side of 13.5, and the disc, a quarter side larger all round, is 20.25 across.
    const double side = std::min(area.width(), area.height()) * 0.45;
    const QRectF box(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 120));
    painter.drawEllipse(box.adjusted(-side * 0.25, -side * 0.25, side * 0.25, side * 0.25));
    painter.setBrush(QColor(255, 255, 255, 230));
    if (name == CKClipdeckButtonLayer::OverlayPlay) {
        painter.drawPolygon(QPolygonF() << box.topLeft() + QPointF(side * 0.15, 0)
                                        << QPointF(box.right(), box.center().y())
                                        << box.bottomLeft() + QPointF(side * 0.15, 0));
    } else if (name == CKClipdeckButtonLayer::OverlayStop) {
        painter.drawRect(box.adjusted(side * 0.1, side * 0.1, -side * 0.1, -side * 0.1));
    } else if (name == CKClipdeckButtonLayer::OverlayPause) {
        painter.drawRect(QRectF(box.x() + side * 0.1, box.y(), side * 0.3, side));
        painter.drawRect(QRectF(box.x() + side * 0.6, box.y(), side * 0.3, side));
    } else if (name == CKClipdeckButtonLayer::OverlayRestart) {
        QPen pen(QColor(255, 255, 255, 230), side * 0.16);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock: the
        // arc starts at 60 degrees and sweeps 300, leaving a gap at the upper right. The arrowhead
        // sits near its start, where x is side / 2 * cos 60, or side * 0.25, right of the centre.
        painter.drawArc(box, 60 * 16, 300 * 16);
        // Without this the arrowhead would also be outlined with the arc's thick pen.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 230));
        const QPointF tip(box.center().x() + side * 0.25, box.top());
        painter.drawPolygon(QPolygonF() << tip + QPointF(-side * 0.2, -side * 0.2) << tip + QPointF(side * 0.2, 0)
                                        << tip + QPointF(-side * 0.2, side * 0.2));
    } else if (name == CKClipdeckButtonLayer::OverlayAlert) {
        painter.setBrush(QColor(230, 170, 0));
        painter.drawPolygon(QPolygonF() << QPointF(box.center().x(), box.top()) << box.bottomRight()
                                        << box.bottomLeft());
        painter.setPen(QPen(Qt::black, side * 0.12));
        painter.drawLine(QPointF(box.center().x(), box.top() + side * 0.3),
                         QPointF(box.center().x(), box.bottom() - side * 0.3));
        painter.drawPoint(QPointF(box.center().x(), box.bottom() - side * 0.12));
    }
    painter.restore();
}

void drawActionButton(QPainter& painter, const QRectF& rect, bool pressed)
{
    painter.save();
    painter.setPen(QPen(QColor(80, 80, 80), 0.8));
    painter.setBrush(pressed ? QColor(150, 150, 150) : QColor(245, 245, 245, 220));
    // The half unit inset keeps the ring's 0.8 wide pen inside the rectangle, which is also the
    // area paintInRect tests against the exposed part.
    painter.drawEllipse(rect.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 60, 60));
    const double s = rect.width();
    painter.drawPolygon(QPolygonF() << QPointF(rect.x() + s * 0.28, rect.y() + s * 0.4)
                                    << QPointF(rect.x() + s * 0.72, rect.y() + s * 0.4)
                                    << QPointF(rect.center().x(), rect.y() + s * 0.68));
    painter.restore();
}

} // namespace

// Rounds the size to whole pixels and keeps it at 1 or more, as Qt refuses a pixel size of zero or
// less.
QFont CKClipdeckButtonLayer::nameFont() const
{
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(std::max(1, int(std::lround(nameFontSize()))));
    return font;
}

QRectF CKClipdeckButtonLayer::nameFrame() const
{
    QRectF name = textFrame_;
    const QRectF cap = keyLayer_.frame();
    // With the text area from 4 to 90 and the cap starting at 70, the name ends at 67. A cap
    // further left can make the width negative; the null rectangle returned then means there is no
    // room, and paintInRect skips the name.
    if (!cap.isEmpty())
        name.setRight(std::min(name.right(), cap.left() - 3));
    return name.width() > 0 ? name : QRectF();
}

QRectF CKClipdeckButtonLayer::laidOutNameFrame() const
{
    const QRectF name = nameFrame();
    const QString text = displayedText();
    if (name.isEmpty() || text.isEmpty())
        return QRectF();
    // Text taller than its room counts only as high as the room. In y-up coordinates top() is the
    // lower edge: a room from 10 to 50 with 15 of text gives 35 to 50.
    const double height = std::min(name.height(), nameLayout().height());
    // y-up: the name hangs from the frame's top.
    return QRectF(name.left(), name.top() + name.height() - height, name.width(), height);
}

QRectF CKClipdeckButtonLayer::overlayIconFrame() const
{
    const QRectF name = nameFrame();
    const QRectF used = laidOutNameFrame();
    // Below the name (y-up: from the frame's bottom up to the name's last line).
    const QRectF below(name.left(), name.top(), name.width(), (used.isEmpty() ? name.top() + name.height() : used.top()) - name.top() - 2);
    // In a cell 90 high the icon needs 30. A name area starting at 10 with its text ending at 50
    // leaves 50 - 10 - 2 = 38, so the icon goes below; text ending at 40 leaves 28, and it goes
    // over the key cap.
    if (!name.isEmpty() && below.height() >= frame_.height() / 3)
        return below;
    return keyLayer_.frame();
}

// Returns a reference into the cache, which a later call replaces once the text, font or room
// differs. Only the room's size is compared: the lines are placed relative to the room, and
// paintInRect moves them to where it is.
const CKCellNameLayout& CKClipdeckButtonLayer::nameLayout() const
{
    NameLayoutCache& cache = nameLayoutCache_;
    const QString text = displayedText();
    const QFont font = nameFont();
    const QSizeF room = nameFrame().size();
    if (!cache.layout || cache.text != text || cache.font != font || cache.room != room) {
        cache.layout.emplace(text, font, room);
        cache.text = text;
        cache.font = font;
        cache.room = room;
    }
    return *cache.layout;
}

QPainterPath CKClipdeckButtonLayer::cellShape(const QSizeF& size) const
{
    QPainterPath shape;
    // The half pixel inset puts the 1 wide outline exactly inside the cell: its left edge, centred
    // on 0.5, covers 0 to 1.
    shape.addRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 5, 5);
    return shape;
}

void CKClipdeckButtonLayer::paint(QPainter& painter, double viewHeight, const QRectF& exposed) const
{
    if (frame_.isEmpty())
        return;
    const QRectF cell = ZEPFlipRect(frame_, viewHeight);
    const QRectF local = exposed.isNull() ? QRectF() : exposed.translated(-cell.topLeft());
    // Only what ticks asked for is drawn again: the kept pictures hold the rest. Anything
    // else drawn may show a change the cell was not told of: the pictures go.
    const QRect ticked = ZEPFlipRect(progressDamage_, frame_.height()).toAlignedRect().adjusted(-1, -1, 1, 1);
    // A full redraw (null exposed) never counts as a tick. The damage needs its own null test,
    // because the one pixel margin would turn even an empty rectangle into a small area that could
    // contain the exposed part.
    const bool onlyTicked = !local.isNull() && !progressDamage_.isNull() && ticked.contains(local.toAlignedRect());
    // Cleared whichever way the cell is drawn, and only after ticked was computed from it, so the
    // next drawing is judged by newer ticks alone.
    progressDamage_ = QRectF();
    if (onlyTicked && paintProgressFromPictures(painter, cell, local))
        return;
    // When only ticks asked but the pictures could not be used here, they are kept for later ticks
    // and the strip is drawn in full below.
    if (!onlyTicked)
        progressPictures_.reset();
    paintInRect(painter, cell, PaintOptions(), local);
}

// Paints from back to front, so the order of the blocks decides what covers what. The cell must
// have the frame's size: the fills use the cell's size, while the y-up parts are flipped with the
// frame's height.
void CKClipdeckButtonLayer::paintInRect(QPainter& painter, const QRectF& cell, const PaintOptions& options,
                                        const QRectF& exposed) const
{
    // Whether a part drawn within area (y down, from the cell's corner) may touch what is
    // drawn again: with a margin for antialiased edges, pens and text that reaches past its box.
    auto touchesExposed = [&exposed](const QRectF& area) {
        return exposed.isNull() || exposed.intersects(area.adjusted(-3, -3, 3, 3));
    };
    const double height = frame_.height();
    // Zero is a real width, meaning no bar, so only a negative one stands for the cell's own.
    const double barWidth = options.barWidth < 0 ? progressBarWidth_ : options.barWidth;
    painter.save();
    painter.translate(cell.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(opacity());
    const QPainterPath shape = cellShape(cell.size());
    painter.save(); // the clip the cell is drawn in, for the clock and the outline
    // Intersecting keeps whatever clip the caller has already set on the painter.
    painter.setClipPath(shape, Qt::IntersectClip);

    painter.fillRect(QRectF(0, 0, cell.width(), cell.height()), backgroundColor());
    if (barWidth > 0)
        painter.fillRect(ZEPFlipRect(QRectF(1, 1, barWidth, height - 2), height), progressBarColor_);
    // The shading goes on after the bar, so it tints the bar and the label colour alike.
    const GradientStops stops = gradientForKey(gradientKey());
    QLinearGradient shading(0, 0, 0, cell.height());
    shading.setColorAt(0, stops.top);
    shading.setColorAt(1, stops.bottom);
    painter.fillRect(QRectF(0, 0, cell.width(), cell.height()), shading);

    const QString text = displayedText();
    const QRectF name = nameFrame();
    const QRectF box = ZEPFlipRect(name, height);
    if (!text.isEmpty() && !name.isEmpty() && touchesExposed(box)) {
        painter.save();
        painter.setFont(nameFont());
        // The extra pixel at the bottom leaves room for the light copy of the text, which is drawn
        // one lower.
        painter.setClipRect(box.adjusted(0, 0, 0, 1), Qt::IntersectClip); // beside the cap, never under it
        const CKCellNameLayout& layout = nameLayout();
        // The light copy comes first and the dark text over it, which leaves a thin light edge
        // below the letters.
        for (const auto& [pen, offset] : {std::pair{QColor(255, 255, 255, 190), 1.0},
                                          std::pair{QColor::fromRgbF(0.152, 0.152, 0.152), 0.0}}) {
            painter.setPen(pen);
            for (const CKCellNameLayout::Line& line : layout.lines()) {
                const QRectF lineBox = line.rect.translated(box.left(), box.top() + offset);
                // Tests the line's text width, not its whole box: for a line starting at 4 with an
                // advance of 40, a strip from 60 to 62 skips the text.
                if (touchesExposed(QRectF(lineBox.topLeft(), QSizeF(line.advance, lineBox.height()))))
                    painter.drawText(lineBox, Qt::AlignLeft | Qt::AlignTop, line.text);
            }
        }
        painter.restore();
    }
    // The cap's letter sits a little low in it.
    const QRectF cap = ZEPFlipRect(keyLayer_.frame(), height);
    if (!options.forDragImage && touchesExposed(cap.adjusted(0, -cap.height() / 4, 0, cap.height() / 4)))
        keyLayer_.paint(painter, height);
    if (overlayVisible_ && !options.forDragImage && !overlayContents_.isEmpty()) {
        // The icon's ring and arrow reach a little past its box: at most its side around its centre.
        const QRectF area = ZEPFlipRect(overlayIconFrame(), height);
        const double side = std::min(area.width(), area.height());
        if (touchesExposed(QRectF(area.center() - QPointF(side, side), QSizeF(2 * side, 2 * side))))
            drawIcon(painter, overlayContents_, area);
    }
    if (sliderIsShowing() && touchesExposed(ZEPFlipRect(sliderLayer_.frame(), height)))
        sliderLayer_.paint(painter, height);
    if (actionButtonShown_ && touchesExposed(ZEPFlipRect(dropDownMenuFrame_, height)))
        drawActionButton(painter, ZEPFlipRect(dropDownMenuFrame_, height), actionButtonPressed_);
    // Ends the clip but keeps the translation, opacity and antialiasing set before it. The clock
    // expects an unclipped painter and does its own clipping; the outline would lose the outer
    // half of its width to the clip.
    painter.restore();
    if (options.withClock && clockTouches(exposed))
        paintClock(painter, exposed);
    painter.setPen(QPen(QColor::fromRgbF(0.6, 0.6, 0.6), 1.0));
    // A brush left on the caller's painter would otherwise fill the shape and cover the cell.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}

// Draws the whole cell once, without icon and key cap, at one pixel per unit. Later calls return
// that same picture until invalidateCache() drops it.
QImage CKClipdeckButtonLayer::imageOfCell()
{
    if (!cachedCellImage_.isNull())
        return cachedCellImage_;
    QImage image(frame_.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter ends with this block, before the image is copied into the cache.
        QPainter painter(&image);
        paintInRect(painter, QRectF(QPointF(), frame_.size()), PaintOptions{.forDragImage = true});
    }
    cachedCellImage_ = image;
    return cachedCellImage_;
}

// Drops the drag picture and the tick pictures together. The name layout and clock size need no
// reset here, as they are checked against their own inputs.
void CKClipdeckButtonLayer::invalidateCache()
{
    cachedCellImage_ = QImage();
    progressPictures_.reset();
}
