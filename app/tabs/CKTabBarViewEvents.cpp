// The tab bar's mouse, rename field and sound drops.
#include "app/tabs/CKTabBarView.h"

#include "app/shell/CKMenuPopUp.h"
#include "app/shell/CKPathExtensions.h"
#include "app/tabs/CKTabBarLayer.h"
#include "clipdeck/CKMirroredValues.h"
#include "platform/ui/LengthLimitValidator.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QWindow>

// Pressing, dragging, releasing --------------------------------------------------------------

void CKTabBarView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Ends a rename before the hit test, since ending it stores the name and lays the tabs out
    // again.
    if (isEditing())
        endEditingName(true);
    isClickingCloseButton_ = false;
    pressed_ = false;
    const QPointF point = locationInView(event);
    if (point.x() < 0 || point.x() >= width())
        return;
    pressed_ = true;
    dragOrigin_ = point;
    // Kept in global coordinates as well, because moving the window shifts the bar's own
    // coordinates under the pointer.
    dragOriginGlobal_ = event->globalPosition();
    windowOriginAtPress_ = window()->pos();
    windowMoveStarted_ = false;
    dragDidStart_ = false;

    const qsizetype position = indexAtPoint(point);
    if (position >= 0 && position < visibleTabs()) {
        dragLayer_ = tabAtIndex(position);
        if (dragLayer_->pointIsInCloseButton(point)) {
            // Closing waits for the release, and the press does not select the tab.
            isClickingCloseButton_ = true;
            return;
        }
        if (dragLayer_->pointIsInDropDownMenuButton(point)) {
            // The menu takes over from here, so the press is forgotten: no drag, close or rename
            // may follow from it.
            dragIndex_ = dragStartIndex_ = kNotFound;
            QMenu* menu = popupMenu();
            // Deleted later rather than at once, because the menu is still in the middle of hiding
            // and the chosen item's signal may yet follow.
            connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
            // From the tab's coordinates to the bar's. In y-up geometry topLeft() is the corner
            // with the smallest y, the tab's bottom left.
            const QRectF chevron = dragLayer_->dropDownMenuButtonFrame().translated(dragLayer_->frame().topLeft());
            dragLayer_ = nullptr;
            pressed_ = false;
            CKPopUpMenu(menu, this, convertRectToQt(chevron));
            return;
        }
        // dragIndex_ is the slot the tab occupies and changes as it is dragged; dragStartIndex_ is
        // the board it stood for at the press. Pressing tab 2 while it stands for board 5 gives 2
        // and 5.
        dragIndex_ = position;
        dragStartIndex_ = overridenIndexForIndex(position);
        selectTabAtIndex(position);
        return;
    }
    // No slot under the press: mouseMoveEvent() takes this as a request to move the window.
    dragIndex_ = dragStartIndex_ = kNotFound;
    dragLayer_ = nullptr;
}

void CKTabBarView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click is a press that, released on the tab it pressed, renames it.
    mousePressEvent(event);
    // Left unset for the close button, the chevron and the space beside the tabs. Starting a drag
    // clears it again.
    if (pressed_ && dragLayer_ && !isClickingCloseButton_)
        pressedTwice_ = true;
}

void CKTabBarView::mouseMoveEvent(QMouseEvent* event)
{
    if (!pressed_ || !(event->buttons() & Qt::LeftButton))
        return;
    // A press on a close button also moves the window when dragged, not the tab.
    if (isClickingCloseButton_ || (!dragDidStart_ && dragIndex_ == kNotFound)) {
        dragWindow(event->globalPosition());
        return;
    }
    if (dragIndex_ == kNotFound || !dragLayer_)
        return;
    const QPointF point = locationInView(event);
    // The first move with the button down starts the drag; there is no minimum distance.
    if (!dragDidStart_) {
        dragDidStart_ = true;
        pressedTwice_ = false;
        dragLayer_->setZPosition(10);
        dragLayer_->setDropDownMenuButtonVisible(false);
        // Stays fixed for the whole drag, even as dragIndex_ changes, so the tab's place depends
        // on the total travel since the press.
        dragLayerOriginalFrame_ = rectOfTabAtIndex(dragIndex_);
    }
    const qreal width = tabWidth();
    const qreal newX = dragLayerOriginalFrame_.x() + (point.x() - dragOrigin_.x());
    // A point a twentieth of a width inside the tab's left edge picks the slot. With tabs 200 wide
    // and margin 8, tab 0 pressed at x = 100 and dragged to 300 has its edge at 208; the probe at
    // 218 falls in slot 1. At 280 the probe is at 198, still slot 0.
    const qsizetype under = indexAtPoint(QPointF(newX + width / 20, dragLayerOriginalFrame_.y()));
    // Folded tabs stay where they are: a tab only trades places with tabs that show.
    if (under >= 0 && under < visibleTabs() && under != dragIndex_) {
        // The tab found there slides into the slot the dragged one leaves, and dragIndex_ follows
        // to the slot it now holds.
        moveTabAtIndex(under, dragIndex_);
        dragIndex_ = under;
    }
    dragLayer_->setFrame(QRectF(QPointF(newX, dragLayerOriginalFrame_.y()), dragLayerOriginalFrame_.size()));
}

void CKTabBarView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    // Copied and cleared first, because the drag and close paths return early and must not leave
    // it set for the next press.
    const bool renames = pressedTwice_;
    pressedTwice_ = false;
    const QPointF point = locationInView(event);
    if (dragDidStart_ && !isClickingCloseButton_) {
        // Reset along with dragLayer_ before the layout, which would otherwise skip the tab as
        // still being dragged.
        dragDidStart_ = false;
        if (dragLayer_) {
            dragLayer_->setFrame(rectOfTabAtIndex(dragIndex_), true);
            dragLayer_->setZPosition(0);
        }
        dragLayer_ = nullptr;
        updateLayerFrames();
        // Told at the end of each drag, even when the tab came back to the slot it started from.
        if (delegate_)
            delegate_->tabBarDidMoveTabAtIndex(this, dragStartIndex_, dragIndex_);
        return;
    }
    const qsizetype position = indexAtPoint(point);
    // Closing needs both the press and the release on the button of the same tab; letting go
    // elsewhere does nothing.
    if (isClickingCloseButton_ && dragLayer_ && dragLayer_->pointIsInCloseButton(point) && position >= 0) {
        const qsizetype board = dragLayer_->overrideTabIndex() >= 0 ? dragLayer_->overrideTabIndex() : position;
        // Press state is dropped before the delegate is called, since the answer to a close click
        // may be to remove this very tab.
        dragLayer_ = nullptr;
        isClickingCloseButton_ = false;
        if (delegate_)
            delegate_->tabBarDidClickCloseButtonAtIndex(this, board);
        return;
    }
    if (renames && dragLayer_ && dragIndex_ != kNotFound)
        beginEditingNameAtIndex(dragIndex_);
    dragLayer_ = nullptr;
    isClickingCloseButton_ = false;
}

void CKTabBarView::dragWindow(const QPointF& globalPosition)
{
    // Once the system has taken over the move, further pointer moves are ignored until the next
    // press.
    if (windowMoveStarted_)
        return;
    QWidget* top = window();
    // The window manager moves the window when it can; elsewhere (no window manager, the
    // offscreen platform) it follows the pointer by hand.
    if (top->windowHandle() && top->windowHandle()->startSystemMove()) {
        windowMoveStarted_ = true;
        return;
    }
    // Measured from the press, so rounding does not add up: a window at (100, 50) whose pointer
    // went from (300, 60) to (320, 65) lands at (120, 55).
    top->move(windowOriginAtPress_ + (globalPosition - dragOriginGlobal_).toPoint());
}

// Renaming -----------------------------------------------------------------------------------

void CKTabBarView::beginEditingNameAtIndex(qsizetype position)
{
    if (position < 0 || position >= numberOfTabs() || isEditing())
        return;
    // Created at the first rename and reused afterwards, hidden in between.
    if (!textField_) {
        textField_ = new QLineEdit(this);
        textField_->setObjectName(QStringLiteral("tabNameField"));
        // No more than a board's name holds.
        textField_->setValidator(new LengthLimitValidator(CKMirroredValues::kMaximumTextLength, textField_));
        textField_->setAlignment(Qt::AlignCenter);
        QFont font = textField_->font();
        font.setPixelSize(11);
        textField_->setFont(font);
        textField_->installEventFilter(this);
        connect(textField_, &QLineEdit::returnPressed, this, [this] {
            if (isEditing())
                endEditingName(true);
        });
    }
    // Set before placeTextField(), which does nothing unless a rename is open. It is the slot the
    // field covers; the name comes from the board that slot stands for.
    editingIndex_ = position;
    const qsizetype board = overridenIndexForIndex(position);
    nameBeforeEditing_ = nameAtIndex(board);
    textField_->setText(nameBeforeEditing_);
    textField_->selectAll();
    placeTextField();
    textField_->show();
    textField_->raise();
    if (delegate_)
        delegate_->tabBarDidBeginEditingNameAtIndex(this, board);
    textField_->setFocus(Qt::OtherFocusReason);
}

void CKTabBarView::endEditingName(bool keepTypedName)
{
    if (!isEditing())
        return;
    // Read while editingIndex_ still names the slot; the next step clears it.
    const qsizetype board = overridenIndexForIndex(editingIndex_);
    // The bar is no longer editing before the field goes: losing the focus ends nothing more.
    editingIndex_ = kNotFound;
    const QString typed = textField_->text().trimmed();
    // Surrounding spaces are dropped, so a name of spaces alone counts as empty and the old one
    // stays.
    const QString name = keepTypedName && !typed.isEmpty() ? typed : nameBeforeEditing_;
    setName(name, board);
    // Moves the focus to the window first, because Qt would pass it on to another widget when a
    // focused field is hidden.
    if (textField_->hasFocus())
        window()->setFocus(Qt::OtherFocusReason);
    textField_->hide();
    // Told after a cancel too, with the old name, so each begin is matched by an end.
    if (delegate_)
        delegate_->tabBarDidEndEditingName(this, name, board);
    updateLayerFrames();
}

void CKTabBarView::placeTextField()
{
    if (!textField_ || !isEditing())
        return;
    textField_->setGeometry(convertRectToQt(CKIntegralRect(rectOfTabAtIndex(editingIndex_))).toRect());
}

bool CKTabBarView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != textField_ || !isEditing())
        return ZEPView::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        endEditingName(false); // Escape keeps the old name
        // Consumed, so Escape does not go on to act on anything else in the window.
        return true;
    }
    if (event->type() == QEvent::FocusOut) {
        // Clicking elsewhere ends the rename; a sheet or another window coming up over this
        // one does not: the name is still being typed when it goes.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            endEditingName(true);
    }
    return ZEPView::eventFilter(watched, event);
}

// Sounds dragged over the tabs ---------------------------------------------------------------

CKTabBarLayer* CKTabBarView::tabUnderDrag(const QPointF& qtPosition) const
{
    const qsizetype position = indexAtPoint(convertPointFromQt(qtPosition));
    // Folded tabs have positions but are not on show, so they take no drops.
    return position >= 0 && position < visibleTabs() ? tabAtIndex(position) : nullptr;
}

Qt::DropAction CKTabBarView::dropActionForModifiers(Qt::KeyboardModifiers modifiers) const
{
    return modifiers & Qt::AltModifier ? Qt::CopyAction : Qt::MoveAction;
}

void CKTabBarView::setDragHoveringTab(CKTabBarLayer* tab)
{
    // Moves within one tab stop here; otherwise each would restart the timer and the layer's
    // count. The old tab is told the drag left before the new one hears of it.
    if (tab == dragHoveringTab_)
        return;
    if (dragHoveringTab_)
        dragHoveringTab_->draggingExited();
    dragHoveringTab_ = tab;
    if (tab) {
        tab->draggingEntered();
        // At 0.05 s an update, the 30 updates that select a tab take about 1.5 s.
        dragUpdateTimer_.start(kDragUpdateInterval, true);
    } else {
        dragUpdateTimer_.stop();
    }
}

void CKTabBarView::dragUpdateTick()
{
    // A sound held still over a tab counts as often as one that moves; with Alt held the
    // drop copies and the tab is not selected.
    if (dragHoveringTab_ && dragHoveringAction_ == Qt::MoveAction)
        dragHoveringTab_->draggingUpdated();
}

void CKTabBarView::dragEnterEvent(QDragEnterEvent* event)
{
    // Drags without a sound are refused at the door.
    if (!event->mimeData()->hasFormat(CKSoundPasteboardItem::Type)) {
        event->ignore();
        return;
    }
    dragHoveringAction_ = dropActionForModifiers(event->modifiers());
    setDragHoveringTab(tabUnderDrag(event->position()));
    event->setDropAction(dragHoveringTab_ ? dragHoveringAction_ : Qt::IgnoreAction);
    event->accept(); // the moves that follow are wanted, on a tab or not
}

void CKTabBarView::dragMoveEvent(QDragMoveEvent* event)
{
    // Read anew at each move, so pressing or releasing Alt during the drag changes the action and
    // pauses or resumes the count towards selecting.
    dragHoveringAction_ = dropActionForModifiers(event->modifiers());
    setDragHoveringTab(tabUnderDrag(event->position()));
    if (!dragHoveringTab_) {
        event->ignore();
        return;
    }
    event->setDropAction(dragHoveringAction_);
    event->accept();
}

void CKTabBarView::dragLeaveEvent(QDragLeaveEvent*)
{
    setDragHoveringTab(nullptr);
    for (Tab& tab : tabs_)
        tab.layer->draggingEnded();
}

void CKTabBarView::dropEvent(QDropEvent* event)
{
    const QPointF point = convertPointFromQt(event->position());
    const qsizetype position = tabUnderDrag(event->position()) ? indexAtPoint(point) : -1;
    // Stops the timer before the drop is handled, so no late update can select the tab.
    setDragHoveringTab(nullptr);
    for (Tab& tab : tabs_)
        tab.layer->concludeDragOperation();
    const CKSoundPasteboardItem sound = CKSoundPasteboardItem::fromMimeData(event->mimeData());
    // A drop beside the tabs goes nowhere; one on a tab goes to the board it stands for.
    const Qt::DropAction action = dropActionForModifiers(event->modifiers());
    // The delegate is asked only about a valid sound on a visible tab, and its answer decides
    // whether the drop is accepted.
    const bool dropped = position >= 0 && sound.isValid() && delegate_
                         && delegate_->tabBarDidReceiveDroppedSound(this, sound, overridenIndexForIndex(position), action);
    if (!dropped) {
        event->ignore();
        return;
    }
    // Tells the drag's source whether the sound was moved or copied.
    event->setDropAction(action);
    event->accept();
}
