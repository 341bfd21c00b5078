// The archive unpacking queue: archives unpacked one after another under one sheet and handed
// over as board folders, bad archives reported without holding up the rest, cancels, the
// progress timer, and names already taken.
#include "ArchiveTestSupport.h"
#include "clipdeck/CKZipUnarchiver.h"
#include "zip/ZEPUnzipper.h"

#include "platform/TimeSource.h"
#include "support/SettleEventLoop.h"
#include "support/SmallFileSystem.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace clipdeck::test;

namespace {

// Unpacking several archives under ThreadSanitizer on two loaded cores can take many seconds.
constexpr int kUnpackTimeoutMs = 60000;

class FakeSheet : public CKProgressSheet {
public:
    explicit FakeSheet(QStringList& calls) : calls_(calls) {}
    void setTitle(const QString& title) override { calls_ << "title " + title; }
    void setIcon(const QString& name) override { icon = name; }
    void setProgress(float value) override
    {
        progress = value;
        ++progressUpdates;
    }
    void setDelegate(CKExportControllerDelegate* d) override { delegate = d; }
    bool isSheetShown() const override { return shown; }
    void beginSheetModalForWindow(QObject*) override
    {
        shown = true;
        calls_ << "show";
    }
    void dismiss() override
    {
        shown = false;
        calls_ << "dismiss";
    }
    QString icon;
    float progress = -1;
    int progressUpdates = 0;
    bool shown = false;
    CKExportControllerDelegate* delegate = nullptr;

private:
    QStringList& calls_;
};

// Writes down what the unarchiver tells, in order, with the sheet's calls among them.
class RecordingUnarchiverDelegate : public CKZipUnarchiverDelegate {
public:
    void zipUnarchiverDidUnarchiveURL(CKZipUnarchiver*, const QUrl& url) override
    {
        calls << "unarchived " + QFileInfo(url.toLocalFile()).fileName();
        folders << url.toLocalFile();
    }
    void zipUnarchiverDidFailToUnarchiveFile(CKZipUnarchiver*, const QString& path, const Error& error) override
    {
        calls << "failed " + QFileInfo(path).fileName();
        errors.push_back(error);
    }
    void zipUnarchiverDidCancel(CKZipUnarchiver*) override { calls << "cancelled"; }
    void zipUnarchiverDidFinish(CKZipUnarchiver*) override { calls << "finished"; }
    bool ended() const { return calls.contains("finished") || calls.contains("cancelled"); }
    QStringList calls;
    QStringList folders;
    std::vector<Error> errors;
};

// A temporary folder of the test's own (the unarchiver unpacks into the system's).
class Unarchiving : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousTemp_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp_.path().toLocal8Bit());
        unarchiver.setDelegate(&delegate);
        unarchiver.setSheetFactory([this] {
            auto made = std::make_unique<FakeSheet>(delegate.calls);
            sheet = made.get();
            return made;
        });
    }
    void TearDown() override { qputenv("TMPDIR", previousTemp_); }

    QString archivePath(const QString& name) const { return archives_.file(name); }
    // An archive in the test's folder.
    QString archiveOf(const QString& name, const std::vector<ArchiveEntry>& entries)
    {
        writeArchive(archivePath(name), entries);
        return archivePath(name);
    }
    // A board archive: one board folder with a document and `sounds` cache files.
    QString boardArchive(const QString& name, const QString& folder = "Show.clipdeck", int sounds = 1)
    {
        std::vector<ArchiveEntry> entries{{folder + "/Contents.xml", "<clipdeck/>"}};
        for (int i = 0; i < sounds; ++i)
            entries.push_back({QString("%1/Cache/%2-sound.m4a").arg(folder).arg(i), randomBytes(1 << 20, unsigned(i))});
        return archiveOf(name, entries);
    }
    // What the system's temporary folder holds.
    // What is in the temporary folder, the unpackings' own (hidden) folders too.
    QStringList tmpItems() const
    {
        return QDir(tmp_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
    QString tmpPath() const { return tmp_.path(); }

    ManualTimeSource clock;
    RecordingUnarchiverDelegate delegate;
    CKZipUnarchiver unarchiver;
    FakeSheet* sheet = nullptr;

private:
    TempFolder tmp_, archives_;
    QByteArray previousTemp_;
};

} // namespace

TEST_F(Unarchiving, archivesUnpackOneAfterAnotherUnderOneSheetAndAreHandedOverByTheirNames)
{
    unarchiver.importFile(boardArchive("Party.ckzip"));
    unarchiver.importFile(boardArchive("Gala.ckzip", "7.clipdeck"));
    EXPECT_EQ(unarchiver.pendingArchives(), QStringList{archivePath("Gala.ckzip")});
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }, kUnpackTimeoutMs));
    EXPECT_EQ(delegate.calls, (QStringList{"title Unarchiving \"Party.ckzip\"...", "show", "unarchived Party.clipdeck",
                                           "title Unarchiving \"Gala.ckzip\"...", "unarchived Gala.clipdeck",
                                           "dismiss", "finished"}));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->icon, "clipdeckarchive");
    EXPECT_EQ(sheet->progress, 1.0f);
    // Each board folder is handed over whole, in the temporary folder; nothing else is left
    // there once the unpackings' folders are removed (on the unarchiver's worker).
    EXPECT_TRUE(waitUntil([&] { return tmpItems() == QStringList{"Gala.clipdeck", "Party.clipdeck"}; }))
        << qPrintable(tmpItems().join(", "));
    EXPECT_EQ(readTree(tmpPath() + "/Party.clipdeck").count("Contents.xml"), 1u);
    EXPECT_EQ(readTree(tmpPath() + "/Gala.clipdeck").count("Cache/0-sound.m4a"), 1u);
    EXPECT_EQ(clock.waitingTimers(), 0); // the progress timer stopped
    EXPECT_FALSE(unarchiver.isUnzipping());
}

TEST_F(Unarchiving, aBadArchiveIsReportedAndTheNextOneStillUnpacks)
{
    const QByteArray board = readFile(boardArchive("Board.ckzip"));
    struct Row {
        const char* what;
        std::function<void(const QString& path)> write;
        QString reason; // what the reason given holds (only not to be empty where none is given)
    };
    const auto bytes = [](const QByteArray& content) {
        return [content](const QString& path) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(content);
        };
    };
    const auto entries = [](std::vector<ArchiveEntry> list) {
        return [list](const QString& path) { writeArchive(path, list); };
    };
    const QString notAnArchive = "is not a zip archive, or it is damaged";
    const QString noBoard = "The archive holds no clipdeck.";
    std::vector<Row> rows{
        {"a name that leaves the folder",
         entries({{"Show.clipdeck/Contents.xml", "<clipdeck/>"}, {"Show.clipdeck/../../evil.txt", "gotcha"}})},
        {"truncated", bytes(board.left(board.size() / 2)), notAnArchive},
        {"damaged in the middle", bytes(board.left(100) + QByteArray(4000, 'x') + board.mid(4100))},
        {"not an archive", bytes(randomBytes(3000)), notAnArchive},
        {"a text file", bytes("Not an archive, a line of text.\n"), notAnArchive},
        {"two folders", entries({{"A.clipdeck/Contents.xml", "a"}, {"B.clipdeck/Contents.xml", "b"}}), noBoard},
        {"a file and no folder", entries({{"Contents.xml", "<clipdeck/>"}}), noBoard},
        {"a folder without a document", entries({{"Show.clipdeck/Cache/sound.m4a", "audio"}}), noBoard},
        {"nothing in it", entries({}), noBoard},
    };
    // Last: the rows above would write into them. Refused unopened, an open would wait.
    for (SpecialFile kind : kSpecialFiles) {
        rows.push_back({describeSpecialFile(kind),
                        [kind](const QString& path) {
                            QFile::remove(path);
                            QFile::remove(path + ".pipe");
                            makeSpecialFile(kind, path);
                        },
                        specialFileSaid(kind) + ", not a regular file"});
    }
    const QString lead = boardArchive("Lead.ckzip");
    const QString good = boardArchive("Good.ckzip");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        delegate.calls.clear();
        delegate.errors.clear();
        row.write(archivePath("Bad.ckzip"));
        // Queued behind another, so that one that fails at once still has one after it.
        unarchiver.importFile(lead);
        unarchiver.importFile(archivePath("Bad.ckzip"));
        unarchiver.importFile(good);
        ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }, kUnpackTimeoutMs));
        EXPECT_EQ(delegate.calls,
                  (QStringList{"title Unarchiving \"Lead.ckzip\"...", "show", "unarchived Lead.clipdeck",
                               "title Unarchiving \"Bad.ckzip\"...", "failed Bad.ckzip",
                               "title Unarchiving \"Good.ckzip\"...", "unarchived Good.clipdeck", "dismiss",
                               "finished"}));
        ASSERT_EQ(delegate.errors.size(), 1u);
        EXPECT_EQ(delegate.errors[0].domain, CKZipUnarchiver::ErrorDomain);
        EXPECT_EQ(delegate.errors[0].localizedDescription, "Could not unarchive \u201cBad.ckzip\u201d");
        EXPECT_FALSE(delegate.errors[0].localizedFailureReason.isEmpty());
        EXPECT_TRUE(delegate.errors[0].localizedFailureReason.contains(row.reason))
            << qPrintable(delegate.errors[0].localizedFailureReason);
        // The archive is named as the heading names it, never by its whole path.
        EXPECT_FALSE(delegate.errors[0].localizedFailureReason.contains(archivePath("Bad.ckzip")))
            << qPrintable(delegate.errors[0].localizedFailureReason);
        // The bad archive's temporary folder goes, and nothing landed beside it.
        EXPECT_TRUE(waitUntil([&] { return tmpItems() == QStringList{"Good.clipdeck", "Lead.clipdeck"}; }))
            << qPrintable(tmpItems().join(", "));
        EXPECT_EQ(clock.waitingTimers(), 0);
        for (const QString& item : tmpItems())
            QDir(tmpPath() + "/" + item).removeRecursively();
    }
}

TEST_F(Unarchiving, cancellingStopsTheCurrentArchiveAndKeepsTheRestQueued)
{
    const QString second = boardArchive("Second.ckzip");
    unarchiver.importFile(boardArchive("Big.ckzip", "Show.clipdeck", 40));
    unarchiver.importFile(second);

    // The sheet's progress follows every 0.2 s once the unzip has begun.
    ASSERT_TRUE(waitUntil([&] { return clock.waitingTimers() == 1; }));
    ASSERT_NE(unarchiver.unzipper(), nullptr);
    // Held once its first file is out (a pause before any file began would hold it at 0),
    // after the file it unpacks now.
    ASSERT_TRUE(waitUntil([&] { return unarchiver.unzipper()->progress() > 0.0f; }));
    unarchiver.unzipper()->pause();
    const int updates = sheet->progressUpdates;
    clock.advance(0.2);
    EXPECT_EQ(sheet->progressUpdates, updates + 1);
    EXPECT_GT(sheet->progress, 0.0f);
    EXPECT_LT(sheet->progress, 1.0f);
    EXPECT_EQ(tmpItems().size(), 1); // the archive's temporary folder

    ASSERT_NE(sheet->delegate, nullptr);
    sheet->delegate->exportControllerDidCancel(sheet);
    EXPECT_EQ(delegate.calls, (QStringList{"title Unarchiving \"Big.ckzip\"...", "show", "dismiss", "cancelled"}));
    EXPECT_EQ(unarchiver.pendingArchives(), QStringList{archivePath("Second.ckzip")});
    EXPECT_FALSE(unarchiver.isUnzipping());
    EXPECT_EQ(clock.waitingTimers(), 0);
    EXPECT_TRUE(waitUntil([&] { return tmpItems().isEmpty(); })) << qPrintable(tmpItems().join(", "));
    settleEventLoop();
    EXPECT_EQ(delegate.calls.last(), "cancelled");

    // The next archive opened begins the oldest one waiting.
    delegate.calls.clear();
    unarchiver.importFile(boardArchive("Third.ckzip"));
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }, kUnpackTimeoutMs));
    EXPECT_EQ(delegate.calls, (QStringList{"title Unarchiving \"Second.ckzip\"...", "show", "unarchived Second.clipdeck",
                                           "title Unarchiving \"Third.ckzip\"...", "unarchived Third.clipdeck",
                                           "dismiss", "finished"}));
}

TEST_F(Unarchiving, anArchiveOfALongNameUnpacksIntoAFolderNameThatFits)
{
    // 249 bytes and ".ckzip": the folder's name would be 258 bytes, and a second one's more.
    const QString base(83, QChar(0x3042));
    unarchiver.importFile(boardArchive(base + ".ckzip"));
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }, kUnpackTimeoutMs));
    delegate.calls.clear();
    unarchiver.importFile(boardArchive(base + ".ckzip"));
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }, kUnpackTimeoutMs));
    EXPECT_TRUE(delegate.errors.empty());
    ASSERT_EQ(delegate.folders.size(), 2);
    EXPECT_EQ(QFileInfo(delegate.folders[0]).fileName(), QString(82, QChar(0x3042)) + ".clipdeck");
    EXPECT_EQ(QFileInfo(delegate.folders[1]).fileName(), QString(81, QChar(0x3042)) + " 2.clipdeck");
    EXPECT_EQ(readFile(delegate.folders[1] + "/Contents.xml"), "<clipdeck/>");
}

TEST_F(Unarchiving, aNameAlreadyTakenGetsAFreshDestination)
{
    writeFiles(tmpPath() + "/Party.clipdeck", {{"Contents.xml", "an earlier board"}});
    unarchiver.importFile(boardArchive("Party.ckzip"));
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }, kUnpackTimeoutMs));
    EXPECT_EQ(delegate.calls.at(2), "unarchived Party 2.clipdeck");
    EXPECT_EQ(readFile(tmpPath() + "/Party.clipdeck/Contents.xml"), "an earlier board");
    EXPECT_EQ(readFile(tmpPath() + "/Party 2.clipdeck/Contents.xml"), "<clipdeck/>");
}

// An archive is unpacked, and its board folder handed over, at the first temporary place that
// takes it, as the program's socket finds its place: the temporary folder, else the runtime
// folder, else a folder of the user's own made private for it; each fallback only while it is
// the user's alone. Where none takes it, the archive fails with every place and its reason,
// naming TMPDIR, and the next archive still unpacks.
TEST_F(Unarchiving, anArchiveIsUnpackedAtTheFirstTemporaryPlaceThatTakesItWhateverTMPDIRHolds)
{
    TempFolder places;
    const QString plainFile = places.file("a file"), readOnly = places.file("read-only");
    writeFiles(places.path(), {{"a file", "not a folder"}});
    SmallFileSystem readOnlyDisk(readOnly);
    REQUIRE_SMALL_FILE_SYSTEM(readOnlyDisk);
    ASSERT_TRUE(readOnlyDisk.setReadOnly(readOnly, true));
    const auto privateFolder = [&](const QString& name, mode_t mode) {
        const QString folder = places.file(name);
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), mode);
        return folder;
    };
    const QString runtime = privateFolder("run", 0700), sharedByAll = privateFolder("open", 0777);
    const QString shared = privateFolder("shared", 0755), linkedShared = privateFolder("linked", 0755);
    const QString usersOwn = QStringLiteral("%1/clipdeck-%2").arg(shared).arg(::geteuid());
    // The folder of the user's own is no link, whatever it leads to.
    ASSERT_EQ(::symlink(QFile::encodeName(runtime).constData(),
                        QFile::encodeName(QStringLiteral("%1/clipdeck-%2").arg(linkedShared).arg(::geteuid())).constData()),
              0);
    // The test's working folder holds "tmp": a relative TMPDIR would name a folder from here.
    const QString workingFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(places.path()));
    ASSERT_TRUE(QDir().mkpath("tmp"));
    const struct {
        const char* what;
        QString temporary, runtime, shared;
        QString unpacksIn; // empty: nowhere
    } cases[] = {
        {"a TMPDIR that takes it", tmpPath(), runtime, shared, tmpPath()},
        {"a TMPDIR that is a plain file", plainFile, runtime, shared, runtime},
        {"a TMPDIR that is not there", places.file("gone"), runtime, shared, runtime},
        {"a relative TMPDIR", "tmp", runtime, shared, runtime},
        {"a TMPDIR that cannot be written", readOnly, runtime, shared, runtime},
        {"no runtime folder", plainFile, {}, shared, usersOwn},
        {"a runtime folder others may use", plainFile, sharedByAll, shared, usersOwn},
        {"no place at all", plainFile, {}, linkedShared, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        delegate.calls.clear();
        delegate.folders.clear();
        delegate.errors.clear();
        unarchiver.setPlaces({c.temporary, c.runtime, c.shared});
        unarchiver.importFile(boardArchive("Party.ckzip"));
        unarchiver.importFile(boardArchive("Gala.ckzip"));
        ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }, kUnpackTimeoutMs));
        if (c.unpacksIn.isEmpty()) {
            ASSERT_EQ(delegate.errors.size(), 2u);
            const QString reason = delegate.errors[0].localizedFailureReason;
            EXPECT_TRUE(reason.contains(QStringLiteral("The temporary folder \u201c%1\u201d that TMPDIR names cannot "
                                                       "hold it: it is a regular file, not a folder.")
                                            .arg(plainFile)))
                << qPrintable(reason);
            EXPECT_TRUE(reason.contains("Set TMPDIR")) << qPrintable(reason);
            continue;
        }
        EXPECT_TRUE(delegate.errors.empty()) << qPrintable(delegate.errors.front().localizedFailureReason);
        EXPECT_EQ(delegate.folders, (QStringList{c.unpacksIn + "/Party.clipdeck", c.unpacksIn + "/Gala.clipdeck"}));
        EXPECT_EQ(readFile(c.unpacksIn + "/Gala.clipdeck/Contents.xml"), "<clipdeck/>");
        // Nothing else is left there once the unpackings' folders are removed.
        const auto items = [&] {
            return QDir(c.unpacksIn).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        };
        EXPECT_TRUE(waitUntil([&] { return items() == QStringList{"Gala.clipdeck", "Party.clipdeck"}; }))
            << qPrintable(items().join(", "));
        struct stat folder {};
        if (c.unpacksIn == usersOwn && ::stat(QFile::encodeName(usersOwn).constData(), &folder) == 0)
            EXPECT_EQ(folder.st_mode & 0777, 0700u) << "the folder of the user's own is theirs alone";
        for (const QString& folder : std::as_const(delegate.folders))
            QDir(folder).removeRecursively();
    }
    QDir::setCurrent(workingFolder);
}
