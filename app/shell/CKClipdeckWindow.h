#pragma once
// The main window: "Clipdeck - <board name>", the tab bar at its top with the toolbar's
// board controls to its right (the pop-up of boards, previous/next, new/rename/delete), the
// board grid under it and the footer with the drawer at its bottom. The grid follows the
// board list's change of the board shown. It keeps the keyboard for itself: key
// events reach the key trigger dispatcher (CKKeyEventDispatch) through the window, and only
// while key triggers are on (ClipdeckApplication's isForwardingEvents), so typing in the
// tab's name field or in a sheet never fires a sound (a sheet that takes no text hands the
// board's keys on itself: CKSheetPresenter). Board keys typed while a menu of the menu bar
// is open reach the board too, and their releases count wherever they go (the application
// hands them over). The menu bar never keeps the keyboard once its menus are closed: the
// board's keys, Escape above all, work the board. Nor does any other control of the window
// that the mouse used (a pop-up and its menu, a slider, a button, a table): only a text
// field being edited (a board's name, a field of the drawer) holds the keyboard. A key held
// down is one press, of a board key as of the window's own (Tab shows the next board once),
// whatever the window system repeats while it is held.
//
// Closing it (its close button, Alt+F4, the session closing windows) quits through the
// program's quit path; the window closes only when the program ends.
//
// Main thread only.

#include <QMainWindow>
#include <QPointer>

class CKButton;
class CKClipdeckView;
class CKSegmentedControl;
class CKTabBarView;
class QAction;
class QKeyEvent;

// What the window's keys ask of the program: the next or previous board (Tab, Shift+Tab),
// unless a board's name is being edited.
class CKClipdeckWindowDelegate {
public:
    virtual ~CKClipdeckWindowDelegate() = default;
    virtual void nextClipdeck() = 0;
    virtual void previousClipdeck() = 0;
    virtual bool isEditingName() const = 0;
};

class CKClipdeckWindow : public QMainWindow {
    Q_OBJECT
public:
    static inline const QString TitleFormat = QStringLiteral("Clipdeck - %1");
    // The tags of the toolbar's segments: board commands (new, rename, delete) and
    // navigation (previous, next).
    static constexpr int kNewClipdeckTag = -1;
    static constexpr int kRenameClipdeckTag = 0;
    static constexpr int kDeleteClipdeckTag = 1;
    static constexpr int kPreviousClipdeckTag = -1;
    static constexpr int kNextClipdeckTag = 1;

    explicit CKClipdeckWindow(QWidget* parent = nullptr);

    CKTabBarView* tabBar() const { return tabBar_; }
    // Where the board grid goes (holding the grid view) and the footer with its drawer.
    QWidget* gridArea() const { return gridArea_; }
    CKClipdeckView* clipdeckView() const { return clipdeckView_; }
    void setKeyDelegate(CKClipdeckWindowDelegate* delegate) { keyDelegate_ = delegate; }

    // The window's own keys, after the key triggers declined the event: Tab and Shift+Tab
    // switch boards, Escape fades every sound out, the arrows move master gain and pan by
    // 0.04 (repeating), a key held with the pause modifier pauses or resumes the sound of
    // its cell; a modifier change shows the looping toggle on the hovered cell. Answers
    // whether it used the event. repeat: the press is a held key's repeat
    // (CKKeyEventDispatch::strokeOf()), which only the arrows act on.
    bool handleWindowKey(QKeyEvent* event, bool repeat = false);
    QWidget* footerArea() const { return footerArea_; }
    // The master output drawer's place under the footer.
    QWidget* drawerArea() const { return drawerArea_; }

    // The title for a board's name.
    void setClipdeckName(const QString& name);

    // The program's menu commands (the delegate wires them).
    QAction* aboutAction() const { return aboutAction_; }
    QAction* releaseNotesAction() const { return releaseNotesAction_; }
    QAction* splashScreenAction() const { return splashScreenAction_; }
    QAction* moreSoundsAction() const { return moreSoundsAction_; }
    QAction* preferencesAction() const { return preferencesAction_; }
    QAction* quitAction() const { return quitAction_; }
    // The board commands (the delegate wires them and keeps them enabled as they apply).
    QAction* newClipdeckAction() const { return newClipdeckAction_; }
    QAction* renameClipdeckAction() const { return renameClipdeckAction_; }
    QAction* deleteClipdeckAction() const { return deleteClipdeckAction_; }
    QAction* nextClipdeckAction() const { return nextClipdeckAction_; }
    QAction* previousClipdeckAction() const { return previousClipdeckAction_; }
    QAction* importClipdeckAction() const { return importClipdeckAction_; }
    QAction* exportClipdeckAction() const { return exportClipdeckAction_; }
    QAction* importSoundsAction() const { return importSoundsAction_; }
    // The toolbar's controls (the delegate wires them and keeps them enabled as they
    // apply): the pop-up button listing the boards, titled with the shown one; the
    // segments of board commands and of navigation, by the tags above.
    CKButton* clipdeckMenuButton() const { return clipdeckMenuButton_; }
    CKSegmentedControl* clipdeckControl() const { return clipdeckControl_; }
    CKSegmentedControl* navigationControl() const { return navigationControl_; }

protected:
    bool event(QEvent* event) override;
    // The keyboard coming back to the window or a control of it (the menu bar, once one of
    // its menus closed): the board keys whose releases went elsewhere are up. The menu bar
    // taking it with no menu open gives it back; any other control but a text field gives it
    // back as it takes it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The toolbar's controls in a row (right of the tab bar).
    QWidget* makeToolbar(QWidget* parent);
    // The keyboard goes back from the menu bar to the control that had it, unless a menu
    // opened meanwhile.
    void takeKeyboardFromMenuBar();
    // Whether control, of this window, gives the keyboard back to the window as soon as it
    // takes it: every one but the window itself, the menu bar and a text field.
    bool handsKeyboardBack(const QWidget* control) const;

    CKTabBarView* tabBar_;
    QWidget* gridArea_;
    QWidget* footerArea_;
    QWidget* drawerArea_;
    CKClipdeckView* clipdeckView_;
    CKClipdeckWindowDelegate* keyDelegate_ = nullptr;
    // What had the keyboard when the menu bar took it (the window, or a board's name field).
    QPointer<QWidget> focusBeforeMenuBar_;
    QAction* aboutAction_;
    QAction* releaseNotesAction_;
    QAction* splashScreenAction_;
    QAction* moreSoundsAction_;
    QAction* preferencesAction_;
    QAction* quitAction_;
    QAction* newClipdeckAction_;
    QAction* renameClipdeckAction_;
    QAction* deleteClipdeckAction_;
    QAction* nextClipdeckAction_;
    QAction* previousClipdeckAction_;
    QAction* importClipdeckAction_;
    QAction* exportClipdeckAction_;
    QAction* importSoundsAction_;
    CKButton* clipdeckMenuButton_;
    CKSegmentedControl* clipdeckControl_;
    CKSegmentedControl* navigationControl_;
};
