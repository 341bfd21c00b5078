// Boards in and out through the archive controller alone, over boards of the test's own
// and a window of its own (offscreen) in place of the main window: folders and archives
// brought in at the end of the list, archives whose names are in another Unicode form than
// their documents', the limit on boards, the export of the shown board, and a controller
// that goes while its export runs.
#include "app/archives/CKArchiveController.h"
#include "app/archives/CKExportController.h"

#include "../zip/ArchiveTestSupport.h"
#include "../clipdeck/BoardTestSupport.h"
#include "AppTestSupport.h"
#include "audio/editor/CKAudioFileEditor.h"
#include "clipdeck/CKStrayFiles.h"
#include "platform/FoundationExtensions.h"
#include "support/SettleEventLoop.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QWidget>

#include <thread>

using namespace clipdeck::test;

namespace {

class Archives : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The unpacked archives go to a temporary folder of the test's own.
        previousTemp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        finishLaunching();
        window.show();
        archives->setWindow(&window);
    }
    void TearDown() override
    {
        archives.reset();
        while (QDialog* sheet = CKSheetPresenter::shared().currentSheet())
            sheet->done(0);
        qputenv("TMPDIR", previousTemp_);
    }

    std::unique_ptr<CKArchiveController> makeController()
    {
        return std::make_unique<CKArchiveController>(
            CKArchiveController::Clipdecks{
                [this] { return shell.clipdecks.value(shown); },
                [this](const CKClipdeck* clipdeck) {
                    return shell.indexOfClipdeck(clipdeck) != CKSoundParent::kNotFound;
                },
                [this] { return room; }, 64,
                [this](const std::shared_ptr<CKClipdeck>& clipdeck) {
                    shell.clipdecks << clipdeck;
                    shown = shell.clipdecks.size() - 1;
                },
                [] {}},
            [this](const Error& error) { errors << error.localizedFailureReason; });
    }

    QString boardFolder(const QString& name)
    {
        const QString path = files.file(name + ".clipdeck");
        QDir().mkpath(path + "/Cache");
        BoardsFolder::touch(path + "/Contents.xml", contentsXML(name, {}));
        return path;
    }
    QString boardArchive(const QString& name)
    {
        const QString path = files.file(name + ".ckzip");
        writeArchive(path, {{"Show.clipdeck/Contents.xml", contentsXML(name, {})}, {"Show.clipdeck/Cache/", {}}});
        return path;
    }
    QStringList names() const
    {
        QStringList names;
        for (const auto& clipdeck : shell.clipdecks)
            names << clipdeck->name();
        return names;
    }
    bool importsEnd() { return waitUntil([&] { return !archives->isUnarchiving(); }); }
    // The busy states told, in order.
    static QList<bool> busyStates(const QSignalSpy& spy)
    {
        QList<bool> states;
        for (const QList<QVariant>& arguments : spy)
            states << arguments.value(0).toBool();
        return states;
    }

    BoardsFolder folder;
    TestShell shell;
    TempFolder files;
    TempFolder tmp;
    QWidget window;
    qsizetype shown = 0;
    bool room = true;
    QStringList errors;
    std::unique_ptr<CKArchiveController> archives = makeController();

private:
    QByteArray previousTemp_;
};

} // namespace

TEST_F(Archives, AFolderAndAnArchiveComeInAtTheEndAndTheLastShows)
{
    shell.clipdecks << std::make_shared<CKClipdeck>();
    shell.clipdecks[0]->setName("First");
    QSignalSpy busy(archives.get(), &CKArchiveController::busyChanged);
    archives->importFiles({boardFolder("Opening"), boardArchive("Party"), files.file("notes.txt")});
    EXPECT_TRUE(archives->isBusyWithArchives());
    ASSERT_NE(archives->zipImporter(), nullptr);
    EXPECT_EQ(archives->zipImporter()->sheetParentWindow(), &window);
    ASSERT_TRUE(importsEnd());

    EXPECT_EQ(names(), (QStringList{"First", "Opening", "Party"}));
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    ASSERT_FALSE(busy.isEmpty());
    EXPECT_TRUE(busyStates(busy).first());
    EXPECT_FALSE(busyStates(busy).last());
}

// An archive made or zipped again where names are stored decomposed (NFD) names its entries so
// while its document names the files composed (NFC), and the other way round: every sound of
// it comes in and plays, its files named as the document names them, and nothing of it goes
// to the Trash.
TEST_F(Archives, AnArchiveWhoseNamesAreInAnotherUnicodeFormThanItsDocumentPlaysEverySound)
{
    const QStringList soundNames = {QString::fromUtf8("Caf\u00e9"), QString::fromUtf8("\u00dcber"),
                                    QString::fromUtf8("\u30ac\u30fc\u30c9"), QString::fromUtf8("\ud55c\uad6d"),
                                    QStringLiteral("Drum")};
    constexpr qint64 kFrames = 4410;
    const QByteArray audio = readFile(makeAppleLossless(files, "tone.m4a", kFrames));
    const struct {
        const char* what;
        QString::NormalizationForm entries;
        QString::NormalizationForm document;
    } cases[] = {
        {"decomposed entries, a composed document", QString::NormalizationForm_D, QString::NormalizationForm_C},
        {"composed entries, a decomposed document", QString::NormalizationForm_C, QString::NormalizationForm_D},
    };
    // Each row runs whole (a failed step ends its row, not the table).
    const auto check = [&](const auto& c) {
        QStringList sounds;
        std::vector<ArchiveEntry> entries;
        for (qsizetype cell = 0; cell < soundNames.size(); ++cell) {
            const QString uuid = stringWithNewUUID();
            const QString file = uuid + "-" + soundNames[cell] + ".m4a";
            sounds << QStringLiteral("%1|%2|%3|Cache/%4")
                          .arg(QString::number(cell), soundNames[cell].normalized(c.document), uuid,
                               file.normalized(c.document));
            entries.push_back({"Show.clipdeck/Cache/" + file.normalized(c.entries), audio});
        }
        entries.push_back({"Show.clipdeck/Contents.xml", contentsXML("Show", sounds)});
        const QString archive = files.file(QStringLiteral("%1.ckzip").arg(c.what));
        writeArchive(archive, entries);
        const qsizetype boards = shell.clipdecks.size();
        archives->importFiles({archive});
        ASSERT_TRUE(waitUntil([&] { return !archives->isUnarchiving(); }, 60000));
        ASSERT_EQ(shell.clipdecks.size(), boards + 1);
        const std::shared_ptr<CKClipdeck> board = shell.clipdecks.last();

        ASSERT_EQ(board->numberOfSounds(), std::size_t(soundNames.size()));
        QStringList own;
        for (std::size_t cell = 0; cell < std::size_t(soundNames.size()); ++cell) {
            auto* sound = dynamic_cast<CKSoundCachedFileSource*>(board->soundAtIndex(cell).get());
            ASSERT_TRUE(sound) << cell;
            EXPECT_EQ(sound->name(), soundNames[qsizetype(cell)].normalized(c.document));
            ASSERT_TRUE(loadFeed(*sound)) << qPrintable(sound->name());
            EXPECT_EQ(sound->editor()->totalLengthVisible(false), kFrames) << qPrintable(sound->name());
            const QString name = QFileInfo(sound->fullCachePath()).fileName();
            EXPECT_EQ(name, name.normalized(c.document)) << "named as the document names it";
            own << name;
        }
        own.sort();
        EXPECT_EQ(QDir(board->cachedPath()).entryList(QDir::Files, QDir::Name), own);
        CKStrayFiles::waitUntilDone();
        settleEventLoop();
        EXPECT_TRUE(trashedNames().isEmpty()) << qPrintable(trashedNames().join(", "));
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        EXPECT_TRUE(shell.errors.empty()) << qPrintable(shell.errors.front().localizedFailureReason);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        check(c);
    }
}

// Boards that find the list full are left out and named in one message: at once when it is
// full already, once the unpacking has ended when it filled meanwhile.
TEST_F(Archives, BoardsPastTheLimitAreNamedInOneMessage)
{
    const struct {
        const char* what;
        bool fullBefore;
        QStringList imported;
        QString told;
    } cases[] = {
        {"full already", true, {"Opening", "Party"}, "Clipdeck shows at most 64 clipdecks. Not opened: Opening, Party."},
        {"full while unpacking", false, {"Party", "Encore"}, "Clipdeck shows at most 64 clipdecks. Not opened: Party, Encore."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        room = !c.fullBefore;
        QStringList paths;
        for (const QString& name : c.imported)
            paths << (name == "Opening" ? boardFolder(name) : boardArchive(name));
        archives->importFiles(paths);
        room = false;
        ASSERT_TRUE(importsEnd());
        settleEventLoop();
        EXPECT_EQ(errors, QStringList{c.told});
        EXPECT_TRUE(shell.clipdecks.isEmpty());
        EXPECT_TRUE(QDir(tmp.path()).entryList({"*.clipdeck"}).isEmpty()) << "no unpacked folder stays";
    }
}

TEST_F(Archives, TheShownBoardExportsBehindASheetOnTheWindow)
{
    folder.writeBoard(0, contentsXML("Show", {}));
    shell.clipdecks = CKClipdeck::loadAllClipdecks();
    ASSERT_EQ(names(), QStringList{"Show"});
    QSignalSpy busy(archives.get(), &CKArchiveController::busyChanged);
    const QString target = files.file("Show.ckzip");
    archives->exportCurrentClipdeckToPath(target);
    ASSERT_NE(archives->exportController(), nullptr);
    EXPECT_EQ(archives->exportController()->parentWidget(), &window);
    EXPECT_EQ(archives->exportController()->icon(), CKArchiveController::ArchiveIconName);
    EXPECT_TRUE(archives->isBusyWithArchives());
    ASSERT_TRUE(waitUntil([&] { return !archives->isExporting(); }));

    EXPECT_TRUE(QFileInfo(target).isFile());
    EXPECT_EQ(busyStates(busy), (QList<bool>{true, false}));
    EXPECT_EQ(archives->exportingClipdeck(), nullptr);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Gone while its export runs, the controller cancels and joins it first; the export's
// reports that reach the main thread after it went find nothing to touch.
TEST_F(Archives, AControllerThatGoesCancelsItsExportAndLateReportsFindNothingToTouch)
{
    folder.writeBoard(0, contentsXML("Show", {}));
    shell.clipdecks = CKClipdeck::loadAllClipdecks();
    archives->exportCurrentClipdeckToPath(files.file("Show.ckzip"));
    ASSERT_TRUE(archives->isExporting());
    archives.reset();
    EXPECT_FALSE(CKSheetPresenter::shared().isShowingSheet());

    archives = makeController();
    archives->setWindow(&window);
    archives->exportCurrentClipdeckToPath(files.file("Again.ckzip"));
    ASSERT_TRUE(waitUntil([&] { return !archives->isExporting(); }));
    // As the export's thread reports, just before the controller goes.
    std::thread([&] { archives->clipdeckExportProgressUpdated(shell.clipdecks[0].get(), 1.0f); }).join();
    archives.reset();
    settleEventLoop();
    EXPECT_FALSE(CKSheetPresenter::shared().isShowingSheet());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}
