// The folder zipper and unzipper: what goes into an archive and comes out of it, the notices
// and their order, progress, names that would leave the folder, damaged archives, failures
// and cancels, and an owner on another thread.
#include "ArchiveTestSupport.h"
#include "zip/ZEPUnzipper.h"
#include "zip/ZEPZipper.h"
#include "zip/ZipFile.h"

#include "support/SettleEventLoop.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace clipdeck::test;

namespace {

// One set of files for several tests, with the random bytes made once so that contents compare
// equal later. It has a hidden file, two subfolders and names in both cases, whose order by
// character code (. C a c) is the order of the notices.
const FileTree kShow{
    {"a/b.txt", "bee\n"},
    {"c.txt", QByteArray("sea\n").repeated(1000)},
    {".hidden", "dot"},
    {"Cache/ABC-Intro.m4a", randomBytes(20000)},
};

// Zips folder into archive and waits for the end; answers the notices.
QStringList zip(const QString& folder, const QString& archive, RecordingZipperDelegate& delegate,
                const std::function<void(ZEPZipper&)>& setUp = {})
{
    // The zipper lives as long as this call; later checks rely on the notices, the delegate and
    // the archive.
    ZEPZipper zipper(QUrl::fromLocalFile(folder));
    zipper.setOutputURL(QUrl::fromLocalFile(archive));
    zipper.setDelegate(&delegate);
    // setUp runs after the defaults and before start(), so it can still change settings.
    if (setUp)
        setUp(zipper);
    zipper.start();
    EXPECT_TRUE(waitUntil([&] { return delegate.ended(); }));
    settleEventLoop(); // nothing may follow the end
    // Tests of failures come through here too, so the outcome is checked for a finish alone. A
    // progress of 1 presumes a source with bytes in it: a folder with nothing to zip finishes at
    // 0.
    if (delegate.last() == "finish") {
        EXPECT_TRUE(zipper.isFinished());
        EXPECT_EQ(zipper.progress(), 1.0f);
        EXPECT_EQ(zipper.bytesRemaining(), 0u);
        EXPECT_EQ(zipper.filesRemaining(), 0u);
    }
    return delegate.notices;
}

// What is left to look at once the unzipper is gone: unzip() copies these values before its local
// unzipper is destroyed.
struct Unzipped {
    QStringList notices;
    Error error;
    uint64_t bytesProcessed = 0;
    float progress = 0;
};

Unzipped unzip(const QString& archive, const QString& folder, RecordingZipperDelegate& delegate)
{
    ZEPUnzipper unzipper(QUrl::fromLocalFile(archive));
    unzipper.setOutputURL(QUrl::fromLocalFile(folder));
    unzipper.setDelegate(&delegate);
    unzipper.start();
    EXPECT_TRUE(waitUntil([&] { return delegate.ended(); }));
    settleEventLoop();
    return {delegate.notices, unzipper.error(), unzipper.bytesProcessed(), unzipper.progress()};
}

} // namespace

TEST(Zipper, zipsEveryFileBelowTheFolderNameAndUnzipsThemBack)
{
    TempFolder temp;
    const QString source = temp.file("Export");
    writeFiles(source, kShow);
    QDir(source).mkpath("empty folder");
    const QString archive = temp.file("Export.ckzip");

    RecordingZipperDelegate zipping(source);
    // A + opens a file's pair of notices and a - closes it; files come one after another, named
    // relative to the folder given to the delegate.
    EXPECT_EQ(zip(source, archive, zipping),
              (QStringList{"begin", "+ .hidden", "- .hidden", "+ Cache/ABC-Intro.m4a", "- Cache/ABC-Intro.m4a",
                           "+ a/b.txt", "- a/b.txt", "+ c.txt", "- c.txt", "finish"}));
    EXPECT_TRUE(zipping.allOnMainThread);

    // Stored, named below the folder's name, no entries for folders.
    ZipFile zipFile(archive, ZipFile::kModeUnzip);
    QStringList names;
    for (const FileInZipInfo& info : zipFile.listFileInZipInfos()) {
        names << info.name();
        EXPECT_EQ(info.level(), 0);
        EXPECT_EQ(info.size(), info.length());
    }
    EXPECT_EQ(names, (QStringList{"Export/.hidden", "Export/Cache/ABC-Intro.m4a", "Export/a/b.txt", "Export/c.txt"}));

    RecordingZipperDelegate unzipping(temp.file("out"));
    const Unzipped unzipped = unzip(archive, temp.file("out"), unzipping);
    EXPECT_EQ(unzipped.notices.first(), "begin");
    EXPECT_EQ(unzipped.notices.last(), "finish");
    EXPECT_EQ(unzipped.progress, 1.0f);
    FileTree expected;
    for (const auto& [path, content] : kShow)
        expected["Export/" + path] = content;
    // readTree() lists a folder as its path with a slash and no content. "empty folder" is absent,
    // as the archive carried no entry for it.
    expected["Export/"] = expected["Export/a/"] = expected["Export/Cache/"] = QByteArray();
    EXPECT_EQ(readTree(temp.file("out")), expected);
}

TEST(Zipper, theDelegateLeavesFilesOutAndChoosesTheirLevel)
{
    TempFolder temp;
    const QString source = temp.file("Export");
    writeFiles(source, kShow);
    RecordingZipperDelegate delegate(source);
    // Returning false leaves the file out; the level is changed through the pointer, and files
    // whose level isn't touched stay at the default. Three of the four files remain, with c.txt
    // last.
    delegate.include = [](const QString& name, int32_t* level) {
        if (name == "c.txt")
            *level = 9;
        return !name.startsWith("Cache");
    };
    // This start comes after the delegate is set, so the first run already asks it; zip() then
    // calls start() again.
    zip(source, temp.file("x.zip"), delegate, [](ZEPZipper& zipper) {
        zipper.start(); // a second start does nothing
    });
    EXPECT_EQ(delegate.last(), "finish");
    ZipFile archive(temp.file("x.zip"), ZipFile::kModeUnzip);
    const QList<FileInZipInfo> infos = archive.listFileInZipInfos();
    ASSERT_EQ(infos.size(), 3);
    EXPECT_EQ(infos[2].name(), "Export/c.txt");
    EXPECT_EQ(infos[2].level(), 9);

    // Unzipping, entries left out don't count either.
    RecordingZipperDelegate unzipping(temp.file("out"));
    // The delegate was given the folder above Export, so names carry Export/ here, unlike while
    // zipping.
    unzipping.include = [](const QString& name, int32_t*) { return name != "Export/c.txt"; };
    const Unzipped unzipped = unzip(temp.file("x.zip"), temp.file("out"), unzipping);
    // The total leaves out c.txt, or progress would stop below 1.
    EXPECT_EQ(unzipped.progress, 1.0f);
    EXPECT_FALSE(QFile::exists(temp.file("out/Export/c.txt")));
    EXPECT_TRUE(QFile::exists(temp.file("out/Export/a/b.txt")));
}

TEST(Zipper, progressOfNothingIsZero)
{
    TempFolder temp;
    QDir().mkpath(temp.file("Empty"));
    ZEPZipper idle(QUrl::fromLocalFile(temp.file("Empty")));
    // No bytes have been counted, so progress has a total of 0 to divide by and must answer 0. The
    // second zipper shows that finishing doesn't change this.
    EXPECT_EQ(idle.progress(), 0.0f);

    RecordingZipperDelegate delegate;
    ZEPZipper zipper(QUrl::fromLocalFile(temp.file("Empty")));
    zipper.setDelegate(&delegate);
    zipper.start();
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }));
    EXPECT_EQ(delegate.notices, (QStringList{"begin", "finish"}));
    EXPECT_EQ(zipper.progress(), 0.0f);
    EXPECT_EQ(zipper.outputURL().toLocalFile(), temp.file("Empty.zip")); // the default output
}

TEST(Unzipper, unpacksWhatTheArchiveHoldsAndNothingElse)
{
    // 351 bytes in total, but no part is longer than 120, within the 255 bytes that common file
    // systems allow for one name.
    const QString deepName = "Show/" + QString(120, 'p') + "/" + QString(120, 'q') + "/" + QString(100, 'r') + ".txt";
    struct Row {
        const char* what;
        std::vector<ArchiveEntry> entries;
        FileTree expected;
    };
    // Folders missing from the archive are made for the files in them. In the third row
    // Show/sub/../b.txt ends up as Show/b.txt, and Show/sub isn't left behind, since expected is
    // compared with the whole tree.
    const std::vector<Row> rows{
        {"resource forks of other archivers are left out",
         {{"x", "ex"}, {"__MACOSX/._x", "fork"}},
         {{"x", "ex"}}},
        {"folder entries make folders",
         {{"Show/", ""}, {"Show/Empty/", ""}, {"Show/a.txt", "a", 6}},
         {{"Show/", ""}, {"Show/Empty/", ""}, {"Show/a.txt", "a"}}},
        {"dot and dot-dot inside the folder are resolved",
         {{"./Show/./a.txt", "a"}, {"Show/sub/../b.txt", "b"}},
         {{"Show/", ""}, {"Show/a.txt", "a"}, {"Show/b.txt", "b"}}},
        {"names of more than 256 bytes",
         {{deepName, "deep"}},
         {{"Show/", ""},
          {"Show/" + QString(120, 'p') + "/", ""},
          {"Show/" + QString(120, 'p') + "/" + QString(120, 'q') + "/", ""},
          {deepName, "deep"}}},
        {"an empty archive", {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder temp;
        writeArchive(temp.file("in.zip"), row.entries);
        RecordingZipperDelegate delegate;
        const Unzipped unzipped = unzip(temp.file("in.zip"), temp.file("out"), delegate);
        EXPECT_EQ(unzipped.notices.last(), "finish");
        EXPECT_EQ(readTree(temp.file("out")), row.expected);
        EXPECT_EQ(unzipped.progress, row.entries.empty() ? 0.0f : 1.0f);
    }
}

TEST(Unzipper, aNameThatWouldLeaveTheFolderFailsTheArchiveBeforeAnythingIsWritten)
{
    // Counted in folders below the target, a/b/../../../evil.txt goes 1, 2, 1, 0, -1 and so
    // leaves, though it starts inside. The names / and . are refused too: they name no file below
    // the target.
    for (const QString& bad : {QString("../evil.txt"), QString("Show/../../evil.txt"), QString("Show/./../.."),
                               QString("a/b/../../../evil.txt"), QString("ABSOLUTE/evil.txt"), QString("/"),
                               QString(".")}) {
        SCOPED_TRACE(bad.toStdString());
        TempFolder sandbox;
        // Two levels below the sandbox, so that a name climbing one step above the target would
        // still land in the sandbox, where the comparison of trees finds it.
        const QString target = sandbox.file("inside/target");
        // An absolute name points into the sandbox, beside the target.
        const QString name = bad.startsWith("ABSOLUTE") ? sandbox.file("evil.txt") : bad;
        // A good entry stands on either side of the bad one: ok.txt must not be unpacked before
        // the bad name is met, so the names have to be checked ahead of the writing.
        writeArchive(sandbox.file("slip.zip"), {{"Show/ok.txt", "fine"}, {name, "gotcha"}, {"Show/late.txt", "late"}});
        const FileTree before = readTree(sandbox.path());

        RecordingZipperDelegate delegate;
        ZEPUnzipper unzipper(QUrl::fromLocalFile(sandbox.file("slip.zip")));
        unzipper.setOutputURL(QUrl::fromLocalFile(target));
        unzipper.setDelegate(&delegate);
        unzipper.start(); // fails at once, on this thread
        EXPECT_EQ(delegate.notices, QStringList{"error"});
        EXPECT_EQ(unzipper.error().domain, ZEPZipper::ErrorDomain);
        EXPECT_TRUE(unzipper.error().description().contains("outside"));
        // The notices are compared once more after the event loop has run, so that a late begin or
        // a second error would be seen.
        settleEventLoop();
        EXPECT_EQ(delegate.notices, QStringList{"error"});
        EXPECT_EQ(readTree(sandbox.path()), before); // nothing written, inside or out
    }
}

// An unzipper that prepares on its queue reads the archive after start() has returned: what
// it finds there, a whole archive or a name that would leave the folder, is told on the main
// thread like any other end.
TEST(Unzipper, preparedOnItsQueueItReadsTheArchiveAfterStartAndTellsEveryEndOnTheMainThread)
{
    const struct {
        const char* what;
        std::vector<ArchiveEntry> entries;
        QString end;
    } cases[] = {
        {"a whole archive", {{"Show/a.txt", "a"}, {"Show/b/c.txt", "c"}}, "finish"},
        {"a name that would leave the folder", {{"Show/a.txt", "a"}, {"../evil.txt", "evil"}}, "error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder sandbox;
        writeArchive(sandbox.file("in.zip"), c.entries);
        RecordingZipperDelegate delegate;
        ZEPUnzipper unzipper(QUrl::fromLocalFile(sandbox.file("in.zip")));
        unzipper.setOutputURL(QUrl::fromLocalFile(sandbox.file("target")));
        unzipper.setDelegate(&delegate);
        unzipper.setPreparesOnQueue(true);
        unzipper.start();
        // The queue's notices reach the main thread through its event loop, which hasn't run since
        // start(), so the check doesn't depend on how fast the queue is.
        EXPECT_EQ(delegate.notices, QStringList()) << "nothing is told within start()";
        ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }));
        settleEventLoop();
        EXPECT_EQ(delegate.last(), c.end);
        EXPECT_TRUE(delegate.allOnMainThread);
        if (c.end == "finish") {
            EXPECT_EQ(readFile(sandbox.file("target/Show/b/c.txt")), "c");
        } else {
            EXPECT_TRUE(unzipper.error().description().contains("outside"));
            EXPECT_FALSE(QFileInfo::exists(sandbox.file("target")));
        }
    }
}

// A name holding a NUL or bytes that are not UTF-8 is refused for what it is, and the
// message shows no NUL.
TEST(Unzipper, aNameWithANulOrNotInUtf8IsRefusedForWhatItIs)
{
    // The NUL needs the length given, as a C string would end at it. The second literal is split
    // because \xFFb would be read as one escape; 0xFF occurs in no UTF-8 text and is shown as
    // U+FFFD.
    const struct {
        QByteArray stored;
        QString said;
    } cases[] = {
        {QByteArray("a\0b", 3), "holds an entry whose name holds a NUL character: 'Show/a\\0b.txt'"},
        {QByteArray("a\xFF" "b"), "holds an entry whose name is not UTF-8: 'Show/a\uFFFDb.txt'"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.said.toStdString());
        TempFolder sandbox;
        writeArchive(sandbox.file("names.zip"), {{"Show/ok.txt", "fine"}, {"Show/aXb.txt", "named"}});
        // The name as stored, in the local header and the central directory alike.
        QByteArray bytes = readFile(sandbox.file("names.zip"));
        // Three bytes replace three, so name lengths, sizes and offsets still hold, and the CRC
        // covers the data alone. replace() reaches both places where the name stands.
        bytes.replace("aXb", row.stored);
        QFile archive(sandbox.file("names.zip"));
        ASSERT_TRUE(archive.open(QIODevice::WriteOnly | QIODevice::Truncate));
        archive.write(bytes);
        archive.close();

        ZEPUnzipper unzipper(QUrl::fromLocalFile(sandbox.file("names.zip")));
        unzipper.setOutputURL(QUrl::fromLocalFile(sandbox.file("target")));
        // No delegate is set; the names are checked within start(), so the error can be read right
        // after it.
        unzipper.start();
        const QString said = unzipper.error().description();
        EXPECT_TRUE(said.contains(row.said)) << said.toStdString();
        EXPECT_FALSE(said.contains(QChar(0)));
        EXPECT_FALSE(said.contains("outside"));
        EXPECT_FALSE(QFileInfo::exists(sandbox.file("target")));
    }
}

// An archive past a limit fails at start(), before anything is written: an entry longer than
// its name allows, one that inflates far beyond what it stores, more than the disk can take.
TEST(Unzipper, anArchivePastItsLimitsFailsBeforeAnythingIsWritten)
{
    // Both payloads have the same length, so how well they deflate is what separates the row of
    // noise from the row of zeros.
    const QByteArray zeros(qsizetype(ZEPUnzipper::kRatioCheckedLength) * 2, '\0');
    const QByteArray noise = randomBytes(qsizetype(ZEPUnzipper::kRatioCheckedLength) * 2);
    // The document limit goes by the last part of the name: Show/Contents.xml is held to it,
    // Contents.wav isn't. A ratio of 0 means no check, as the same zeros then unpack.
    const auto limits = [](uint64_t document, uint64_t ratio, uint64_t margin) {
        ZEPUnzipper::Limits made;
        made.maximumLengthOfFilesNamed.insert("Contents.xml", document);
        made.maximumCompressionRatio = ratio;
        made.freeSpaceMargin = margin;
        return made;
    };
    // The limit itself is allowed: 1000 bytes pass, 1001 fail. A margin of UINT64_MAX / 2 exceeds
    // the space of real disks, and adding the length of an entry to it still doesn't wrap.
    const struct {
        const char* what;
        std::vector<ArchiveEntry> entries;
        ZEPUnzipper::Limits limits;
        QString said; // empty: unpacked
    } cases[] = {
        {"a document as long as allowed", {{"Show/Contents.xml", QByteArray(1000, 'x'), 9}}, limits(1000, 0, 0), {}},
        {"a document longer", {{"Show/Contents.xml", QByteArray(1001, 'x'), 9}}, limits(1000, 0, 0),
         "'Show/Contents.xml' of 1,001 bytes, more than such a file may be (1,000 bytes)"},
        {"a long file of other name", {{"Show/Cache/Contents.wav", QByteArray(1001, 'x')}}, limits(1000, 0, 0), {}},
        {"noise, deflated", {{"Show/Cache/a.wav", noise, 9}}, limits(1000, 250, 0), {}},
        {"zeros, deflated", {{"Show/Cache/a.wav", zeros, 9}}, limits(1000, 250, 0),
         "'Show/Cache/a.wav', which would inflate from"},
        {"zeros, deflated, no ratio checked", {{"Show/Cache/a.wav", zeros, 9}}, limits(1000, 0, 0), {}},
        {"more than the disk has free", {{"Show/a.txt", "a"}}, limits(1000, 0, UINT64_MAX / 2),
         "of files, more than the disk has free"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        TempFolder sandbox;
        writeArchive(sandbox.file("in.zip"), row.entries);
        RecordingZipperDelegate delegate;
        ZEPUnzipper unzipper(QUrl::fromLocalFile(sandbox.file("in.zip")));
        unzipper.setOutputURL(QUrl::fromLocalFile(sandbox.file("target")));
        unzipper.setDelegate(&delegate);
        unzipper.setLimits(row.limits);
        unzipper.start();
        if (row.said.isEmpty()) {
            // Returns once the work has ended, so no notice is awaited and the unpacked files can
            // be read at once.
            unzipper.waitUntilComplete();
            EXPECT_TRUE(unzipper.isFinished());
            for (const ArchiveEntry& entry : row.entries)
                EXPECT_EQ(readFile(sandbox.file("target/" + entry.name)), entry.data);
            continue;
        }
        // The lone error, without a begin, is there as soon as start() returns, since the check is
        // part of the preparation on this thread.
        EXPECT_EQ(delegate.notices, QStringList{"error"});
        EXPECT_TRUE(unzipper.error().description().contains(row.said)) << unzipper.error().description().toStdString();
        EXPECT_FALSE(QFileInfo::exists(sandbox.file("target")));
    }
}

TEST(Unzipper, aDamagedArchiveEndsInAnErrorAndKeepsOnlyWholeFiles)
{
    TempFolder temp;
    const QByteArray sound = randomBytes(50000);
    writeArchive(temp.file("good.zip"), {{"Show/first.txt", "first"}, {"Show/sound.wav", sound}, {"Show/last.txt", "last"}});
    const QByteArray good = readFile(temp.file("good.zip"));
    // The name is 14 bytes long and is found first in the local header, ahead of the central
    // directory, so the index lies about 1000 bytes into the sound's data.
    const qsizetype soundData = good.indexOf("Show/sound.wav") + 14 + 1000;

    struct Row {
        const char* what;
        QByteArray bytes;
        QStringList notices;
        FileTree kept;
    };
    QByteArray flipped = good;
    flipped[soundData] = char(flipped[soundData] ^ 0x01);
    // The end record of an archive without a comment has 22 bytes, so a cut of 30 takes it and the
    // last 8 bytes of the directory. With a damaged entry the file before it stays, its own
    // half-written file goes, and last.txt is not tried.
    const std::vector<Row> rows{
        {"truncated", good.left(good.size() / 2), {"error"}, {}},
        {"truncated in its directory", good.left(good.size() - 30), {"error"}, {}},
        {"not an archive", randomBytes(4000), {"error"}, {}},
        {"empty file", QByteArray(), {"error"}, {}},
        {"damaged data",
         flipped,
         {"begin", "+ Show/first.txt", "- Show/first.txt", "+ Show/sound.wav", "! Show/sound.wav", "error"},
         {{"Show/", ""}, {"Show/first.txt", "first"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder run;
        QFile file(run.file("bad.zip"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.bytes);
        file.close();
        RecordingZipperDelegate delegate(run.file("out"));
        const Unzipped unzipped = unzip(run.file("bad.zip"), run.file("out"), delegate);
        EXPECT_EQ(unzipped.notices, row.notices);
        EXPECT_TRUE(unzipped.error.isError());
        EXPECT_EQ(readTree(run.file("out")), row.kept);
    }
}

TEST(Zipper, aFileThatFailsEndsTheZipWithTheErrorLastAndNoArchive)
{
    TempFolder temp;
    const QString source = temp.file("Export");
    writeFiles(source, {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
    RecordingZipperDelegate delegate(source);
    // b.txt vanishes after it was queued, before it is zipped.
    delegate.include = [&](const QString& name, int32_t*) {
        // Files are asked about in name order while the queue is being filled, so b.txt is already
        // queued when c.txt comes up.
        if (name == "c.txt")
            QFile::remove(source + "/b.txt");
        return true;
    };
    // Held by pointer so that onEnd can destroy it from within its own notice: the zipper must not
    // touch its members once it has told the end.
    auto zipper = std::make_unique<ZEPZipper>(QUrl::fromLocalFile(source));
    zipper->setOutputURL(QUrl::fromLocalFile(temp.file("Export.ckzip")));
    zipper->setDelegate(&delegate);
    Error error;
    uint64_t filesProcessed = 0;
    // The values are copied first because reset() ends the object they come from.
    delegate.onEnd = [&] { // the owner lets go of the zipper when it hears the end
        error = zipper->error();
        filesProcessed = zipper->filesProcessed();
        EXPECT_FALSE(zipper->isFinished());
        zipper.reset();
    };
    zipper->start();
    ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }));
    settleEventLoop();
    EXPECT_EQ(delegate.notices, (QStringList{"begin", "+ a.txt", "- a.txt", "+ b.txt", "! b.txt", "error"}));
    EXPECT_TRUE(error.description().contains("b.txt"));
    // a.txt had been zipped whole, yet it goes with the archive, since an incomplete one isn't
    // kept.
    EXPECT_FALSE(QFile::exists(temp.file("Export.ckzip")));
    EXPECT_EQ(filesProcessed, 1u);
}

TEST(Zipper, anArchiveThatCannotBeWrittenFailsTheZip)
{
    TempFolder temp;
    writeFiles(temp.file("Export"), {{"a.txt", "a"}});
    RecordingZipperDelegate delegate;
    zip(temp.file("Export"), temp.file("no/such/folder/Export.ckzip"), delegate);
    EXPECT_EQ(delegate.notices.last(), "error");
    EXPECT_FALSE(delegate.notices.contains("finish"));
}

TEST(Zipper, cancellingALargeFileEndsWithTheCancelAndLeavesNothingHalfDone)
{
    // One-byte chunks make a few megabytes take long enough to cancel in the middle.
    const QByteArray large = randomBytes(8 << 20);
    for (const bool unzipping : {false, true}) {
        SCOPED_TRACE(unzipping ? "unzipper" : "zipper");
        TempFolder temp;
        writeFiles(temp.file("Export"), {{"large.wav", large}, {"z.txt", "after"}});
        if (unzipping) {
            writeArchive(temp.file("in.zip"), {{"Export/large.wav", large}, {"Export/z.txt", "after"}});
        }
        // ZEPUnzipper derives from ZEPZipper, so both run through the same steps once they are set
        // up.
        std::unique_ptr<ZEPZipper> zipper;
        if (unzipping) {
            zipper = std::make_unique<ZEPUnzipper>(QUrl::fromLocalFile(temp.file("in.zip")));
            zipper->setOutputURL(QUrl::fromLocalFile(temp.file("out")));
        } else {
            zipper = std::make_unique<ZEPZipper>(QUrl::fromLocalFile(temp.file("Export")));
            zipper->setOutputURL(QUrl::fromLocalFile(temp.file("out.zip")));
        }
        RecordingZipperDelegate delegate;
        zipper->setDelegate(&delegate);
        zipper->setProcessingBytesSize(1);
        zipper->start();
        // Waits for the first byte, so the cancel falls inside large.wav, which takes some 8
        // million one-byte steps.
        ASSERT_TRUE(waitUntil([&] { return zipper->bytesProcessed() > 0; }));
        bool cancelled = false;
        float progress = 1;
        // Set after the wait without a lock, since notices come on the main thread, which is this
        // one.
        delegate.onEnd = [&] { // the owner lets go of the zipper when it hears the end
            cancelled = zipper->isCancelled();
            progress = zipper->progress();
            zipper.reset();
        };
        // onEnd destroys the zipper inside this call, so cancel() must not use its members after
        // telling, and the test reads its copies from here on.
        zipper->cancel(); // returns once the cancel is told
        EXPECT_EQ(delegate.last(), "cancel");
        EXPECT_EQ(zipper, nullptr);
        EXPECT_TRUE(cancelled);
        EXPECT_LT(progress, 1.0f);
        settleEventLoop();
        EXPECT_EQ(delegate.last(), "cancel");
        EXPECT_FALSE(delegate.notices.contains("finish"));
        EXPECT_FALSE(QFile::exists(temp.file("out.zip")));
        // Unzipping had made the folder Export before the file was cut off, and the folder stays
        // while the partial file goes. Zipping makes no out folder at all.
        const FileTree left = unzipping ? FileTree{{"Export/", ""}} : FileTree{};
        EXPECT_EQ(readTree(temp.file("out")), left);
        EXPECT_EQ(delegate.notices.count("cancel"), 1);
    }
}

// Prepared on its queue, a zipper or unzipper of many files stops its preparation at the
// next file once cancelled: the cancel, which waits for the preparation, does not wait for
// every file to be listed.
TEST(Zipper, aCancelDuringThePreparationOnTheQueueStopsItAtTheNextFile)
{
    for (const bool unzipping : {false, true}) {
        SCOPED_TRACE(unzipping ? "unzipper" : "zipper");
        TempFolder temp;
        FileTree files;
        std::vector<ArchiveEntry> entries;
        // Enough files that a preparation going on regardless would be seen: it would ask 200
        // times, not once.
        for (int i = 0; i < 200; ++i) {
            files[QStringLiteral("f%1.txt").arg(i)] = "x";
            entries.push_back({QStringLiteral("Export/f%1.txt").arg(i), "x"});
        }
        std::unique_ptr<ZEPZipper> zipper;
        if (unzipping) {
            writeArchive(temp.file("in.zip"), entries);
            zipper = std::make_unique<ZEPUnzipper>(QUrl::fromLocalFile(temp.file("in.zip")));
            zipper->setOutputURL(QUrl::fromLocalFile(temp.file("out")));
        } else {
            writeFiles(temp.file("Export"), files);
            zipper = std::make_unique<ZEPZipper>(QUrl::fromLocalFile(temp.file("Export")));
            zipper->setOutputURL(QUrl::fromLocalFile(temp.file("out.zip")));
        }
        RecordingZipperDelegate delegate;
        // Atomic because the delegate is asked on the queue's thread while the main thread polls
        // the count.
        std::atomic<int> asked{0};
        // The first file asked about holds the preparation until the cancel has come.
        delegate.include = [&](const QString&, int32_t*) {
            // Holding the first question open guarantees that the preparation is under way when
            // cancel() comes. It lets go as soon as isCancelled() is true, so cancel() has to set
            // that before it waits; the deadline turns a cancel that isn't noticed into a failed
            // check instead of a hang.
            if (asked++ == 0) {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (!zipper->isCancelled() && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
            }
            return true;
        };
        zipper->setDelegate(&delegate);
        zipper->setPreparesOnQueue(true);
        zipper->start();
        ASSERT_TRUE(waitUntil([&] { return asked.load() > 0; }));
        zipper->cancel();
        EXPECT_EQ(delegate.last(), "cancel");
        EXPECT_EQ(asked.load(), 1) << "no file is asked about after the cancel";
        settleEventLoop();
        EXPECT_EQ(delegate.notices.count("cancel"), 1);
        EXPECT_FALSE(QFile::exists(temp.file("out.zip")));
    }
}

// A preparation that fails with another exception than the archive's own (out of memory, a
// file system error, here a delegate's) fails the job with its reason, on the queue's thread
// as on the caller's.
TEST(Unzipper, anyExceptionOfThePreparationFailsTheJobWithItsReason)
{
    for (const bool onQueue : {true, false}) {
        SCOPED_TRACE(onQueue ? "prepared on the queue" : "prepared in start()");
        TempFolder temp;
        writeArchive(temp.file("in.zip"), {{"Show/a.txt", "a"}});
        RecordingZipperDelegate delegate;
        // A standard exception, not a ZipException, thrown from the delegate in the middle of the
        // preparation. On the queue it must be caught there, as an exception that escapes a thread
        // ends the program.
        delegate.include = [](const QString&, int32_t*) -> bool { throw std::runtime_error("out of room to list"); };
        ZEPUnzipper unzipper(QUrl::fromLocalFile(temp.file("in.zip")));
        unzipper.setOutputURL(QUrl::fromLocalFile(temp.file("out")));
        unzipper.setDelegate(&delegate);
        unzipper.setPreparesOnQueue(onQueue);
        unzipper.start();
        ASSERT_TRUE(waitUntil([&] { return delegate.ended(); }));
        settleEventLoop();
        EXPECT_EQ(delegate.notices, QStringList({"error"}));
        EXPECT_EQ(unzipper.error().description(), "'in.zip' could not be prepared: out of room to list");
    }
}

TEST(Zipper, anOwnerOnAnotherThreadWaitsForTheEndWhileTheMainThreadMayCancel)
{
    TempFolder temp;
    writeFiles(temp.file("Export"), {{"a.wav", randomBytes(4 << 20)}, {"b.txt", "b"}});
    for (const bool cancels : {false, true}) {
        SCOPED_TRACE(cancels ? "cancelled" : "finished");
        const QString archive = temp.file(cancels ? "cancelled.ckzip" : "finished.ckzip");
        // Guards shared alone: assigning a shared_ptr in one thread while another copies it is a
        // data race. The four outcomes are atomics.
        std::mutex mutex;
        std::shared_ptr<ZEPZipper> shared; // what the main thread may cancel
        std::atomic<bool> done{false}, finished{false}, cancelled{false}, archiveLeft{false};
        // The board export's way: start, wait, read the outcome, all on its own thread.
        std::thread owner([&] {
            auto zipper = std::make_shared<ZEPZipper>(QUrl::fromLocalFile(temp.file("Export")));
            zipper->setOutputURL(QUrl::fromLocalFile(archive));
            if (cancels)
                zipper->setProcessingBytesSize(1);
            zipper->start();
            {
                // Published after start(), so the main thread can't cancel a zipper that hasn't
                // been started.
                std::lock_guard lock(mutex);
                shared = zipper;
            }
            zipper->waitUntilComplete();
            // Settled on return: a cancel has removed the archive already.
            finished = zipper->isFinished();
            cancelled = zipper->isCancelled();
            archiveLeft = QFile::exists(archive);
            // Stored last: once the main thread sees done, the outcomes above are in place.
            done = true;
        });
        if (cancels) {
            // A reference of its own keeps the zipper alive through cancel(), even if the owner's
            // thread ends first.
            std::shared_ptr<ZEPZipper> zipper;
            ASSERT_TRUE(waitUntil([&] {
                std::lock_guard lock(mutex);
                zipper = shared;
                return zipper && zipper->bytesProcessed() > 0;
            }));
            zipper->cancel();
        }
        // The wait has a time limit, join() hasn't, so a stuck owner is reported first.
        EXPECT_TRUE(waitUntil([&] { return done.load(); }, 60000));
        owner.join();
        // The owner's reference went with its thread, so this drops the last one and the zipper is
        // destroyed on the main thread.
        shared.reset();
        EXPECT_EQ(finished.load(), !cancels);
        EXPECT_EQ(cancelled.load(), cancels);
        EXPECT_EQ(archiveLeft.load(), !cancels);
        settleEventLoop(); // notices of a zipper that went are dropped
    }
}

TEST(Zipper, destroyingARunningZipperStopsItQuietly)
{
    TempFolder temp;
    writeFiles(temp.file("Export"), {{"a.wav", randomBytes(1 << 20)}});
    RecordingZipperDelegate delegate;
    {
        // No output is set, so the archive would be Export.zip beside the folder. The block ends
        // in the middle of about a million one-byte steps, and the destructor must stop the work,
        // remove the partial archive and tell no end.
        ZEPZipper zipper(QUrl::fromLocalFile(temp.file("Export")));
        zipper.setDelegate(&delegate);
        zipper.setProcessingBytesSize(1);
        zipper.start();
        ASSERT_TRUE(waitUntil([&] { return zipper.bytesProcessed() > 0; }));
    }
    settleEventLoop();
    EXPECT_FALSE(delegate.ended());
    EXPECT_FALSE(QFile::exists(temp.file("Export.zip"))); // no half-written archive stays
}
