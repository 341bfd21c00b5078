/*
 * Shows a board as a grid of cells and turns mouse input into playing, pausing, editing, volume
 * changes and drags. Events arrive y-down, are turned y-up and resolved to a cell index; drawing
 * flips the cells' frames back. A left press records its board, sound and index, and the moves and
 * release that follow act on that record, not on what lies under the pointer by then. The board's
 * signals rebind single cells, while setClipdeck rebinds them all.
 */
#include "app/grid/CKClipdeckView.h"

#include "app/grid/CKClipdeckButtonLayer.h"
#include "editor/sheet/CKEditorController.h"
#include "app/shell/ClipdeckApplication.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKKeyEventDispatch.h"
#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundCachedFileSource.h"
#include "clipdeck/CKSoundImporter.h"
#include "clipdeck/CKSoundSource.h"
#include "zip/RAOperationQueue.h"

#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/keys/InputEventMoment.h"
#include "platform/keys/KeyCodeTranslation.h"
#include "platform/keys/KeyboardLayoutWatch.h"
#include "platform/keys/ModifierFlags.h"
#include "platform/ui/ZEPYUpGeometry.h"

#include <QFileDialog>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

namespace {

const QString kPauseSoundKey = QStringLiteral("pauseSoundKey");

bool triggersLocked() { return CKClipdeckButtonLayer::triggersLocked(); }
bool isImporting(const CKSoundSource* sound) { return CKClipdeckButtonLayer::soundIsImporting(sound); }
bool isPlayingAnywhere(const CKSoundSource* sound) { return CKClipdeckButtonLayer::soundIsPlayingAnywhere(sound); }

bool editorShowing() { return CKEditorController::sharedEditorController()->isShowing(); }

} // namespace

CKClipdeckView::CKClipdeckView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CKClipdeckView"));
    // The window keeps the keyboard: no control of the board takes focus.
    setFocusPolicy(Qt::NoFocus);
    // Moves must arrive with no button held, or hover would never run.
    setMouseTracking(true);
    setAcceptDrops(true);
    // Qt no longer clears the background, so paintEvent has to fill the whole exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The captions, and the keys the sounds listen for, follow a layout chosen while it runs.
    connect(&keys::KeyboardLayoutWatch::shared(), &keys::KeyboardLayoutWatch::layoutChanged, this,
            &CKClipdeckView::updateKeyboardCharacters);
}

CKClipdeckView::~CKClipdeckView()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // The cells go before the board: each lets go of its sound's key and cell reference.
    cells_.clear();
}

// ---- The board shown ----

void CKClipdeckView::setClipdeck(const std::shared_ptr<CKClipdeck>& clipdeck)
{
    // Comes before the swap: it disconnects from whatever clipdeck_ points to, and the old board
    // would otherwise go on changing cells that show the new one.
    stopObservingClipdeck();
    clipdeck_ = clipdeck;
    observeClipdeck();
    if (clipdeck_)
        setNumberOfRows(clipdeck_->numberOfRows(), clipdeck_->numberOfColumns());
    else
        setNumberOfRows(0, 0);
    updateEmptyClipdeckNotice();
    emit clipdeckChanged();
}

void CKClipdeckView::observeClipdeck()
{
    if (!clipdeck_)
        return;
    connect(clipdeck_.get(), &CKClipdeck::soundAdded, this, &CKClipdeckView::clipdeckChangedSound);
    // The signal for a removal carries only the index; a null sound empties the cell.
    connect(clipdeck_.get(), &CKClipdeck::soundRemoved, this,
            [this](std::size_t index) { clipdeckChangedSound(index, nullptr); });
}

void CKClipdeckView::stopObservingClipdeck()
{
    if (!clipdeck_)
        return;
    disconnect(clipdeck_.get(), &CKClipdeck::soundAdded, this, nullptr);
    disconnect(clipdeck_.get(), &CKClipdeck::soundRemoved, this, nullptr);
}

// Counts one import batch as done. The cache queue resumes when the last running batch ends: of
// two batches, the first to finish only brings the count to 1. A call with none running changes
// nothing.
void CKClipdeckView::importBatchFinished()
{
    if (runningImports_ > 0 && --runningImports_ == 0)
        CKSoundCachedFileSource::cacheOperationQueue().setSuspended(false);
}

void CKClipdeckView::clipdeckChangedSound(std::size_t index, const std::shared_ptr<CKSoundSource>& sound)
{
    if (CKClipdeckButtonLayer* cell = buttonLayerAtIndex(index))
        cell->bindSoundSource(sound);
    // Any change to the board lets the notice show again, should the board now be empty.
    isHidingEmptyNotice_ = false;
    updateEmptyClipdeckNotice();
}

// Resizes the grid and binds each cell to the sound at its index, reusing cells that exist.
// setClipdeck also comes through here with 0 x 0, which removes them all.
void CKClipdeckView::setNumberOfRows(std::size_t rows, std::size_t columns)
{
    layoutManager_.setNumberOfRows(uint32_t(rows));
    layoutManager_.setNumberOfColumns(uint32_t(columns));
    const std::size_t count = rows * columns;
    // A smaller grid: the extra cells go, their sounds unbound (no stale cell stays).
    while (cells_.size() > count)
        cells_.pop_back();
    for (std::size_t index = 0; index < count; ++index) {
        if (index >= cells_.size())
            cells_.push_back(std::make_unique<CKClipdeckButtonLayer>(index, columns, this));
        CKClipdeckButtonLayer* cell = cells_[index].get();
        std::shared_ptr<CKSoundSource> sound = clipdeck_ ? clipdeck_->soundAtIndex(index) : nullptr;
        cell->bindSoundSource(sound);
        // A reused cell may still look as its former sound left it; one whose new sound is not
        // playing is put into the stopped state.
        if (sound && !sound->isPlaying())
            cell->soundDidStop(sound.get());
    }
    // Only after the binding: this also gives each bound sound its trigger key.
    updateKeyboardCharacters();
    layoutCells();
    update();
}

CKClipdeckButtonLayer* CKClipdeckView::buttonLayerAtIndex(std::size_t index) const
{
    return index < cells_.size() ? cells_[index].get() : nullptr;
}

std::size_t CKClipdeckView::indexOfButtonLayer(const CKClipdeckButtonLayer* cell) const
{
    for (std::size_t index = 0; index < cells_.size(); ++index)
        if (cells_[index].get() == cell)
            return index;
    return kNotFound;
}

// Gives each cell the key at its place in the key table, both as a caption and as the trigger of
// its sound. Runs after a change of grid and of keyboard layout: the code belongs to the place,
// while the caption depends on the layout.
void CKClipdeckView::updateKeyboardCharacters()
{
    const auto& table = CKKeyEventDispatch::kGridKeyCodes;
    for (std::size_t index = 0; index < cells_.size(); ++index) {
        CKClipdeckButtonLayer* cell = cells_[index].get();
        if (index >= table.size()) {
            // Past the key table: no key.
            cell->keyLayer()->clearKey();
            if (const std::shared_ptr<CKSoundSource> sound = cell->soundSource())
                sound->removeTriggers();
            continue;
        }
        const quint16 code = table[index];
        const QString caption = keys::stringWithKeyCode(code).toUpper();
        cell->setKeyCharacter(caption, code);
        if (const std::shared_ptr<CKSoundSource> sound = cell->soundSource())
            sound->setTriggerKey(caption, code);
    }
    update();
}

// ---- Geometry ----

void CKClipdeckView::layoutCells()
{
    // At most one frame per cell comes back, so the index below stays within cells_.
    const QList<QRectF> frames = layoutManager_.layoutCellsInBounds(QRectF(0, 0, width(), height()), cells_.size());
    for (qsizetype index = 0; index < frames.size(); ++index)
        cells_[std::size_t(index)]->setFrame(frames[index]);
}

void CKClipdeckView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCells();
}

// Finds the cell by dividing the view evenly, so the gaps between cells count as part of a
// neighbour. In a view of 400 x 300 with 4 columns and 3 rows, the point (250, 250) gives column 2
// and r 2 counted from the bottom, hence row 0 and index 2. Points less than 5 from the left or
// lower edge give -1 and find nothing.
std::size_t CKClipdeckView::indexOfCellAtPoint(const QPointF& point) const
{
    const std::size_t rows = numberOfRows(), columns = numberOfColumns();
    if (rows == 0 || columns == 0 || width() <= 0 || height() <= 0)
        return kNotFound;
    const double column = std::floor((point.x() - 5) / (double(width()) / double(columns)));
    const double r = std::floor((point.y() - 5) / (double(height()) / double(rows)));
    // Points are y-up but row 0 is at the top, so the count is turned round.
    const double row = double(rows) - 1 - r;
    // Checked while still doubles: a negative value must not reach the casts to size_t.
    if (row < 0 || row >= double(rows) || column < 0 || column >= double(columns))
        return kNotFound;
    const std::size_t index = columns * std::size_t(row) + std::size_t(column);
    return index < cells_.size() ? index : kNotFound;
}

// Takes a y-up rectangle of the view, flips it to the widget's y-down and moves it to global
// coordinates. Menus and the volume bubble are placed with it.
QRect CKClipdeckView::screenRectOfViewRect(const QRectF& rect) const
{
    const QRectF flipped = ZEPFlipRect(rect, height());
    return QRect(mapToGlobal(flipped.topLeft().toPoint()), flipped.size().toSize());
}

QPoint CKClipdeckView::centerOfCell(std::size_t index) const
{
    const CKClipdeckButtonLayer* cell = buttonLayerAtIndex(index);
    return cell ? qtPoint(cell->frame().center()).toPoint() : QPoint();
}

// ---- Drawing ----

namespace {

// The area of the view a cell draws in, its outline's half pixel and rounding included.
QRect cellArea(const CKClipdeckButtonLayer& cell, double viewHeight)
{
    return ZEPFlipRect(cell.frame(), viewHeight).toAlignedRect().adjusted(-1, -1, 1, 1);
}

} // namespace

void CKClipdeckView::cellNeedsDisplay(CKClipdeckButtonLayer* cell) { update(cellArea(*cell, height())); }

void CKClipdeckView::cellNeedsDisplayInRect(CKClipdeckButtonLayer* cell, const QRectF& rect)
{
    // The rectangle comes relative to the cell's own corner; the result is kept within the cell's
    // area so that a strip cannot make a neighbour redraw.
    const QRectF inView = rect.translated(cell->frame().topLeft());
    update(ZEPFlipRect(inView, height()).toAlignedRect().adjusted(-1, -1, 1, 1) & cellArea(*cell, height()));
}

QString CKClipdeckView::emptyNoticeText()
{
    return tr("Looks like your Clipdeck is empty.\nAdd some sounds by dragging them in\nfrom your file manager.");
}

bool CKClipdeckView::isShowingEmptyNotice() const
{
    return clipdeck_ && clipdeck_->numberOfSounds() == 0 && !isHidingEmptyNotice_;
}

void CKClipdeckView::updateEmptyClipdeckNotice() { update(); }

void CKClipdeckView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Runs over the whole height, not the exposed part, so a partial redraw meets the shades
    // already on screen. The darker end is at the bottom.
    QLinearGradient background(0, height(), 0, 0);
    background.setColorAt(0, QColor::fromRgbF(0.7843, 0.7843, 0.7843));
    background.setColorAt(1, QColor::fromRgbF(0.9255, 0.9255, 0.9255));
    painter.fillRect(event->rect(), background);
    // While sounds play, a tick redraws the few cells whose bar or clock moved: the others
    // are not laid out and drawn again only to be clipped away, and of a cell whose bar
    // moved only the parts the strip touches are drawn.
    const QRegion& dirty = event->region();
    for (const auto& cell : cells_) {
        const QRect area = cellArea(*cell, height());
        if (!dirty.intersects(area))
            continue;
        // Several exposed pieces of one cell become the one rectangle around them, so the cell is
        // painted once.
        const QRect exposed = (dirty & area).boundingRect();
        // Clipped to one rectangle, a tick's strip is copied straight from the cell's kept
        // pictures; under the event's clip of many rectangles the painter goes row by row,
        // and hands a tall strip's rows to other threads.
        painter.save();
        painter.setClipRect(exposed, Qt::IntersectClip);
        cell->paint(painter, height(), exposed);
        painter.restore();
        ++cellsDrawn_;
    }
    if (!isShowingEmptyNotice())
        return;
    // The notice over an empty board: its text centred in a dark rounded box.
    const QString notice = emptyNoticeText();
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(17);
    painter.setFont(font);
    const QRectF limit = QRectF(rect()).adjusted(20, 20, -20, -20);
    const QRectF box = painter.boundingRect(limit, Qt::AlignCenter | Qt::TextWordWrap, notice);
    const QRectF panel = box.adjusted(-20, -10, 20, 10);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 128));
    painter.drawRoundedRect(panel, 10, 10);
    painter.setPen(Qt::black);
    // A black copy one pixel lower, drawn first, serves as the shadow of the white text.
    painter.drawText(box.translated(0, 1), Qt::AlignCenter | Qt::TextWordWrap, notice);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, notice);
}

// ---- Hover ----

void CKClipdeckView::hover(const QPointF& point)
{
    // Follows the pointer with no button held. It relies on kNotFound lying past the last cell, so
    // that buttonLayerAtIndex gives null for it.
    const std::size_t index = indexOfCellAtPoint(point);
    if (index != lastHoverIndex_) {
        if (CKClipdeckButtonLayer* old = buttonLayerAtIndex(lastHoverIndex_))
            old->mouseExited();
        if (CKClipdeckButtonLayer* cell = buttonLayerAtIndex(index))
            cell->mouseEntered();
        lastHoverIndex_ = index;
        wasHoveringOverPopupButton_ = false;
        // Whether the new cell's menu button is under the pointer is left to the next move.
        return;
    }
    CKClipdeckButtonLayer* cell = buttonLayerAtIndex(index);
    if (!cell || cell->isWaitingForSecondClick())
        return;
    // Over its menu button a cell drops its hover look, and takes it back when the pointer returns
    // to the rest of the cell. The flag lets each change through once, not at every move.
    if (cell->pointIsOnPopupButton(point - cell->frame().topLeft())) {
        if (!wasHoveringOverPopupButton_) {
            wasHoveringOverPopupButton_ = true;
            cell->mouseExited();
        }
    } else if (wasHoveringOverPopupButton_) {
        wasHoveringOverPopupButton_ = false;
        cell->mouseEntered();
    }
}

void CKClipdeckView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    if (disableMouseEvents_)
        return;
    // Leaving the widget brings no further move that could end the hover, so it ends here.
    if (CKClipdeckButtonLayer* cell = buttonLayerAtIndex(lastHoverIndex_))
        cell->mouseExited();
    lastHoverIndex_ = kNotFound;
}

void CKClipdeckView::setTogglingLoopGraphic(bool toggling)
{
    if (toggling == isTogglingLoopGraphic_)
        return;
    isTogglingLoopGraphic_ = toggling;
    // Only the cell under the pointer is refreshed.
    if (CKClipdeckButtonLayer* cell = buttonLayerAtIndex(lastHoverIndex_))
        cell->updateOverlayLayer();
}

void CKClipdeckView::wheelEvent(QWheelEvent* event)
{
    // A notch (120) is one step of the cell's wheel.
    const double deltaY = event->angleDelta().y() / 120.0;
    if (CKClipdeckButtonLayer* cell = buttonLayerAtIndex(indexOfCellAtPoint(yUpPoint(event->position()))))
        cell->scrollWheel(deltaY);
    event->accept();
}

// ---- Presses ----

bool CKClipdeckView::pauseModifierHeld(Qt::KeyboardModifiers modifiers) const
{
    // The setting is taken as a bit number modulo 32: 20 gives 1 << 20. Bit 0, as from a setting
    // of 0 or 32, means no modifier, which is why a mask of 1 is turned down below.
    const uint32_t mask = 1u << (uint64_t(UserDefaults::standardUserDefaults().integerForKey(kPauseSoundKey)) % 32);
    return mask != 1 && (keys::modifierFlags(modifiers) & mask) != 0;
}

void CKClipdeckView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        leftPress(event);
    } else if (event->button() == Qt::RightButton) {
        const std::size_t index = indexOfCellAtPoint(yUpPoint(event->position()));
        const std::shared_ptr<CKSoundSource> sound = clipdeck_ ? clipdeck_->soundAtIndex(index) : nullptr;
        // A right press edits an idle sound or an empty cell. For a playing sound it does nothing;
        // the release pauses it.
        if (index != kNotFound && !(sound && isPlayingAnywhere(sound.get())))
            editSoundAtIndex(index);
    }
    event->accept();
}

// The checks go by precedence: an open editor stops everything, locked triggers turn the press
// into a plain trigger, the pause modifier comes next, and only then do menu button, slider and
// cell get their turn.
void CKClipdeckView::leftPress(QMouseEvent* event)
{
    if (QWidget* focused = window()->focusWidget(); focused && focused != window())
        focused->clearFocus(); // ends a name being edited
    if (disableMouseEvents_ || editorShowing())
        return;
    didActuallyClick_ = true;
    isClickingPopupMenu_ = false;
    const QPointF point = yUpPoint(event->position());
    const std::size_t index = indexOfCellAtPoint(point);
    const std::shared_ptr<CKSoundSource> sound = clipdeck_ ? clipdeck_->soundAtIndex(index) : nullptr;
    // Kept for the release. The sound is held so that it outlives a removal in between; the board
    // is only watched, and a board that is gone fails the comparison in leftDrag and leftRelease.
    pressClipdeck_ = clipdeck_;
    pressSound_ = sound;

    if (triggersLocked()) {
        internalDragIndex_ = index;
        // With triggers locked the board plays like a pad: the sound gets the press here and the
        // lift in leftRelease, and menu, slider and drags are out of reach.
        if (sound && !isImporting(sound.get()))
            sound->handleMIDIPress(keys::momentOfEvent(*event));
        return;
    }
    // With the modifier held, an idle sound is edited and a playing one paused; an empty cell does
    // nothing.
    if (pauseModifierHeld(event->modifiers()) && index != kNotFound) {
        if (sound && !isPlayingAnywhere(sound.get()))
            editSoundAtIndex(index);
        else if (sound)
            CKPlaybackController::sharedPlaybackController()->pauseSound(sound.get());
        // Forgetting index and sound keeps the drag and the release of this press from acting as
        // well.
        internalDragIndex_ = kNotFound;
        pressSound_.reset();
        return;
    }
    CKClipdeckButtonLayer* cell = buttonLayerAtIndex(index);
    if (!cell) {
        internalDragIndex_ = kNotFound;
        return;
    }
    internalDragIndex_ = index;
    dragStartLocation_ = point;
    const QPointF inCell = point - cell->frame().topLeft();
    if (cell->pointIsOnPopupButton(inCell)) {
        // False when the cell has no sound and so no menu.
        isClickingPopupMenu_ = cell->showPopupMenu();
    } else if (cell->pointIsOnSlider(inCell)) {
        isDraggingSlider_ = true;
        cell->sliderDidStartDragging(point);
    } else {
        internalDragLeftSourceContainer_ = false;
        cell->mouseDown();
    }
}

void CKClipdeckView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        leftRelease(event);
    } else if (event->button() == Qt::RightButton) {
        const std::size_t index = indexOfCellAtPoint(yUpPoint(event->position()));
        const std::shared_ptr<CKSoundSource> sound = clipdeck_ ? clipdeck_->soundAtIndex(index) : nullptr;
        // The counterpart of the right press: playing sounds are paused on release, idle ones were
        // handled on the press.
        if (sound && isPlayingAnywhere(sound.get()))
            CKPlaybackController::sharedPlaybackController()->pauseSound(sound.get());
    }
    event->accept();
}

// Ends a press: closes a slider drag, drops a press that turned into a drag, or plays, restarts or
// fades the sound. Moving the sound out of pressSound_ means one press cannot act twice.
void CKClipdeckView::leftRelease(QMouseEvent* event)
{
    // The sound of the press, on the board of the press (a tab switch since changes nothing).
    const std::shared_ptr<CKSoundSource> sound = std::move(pressSound_);
    const bool sameBoard = pressClipdeck_.lock() == clipdeck_;
    if (triggersLocked()) {
        if (sound && !isImporting(sound.get()))
            sound->handleMIDILift();
        return;
    }
    const std::size_t index = internalDragIndex_;
    // From here on every way out runs this, so that no later move or release takes up the old
    // press.
    auto finish = [this] {
        didActuallyClick_ = false;
        internalDragIndex_ = kNotFound;
    };
    if (disableMouseEvents_ || isClickingPopupMenu_ || editorShowing() || !didActuallyClick_) {
        finish();
        return;
    }
    // After a change of board the index would point at an unrelated cell, so none is used.
    CKClipdeckButtonLayer* cell = sameBoard ? buttonLayerAtIndex(index) : nullptr;
    if (isDraggingSlider_) {
        // Cleared even without a cell, or the next press would begin as a slider drag.
        isDraggingSlider_ = false;
        if (cell)
            cell->sliderDidFinishDragging();
        finish();
        return;
    }
    if (internalDragLeftSourceContainer_) {
        // The press left the view before it became a drag: nothing plays.
        internalDragLeftSourceContainer_ = false;
        setHoverIndex(kNotFound);
        finish();
        return;
    }
    if (sound && sameBoard && !isImporting(sound.get())) {
        // A click counts from its release as the window system saw it, as a key from its press.
        const double clickedAt = keys::momentOfEvent(*event);
        // An idle sound starts. One already playing starts again if it is paused or set to
        // restart; otherwise the click fades it out.
        if (!isPlayingAnywhere(sound.get()))
            sound->play(clickedAt);
        else if (CKPlaybackController::sharedPlaybackController()->soundIsPaused(sound.get()) || sound->restartOnPress())
            sound->play(clickedAt);
        else
            sound->fadeOut();
    }
    // Only the look of the cell depends on where the button came up; the sound has had its click
    // already.
    if (cell && indexOfCellAtPoint(yUpPoint(event->position())) == index)
        cell->mouseUp();
    else if (cell)
        cell->stopSelection();
    finish();
}

void CKClipdeckView::mouseMoveEvent(QMouseEvent* event)
{
    if (disableMouseEvents_)
        return;
    // Without the left button a move is mere hovering; with it, the move belongs to the press.
    if (!(event->buttons() & Qt::LeftButton)) {
        hover(yUpPoint(event->position()));
        return;
    }
    leftDrag(event);
}

void CKClipdeckView::leftDrag(QMouseEvent* event)
{
    // Moves count only for a live press on a cell of the board still shown. A press with the pause
    // modifier has no index left, so it cannot become a drag.
    if (triggersLocked() || !didActuallyClick_ || editorShowing() || internalDragIndex_ == kNotFound ||
        pressClipdeck_.lock() != clipdeck_)
        return;
    CKClipdeckButtonLayer* cell = buttonLayerAtIndex(internalDragIndex_);
    if (!cell)
        return;
    const QPointF point = yUpPoint(event->position());
    // Comes before the distance check: a slider drag may go any distance, even out of the view,
    // without turning into a sound drag.
    if (isDraggingSlider_) {
        cell->sliderDraggedToPoint(point);
        return;
    }
    if (isClickingPopupMenu_ || internalDragLeftSourceContainer_)
        return;
    const QPointF moved = point - dragStartLocation_;
    const bool outside = point.x() < 0 || point.y() < 0 || point.x() > width() || point.y() > height();
    // The straight distance counts: 3 across and 4 up make 5. Leaving the view starts the drag
    // however short the way.
    if (std::hypot(moved.x(), moved.y()) > kDragThreshold || outside) {
        // Set before the drag starts: the check above then turns away later moves, so one press
        // starts one drag, and the release plays nothing.
        internalDragLeftSourceContainer_ = true;
        // An empty cell has nothing to drag, so the press is called off altogether.
        if (!cell->soundSource()) {
            cell->stopSelection();
            didActuallyClick_ = false;
            internalDragIndex_ = kNotFound;
            return;
        }
        cell->stopSelection();
        startSoundDrag(internalDragIndex_);
        return;
    }
    setHoverIndex(indexOfCellAtPoint(point));
}

void CKClipdeckView::setHoverIndex(std::size_t index)
{
    // Marks one cell at most as a possible target: the former one is cleared first, and the cell
    // the press began in is never marked. kNotFound just clears the mark.
    if (CKClipdeckButtonLayer* old = buttonLayerAtIndex(internalHoverIndex_))
        old->cancelPotentialDrag();
    internalHoverIndex_ = kNotFound;
    if (index != internalDragIndex_) {
        internalHoverIndex_ = index;
        if (CKClipdeckButtonLayer* cell = buttonLayerAtIndex(index))
            cell->startPotentialDrag();
    }
}

void CKClipdeckView::flushButtonLayerDragStates()
{
    // Clears every cell, not just the one remembered in internalHoverIndex_.
    for (const auto& cell : cells_)
        cell->cancelPotentialDrag();
}

void CKClipdeckView::editSoundAtIndex(std::size_t index)
{
    if (triggersLocked() || index == kNotFound || !clipdeck_)
        return;
    const std::shared_ptr<CKSoundSource> sound = clipdeck_->soundAtIndex(index);
    if (sound)
        sound->presentErrorOnce(); // a damaged sound says why it cannot be edited or played
    // An empty cell is passed on as well: the editor then gets a null sound.
    CKEditorController::sharedEditorController()->editSoundSource(sound);
}

QStringList CKClipdeckView::soundFilesFilters()
{
    // The types most sounds come in lead the list (the reader's own order starts with
    // movie and audiobook types few users look for); the rest follow in that order.
    static const QStringList common{QStringLiteral("wav"),  QStringLiteral("aif"), QStringLiteral("aiff"),
                                    QStringLiteral("mp3"),  QStringLiteral("m4a"), QStringLiteral("flac"),
                                    QStringLiteral("ogg"),  QStringLiteral("opus"), QStringLiteral("caf"),
                                    QStringLiteral("aifc")};
    // Two passes keep the order: common types that are accepted, then the accepted ones not yet
    // listed and not refused. With wav and mp3 the first filter holds "*.wav *.mp3".
    const QStringList accepted = ClipdeckApplication::acceptedFileTypes();
    QStringList extensions;
    for (const QString& extension : common) {
        if (accepted.contains(extension))
            extensions << extension;
    }
    for (const QString& extension : accepted) {
        if (!extensions.contains(extension) && !CKSoundCachedFileSource::extensionIsRefused(extension))
            extensions << extension;
    }
    QStringList patterns;
    for (const QString& extension : std::as_const(extensions))
        patterns << QStringLiteral("*.") + extension;
    return {tr("Sound Files (%1)").arg(patterns.join(QLatin1Char(' '))), tr("All Files (*)")};
}

// Opens a file panel for a cell and imports the chosen files from that cell on. The panel does not
// block: this returns with it open, and the handler below does the rest.
void CKClipdeckView::buttonLayerDidReceiveDoubleClick(CKClipdeckButtonLayer* cell, const QString& title)
{
    if (!cell)
        return;
    // Looked up now, as the grid may change while the panel is open.
    const std::size_t index = indexOfButtonLayer(cell);
    ClipdeckApplication* application = ClipdeckApplication::sharedApplication();
    // Event forwarding stays off while the panel is open; the handler turns it on again.
    if (application)
        application->setIsForwardingEvents(false);
    auto* dialog = new QFileDialog(window(), title.isEmpty() ? tr("Add a Sound") : title);
    dialog->setObjectName(QStringLiteral("addSoundPanel"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilters(soundFilesFilters());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Neither board nor cell is kept alive by the panel; both are checked again when it closes.
    std::weak_ptr<CKClipdeck> board = clipdeck_;
    QPointer<CKClipdeckButtonLayer> guarded(cell);
    // Runs for a cancelled panel too, so that forwarding returns and the cell stops waiting for a
    // second click whatever the outcome.
    connect(dialog, &QFileDialog::finished, this, [this, dialog, board, index, guarded](int result) {
        std::shared_ptr<CKClipdeck> target = board.lock();
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && target && !chosen.isEmpty()) {
            // Taken as a drop of the same files on the cell: they fill the cells from it on.
            if (target == clipdeck_) {
                QMimeData files;
                QList<QUrl> urls;
                for (const QString& path : chosen)
                    urls << QUrl::fromLocalFile(path);
                files.setUrls(urls);
                importFilesOnPasteboard(files, index, false);
            } else {
                // Another board showed meanwhile: the files still go to the board asked.
                startImportBatch(target, chosen, index, CKSoundImporter::kFileImportMode);
            }
        }
        if (ClipdeckApplication* application = ClipdeckApplication::sharedApplication())
            application->setIsForwardingEvents(true);
        if (guarded)
            guarded->setWaitingForSecondClick(false);
    });
    dialog->open();
}
