// The preloading of the shown board's sounds and the limit on loaded sounds, over boards of
// the test's own (no window, no application controller).
#include "app/shell/CKEditorPreloader.h"

#include "../clipdeck/BoardTestSupport.h"
#include "TestSound.h"
#include "clipdeck/CKSoundCachedFileSource.h"
#include "support/SettleEventLoop.h"

#include <gtest/gtest.h>

using namespace clipdeck::test;

namespace {

// A preloader over the shell's boards that takes the sounds it is told of for playing.
class PlayingPreloader : public CKEditorPreloader {
public:
    PlayingPreloader(const TestShell& shell, const qsizetype& shownIndex)
        : CKEditorPreloader({[&shell, &shownIndex] { return shell.clipdecks.value(shownIndex); },
                             [&shell] { return shell.clipdecks; }})
    {
    }
    QList<const CKSoundSource*> playing;

protected:
    bool isSoundPlaying(const CKSoundSource& sound) const override { return playing.contains(&sound); }
};

class Preloading : public ::testing::Test {
protected:
    void addBoards(int count)
    {
        for (int board = 0; board < count; ++board)
            shell.clipdecks << std::make_shared<CKClipdeck>();
    }
    CKClipdeck& board(qsizetype index) { return *shell.clipdecks[index]; }

    BoardsFolder folder;
    TestShell shell;
    qsizetype shown = 0;
    PlayingPreloader preloader{shell, shown};
};

} // namespace

TEST_F(Preloading, LoadsTheShownSoundsOnceEachAndSkipsFailedOrImportingOnes)
{
    addBoards(2);
    CKClipdeck& shownBoard = board(0);
    const auto plain = addTestSound(shownBoard, 0);
    const auto damaged = addTestSound(shownBoard, 1);
    damaged->fails = true;
    auto waiting = std::make_shared<CKSoundCachedFileSource>();
    waiting->setPendingImport(true);
    shownBoard.addSound(waiting, 2, false);
    const auto hidden = addTestSound(board(1), 0);

    // Paused (an import runs): nothing loads.
    preloader.setLoadingEditors(false);
    preloader.setupEditorLoading();
    settleEventLoop();
    EXPECT_EQ(plain->editorRequests, 0);
    preloader.setLoadingEditors(true);
    ASSERT_TRUE(waitUntil([&] { return plain->isEditorLoaded() && damaged->error(); }));
    ASSERT_TRUE(waitUntil([&] { return preloader.numberOfQueuedEditors() == 0; }));

    // Shown again, and another sound added (each queues the shown board): the damaged one
    // is not tried again.
    preloader.restartForShownClipdeck();
    addTestSound(shownBoard, 5);
    preloader.setupEditorLoading();
    settleEventLoop();
    ASSERT_TRUE(waitUntil([&] { return preloader.numberOfQueuedEditors() == 0; }));
    EXPECT_EQ(plain->editorRequests, 1);
    EXPECT_EQ(damaged->editorRequests, 1);
    EXPECT_FALSE(waiting->isEditorLoaded());
    EXPECT_EQ(hidden->editorRequests, 0);
}

TEST_F(Preloading, TheCacheUnloadsTheLongestUnplayedIdleSoundsOfHiddenBoards)
{
    addBoards(5);
    preloader.setLoadingEditors(false);
    // 130 loaded: 32 on each of A, B, C; 31 on D; on E one playing (played longest ago) and
    // two idle.
    std::vector<std::shared_ptr<TestSound>> sounds;
    SInt64 playID = 1000;
    for (std::size_t index = 0; index < 4; ++index) {
        for (std::size_t cell = 0; cell < (index == 3 ? 31u : 32u); ++cell) {
            sounds.push_back(addTestSound(board(qsizetype(index)), cell));
            sounds.back()->setEditorLoaded(true);
            sounds.back()->setLastPlayID(playID++);
        }
    }
    CKClipdeck& e = board(4);
    const auto playing = addTestSound(e, 0);
    const auto idle1 = addTestSound(e, 1);
    const auto idle2 = addTestSound(e, 2);
    SInt64 oldest = 1;
    for (const auto& sound : {playing, idle1, idle2}) {
        sound->setEditorLoaded(true);
        sound->setLastPlayID(oldest++);
    }
    preloader.playing << playing.get();
    ASSERT_EQ(preloader.loadedSounds().size(), 130);

    // Showing B.
    shown = 1;
    preloader.restartForShownClipdeck();
    EXPECT_EQ(preloader.loadedSounds().size(), 128);
    EXPECT_TRUE(playing->isEditorLoaded());
    EXPECT_FALSE(idle1->isEditorLoaded());
    EXPECT_FALSE(idle2->isEditorLoaded());

    // Showing E: its sounds are never candidates; with nothing over the limit nothing goes.
    shown = 4;
    preloader.restartForShownClipdeck();
    EXPECT_EQ(preloader.loadedSounds().size(), 128);
}

// A board deleted while its sounds wait in the queue: they leave it, with any sound that
// has left its board meanwhile; the other boards' sounds stay queued.
TEST_F(Preloading, ADeletedBoardsQueuedSoundsAreDropped)
{
    addBoards(2);
    preloader.setLoadingEditors(false);
    const auto first = addTestSound(board(0), 0);
    const auto removed = addTestSound(board(0), 1);
    const auto other = addTestSound(board(1), 0);
    preloader.loadEditorsOfClipdeck(&board(0));
    preloader.loadEditorsOfClipdeck(&board(1));
    ASSERT_EQ(preloader.numberOfQueuedEditors(), 3);
    board(0).removeSoundAtIndex(1, false);
    ASSERT_EQ(removed->parentClipdeck(), nullptr);

    preloader.dropQueuedEditorsOf(&board(0));
    EXPECT_EQ(preloader.numberOfQueuedEditors(), 1);
    shown = 1;
    preloader.setLoadingEditors(true);
    ASSERT_TRUE(waitUntil([&] { return preloader.numberOfQueuedEditors() == 0; }));
    EXPECT_EQ(other->editorRequests, 1);
    EXPECT_EQ(first->editorRequests + removed->editorRequests, 0);
}
