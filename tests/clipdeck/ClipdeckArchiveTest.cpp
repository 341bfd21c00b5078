// A board's export to a ".ckzip" archive and the import of board folders and unpacked
// archives as new boards: what the archive holds, what the export leaves behind when it
// finishes, is cancelled or fails, and what an import makes or refuses.
#include "clipdeck/CKClipdeck.h"

#include "ArchiveTestSupport.h"
#include "BoardTestSupport.h"
#include "audio/editor/CKAudioFileEditor.h"
#include "audio/files/ZEPAudioFile.h"
#include "clipdeck/CKStrayFiles.h"
#include "clipdeck/CKZipUnarchiver.h"
#include "platform/MainThread.h"
#include "platform/RegularFile.h"
#include "platform/codecs/AudioFixtures.h"
#include "support/SpecialFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

using namespace clipdeck::test;

namespace {

// Hard links refused while one lives, as on a file system without them: link() of this
// program fails with EPERM then (every other call goes to the C library).
std::atomic<bool> g_refuseLinks{false};

struct RefusedLinks {
    RefusedLinks() { g_refuseLinks = true; }
    ~RefusedLinks() { g_refuseLinks = false; }
};

} // namespace

extern "C" int link(const char* from, const char* to)
{
    if (g_refuseLinks.load()) {
        errno = EPERM;
        return -1;
    }
    static const auto next = reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "link"));
    return next(from, to);
}

namespace {

// Writes down what an export tells, on which thread; may act on a notice.
class RecordingExportDelegate : public CKClipdeckExportDelegate {
public:
    void clipdeckStartedExportingSounds(CKClipdeck*) override { note("start"); }
    void clipdeckStartedExportingFile(CKClipdeck*, const QString& name, std::size_t index) override
    {
        note(QStringLiteral("file %1 %2").arg(name).arg(index));
        if (onFile)
            onFile(index);
    }
    void clipdeckExportProgressUpdated(CKClipdeck*, float progress) override
    {
        std::lock_guard lock(mutex);
        ++progressUpdates;
        progressInRange = progressInRange && progress >= 0.0f && progress <= 1.0f;
        if (onProgress)
            onProgress();
    }
    void clipdeckFinishedExporting(CKClipdeck*) override { note("finish"); }
    void clipdeckExportDidCancel(CKClipdeck*) override { note("cancel"); }
    void clipdeckDidFailToExport(CKClipdeck*, const Error& failure) override
    {
        note("fail");
        std::lock_guard lock(mutex);
        error = failure;
    }

    QStringList notices() const
    {
        std::lock_guard lock(mutex);
        return notices_;
    }

    mutable std::mutex mutex;
    Error error;
    int progressUpdates = 0;
    bool progressInRange = true;
    bool onMainThread = false;
    std::function<void(std::size_t)> onFile;
    std::function<void()> onProgress;

private:
    void note(const QString& notice)
    {
        std::lock_guard lock(mutex);
        notices_ << notice;
        onMainThread = onMainThread || mainthread::isMainThread();
    }
    QStringList notices_;
};

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Swaps a file and a named pipe under one name, over and over, on a thread of its own, until
// stopped: what reads the file at any moment may find either. The file comes back each time as
// a second name of original.
class PipeSwapper {
public:
    PipeSwapper(const QString& target, const QString& original)
        : target_(QFile::encodeName(target)), original_(QFile::encodeName(original)),
          thread_([this] {
              const QByteArray pipe = target_ + ".next-pipe";
              const QByteArray file = target_ + ".next-file";
              for (long swap = 0; !stopped_.load(); ++swap) {
                  if (swap % 2 == 0) {
                      ::mkfifo(pipe.constData(), 0600);
                      ::rename(pipe.constData(), target_.constData());
                  } else {
                      ::link(original_.constData(), file.constData());
                      ::rename(file.constData(), target_.constData());
                  }
              }
          })
    {
    }
    ~PipeSwapper() { stop(); }
    void stop()
    {
        stopped_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Runs work on a thread of its own and waits for it (the main thread's events running);
    // false when it has not ended within a minute: it waits on a pipe no name leads to any
    // more, and is left to the end of the tests.
    bool endsWithoutWaitingOnThePipe(std::function<void()> work)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread worker([done, work = std::move(work)] {
            work();
            *done = true;
        });
        if (!waitUntil([&] { return done->load(); }, 60000)) {
            stop();
            worker.detach();
            return false;
        }
        worker.join();
        return true;
    }

private:
    QByteArray target_;
    QByteArray original_;
    std::atomic<bool> stopped_{false};
    std::thread thread_;
};

// Puts a named pipe in a file's place at the moment between each look at it (RegularFile's, that
// found the file) and what follows the look, and the file back before the next look: what
// looks and then opens by the path opens the pipe, every time. One at a time.
class PipeAfterEachLook {
public:
    PipeAfterEachLook(const QString& target, const QString& original)
    {
        target_ = QFile::encodeName(target);
        original_ = QFile::encodeName(original);
        RegularFile::setLookWatcher(&PipeAfterEachLook::watch);
    }
    ~PipeAfterEachLook()
    {
        RegularFile::setLookWatcher(nullptr);
        putFileBack();
    }
    PipeAfterEachLook(const PipeAfterEachLook&) = delete;
    PipeAfterEachLook& operator=(const PipeAfterEachLook&) = delete;

    // Runs work on a thread of its own and waits for it to end, the main thread's events
    // running. Whatever opens the pipe waits there for a writer: that open is let go at once
    // (a writer comes and goes, and the opener reads nothing), so the work ends either way,
    // and what it made of the pipe shows in its result. False when it did not end in a minute.
    static bool run(std::function<void()> work)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread worker([done, work = std::move(work)] {
            work();
            *done = true;
        });
        const bool ended = waitUntil([&] {
            letOpenerGo();
            return done->load();
        }, 60000);
        if (!ended)
            worker.detach(); // waits on a pipe that nothing opens any more
        else
            worker.join();
        return ended;
    }

private:
    static void watch(const QByteArray& path, bool looked)
    {
        if (path != target_)
            return;
        if (!looked) {
            putFileBack();
            return;
        }
        const QByteArray pipe = target_ + ".pipe";
        ::mkfifo(pipe.constData(), 0600);
        ::rename(pipe.constData(), target_.constData());
    }
    static void putFileBack()
    {
        const QByteArray file = target_ + ".file";
        ::link(original_.constData(), file.constData());
        ::rename(file.constData(), target_.constData());
    }
    // A writer's open without waiting succeeds only while a reader holds the pipe (or waits in
    // its open): it lets that open end, and the reader finds the pipe empty and closed.
    static void letOpenerGo()
    {
        const int writer = ::open(target_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
    }

    static inline QByteArray target_;
    static inline QByteArray original_;
};

// A live board at position 0 of the shell, with sounds made from the files given.
struct LiveBoard {
    LiveBoard()
    {
        shell.clipdecks << board;
        board->save();
    }
    std::shared_ptr<CKSoundCachedFileSource> add(const QString& file, std::size_t cell)
    {
        const auto sound = board->createSoundFromPath(file, cell);
        EXPECT_TRUE(sound && loadFeed(*sound)) << qPrintable(file);
        return sound;
    }
    // Loads the copy on the main thread and exports it on a thread of its own, as the shell
    // does, keeping the main thread's events running.
    bool exportTo(const QString& target, Error* error)
    {
        copy = CKClipdeck::copyForExport(*board, error);
        if (!copy)
            return false;
        copy->setExportDelegate(&delegate);
        std::atomic<bool> done{false};
        bool result = false;
        std::thread thread([&] {
            result = copy->exportToPath(target, error);
            done = true;
        });
        const bool ended = waitUntil([&] { return done.load(); }, 300000);
        thread.join();
        EXPECT_TRUE(ended);
        return result;
    }
    // A scratch folder of the export's, or its notes' folder, left in the boards folder.
    bool scratchExists() const { return !scratchFoldersIn(CKClipdeck::clipdecksFolder()).isEmpty(); }

    BoardsFolder folder;
    TestShell shell;
    TempFolder files;
    TempFolder out;
    std::shared_ptr<CKClipdeck> board = std::make_shared<CKClipdeck>();
    std::shared_ptr<CKClipdeck> copy;
    RecordingExportDelegate delegate;
};

// What an archive's unpacking and import came to.
struct ArchiveImport {
    QString unpacked;
    std::shared_ptr<CKClipdeck> imported;
    Error error;
};

// The archive unpacked by the unarchiver and its folder imported, as the shell has it done.
ArchiveImport importArchive(const QString& archive)
{
    struct Importer : CKZipUnarchiverDelegate {
        void zipUnarchiverDidUnarchiveURL(CKZipUnarchiver*, const QUrl& url) override
        {
            result.unpacked = url.toLocalFile();
            result.imported = CKClipdeck::importUnpackedArchiveAtPath(result.unpacked, &result.error);
        }
        void zipUnarchiverDidFailToUnarchiveFile(CKZipUnarchiver*, const QString&, const Error& failure) override
        {
            result.error = failure;
        }
        void zipUnarchiverDidCancel(CKZipUnarchiver*) override { ended = true; }
        void zipUnarchiverDidFinish(CKZipUnarchiver*) override { ended = true; }
        ArchiveImport result;
        bool ended = false;
    } importer;
    CKZipUnarchiver unarchiver;
    unarchiver.setDelegate(&importer);
    unarchiver.importFile(archive);
    EXPECT_TRUE(waitUntil([&] { return importer.ended; }, 60000));
    return importer.result;
}

} // namespace

// The archive of a two-sound board holds its document, cached files with their settings and
// AAC copies, named so that other zip tools read a Japanese sound's name as it is; the last
// second's rename is in it; an old file at the target reaches the Trash only once the new
// archive is complete; nothing of the live board changes, nor a folder of the user's named
// "Export" in the boards folder, and no scratch folder is left.
TEST(ClipdeckExport, aTwoSoundBoardBecomesAnArchiveWithAACCopiesAndTheLiveBoardStaysAsItWas)
{
    LiveBoard live;
    const QString usersExport = CKClipdeck::clipdecksFolder() + "/Export/0.clipdeck/Contents.xml";
    BoardsFolder::touch(usersExport, "the user's");
    const auto drum = live.add(makeAppleLossless(live.files, "drum.m4a"), 0);
    const QString suzu = QStringLiteral("\u9234"); // "bell"
    const auto bell = live.add(makeAAC(live.files, suzu + ".m4a", 44100), 5);
    drum->setEditorSettings({{"Kept", 7}});
    drum->saveEditorSettings();
    ASSERT_TRUE(live.board->save());
    live.board->setName("Show night");
    ASSERT_TRUE(live.board->needsSave()) << "a rename whose save is still pending";
    const QString target = live.out.file("Show.ckzip");
    BoardsFolder::touch(target, "the old archive");
    QStringList trashedDuringExport;
    live.delegate.onFile = [&](std::size_t) { trashedDuringExport << trashedNames(); };

    Error error;
    ASSERT_TRUE(live.exportTo(target, &error)) << qPrintable(error.description());
    const FileTree liveFolder = readTree(live.board->path());

    EXPECT_EQ(live.delegate.notices(), QStringList({"start", "file drum 0", "file " + suzu + " 1", "finish"}));
    EXPECT_FALSE(live.delegate.onMainThread);
    EXPECT_TRUE(live.delegate.progressInRange);
    EXPECT_TRUE(trashedDuringExport.isEmpty()) << "the old file stays until the new archive is complete";
    EXPECT_EQ(trashedNames(), QStringList({"Show.ckzip"}));
    EXPECT_EQ(namesIn(live.out.path()), QStringList({"Show.ckzip"})) << "no temporary file beside it";
    EXPECT_FALSE(live.scratchExists());
    EXPECT_EQ(fileBytes(usersExport), "the user's");

    const QString d = drum->uuid(), b = bell->uuid();
    QStringList expected = {"0.clipdeck/Cache/" + b + "-" + suzu + ".m4a", "0.clipdeck/Cache/" + d + "-drum.m4a",
                            "0.clipdeck/Cache/" + d + "-drum.m4a.settings", "0.clipdeck/Contents.xml",
                            "0.clipdeck/Prerendered/" + b + "-" + suzu + ".m4a",
                            "0.clipdeck/Prerendered/" + d + "-drum.m4a"};
    expected.sort();
    EXPECT_EQ(unzipList(target), expected);
    const StoredFlags utf8{kUtf8NameFlag, kUtf8NameFlag};
    EXPECT_EQ(storedFlags(target).at("0.clipdeck/Cache/" + b + "-" + suzu + ".m4a"), utf8);
    EXPECT_EQ(storedFlags(target).at("0.clipdeck/Prerendered/" + b + "-" + suzu + ".m4a"), utf8);
    TempFolder unpacked;
    ASSERT_TRUE(unzipInto(target, unpacked.path()));
    const QString folder = unpacked.path() + "/0.clipdeck/";
    for (const auto& sound : {drum, bell}) {
        const QString copy = folder + "Prerendered/" + sound->uuid() + "-" + sound->name() + ".m4a";
        const ProbedStream stream = probeAudio(copy);
        EXPECT_EQ(stream.codec, "aac");
        EXPECT_EQ(stream.sampleRate, 44100);
        EXPECT_EQ(stream.channels, 2);
        // Every frame of the sound, none left out at its start or end (as the program reads
        // them: the tool does not trim the encoder's padding).
        const std::unique_ptr<ZEPAudioFile> copied = ZEPAudioFile::initWithPath(copy, 0, false);
        ASSERT_TRUE(copied);
        EXPECT_EQ(copied->packetCount(), sound->editor()->totalSampleCount()) << qPrintable(sound->name());
    }
    EXPECT_EQ(fileBytes(folder + "Cache/" + d + "-drum.m4a"), fileBytes(drum->fullCachePath()));
    const QByteArray document = fileBytes(folder + "Contents.xml");
    EXPECT_TRUE(document.contains("name=\"Show night\""));
    EXPECT_TRUE(document.contains("prerendered=\"true\""));
    EXPECT_TRUE(document.contains(("prerenderedPath=\"Prerendered/" + d + "-drum.m4a\"").toUtf8()));

    // The live board: nothing written, renamed or deleted by the export; afterwards it counts
    // as prerendered, and its document names no AAC copy (those are the archive's alone).
    EXPECT_EQ(readTree(live.board->path()), liveFolder);
    EXPECT_FALSE(liveFolder.count("Prerendered/"));
    live.board->adoptExportResults(*live.copy);
    EXPECT_TRUE(live.board->prerendered());
    EXPECT_TRUE(drum->prerenderedPath().isEmpty());
    ASSERT_TRUE(live.board->save());
    EXPECT_FALSE(fileBytes(live.board->path() + "/Contents.xml").contains("Prerendered/"));
    EXPECT_TRUE(live.copy->exportLeftOut().isEmpty());
}

// A sound whose file is missing, is a named pipe (never opened: its copy would wait for a
// writer) or cannot be read (a loop of links) is left out of the archive and named with why;
// the rest of the board goes in, and the archive's document names only what the archive holds.
TEST(ClipdeckExport, soundsWhoseFilesCannotBeReadAreLeftOutNamedAndTheRestGoesIn)
{
    LiveBoard live;
    const auto drum = live.add(makeAppleLossless(live.files, "drum.m4a"), 0);
    const auto gone = live.add(makeAppleLossless(live.files, "gone.m4a"), 1);
    const auto piped = live.add(makeAppleLossless(live.files, "piped.m4a"), 2);
    const auto looped = live.add(makeAppleLossless(live.files, "looped.m4a"), 3);
    ASSERT_TRUE(QFile::remove(gone->fullCachePath()));
    ASSERT_TRUE(QFile::remove(piped->fullCachePath()));
    makeSpecialFile(SpecialFile::NamedPipe, piped->fullCachePath());
    ASSERT_TRUE(QFile::remove(looped->fullCachePath()));
    ASSERT_TRUE(QFile::link(looped->fullCachePath(), looped->fullCachePath()));
    const QString target = live.out.file("Show.ckzip");

    Error error;
    ASSERT_TRUE(live.exportTo(target, &error)) << qPrintable(error.description());
    EXPECT_EQ(live.delegate.notices().last(), "finish");
    EXPECT_EQ(live.copy->exportLeftOut(),
              QStringList({QStringLiteral("The sound \u201cgone\u201d is not in the archive, as its file \u201c%1\u201d "
                                          "cannot be used: it is not there.")
                               .arg(gone->cachePath()),
                           QStringLiteral("The sound \u201cpiped\u201d is not in the archive, as its file \u201c%1\u201d "
                                          "cannot be used: it is a named pipe, not a regular file.")
                               .arg(piped->cachePath()),
                           QStringLiteral("The sound \u201clooped\u201d is not in the archive, as its file \u201c%1\u201d "
                                          "cannot be used: it cannot be read (%2).")
                               .arg(looped->cachePath(), QString::fromLocal8Bit(std::strerror(ELOOP)))}));
    const Error told = live.copy->exportLeftOutError();
    EXPECT_EQ(told.localizedDescription,
              QStringLiteral("The clipdeck \u201c%1\u201d was exported without 3 of its sounds.").arg(live.copy->name()));
    EXPECT_EQ(told.localizedFailureReason, live.copy->exportLeftOut().join('\n'));

    const QString d = drum->uuid();
    QStringList expected = {"0.clipdeck/Cache/" + d + "-drum.m4a", "0.clipdeck/Contents.xml",
                            "0.clipdeck/Prerendered/" + d + "-drum.m4a"};
    EXPECT_EQ(unzipList(target), expected);
    TempFolder unpacked;
    ASSERT_TRUE(unzipInto(target, unpacked.path()));
    QFile document(unpacked.path() + "/0.clipdeck/Contents.xml");
    ASSERT_TRUE(document.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&document);
    QStringList named;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != QLatin1String("sound"))
            continue;
        for (const char* attribute : {"path", "prerenderedPath"})
            named << "0.clipdeck/" + reader.attributes().value(attribute).toString();
    }
    named.sort();
    expected.removeOne("0.clipdeck/Contents.xml");
    EXPECT_EQ(named, expected) << "the document names what the archive holds, and only that";
}

TEST(ClipdeckExport, anEmptyBoardGivesAnArchiveOfItsDocumentAlone)
{
    LiveBoard live;
    const QString target = live.out.file("Empty.ckzip");
    Error error;
    ASSERT_TRUE(live.exportTo(target, &error)) << qPrintable(error.description());
    EXPECT_EQ(unzipList(target), QStringList({"0.clipdeck/Contents.xml"}));
    EXPECT_EQ(live.delegate.notices(), QStringList({"start", "finish"}));
    EXPECT_FLOAT_EQ(live.copy->exportProgress(), 0.0f) << "0 of 0 sounds";

    // A name the file system's limit only just holds is written all the same (its temporary
    // name is cut to fit).
    const QString longTarget = live.out.file(QString(249, u'e') + ".ckzip");
    ASSERT_TRUE(live.exportTo(longTarget, &error)) << qPrintable(error.description());
    EXPECT_EQ(unzipList(longTarget), QStringList({"0.clipdeck/Contents.xml"}));
    EXPECT_EQ(QDir(live.out.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary is left";
}

// On a file system without hard links the old file cannot get a second name: it goes to the
// Trash itself (not a copy written only to be trashed) just before the new archive takes its
// name, and nothing is left beside it.
TEST(ClipdeckExport, onAFileSystemWithoutHardLinksTheOldFileItselfGoesToTheTrash)
{
    LiveBoard live;
    const QString target = live.out.file("Show.ckzip");
    BoardsFolder::touch(target, "the old archive");
    const ino_t oldFile = inodeOf(target);
    Error error;
    {
        const RefusedLinks refused;
        ASSERT_TRUE(live.exportTo(target, &error)) << qPrintable(error.description());
    }
    EXPECT_EQ(unzipList(target), QStringList({"0.clipdeck/Contents.xml"}));
    EXPECT_EQ(namesIn(live.out.path()), QStringList({"Show.ckzip"})) << "no temporary or second name beside it";
    ASSERT_EQ(trashedNames(), QStringList({"Show.ckzip"}));
    const QFileInfo trashed(qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/Show.ckzip");
    EXPECT_EQ(fileBytes(trashed.filePath()), "the old archive");
    EXPECT_EQ(inodeOf(trashed.filePath()), oldFile) << "the old file itself, not a copy";
}

// Cancelled while the second sound renders: no archive, no scratch folder, no error, the old
// file where it was.
TEST(ClipdeckExport, aCancelDuringARenderLeavesNothingAndKeepsTheOldFile)
{
    LiveBoard live;
    live.add(makeAppleLossless(live.files, "drum.m4a"), 0);
    live.add(makeAppleLossless(live.files, "long.m4a", 44100 * 120), 1);
    const QString target = live.out.file("Show.ckzip");
    BoardsFolder::touch(target, "the old archive");
    std::atomic<bool> secondStarted{false};
    live.delegate.onFile = [&](std::size_t index) { secondStarted = index == 1; };
    live.delegate.onProgress = [&] {
        if (secondStarted.exchange(false))
            mainthread::post([&] { live.copy->cancelExport(); });
    };

    Error error;
    EXPECT_FALSE(live.exportTo(target, &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(live.delegate.notices(), QStringList({"start", "file drum 0", "file long 1", "cancel"}));
    EXPECT_GE(live.delegate.progressUpdates, 1) << "cancelled mid-render";
    EXPECT_EQ(fileBytes(target), "the old archive");
    EXPECT_EQ(namesIn(live.out.path()), QStringList({"Show.ckzip"}));
    EXPECT_TRUE(trashedNames().isEmpty());
    EXPECT_FALSE(live.scratchExists());
}

// A sound's file swapped for a named pipe between the export's look at it and its open: the
// export opens each file once, without waiting and only as a regular file, so it never takes
// or waits on the pipe; it ends with the sound left out and named.
TEST(ClipdeckExport, aFileSwappedForANamedPipeAfterTheLookIsLeftOutAndNeverHoldsTheExport)
{
    LiveBoard live;
    const auto drum = live.add(makeAppleLossless(live.files, "drum.m4a"), 0);
    const QString original = live.files.file("original.m4a");
    ASSERT_TRUE(QFile::copy(drum->fullCachePath(), original));
    Error error;
    // The copy is loaded here, on the main thread, as the shell loads it.
    live.copy = CKClipdeck::copyForExport(*live.board, &error);
    ASSERT_TRUE(live.copy) << qPrintable(error.description());
    bool exported = false;
    {
        PipeAfterEachLook swap(drum->fullCachePath(), original);
        ASSERT_TRUE(PipeAfterEachLook::run([&] { exported = live.copy->exportToPath(live.out.file("Show.ckzip"), &error); }))
            << "the export waited on the pipe";
    }
    EXPECT_TRUE(exported) << qPrintable(error.description());
    EXPECT_EQ(live.copy->exportLeftOut(),
              QStringList(QStringLiteral("The sound \u201cdrum\u201d is not in the archive, as its file \u201c%1\u201d "
                                         "cannot be used: %2.")
                              .arg(drum->cachePath(), specialFileClause(SpecialFile::NamedPipe))));
}

// A failure (a target folder that does not exist) is one error, told once and last, with
// nothing left behind.
TEST(ClipdeckExport, aFailureIsOneErrorAndLeavesNothingBehind)
{
    LiveBoard live;
    live.add(makeAppleLossless(live.files, "drum.m4a"), 0);
    BoardsFolder::touch(live.out.file("Show.ckzip"), "the old archive");
    Error error;
    EXPECT_FALSE(live.exportTo(live.out.file("missing/Show.ckzip"), &error));
    EXPECT_EQ(error.domain, Error::POSIXDomain);
    EXPECT_FALSE(error.localizedDescription.isEmpty());
    const QStringList notices = live.delegate.notices();
    EXPECT_EQ(notices.count("fail"), 1);
    EXPECT_EQ(notices.last(), "fail");
    EXPECT_EQ(live.delegate.error.code, error.code);
    EXPECT_EQ(fileBytes(live.out.file("Show.ckzip")), "the old archive");
    EXPECT_EQ(namesIn(live.out.path()), QStringList({"Show.ckzip"}));
    EXPECT_TRUE(trashedNames().isEmpty());
    EXPECT_FALSE(live.scratchExists());
}

// An exported archive, unpacked by the unarchiver and imported, is a new board whose sounds
// have fresh uuids and cache files of those names, and load; the temporary folder goes.
TEST(ClipdeckImport, anUnpackedArchiveBecomesANewBoardWithFreshSoundsAndNoTemporaryFolder)
{
    LiveBoard live;
    const auto drum = live.add(makeAppleLossless(live.files, "drum.m4a"), 0);
    const QString bellSource = makeWAV(live.files, "bell.wav");
    live.add(bellSource, 3); // converted into the cache
    const QString archive = live.out.file("Party.ckzip");
    Error error;
    ASSERT_TRUE(live.exportTo(archive, &error)) << qPrintable(error.description());

    const ArchiveImport importer = importArchive(archive);
    ASSERT_TRUE(importer.imported) << qPrintable(importer.error.description());
    live.shell.clipdecks << importer.imported;

    const std::shared_ptr<CKClipdeck>& board = importer.imported;
    EXPECT_EQ(board->path(), CKClipdeck::pathForBundleAtIndex(1));
    EXPECT_EQ(board->name(), "Party");
    EXPECT_FALSE(QFileInfo::exists(importer.unpacked)) << "the temporary folder is gone";
    ASSERT_EQ(board->numberOfSounds(), 2u);
    QStringList expectedCache;
    for (std::size_t cell : {0u, 3u}) {
        auto* sound = dynamic_cast<CKSoundCachedFileSource*>(board->soundAtIndex(cell).get());
        ASSERT_TRUE(sound);
        EXPECT_NE(sound->uuid(), live.board->soundAtIndex(cell)->uuid());
        EXPECT_TRUE(QFileInfo::exists(sound->fullCachePath())) << qPrintable(sound->fullCachePath());
        EXPECT_TRUE(loadFeed(*sound)) << qPrintable(sound->name());
        // The round trip keeps every frame, and the sound plays every one.
        auto* liveSound = dynamic_cast<CKSoundCachedFileSource*>(live.board->soundAtIndex(cell).get());
        const StereoAudio original = decodeWithFFmpeg(cell == 3 ? bellSource : liveSound->fullCachePath());
        const StereoAudio imported = decodeWithFFmpeg(sound->fullCachePath());
        EXPECT_TRUE(imported.left == original.left && imported.right == original.right) << qPrintable(sound->name());
        EXPECT_EQ(sound->editor()->totalLengthVisible(false), SInt64(original.frames())) << qPrintable(sound->name());
    }
    EXPECT_TRUE(fileBytes(board->path() + "/Contents.xml").contains(board->soundAtIndex(0)->uuid().toUtf8()))
        << "the document names the new uuids at once";
    EXPECT_TRUE(QFileInfo::exists(drum->fullCachePath())) << "the live board keeps its files";
    EXPECT_EQ(scratchFoldersIn(CKClipdeck::clipdecksFolder()), QStringList()) << "no staging or notes' folder stays";
}

// An archive holding two files whose names are one name written in two Unicode forms, neither
// of them its document's: its import leaves both as they are (and says so), under its
// sound's new uuid, and so does every start after it: neither goes to the Trash, nor is told
// as what an import left.
TEST(ClipdeckImport, anArchivesFilesOfOneNameInTwoUnicodeFormsStayThroughTheStartsAfterIt)
{
    BoardsFolder boards;
    TestShell shell;
    TempFolder files;
    const QString uuid = "C0000000-0000-4000-8000-00000000000C";
    // One letter with two accents: composed in the document, in two other orders on disk.
    const QString named = QString::fromUtf8("\u1ec7.wav");
    const QStringList written{QString::fromUtf8("\u00ea\u0323.wav"), QString::fromUtf8("\u1eb9\u0302.wav")};
    std::vector<ArchiveEntry> entries{
        {"Show.clipdeck/Contents.xml", contentsXML("Show", {"0|bell|" + uuid + "|Cache/" + uuid + "-" + named})}};
    for (const QString& name : written)
        entries.push_back({"Show.clipdeck/Cache/" + uuid + "-" + name, name.toUtf8()});
    writeArchive(files.file("Party.ckzip"), entries);

    const ArchiveImport import = importArchive(files.file("Party.ckzip"));
    ASSERT_TRUE(import.imported) << qPrintable(import.error.description());
    shell.clipdecks << import.imported;
    const QString cache = import.imported->cachedPath();
    const QString renamed = import.imported->soundAtIndex(0)->uuid();
    ASSERT_NE(renamed, uuid);
    const auto expectBothAsWritten = [&] {
        QStringList expected;
        for (const QString& name : written)
            expected << renamed + "-" + name;
        expected.sort();
        EXPECT_EQ(QDir(cache).entryList(QDir::Files, QDir::Name), expected);
        for (const QString& name : written)
            EXPECT_EQ(fileBytes(cache + "/" + renamed + "-" + name), name.toUtf8()) << "each holds what it held";
    };
    CKStrayFiles::waitUntilDone();
    expectBothAsWritten();
    ASSERT_TRUE(waitUntil([&] { return !shell.errors.empty(); }));
    EXPECT_TRUE(shell.errors.front().localizedFailureReason.contains("they are left as they are"))
        << qPrintable(shell.errors.front().localizedFailureReason);

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        shell.clipdecks.clear();
        QList<CKLeftover> told;
        QList<Error> failures;
        shell.clipdecks = CKClipdeck::loadAllClipdecks(&failures, &told);
        ASSERT_EQ(shell.clipdecks.size(), 1);
        EXPECT_TRUE(told.isEmpty()) << qPrintable(CKLeftovers::alert(told).localizedFailureReason);
        CKStrayFiles::waitUntilDone();
        expectBothAsWritten();
        EXPECT_TRUE(trashedNames().isEmpty()) << qPrintable(trashedNames().join(", "));
    }
}

// Folders coming in: copied or moved, named after the folder unless its name holds the
// board's uuid; a damaged one is one error and no board, and a moved one goes back.
TEST(ClipdeckImport, aFolderIsCopiedOrMovedInAndADamagedOneLeavesNoBoard)
{
    const QString uuid = "B0000000-0000-4000-8000-00000000000B";
    const QByteArray good = "<clipdeck uuid=\"" + uuid.toUtf8()
        + "\" formatVersion=\"2\" name=\"Stored\"><rows>4</rows><columns>8</columns><sounds prerendered=\"false\"/></clipdeck>";
    struct Case {
        const char* what;
        QString folderName;
        bool makeCopy;
        QByteArray document;
        QString name; // empty: not imported
        // A named pipe and a socket beside its sound: no part of the board, and never opened
        // (the copy of a pipe would wait for a writer).
        bool specialFiles = false;
    };
    const std::vector<Case> cases = {
        {"a copied folder", "Gig.clipdeck", true, good, "Gig"},
        {"a copied folder holding a named pipe and a socket", "Gig.clipdeck", true, good, "Gig", true},
        {"a moved folder", "Gig.clipdeck", false, good, "Gig"},
        {"a folder named with the uuid", uuid + ".clipdeck", true, good, "Stored"},
        {"a damaged copied folder", "Gig.clipdeck", true, "<clipdeck", {}},
        {"a damaged moved folder", "Gig.clipdeck", false, "<clipdeck", {}},
    };
    for (const Case& c : cases) {
        BoardsFolder boards;
        TestShell shell;
        TempFolder place;
        const QString source = place.path() + "/" + c.folderName;
        BoardsFolder::touch(source + "/Contents.xml", c.document);
        BoardsFolder::touch(source + "/Cache/x.wav");
        if (c.specialFiles) {
            makeSpecialFile(SpecialFile::NamedPipe, source + "/Cache/pipe.wav");
            makeSpecialFile(SpecialFile::Socket, source + "/Cache/socket.wav");
        }
        Error error;
        const std::shared_ptr<CKClipdeck> board = CKClipdeck::importClipdeckAtPath(source, c.makeCopy, &error);
        if (c.name.isEmpty()) {
            EXPECT_FALSE(board) << c.what;
            EXPECT_EQ(error.domain, CKClipdeck::ErrorDomain) << c.what;
            EXPECT_TRUE(boards.folderNames().isEmpty()) << c.what << ": no half-made board";
            EXPECT_TRUE(QFileInfo::exists(source + "/Contents.xml")) << c.what << ": the source is where it was";
            continue;
        }
        ASSERT_TRUE(board) << c.what << ": " << qPrintable(error.description());
        EXPECT_EQ(board->name(), c.name) << c.what;
        EXPECT_EQ(boards.folderNames(), QStringList({"0.clipdeck"})) << c.what;
        EXPECT_EQ(QFileInfo::exists(source), c.makeCopy) << c.what;
        if (c.specialFiles) {
            const QStringList cache =
                QDir(board->path() + "/Cache").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
            EXPECT_FALSE(cache.contains("pipe.wav") || cache.contains("socket.wav")) << cache.join(", ").toStdString();
        }
    }
}

// What is no board folder is refused for what it is, never opened: a named pipe under a board
// folder's name, a folder whose document is a named pipe, a folder without a document, nothing.
TEST(ClipdeckImport, aPathThatIsNoBoardFolderIsRefusedForWhatItIs)
{
    BoardsFolder boards;
    TestShell shell;
    TempFolder place;
    makeSpecialFile(SpecialFile::NamedPipe, place.file("p.clipdeck"));
    ASSERT_TRUE(QDir().mkpath(place.file("d.clipdeck")));
    makeSpecialFile(SpecialFile::NamedPipe, place.file("d.clipdeck/Contents.xml"));
    ASSERT_TRUE(QDir().mkpath(place.file("Nothing.clipdeck/Cache")));
    const struct {
        const char* folder;
        QString why;
    } cases[] = {
        {"p.clipdeck", "\u201cp.clipdeck\u201d is a named pipe, not a clipdeck folder."},
        {"d.clipdeck", "The clipdeck document (Contents.xml) in \u201cd.clipdeck\u201d cannot be read: it is a named "
                       "pipe, not a regular file."},
        {"Nothing.clipdeck", "\u201cNothing.clipdeck\u201d holds no clipdeck: there is no clipdeck document "
                             "(Contents.xml) in it."},
        {"gone.clipdeck", "\u201cgone.clipdeck\u201d is not there."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        Error error;
        EXPECT_FALSE(CKClipdeck::importClipdeckAtPath(place.file(c.folder), true, &error));
        EXPECT_EQ(error.localizedFailureReason, c.why);
        EXPECT_TRUE(boards.folderNames().isEmpty());
    }
}

// What a board's load tells while it is brought in names it as it will be named (its folder's
// name), not by the name its document gives.
TEST(ClipdeckImport, theLoadOfABoardBroughtInNamesItAsItWillBeNamed)
{
    BoardsFolder boards;
    TestShell shell;
    TempFolder place;
    const QString uuid = "C0000000-0000-4000-8000-00000000000C";
    BoardsFolder::touch(place.file("Gig.clipdeck/Contents.xml"),
                        contentsXML("Stored", {"0|Gone|" + uuid + "|Cache/" + uuid + "-gone.m4a"}));
    Error error;
    const std::shared_ptr<CKClipdeck> board = CKClipdeck::importClipdeckAtPath(place.file("Gig.clipdeck"), true, &error);
    ASSERT_TRUE(board) << qPrintable(error.description());
    shell.clipdecks << board;
    EXPECT_EQ(board->name(), "Gig");
    ASSERT_TRUE(waitUntil([&] { return !shell.errors.empty(); }));
    const QString told = shell.errors.front().localizedFailureReason;
    EXPECT_TRUE(told.startsWith("The sound \u201cGone\u201d in the clipdeck \u201cGig\u201d cannot play")) << qPrintable(told);
}

// A sound whose file in a board folder brought in is a named pipe is told as one, whether the
// folder is copied in (the copy leaves the pipe out) or moved in: never as a missing file.
TEST(ClipdeckImport, aSoundWhoseFileIsANamedPipeInABoardBroughtInIsToldAsOne)
{
    for (const bool makeCopy : {true, false}) {
        SCOPED_TRACE(makeCopy ? "copied" : "moved");
        BoardsFolder boards;
        TestShell shell;
        TempFolder place;
        const QString uuid = "D0000000-0000-4000-8000-00000000000D";
        const QString file = "Cache/" + uuid + "-pipe.m4a";
        BoardsFolder::touch(place.file("Gig.clipdeck/Contents.xml"), contentsXML("Gig", {"0|Pipe|" + uuid + "|" + file}));
        ASSERT_TRUE(QDir().mkpath(place.file("Gig.clipdeck/Cache")));
        makeSpecialFile(SpecialFile::NamedPipe, place.file("Gig.clipdeck/" + file));
        Error error;
        const std::shared_ptr<CKClipdeck> board = CKClipdeck::importClipdeckAtPath(place.file("Gig.clipdeck"), makeCopy, &error);
        ASSERT_TRUE(board) << qPrintable(error.description());
        shell.clipdecks << board;
        ASSERT_TRUE(waitUntil([&] { return !shell.errors.empty(); }));
        EXPECT_EQ(shell.errors.front().localizedFailureReason,
                  "The sound \u201cPipe\u201d in the clipdeck \u201cGig\u201d cannot play its file \u201c" + file +
                      "\u201d: " + specialFileClause(SpecialFile::NamedPipe) + ".");
    }
}

// A board folder's file swapped for a named pipe while the folder is copied in: the copy opens
// each file once and only as a regular file, so it never waits on the pipe; it ends each time.
TEST(ClipdeckImport, aFileSwappedForANamedPipeDuringTheFolderCopyNeverHoldsIt)
{
    BoardsFolder boards;
    TestShell shell;
    TempFolder place;
    const QString source = place.file("Gig.clipdeck");
    BoardsFolder::touch(source + "/Contents.xml", contentsXML("Gig", {}));
    ASSERT_TRUE(QDir().mkpath(source + "/Cache"));
    BoardsFolder::touch(place.file("audio.wav"), QByteArray(1 << 16, 'a'));
    PipeSwapper swapper(source + "/Cache/x.wav", place.file("audio.wav"));
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::optional<CKClipdeck::ImportPlan> plan = CKClipdeck::planImport(source, true, nullptr);
        ASSERT_TRUE(plan);
        ASSERT_TRUE(swapper.endsWithoutWaitingOnThePipe([&plan] { plan->staged = CKClipdeck::stageImport(*plan); }))
            << "the copy waited on the pipe at attempt " << attempt;
        QDir(plan->staging).removeRecursively();
    }
}

// With 64 boards an import is refused without an error; an unpacked archive that does not
// come in loses its temporary folder.
TEST(ClipdeckImport, theSixtyFifthBoardIsRefusedQuietlyAndAnUnpackedFolderStillGoes)
{
    BoardsFolder boards;
    TestShell shell;
    for (std::size_t i = 0; i < CKClipdeck::kMaximumClipdecks - 1; ++i)
        shell.clipdecks << std::make_shared<CKClipdeck>();
    TempFolder place;
    const QString first = place.path() + "/One.clipdeck";
    const QString second = place.path() + "/Two.clipdeck";
    for (const QString& folder : {first, second}) {
        BoardsFolder::touch(folder + "/Contents.xml",
                            "<clipdeck formatVersion=\"2\"><rows>4</rows><columns>8</columns><sounds/></clipdeck>");
    }
    Error error;
    const std::shared_ptr<CKClipdeck> board = CKClipdeck::importUnpackedArchiveAtPath(first, &error);
    ASSERT_TRUE(board) << qPrintable(error.description());
    shell.clipdecks << board;
    EXPECT_FALSE(CKClipdeck::importUnpackedArchiveAtPath(second, &error));
    EXPECT_FALSE(error);
    EXPECT_TRUE(namesIn(place.path()).isEmpty()) << "neither temporary folder is left";
}
