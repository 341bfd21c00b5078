/*
 * Makes one action per command and puts the same actions into the Edit menu and the context menu,
 * so shortcut, title and enabled state are shared. A triggered action runs undo() or redo() here,
 * or a method of the view. Items are disabled only while a menu is open: updateStates() runs as it
 * opens and enableAll() as it closes, so a shortcut is not blocked by a stale state. The actions
 * must exist before makeMenu() is called.
 */
#include "editor/sheet/CKEditorCommands.h"

#include "audio/editor/ZEPAudioFileEditor.h"
#include "editor/view/ZEPAudioEditorView.h"
#include "platform/UndoManager.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

#include <stdexcept>

CKEditorCommands::CKEditorCommands(ZEPAudioEditorView* view, UndoManager* undo, QWidget* window)
    : QObject(window), view_(view), undo_(undo)
{
    makeAction(Undo, tr("&Undo"), {QKeySequence(Qt::CTRL | Qt::Key_Z)}, window);
    makeAction(Redo, tr("&Redo"), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)},
               window);
    makeAction(Crop, tr("&Crop to Selection"), {QKeySequence(Qt::CTRL | Qt::Key_T)}, view);
    makeAction(Silence, tr("&Silence"), {QKeySequence(Qt::CTRL | Qt::Key_L)}, view);
    makeAction(Delete, tr("&Delete"), {QKeySequence(Qt::Key_Backspace)}, view);
    makeAction(AddMarker, tr("Add &Marker"), {QKeySequence(Qt::CTRL | Qt::Key_M)}, view);
    makeAction(NextMarker, tr("&Next Marker"), {QKeySequence(Qt::CTRL | Qt::Key_BracketRight)}, view);
    makeAction(PreviousMarker, tr("&Previous Marker"), {QKeySequence(Qt::CTRL | Qt::Key_BracketLeft)}, view);
    makeAction(SelectAll, tr("Select &All"), {QKeySequence(Qt::CTRL | Qt::Key_A)}, view);

    connect(actions_[Undo], &QAction::triggered, this, &CKEditorCommands::undo);
    connect(actions_[Redo], &QAction::triggered, this, &CKEditorCommands::redo);
    // The view is looked up when the action fires, not when it is connected, so a command after
    // the view is gone does nothing.
    const auto toView = [this](Command command, void (ZEPAudioEditorView::*run)()) {
        connect(actions_[command], &QAction::triggered, this, [this, run] {
            if (view_)
                (view_.data()->*run)();
        });
    };
    toView(Crop, &ZEPAudioEditorView::cropSelection);
    toView(Silence, &ZEPAudioEditorView::silenceSelection);
    toView(Delete, &ZEPAudioEditorView::deleteSelectionOrMarkers);
    toView(AddMarker, &ZEPAudioEditorView::insertMarkAtCursorLocation);
    toView(NextMarker, &ZEPAudioEditorView::selectNextMarker);
    toView(PreviousMarker, &ZEPAudioEditorView::selectPrevMarker);
    toView(SelectAll, &ZEPAudioEditorView::selectAll);

    // Both menus take their items from actions_, which is filled by now.
    editMenu_ = makeMenu(tr("&Edit"));
    contextMenu_ = makeMenu(QString());
    if (view)
        view->setCommandsMenu(contextMenu_);
}

QAction* CKEditorCommands::makeAction(Command command, const QString& title, const QList<QKeySequence>& keys,
                                      QWidget* owner)
{
    auto* action = new QAction(title, this);
    action->setShortcuts(keys);
    // Undo and Redo act in the whole sheet; the waveform's commands only where the waveform
    // has the focus (the name field keeps Backspace and Ctrl+A for its text).
    action->setShortcutContext(command == Undo || command == Redo ? Qt::WindowShortcut : Qt::WidgetShortcut);
    action->setShortcutVisibleInContextMenu(true);
    // A shortcut answers only through a widget that has the action, and the context set above is
    // measured from that widget.
    if (owner)
        owner->addAction(action);
    actions_[command] = action;
    return action;
}

QMenu* CKEditorCommands::makeMenu(const QString& title)
{
    auto* menu = new QMenu(title);
    // The menu has no parent widget to delete it, so it goes when the commands are destroyed.
    connect(this, &QObject::destroyed, menu, &QObject::deleteLater);
    // CommandCount is no command here but marks a separator.
    for (Command command : {Undo, Redo, CommandCount, Crop, Silence, Delete, CommandCount, AddMarker, NextMarker,
                            PreviousMarker, CommandCount, SelectAll}) {
        if (command == CommandCount)
            menu->addSeparator();
        else
            menu->addAction(actions_[command]);
    }
    connect(menu, &QMenu::aboutToShow, this, [this] { updateStates(); });
    connect(menu, &QMenu::aboutToHide, this, [this] { enableAll(); });
    return menu;
}

void CKEditorCommands::updateStates()
{
    const QString undoName = undo_ ? undo_->undoActionName() : QString();
    const QString redoName = undo_ ? undo_->redoActionName() : QString();
    // An empty step name gives the plain title; the name "Delete" gives "&Undo Delete".
    actions_[Undo]->setText(undoName.isEmpty() ? tr("&Undo") : tr("&Undo %1").arg(undoName));
    actions_[Redo]->setText(redoName.isEmpty() ? tr("&Redo") : tr("&Redo %1").arg(redoName));
    const ZEPAudioEditorView* view = view_;
    // False without a view as well, so the && chains below stop before they touch a null pointer.
    const bool idle = view && view->gesture() == ZEPAudioEditorView::Gesture::None;
    actions_[Undo]->setEnabled(idle && undo_ && undo_->canUndo());
    actions_[Redo]->setEnabled(idle && undo_ && undo_->canRedo());
    actions_[Crop]->setEnabled(idle && view->canCropSelection());
    actions_[Silence]->setEnabled(idle && view->canDeleteSelection());
    actions_[Delete]->setEnabled(idle && view->canDeleteSelectionOrMarkers());
    actions_[AddMarker]->setEnabled(idle && view->canInsertMark());
    actions_[NextMarker]->setEnabled(idle && view->canSelectAdjacentMarker());
    actions_[PreviousMarker]->setEnabled(idle && view->canSelectAdjacentMarker());
    actions_[SelectAll]->setEnabled(idle && view->canSelectAll());
}

void CKEditorCommands::enableAll()
{
    for (QAction* action : actions_)
        action->setEnabled(true);
}

// Checks for itself whether it may act, because outside an open menu the action is enabled even
// with nothing to undo.
void CKEditorCommands::undo()
{
    // While a drag is under way its step is still being made.
    if (!undo_ || !undo_->canUndo() || (view_ && view_->gesture() != ZEPAudioEditorView::Gesture::None))
        return;
    try {
        undo_->undo();
    } catch (const std::logic_error&) {
        // A step still open elsewhere: nothing to undo yet.
    }
}

void CKEditorCommands::redo()
{
    if (!undo_ || !undo_->canRedo() || (view_ && view_->gesture() != ZEPAudioEditorView::Gesture::None))
        return;
    // Placed after the refusals, so a redo that cannot run leaves the playback going.
    if (view_ && view_->audioEditor())
        view_->audioEditor()->stopPlayback();
    // As in undo(), a step that is still open makes the undo manager throw, and the redo is
    // dropped.
    try {
        undo_->redo();
    } catch (const std::logic_error&) {
    }
}
