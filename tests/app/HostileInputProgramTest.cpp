// Hostile boards, archives and folders through the real program: the boards it finds at start
// and the archives and folders it is asked to import. Each is refused with one message that
// names it, nothing is written outside the data folder, and the next start finds nothing to
// complain about. Without a sound device the program says so once its window is up: that
// line marks the end of a start.
#include "../zip/ArchiveTestSupport.h"
#include "ProgramRun.h"

#include "clipdeck/CKClipdeck.h"
#include "platform/FoundationExtensions.h"
#include "support/HostileDocuments.h"
#include "support/QStringPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

using namespace clipdeck::test;

namespace {

const QString kCannotPlay = QStringLiteral("Clipdeck cannot play sound.");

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
    writeBoardFolder(boards + "/" + CKClipdeck::ExportFolderName + "/0.clipdeck", "<clipdeck/>");
    writeBoardFolder(boards + "/" + CKClipdeck::ImportStagingPrefix + stringWithNewUUID(), "<clipdeck>");
    writeBoardFolder(temporary + "/" + stringWithNewUUID() + ".clipdeck/Show.clipdeck", "<clipdeck>");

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
        return QStringLiteral("Could not unarchive \"%1\"").arg(file);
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
    // The boards the start skipped are named in one message, each by its folder.
    EXPECT_EQ(said.count("Some clipdecks could not be loaded."), 1) << said.toStdString();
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
    EXPECT_EQ(QDir(temporary).entryList({"*.clipdeck"}, QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(readTree(outside.path()), outsideBefore);
    ASSERT_TRUE(run.endWith(SIGTERM));
    EXPECT_EQ(run.process().exitCode(), 0);

    // The next start: the good board alone, and nothing to say but the missing sound device.
    ProgramRun next(home.path());
    startProgram(next, {});
    ASSERT_TRUE(waitUntil([&] { return next.errors().contains(kCannotPlay); }, 120000)) << next.errors().toStdString();
    EXPECT_FALSE(next.errors().contains("could not be loaded")) << next.errors().toStdString();
    ASSERT_TRUE(next.endWith(SIGTERM));
    EXPECT_EQ(QDir(boards).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name).first(), "0.clipdeck");
}
