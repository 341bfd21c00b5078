// Hostile boards, archives and folders through the real program: the boards it finds at start
// and the archives and folders it is asked to import. Each is refused with one message that
// names it, nothing is written outside the data folder, and the next start finds nothing to
// complain about. Without a sound device the program says so once its window is up: that
// line marks the end of a start.
// Hostile side files of a board's sounds, at start and in an imported archive, are set aside
// with one message each names, while the board's sounds play on a JACK server of the test's
// own and the program's main thread never stalls as the board loads.
#include "../zip/ArchiveTestSupport.h"
#include "ProgramBoard.h"
#include "ProgramRun.h"
#include "ProgramStallProbe.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include "app/shell/CKSingleInstance.h"
#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKScratchFolders.h"
#include "platform/FoundationExtensions.h"
#include "platform/PropertyList.h"
#include "support/HostileDocuments.h"
#include "support/JackTestServer.h"
#include "support/SanitizedBuild.h"
#include "support/SpecialFiles.h"
#include "support/QStringPrinter.h"
#include "../clipdeck/BoardTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace clipdeck::test;

namespace {

const QString kCannotPlay = QStringLiteral("Clipdeck cannot play sound.");

// The longest a board's load may hold the program's main thread. Under the sanitizers every
// allocation and memory access costs several times as much, and the loads of the sounds'
// feeds, which a board's load takes its turns for, come near 100 ms on a loaded machine: the
// bound is checked at the program's own speed in the build without them (this test runs
// there too), and kept within reach of a side file read on the main thread (seconds) here.
constexpr std::chrono::milliseconds kLoadStallBound{clipdeck::test::kSanitizedBuild ? 250 : 50};
const QString kProgramClass = QStringLiteral("clipdeck");

QByteArray grid() { return "<rows>4</rows><columns>8</columns>"; }

// A board document whose elements nest `depth` levels deep.
QByteArray nestedDocument(int depth) { return "<clipdeck>" + grid() + nestedElements(depth) + "</clipdeck>"; }

// A board folder whose document holds `contents`, padded (sparse) to `size` bytes when given.
void writeBoardFolder(const QString& folder, const QByteArray& contents, qint64 size = 0)
{
    QDir().mkpath(folder + "/Cache");
    QFile document(folder + "/Contents.xml");
    ASSERT_TRUE(document.open(QIODevice::WriteOnly));
    document.write(contents);
    if (size > 0)
        ASSERT_TRUE(document.resize(size));
}

// Writes the archive, then renames its entry "Show.clipdeck/aXb" to hold `name` as stored bytes.
void writeArchiveNaming(const QString& path, const QByteArray& name)
{
    writeArchive(path, {{"Show.clipdeck/Contents.xml", "<clipdeck>" + grid() + "</clipdeck>"},
                        {"Show.clipdeck/Cache/aXb.wav", "audio"}});
    QFile archive(path);
    ASSERT_TRUE(archive.open(QIODevice::ReadWrite));
    QByteArray bytes = archive.readAll();
    bytes.replace("aXb", name);
    archive.seek(0);
    archive.write(bytes);
}

} // namespace

TEST(HostileInput, EachIsRefusedWithOneMessageNamingItAndTheNextStartIsClean)
{
    if (machineHasSoundCards())
        GTEST_SKIP() << "this machine has sound cards: the start has no line that marks its end";
    TempFolder home, outside;
    const QString temporary = home.file("tmp");
    QDir().mkpath(temporary);
    ProgramRun run(home.path());
    const QString boards = run.boardsFolder();

    // What the start finds: one good board, hostile ones, and what runs killed mid-way left.
    writeBoardFolder(boards + "/0.clipdeck", "<clipdeck name=\"Good\">" + grid() + "</clipdeck>");
    writeBoardFolder(boards + "/1.clipdeck", nestedDocument(1000000));
    writeBoardFolder(boards + "/2.clipdeck", entityBomb("clipdeck", grid()));
    QFile(boards + "/3.clipdeck").open(QIODevice::WriteOnly); // a plain file under a board's name
    QDir().mkpath(boards + "/4.clipdeck/Cache");                // a folder without a document
    writeBoardFolder(boards + "/5.clipdeck", "<clipdeck>", qint64(100) << 20);
    writeBoardFolder(boards + "/" + CKScratchFolders::newName(CKScratchFolders::Export) + "/0.clipdeck", "<clipdeck/>");
    writeBoardFolder(boards + "/" + CKScratchFolders::newName(CKScratchFolders::Import), "<clipdeck>");
    writeBoardFolder(temporary + "/" + CKScratchFolders::newName(CKScratchFolders::Unpacking) + "/Show.clipdeck", "<clipdeck>");

    // What it is asked to import: each with the message that names it.
    struct Import {
        QString file;
        std::function<void(const QString&)> make;
        QString said;
    };
    const auto board = [](const QByteArray& document, int level = 0) {
        return [document, level](const QString& path) {
            writeArchive(path, {{"Show.clipdeck/Contents.xml", document, level}, {"Show.clipdeck/Cache/", {}}});
        };
    };
    const auto refusedAtLoad = [](const QString& name) {
        return QStringLiteral("The clipdeck \"%1\" could not be imported.").arg(name);
    };
    const auto refusedAtUnpacking = [](const QString& file) {
        return QStringLiteral("Could not unarchive \u201c%1\u201d").arg(file);
    };
    std::vector<Import> imports;
    for (int depth : {1000, 10000, 100000, 1000000}) {
        const QString name = QStringLiteral("Deep %1").arg(depth);
        imports.push_back({name + ".ckzip", board(nestedDocument(depth)), refusedAtLoad(name)});
    }
    imports.push_back({"Entities.ckzip", board(entityBomb("clipdeck", grid()), 9), refusedAtLoad("Entities")});
    imports.push_back({"Huge document.ckzip", board("<clipdeck>" + QByteArray(100 << 20, ' ') + "</clipdeck>", 9),
                       refusedAtUnpacking("Huge document.ckzip")});
    imports.push_back({"Data bomb.ckzip",
                       [&](const QString& path) {
                           writeArchive(path, {{"Show.clipdeck/Contents.xml", "<clipdeck>" + grid() + "</clipdeck>"},
                                               {"Show.clipdeck/Cache/bomb.wav", QByteArray(256 << 20, '\0'), 9}});
                       },
                       refusedAtUnpacking("Data bomb.ckzip")});
    imports.push_back({"NUL name.ckzip", [](const QString& path) { writeArchiveNaming(path, QByteArray("a\0b", 3)); },
                       refusedAtUnpacking("NUL name.ckzip")});
    imports.push_back({"Not UTF-8.ckzip", [](const QString& path) { writeArchiveNaming(path, "a\xFF" "b"); },
                       refusedAtUnpacking("Not UTF-8.ckzip")});
    imports.push_back({"Deep folder.clipdeck",
                       [](const QString& path) { writeBoardFolder(path, nestedDocument(1000000)); },
                       refusedAtLoad("Deep folder")});
    imports.push_back({"Huge folder.clipdeck",
                       [](const QString& path) { writeBoardFolder(path, "<clipdeck>", qint64(100) << 20); },
                       refusedAtLoad("Huge folder")});
    QStringList paths;
    for (const Import& import : imports) {
        import.make(outside.file(import.file));
        paths << outside.file(import.file);
    }
    const FileTree outsideBefore = readTree(outside.path());
    // A named pipe under an archive's name, refused unopened: its open would hold the
    // unpacking until something wrote to it. (Beside the others: reading it would hold the test.)
    TempFolder pipes;
    makeSpecialFile(SpecialFile::NamedPipe, pipes.file("Pipe.ckzip"));
    paths << pipes.file("Pipe.ckzip");
    imports.push_back({"Pipe.ckzip", {}, refusedAtUnpacking("Pipe.ckzip")});

    const auto startProgram = [&](ProgramRun& program, const QStringList& arguments) {
        program.setVariable("TMPDIR", temporary);
        program.setVariable("QT_QPA_PLATFORM", "offscreen");
        program.setVariable("JACK_DEFAULT_SERVER", QStringLiteral("clipdeck-nobody-%1").arg(getpid()));
        program.setVariable("PULSE_SERVER", "unix:" + home.file("no-pulse-here"));
        program.start(arguments);
    };
    startProgram(run, paths);
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const Import& import : imports) {
                if (!run.errors().contains(import.said))
                    return false;
            }
            return run.errors().contains(kCannotPlay);
        },
        240000))
        << run.errors().toStdString();
    const QString said = run.errors();
    for (const Import& import : imports)
        EXPECT_EQ(said.count(import.said), 1) << import.said.toStdString();
    // The boards the start skipped are named in one message, each by its folder; what the runs
    // killed mid-way left of imports, in one message too.
    EXPECT_EQ(said.count("Some clipdecks could not be loaded."), 1) << said.toStdString();
    EXPECT_EQ(said.count("Some imports of clipdecks did not finish."), 1) << said.toStdString();
    for (int number = 1; number <= 5; ++number)
        EXPECT_TRUE(said.contains(QStringLiteral("\u201c%1.clipdeck\u201d").arg(number))) << number;
    EXPECT_FALSE(said.contains(QChar(0)));
    // A refusal names the folder imported, not the board number it would have taken.
    EXPECT_TRUE(said.contains("The document of the clipdeck \u201cDeep folder.clipdeck\u201d is damaged"));

    // Only the good board is a board; nothing was written outside the data folder.
    EXPECT_EQ(QDir(boards).entryList({"*.clipdeck*"}, QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name).join(", ").toStdString(),
              QStringList({"0.clipdeck", "1.clipdeck-skipped", "2.clipdeck-skipped", "3.clipdeck-skipped",
                           "4.clipdeck-skipped", "5.clipdeck-skipped"}).join(", ").toStdString());
    // (Qt keeps its run-time folder there when the session has none.)
    EXPECT_EQ(QDir(temporary).entryList({"*.clipdeck", ".clipdeck-*"}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
    EXPECT_EQ(readTree(outside.path()), outsideBefore);
    ASSERT_TRUE(run.endWith(SIGTERM));
    EXPECT_EQ(run.process().exitCode(), 0) << run.errors().toStdString();

    // The next start: the good board alone, and nothing to say but the missing sound device.
    ProgramRun next(home.path());
    startProgram(next, {});
    ASSERT_TRUE(waitUntil([&] { return next.errors().contains(kCannotPlay); }, 120000)) << next.errors().toStdString();
    EXPECT_FALSE(next.errors().contains("could not be loaded")) << next.errors().toStdString();
    ASSERT_TRUE(next.endWith(SIGTERM));
    EXPECT_EQ(QDir(boards).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name).first(), "0.clipdeck");
}

namespace {

// The files of one sound of a board: its cached audio (a copy of source) and what spoil does
// to its side files, given the cache file's path.
struct BoardSound {
    QString name;
    std::function<void(const QString& cached)> spoil;
    // What the one message says of it.
    QString said;
};

// A board folder holding the sounds, cell after cell; answers their cache files' paths.
QStringList writeBoardOfSounds(const QString& folder, const QString& name, const QString& source,
                               const std::vector<BoardSound>& sounds)
{
    QDir().mkpath(folder + "/Cache");
    QStringList elements, cached;
    for (const BoardSound& sound : sounds) {
        const QString uuid = stringWithNewUUID();
        const QString file = QStringLiteral("Cache/%1-%2.m4a").arg(uuid, sound.name);
        elements << QStringLiteral("%1|%2|%3|%4").arg(elements.size()).arg(sound.name, uuid, file);
        cached << folder + "/" + file;
        EXPECT_TRUE(QFile::copy(source, cached.last()));
        if (sound.spoil)
            sound.spoil(cached.last());
    }
    QFile document(folder + "/Contents.xml");
    EXPECT_TRUE(document.open(QIODevice::WriteOnly));
    document.write(contentsXML(name, elements));
    return cached;
}

void writeList(const QString& path, const QVariantMap& settings, PropertyList::Format format)
{
    ASSERT_TRUE(PropertyList::writeToFile(settings, path, format));
}

void writeSparse(const QString& path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

// Settings of about 60 MB, as a text property list of markers.
QByteArray sixtyMegabytesOfMarkers()
{
    QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>Markers</key><array>\n";
    for (qint64 marker = 0; list.size() < (qint64(60) << 20); ++marker)
        list += "<dict><key>Index</key><integer>" + QByteArray::number(marker * 7919 % 1000003) + "</integer></dict>\n";
    return list + "</array></dict>\n</plist>\n";
}

QString settingsSetAside(const QString& sound, const QString& board, const QString& cause)
{
    return QStringLiteral("settings\u201d of the sound \u201c%1\u201d in the clipdeck \u201c%2\u201d were set aside: %3")
        .arg(sound, board, cause);
}

} // namespace

TEST(HostileInput, SideFilesPastTheirBoundsAreSetAsideWithOneMessageWhileTheBoardPlaysWithoutStalling)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    TempFolder files, home, outside;
    const QString temporary = home.file("tmp");
    QDir().mkpath(temporary);
    ProgramRun run(home.path());
    const QString ramp = makeLosslessRamp(files, "ramp.m4a", 22050);

    const qlonglong far = qlonglong(1) << 62;
    const std::vector<BoardSound> sounds{
        {"Intro", {}, {}},
        {"Markers", [](const QString& cached) {
             QVariantList markers;
             for (int i = 0; i < 200000; ++i)
                 markers << QVariantMap{{"Index", i}};
             writeList(cached + ".settings", {{"Markers", markers}}, PropertyList::Format::Binary);
         }, settingsSetAside("Markers", "Show", "it holds 200000 markers")},
        {"Tracks", [](const QString& cached) {
             QVariantList tracks;
             for (int i = 0; i < 100000; ++i)
                 tracks << QVariantMap{{"SamplesMax", 0.5}};
             writeList(cached + ".settings", {{"TrackSettings", tracks}}, PropertyList::Format::Binary);
         }, settingsSetAside("Tracks", "Show", "it holds 100000 track settings")},
        {"Sparse settings", [](const QString& cached) { writeSparse(cached + ".settings", qint64(5) << 29); },
         settingsSetAside("Sparse settings", "Show", "it is larger than 8 MB")},
        {"Sparse waveform", [](const QString& cached) { writeSparse(cached + ".samples", qint64(5) << 29); },
         QStringLiteral("samples\u201d of the sound \u201cSparse waveform\u201d in the clipdeck \u201cShow\u201d was set "
                        "aside: it is larger than 4 MB")},
        {"Far edit", [far](const QString& cached) {
             writeList(cached + ".settings",
                       {{"Edits", QVariantList{QVariantMap{{"Type", 0}, {"Index", far}, {"Length", far}}}}},
                       PropertyList::Format::XML);
         }, settingsSetAside("Far edit", "Show", "an edit starts at frame 4611686018427387904")},
    };
    const QStringList cached = writeBoardOfSounds(run.boardsFolder() + "/0.clipdeck", "Show", ramp, sounds);
    // The archive holds a board of one sound whose settings are 60 MB.
    const QString archive = outside.file("Large settings.ckzip");
    {
        QFile audio(ramp);
        ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
        const QString uuid = stringWithNewUUID();
        const QString file = QStringLiteral("Large settings.clipdeck/Cache/%1-Imported.m4a").arg(uuid);
        writeArchive(archive, {{"Large settings.clipdeck/Contents.xml",
                                contentsXML("Large settings", {"0|Imported|" + uuid + "|Cache/" + uuid + "-Imported.m4a"})},
                               {file, audio.readAll()},
                               {file + ".settings", sixtyMegabytesOfMarkers(), 9}});
    }
    const QString imported = settingsSetAside("Imported", "Large settings", "it is larger than 8 MB");

    run.setVariable("TMPDIR", temporary);
    run.setVariable("DISPLAY", display.name());
    run.setVariable("QT_QPA_PLATFORM", "xcb");
    // No effects installed: the program's own catalogue of them, finished on the main thread
    // at start, is no part of a board's load.
    QDir().mkpath(home.file("lv2"));
    run.setVariable("LV2_PATH", home.file("lv2"));
    const QString socket = QDir(temporary).filePath(CKSingleInstance(run.boardsFolder()).serverName());
    {
        // What the program says goes to a file, which the probe's thread reads too.
        const QString errorsFile = home.file("errors.txt");
        run.process().setStandardErrorFile(errorsFile);
        const auto said = [errorsFile] {
            QFile file(errorsFile);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        const auto toldOfTheBoard = [&sounds, said] {
            const QString told = said();
            return std::all_of(sounds.begin() + 1, sounds.end(),
                               [&](const BoardSound& sound) { return told.contains(sound.said); });
        };
        run.start();
        ProgramStallProbe probe(pid_t(run.process().processId()), socket);
        // From the program's first answer once its window is up (the start, and the window's
        // first drawing, are not the board's load) up to the message the load ends with: the
        // side files read, the sounds' feeds loaded one by one. (The message's alert, built
        // once the message is written, and the presses below are not the load.)
        const ProgramWindow board = ProgramWindow::waitFor(display, QStringLiteral("Clipdeck - Show"));
        ASSERT_TRUE(board.exists()) << said().toStdString();
        probe.measureUntil(toldOfTheBoard);
        JackRecorder recorder(QStringLiteral("Clipdeck"), size_t(60 * 44100));
        ASSERT_TRUE(recorder.connect(30000));
        ASSERT_TRUE(waitUntil([&] { return probe.finished(); }, 240000)) << said().toStdString();
        EXPECT_GT(probe.answered(), 10);
        EXPECT_LT(probe.longestWait(), kLoadStallBound) << "the main thread stalled while the board loaded";

        // With the message up, the sound without edits plays, and so does one whose settings
        // were set aside.
        const ProgramWindow message = ProgramWindow::waitForPopup(display, kProgramClass, board);
        ASSERT_TRUE(message.exists());
        const auto heard = [](float sample) { return sample != 0.0f; };
        const long long first = pressKeyUntilHeard(message, "1", recorder, heard);
        EXPECT_GE(first, 0) << said().toStdString();
        EXPECT_TRUE(waitUntil([&] { return recorder.frames() > size_t(first + 44100); }, 30000));
        EXPECT_GE(pressKeyUntilHeard(message, "2", recorder, heard), 0) << said().toStdString();

        // The archive, opened as a user opens a file with the program running.
        ProgramRun opening(home.path());
        opening.setVariable("TMPDIR", temporary);
        opening.setVariable("DISPLAY", display.name());
        opening.setVariable("QT_QPA_PLATFORM", "xcb");
        opening.start({archive});
        EXPECT_TRUE(opening.process().waitForFinished(60000));
        ASSERT_TRUE(waitUntil([&] { return said().contains(imported); }, 240000)) << said().toStdString();
        const QString told = said();
        for (auto sound = sounds.begin() + 1; sound != sounds.end(); ++sound)
            EXPECT_EQ(told.count(sound->said), 1) << sound->said.toStdString();
        EXPECT_EQ(told.count(imported), 1) << told.toStdString();
        // The message comes from the imported board's load; the board is put in the list and
        // shown only after its document is written. Ended before that, the next start would
        // show the first board again.
        EXPECT_TRUE(ProgramWindow::waitFor(display, QStringLiteral("Clipdeck - Large settings")).exists())
            << "shown:" << ProgramWindow::describeVisibleOfClass(display, kProgramClass).toStdString();
        ASSERT_TRUE(run.endWith(SIGTERM)) << said().right(4000).toStdString();
    }

    // Each file is kept beside its sound under its name with "-skipped"; the next start has
    // nothing to tell, and its sounds play.
    for (int cell = 1; cell < int(sounds.size()); ++cell) {
        const QString side = cached[cell] + (sounds[size_t(cell)].name == "Sparse waveform" ? ".samples" : ".settings");
        EXPECT_FALSE(QFile::exists(side)) << side.toStdString();
        EXPECT_TRUE(QFile::exists(side + "-skipped")) << side.toStdString();
    }
    ProgramRun next(home.path());
    next.setVariable("TMPDIR", temporary);
    next.setVariable("DISPLAY", display.name());
    next.setVariable("QT_QPA_PLATFORM", "xcb");
    next.start();
    const ProgramWindow board = ProgramWindow::waitFor(display, QStringLiteral("Clipdeck - Large settings"));
    ASSERT_TRUE(board.exists()) << "shown:" << ProgramWindow::describeVisibleOfClass(display, kProgramClass).toStdString()
                                << "\n" << next.errors().toStdString();
    JackRecorder recorder(QStringLiteral("Clipdeck"), size_t(60 * 44100));
    ASSERT_TRUE(recorder.connect(30000));
    // The shown board is the imported one, whose sound is the last read: once it plays, every
    // side file of this start has been read.
    EXPECT_GE(pressKeyUntilHeard(board, "1", recorder, [](float sample) { return sample != 0.0f; }), 0);
    ASSERT_TRUE(next.endWith(SIGTERM));
    EXPECT_FALSE(next.errors().contains("set aside")) << next.errors().toStdString();
}
