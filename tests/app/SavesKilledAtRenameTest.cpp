// Saves that die exactly at their rename (a program with the rename killer preloaded, killed
// with SIGKILL there): board documents, effects presets, board exports, archive imports and
// the preferences, which their own thread writes. What they leave is settled by the
// program's next start (or, in the user's folder, by the next export to it): no temporary
// stays, a file that was replaced is whole as before, a first save (which replaced nothing)
// is put back, the folder of an export never lacks its file, an import cut short leaves no
// board and nothing in the temporary folder, and each is told, under a heading that names
// the work. Copies the user keeps beside the files saved are never taken for temporaries. A
// preset whose name is so long that its temporary's is cut is put back all the same.
#include "ArchiveTestSupport.h"
#include "ProgramRun.h"

#include "clipdeck/CKClipdeck.h"
#include "platform/FoundationExtensions.h"
#include "platform/KeyedArchive.h"
#include "platform/UserDefaults.h"
#include "support/QStringPrinter.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace clipdeck::test;

namespace {

const QByteArray kOldArchive = "the old archive";

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Home's own temporary folder, where its runs unpack archives.
QString temporaryFolderOf(const QString& home) { return home + "/tmp"; }

// Runs the one-save program in home's data folder; killed at the rename whose new path ends
// in killAt, or whose old path ends in killFrom (none: not killed). Answers whether it ended
// with SIGKILL (else with 0).
bool saveOnce(const QString& home, const QStringList& arguments, const QString& killAt = {},
              const QString& killFrom = {})
{
    QProcess save;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.insert("XDG_DATA_HOME", home + "/.local/share");
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(temporaryFolderOf(home));
    environment.insert("TMPDIR", temporaryFolderOf(home));
    const QString killedAt = killAt + killFrom;
    if (!killedAt.isEmpty()) {
        environment.insert("CLIPDECK_KILL_AT_RENAME", killAt);
        environment.insert("CLIPDECK_KILL_AT_RENAME_FROM", killFrom);
        environment.insert("LD_PRELOAD", RENAME_KILLER);
        // The sanitizers' runtime would refuse to come after a library preloaded before it.
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    }
    save.setProcessEnvironment(environment);
    save.start(SAVE_ONCE_PROGRAM, arguments);
    EXPECT_TRUE(save.waitForFinished(120000)) << arguments.join(' ').toStdString();
    const QString said = QString::fromLocal8Bit(save.readAllStandardError());
    if (killedAt.isEmpty()) {
        EXPECT_EQ(save.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(save.exitCode(), 0) << said.toStdString();
        return false;
    }
    EXPECT_EQ(save.exitStatus(), QProcess::CrashExit) << "not killed at " << killedAt.toStdString() << ": " << said.toStdString();
    return save.exitStatus() == QProcess::CrashExit;
}

// The files below folder (hidden ones too) whose names match pattern, relative to it.
QStringList filesMatching(const QString& folder, const QString& pattern)
{
    const QRegularExpression name(pattern);
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (name.match(it.fileName()).hasMatch())
            found << QDir(folder).relativeFilePath(it.filePath());
    }
    found.sort();
    return found;
}

// The temporaries of the writes (platform/AtomicFile.h): of any file, of the file named name.
const QString kAnyTemporary = QStringLiteral("^\\..+\\.clipdeck-write-[A-Za-z0-9]{6}$");
QString temporariesOf(const QString& name)
{
    return "^\\." + QRegularExpression::escape(name) + "\\.clipdeck-write-[A-Za-z0-9]{6}$";
}

// Copies a user keeps beside each of targets (and a temporary an older version left, which
// cannot be told from one), written: their paths.
QStringList writeUsersCopies(const QStringList& targets)
{
    QStringList copies;
    for (const QString& target : targets) {
        for (const char* ending : {".backup", ".before", ".saved1", ".Ab3dE9"}) {
            write(target + ending, "the user's copy of " + QFileInfo(target).fileName().toUtf8());
            copies << target + ending;
        }
    }
    return copies;
}

void expectUsersCopiesUntouched(const QStringList& copies)
{
    for (const QString& copy : copies)
        EXPECT_EQ(bytesOf(copy), "the user's copy of " + QFileInfo(copy).completeBaseName().toUtf8()) << copy.toStdString();
}

QStringList everythingIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The program started in home, as a user starts it, on no sound server.
void startProgram(ProgramRun& run, const QString& home)
{
    run.setVariable("QT_QPA_PLATFORM", "offscreen");
    run.setVariable("JACK_DEFAULT_SERVER", QStringLiteral("clipdeck-nobody-%1").arg(getpid()));
    run.setVariable("PULSE_SERVER", "unix:" + home + "/no-pulse-here");
    run.setVariable("TMPDIR", temporaryFolderOf(home));
    run.start();
}

} // namespace

TEST(SavesKilledAtTheirRename, TheNextStartLeavesNoTemporaryAndEveryBoardAndPresetWholeAndTheUsersCopiesAsTheyWere)
{
    TempFolder home;
    ProgramRun run(home.path());
    const QString boards = run.boardsFolder();
    const QString presets = boards + "/Presets";
    const QByteArray show = "<clipdeck name=\"Show\"><rows>4</rows><columns>8</columns></clipdeck>";
    write(boards + "/0.clipdeck/Contents.xml", show);
    QDir().mkpath(boards + "/0.clipdeck/Cache");
    QDir().mkpath(presets);
    ASSERT_TRUE(KeyedArchive::archiveRootObjectToFile(QVariantList{QVariantMap{{"ZEPAudioGraphIsEnabled", true}}},
                                                      presets + "/Echo.auconfiguration"));
    const QByteArray echo = bytesOf(presets + "/Echo.auconfiguration");
    const QString preferences = home.path() + "/.config/Clipdeck/" + UserDefaults::BundleIdentifier + ".plist";
    const QStringList usersCopies =
        writeUsersCopies({preferences, boards + "/0.clipdeck/Contents.xml", presets + "/Echo.auconfiguration"});

    // A preset whose file's name takes 250 bytes: its temporary's name is cut.
    const QString longPreset = QString(117, QChar(0x00E9));
    const struct {
        const char* what;
        QStringList save;
        QString target;
    } kills[] = {
        {"a board's save", {"boards"}, boards + "/0.clipdeck/Contents.xml"},
        {"a new board's first save", {"new-board", "Fresh board"}, boards + "/1.clipdeck/Contents.xml"},
        {"a preset's save", {"preset", "Echo"}, presets + "/Echo.auconfiguration"},
        {"a new preset's first save", {"preset", "Fresh"}, presets + "/Fresh.auconfiguration"},
        {"a new preset's first save, its name long", {"preset", longPreset}, presets + "/" + longPreset + ".auconfiguration"},
    };
    for (const auto& kill : kills) {
        SCOPED_TRACE(kill.what);
        const QString folder = QFileInfo(kill.target).path();
        const qsizetype before = filesMatching(folder, kAnyTemporary).size();
        ASSERT_TRUE(saveOnce(home.path(), kill.save, "/" + QDir(boards).relativeFilePath(kill.target)));
        EXPECT_EQ(filesMatching(folder, kAnyTemporary).size(), before + 1)
            << "the kill came at the rename, with the temporary whole";
    }
    EXPECT_EQ(bytesOf(boards + "/0.clipdeck/Contents.xml"), show);
    EXPECT_EQ(bytesOf(presets + "/Echo.auconfiguration"), echo);
    EXPECT_FALSE(QFile::exists(presets + "/Fresh.auconfiguration"));

    startProgram(run, home.path());
    const QString named[] = {
        QStringLiteral("Some saves did not finish."),
        QStringLiteral("The last save of the clipdeck \u201cShow\u201d did not finish: it is as it was saved before."),
        QStringLiteral("The save of the clipdeck \u201cFresh board\u201d did not finish: it was restored as that save "
                       "left it."),
        QStringLiteral("The last save of the effects preset \u201cEcho\u201d did not finish: it is as it was saved "
                       "before."),
        QStringLiteral("The save of the effects preset \u201cFresh\u201d did not finish: it was restored as that save "
                       "left it."),
        QStringLiteral("The save of the effects preset \u201c%1\u201d did not finish: it was restored as that save "
                       "left it.")
            .arg(longPreset)};
    ASSERT_TRUE(waitUntil(
        [&] { return std::all_of(std::begin(named), std::end(named), [&](const QString& line) { return run.errors().contains(line); }); },
        240000))
        << run.errors().toStdString();
    EXPECT_FALSE(run.errors().contains("ended while")) << run.errors().toStdString();
    EXPECT_EQ(filesMatching(boards, kAnyTemporary), QStringList());
    EXPECT_FALSE(run.errors().contains("could not be loaded")) << run.errors().toStdString();
    EXPECT_TRUE(bytesOf(boards + "/1.clipdeck/Contents.xml").contains("name=\"Fresh board\""));
    EXPECT_EQ(bytesOf(presets + "/Echo.auconfiguration"), echo);
    EXPECT_TRUE(KeyedArchive::unarchiveObjectWithFile(presets + "/Fresh.auconfiguration"));
    EXPECT_TRUE(KeyedArchive::unarchiveObjectWithFile(presets + "/" + longPreset + ".auconfiguration"));
    // The program writes the boards it loaded again (and the preferences as it goes and as it
    // quits): the user's copies beside them stay as they were through all of it.
    EXPECT_TRUE(waitUntil([&] { return bytesOf(boards + "/0.clipdeck/Contents.xml").contains("formatVersion"); }, 60000));
    EXPECT_TRUE(bytesOf(boards + "/0.clipdeck/Contents.xml").contains("name=\"Show\""));
    ASSERT_TRUE(run.endWith(SIGTERM));
    EXPECT_EQ(run.process().exitCode(), 0) << run.errors().toStdString();
    EXPECT_TRUE(QFile::exists(preferences));
    expectUsersCopiesUntouched(usersCopies);
    EXPECT_EQ(filesMatching(home.path(), kAnyTemporary), QStringList());
}

TEST(SavesKilledAtTheirRename, AnExportNeverLeavesItsFolderWithoutTheArchiveNorItsPartsAfterTheNextExport)
{
    TempFolder home, out;
    const QString boards = home.path() + "/.local/share/Clipdeck";
    write(boards + "/0.clipdeck/Contents.xml", "<clipdeck name=\"Show\"><rows>4</rows><columns>8</columns></clipdeck>");
    QDir().mkpath(boards + "/0.clipdeck/Cache");
    const QString target = out.file("Show.ckzip");
    write(target, kOldArchive);
    const QString trash = home.path() + "/.local/share/Trash/files";
    const QString parts = "^\\.Show\\.ckzip\\.[0-9a-f]{12}\\.part$";
    const QString secondNames = "^\\.Show\\.ckzip\\.[0-9a-f]{12}\\.replaced$";

    // Killed as the archive takes the target's name: the old file is there, whole.
    ASSERT_TRUE(saveOnce(home.path(), {"export", target}, "/Show.ckzip"));
    EXPECT_EQ(bytesOf(target), kOldArchive);
    EXPECT_EQ(filesMatching(out.path(), parts).size(), 1);

    // Killed as the old file goes to the Trash: the new archive is there. (The next export
    // cleared what the first left: the part went, and the old file, still at its name, was
    // not trashed.)
    ASSERT_TRUE(saveOnce(home.path(), {"export", target}, "/Trash/files/Show.ckzip"));
    EXPECT_TRUE(bytesOf(target).startsWith("PK")) << "a zip archive";
    EXPECT_EQ(filesMatching(out.path(), parts), QStringList());
    const QStringList kept = filesMatching(out.path(), secondNames);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(bytesOf(out.file(kept.first() + "/Show.ckzip")), kOldArchive);
    EXPECT_EQ(QDir(trash).entryList(QDir::Files), QStringList());

    // The next export: the old file reaches the Trash after all, the second archive too, and
    // nothing but the archive stays in the folder.
    const QByteArray second = bytesOf(target);
    saveOnce(home.path(), {"export", target});
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList({"Show.ckzip"}));
    EXPECT_TRUE(bytesOf(target).startsWith("PK"));
    QList<QByteArray> trashed;
    for (const QString& name : QDir(trash).entryList(QDir::Files))
        trashed << bytesOf(trash + "/" + name);
    EXPECT_EQ(trashed.size(), 2);
    EXPECT_TRUE(trashed.contains(kOldArchive));
    EXPECT_TRUE(trashed.contains(second));
}

// Exports killed at each of their last steps and archive imports killed on their way in, then
// a start: in the export folders only the user's archives stay (an archive whole beside a
// missing target is put in place), nothing of the exports and imports stays in the temporary
// folder (but what the user put there, under any name) or among the boards (no scratch folder,
// empty or not, and none of the user's folders named as the program's were before), and the
// one alert of the start says what came of each, along with the file a sound's import cut
// short left in its board's cache (which goes to the Trash).
TEST(SavesKilledAtTheirRename, TheNextStartLeavesNothingOfExportsAndImportsCutShortAndSaysWhatCameOfThem)
{
    TempFolder home, out;
    const QString boards = home.path() + "/.local/share/Clipdeck";
    const QString trash = home.path() + "/.local/share/Trash/files";
    const QString temporary = temporaryFolderOf(home.path());
    write(boards + "/0.clipdeck/Contents.xml", "<clipdeck name=\"Show\"><rows>4</rows><columns>8</columns></clipdeck>");
    QDir().mkpath(boards + "/0.clipdeck/Cache");
    // Folders of the user's under the names the program's scratch folders had before: they
    // stay through the exports, the imports and the start.
    const QString usersFolders[] = {boards + "/Export", temporary + "/" + stringWithNewUUID() + ".clipdeck"};
    for (const QString& folder : usersFolders)
        write(folder + "/Show.clipdeck/Contents.xml", "the user's");

    // Killed as the archive takes the old file's name (the old file stays), as it takes a
    // name nothing had (its whole copy beside it), and as the old file goes to the Trash (the
    // new archive is in place).
    const QString kept = out.file("Kept/Show.ckzip"), fresh = out.file("Fresh/Show.ckzip");
    const QString replaced = out.file("Replaced/Show.ckzip");
    write(kept, kOldArchive);
    write(replaced, kOldArchive);
    QDir().mkpath(out.file("Fresh"));
    ASSERT_TRUE(saveOnce(home.path(), {"export", kept}, "/Kept/Show.ckzip"));
    ASSERT_TRUE(saveOnce(home.path(), {"export", fresh}, "/Fresh/Show.ckzip"));
    ASSERT_TRUE(saveOnce(home.path(), {"export", replaced}, "/Trash/files/Show.ckzip"));
    EXPECT_EQ(everythingIn(out.file("Kept")).size(), 3) << "the old file, the new archive's copy and a second name";
    EXPECT_EQ(everythingIn(out.file("Fresh")).size(), 1) << "the new archive's copy";

    // Killed as the unpacked archive moves from the temporary folder into the data folder, and
    // after the board folder was put in place, as its document takes the board's new name.
    const QByteArray imported = "<clipdeck name=\"Imported\"><rows>4</rows><columns>8</columns></clipdeck>";
    writeArchive(out.file("Party.ckzip"), {{"Show.clipdeck/Contents.xml", imported}});
    writeArchive(out.file("Gala.ckzip"), {{"Show.clipdeck/Contents.xml", imported}});
    ASSERT_TRUE(saveOnce(home.path(), {"import", out.file("Party.ckzip")}, {}, "/Party.clipdeck"));
    ASSERT_TRUE(saveOnce(home.path(), {"import", out.file("Gala.ckzip")}, "/1.clipdeck/Contents.xml"));
    EXPECT_TRUE(QFileInfo(temporary + "/Party.clipdeck").isDir());
    EXPECT_TRUE(QFileInfo::exists(boards + "/1.clipdeck/Contents.xml")) << "the board in place, under the archive's document";
    // An unpacked archive left so, which the user then replaced with a folder of their own
    // under its name: theirs is not the program's to remove.
    writeArchive(out.file("Prom.ckzip"), {{"Show.clipdeck/Contents.xml", imported}});
    ASSERT_TRUE(saveOnce(home.path(), {"import", out.file("Prom.ckzip")}, {}, "/Prom.clipdeck"));
    ASSERT_TRUE(QDir(temporary + "/Prom.clipdeck").removeRecursively());
    write(temporary + "/Prom.clipdeck/Contents.xml", imported);

    // What a sound's import cut short leaves: its file in the cache, named after a sound that
    // no document has.
    const QString kick = stringWithNewUUID() + "-kick.wav";
    write(boards + "/0.clipdeck/Cache/" + kick, "RIFF");

    ProgramRun run(home.path());
    startProgram(run, home.path());
    const QString stray = QStringLiteral("Files in the clipdeck \u201cShow\u201d that none of its sounds uses, left by an "
                                         "import or a move of sounds that did not finish, are moved to the Trash: "
                                         "\u201c%1\u201d.")
                              .arg(kick);
    const QString told[] = {
        QStringLiteral("Some of Clipdeck\u2019s work did not finish."),
        QStringLiteral("The export to \u201c%1\u201d was cut short: no archive was written there.").arg(kept),
        QStringLiteral("The export to \u201c%1\u201d, cut short at its end, was finished.").arg(fresh),
        QStringLiteral("The export to \u201c%1\u201d, cut short at its end, was finished.").arg(replaced),
        QStringLiteral("The import of \u201cGala\u201d was cut short and was undone: import it again."),
        QStringLiteral("The import of \u201cParty\u201d was cut short and was undone: import it again."),
        stray,
    };
    ASSERT_TRUE(waitUntil(
        [&] { return std::all_of(std::begin(told), std::end(told), [&](const QString& line) { return run.errors().contains(line); }); },
        240000))
        << run.errors().toStdString();
    EXPECT_EQ(run.errors().count(stray), 1) << "told once";
    EXPECT_FALSE(run.errors().contains("\u201cProm\u201d")) << "the user's folder is not the import's";
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(trash + "/" + kick); }, 60000));

    EXPECT_EQ(everythingIn(out.file("Kept")), QStringList{"Show.ckzip"});
    EXPECT_EQ(bytesOf(kept), kOldArchive);
    EXPECT_EQ(everythingIn(out.file("Fresh")), QStringList{"Show.ckzip"});
    EXPECT_TRUE(bytesOf(fresh).startsWith("PK")) << "a zip archive";
    EXPECT_EQ(everythingIn(out.file("Replaced")), QStringList{"Show.ckzip"});
    EXPECT_TRUE(bytesOf(replaced).startsWith("PK"));
    QList<QByteArray> trashed;
    for (const QString& name : QDir(trash).entryList(QDir::Files))
        trashed << bytesOf(trash + "/" + name);
    EXPECT_TRUE(trashed.contains(kOldArchive)) << "the replaced file, in the Trash as its export would have put it";

    QStringList inTemporary{"Prom.clipdeck", QFileInfo(usersFolders[1]).fileName()};
    inTemporary.sort();
    EXPECT_EQ(QDir(temporary).entryList({"*.clipdeck", ".clipdeck-*"}, QDir::AllEntries | QDir::Hidden, QDir::Name),
              inTemporary);
    EXPECT_EQ(bytesOf(temporary + "/Prom.clipdeck/Contents.xml"), imported);
    for (const QString& folder : usersFolders)
        EXPECT_EQ(bytesOf(folder + "/Show.clipdeck/Contents.xml"), "the user's") << folder.toStdString();
    EXPECT_EQ(QDir(boards).entryList({"*.clipdeck", ".clipdeck-*", "Importing-*"},
                                     QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"0.clipdeck"});
    EXPECT_FALSE(run.errors().contains("could not be loaded")) << run.errors().toStdString();
    ASSERT_TRUE(run.endWith(SIGTERM));
    EXPECT_EQ(QDir(boards).entryList({".clipdeck-*", "Under way"}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList())
        << "every note settled, and no scratch folder left";
}

TEST(SavesKilledAtTheirRename, APreferencesSaveLeavesTheOldFileOrTheNewOneWhole)
{
    TempFolder home;
    const QString folder = home.path() + "/.config/Clipdeck";
    const QString name = UserDefaults::BundleIdentifier + ".plist";
    const QString preferences = folder + "/" + name;
    const QStringList usersCopies = writeUsersCopies({preferences});
    // The preferences as the next start reads them: it settles what a killed save left.
    const auto atNextStart = [&](const QString& key) { return UserDefaults(preferences).stringForKey(key); };

    // The first save, killed: no file yet, and its temporary is whole. The next start takes it.
    ASSERT_TRUE(saveOnce(home.path(), {"preference", "showName", "Matinee"}, "/" + name));
    EXPECT_FALSE(QFile::exists(preferences));
    EXPECT_EQ(filesMatching(folder, temporariesOf(name)).size(), 1);
    EXPECT_EQ(atNextStart("showName"), "Matinee");
    EXPECT_EQ(filesMatching(folder, temporariesOf(name)), QStringList());

    // A later save, killed: the file stays whole as it was, and the next start drops the rest.
    const QByteArray before = bytesOf(preferences);
    ASSERT_TRUE(saveOnce(home.path(), {"preference", "showName", "Evening"}, "/" + name));
    EXPECT_EQ(bytesOf(preferences), before);
    EXPECT_EQ(atNextStart("showName"), "Matinee");
    EXPECT_EQ(filesMatching(folder, kAnyTemporary), QStringList());

    // Not killed, the save goes through.
    saveOnce(home.path(), {"preference", "showName", "Evening"});
    EXPECT_EQ(atNextStart("showName"), "Evening");
    expectUsersCopiesUntouched(usersCopies);
}
