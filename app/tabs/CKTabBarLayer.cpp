/*
 * Holds one tab's state, lays out its parts and draws it into a cached picture. Setters that
 * change the look mark the picture stale and ask the parent view to repaint; the drawing itself
 * waits for contents(). Part rectangles are relative to the tab with y counted from the bottom,
 * and toPicture() flips them for painting. A frame change can glide: frame_ holds the goal at
 * once, while presentationFrame() gives the place to show.
 */
#include "app/tabs/CKTabBarLayer.h"

#include "app/shell/CKPathExtensions.h"
#include "app/tabs/CKTabBarView.h"

#include "platform/ui/PartImages.h"
#include "platform/ui/ZEPImageNamed.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>

namespace {

constexpr qreal kFontSize = 11;
const QColor kTextColor = QColor::fromRgbF(0.156f, 0.156f, 0.156f);
const QColor kTextShadowColor = QColor::fromRgbF(1, 1, 1, 0.75f);
const QColor kDragOutlineColor = QColor::fromRgbF(0.412f, 0.565f, 0.91f);
const QColor kDeleteWashColor = QColor::fromRgbF(1, 0, 0, 0.7f);

QFont tabFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(int(kFontSize));
    font.setBold(true);
    return font;
}

// The images of a tab, cached: they never change while the program runs.
const QImage& image(const char* name)
{
    // Map entries stay in place when others are added, so a returned reference outlives later
    // calls; drawInContext() holds three at once.
    static std::map<QString, QImage> images;
    const QString key = QString::fromLatin1(name);
    auto found = images.find(key);
    if (found == images.end())
        found = images.emplace(key, ZEPImageNamed(key)).first;
    return found->second;
}

} // namespace

CKTabBarLayer::CKTabBarLayer() { layoutButtons(); }

CKTabBarLayer::~CKTabBarLayer() = default;

void CKTabBarLayer::setNeedsDisplay()
{
    needsDisplay_ = true;
    if (parentView_)
        parentView_->update();
}

// Answers whether the value changed, so that callers repeat their layout only then; an equal value
// costs no redraw.
template <typename T>
bool CKTabBarLayer::redrawOnChange(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    setNeedsDisplay();
    return true;
}

void CKTabBarLayer::setName(const QString& name) { redrawOnChange(name_, name); }

void CKTabBarLayer::setSelected(bool selected) { redrawOnChange(selected_, selected); }

void CKTabBarLayer::setFirstDeleteClick(bool firstDeleteClick) { redrawOnChange(firstDeleteClick_, firstDeleteClick); }

// The hovered images may differ in size, so the buttons' rectangles, and the text's with them, are
// worked out again.
void CKTabBarLayer::setHoveringOverCloseButton(bool hovering)
{
    if (redrawOnChange(hoveringOverCloseButton_, hovering))
        layoutButtons();
}

void CKTabBarLayer::setCloseVisible(bool visible) { redrawOnChange(closeVisible_, visible); }

void CKTabBarLayer::setDropDownMenuButtonVisible(bool visible)
{
    if (redrawOnChange(dropDownMenuButtonVisible_, visible))
        layoutText();
}

void CKTabBarLayer::setZPosition(double z)
{
    zPosition_ = z;
    if (parentView_)
        parentView_->update();
}

void CKTabBarLayer::setHidden(bool hidden)
{
    if (hidden_ == hidden)
        return;
    hidden_ = hidden;
    if (parentView_)
        parentView_->update();
}

void CKTabBarLayer::setContentsScale(double scale)
{
    if (scale <= 0 || contentsScale_ == scale)
        return;
    contentsScale_ = scale;
    setNeedsDisplay();
}

// Geometry -----------------------------------------------------------------------------------

void CKTabBarLayer::setFrame(const QRectF& frame, bool animated)
{
    // Taken before frame_ changes, because it is computed from frame_. A tab caught halfway
    // between x 0 and 100 starts its next glide from 50, without a jump.
    const QRectF shownBefore = presentationFrame();
    const QRectF newFrame = CKIntegralRect(frame);
    const bool resized = newFrame.size() != frame_.size();
    frame_ = newFrame;
    if (animated && shownBefore != frame_ && !shownBefore.isEmpty()) {
        animationStart_ = shownBefore;
        if (!animation_) {
            animation_ = std::make_unique<ZEPAnimation>(kAnimationDuration, ZEPAnimation::EaseInOut);
            animation_->setDelegate(this);
        }
        animation_->startAnimation();
    } else if (animation_) {
        animation_->stopAnimation();
    }
    if (resized) {
        layoutButtons();
        setNeedsDisplay();
    } else if (parentView_) {
        parentView_->update();
    }
}

QRectF CKTabBarLayer::presentationFrame() const
{
    if (!isAnimating())
        return frame_;
    // At 0 this is the old place, at 1 the goal: from x 40 to 100, a value of 0.25 gives 55.
    const double t = animation_->currentValue();
    auto between = [t](qreal from, qreal to) { return from + (to - from) * t; };
    return QRectF(between(animationStart_.x(), frame_.x()), between(animationStart_.y(), frame_.y()),
                  between(animationStart_.width(), frame_.width()),
                  between(animationStart_.height(), frame_.height()));
}

void CKTabBarLayer::animation(ZEPAnimation*, double)
{
    if (parentView_)
        parentView_->update();
}

void CKTabBarLayer::layoutButtons()
{
    const QImage& close = image(hoveringOverCloseButton_ ? "tabclose-press" : "tabclose");
    closeFrame_ = QRectF(QPointF(5, 3), ZEPImageSize(close));
    const QImage& chevron = image(hoveringOverCloseButton_ ? "tab-chevron-pressed" : "tab-chevron");
    const QSizeF chevronSize = ZEPImageSize(chevron);
    chevronFrame_ = QRectF(QPointF(frame_.width() - chevronSize.width() - 3, 3), chevronSize);
    layoutText();
}

// Room for the close button is kept even while it is hidden, so the text does not shift when it
// appears. With a close image 12 wide, a tab 100 wide without chevron has its text from 22 to 93.
// A tab too narrow gets width 0, not a negative one.
void CKTabBarLayer::layoutText()
{
    const qreal x = closeFrame_.right() + 5;
    const qreal right = dropDownMenuButtonVisible_ ? chevronFrame_.left() - 5 : frame_.width() - 7;
    textFrame_ = CKIntegralRect(QRectF(x, 0, std::max<qreal>(right - x, 0), frame_.height()));
}

// In a tab 22 high, a rectangle at y 3 and 14 high lands 5 below the top edge: 22 - 3 - 14.
QRectF CKTabBarLayer::toPicture(const QRectF& rect) const
{
    return QRectF(rect.x(), frame_.height() - rect.y() - rect.height(), rect.width(), rect.height());
}

// The point is in the coordinates of frame_. Its y is ignored and a fixed 6 tested instead, so the
// whole column through the button counts; the caller must settle whether the point is on the tab.
bool CKTabBarLayer::pointIsInCloseButton(const QPointF& point) const
{
    return closeVisible_ && closeFrame_.contains(QPointF(point.x() - frame_.x(), 6));
}

bool CKTabBarLayer::pointIsInDropDownMenuButton(const QPointF& point) const
{
    return dropDownMenuButtonVisible_ && chevronFrame_.contains(QPointF(point.x() - frame_.x(), 6));
}

// Sounds held over the tab -------------------------------------------------------------------

void CKTabBarLayer::setDraggingSoundOnTop(bool dragging)
{
    // The first call with true starts the count at 0 and each further one adds a step, so a hold
    // is measured in calls, not time. The test is for equality, so the tab is selected once per
    // hold. Repeated calls with false end without a redraw.
    if (dragging != draggingSoundOnTop_) {
        draggingSoundOnTop_ = dragging;
        draggingStep_ = 0;
    } else if (dragging) {
        ++draggingStep_;
        if (draggingStep_ == kDragStepsToSelect && parentView_)
            parentView_->selectTab(this);
    } else {
        return;
    }
    setNeedsDisplay();
}

// Steps 0 to 14 show the outline, 15 and 16 do not, 17 to 20 do, 21 and 22 do not, and from 23 on
// it stays. A selected tab has none.
bool CKTabBarLayer::showsDragOutline() const
{
    if (!draggingSoundOnTop_ || selected_)
        return false;
    // Off for a moment twice before the tab is selected: it blinks.
    return draggingStep_ != 15 && draggingStep_ != 16 && draggingStep_ != 21 && draggingStep_ != 22;
}

Qt::DropAction CKTabBarLayer::draggingEntered()
{
    setDraggingSoundOnTop(true);
    return Qt::MoveAction;
}

Qt::DropAction CKTabBarLayer::draggingUpdated()
{
    setDraggingSoundOnTop(true);
    return Qt::MoveAction;
}

void CKTabBarLayer::draggingExited() { setDraggingSoundOnTop(false); }

void CKTabBarLayer::draggingEnded() { setDraggingSoundOnTop(false); }

void CKTabBarLayer::concludeDragOperation() { setDraggingSoundOnTop(false); }

// Drawing ------------------------------------------------------------------------------------

QString CKTabBarLayer::displayedText() const
{
    return firstDeleteClick_ ? QObject::tr("Delete %1?").arg(name_) : name_;
}

// Draws only when the picture is stale or its pixel size changed; 120 by 22 at scale 2 makes 240
// by 44 pixels. A frame without area gives a null image.
QImage CKTabBarLayer::contents() const
{
    const QSize pixels = (frame_.size() * contentsScale_).toSize();
    if (pixels.isEmpty())
        return QImage();
    if (needsDisplay_ || contents_.size() != pixels) {
        contents_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        contents_.setDevicePixelRatio(contentsScale_);
        // A new QImage starts with undefined pixels, which would show wherever the tab's images
        // are transparent.
        contents_.fill(Qt::transparent);
        QPainter painter(&contents_);
        painter.setRenderHint(QPainter::Antialiasing);
        drawInContext(painter);
        needsDisplay_ = false;
    }
    return contents_;
}

void CKTabBarLayer::drawInContext(QPainter& painter) const
{
    const qreal width = frame_.width();
    const bool lookSelected = selected_ && !firstDeleteClick_;
    const QImage& leftCap = image(lookSelected ? "tab-select-leftcap" : "tab-leftcap");
    const QImage& middle = image(lookSelected ? "tab-select-bg" : "tab-bg");
    const QImage& rightCap = image(lookSelected ? "tab-select-rightcap" : "tab-rightcap");
    const qreal leftWidth = ZEPImageSize(leftCap).width();
    const qreal rightWidth = ZEPImageSize(rightCap).width();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The middle image is stretched between the caps: with caps 6 wide, a tab 100 wide leaves it
    // 88.
    painter.drawImage(toPicture(QRectF(leftWidth, 0, width - leftWidth - rightWidth, ZEPImageSize(middle).height())),
                      middle);
    painter.drawImage(toPicture(QRectF(QPointF(0, 0), ZEPImageSize(leftCap))), leftCap);
    painter.drawImage(toPicture(QRectF(QPointF(width - rightWidth, 0), ZEPImageSize(rightCap))), rightCap);

    if (firstDeleteClick_) {
        // Only the tab's own pixels turn red.
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        // Comes before the outline, buttons and text, so those keep their own colours.
        painter.fillRect(QRectF(QPointF(0, 0), frame_.size()), kDeleteWashColor);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    if (showsDragOutline()) {
        painter.setPen(QPen(kDragOutlineColor, 3));
        painter.setBrush(Qt::NoBrush);
        // The pen, 3 wide, reaches 1.5 beyond its path, so the inset of 2 keeps the line inside
        // the picture.
        painter.drawPath(CKRoundedRectPath(QRectF(QPointF(0, 0), frame_.size()).adjusted(2, 2, -2, -2), 4));
    }

    if (closeVisible_)
        painter.drawImage(toPicture(closeFrame_), image(hoveringOverCloseButton_ ? "tabclose-press" : "tabclose"));
    if (dropDownMenuButtonVisible_)
        painter.drawImage(toPicture(chevronFrame_),
                          image(hoveringOverCloseButton_ ? "tab-chevron-pressed" : "tab-chevron"));

    const QFont font = tabFont();
    const QRectF textRect = toPicture(textFrame_);
    const QString text = QFontMetricsF(font).elidedText(displayedText(), Qt::ElideRight, textRect.width());
    painter.setFont(font);
    // A white line under the text: it looks pressed into the tab.
    painter.setPen(kTextShadowColor);
    // The rectangle is already flipped, so adding 1 moves down; the dark text drawn next covers
    // all but this edge.
    painter.drawText(textRect.translated(0, 1), Qt::AlignCenter, text);
    painter.setPen(kTextColor);
    painter.drawText(textRect, Qt::AlignCenter, text);
}
