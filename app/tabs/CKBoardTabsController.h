#pragma once
// The board list as the main window shows it: the tabs, renaming (in a tab, or with the name
// sheet), the toolbar's pop-up of boards and its segments, the Board menu, and the
// confirmation before a board with sounds is deleted. It follows the board list's signals;
// what the commands may do at a moment is validateUserInterfaceItem()'s answer.
//
// Without a window (setWindow() not called, or the window gone) it only answers questions.
//
// Main thread only.

#include "app/tabs/CKClipdeckNameController.h"
#include "app/shell/CKClipdeckWindow.h"
#include "app/tabs/CKTabBarDelegate.h"

#include "platform/Error.h"
#include "platform/TimeSource.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class CKAlert;
class CKBoardListController;
class CKClipdeck;
class CKPlaybackController;
class QMenu;

class CKBoardTabsController : public QObject,
                              public CKTabBarDelegate,
                              public CKClipdeckNameControllerDelegate,
                              public CKClipdeckWindowDelegate {
    Q_OBJECT
public:
    // Tabs are built again this long after a tab moved.
    static constexpr double kResetTabBarAfterMoveDelay = 0.5;

    // What the tabs ask of the rest of the program. Unset ones answer false or do nothing.
    struct Hooks {
        // An export or an unpacking runs: nothing here may change the list of boards.
        std::function<bool()> isBusy;
        std::function<void(const Error&)> presentError;
    };

    CKBoardTabsController(CKBoardListController& boardList, Hooks hooks, QObject* parent = nullptr);
    ~CKBoardTabsController() override;

    // Becomes the delegate of the window's tab bar and keys, and wires its toolbar and its
    // Board menu. Once.
    void setWindow(CKClipdeckWindow* window);
    // Shown sounds are stamped as just played whenever a board shows (null: not yet).
    void setPlaybackController(CKPlaybackController* controller) { playbackController_ = controller; }

    // Puts the shown board in the window (its name in the title and on the toolbar's
    // pop-up button), ending a rename.
    void updateClipdeckButtons();
    // The commands on boards, as the Board menu and the toolbar offer them.
    enum class ClipdeckCommand { New, Rename, Delete, Next, Previous, Choose };
    // Whether a command applies now: adding below the limit, renaming and choosing while a
    // board shows, deleting while the shown board does not import, next and previous away
    // from the ends; none while busy. Every menu item and toolbar control asks this one place.
    bool validateUserInterfaceItem(ClipdeckCommand command) const;
    // Enables the Board menu's items and the toolbar's controls as they apply.
    void validateMenuItems();
    // Tabs again for every board, the stored board selected.
    void resetTabBar();
    // A new board at the end, shown (the window's command and the tab bar's add button).
    void createNewClipdeck();
    // Deletes the shown board (asking first when it holds sounds).
    void deleteCurrentClipdeck();
    // Asks first when the board at index holds sounds, then deletes it.
    void confirmDeleteClipdeckAtIndex(qsizetype index);
    // The confirmation before a board with sounds is deleted: "Cancel" (the default
    // button) keeps it, "Delete" (AlternateReturn) deletes it.
    static CKAlert* deleteConfirmationAlert(const QString& clipdeckName);
    static QString deleteWarningString();
    // Ends a rename in the tab bar, keeping the typed name.
    void stopEditingName();
    CKClipdeckNameController* nameController();
    // The board commands of the window: 0 renames the shown board (the name sheet), 1
    // deletes it, -1 adds a board.
    void clipdeckControlClicked(int tag);
    // The toolbar's navigation: 1 shows the next board, -1 the previous one, other tags nothing.
    void segmentedToolbarClicked(int tag);
    // The toolbar's pop-up of boards chose the board at index tag: a rename in progress
    // ends, keeping its name, and that board shows as any selection shows it. An index
    // beyond the list does nothing.
    void selectClipdeckFromToolbarMenu(int tag);
    // A new menu of the boards, in tab order, the shown one checked; an item's data is its
    // board's index and choosing it calls selectClipdeckFromToolbarMenu(). The caller owns it.
    QMenu* clipdeckMenu();
    // Pops the menu of boards up under the toolbar's button.
    void showClipdeckMenu();

    // CKClipdeckWindowDelegate (Tab and Shift+Tab in the window).
    void nextClipdeck() override;
    void previousClipdeck() override;
    bool isEditingName() const override;

    // CKTabBarDelegate
    void tabBarSelectionDidChange(CKTabBarView* tabBar) override;
    void tabBarDidMoveTabAtIndex(CKTabBarView* tabBar, qsizetype fromIndex, qsizetype toIndex) override;
    void tabBarDidBeginEditingNameAtIndex(CKTabBarView* tabBar, qsizetype index) override;
    void tabBarDidEndEditingName(CKTabBarView* tabBar, const QString& name, qsizetype atIndex) override;
    void tabBarDidClickNewButton(CKTabBarView* tabBar) override;
    bool tabBarCanAddTab(CKTabBarView* tabBar) override;
    bool tabBarShouldShowCloseButtonAtIndex(CKTabBarView* tabBar, qsizetype index) override;
    void tabBarDidClickCloseButtonAtIndex(CKTabBarView* tabBar, qsizetype index) override;
    bool tabBarDidReceiveDroppedSound(CKTabBarView* tabBar, const CKSoundPasteboardItem& sound, qsizetype atIndex,
                                      Qt::DropAction action) override;

    // CKClipdeckNameControllerDelegate
    void nameController(CKClipdeckNameController* controller, const QString& didGetNewName) override;

private:
    void followBoardList();
    void hookUpToolbar();
    bool isBusy() const { return hooks_.isBusy && hooks_.isBusy(); }
    void presentError(const Error& error);

    CKBoardListController& boardList_;
    Hooks hooks_;
    QPointer<CKClipdeckWindow> window_;
    QPointer<CKClipdeckNameController> nameController_;
    CKPlaybackController* playbackController_ = nullptr;
    bool isResettingTabBar_ = false;
    Timer resetTabBarTimer_;
};
