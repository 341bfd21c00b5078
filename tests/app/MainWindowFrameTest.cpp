// The main window under the window manager's commands: maximised and full screen it keeps the
// size it is given (the board follows the size rule inside it), and its frame and state come
// back at the next start, onto a screen that is there.
#include "app/shell/AppController.h"
#include "app/grid/CKClipdeckView.h"
#include "app/shell/CKClipdeckWindow.h"
#include "app/drawer/CKFooterController.h"
#include "app/shell/CKWindowFrameAutosave.h"

#include "AppTestSupport.h"
#include "platform/UserDefaults.h"
#include "support/SettleEventLoop.h"

#include <QLayout>
#include <QScreen>
#include <QTest>

using namespace clipdeck::test;

namespace {

class MainWindowFrame : public ::testing::Test {
protected:
    void TearDown() override
    {
        stop();
        UserDefaults::standardUserDefaults().removeObjectForKey(CKWindowFrameAutosave::MainWindowFrameKey);
    }
    void start()
    {
        window = launchProgram(controller);
        ASSERT_NE(window, nullptr);
        settleEventLoop();
    }
    void stop()
    {
        application().setDelegate(nullptr);
        controller.reset();
    }
    QRect available() const { return window->screen()->availableGeometry(); }
    // The board's rectangle inside the window.
    QRect board() const
    {
        const CKClipdeckView* view = window->clipdeckView();
        return QRect(view->mapTo(window, QPoint(0, 0)), view->size());
    }

    std::unique_ptr<AppController> controller;
    CKClipdeckWindow* window = nullptr;
};

} // namespace

TEST(BoardInsideAWindowManagersWindow, TheRulesBoardIsTheLargestThatFitsCentred)
{
    const struct {
        QSize window;
        bool drawer;
        QSize ruled;
    } cases[] = {
        {{2560, 800}, true, {1731, 800}},   // wider than the rule: its height decides
        {{1920, 1080}, true, {1920, 863}},  // higher: its width decides
        {{1200, 1600}, false, {1200, 444}},
        {{300, 100}, true, {0, 0}},         // no room for the drawer and the footer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.window.width()).arg(c.window.height()).toStdString());
        const QSize ruled = CKFooterController::ruledSizeInside(c.window, c.drawer);
        EXPECT_EQ(ruled, c.ruled);
        if (c.ruled.isEmpty()) {
            EXPECT_EQ(CKFooterController::boardMarginsForWindowSize(c.window, c.drawer), QMargins());
            continue;
        }
        const QMargins margins = CKFooterController::boardMarginsForWindowSize(c.window, c.drawer);
        EXPECT_EQ(margins.left() + margins.right(), c.window.width() - ruled.width());
        EXPECT_EQ(margins.top() + margins.bottom(), c.window.height() - ruled.height());
        EXPECT_LE(std::abs(margins.left() - margins.right()), 1);
        EXPECT_LE(std::abs(margins.top() - margins.bottom()), 1);
    }
}

TEST_F(MainWindowFrame, MaximisedAndFullScreenKeepTheWindowManagersSizeWithTheRulesBoardInside)
{
    start();
    const QSize normal = window->size();
    const QRect normalBoard = board();
    const struct {
        const char* what;
        Qt::WindowState state;
    } cases[] = {{"maximised", Qt::WindowMaximized}, {"full screen", Qt::WindowFullScreen}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        window->setWindowState(c.state);
        const QRect given = c.state == Qt::WindowFullScreen ? window->screen()->geometry() : available();
        ASSERT_TRUE(waitUntil([&] { return window->frameGeometry() == given; }));
        settleEventLoop(); // the size rule would answer here
        EXPECT_EQ(window->frameGeometry(), given);
        EXPECT_EQ(window->windowState(), c.state);
        // The board keeps the rule's proportions (around it what the window adds to a ruled
        // one), centred in the window's width.
        const QSize ruled = CKFooterController::ruledSizeInside(window->size(), true);
        EXPECT_EQ(board().width(), ruled.width());
        EXPECT_EQ(board().height(), ruled.height() - (normal.height() - normalBoard.height()));
        EXPECT_LE(std::abs(board().center().x() - window->width() / 2), 1);

        // Back to normal: the frame before, the board filling its area again.
        window->setWindowState(Qt::WindowNoState);
        ASSERT_TRUE(waitUntil([&] { return window->size() == normal; }));
        settleEventLoop();
        EXPECT_EQ(window->size(), normal);
        EXPECT_EQ(board(), normalBoard);
    }
}

TEST_F(MainWindowFrame, TheFrameAndTheStateComeBackAtTheNextStart)
{
    start();
    const int width = 1000;
    const QRect frame(available().topLeft() + QPoint(30, 20),
                      CKFooterController::ruledWindowSize(QSizeF(width, 0), true).toSize());
    window->setGeometry(frame);
    settleEventLoop();
    const QRect placed = window->geometry();
    stop();
    start();
    EXPECT_EQ(window->geometry(), placed);
    EXPECT_FALSE(window->isMaximized());

    for (Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        SCOPED_TRACE(int(state));
        window->setWindowState(state);
        ASSERT_TRUE(waitUntil([&] { return window->windowState() == state; }));
        settleEventLoop();
        stop();
        start();
        EXPECT_EQ(window->windowState(), state);
        window->setWindowState(Qt::WindowNoState); // and the frame under it is the one kept
        ASSERT_TRUE(waitUntil([&] { return window->geometry() == placed; }));
    }
}

TEST_F(MainWindowFrame, AFrameLeftOnAScreenThatIsGoneComesBackOnOne)
{
    start();
    window->move(available().right() + 2000, available().bottom() + 1500); // a monitor unplugged since
    settleEventLoop();
    ASSERT_FALSE(available().intersects(window->frameGeometry()));
    stop();
    start();
    EXPECT_TRUE(available().contains(window->geometry()));
}
