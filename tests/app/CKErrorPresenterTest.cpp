// Where an error shows, with a window of the test's own (offscreen) in place of the main
// window: a sheet on it, an alert of its own once launched without it, a wait for it while
// launching; the hops that outlive the presenter; a pressed sound's error beside the window;
// and the unwritable boards folder that stands for the boards' own save failures.
#include "app/shell/CKErrorPresenter.h"

#include "../clipdeck/BoardTestSupport.h"
#include "AppTestSupport.h"
#include "platform/TimeSource.h"
#include "support/SettleEventLoop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <cerrno>
#include <thread>

using namespace clipdeck::test;

namespace {

Error errorNamed(const QString& description)
{
    return Error(QStringLiteral("CKTest"), 1, description, QStringLiteral("Because of the test."));
}

class ErrorPresenting : public ::testing::Test {
protected:
    void SetUp() override
    {
        finishLaunching();
        presenter->setWindow(&window);
    }
    void TearDown() override
    {
        while (QDialog* sheet = CKSheetPresenter::shared().currentSheet())
            sheet->done(0);
    }
    // The alert an error of that message and reason shows, once it is settled; null if none.
    CKAlert* alertFor(const QString& message, const QString& reason)
    {
        presenter->presentError(Error(QStringLiteral("CKTest"), 1, message, reason));
        CKAlert* alert = waitForAlert();
        settleEventLoop();
        return alert;
    }
    bool showsNothing() const
    {
        settleEventLoop();
        return !CKSheetPresenter::shared().isShowingSheet();
    }

    QList<std::shared_ptr<CKClipdeck>> clipdecks;
    QWidget window;
    std::unique_ptr<CKErrorPresenter> presenter =
        std::make_unique<CKErrorPresenter>([this] { return clipdecks; });
};

} // namespace

TEST_F(ErrorPresenting, AnErrorIsASheetOnTheWindowAnAlertWithoutItOrWaitsForItWhileLaunching)
{
    const struct {
        const char* what;
        bool launching;
        bool windowShows;
        bool showsAtOnce;
        Qt::WindowModality modality;
    } cases[] = {
        {"launched, the window up", false, true, true, Qt::WindowModal},
        {"launched, the window away", false, false, true, Qt::ApplicationModal},
        {"launching, no window yet", true, false, false, Qt::WindowModal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ManualTimeSource clock;
        presenter->setLaunching(c.launching);
        window.setVisible(c.windowShows);
        presenter->presentError(errorNamed("Told"));
        if (!c.showsAtOnce) {
            clock.advance(1.0); // tried again and again
            ASSERT_TRUE(showsNothing());
            window.show();
            clock.advance(CKErrorPresenter::kErrorRetryInterval);
        }
        CKAlert* alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), "Told");
        EXPECT_EQ(alert->parentWidget(), c.modality == Qt::WindowModal ? &window : nullptr);
        EXPECT_EQ(alert->windowModality(), c.modality);
        answerAlert(CKAlert::FirstButtonReturn);
        clock.advance(CKErrorPresenter::kErrorRetryInterval);
        EXPECT_TRUE(showsNothing()) << "shown once";
    }
}

// A message listing many items (the sounds of a start not loaded as stored) stays on the
// screen: its list scrolls in part of the screen's height (less when the message above it
// is long) and its button can be pressed. A short one shows its text as it is.
TEST_F(ErrorPresenting, AMessageListingManyItemsScrollsItsListAndKeepsItsButtonsOnTheScreen)
{
    presenter->setLaunching(false);
    window.show();
    const QRect screen = window.screen()->availableGeometry();
    ASSERT_LE(screen.height(), 1000) << "a small screen";
    const QString shortMessage = QStringLiteral("Some sounds were not loaded as they were stored.");
    // A message that wraps into about half the screen's height: with a list of half the
    // screen's height under it, the alert would be taller than the screen.
    QString longMessage = shortMessage;
    while (QFontMetrics(QApplication::font()).boundingRect(QRect(0, 0, 500, 10000), Qt::TextWordWrap, longMessage).height()
           < screen.height() / 2)
        longMessage += QStringLiteral(" The edits of each are kept beside it.");
    QStringList lines;
    for (int i = 0; i < 30; ++i)
        lines << QStringLiteral("The edit settings \u201cSound %1.m4a.settings\u201d of the sound \u201cSound %1\u201d in "
                                "the clipdeck \u201cShow\u201d were set aside: the file is damaged. The sound plays "
                                "without its edits.")
                     .arg(i);
    const struct {
        const char* what;
        QString message;
        QString reason;
        bool scrolls;
    } cases[] = {
        {"thirty items", shortMessage, lines.join('\n'), true},
        {"one item", shortMessage, lines.first(), false},
        {"thirty items under a long message", longMessage, lines.join('\n'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CKAlert* alert = alertFor(c.message, c.reason);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->informativeText(), c.reason);
        const QRect frame = alert->frameGeometry();
        EXPECT_TRUE(screen.contains(frame)) << frame.y() << " to " << frame.bottom() << " of " << screen.height();
        QAbstractButton* ok = alert->buttonWithReturnCode(CKAlert::FirstButtonReturn);
        ASSERT_NE(ok, nullptr);
        EXPECT_TRUE(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
        auto* scroller = alert->findChild<QScrollArea*>();
        ASSERT_EQ(scroller != nullptr, c.scrolls);
        if (scroller) {
            EXPECT_GT(scroller->verticalScrollBar()->maximum(), 0) << "the rest of the list is a scroll away";
            EXPECT_LE(scroller->height(), screen.height() / 2);
        }
        ok->click();
        EXPECT_TRUE(showsNothing());
    }
}

// A long name without spaces (a preset's) wraps inside its alert, in the message as in the
// informative text: no text runs past the alert's edge, which stays on the screen, and the
// texts read as they were set.
TEST_F(ErrorPresenting, ALongNameWithoutSpacesWrapsInsideItsAlert)
{
    presenter->setLaunching(false);
    window.show();
    const QRect screen = window.screen()->availableGeometry();
    const QString name = QString(40, u'W') + QString(40, u'm') + QString(40, u'W');
    ASSERT_GT(QFontMetrics(QApplication::font()).horizontalAdvance(name), screen.width());
    const struct {
        const char* what;
        QString message;
        QString reason;
    } cases[] = {
        {"in the message", "The preset \u201c" + name + "\u201d could not be saved.", "The disk is full."},
        {"in the informative text", "The preset could not be read.",
         "The preset \u201c" + name + "\u201d is damaged or not a preset."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CKAlert* alert = alertFor(c.message, c.reason);
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->text(), c.message);
        EXPECT_EQ(alert->informativeText(), c.reason);
        EXPECT_TRUE(screen.contains(alert->frameGeometry()));
        int texts = 0;
        for (const QLabel* label : alert->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            ++texts;
            EXPECT_TRUE(alert->rect().contains(QRect(label->mapTo(alert, QPoint(0, 0)), label->size())))
                << label->text().toStdString();
            EXPECT_LE(label->minimumSizeHint().width(), label->width()) << label->text().toStdString();
        }
        EXPECT_EQ(texts, 2);
        alert->buttonWithReturnCode(CKAlert::FirstButtonReturn)->click();
        EXPECT_TRUE(showsNothing());
    }
}

// An error handed over from another thread, or waiting for the window, that finds the
// presenter gone shows nothing (and touches nothing of it).
TEST_F(ErrorPresenting, AnErrorOnItsWayIsDroppedWhenThePresenterGoes)
{
    const struct {
        const char* what;
        bool launching;
        bool fromAnotherThread;
    } cases[] = {
        {"from another thread", false, true},
        {"waiting for the window", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ManualTimeSource clock;
        presenter = std::make_unique<CKErrorPresenter>([] { return QList<std::shared_ptr<CKClipdeck>>(); });
        presenter->setWindow(&window);
        presenter->setLaunching(c.launching);
        window.setVisible(!c.launching);
        if (c.fromAnotherThread)
            std::thread([&] { presenter->presentError(errorNamed("Late")); }).join();
        else
            presenter->presentError(errorNamed("Late"));
        presenter.reset();
        window.show();
        clock.advance(CKErrorPresenter::kErrorRetryInterval);
        EXPECT_TRUE(showsNothing());
    }
}

TEST_F(ErrorPresenting, ASoundsErrorStandsBesideTheWindowWithoutStoppingKeyTriggers)
{
    presenter->setLaunching(false);
    window.show();
    QList<int> recovered;
    Error error = errorNamed("The sound could not be played.");
    error.localizedRecoveryOptions = QStringList{"OK", "Remove"};
    error.recoveryAttempter = [&recovered](int option) {
        recovered << option;
        return true;
    };
    presenter->presentSoundError(error);
    CKAlert* alert = window.findChild<CKAlert*>(QStringLiteral("soundErrorAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->windowModality(), Qt::NonModal);
    EXPECT_FALSE(CKSheetPresenter::shared().isShowingSheet());
    EXPECT_TRUE(application().isForwardingEvents());
    alert->pressButtonWithReturnCode(CKAlert::FirstButtonReturn + 1);
    EXPECT_EQ(recovered, QList<int>{1});
}

// Told at start-up, an unwritable boards folder stands for the same failure of each board's
// own save, which is then not told a second time.
TEST_F(ErrorPresenting, AnUnwritableBoardsFolderIsToldOnceForEveryBoard)
{
    BoardsFolder folder;
    TestShell shell;
    ManualTimeSource clock;
    shell.clipdecks << std::make_shared<CKClipdeck>() << std::make_shared<CKClipdeck>();
    clipdecks = shell.clipdecks;
    // A plain file where the second board's folder goes.
    BoardsFolder::touch(CKClipdeck::pathForBundleAtIndex(1), "not a board");
    presenter->setLaunching(false);
    window.show();

    presenter->reportUnwritableDataFolder(
        Error(CKClipdeck::ErrorDomain, ENOTDIR, QStringLiteral("The clipdecks cannot be saved."), QString()));
    CKAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "The clipdecks cannot be saved.");
    answerAlert(CKAlert::FirstButtonReturn);

    shell.clipdecks[1]->setName("Matinee");
    clock.advance(CKClipdeck::kSaveDelay);
    EXPECT_EQ(shell.clipdecks[1]->saveFailure().code, ENOTDIR);
    EXPECT_TRUE(shell.errors.empty());
}
