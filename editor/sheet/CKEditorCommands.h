#pragma once
// The editor sheet's commands as a user reaches them: the Edit menu of the sheet's menu bar
// and the menu a right click opens on the waveform hold the same items, each showing its
// shortcut:
//   Undo <step>        Ctrl+Z                  anywhere in the sheet (a text field that has
//   Redo <step>        Ctrl+Shift+Z, Ctrl+Y    the focus keeps them for its own text)
//   Crop to Selection  Ctrl+T                  while the waveform has the focus
//   Silence            Ctrl+L
//   Delete             Backspace
//   Add Marker         Ctrl+M
//   Next Marker        Ctrl+]
//   Previous Marker    Ctrl+[
//   Select All         Ctrl+A
// The waveform's own keys (Space, the arrows, Home, End) keep their meaning; Backspace is its
// own delete key. In an open menu each item also answers its underlined letter.
//
// Every command goes to the editor view, which refuses what it would not do (delete and
// silence while the sound plays on, a marker over a selection, anything while a drag is
// under way); a menu enables the items that would act as it opens. Undo and Redo are named
// after the step the undo manager names ("Undo Delete"); Redo stops the playback first, as
// the undo of an edit does.
//
// Main thread only.

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QWidget;
class UndoManager;
class ZEPAudioEditorView;

class CKEditorCommands : public QObject {
    Q_OBJECT
public:
    enum Command { Undo, Redo, Crop, Silence, Delete, AddMarker, NextMarker, PreviousMarker, SelectAll, CommandCount };

    // The view and the undo manager outlive the commands (the sheet owns all three); the
    // shortcuts of Undo and Redo belong to window, the others to the view.
    CKEditorCommands(ZEPAudioEditorView* view, UndoManager* undo, QWidget* window);

    QAction* action(Command command) const { return actions_[command]; }
    // Both owned by the commands; the view gets the second as its commands menu.
    QMenu* editMenu() const { return editMenu_; }
    QMenu* contextMenu() const { return contextMenu_; }

    // Enables the items that would act now and names Undo and Redo after their steps.
    void updateStates();

    void undo();
    void redo();

private:
    QAction* makeAction(Command command, const QString& title, const QList<QKeySequence>& keys, QWidget* owner);
    QMenu* makeMenu(const QString& title);
    // Outside an open menu every item is enabled: a shortcut always reaches its command,
    // which refuses by itself what it would not do.
    void enableAll();

    QPointer<ZEPAudioEditorView> view_;
    UndoManager* undo_;
    QAction* actions_[CommandCount] = {};
    QMenu* editMenu_ = nullptr;
    QMenu* contextMenu_ = nullptr;
};
