// The preferences window: panes on a toolbar, switched by it, remembered across windows.
#include "app/windows/ZEPPreferencesController.h"
#include "app/windows/ZEPPreferencesViewController.h"

#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QToolBar>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using clipdeck::test::TempFolder;
using clipdeck::test::waitUntil;

namespace {

// A pane that records what the window tells it.
class DummyPane : public ZEPPreferencesViewController {
public:
    // The body reads title_, as the title argument has been moved from by then. The log is
    // borrowed, so it has to outlive the pane.
    DummyPane(QString title, QSize size, QStringList* log) : title_(std::move(title)), log_(log)
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(title_, this));
        // The fixed size gives each pane dimensions of its own, which lets a test see the window
        // resize when the pane changes.
        setFixedSize(size);
    }
    QString title() const override { return title_; }
    QString toolbarImageName() const override { return "prefs_toolbar_" + title_.toLower(); }
    // The title doubles as the identifier, so the value stored for the last pane can be compared
    // with a plain title.
    QString identifier() const override { return title_; }
    void viewWillAppear() override { log_->append(title_ + " appears"); }
    void viewWillDisappear() override { log_->append(title_ + " disappears"); }

private:
    QString title_;
    QStringList* log_;
};

// The folder is declared before the defaults because their file path comes from it. The log
// belongs to the fixture and so outlives the controllers, which are locals of the test bodies.
class Preferences : public ::testing::Test {
protected:
    TempFolder folder;
    UserDefaults defaults{folder.file("defaults.plist")};
    QStringList log;

    // Each call builds a fresh controller over the same defaults, with General at index 0 and
    // Playback at index 1.
    std::unique_ptr<ZEPPreferencesController> makeWindow()
    {
        auto controller = std::make_unique<ZEPPreferencesController>(&defaults);
        controller->addController(new DummyPane("General", QSize(300, 120), &log));
        controller->addController(new DummyPane("Playback", QSize(420, 260), &log));
        return controller;
    }

    // Clicks the tool button itself rather than triggering its action, so the path from mouse to
    // pane is covered. It returns void because ASSERT_TRUE needs that; a failure there ends this
    // helper, not the calling test.
    static void clickToolbarButton(ZEPPreferencesController& controller, int index)
    {
        QAction* action = controller.toolbar()->actions().at(index);
        auto* button = qobject_cast<QToolButton*>(controller.toolbar()->widgetForAction(action));
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
};

} // namespace

TEST_F(Preferences, TheToolbarSwitchesPanesAndTheWindowFollowsThePane)
{
    auto controller = makeWindow();
    ASSERT_EQ(controller->toolbar()->actions().size(), 2);
    EXPECT_EQ(controller->toolbar()->actions().at(1)->text(), "Playback");
    controller->showWindow();
    ASSERT_TRUE(waitUntil([&] { return controller->window()->isVisible(); }));
    auto* general = controller->controllers().at(0);
    auto* playback = controller->controllers().at(1);
    EXPECT_EQ(controller->selectedController(), general);
    EXPECT_EQ(controller->window()->windowTitle(), "General");
    EXPECT_TRUE(general->isVisible());
    EXPECT_EQ(log, QStringList{"General appears"});
    // Taken before the click, as the wait below detects the resize by comparison with it.
    const QSize generalSize = controller->window()->size();

    clickToolbarButton(*controller, 1);
    EXPECT_EQ(controller->selectedController(), playback);
    EXPECT_TRUE(playback->isVisible());
    EXPECT_FALSE(general->isVisible());
    EXPECT_TRUE(controller->toolbar()->actions().at(1)->isChecked());
    EXPECT_FALSE(controller->toolbar()->actions().at(0)->isChecked());
    EXPECT_EQ(controller->window()->windowTitle(), "Playback");
    // The new size may arrive after the click has returned, so it is waited for.
    EXPECT_TRUE(waitUntil([&] { return controller->window()->size() != generalSize; }));
    // A lower bound, since the window holds the toolbar besides the pane's 260 pixels.
    EXPECT_GE(controller->window()->height(), 260);
    // The order matters: the old pane is told it disappears before the new one is told it appears.
    EXPECT_EQ(log, (QStringList{"General appears", "General disappears", "Playback appears"}));

    // The shown pane's button again changes nothing.
    clickToolbarButton(*controller, 1);
    EXPECT_EQ(log.size(), 3);

    // Closing the window tells the pane; showing it again tells it once more.
    controller->window()->close();
    EXPECT_EQ(log.last(), "Playback disappears");
    controller->showWindow();
    EXPECT_EQ(log.last(), "Playback appears");
    EXPECT_EQ(controller->selectedController(), playback);
}

TEST_F(Preferences, ANewWindowOpensOnTheLastPaneChosen)
{
    {
        // The inner scope destroys this controller before the next is made, so the choice can
        // reach the second window through the defaults alone.
        auto first = makeWindow();
        first->showWindow();
        clickToolbarButton(*first, 1);
    }
    EXPECT_EQ(defaults.stringForKey(ZEPPreferencesController::LastPaneKey), "Playback");
    auto second = makeWindow();
    second->showWindow();
    EXPECT_EQ(second->selectedController()->title(), "Playback");

    // A remembered pane that no longer exists gives the first pane.
    defaults.setObject("Remote", ZEPPreferencesController::LastPaneKey);
    // Remote matches neither pane's identifier, so the stored value selects nothing.
    auto third = makeWindow();
    third->showWindow();
    EXPECT_EQ(third->selectedController()->title(), "General");
    EXPECT_FALSE(third->selectControllerWithIdentifier("Remote"));
}

TEST_F(Preferences, TheWindowFirstOpensOverTheMainWindowWithinItsScreenAndLaterWhereItWasLeft)
{
    QWidget main;
    main.show();
    const QRect screen = main.screen()->availableGeometry();
    const struct {
        const char* where;
        QRect mainFrame;
    } cases[] = {
        {"in the middle", QRect(screen.left() + 100, screen.top() + 80, 500, 400)},
        {"half off the screen's right", QRect(screen.right() - 150, screen.top() + 50, 400, 300)},
    };
    // In the second row, on a screen 1000 wide starting at 0, right() is 999 and the main window
    // starts at 849: 151 of its 400 columns are on the screen and 249 are past the edge.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.where);
        main.setGeometry(row.mainFrame);
        // A new controller for each row makes its showing a first opening again.
        auto controller = makeWindow();
        controller->showWindow(&main);
        QWidget* window = controller->window();
        ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
        EXPECT_TRUE(screen.contains(window->frameGeometry())) << "on the screen";
        // The main window's actual frame picks the check, not the row. Wholly on the screen, the
        // centres must agree, with 2 pixels allowed for rounding when sizes are halved; otherwise
        // staying on the screen rules out centring, and an overlap is enough.
        if (screen.contains(main.frameGeometry()))
            EXPECT_LE((window->frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 2);
        else
            EXPECT_TRUE(main.frameGeometry().intersects(window->frameGeometry())) << "over the main window";

        // Moved away, closed and opened again: where it was left.
        const QPoint moved = screen.topLeft() + QPoint(10, 10);
        window->move(moved);
        window->close();
        controller->showWindow(&main);
        ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
        // For a top-level widget both move() and pos() count from the frame's corner, so the two
        // points compare directly.
        EXPECT_EQ(window->pos(), moved);
    }
}
