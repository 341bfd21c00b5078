// The main window's pop-up of boards in the running program over real board folders
// (offscreen window): a board chosen there shows as any selection shows it, the grid
// following. The toolbar's own tests are CKBoardTabsControllerTest's.
#include "app/shell/AppController.h"
#include "app/controls/CKButton.h"
#include "app/grid/CKClipdeckView.h"

#include "../clipdeck/BoardTestSupport.h"
#include "AppTestSupport.h"
#include "BoardListTestSupport.h"
#include "ShellFixture.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

using namespace clipdeck::test;

namespace {

class Toolbar : public Shell {
protected:
    // Boards on disk, then the program started over them, showing the board at shown.
    void start(const QStringList& names, qsizetype shown = 0)
    {
        for (qsizetype index = 0; index < names.size(); ++index)
            folder.writeBoard(std::size_t(index), contentsXML(names[index], {}));
        UserDefaults::standardUserDefaults().setInteger(shown, AppController::SelectedClipdeckIndexKey);
        awake();
        launch();
        recordShownBoardChanges(controller->boardList(), notices);
    }

    // What shows: the board, the selected tab, the title and the pop-up button's title.
    QStringList shown() const
    {
        return {controller->boardList().selectedClipdeckName(), bar()->nameAtIndex(bar()->selectedIndex()),
                window->windowTitle(), window->clipdeckMenuButton()->title()};
    }
    static QStringList showing(const QString& name) { return {name, name, "Clipdeck - " + name, name}; }

    BoardsFolder folder;
    QStringList notices;
};

} // namespace



TEST_F(Toolbar, ThePopUpListsTheBoardsAndChoosingOneShowsItAsASelectionDoes)
{
    start({"Act 1", "Act 2", "Interval", "Encore"}, 0);
    std::unique_ptr<QMenu> menu(controller->tabs().clipdeckMenu());
    QStringList items;
    for (QAction* item : menu->actions())
        items << QStringLiteral("%1%2=%3").arg(item->isChecked() ? "*" : "", item->text()).arg(item->data().toInt());
    EXPECT_EQ(items, (QStringList{"*Act 1=0", "Act 2=1", "Interval=2", "Encore=3"}));

    menu->actions().at(2)->trigger();
    EXPECT_EQ(shown(), showing("Interval"));
    // The grid, the drawer and the remote follow these; the next start shows it again.
    EXPECT_EQ(notices, (QStringList{"hide Act 1", "show Interval"}));
    EXPECT_TRUE(waitUntil([&] { return window->clipdeckView()->clipdeck() == controller->clipdeckAtIndex(2); }));
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(AppController::SelectedClipdeckIndexKey), 2);

    // Chosen while a tab's name is typed: the name is kept and the chosen board shows.
    bar()->beginEditingNameAtIndex(0);
    bar()->textField()->setText("Overture");
    menu.reset(controller->tabs().clipdeckMenu());
    EXPECT_TRUE(menu->actions().at(2)->isChecked());
    menu->actions().at(3)->trigger();
    EXPECT_FALSE(controller->tabs().isEditingName());
    EXPECT_EQ(controller->boardList().clipdeckNames().first(), "Overture");
    EXPECT_EQ(shown(), showing("Encore"));

    // A board that is no longer there is not chosen (nor wrapped round to).
    notices.clear();
    for (int tag : {-1, 4, 99})
        controller->tabs().selectClipdeckFromToolbarMenu(tag);
    EXPECT_EQ(shown(), showing("Encore"));
    EXPECT_TRUE(notices.isEmpty());
}
