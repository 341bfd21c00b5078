// The application's controller with its real window (offscreen): start-up, errors as
// sheets, the key-trigger switch around the name field and the sheets, the board's keys from
// an editor's window and right after a board switch, the name sheet, the quit confirmation
// and the menu's windows.
#include "app/shell/AppController.h"
#include "app/shell/CKAlert.h"
#include "app/shell/CKBoardKeysForwarder.h"
#include "app/grid/CKClipdeckButtonLayer.h"
#include "app/grid/CKClipdeckView.h"
#include "app/tabs/CKClipdeckNameController.h"
#include "app/shell/CKClipdeckWindow.h"
#include "app/shell/CKErrorPresenter.h"
#include "app/tabs/CKDumbButton.h"
#include "app/tabs/CKTabBarLayer.h"
#include "app/windows/ZEPAboutBox.h"
#include "app/windows/ZEPTextViewer.h"

#include "AppTestSupport.h"
#include "ShellFixture.h"
#include "clipdeck/CKKeyEventDispatch.h"
#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKSoundCachedFileSource.h"
#include "platform/TimeSource.h"
#include "platform/UserDefaults.h"
#include "platform/keys/VirtualKeyCodes.h"
#include "support/SettleEventLoop.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QTest>
#include <QTextBrowser>

using namespace clipdeck::test;

namespace {

Error errorNamed(const QString& description)
{
    return Error(QStringLiteral("CKTest"), 1, description, QStringLiteral("Because of the test."));
}

// The grid's Q key bound to a counter while it lives, pressed and released as the window
// system delivers it.
class BoundKeyQ {
public:
    static constexpr uint16_t kKeyCode = CKKeyEventDispatch::kGridKeyCodes[8];

    BoundKeyQ()
        : listener_(CKKeyEventDispatch::sharedDispatcher().addListener(&target_, [this] { ++pressed; }, "q", kKeyCode,
                                                                       CKKeyEventListener::kKeyDown))
    {
    }
    ~BoundKeyQ()
    {
        CKKeyEventDispatch::sharedDispatcher().removeListener(listener_, "q", kKeyCode, CKKeyEventListener::kKeyDown);
    }

    void press(QObject* receiver)
    {
        sendKey(receiver, QEvent::KeyPress, kScanCodeQ, "q", Qt::Key_Q);
        sendKey(receiver, QEvent::KeyRelease, kScanCodeQ, "q", Qt::Key_Q);
        settleEventLoop();
    }

    int pressed = 0;

private:
    QObject target_;
    CKKeyEventDispatch::ListenerPtr listener_;
};

// A sound at cell of board whose file is missing: a press of it says so in an alert of its own.
std::shared_ptr<CKSoundCachedFileSource> addMissingSound(CKClipdeck& board, std::size_t cell, const QString& name)
{
    XMLElement element("sound");
    element.setAttribute("name", name);
    element.setAttribute("path", "Cache/missing-" + name + ".m4a");
    const auto sound = CKSoundCachedFileSource::initWithXMLElement(element, &board);
    board.addSound(sound, cell, false);
    return sound;
}

// The alerts of pressed sounds standing.
QList<CKAlert*> soundAlerts()
{
    QList<CKAlert*> alerts;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* alert = qobject_cast<CKAlert*>(widget);
            alert && alert->isVisible() && alert->objectName() == "soundErrorAlert")
            alerts << alert;
    }
    return alerts;
}

} // namespace

TEST(AppControllerNames, ANewBoardTakesTheFirstFreeNumberedName)
{
    const struct {
        QStringList existing;
        const char* name;
    } cases[] = {
        {{}, "My Clipdeck"},
        {{"My Clipdeck 1"}, "My Clipdeck"},
        {{"My Clipdeck"}, "My Clipdeck 1"},
        {{"My Clipdeck", "My Clipdeck 1", "My Clipdeck 3"}, "My Clipdeck 2"},
        {{"my clipdeck", "My Clipdeck "}, "My Clipdeck"}, // names compare exactly
    };
    for (const auto& c : cases)
        EXPECT_EQ(CKBoardListController::nameForNewClipdeck(c.existing), c.name) << c.existing.join(", ").toStdString();
}

TEST_F(Shell, StartsWithItsBoardInTheTitleAndIsThePlaybackHost)
{
    // The stored master gain reaches the output once launching ends.
    UserDefaults::standardUserDefaults().setDouble(0.25, "outputGain");
    awake();
    EXPECT_TRUE(controller->isLaunching());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(&CKPlaybackHost::current(), controller.get());
    launch();
    EXPECT_FALSE(controller->isLaunching());
    EXPECT_EQ(window->windowTitle(), "Clipdeck - My Clipdeck");
    EXPECT_EQ(bar()->numberOfTabs(), 1);
    EXPECT_EQ(bar()->delegate(), &controller->tabs());
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(AppController::SelectedClipdeckIndexKey), 0);
    EXPECT_FALSE(window->moreSoundsAction()->isVisible()); // no sound library address in this build
    EXPECT_TRUE(bar()->addButton()->isEnabled());
    EXPECT_FLOAT_EQ(CKPlaybackController::sharedPlaybackController()->outputGain(), 0.25f);
}

TEST(CKSheetPresenter, ASheetDeletedWhileItShowsEndsAsCancelledAndTheNextOneOpens)
{
    finishLaunching();
    QWidget window;
    window.show();
    QList<int> ended;
    auto* first = new QDialog;
    auto* second = new QDialog;
    // Sheets that take typing: they hold the keys back.
    new QLineEdit(first);
    new QLineEdit(second);
    CKSheetPresenter& presenter = CKSheetPresenter::shared();
    presenter.beginSheet(first, &window, [&ended](int code) { ended << code; });
    presenter.beginSheet(second, &window, [&ended](int code) { ended << code + 10; });
    EXPECT_EQ(presenter.currentSheet(), first);
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    delete first;
    EXPECT_EQ(ended, QList<int>{QDialog::Rejected});
    EXPECT_EQ(presenter.currentSheet(), second);
    EXPECT_FALSE(application().isForwardingEvents());
    second->done(QDialog::Accepted);
    EXPECT_EQ(ended, (QList<int>{QDialog::Rejected, QDialog::Accepted + 10}));
    EXPECT_FALSE(presenter.isShowingSheet());
    EXPECT_TRUE(application().isForwardingEvents());
}

TEST_F(Shell, ErrorsShowOneAtATimeAsSheetsAndKeyTriggersStayOn)
{
    awake();
    launch();
    QSignalSpy forwarding(&application(), &ClipdeckApplication::isForwardingEventsChanged);
    QList<int> recovered;
    Error retry = errorNamed("The file could not be read.");
    retry.localizedRecoveryOptions = QStringList{"Try Again", "Skip"};
    retry.recoveryAttempter = [&recovered](int option) {
        recovered << option;
        return true;
    };
    controller->presentError(errorNamed("First"));
    controller->presentError(retry);

    CKAlert* first = waitForAlert();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), "First");
    EXPECT_EQ(first->informativeText(), "Because of the test.");
    EXPECT_EQ(first->parentWidget(), window);
    EXPECT_EQ(first->windowModality(), Qt::WindowModal);
    EXPECT_EQ(CKSheetPresenter::shared().numberOfWaitingSheets(), 1);
    EXPECT_TRUE(application().isForwardingEvents());

    answerAlert(CKAlert::FirstButtonReturn);
    CKAlert* second = waitForAlert();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text(), "The file could not be read.");
    EXPECT_EQ(second->buttonWithReturnCode(1001)->text(), "Skip");
    answerAlert(1001);
    EXPECT_EQ(recovered, QList<int>{1});
    EXPECT_TRUE(application().isForwardingEvents());
    // Alerts take no text: key triggers never went off.
    EXPECT_TRUE(forwarding.isEmpty());
}

TEST_F(Shell, AnErrorBeforeTheWindowShowsWaitsForItWhileLaunchingAndIsApplicationModalAfterwards)
{
    ManualTimeSource clock;
    awake();
    controller->presentError(errorNamed("Early"));
    clock.advance(1.0); // still launching, no window: tried again and again
    settleEventLoop();
    EXPECT_FALSE(CKSheetPresenter::shared().isShowingSheet());

    finishLaunching();
    ASSERT_TRUE(waitUntil([&] { return window->isVisible(); }));
    clock.advance(CKErrorPresenter::kErrorRetryInterval);
    // Every error waiting shows, once, as a sheet on the window.
    QStringList shown;
    while (CKAlert* alert = waitForAlert()) {
        EXPECT_EQ(alert->parentWidget(), window);
        shown << alert->text();
        alert->pressButtonWithReturnCode(CKAlert::FirstButtonReturn);
        clock.advance(CKErrorPresenter::kErrorRetryInterval);
        settleEventLoop();
    }
    EXPECT_EQ(shown.count("Early"), 1);
    EXPECT_LE(shown.count(kCannotPlay), 1);

    // Launched, with the window away: an application-modal alert.
    window->hide();
    controller->presentError(errorNamed("Late"));
    CKAlert* late = waitForAlert();
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(late->parentWidget(), nullptr);
}

// Counts the boards Tab and Shift+Tab ask for.
class BoardSwitches : public CKClipdeckWindowDelegate {
public:
    void nextClipdeck() override { ++next; }
    void previousClipdeck() override { ++previous; }
    bool isEditingName() const override { return false; }
    int next = 0, previous = 0;
};

// The board's keys, and Tab and Shift+Tab with them, follow one rule.
TEST(CKBoardKeysForwarder, AnEditorsWindowHandsTheBoardsKeysOnUnlessATextFieldHasTheFocus)
{
    finishLaunching();
    BoundKeyQ keyQ;
    CKClipdeckWindow board;
    BoardSwitches switches;
    board.setKeyDelegate(&switches);
    CKBoardKeysForwarder::shared().handWindowKeysTo(&board);
    // An effect's editor as the generic view makes one: a slider, and a spin box that types.
    QWidget editor(nullptr, Qt::Tool);
    auto* slider = new QSlider(Qt::Horizontal, &editor);
    auto* steps = new QSpinBox(&editor);
    auto* layout = new QVBoxLayout(&editor);
    layout->addWidget(slider);
    layout->addWidget(steps);
    editor.show();
    CKBoardKeysForwarder::shared().watch(&editor);
    QWindow* window = editor.windowHandle();
    ASSERT_TRUE(window);

    const struct {
        const char* name;
        QWidget* focus;
        bool forwarding;
        int played;
    } cases[] = {
        {"nothing focused", nullptr, true, 1},
        {"a slider", slider, true, 1},
        {"a spin box", steps, true, 0},
        {"a sheet that takes typing is up", slider, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.focus)
            c.focus->setFocus();
        else if (QWidget* focused = editor.focusWidget())
            focused->clearFocus();
        if (!c.forwarding)
            application().setIsForwardingEvents(false);
        const int before = keyQ.pressed, nextBefore = switches.next, previousBefore = switches.previous;
        keyQ.press(window);
        EXPECT_EQ(keyQ.pressed - before, c.played);
        if (c.focus)
            c.focus->setFocus(); // where the key may have moved it
        sendKey(window, QEvent::KeyPress, kScanCodeTab, "\t", Qt::Key_Tab);
        sendKey(window, QEvent::KeyRelease, kScanCodeTab, "\t", Qt::Key_Tab);
        if (c.focus)
            c.focus->setFocus(); // where Tab may have moved it
        QKeyEvent backtab(QEvent::KeyPress, Qt::Key_Backtab, Qt::ShiftModifier, kScanCodeTab, 0, 0, {});
        QApplication::sendEvent(window, &backtab);
        EXPECT_EQ(switches.next - nextBefore, c.played) << "Tab";
        EXPECT_EQ(switches.previous - previousBefore, c.played) << "Shift+Tab";
        if (!c.forwarding)
            application().setIsForwardingEvents(true);
    }

    CKBoardKeysForwarder::shared().unwatch(&editor);
    slider->setFocus();
    keyQ.press(window);
    EXPECT_EQ(keyQ.pressed, 2) << "an editor no longer watched keeps its keys";
    sendKey(window, QEvent::KeyPress, kScanCodeTab, "\t", Qt::Key_Tab);
    EXPECT_EQ(switches.next, 2) << "an editor no longer watched keeps Tab";
    CKBoardKeysForwarder::shared().handWindowKeysTo(nullptr);
}

TEST_F(Shell, ABoundKeyPlaysNothingWhileANameIsTypedAlsoAfterAnErrorSheetOverItCloses)
{
    awake();
    launch();
    BoundKeyQ keyQ;

    keyQ.press(window);
    EXPECT_EQ(keyQ.pressed, 1);

    // The tab's name field: the key types, and the window hears nothing either.
    doubleClickTab(0);
    ASSERT_TRUE(bar()->isEditing());
    EXPECT_FALSE(application().isForwardingEvents());
    bar()->textField()->clear();
    keyQ.press(bar()->textField());
    keyQ.press(window);
    EXPECT_EQ(bar()->textField()->text(), "q");

    // An error sheet over the field comes and goes: still typing.
    controller->presentError(errorNamed("Meanwhile"));
    answerAlert(CKAlert::FirstButtonReturn);
    keyQ.press(window);
    EXPECT_EQ(keyQ.pressed, 1);
    EXPECT_FALSE(application().isForwardingEvents());

    // Return ends the rename: keys fire again.
    bar()->textField()->setText("Quiet Cues");
    QTest::keyClick(bar()->textField(), Qt::Key_Return);
    EXPECT_EQ(window->windowTitle(), "Clipdeck - Quiet Cues");
    keyQ.press(window);
    EXPECT_EQ(keyQ.pressed, 2);

    // The name sheet: the same.
    controller->tabs().clipdeckControlClicked(0);
    ASSERT_NE(waitForSheet(), nullptr);
    keyQ.press(window);
    EXPECT_EQ(keyQ.pressed, 2);
    controller->tabs().nameController()->cancel();
    keyQ.press(window);
    EXPECT_EQ(keyQ.pressed, 3);
}

// On stage a press plays whatever message is up: an error alert leaves the board's keys on
// (its own Return still answers it); a sheet that takes typing holds them back.
TEST_F(Shell, ABoundKeyPlaysWhileAnErrorAlertIsUpAndNotWhileASheetTakesTyping)
{
    awake();
    launch();
    BoundKeyQ keyQ;

    controller->presentError(errorNamed("The disk is full."));
    CKAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    // As the window system delivers it: to the alert's focused button, which leaves it.
    keyQ.press(alert->defaultButton());
    keyQ.press(alert);
    EXPECT_EQ(keyQ.pressed, 2);
    QTest::keyClick(alert->defaultButton(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return !CKSheetPresenter::shared().isShowingSheet(); }));

    controller->tabs().clipdeckControlClicked(0); // the name sheet
    QDialog* sheet = waitForSheet();
    ASSERT_NE(sheet, nullptr);
    keyQ.press(sheet);
    keyQ.press(controller->tabs().nameController()->nameTextField());
    EXPECT_EQ(keyQ.pressed, 2);
    controller->tabs().nameController()->cancel();
    keyQ.press(window);
    EXPECT_EQ(keyQ.pressed, 3);
}

// A further start hands over to this one, which comes to the front: with a message standing
// on the board, the keyboard goes to the message (which plays the board's keys), never to the
// board under it, which takes none.
TEST_F(Shell, ComingToTheFrontHandsTheKeyboardToTheMessageStandingOnTheBoard)
{
    awake();
    launch();
    controller->presentError(errorNamed("Effects were left out."));
    CKAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    // The keyboard went elsewhere meanwhile: the board's window has it.
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));

    controller->showMainWindow();
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == alert; }));
    QTest::keyClick(alert->defaultButton(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return !CKSheetPresenter::shared().isShowingSheet(); }));

    // With no message up, the board's window takes it.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &other; }));
    controller->showMainWindow();
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
}

TEST_F(Shell, TheNameSheetShowsTheCurrentNameEachTimeAndTakesOnlyAName)
{
    awake();
    launch();
    CKClipdeckNameController* sheet = controller->tabs().nameController();
    const struct {
        const char* typed;
        bool ok;
        const char* title;
    } cases[] = {
        {"Stage Left", true, "Clipdeck - Stage Left"},
        {"Stage Right", false, "Clipdeck - Stage Left"}, // Cancel keeps the name
        {"  ", true, "Clipdeck - Stage Left"},           // a blank name is refused
        {" Interval ", true, "Clipdeck - Interval"},
    };
    QString current = "My Clipdeck";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        controller->tabs().clipdeckControlClicked(0);
        ASSERT_EQ(waitForSheet(), sheet);
        EXPECT_EQ(sheet->nameTextField()->text(), current);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        EXPECT_FALSE(application().isForwardingEvents());
        sheet->nameTextField()->setText(QString::fromUtf8(c.typed));
        if (c.ok)
            sheet->okButton()->click();
        else
            QTest::keyClick(sheet->nameTextField(), Qt::Key_Escape);
        EXPECT_FALSE(CKSheetPresenter::shared().isShowingSheet());
        EXPECT_TRUE(application().isForwardingEvents());
        EXPECT_EQ(window->windowTitle(), c.title);
        current = window->windowTitle().mid(QStringLiteral("Clipdeck - ").size());
        EXPECT_EQ(bar()->nameAtIndex(0), current);
    }
}

TEST_F(Shell, QuittingWhileBusyAsksFirstAndCancelKeepsTheProgram)
{
    awake(std::make_unique<BusyAppController>());
    launch();
    application().terminate(TerminationRequest::Quit);
    CKAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Clipdeck is busy. Are you sure you want to quit?");
    EXPECT_EQ(alert->informativeText(), "Some sounds may not get added to the clipdeck if you quit now.");
    EXPECT_EQ(alert->defaultButton(), alert->buttonWithReturnCode(CKAlert::DefaultReturn));
    EXPECT_EQ(alert->buttonWithReturnCode(CKAlert::DefaultReturn)->text(), "Cancel");
    answerAlert(CKAlert::DefaultReturn);
    EXPECT_FALSE(application().isTerminating());
    EXPECT_FALSE(application().isTerminationPending());

    // Closing the window is quitting too: "Quit" ends the program.
    window->close();
    EXPECT_TRUE(window->isVisible());
    answerAlert(CKAlert::AlternateReturn);
    EXPECT_TRUE(application().isTerminating());
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey("lastVersionRun"), "0.1-test");
}

TEST_F(Shell, ASignalQuitsAtOnceEvenWhileBusy)
{
    awake(std::make_unique<BusyAppController>());
    launch();
    application().terminate(TerminationRequest::Signal);
    EXPECT_TRUE(application().isTerminating());
    EXPECT_FALSE(CKSheetPresenter::shared().isShowingSheet());
}

TEST_F(Shell, CtrlQWhileANameIsTypedKeepsTheNameAndQuits)
{
    awake();
    launch();
    doubleClickTab(0);
    ASSERT_TRUE(bar()->isEditing());
    bar()->textField()->setText("Encore");
    QTest::keyClick(bar()->textField(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(application().isTerminating());
    EXPECT_EQ(bar()->nameAtIndex(0), "Encore");
    EXPECT_EQ(window->windowTitle(), "Clipdeck - Encore");
}

TEST_F(Shell, BoardsThatCannotBeLoadedEndTheProgramAfterACriticalAlert)
{
    awake();
    Error error(QStringLiteral("CKClipdeck"), 13, QStringLiteral("The clipdecks could not be loaded."),
                QStringLiteral("Permission denied."));
    controller->reportUnloadableClipdecks(error);
    CKAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->icon(), QMessageBox::Critical);
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    // No support page in this build: the error's own reason, and no page to visit.
    EXPECT_EQ(alert->informativeText(), "Permission denied.");
    EXPECT_FALSE(application().isTerminating());
    answerAlert(CKAlert::FirstButtonReturn);
    EXPECT_TRUE(application().isTerminating());
}

TEST_F(Shell, TheAboutBoxAndReleaseNotesShowTheProgramsOwn)
{
    awake();
    launch();
    window->aboutAction()->trigger();
    ZEPAboutBox& box = ZEPAboutBox::sharedAboutBox();
    ASSERT_TRUE(waitUntil([&] { return box.isVisible(); }));
    EXPECT_EQ(box.displayedAppName(), QStringLiteral("Clipdeck®"));
    EXPECT_TRUE(box.likeMenu().items().isEmpty()); // no remote store page in this build
    box.setController(nullptr);
    box.close();

    window->releaseNotesAction()->trigger();
    ZEPTextViewer* notes = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* viewer = qobject_cast<ZEPTextViewer*>(top); viewer && viewer->isVisible())
                notes = viewer;
        return notes != nullptr;
    }));
    EXPECT_EQ(notes->title(), "Clipdeck Release Notes");
    EXPECT_TRUE(notes->hasText());
    EXPECT_TRUE(notes->textView()->toPlainText().contains("Clipdeck 0.1"));
}

TEST_F(Shell, ADamagedSoundSaysWhyOnceBesideTheWindowAndKeyTriggersGoOn)
{
    awake();
    launch();
    const std::shared_ptr<CKClipdeck> board = controller->shownClipdeck();
    ASSERT_TRUE(board);
    const auto sound = addMissingSound(*board, 0, "Drum");
    CKClipdeckView* view = window->clipdeckView();

    for (int click = 0; click < 3; ++click) {
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, view->centerOfCell(0));
        ASSERT_TRUE(waitUntil([&] { return !soundAlerts().isEmpty(); }));
    }
    // Its menu opened and closed leaves it as unplayable as it was, and shows nothing more.
    CKClipdeckButtonLayer* cell = view->buttonLayerAtIndex(0);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(cell->showPopupMenu());
    cell->menuWillOpen();
    cell->menuDidClose();
    settleEventLoop();
    EXPECT_FALSE(sound->isPlayable());

    const QList<CKAlert*> alerts = soundAlerts();
    ASSERT_EQ(alerts.size(), 1);
    CKAlert* alert = alerts.front();
    EXPECT_TRUE(alert->informativeText().contains(u'\u201c' + sound->cachePath() + u'\u201d'));
    EXPECT_EQ(alert->windowModality(), Qt::NonModal);
    EXPECT_FALSE(CKSheetPresenter::shared().isShowingSheet());
    EXPECT_TRUE(application().isForwardingEvents()) << "key triggers go on while it stands";

    alert->pressButtonWithReturnCode(CKAlert::FirstButtonReturn + 1); // "Remove"
    EXPECT_TRUE(waitUntil([&] { return !board->soundExistsAtIndex(0); }));
}

// The next cue's key follows the click on its board's tab at once: it fires the board now
// shown, also when it waited behind the switch (the left board no longer takes keys).
TEST_F(Shell, AKeyPressedRightAfterABoardSwitchFiresTheBoardNowShown)
{
    awake();
    launch();
    const std::shared_ptr<CKClipdeck> first = controller->shownClipdeck();
    const std::shared_ptr<CKClipdeck> second = controller->boardList().addNewClipdeck(QStringLiteral("Act 2"));
    ASSERT_TRUE(first && second);
    addMissingSound(*first, 0, "Drum");
    const auto bell = addMissingSound(*second, 0, "Bell");
    settleEventLoop();

    controller->selectClipdeckAtIndex(1);
    const uint32_t scanCodeOf1 = keys::scanCodeForVirtualKeyCode(CKKeyEventDispatch::kGridKeyCodes[0]);
    sendKey(window, QEvent::KeyPress, scanCodeOf1, "1", Qt::Key_1);
    sendKey(window, QEvent::KeyRelease, scanCodeOf1, "1", Qt::Key_1);
    ASSERT_TRUE(waitUntil([] { return !soundAlerts().isEmpty(); })) << "the key fired nothing";
    const QList<CKAlert*> alerts = soundAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.front()->informativeText().contains(u'\u201c' + bell->cachePath() + u'\u201d'))
        << alerts.front()->informativeText().toStdString();
}
