// Drags and drops on the grid of the running program, with real board folders and sound
// files: a sound dragged to another cell (swap, Alt copies), over a tab and then onto a cell
// of that board (move), out of every window (deleted to the Trash, not on Escape, and only
// the dragged sound after a tab switch); files, folders, damaged files, links and forged
// sound references dropped on a cell; a drop that fails told in an alert.
#include "app/grid/CKClipdeckButtonLayer.h"
#include "app/grid/CKClipdeckView.h"
#include "app/tabs/CKTabBarLayer.h"

#include "clipdeck/CKSoundCachedFileSource.h"
#include "zip/RAOperationQueue.h"

#include "platform/TimeSource.h"
#include "platform/codecs/AudioFixtures.h"
#include "support/SpecialFiles.h"

#include "../clipdeck/BoardTestSupport.h"
#include "AppTestSupport.h"
#include "DragTestSupport.h"
#include "ShellFixture.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QRegularExpression>

#include <cstdio>
#include <map>
#include <optional>
#include <set>

using namespace clipdeck::test;

namespace {

const QString kKick = QStringLiteral("A0000000-0000-4000-8000-00000000000A");
const QString kSnare = QStringLiteral("B0000000-0000-4000-8000-00000000000B");
const QString kPad = QStringLiteral("C0000000-0000-4000-8000-00000000000C");

// Far from every window of the program.
const QPoint kNowhere(-4000, -4000);

// The sounds a board folder's document lists, as "index name", by index.
QStringList soundsInDocument(std::size_t board)
{
    QFile file(CKClipdeck::pathForBundleAtIndex(board) + "/Contents.xml");
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("?")};
    static const QRegularExpression element(QStringLiteral(R"re(<sound\b[^>]*>)re"));
    static const QRegularExpression name(QStringLiteral(R"re(\sname="([^"]*)")re"));
    static const QRegularExpression index(QStringLiteral(R"re(\sindex="(\d+)")re"));
    std::map<int, QString> byIndex;
    const QString text = QString::fromUtf8(file.readAll());
    for (const QRegularExpressionMatch& match : element.globalMatch(text)) {
        const QString sound = match.captured(0);
        byIndex[index.match(sound).captured(1).toInt()] = name.match(sound).captured(1);
    }
    QStringList sounds;
    for (const auto& [at, soundName] : byIndex)
        sounds << QStringLiteral("%1 %2").arg(at).arg(soundName);
    return sounds;
}

QStringList cacheFiles(std::size_t board)
{
    return QDir(CKClipdeck::pathForBundleAtIndex(board) + "/Cache").entryList(QDir::Files, QDir::Name);
}

// The file in a board's cache of the sound in a cell.
QString cachePathAt(const std::shared_ptr<CKClipdeck>& board, std::size_t cell)
{
    auto* sound = dynamic_cast<CKSoundCachedFileSource*>(board->soundAtIndex(cell).get());
    return sound ? sound->fullCachePath() : QString();
}

// The Trash holds the kick's cache file (a WAV, or the file it was converted to by then), and
// nothing else.
bool onlyTheKickIsTrashed()
{
    const QStringList trashed = trashedNames();
    return !trashed.isEmpty() && trashed.filter(kKick + "-kick.").size() == trashed.size();
}

QString nameAt(const std::shared_ptr<CKClipdeck>& board, std::size_t cell)
{
    const std::shared_ptr<CKSoundSource> sound = board ? board->soundAtIndex(cell) : nullptr;
    return sound ? sound->name() : QString();
}

class GridDrags : public Shell {
protected:
    // Board 0, "Act 1": kick in cell 0, snare in 1. Board 1, "Act 2" (rows x columns): pad in 0.
    // The program's timers then run on the test's clock, unless told to keep the real one.
    void start(int rowsOfSecond = 4, int columnsOfSecond = 8, bool testClock = true)
    {
        writeBoardWithSounds(0, "Act 1", {{0, "kick", kKick}, {1, "snare", kSnare}});
        writeBoardWithSounds(1, "Act 2", {{0, "pad", kPad}}, rowsOfSecond, columnsOfSecond);
        awake();
        launch();
        view = window->clipdeckView();
        ASSERT_TRUE(waitUntil([this] { return view->clipdeck() == controller->clipdeckAtIndex(0); }));
        if (testClock)
            clock.emplace();
    }
    struct Sound {
        int cell;
        QString name, uuid;
    };
    void writeBoardWithSounds(std::size_t index, const QString& name, const QList<Sound>& sounds, int rows = 4,
                              int columns = 8)
    {
        QStringList elements;
        for (const Sound& sound : sounds)
            elements << QStringLiteral("%1|%2|%3|Cache/%3-%2.wav").arg(sound.cell).arg(sound.name, sound.uuid);
        const QString folderPath = folder.writeBoard(index, contentsXML(name, elements, rows, columns));
        for (const Sound& sound : sounds)
            ASSERT_TRUE(QFile::copy(makeWAV(files, sound.name + ".wav"),
                                    folderPath + QStringLiteral("/Cache/%1-%2.wav").arg(sound.uuid, sound.name)));
    }
    std::shared_ptr<CKClipdeck> board(std::size_t index) const { return controller->clipdeckAtIndex(index); }
    QPoint tab(qsizetype position) const
    {
        return bar()->convertPointToQt(QPointF(bar()->rectOfTabAtIndex(position).center().x(), 10)).toPoint();
    }
    // The drag held over a tab until the tab shows its board.
    void holdOverTab(DragSession& session, qsizetype position)
    {
        session.moveTo(bar(), tab(position));
        for (unsigned step = 0; step < CKTabBarLayer::kDragStepsToSelect; ++step)
            clock->advance(CKTabBarView::kDragUpdateInterval);
    }
    // Lets the boards' delayed saves and the swap animations run.
    void settle() { clock->advance(CKClipdeck::kSaveDelay + 1); }

    BoardsFolder folder;
    TempFolder files;
    CKClipdeckView* view = nullptr;
    std::optional<ManualTimeSource> clock;
};

TEST_F(GridDrags, ASoundDroppedOnAnotherCellSwapsIntoTheDocumentAndWithAltIsCopied)
{
    start();
    std::size_t target = 6;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    ScriptedDragLoop loop([&](DragSession& session) { return session.dropOn(view, view->centerOfCell(target), modifiers); });

    pressAndDragCell(view, 0);
    EXPECT_EQ(loop.data, QByteArray("0 0"));
    EXPECT_TRUE(view->isSwapping());
    settle();
    EXPECT_FALSE(view->isSwapping());
    EXPECT_EQ(nameAt(board(0), 6), "kick");
    EXPECT_EQ(view->buttonLayerAtIndex(6)->soundSource(), board(0)->soundAtIndex(6));
    EXPECT_TRUE(waitUntil([] { return soundsInDocument(0) == QStringList({"1 snare", "6 kick"}); }))
        << soundsInDocument(0).join(", ").toStdString();

    target = 7;
    modifiers = Qt::AltModifier;
    pressAndDragCell(view, 6, modifiers);
    settle();
    EXPECT_EQ(nameAt(board(0), 6), "kick");
    EXPECT_EQ(nameAt(board(0), 7), "kick");
    EXPECT_NE(board(0)->soundAtIndex(7), board(0)->soundAtIndex(6));
    EXPECT_TRUE(waitUntil([] { return soundsInDocument(0) == QStringList({"1 snare", "6 kick", "7 kick"}); }))
        << soundsInDocument(0).join(", ").toStdString();
    // The copy has a file of its own.
    const QString original = cachePathAt(board(0), 6), copy = cachePathAt(board(0), 7);
    EXPECT_NE(original, copy);
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(original) && QFileInfo::exists(copy); }));
    EXPECT_EQ(loop.drags, 2);
    EXPECT_TRUE(trashedNames().isEmpty());
}

TEST_F(GridDrags, ASoundHeldOverATabIsMovedToTheCellOfThatBoardWhereItIsDropped)
{
    start();
    std::shared_ptr<CKClipdeck> shownWhileHeld;
    ScriptedDragLoop loop([&](DragSession& session) {
        holdOverTab(session, 1);
        shownWhileHeld = view->clipdeck();
        return session.dropOn(view, view->centerOfCell(5));
    });
    const std::shared_ptr<CKSoundSource> kick = board(0)->soundAtIndex(0);
    pressAndDragCell(view, 0);
    EXPECT_EQ(shownWhileHeld, board(1));
    EXPECT_EQ(controller->boardList().selectedClipdeckName(), "Act 2");
    EXPECT_EQ(board(1)->soundAtIndex(5), kick);
    EXPECT_EQ(board(0)->soundAtIndex(0), nullptr);
    EXPECT_EQ(nameAt(board(1), 0), "pad");
    settle();
    EXPECT_TRUE(waitUntil([] {
        return soundsInDocument(0) == QStringList{"1 snare"} && soundsInDocument(1) == QStringList({"0 pad", "5 kick"});
    })) << soundsInDocument(0).join(", ").toStdString() << " / " << soundsInDocument(1).join(", ").toStdString();
    // Its file went with it.
    EXPECT_TRUE(waitUntil([] { return cacheFiles(0).filter(kKick).isEmpty(); }, 20000)) << cacheFiles(0).join(", ").toStdString();
    const QString moved = cachePathAt(board(1), 5);
    EXPECT_TRUE(moved.startsWith(board(1)->cachedPath() + "/" + kKick)) << moved.toStdString();
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(moved); }));
    EXPECT_TRUE(trashedNames().isEmpty());
}

TEST_F(GridDrags, ASoundReleasedOutsideEveryWindowGoesToTheTrashButEscapeKeepsIt)
{
    start();
    bool escape = true;
    ScriptedDragLoop loop([&](DragSession& session) {
        session.moveTo(view, view->centerOfCell(12));
        return escape ? session.escapeAt(kNowhere, window) : session.releaseAt(kNowhere);
    });
    pressAndDragCell(view, 0);
    settle();
    EXPECT_EQ(nameAt(board(0), 0), "kick");
    EXPECT_TRUE(trashedNames().isEmpty());

    escape = false;
    pressAndDragCell(view, 0);
    EXPECT_EQ(board(0)->soundAtIndex(0), nullptr);
    EXPECT_EQ(view->buttonLayerAtIndex(0)->soundSource(), nullptr);
    EXPECT_EQ(nameAt(board(0), 1), "snare");
    settle();
    EXPECT_TRUE(waitUntil([] { return onlyTheKickIsTrashed(); })) << trashedNames().join(", ").toStdString();
    EXPECT_TRUE(waitUntil([] { return soundsInDocument(0) == QStringList{"1 snare"}; }));
}

TEST_F(GridDrags, AfterATabSwitchMidDragOnlyTheDraggedSoundIsDeleted)
{
    start();
    ScriptedDragLoop loop([&](DragSession& session) {
        holdOverTab(session, 1);
        return session.releaseAt(kNowhere);
    });
    pressAndDragCell(view, 0);
    ASSERT_EQ(view->clipdeck(), board(1));
    EXPECT_EQ(board(0)->soundAtIndex(0), nullptr);
    EXPECT_EQ(nameAt(board(0), 1), "snare");
    // The cell of the same index on the board shown now keeps its sound.
    EXPECT_EQ(nameAt(board(1), 0), "pad");
    EXPECT_EQ(view->buttonLayerAtIndex(0)->soundSource(), board(1)->soundAtIndex(0));
    settle();
    EXPECT_TRUE(waitUntil([] { return onlyTheKickIsTrashed(); })) << trashedNames().join(", ").toStdString();
    EXPECT_EQ(soundsInDocument(1), QStringList{"0 pad"});
}

TEST_F(GridDrags, AMoveThatFailsIsToldInAnAlertAndTheSoundStays)
{
    start(1, 1); // "Act 2" is full
    ScriptedDragLoop loop([&](DragSession& session) {
        holdOverTab(session, 1);
        return session.dropOn(view, view->centerOfCell(0));
    });
    pressAndDragCell(view, 0);
    CKAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "The clipdeck is full");
    EXPECT_EQ(alert->informativeText(), "There is no free cell on the clipdeck \u201cAct 2\u201d.");
    alert->pressButtonWithReturnCode(CKAlert::FirstButtonReturn);
    // The drop was taken (and refused): the sound is not deleted as if dropped nowhere.
    EXPECT_EQ(nameAt(board(0), 0), "kick");
    EXPECT_EQ(nameAt(board(1), 0), "pad");
    EXPECT_TRUE(trashedNames().isEmpty());
}

// ---- Drops from elsewhere ----

class GridDrops : public GridDrags {
protected:
    // Drops data on a cell of the grid as a file manager would; true when the grid took it.
    bool drop(const QMimeData& data, std::size_t cell)
    {
        DragSession session(&data);
        return session.dropOn(view, view->centerOfCell(cell)) != Qt::IgnoreAction;
    }
    static std::unique_ptr<QMimeData> filesData(const QStringList& paths)
    {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        auto data = std::make_unique<QMimeData>();
        data->setUrls(urls);
        return data;
    }
    // Waits for the import of a drop to end: the cache queue goes on then.
    bool importEnded()
    {
        return waitUntil([] { return !CKSoundCachedFileSource::cacheOperationQueue().isSuspended(); }, 30000);
    }
};

TEST_F(GridDrops, AFolderOfSoundsFillsCellsFromTheDropAndItsSoundsAreCached)
{
    start(4, 8, false);
    ASSERT_TRUE(QDir().mkpath(files.file("set/inner")));
    makeWAV(files, "set/a.wav");
    makeWAV(files, "set/c.wav");
    makeWAV(files, "set/inner/b.wav");
    ASSERT_TRUE(drop(*filesData({files.file("set")}), 1)); // on the snare: the next free cells
    ASSERT_TRUE(importEnded());
    const std::shared_ptr<CKClipdeck> shown = board(0);
    EXPECT_EQ(QStringList({nameAt(shown, 2), nameAt(shown, 3), nameAt(shown, 4)}), QStringList({"a", "c", "b"}));
    for (std::size_t cell : {2, 3, 4}) {
        auto* sound = dynamic_cast<CKSoundCachedFileSource*>(shown->soundAtIndex(cell).get());
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(view->buttonLayerAtIndex(cell)->soundSource().get(), sound);
        EXPECT_TRUE(waitUntil([sound] { return QFileInfo::exists(sound->fullCachePath()); }, 30000)) << cell;
        EXPECT_TRUE(sound->fullCachePath().startsWith(shown->cachedPath())) << qPrintable(sound->fullCachePath());
    }
    EXPECT_TRUE(waitUntil([] { return soundsInDocument(0).size() == 5; }, 30000)) << soundsInDocument(0).join(", ").toStdString();
    EXPECT_FALSE(CKSheetPresenter::shared().isShowingSheet());
}

TEST_F(GridDrops, FilesThatAreNoSoundsAreNamedWithWhyInOneAlertAndTheGoodOneIsImported)
{
    start(4, 8, false);
    const QString broken = files.file("broken.wav");
    BoardsFolder::touch(broken, QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) + QByteArray(64, '\x7f'));
    const QString notes = files.file("notes.txt");
    BoardsFolder::touch(notes, "words, not sounds");
    const QString good = makeWAV(files, "good.wav");
    ASSERT_TRUE(drop(*filesData({broken, notes, good}), 8));
    ASSERT_TRUE(importEnded()); // the alert comes at the end of the batch
    CKAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Cannot import 2 files");
    EXPECT_EQ(alert->informativeText(), "The following files will not be imported:\n"
                                        " \u2022 broken.wav: the file is damaged\n \u2022 notes.txt: it is a text file");
    alert->pressButtonWithReturnCode(CKAlert::FirstButtonReturn);
    EXPECT_EQ(nameAt(board(0), 8), "good");
    EXPECT_EQ(board(0)->numberOfSounds(), 3u);
}

// What stands in a file's place is never opened (an open of a named pipe would hold the main
// thread until something wrote to it): each one dropped, or in a dropped folder, is named with
// what it is, and the sounds beside them go in.
TEST_F(GridDrops, WhatIsNoRegularFileIsNamedUnopenedAndTheSoundsBesideItGoIn)
{
    start(4, 8, false);
    QStringList dropped;
    QStringList said;
    for (SpecialFile kind : kSpecialFiles) {
        dropped << files.file(QStringLiteral("special%1.wav").arg(int(kind)));
        makeSpecialFile(kind, dropped.last());
        said << QStringLiteral(" \u2022 special%1.wav: %2").arg(int(kind)).arg(specialFileClause(kind));
    }
    ASSERT_TRUE(QDir().mkpath(files.file("set")));
    makeWAV(files, "set/a.wav");
    makeSpecialFile(SpecialFile::NamedPipe, files.file("set/b.wav"));
    said << QStringLiteral(" \u2022 b.wav: %1").arg(specialFileClause(SpecialFile::NamedPipe));
    dropped.insert(2, makeWAV(files, "good.wav"));
    dropped << files.file("set");
    ASSERT_TRUE(drop(*filesData(dropped), 8));
    ASSERT_TRUE(importEnded());
    CKAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Cannot import 5 files");
    EXPECT_EQ(alert->informativeText(), "The following files will not be imported:\n" + said.join(u'\n'));
    alert->pressButtonWithReturnCode(CKAlert::FirstButtonReturn);
    EXPECT_EQ(nameAt(board(0), 8), "good");
    EXPECT_EQ(nameAt(board(0), 9), "a");
    EXPECT_EQ(board(0)->numberOfSounds(), 4u);
}

// What a dropped folder holds that no import can even open (a name that is no UTF-8, an
// empty folder) is named in the drop's one alert with the rest; a dropped folder that holds
// nothing is named itself.
TEST_F(GridDrops, NamesThatAreNoUTF8AndEmptyFoldersInADropAreNamedWithTheRest)
{
    start(4, 8, false);
    ASSERT_TRUE(QDir().mkpath(files.file("set/Nothing/Below")));
    ASSERT_TRUE(QDir().mkpath(files.file("Empty")));
    makeWAV(files, "set/a.wav");
    makeSpecialFile(SpecialFile::NamedPipe, files.file("set/b.wav"));
    // A name in Latin-1, as an older system wrote it.
    FILE* made = std::fopen((QFile::encodeName(files.file("set")) + "/caf\xE9.wav").constData(), "w");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    ASSERT_TRUE(drop(*filesData({files.file("set")}), 8));
    ASSERT_TRUE(importEnded());
    CKAlert* alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), "Cannot import 3 files");
    EXPECT_EQ(alert->informativeText(), "The following files will not be imported:\n"
                                        " \u2022 Below: it is an empty folder\n"
                                        " \u2022 b.wav: " + specialFileClause(SpecialFile::NamedPipe) + "\n"
                                        " \u2022 caf\\xE9.wav: its name is not UTF-8");
    alert->pressButtonWithReturnCode(CKAlert::FirstButtonReturn);
    EXPECT_EQ(nameAt(board(0), 8), "a");
    EXPECT_EQ(board(0)->numberOfSounds(), 3u);
    ASSERT_TRUE(waitUntil([] { return !CKSheetPresenter::shared().isShowingSheet(); }));

    ASSERT_TRUE(drop(*filesData({files.file("Empty")}), 12));
    ASSERT_TRUE(importEnded());
    alert = waitForAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(), "Clipdeck cannot play the file \"Empty\": it is an empty folder.");
    alert->pressButtonWithReturnCode(CKAlert::FirstButtonReturn);
    EXPECT_EQ(board(0)->numberOfSounds(), 3u);
}

// Dropped alone, a file gone by the time the drop looks and a name that is no UTF-8 (as a file
// manager sends it, its bytes percent-encoded) are each named in an alert, never left out
// without a word.
TEST_F(GridDrops, AGoneFileOrANameThatIsNoUTF8DroppedAloneIsNamed)
{
    start(4, 8, false);
    const QByteArray latin1 = QFile::encodeName(files.path()) + "/caf\xE9.wav";
    FILE* made = std::fopen(latin1.constData(), "w");
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    const struct {
        const char* what;
        QUrl url;
        QString said;
    } cases[] = {
        {"gone", QUrl::fromLocalFile(files.file("gone.wav")), "Clipdeck cannot play the file \"gone.wav\": it no longer exists."},
        {"no UTF-8", QUrl::fromEncoded("file://" + latin1.toPercentEncoding("/")),
         "Clipdeck cannot open the file \"caf\\xE9.wav\": its name is not UTF-8."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QMimeData data;
        data.setUrls({c.url});
        ASSERT_TRUE(drop(data, 8));
        ASSERT_TRUE(importEnded());
        CKAlert* alert = waitForAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->informativeText(), c.said);
        alert->pressButtonWithReturnCode(CKAlert::FirstButtonReturn);
        ASSERT_TRUE(waitUntil([] { return !CKSheetPresenter::shared().isShowingSheet(); }));
        EXPECT_EQ(board(0)->numberOfSounds(), 2u);
    }
}

TEST_F(GridDrops, AFolderWithALinkLoopImportsItsFilesOnce)
{
    start(4, 8, false);
    ASSERT_TRUE(QDir().mkpath(files.file("loop")));
    makeWAV(files, "loop/tone.wav");
    ASSERT_TRUE(QFile::link(files.file("loop"), files.file("loop/again")));
    ASSERT_TRUE(drop(*filesData({files.file("loop")}), 10));
    ASSERT_TRUE(importEnded());
    EXPECT_EQ(nameAt(board(0), 10), "tone");
    EXPECT_EQ(board(0)->numberOfSounds(), 3u);
    EXPECT_FALSE(CKSheetPresenter::shared().isShowingSheet());
}

TEST_F(GridDrops, TheCellsPanelTakesSeveralSoundFilesAndFillsTheCellsAsADropWould)
{
    start(4, 8, false);
    for (const char* name : {"x.wav", "y.wav", "z.wav"})
        makeWAV(files, name);
    CKClipdeckButtonLayer* cell = view->buttonLayerAtIndex(5);
    view->buttonLayerDidReceiveDoubleClick(cell);
    auto* panel = view->window()->findChild<QFileDialog*>(QStringLiteral("addSoundPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
    // The types the program reads, the common sound types first and chosen at first; then
    // every file.
    ASSERT_EQ(panel->nameFilters().size(), 2);
    const QString filter = panel->nameFilters().first();
    EXPECT_EQ(panel->selectedNameFilter(), filter);
    EXPECT_TRUE(filter.startsWith("Sound Files (*.wav *.aif *.aiff *.mp3 *.m4a *.flac *.ogg ")) << qPrintable(filter);
    for (const char* pattern : {" *.m4b", " *.caf", " *.mov", " *.mp4"})
        EXPECT_TRUE(filter.contains(pattern)) << pattern;
    for (const char* refused : {" *.txt", " *.mid"})
        EXPECT_FALSE(filter.contains(refused)) << refused;
    EXPECT_EQ(filter.count(" *.wav"), 0) << "each type once";
    EXPECT_EQ(panel->nameFilters().last(), "All Files (*)");

    panel->setDirectory(files.path());
    auto* typed = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(typed, nullptr);
    typed->setText(QStringLiteral("\"x.wav\" \"y.wav\" \"z.wav\""));
    static_cast<QDialog*>(panel)->accept(); // the panel's own accept, as its Open button calls it
    ASSERT_TRUE(importEnded());
    EXPECT_EQ(QStringList({nameAt(board(0), 5), nameAt(board(0), 6), nameAt(board(0), 7)}),
              QStringList({"x", "y", "z"}));
    EXPECT_EQ(board(0)->numberOfSounds(), 5u);
    EXPECT_FALSE(cell->isWaitingForSecondClick());
}

TEST_F(GridDrops, EachCellsImportingBarGoesWhenItsImportEnds)
{
    start();
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        paths << files.file(QStringLiteral("long%1.wav").arg(i));
        // A minute at a low rate: long enough a conversion for progress to show on the way.
        ASSERT_TRUE(makeFixture(paths.last(), "sine=frequency=440", 8000 * 60, 1, {"-c:a", "pcm_s16le"}, 8000));
    }
    ASSERT_TRUE(drop(*filesData(paths), 2));
    ASSERT_TRUE(importEnded());
    const std::shared_ptr<CKClipdeck> shown = board(0);
    std::set<std::size_t> barShown;
    const auto converted = [&] {
        for (std::size_t cell : {2, 3, 4}) {
            const auto* sound = dynamic_cast<const CKSoundCachedFileSource*>(shown->soundAtIndex(cell).get());
            if (!sound || sound->isImporting() || !sound->isPlayable())
                return false;
        }
        return true;
    };
    // The progress ticks run on the test's clock, moved on while the conversions run.
    ASSERT_TRUE(waitUntil(
        [&] {
            clock->advance(0.5);
            for (std::size_t cell : {2, 3, 4}) {
                const auto* sound = dynamic_cast<const CKSoundCachedFileSource*>(shown->soundAtIndex(cell).get());
                if (sound && sound->isImporting() && view->buttonLayerAtIndex(cell)->progressBarWidth() > 0)
                    barShown.insert(cell);
            }
            return converted();
        },
        120000));
    ASSERT_FALSE(barShown.empty()) << "no conversion showed its progress: the test shows nothing";
    for (std::size_t cell : {2, 3, 4}) {
        EXPECT_EQ(view->buttonLayerAtIndex(cell)->progressBarWidth(), 0) << cell;
        EXPECT_EQ(view->buttonLayerAtIndex(cell)->percentFinished(), 0) << cell;
    }
}

TEST_F(GridDrops, AForgedSoundReferenceIsRefusedAndChangesNothing)
{
    start();
    // An empty cell of a board, a board that is not there, a cell past the grid, garbage.
    for (const char* reference : {"0 20", "9 0", "0 4000", "0 -1", "x y", "0"}) {
        QMimeData data;
        data.setData(QStringLiteral("CKSoundPboardType"), QByteArray(reference));
        EXPECT_FALSE(drop(data, 4)) << reference;
        settle();
        EXPECT_FALSE(view->isSwapping()) << reference;
        EXPECT_FALSE(CKSoundCachedFileSource::cacheOperationQueue().isSuspended()) << reference;
    }
    EXPECT_EQ(nameAt(board(0), 0), "kick");
    EXPECT_EQ(nameAt(board(0), 1), "snare");
    EXPECT_EQ(board(0)->numberOfSounds(), 2u);
    EXPECT_EQ(board(1)->numberOfSounds(), 1u);
    EXPECT_EQ(soundsInDocument(0), QStringList({"0 kick", "1 snare"}));
}

} // namespace
