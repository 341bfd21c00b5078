// Saves that cannot reach the disk, in the running shell, on a small disk of the test's own:
// a board's failed save is told once, quitting asks before the changes are lost, and a
// boards folder where no lock file can be made is still run by one program only. The
// preferences, which a thread of their own writes, tell a failed write once too, and a last
// one that fails at the quit before the program ends.
#include "app/shell/AppController.h"
#include "app/shell/CKSingleInstance.h"

#include "AppTestSupport.h"
#include "ShellFixture.h"
#include "clipdeck/CKClipdeck.h"
#include "platform/UserDefaults.h"
#include "support/SmallFileSystem.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>

#include <cerrno>

using namespace clipdeck::test;

namespace {

QByteArray contents(std::size_t index)
{
    QFile file(CKClipdeck::pathForBundleAtIndex(index) + "/" + CKClipdeck::ContentsFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts an empty plain file where the folder stands, so that nothing can be written inside.
bool putAPlainFileInPlaceOf(const QString& folder)
{
    QFile standIn(folder);
    return QDir(folder).removeRecursively() && standIn.open(QIODevice::WriteOnly);
}

} // namespace

TEST_F(Shell, ASaveThatFailsIsToldOnceAndQuittingAsksBeforeTheChangesAreLost)
{
    SmallFileSystem disk(CKClipdeck::clipdecksFolder());
    REQUIRE_SMALL_FILE_SYSTEM(disk);
    awake();
    launch();
    const std::shared_ptr<CKClipdeck> board = controller->shownClipdeck();
    board->setName("Matinee");
    ASSERT_TRUE(board->saveIfNeeded());
    const QByteArray onDisk = contents(0);
    ASSERT_TRUE(onDisk.contains("Matinee"));
    ASSERT_TRUE(disk.fill());

    board->setName("Evening");
    CKAlert* told = waitForAlert();
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->text(), "The clipdeck \u201cEvening\u201d could not be saved.");
    EXPECT_TRUE(told->informativeText().contains("is full")) << told->informativeText().toStdString();
    answerAlert(CKAlert::FirstButtonReturn);

    board->setName("Late Show");
    for (int attempt = 0; attempt < 2; ++attempt) {
        application().terminate(TerminationRequest::Quit);
        CKAlert* asked = waitForAlert();
        ASSERT_NE(asked, nullptr);
        EXPECT_EQ(asked->text(), "The changes to the clipdeck \u201cLate Show\u201d could not be saved.");
        EXPECT_TRUE(asked->informativeText().contains("is full"));
        EXPECT_TRUE(asked->informativeText().endsWith("If you quit now, these changes are lost."));
        EXPECT_EQ(asked->buttonWithReturnCode(CKAlert::DefaultReturn)->text(), "Cancel");
        EXPECT_EQ(asked->buttonWithReturnCode(CKAlert::AlternateReturn)->text(), "Quit Anyway");
        EXPECT_EQ(CKSheetPresenter::shared().numberOfWaitingSheets(), 0) << "the same cause is not told again";
        if (attempt == 0) {
            answerAlert(CKAlert::DefaultReturn);
            EXPECT_FALSE(application().isTerminating());
            EXPECT_TRUE(board->needsSave());
        } else {
            answerAlert(CKAlert::AlternateReturn);
            EXPECT_TRUE(application().isTerminating());
        }
    }
    EXPECT_EQ(contents(0), onDisk) << "what was on disk stays whole";
}

TEST_F(Shell, APreferencesSaveThatFailsIsToldOnceAndTheSettingsAreSavedOnceItIsSolved)
{
    awake();
    launch();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    ASSERT_TRUE(defaults.synchronize());
    // A plain file stands where the preferences folder should be.
    const QString folder = QFileInfo(defaults.filePath()).absolutePath();
    ASSERT_TRUE(putAPlainFileInPlaceOf(folder));

    defaults.setInteger(1, QStringLiteral("probe"));
    CKAlert* told = waitForAlert();
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->text(), "Clipdeck's preferences could not be saved.");
    EXPECT_TRUE(told->informativeText().contains("A file stands where its folder")) << told->informativeText().toStdString();
    answerAlert(CKAlert::FirstButtonReturn);

    defaults.setInteger(2, QStringLiteral("probe"));
    EXPECT_FALSE(defaults.synchronize());
    QCoreApplication::processEvents();
    EXPECT_EQ(CKSheetPresenter::shared().currentSheet(), nullptr) << "the same cause is not told again";
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("probe")), 2) << "kept while the program runs";

    ASSERT_TRUE(QFile::remove(folder));
    defaults.setInteger(3, QStringLiteral("probe"));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(defaults.filePath()).integerForKey(QStringLiteral("probe")), 3);
}

TEST_F(Shell, ALastPreferencesWriteThatFailsAtTheQuitIsToldBeforeTheProgramEnds)
{
    awake();
    launch();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    ASSERT_TRUE(defaults.synchronize());
    // A plain file stands where the preferences folder should be: the quit's own changes (the
    // version run, the master chain) cannot be written.
    const QString folder = QFileInfo(defaults.filePath()).absolutePath();
    ASSERT_TRUE(putAPlainFileInPlaceOf(folder));

    // The quit as the Quit command makes it, in the program's running loop; the alert is
    // answered as it shows.
    QStringList told;
    QTimer answering;
    QObject::connect(&answering, &QTimer::timeout, [&] {
        CKAlert* alert = qobject_cast<CKAlert*>(CKSheetPresenter::shared().currentSheet());
        if (!alert || !alert->isVisible())
            return;
        told << alert->text() + u'|' + alert->informativeText();
        EXPECT_TRUE(application().isTerminating());
        alert->pressButtonWithReturnCode(CKAlert::DefaultReturn);
    });
    answering.start(10);
    QTimer::singleShot(0, [] { application().terminate(TerminationRequest::Quit); });
    // A fail-safe only: the loop ends at once once the alert is answered.
    QTimer::singleShot(120000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the program did not end after the alert";

    ASSERT_EQ(told.size(), 1) << told.join('\n').toStdString();
    EXPECT_TRUE(told.first().startsWith("Clipdeck's preferences could not be saved.|")) << told.first().toStdString();
    EXPECT_TRUE(told.first().contains("A file stands where its folder")) << told.first().toStdString();
    EXPECT_TRUE(told.first().endsWith("The settings changed since they were last saved are lost."));
    QCoreApplication::processEvents();
    EXPECT_EQ(CKSheetPresenter::shared().currentSheet(), nullptr) << "the failed write is not told again";
}

TEST(CKSingleInstance, AFolderWhereNoLockFileCanBeMadeIsKeptToOneProgramByItsSocket)
{
    TempFolder home;
    const QString folder = home.file("Clipdeck");
    SmallFileSystem disk(folder);
    REQUIRE_SMALL_FILE_SYSTEM(disk);
    ASSERT_TRUE(disk.fill());

    CKSingleInstance first(folder);
    QString error;
    ASSERT_EQ(first.claimOrHandOver({}, &error), CKSingleInstance::PrimaryWithoutLock) << error.toStdString();
    EXPECT_EQ(first.lockFailure().code, ENOSPC);
    EXPECT_EQ(first.lockFailure().description(), "The disk is full.");
    EXPECT_TRUE(first.lockFailure().localizedFailureReason.contains(folder));
    EXPECT_TRUE(first.lockFailure().localizedFailureReason.contains("cannot be saved"));

    // A second start on the same folder reaches the first through the socket alone.
    QSignalSpy received(&first, &CKSingleInstance::pathsReceived);
    bool handedOver = false;
    std::thread second([&] {
        CKSingleInstance later(folder);
        handedOver = later.claimOrHandOver({"/shows/Act 2.ckzip"}, nullptr, 20000) == CKSingleInstance::HandedOver;
    });
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
    second.join();
    EXPECT_TRUE(handedOver);
    EXPECT_EQ(received.at(0).at(0).toStringList(), QStringList{"/shows/Act 2.ckzip"});
}
