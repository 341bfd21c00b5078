// A board sound's side files from outside: settings are taken only within their bounds (counts
// of edits, markers, tracks and effects; positions that no sum overflows; levels that are
// numbers), files are measured before they are read, and a board reads them off the main
// thread: what is past a bound is set aside beside its sound and told of once, the sound
// plays without it, and a later load finds nothing to tell. Two sounds never share one file,
// and every sound of a document is heard or named.
#include "clipdeck/CKFileWriter.h"
#include "clipdeck/CKSideFileReader.h"
#include "clipdeck/CKSoundSideFiles.h"
#include "clipdeck/CKStrayFiles.h"

#include "BoardTestSupport.h"
#include "audio/editor/CKAudioFileEditor.h"
#include "platform/FoundationExtensions.h"
#include "platform/PropertyList.h"
#include "support/SettleEventLoop.h"
#include "support/SpecialFiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <sys/stat.h>

using namespace clipdeck::test;

namespace {

QVariantList manyMarkers(int count)
{
    QVariantList markers;
    for (int i = 0; i < count; ++i)
        markers << QVariantMap{{"Index", qlonglong(i) * 10}, {"Name", QStringLiteral("Cue %1").arg(i)}};
    return markers;
}

QVariantMap cut(qlonglong index, qlonglong length)
{
    return {{"Type", 0}, {"Index", index}, {"Length", length}, {"FadeType", 7}, {"FadeLength", 441}};
}

void writeSettings(const QString& path, const QVariantMap& settings)
{
    ASSERT_TRUE(PropertyList::writeToFile(settings, path, PropertyList::Format::XML));
}

void writeSparse(const QString& path, qint64 size)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(size));
}

CKSoundCachedFileSource* cachedAt(const CKClipdeck& board, std::size_t cell)
{
    return static_cast<CKSoundCachedFileSource*>(board.soundAtIndex(cell).get());
}

bool readsAreDone() { return waitUntil([] { return CKSideFileReader::shared().readsUnderWay() == 0; }); }

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(CKSoundSideFiles, SettingsAreTakenOnlyWithinTheirBounds)
{
    const qlonglong maximum = ZEPAudioRegion::kMaximumPosition;
    struct Case {
        const char* name;
        QVariantMap settings;
        const char* refusal; // empty: taken
    };
    QVariantList chains;
    for (int track = 0; track < 65; ++track)
        chains.append(QVariant(QVariantList{}));
    QVariantList tracks;
    for (int track = 0; track < 65; ++track)
        tracks << QVariantMap{{"SamplesMax", 0.5}};
    const std::vector<Case> cases{
        {"ten thousand markers, the most", {{"Markers", manyMarkers(10000)}}, ""},
        {"one marker more", {{"Markers", manyMarkers(10001)}}, "it holds 10001 markers"},
        {"a marker before the sound", {{"Markers", QVariantList{QVariantMap{{"Index", -1}}}}}, "a marker stands at frame -1"},
        {"an edit ending at the last position", {{"Edits", QVariantList{cut(maximum - 10, 10)}}}, ""},
        {"an edit at 2^62", {{"Edits", QVariantList{cut(qlonglong(1) << 62, qlonglong(1) << 62)}}},
         "an edit starts at frame 4611686018427387904"},
        {"an edit whose end passes the last position", {{"Edits", QVariantList{cut(maximum - 10, 11)}}},
         "an edit of 11 frames"},
        {"an edit of negative length", {{"Edits", QVariantList{cut(100, -5)}}}, "an edit of -5 frames"},
        {"a fade no 32-bit count holds", {{"Edits", QVariantList{QVariantMap{{"Index", 0}, {"FadeLength", qlonglong(1) << 32}}}}},
         "an edit has a fade of 4294967296 frames"},
        {"a silence whose gain is no number",
         {{"Edits", QVariantList{QVariantMap{{"Type", 1}, {"FadeParameter", std::numeric_limits<double>::quiet_NaN()}}}}},
         "an edit has a gain that is no number"},
        {"a track level that is no number",
         {{"TrackSettings", QVariantList{QVariantMap{{"NormalizedMax", std::numeric_limits<double>::infinity()}}}}},
         "a track's level is no number"},
        {"settings for 65 tracks", {{"TrackSettings", tracks}}, "it holds 65 track settings"},
        {"65 effect chains", {{"GraphSettings", chains}}, "it holds 65 effect chains"},
        {"a chain of 65 effects", {{"GraphSettings", QVariantList{QVariant(QVariantList(65, QVariantMap{}))}}},
         "it holds a chain of 65 effects"},
        {"values of other kinds are the model's to leave alone", {{"Edits", "none"}, {"Markers", QVariantList{1, "x"}}}, ""},
    };
    for (const Case& c : cases) {
        const QString problem = CKSoundSideFiles::problemWithSettings(c.settings);
        if (QString(c.refusal).isEmpty())
            EXPECT_TRUE(problem.isEmpty()) << c.name << ": " << problem.toStdString();
        else
            EXPECT_TRUE(problem.startsWith(c.refusal)) << c.name << ": " << problem.toStdString();
    }
}

TEST(CKSoundSideFiles, SettingsFilesAreMeasuredBeforeTheyAreRead)
{
    TempFolder folder;
    writeSettings(folder.file("good.settings"), {{"Edits", QVariantList{cut(10, 20)}}});
    writeSparse(folder.file("sparse.settings"), qint64(5) << 29);
    BoardsFolder::touch(folder.file("damaged.settings"), "<?xml version=\"1.0\"?><plist><dict><key>E");
    ASSERT_TRUE(PropertyList::writeToFile(QVariantList{1, 2}, folder.file("list.settings"), PropertyList::Format::Binary));
    ::mkfifo(QFile::encodeName(folder.file("pipe.settings")).constData(), 0600);
    struct Case {
        const char* file;
        bool read;
        const char* problem;
    };
    for (const Case& c : std::vector<Case>{{"good.settings", true, ""},
                                           {"missing.settings", false, ""},
                                           {"sparse.settings", false, "it is larger than 8 MB"},
                                           {"damaged.settings", false, "it is damaged"},
                                           {"list.settings", false, "it holds no settings"},
                                           {"pipe.settings", false, "it is not a file"}}) {
        QString problem;
        const std::optional<QVariantMap> settings = CKSoundSideFiles::readSettings(folder.file(c.file), &problem);
        EXPECT_EQ(settings.has_value(), c.read) << c.file;
        EXPECT_EQ(problem, c.problem) << c.file;
    }
    writeSparse(folder.file("sparse.samples"), qint64(5) << 29);
    EXPECT_EQ(CKSoundSideFiles::problemWithSamplesFile(folder.file("sparse.samples")), "it is larger than 4 MB");
    EXPECT_EQ(CKSoundSideFiles::problemWithSamplesFile(folder.file("missing.samples")), "");
}

// Three sounds of one board: one whose settings hold too many markers (and many edits, so
// that reading them takes a while), one with its edits, one whose settings put an edit at
// 2^62 beside a waveform file of 2.5 GB (sparse).
TEST(CKSoundSideFiles, ABoardSetsAsideWhatIsPastABoundTellsOfItOnceAndPlaysTheRest)
{
    BoardsFolder folder;
    TestShell shell;
    TempFolder sources;
    const QString ramp = makeLosslessRamp(sources, "ramp.m4a", 22050);
    QStringList sounds;
    QStringList files;
    for (const QString& name : {"Crowded", "Intro", "Far"}) {
        const QString uuid = stringWithNewUUID();
        files << QStringLiteral("Cache/%1-%2.m4a").arg(uuid, name);
        sounds << QStringLiteral("%1|%2|%3|%4").arg(sounds.size()).arg(name, uuid, files.last());
    }
    const QString boardFolder = folder.writeBoard(0, contentsXML("Show", sounds));
    for (const QString& file : std::as_const(files))
        ASSERT_TRUE(QFile::copy(ramp, boardFolder + "/" + file));
    QVariantList edits;
    for (int i = 0; i < 10000; ++i)
        edits << cut(i * 2, 1);
    writeSettings(boardFolder + "/" + files[0] + ".settings", {{"Markers", manyMarkers(10001)}, {"Edits", edits}});
    writeSettings(boardFolder + "/" + files[1] + ".settings", {{"Edits", QVariantList{cut(1000, 1000)}}});
    writeSettings(boardFolder + "/" + files[2] + ".settings",
                  {{"Edits", QVariantList{cut(qlonglong(1) << 62, qlonglong(1) << 62)}}});
    writeSparse(boardFolder + "/" + files[2] + ".samples", qint64(5) << 29);

    Error error;
    const std::shared_ptr<CKClipdeck> board = CKClipdeck::initByLoadingIndex(0, &error);
    ASSERT_TRUE(board) << error.localizedFailureReason.toStdString();
    shell.clipdecks << board;
    // A feed asked for at once waits for its edits, read after the first sound's: it plays
    // the cut.
    CKSoundCachedFileSource* intro = cachedAt(*board, 1);
    ASSERT_TRUE(loadFeed(*intro));
    const ZEPAudioRegionList& regions = intro->editor()->skippedRegions();
    EXPECT_TRUE(std::any_of(regions.cbegin(), regions.cend(),
                            [](const ZEPAudioRegionRef& region) { return region->index() == 1000 && region->length() == 1000; }));
    ASSERT_TRUE(readsAreDone());
    ASSERT_TRUE(waitUntil([&] { return !shell.errors.empty(); }));
    settleEventLoop();

    ASSERT_EQ(shell.errors.size(), 1u);
    const QString told = shell.errors.front().localizedFailureReason;
    EXPECT_EQ(shell.errors.front().description(), "Some sounds were not loaded as they were stored.");
    const QString fileNames[] = {QFileInfo(files[0]).fileName(), QFileInfo(files[2]).fileName()};
    for (const QString& line :
         {QStringLiteral("The edit settings \u201c%1.settings\u201d of the sound \u201cCrowded\u201d in the clipdeck "
                         "\u201cShow\u201d were set aside: it holds 10001 markers (at most 10000 are read). The sound "
                         "plays without its edits; the file is kept as \u201c%1.settings-skipped\u201d.")
              .arg(fileNames[0]),
          QStringLiteral("The edit settings \u201c%1.settings\u201d of the sound \u201cFar\u201d in the clipdeck "
                         "\u201cShow\u201d were set aside: an edit starts at frame 4611686018427387904.")
              .arg(fileNames[1]),
          QStringLiteral("The waveform \u201c%1.samples\u201d of the sound \u201cFar\u201d in the clipdeck \u201cShow\u201d "
                         "was set aside: it is larger than 4 MB.")
              .arg(fileNames[1])})
        EXPECT_TRUE(told.contains(line)) << told.toStdString() << "\nlacks\n" << line.toStdString();
    EXPECT_TRUE(intro->editorSettings().contains("Edits"));
    for (std::size_t cell : {0u, 2u}) {
        CKSoundCachedFileSource* sound = cachedAt(*board, cell);
        EXPECT_TRUE(sound->editorSettings().isEmpty()) << cell;
        EXPECT_FALSE(QFile::exists(sound->settingsPath())) << cell;
        EXPECT_TRUE(QFile::exists(sound->settingsPath() + "-skipped")) << cell;
        EXPECT_TRUE(loadFeed(*sound)) << cell; // plays, without the edits
    }
    EXPECT_TRUE(QFile::exists(cachedAt(*board, 2)->sampleCachePath() + "-skipped"));

    // Saved and loaded again: nothing more to tell, and the files set aside stay beside
    // their sounds.
    ASSERT_TRUE(board->save());
    shell.clipdecks.clear();
    const std::shared_ptr<CKClipdeck> again = CKClipdeck::initByLoadingIndex(0, &error);
    ASSERT_TRUE(again);
    ASSERT_TRUE(readsAreDone());
    settleEventLoop();
    EXPECT_EQ(shell.errors.size(), 1u);
    EXPECT_TRUE(cachedAt(*again, 1)->editorSettings().contains("Edits"));
    EXPECT_TRUE(QFile::exists(cachedAt(*again, 0)->settingsPath() + "-skipped"));
    EXPECT_TRUE(QFile::exists(cachedAt(*again, 2)->sampleCachePath() + "-skipped"));
}

// A document whose sounds name one cache file (or one outside the cache folder): the first
// keeps the file, the others are left out and named, and the first plays.
TEST(CKSoundSideFiles, SoundsThatShareACacheFileOrLeaveTheCacheAreLeftOut)
{
    BoardsFolder folder;
    TestShell shell;
    TempFolder sources;
    const QString uuid = stringWithNewUUID();
    const QString file = QStringLiteral("Cache/%1-drum.m4a").arg(uuid);
    const QString boardFolder = folder.writeBoard(
        0, contentsXML("Show", {"0|Drum|" + uuid + "|" + file, "1|Drum again|" + uuid + "|" + file,
                                "2|Elsewhere|../../Elsewhere|Cache/x.m4a"}));
    ASSERT_TRUE(QFile::copy(makeLosslessRamp(sources, "ramp.m4a", 4410), boardFolder + "/" + file));

    const std::shared_ptr<CKClipdeck> board = CKClipdeck::initByLoadingIndex(0);
    ASSERT_TRUE(board);
    shell.clipdecks << board;
    EXPECT_EQ(board->numberOfSounds(), 1u);
    ASSERT_TRUE(readsAreDone());
    ASSERT_TRUE(waitUntil([&] { return !shell.errors.empty(); }));
    const QString told = shell.errors.front().localizedFailureReason;
    EXPECT_TRUE(told.contains(QStringLiteral("The sound \u201cDrum again\u201d in the clipdeck \u201cShow\u201d was left out: "
                                             "its file \u201c%1\u201d is the sound \u201cDrum\u201d's.")
                                  .arg(file)))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("The sound \u201cElsewhere\u201d in the clipdeck \u201cShow\u201d was left out: "
                                             "its file \u201c../Elsewhere-x.m4a\u201d lies outside the clipdeck's cache folder.")))
        << told.toStdString();
    ASSERT_TRUE(loadFeed(*cachedAt(*board, 0)));
    EXPECT_TRUE(QFile::exists(boardFolder + "/" + file));

    // The board is saved as the program saves every board it loads: the document is mended,
    // and the next load has nothing to tell.
    ASSERT_TRUE(board->save());
    shell.clipdecks.clear();
    const std::shared_ptr<CKClipdeck> again = CKClipdeck::initByLoadingIndex(0);
    ASSERT_TRUE(again);
    ASSERT_TRUE(readsAreDone());
    settleEventLoop();
    EXPECT_EQ(shell.errors.size(), 1u);
    EXPECT_EQ(again->numberOfSounds(), 1u);
    EXPECT_TRUE(loadFeed(*cachedAt(*again, 0)));
}

// A hand-made document: two sounds on one cache file named after neither, a sound whose file
// is missing, one outside the grid and one on a cell already taken. The first of the two
// plays the shared file, which takes its own name (its edits with it) and never goes to the
// Trash; every other sound is named in the one message of the load, and what no sound names
// goes to the Trash.
TEST(CKSoundSideFiles, EverySoundOfAHandMadeDocumentIsHeardOrNamedAndNoFileASoundNamesIsTrashed)
{
    BoardsFolder folder;
    TestShell shell;
    TempFolder sources;
    const QString drum = "10000000-0000-4000-8000-000000000001", drumAgain = "20000000-0000-4000-8000-000000000002",
                  gone = "30000000-0000-4000-8000-000000000003", far = "40000000-0000-4000-8000-000000000004",
                  twin = "50000000-0000-4000-8000-000000000005";
    const QString boardFolder = folder.writeBoard(
        0, contentsXML("Show", {"0|Drum|" + drum + "|Cache/shared.m4a", "1|Drum again|" + drumAgain + "|Cache/shared.m4a",
                                "2|Gone|" + gone + "|Cache/" + gone + "-gone.m4a",
                                "40|Far|" + far + "|Cache/" + far + "-far.m4a",
                                "0|Twin|" + twin + "|Cache/" + twin + "-twin.m4a"}));
    const QString cache = boardFolder + "/Cache/";
    const QString ramp = makeLosslessRamp(sources, "ramp.m4a", 4410);
    ASSERT_TRUE(QFile::copy(ramp, cache + "shared.m4a"));
    writeSettings(cache + "shared.m4a.settings", {{"Edits", QVariantList{cut(100, 200)}}});
    BoardsFolder::touch(cache + far + "-far.m4a");
    BoardsFolder::touch(cache + twin + "-twin.m4a");

    const std::shared_ptr<CKClipdeck> board = CKClipdeck::initByLoadingIndex(0);
    ASSERT_TRUE(board);
    shell.clipdecks << board;
    EXPECT_EQ(board->numberOfSounds(), 2u);
    EXPECT_EQ(board->soundAtIndex(0)->name(), "Drum");
    EXPECT_EQ(board->soundAtIndex(2)->name(), "Gone");
    ASSERT_TRUE(readsAreDone());
    ASSERT_TRUE(waitUntil([&] { return !shell.errors.empty(); }));
    settleEventLoop();
    ASSERT_EQ(shell.errors.size(), 1u);
    const QString told = shell.errors.front().localizedFailureReason;
    for (const QString& line :
         {QStringLiteral("The sound \u201cDrum again\u201d in the clipdeck \u201cShow\u201d was left out: its file "
                         "\u201cCache/shared.m4a\u201d is the sound \u201cDrum\u201d's."),
          QStringLiteral("The sound \u201cGone\u201d in the clipdeck \u201cShow\u201d cannot play: its file "
                         "\u201cCache/%1-gone.m4a\u201d is missing.")
              .arg(gone),
          QStringLiteral("The sound \u201cFar\u201d in the clipdeck \u201cShow\u201d was left out: its cell 40 is not one "
                         "of the clipdeck's 32 cells; its file \u201cCache/%1-far.m4a\u201d is moved to the Trash.")
              .arg(far),
          QStringLiteral("The sound \u201cTwin\u201d in the clipdeck \u201cShow\u201d was left out: its cell 0 is the "
                         "sound \u201cDrum\u201d's; its file \u201cCache/%1-twin.m4a\u201d is moved to the Trash.")
              .arg(twin)})
        EXPECT_TRUE(told.contains(line)) << told.toStdString() << "\nlacks\n" << line.toStdString();

    CKSoundCachedFileSource* first = cachedAt(*board, 0);
    EXPECT_EQ(first->fullCachePath(), cache + drum + "-shared.m4a");
    EXPECT_EQ(fileBytes(first->fullCachePath()), fileBytes(ramp));
    ASSERT_TRUE(loadFeed(*first));
    EXPECT_EQ(first->editorSettings().value("Edits").toList().value(0).toMap().value("Index").toLongLong(), 100);
    CKStrayFiles::waitUntilDone();
    EXPECT_EQ(trashedNames(), QStringList({far + "-far.m4a", twin + "-twin.m4a"}));

    // Saved and loaded again: the sound without audio is named again, and nothing else.
    ASSERT_TRUE(board->save());
    shell.clipdecks.clear();
    const std::shared_ptr<CKClipdeck> again = CKClipdeck::initByLoadingIndex(0);
    ASSERT_TRUE(again);
    ASSERT_TRUE(readsAreDone());
    ASSERT_TRUE(waitUntil([&] { return shell.errors.size() == 2; }));
    EXPECT_EQ(shell.errors.back().localizedFailureReason.count(u'\n'), 0) << shell.errors.back().localizedFailureReason.toStdString();
    EXPECT_TRUE(shell.errors.back().localizedFailureReason.contains("Gone"));
    EXPECT_TRUE(loadFeed(*cachedAt(*again, 0)));
}

// A board whose sounds' files are there but are no regular files (a named pipe, a socket, a
// device, a link to a pipe, a folder): none is ever opened, the load names each sound with
// what its file is in its one message, and a press of one says the same, not "damaged".
TEST(CKSoundSideFiles, SoundsWhoseFilesAreNoRegularFilesAreToldAtTheLoadAndAtAPress)
{
    BoardsFolder folder;
    TestShell shell;
    TempFolder elsewhere;
    struct Sound {
        QString name;
        std::function<void(const QString&)> make;
        QString what;
    };
    const auto special = [](SpecialFile kind) { return [kind](const QString& path) { makeSpecialFile(kind, path); }; };
    // Made elsewhere and linked to (a socket's own path is at most 107 bytes).
    const auto linked = [&elsewhere](SpecialFile kind, const QString& name) {
        return [&elsewhere, kind, name](const QString& path) {
            makeSpecialFile(kind, elsewhere.file(name));
            ASSERT_TRUE(QFile::link(elsewhere.file(name), path));
        };
    };
    const std::vector<Sound> sounds = {
        {"Pipe", special(SpecialFile::NamedPipe), "it is a named pipe, not a regular file"},
        {"Socket", linked(SpecialFile::Socket, "socket"), "it is a socket, not a regular file"},
        {"Device", special(SpecialFile::Device), "it is a device, not a regular file"},
        {"Piped", linked(SpecialFile::NamedPipe, "pipe"), "it is a named pipe, not a regular file"},
        {"Folder", [](const QString& path) { ASSERT_TRUE(QDir().mkpath(path)); }, "it is a folder, not a regular file"},
    };
    const auto uuidOf = [](std::size_t cell) {
        return QStringLiteral("%1-0000-4000-8000-000000000001").arg(cell + 1, 8, 10, QLatin1Char('0'));
    };
    const auto cacheFile = [&](std::size_t cell) { return QStringLiteral("Cache/%1-%2.m4a").arg(uuidOf(cell), sounds[cell].name); };
    QStringList elements;
    for (std::size_t cell = 0; cell < sounds.size(); ++cell)
        elements << QStringLiteral("%1|%2|%3|%4").arg(cell).arg(sounds[cell].name, uuidOf(cell), cacheFile(cell));
    const QString boardFolder = folder.writeBoard(0, contentsXML("Show", elements));
    QDir().mkpath(boardFolder + "/Cache");
    for (std::size_t cell = 0; cell < sounds.size(); ++cell)
        sounds[cell].make(boardFolder + "/" + cacheFile(cell));

    // Loaded as the start loads it: a sound's own file is never taken for a leftover, and
    // nothing is told as moved to the Trash (nothing is).
    QList<CKLeftover> leftovers;
    shell.clipdecks = CKClipdeck::loadAllClipdecks(nullptr, &leftovers);
    ASSERT_EQ(shell.clipdecks.size(), 1);
    const std::shared_ptr<CKClipdeck> board = shell.clipdecks.front();
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.front().line.toStdString();
    ASSERT_EQ(board->numberOfSounds(), sounds.size());
    ASSERT_TRUE(readsAreDone());
    ASSERT_TRUE(waitUntil([&] { return !shell.errors.empty(); }));
    settleEventLoop();
    ASSERT_EQ(shell.errors.size(), 1u);
    const QString told = shell.errors.front().localizedFailureReason;
    EXPECT_EQ(told.count(u'\n'), qsizetype(sounds.size()) - 1) << told.toStdString();
    for (std::size_t cell = 0; cell < sounds.size(); ++cell) {
        SCOPED_TRACE(sounds[cell].name.toStdString());
        CKSoundCachedFileSource* sound = cachedAt(*board, cell);
        const QString line = QStringLiteral("The sound \u201c%1\u201d in the clipdeck \u201cShow\u201d cannot play its "
                                            "file \u201c%2\u201d: %3.")
                                 .arg(sounds[cell].name, sound->cachePath(), sounds[cell].what);
        EXPECT_TRUE(told.contains(line)) << told.toStdString() << "\nlacks\n" << line.toStdString();
        // The press's message: the feed's load fails for the same reason.
        sound->editor();
        ASSERT_TRUE(waitUntil([&] { return sound->error().has_value(); }));
        const QString pressed = sound->error()->localizedFailureReason;
        EXPECT_TRUE(pressed.contains(QStringLiteral("The file \u201c%1\u201d of the sound \u201c%2\u201d cannot be played: %3.")
                                         .arg(sound->cachePath(), sounds[cell].name, sounds[cell].what)))
            << pressed.toStdString();
    }
    CKStrayFiles::waitUntilDone();
    EXPECT_TRUE(trashedNames().isEmpty()) << trashedNames().join(", ").toStdString();
    EXPECT_TRUE(QFileInfo(boardFolder + "/" + cacheFile(sounds.size() - 1)).isDir());
}

// An imported board's sounds take new names before their side files have been read: the
// edits are read under the new names, not lost with the old ones.
TEST(CKSoundSideFiles, AnImportedBoardKeepsItsEditsUnderItsNewNames)
{
    BoardsFolder folder;
    TestShell shell;
    TempFolder outside;
    const QString uuid = stringWithNewUUID();
    const QString file = QStringLiteral("Cache/%1-drum.m4a").arg(uuid);
    const QString show = outside.file("Show.clipdeck");
    QDir().mkpath(show + "/Cache");
    BoardsFolder::touch(show + "/Contents.xml", contentsXML("Show", {"0|Drum|" + uuid + "|" + file}));
    ASSERT_TRUE(QFile::copy(makeLosslessRamp(outside, "ramp.m4a", 4410), show + "/" + file));
    writeSettings(show + "/" + file + ".settings", {{"Edits", QVariantList{cut(100, 200)}}});

    Error error;
    const std::shared_ptr<CKClipdeck> board = CKClipdeck::importClipdeckAtPath(show, true, &error);
    ASSERT_TRUE(board) << error.localizedFailureReason.toStdString();
    shell.clipdecks << board;
    ASSERT_TRUE(readsAreDone());
    CKSoundCachedFileSource* drum = cachedAt(*board, 0);
    EXPECT_NE(drum->uuid(), uuid);
    EXPECT_EQ(drum->editorSettings().value("Edits").toList().value(0).toMap().value("Index").toLongLong(), 100);
    EXPECT_TRUE(QFile::exists(drum->settingsPath()));
    EXPECT_TRUE(shell.errors.empty());
}

// A file whose name is near the file system's limit (a board stored before names were cut,
// a preset of a long name) is still written, atomically, and set aside under a name cut to
// fit: the parts the program adds never take a name past the limit.
TEST(CKSoundSideFiles, FilesOfNamesNearTheLimitAreWrittenAndSetAside)
{
    TempFolder folder;
    const QChar kana(0x3042); // three bytes
    const QString name(83, kana); // 249 bytes
    const QString path = folder.file(name);
    EXPECT_EQ(CKFileWriter::writeAtomically(path, "<plist/>", CKFileWriter::Flush::No), 0);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{name}) << "no temporary is left";

    // Cut at a letter's edge: 246 bytes and "-skipped", then 243 and "-skipped-2".
    EXPECT_EQ(CKSoundSideFiles::setAside(path), QString(82, kana) + "-skipped");
    BoardsFolder::touch(path);
    EXPECT_EQ(CKSoundSideFiles::setAside(path), QString(81, kana) + "-skipped-2");
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 2);
}
