// The typed signals the window connects to beside the key-named announcements the remote
// mirror reads: each fires once per real change, right after its key, with the new value, and
// not for a set that leaves the value as it was; the board's cell signals name the cell.
#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundCachedFileSource.h"

#include "BoardTestSupport.h"
#include "KeyAndSignal.h"
#include "platform/TimeSource.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace clipdeck::test;

namespace {

const QVariant kNoValue; // what a signal without a value carries

// Makes the watch of a key and its signal on the object a row acts on.
template <typename Object, typename Sender, typename Signal>
std::function<std::unique_ptr<KeyAndSignal>(Object&)> watching(const char* key, Signal Sender::*signal)
{
    return [key, signal](Object& object) { return std::make_unique<KeyAndSignal>(&object, key, signal); };
}

template <typename Object>
struct Row {
    const char* what;
    std::function<std::unique_ptr<KeyAndSignal>(Object&)> watch;
    std::function<void(Object&)> change;
    QVariantList carried;
};

} // namespace

TEST(TypedSignals, aSoundSignalsEachChangeItsCellDrawsOnceWithTheNewValue)
{
    using S = CKSoundSource;
    const auto appearance = watching<S>("name", &S::appearanceChanged);
    const auto colour = watching<S>("backgroundColor", &S::appearanceChanged);
    const auto volume = watching<S>("playbackVolume", &S::playbackVolumeChanged);
    const auto playable = watching<S>("isPlayable", &S::isPlayableChanged);
    const auto error = watching<S>("error", &S::errorChanged);
    const Error damaged(S::ImportErrorDomain, 1, "Sound could not be loaded", "The file is damaged.");
    const Row<S> rows[] = {
        {"a new name", appearance, [](S& s) { s.setName("snare"); }, {kNoValue}},
        {"the same name", appearance, [](S& s) { s.setName(s.name()); }, {}},
        {"a label colour", colour, [](S& s) { s.setBackgroundColor("red"); }, {kNoValue}},
        {"the same label colour", colour, [](S& s) { s.setBackgroundColor(s.backgroundColor()); }, {}},
        {"a volume", volume, [](S& s) { s.setPlaybackVolume(0.25f); }, {QVariant(0.25f)}},
        {"a volume clamped to the one it has", volume, [](S& s) { s.setPlaybackVolume(5.0f); }, {}},
        {"a volume that is no number", volume,
         [](S& s) { s.setPlaybackVolume(std::numeric_limits<float>::quiet_NaN()); }, {}},
        {"no longer playable", playable, [](S& s) { s.setIsPlayable(false); }, {QVariant(false)}},
        {"still playable", playable, [](S& s) { s.setIsPlayable(true); }, {}},
        // Each error recorded replaces the one before: each is a change.
        {"two errors", error,
         [&](S& s) {
             s.setError(damaged);
             s.setError(damaged);
         },
         {kNoValue, kNoValue}},
    };
    for (const Row<S>& row : rows) {
        const auto sound = std::make_shared<CKSoundSource>(); // volume 1, playable
        const std::unique_ptr<KeyAndSignal> watch = row.watch(*sound);
        row.change(*sound);
        EXPECT_EQ(watch->carried(), row.carried) << row.what;
        EXPECT_TRUE(watch->eachRightAfterItsKey()) << row.what;
    }
}

TEST(TypedSignals, theMasterSideSignalsEachChangeOnceWithTheNewValue)
{
    using C = CKPlaybackController;
    ManualTimeSource clock; // the ducking fade runs on it
    const auto gain = watching<C>("outputGain", &C::outputGainChanged);
    const auto pan = watching<C>("outputPan", &C::outputPanChanged);
    const auto ducked = watching<C>("ducked", &C::duckedChanged);
    const Row<C> rows[] = {
        {"a new gain", gain, [](C& c) { c.setOutputGain(0.5f); }, {QVariant(0.5f)}},
        {"the same gain", gain, [](C& c) { c.setOutputGain(1.0f); }, {}},
        {"a gain past full scale", gain, [](C& c) { c.setOutputGain(3.0f); }, {}},
        {"a new pan", pan, [](C& c) { c.setOutputPan(-0.5f); }, {QVariant(-0.5f)}},
        {"the same pan", pan, [](C& c) { c.setOutputPan(0.0f); }, {}},
        {"ducking, then undone at once", ducked,
         [](C& c) {
             c.setDucked(true);
             c.setDucked(true);
             c.cancelDucking();
         },
         {QVariant(true), QVariant(false)}},
        {"no ducking to end", ducked,
         [](C& c) {
             c.setDucked(false);
             c.cancelDucking();
         },
         {}},
    };
    C* controller = C::sharedPlaybackController();
    for (const Row<C>& row : rows) {
        controller->setOutputGain(1.0f);
        controller->setOutputPan(0.0f);
        controller->cancelDucking();
        const std::unique_ptr<KeyAndSignal> watch = row.watch(*controller);
        row.change(*controller);
        EXPECT_EQ(watch->carried(), row.carried) << row.what;
        EXPECT_TRUE(watch->eachRightAfterItsKey()) << row.what;
    }
}

TEST(TypedSignals, aBoardNamesTheCellOfEachSoundThatComesOrGoes)
{
    BoardsFolder folder;
    const auto board = std::make_shared<CKClipdeck>();
    QStringList heard;
    QObject context;
    QObject::connect(board.get(), &CKClipdeck::soundAdded, &context,
                     [&](std::size_t index, const std::shared_ptr<CKSoundSource>& sound) {
                         heard << QStringLiteral("added %1 %2").arg(index).arg(sound ? sound->name() : "none");
                     });
    QObject::connect(board.get(), &CKClipdeck::soundRemoved, &context,
                     [&](std::size_t index) { heard << QStringLiteral("removed %1").arg(index); });
    const auto drum = std::make_shared<CKSoundSource>();
    drum->setName("drum");
    board->addSound(drum, 3, false);
    board->addSound(drum, 40, false); // outside the grid
    board->addSound(nullptr, 5, false);
    board->removeSoundAtIndex(3, false);
    board->removeSoundAtIndex(3, false); // empty by now
    EXPECT_EQ(heard, QStringList({"added 3 drum", "added 5 none", "removed 3"}));
}

TEST(TypedSignals, aBoardSignalsOnlyWhenWhetherItImportsChanges)
{
    BoardsFolder folder;
    TestShell shell;
    TempFolder files;
    const auto board = std::make_shared<CKClipdeck>();
    shell.clipdecks << board;
    board->save();
    // A lossless file in the cache: its first load is a short import, begun and ended.
    const QString uuid = QStringLiteral("B0000000-0000-4000-8000-00000000000B");
    ASSERT_TRUE(QFile::copy(makeAppleLossless(files, "loop.m4a"), board->cachedPath() + "/" + uuid + "-loop.m4a"));
    XMLElement element("sound");
    element.setAttribute("uuid", uuid);
    element.setAttribute("path", "Cache/" + uuid + "-loop.m4a");
    const auto sound = CKSoundCachedFileSource::initWithXMLElement(element, board.get());
    board->addSound(sound, 0, false);
    KeyAndSignal soundImporting(sound.get(), "importing", &CKSoundCachedFileSource::importingChanged);
    KeyAndSignal boardImporting(board.get(), "importing", &CKClipdeck::importingChanged);

    // A sound announcing its key with nothing changed: the board announces its key again,
    // but whether it imports stays as it was.
    emit sound->valueChanged("importing", false, false);
    EXPECT_TRUE(boardImporting.carried().isEmpty());

    ASSERT_TRUE(loadFeed(*sound));
    const QVariantList startAndEnd{QVariant(true), QVariant(false)};
    EXPECT_EQ(soundImporting.carried(), startAndEnd);
    EXPECT_EQ(boardImporting.carried(), startAndEnd);
    EXPECT_TRUE(soundImporting.eachRightAfterItsKey());
    EXPECT_TRUE(boardImporting.eachRightAfterItsKey());
}
