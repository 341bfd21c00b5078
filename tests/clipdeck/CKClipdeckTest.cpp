// The board's cells and its document: the next free cell, sounds coming and going with their
// notifications and remote announcements, the key grid, the document it writes and reads,
// and the save a second after the last change (on the injectable clock).
#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKClipdeckSync.h"
#include "clipdeck/CKSoundPasteboard.h"

#include "BoardTestSupport.h"
#include "platform/FoundationExtensions.h"
#include "platform/NotificationCenter.h"
#include "platform/TimeSource.h"
#include "platform/ZEPAppKitConstants.h"

#include <QFile>
#include <QMimeData>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>

using namespace clipdeck::test;

namespace {

// A document sound on the board (its audio is not looked at).
std::shared_ptr<CKSoundCachedFileSource> documentSound(CKClipdeck& board, const QString& name)
{
    // Each call makes a new uuid, so two sounds of the same name still differ. The sound has the
    // board as its owner argument but takes a cell only when the caller passes it to addSound.
    XMLElement element("sound");
    element.setAttribute("name", name);
    element.setAttribute("uuid", stringWithNewUUID());
    element.setAttribute("path", "Cache/" + name + ".m4a");
    return CKSoundCachedFileSource::initWithXMLElement(element, &board);
}

// Writes down the remote announcements.
class RecordingSync : public CKClipdeckSync {
public:
    // The recorder installs itself for its own lifetime, and the destructor puts null back so that
    // no later change calls a destroyed object. What happens before it is constructed is not
    // recorded.
    RecordingSync() { install(this); }
    ~RecordingSync() override { install(nullptr); }
    void keyChangedInClipdeck(const QString& key, const QVariant& value, const QString&) override
    {
        calls << QStringLiteral("%1=%2").arg(key, value.toString());
    }
    void keyChangedInSound(const QString& key, const QVariant& value, const QString& soundUUID) override
    {
        // The uuid is written after the @ so that a test can tell which identity a change was
        // announced under, for example loops=true@ followed by the uuid.
        soundCalls << QStringLiteral("%1=%2@%3").arg(key, value.toString(), soundUUID);
    }
    void addSound(const std::shared_ptr<CKSoundSource>&, std::size_t index, const QString&) override
    {
        calls << QStringLiteral("add %1").arg(qulonglong(index));
    }
    void soundDeleted(std::size_t index, const QString&) override { calls << QStringLiteral("delete %1").arg(qulonglong(index)); }
    void swapSoundIndex(std::size_t a, std::size_t b, const QString&) override
    {
        calls << QStringLiteral("swap %1 %2").arg(qulonglong(a)).arg(qulonglong(b));
    }
    QStringList calls;
    QStringList soundCalls;
};

QByteArray readContents(std::size_t index)
{
    // A file that cannot be opened gives an empty array, so a missing document fails the caller's
    // check on the contents.
    QFile file(CKClipdeck::pathForBundleAtIndex(index) + "/Contents.xml");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(CKClipdeckCells, nextAvailableCellSearchesForwardAndWraps)
{
    const struct {
        const char* what;
        std::vector<std::size_t> taken;
        std::size_t from;
        std::size_t expected;
    } cases[] = {
        {"a free start cell", {}, 5, 5},
        {"taken cells are stepped over", {5, 6}, 5, 7},
        {"the search wraps to cell 0", {31}, 31, 0},
        {"from the last cell, cell 0 is free", {1, 2, 31}, 31, 0},
        {"an index outside the grid starts at 0", {0}, 40, 1},
        {"a full grid has none", {}, 3, CKClipdeck::kNotFound},
    };
    // Each row gets a board of its own, so cells taken for one row cannot affect the next.
    for (const auto& row : cases) {
        auto board = std::make_shared<CKClipdeck>();
        const bool full = row.expected == CKClipdeck::kNotFound;
        for (std::size_t cell = 0; cell < board->numberOfCells(); ++cell) {
            // The full grid is recognised by its expected result, not by a list of 32 cells: its
            // taken list is empty and the flag fills each cell. In the other rows only listed
            // cells are filled, so with 1, 2 and 31 taken a search from 31 finds it occupied,
            // wraps and stops at 0.
            if (full || std::find(row.taken.begin(), row.taken.end(), cell) != row.taken.end())
                board->addSound(documentSound(*board, QStringLiteral("s%1").arg(cell)), cell, false);
        }
        EXPECT_EQ(board->nextAvailableCellFromIndex(row.from), row.expected) << row.what;
    }
}

TEST(CKClipdeckCells, aSoundAnnouncesItsMirroredPropertiesWithTheUuidTheMirrorKnows)
{
    auto board = std::make_shared<CKClipdeck>();
    const auto drum = documentSound(*board, "drum");
    // Kept before setUuid replaces it, because the first three announcements are expected under
    // this value.
    const QString oldUuid = drum->uuid();
    RecordingSync sync;
    drum->setPlaybackVolume(0.5f);
    drum->setPlaybackVolume(0.5f); // no change: no announcement
    drum->setLoops(true);
    // The change of uuid is itself announced under the old uuid, since a receiver knows the sound
    // by no other. The name set afterwards goes out under NEW-UUID, so the order of these two
    // calls decides the expected text.
    drum->setUuid(QStringLiteral("NEW-UUID"));
    drum->setName(QStringLiteral("kick"));
    EXPECT_EQ(sync.soundCalls, QStringList({"playbackVolume=0.5@" + oldUuid, "loops=true@" + oldUuid,
                                            "uuid=NEW-UUID@" + oldUuid, "name=kick@NEW-UUID"}));
}

TEST(CKClipdeckCells, soundsComeAndGoWithTheirNotificationsAndAnnouncements)
{
    RecordingSync sync;
    auto board = std::make_shared<CKClipdeck>();
    QStringList notes;
    // The observer is registered without a notification name and with this board as the sender.
    // The address of notes identifies it for removal, and the lambda writes to that local list, so
    // it has to be removed before the list goes out of scope.
    NotificationCenter::defaultCenter().addObserver(&notes, {}, board.get(), [&notes](const Notification& note) {
        notes << QStringLiteral("%1 %2 %3")
                     .arg(note.name)
                     .arg(note.userInfo.value("index").toULongLong())
                     .arg(note.userInfo.value("sound").value<std::shared_ptr<CKSoundSource>>()->name());
    });

    const auto drum = documentSound(*board, "drum");
    const auto bell = documentSound(*board, "bell");
    board->addSound(drum, 3);
    // The cells run from 0 to 31. The refused call leaves bell free to be added to cell 9 next,
    // and the count of 2 below shows that it was not counted twice.
    board->addSound(bell, 40); // outside the grid: ignored
    board->addSound(bell, 9);
    EXPECT_EQ(drum->parentClipdeck(), board.get());
    EXPECT_EQ(drum->index(), 3u);
    EXPECT_EQ(board->numberOfSounds(), 2u);
    EXPECT_TRUE(board->needsSave());

    // Both sounds must learn their new index along with the change of cells; otherwise a sound's
    // own index would point at the other one's cell.
    board->swapCellAtIndex(3, 9);
    EXPECT_EQ(board->soundAtIndex(9), drum);
    EXPECT_EQ(drum->index(), 9u);
    EXPECT_EQ(bell->index(), 3u);

    board->removeSoundAtIndex(9, false);
    EXPECT_EQ(drum->parentClipdeck(), nullptr);
    EXPECT_FALSE(board->soundExistsAtIndex(9));
    board->removeSoundAtIndex(9, false); // an empty cell: nothing

    // The removal names cell 9 with drum because the swap moved it there from 3. The swap itself
    // appears only in the remote calls below, and neither the add at 40 nor the second removal of
    // cell 9 leaves an entry in either list.
    EXPECT_EQ(notes, QStringList({"CKClipdeckSoundAddedNotification 3 drum", "CKClipdeckSoundAddedNotification 9 bell",
                                  "kCKClipdeckSoundRemovedNotification 9 drum"}));
    EXPECT_EQ(sync.calls, QStringList({"add 3", "add 9", "swap 3 9", "delete 9"}));
    NotificationCenter::defaultCenter().removeObserver(&notes);

    board->setName("Evening");
    EXPECT_EQ(sync.calls.last(), "name=Evening");
    board->setUuid("NEW");
    EXPECT_EQ(sync.calls.last(), "uuid=NEW");
    // A name or uuid a remote message could not carry is refused, and nothing is announced.
    const qsizetype calls = sync.calls.size();
    board->setName(QStringLiteral("Act \U0010EADE\uAD00"));
    // These letters are all plain, so it is the length of 256 that gets this name refused.
    board->setName(QString(256, QChar('n')));
    board->setUuid(QStringLiteral("\U0010EADE\uAD00"));
    EXPECT_EQ(board->name(), "Evening");
    EXPECT_EQ(board->uuid(), "NEW");
    // The count is compared, not the last entry, because a refused call that announced the old
    // value again could leave the last entry looking right.
    EXPECT_EQ(sync.calls.size(), calls);
}

TEST(CKClipdeckCells, removingAllSoundsEmptiesTheGridAndTheNextAddFillsItAgain)
{
    auto board = std::make_shared<CKClipdeck>();
    const auto sound = documentSound(*board, "drum");
    board->addSound(sound, 0, false);
    board->removeAllSounds();
    // The list of cells itself becomes empty here; it does not stay at 32 null entries. The next
    // add must therefore bring back all 32 before it can use cell 4, which the size check below
    // confirms.
    EXPECT_TRUE(board->sounds().empty());
    EXPECT_EQ(sound->parentClipdeck(), nullptr);
    board->addSound(sound, 4, false);
    EXPECT_EQ(board->sounds().size(), 32u);
    EXPECT_EQ(board->indexOfSound(sound.get()), 4u);
}

TEST(CKClipdeckCells, keysStandForTheCellsOfTheGridRowByRow)
{
    auto board = std::make_shared<CKClipdeck>();
    // With eight columns these are the first cell, the first of the second row and the last one. A
    // key's cell is row times 8 plus column, counted from 0: Q is 1 * 8 + 0 = 8, and the comma is
    // 3 * 8 + 7 = 31.
    for (std::size_t cell : {0, 8, 31})
        board->addSound(documentSound(*board, QString::number(cell)), cell, false);
    EXPECT_EQ(board->soundForKey("1")->name(), "0");
    EXPECT_EQ(board->soundForKey("Q")->name(), "8");
    EXPECT_EQ(board->soundForKey(",")->name(), "31");
    EXPECT_EQ(board->soundForKey("w"), nullptr); // an empty cell
    EXPECT_EQ(board->soundForKey("9"), nullptr); // not a key of the grid
}

TEST(CKClipdeckDocument, isWrittenInItsFormatAndReadsBack)
{
    BoardsFolder folder;
    TestShell shell;
    auto board = std::make_shared<CKClipdeck>();
    // The board has to be in the shell's list before save, and as the first entry it is written to
    // bundle 0, which is read below.
    shell.clipdecks << board;
    board->setUuid("B0A2D000-0000-4000-8000-000000000001");
    const auto sound = documentSound(*board, "drum");
    // The fixed uuid replaces the random one before saving, because it becomes part of the path
    // expected in the document.
    sound->setUuid("50000000-0000-4000-8000-000000000002");
    board->addSound(sound, 5, false);
    ASSERT_TRUE(board->save());

    const std::optional<XMLElement> root = XMLElement::fromXMLData(readContents(0));
    ASSERT_TRUE(root);
    // No name attribute for a board without a name.
    EXPECT_EQ(root->attributes(), (QList<QPair<QString, QString>>{{"uuid", "B0A2D000-0000-4000-8000-000000000001"},
                                                                   {"formatVersion", "2"}}));
    EXPECT_EQ(root->firstElementForName("rows")->stringValue(), "4");
    EXPECT_EQ(root->firstElementForName("columns")->stringValue(), "8");
    const XMLElement* sounds = root->firstElementForName("sounds");
    EXPECT_EQ(sounds->attribute("prerendered"), "false");
    // Only the occupied cell is written, not the 31 empty ones, so a sound needs its index
    // attribute to find its cell again. The assertion also guards the call to first() below, which
    // needs a child.
    ASSERT_EQ(sounds->children().size(), 1);
    const XMLElement& element = sounds->children().first();
    // The sound was made with the path Cache/drum.m4a. The document puts the uuid before the file
    // name, and the loaded sound at the end of this test gives its file name as drum.m4a again,
    // without that prefix.
    EXPECT_EQ(element.attribute("path"), "Cache/50000000-0000-4000-8000-000000000002-drum.m4a");
    EXPECT_EQ(element.attribute("type"), "cachedFileSound");
    EXPECT_EQ(element.attributes().last(), (QPair<QString, QString>{"index", "5"}));
    EXPECT_TRUE(QString::fromUtf8(readContents(0)).contains(QRegularExpression("\n +<rows>4</rows>\n")))
        << "pretty-printed";

    // Loading builds a second board from the files alone, so the comparisons below cannot be met
    // by state left in the first one.
    const std::shared_ptr<CKClipdeck> loaded = CKClipdeck::initByLoadingIndex(0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->uuid(), board->uuid());
    EXPECT_EQ(loaded->name(), "My Clipdeck"); // the shell's name for a board without one
    ASSERT_TRUE(loaded->soundExistsAtIndex(5));
    EXPECT_EQ(loaded->soundAtIndex(5)->uuid(), sound->uuid());
    EXPECT_EQ(static_cast<CKSoundCachedFileSource*>(loaded->soundAtIndex(5).get())->fileName(), "drum.m4a");
}

TEST(CKClipdeckDocument, aBoardNotInTheShellsListIsNotWritten)
{
    BoardsFolder folder;
    TestShell shell;
    auto board = std::make_shared<CKClipdeck>();
    EXPECT_FALSE(board->save());
    EXPECT_TRUE(folder.folderNames().isEmpty());
    // Its position in the list decides its folder.
    shell.clipdecks << std::make_shared<CKClipdeck>() << board;
    EXPECT_TRUE(board->save());
    EXPECT_EQ(board->boardIndex(), 1u);
    // Saving one board writes only that board: the one ahead of it at position 0 has no folder.
    EXPECT_EQ(folder.folderNames(), QStringList({"1.clipdeck"}));
}

TEST(CKClipdeckSaving, threeChangesHalfASecondApartAreWrittenOnceASecondAfterTheLast)
{
    BoardsFolder folder;
    TestShell shell;
    ManualTimeSource clock;
    auto board = std::make_shared<CKClipdeck>();
    shell.clipdecks << board;
    const QString contents = CKClipdeck::pathForBundleAtIndex(0) + "/Contents.xml";

    // Each change starts the second again. The changes fall at 0, 0.5 and 1.0 s, so the save is
    // due at 2.0 s: nothing is there at 1.999 and the file is there at 2.001. A second counted
    // from the first change would already have written it at 1.0.
    board->setName("one");
    clock.advance(0.5);
    board->setName("two");
    clock.advance(0.5);
    board->setName("three");
    clock.advance(0.999);
    EXPECT_FALSE(QFile::exists(contents)) << "written before the second was over";
    EXPECT_TRUE(board->needsSave());
    clock.advance(0.002);
    ASSERT_TRUE(QFile::exists(contents));
    EXPECT_TRUE(readContents(0).contains("name=\"three\""));
    EXPECT_FALSE(board->needsSave());
    // With the file gone, a second write would show as a new file, and ten seconds leave ample
    // time for a timer still running.
    QFile::remove(contents);
    clock.advance(10);
    EXPECT_FALSE(QFile::exists(contents)) << "written twice";
}

TEST(CKClipdeckSaving, aChangeOnAnotherThreadIsSavedFromTheMainThread)
{
    BoardsFolder folder;
    TestShell shell;
    ManualTimeSource clock;
    auto board = std::make_shared<CKClipdeck>();
    shell.clipdecks << board;
    // The join ends the other thread before the flag is read, so needsSave must already be true
    // when setNeedsSave returns, whether or not the timer has started.
    std::thread([&board] { board->setNeedsSave(); }).join();
    EXPECT_TRUE(board->needsSave());
    // The timer may start later than the flag is set. Advancing the clock before it waits there
    // would let the second pass without it, and the save would not come due.
    ASSERT_TRUE(waitUntil([&clock] { return clock.waitingTimers() == 1; }));
    clock.advance(1.0);
    EXPECT_TRUE(QFile::exists(CKClipdeck::pathForBundleAtIndex(0) + "/Contents.xml"));
}

TEST(CKClipdeckSaving, thePendingSaveIsWrittenAtOnceWhenTheProgramEnds)
{
    BoardsFolder folder;
    TestShell shell;
    ManualTimeSource clock;
    auto board = std::make_shared<CKClipdeck>();
    shell.clipdecks << board;
    board->setName("last words");
    // The clock is never advanced here, so only this notification can cause the write. No timer
    // may remain afterwards, or the board would be due for another save.
    NotificationCenter::defaultCenter().post(NSApplicationWillTerminateNotification);
    EXPECT_TRUE(readContents(0).contains("last words"));
    EXPECT_EQ(clock.waitingTimers(), 0);
}

TEST(CKSoundPasteboard, aSoundIsReferencedByItsBoardsPositionAndItsCell)
{
    TestShell shell;
    shell.clipdecks << std::make_shared<CKClipdeck>() << std::make_shared<CKClipdeck>();
    const auto board = shell.clipdecks[1];
    // No save runs in this test to give the board its position, so it is set by hand to match its
    // place in the list.
    board->setBoardIndex(1);
    const auto sound = documentSound(*board, "drum");
    board->addSound(sound, 4, false);

    QMimeData data;
    CKSoundPasteboard::setSoundSource(data, *sound, "application/x-clipdeck-sound");
    // The data holds the board's position and the cell as text, not the sound. Reading it looks
    // the sound up in the shell's list, which is why the same object comes back below.
    EXPECT_EQ(data.data("application/x-clipdeck-sound"), "1 4");
    EXPECT_EQ(CKSoundPasteboard::soundSourceForType(data, "application/x-clipdeck-sound"), sound);

    // In turn: an empty cell on an existing board, a position with no board in a list of two,
    // words in place of numbers, and a reference without its cell. Each must give null, not some
    // other sound.
    for (const QByteArray& stale : {QByteArray("1 5"), QByteArray("7 4"), QByteArray("one four"), QByteArray("1")}) {
        data.setData("application/x-clipdeck-sound", stale);
        EXPECT_EQ(CKSoundPasteboard::soundSourceForType(data, "application/x-clipdeck-sound"), nullptr) << stale.constData();
    }
}
