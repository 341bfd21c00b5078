// The stored master chain made in the background, as the program makes it: the chain comes in
// once made and the stored one is kept until then; an effect that never returns from being
// made is given up after the limit, named, and left out of the next start too, which says so
// and plays the chain without it, the stored chain keeping it in its place through every change.
// A chain the user makes meanwhile replaces the one in the making. The making reads the chain's
// own plug-ins alone; the catalogue of effects reads every plug-in once the chain is in place.

#include "EffectsTestSupport.h"
#include "../app/UnmovableFolder.h"

#include "effects/ZEPAUChainAutosave.h"
#include "effects/ZEPAUChainCrashGuard.h"
#include "effects/ZEPAUChainMaker.h"
#include "effects/ZEPAUGenericView.h"
#include "effects/ZEPAudioUnits.h"

#include "platform/ApplicationNotifications.h"
#include "platform/KeyedArchive.h"
#include "platform/NotificationCenter.h"
#include "platform/TimeSource.h"
#include "platform/audiounits/AUParameterListener.h"
#include "platform/plugins/GeneratedBundles.h"
#include "platform/plugins/HostileBundles.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>

#include <algorithm>

using namespace effectstest;
using Making = ZEPAUConfigurationController::Making;

namespace {

const QVariantMap kEnabledEntry{{QStringLiteral("ZEPAudioGraphIsEnabled"), true}};

QVariantMap unit(const QString& uri) { return {{QStringLiteral("uri"), uri}}; }

class StoredChainMaking : public EffectsTest {
protected:
    void SetUp() override
    {
        EffectsTest::SetUp();
        clipdeck::test::writeFailingEffectBundle(hostile.path(), QStringLiteral("hang.lv2"),
                                                 clipdeck::test::kHangInTheProgramURI, QStringLiteral("Hang"));
        qputenv("LV2_PATH", QFile::encodeName("/usr/lib/lv2:" + hostile.path()));
    }
    void TearDown() override
    {
        LV2BundleVetting::setStepTimeLimitMs(0);
        EffectsTest::TearDown();
    }
    // Stores the custom chain of these effects (in chain order), as a quit does.
    static QVariantList storeCustomChain(const QStringList& uris)
    {
        QVariantList stored;
        for (auto it = uris.rbegin(); it != uris.rend(); ++it)
            stored.append(unit(*it));
        stored.append(kEnabledEntry);
        UserDefaults::standardUserDefaults().setObject(stored, ZEPAUConfigurationController::CustomChainKey);
        return stored;
    }
    static QVariantList storedCustomChain()
    {
        return UserDefaults::standardUserDefaults().arrayForKey(ZEPAUConfigurationController::CustomChainKey);
    }
    static void quit() { NotificationCenter::defaultCenter().post(ApplicationWillTerminateNotification); }
    // Whether the bundle at path has a verdict on it as it is now.
    static bool isJudged(const QString& path)
    {
        const LV2BundleVerdicts verdicts(LV2BundleVerdicts::defaultPath());
        for (const LV2Bundle& bundle : LV2BundleFolders::installed())
            if (bundle.path == path)
                return verdicts.verdictOn(bundle).has_value();
        return false;
    }
    std::unique_ptr<ZEPAUConfigurationController> startInTheBackground()
    {
        auto controller = ZEPAUConfigurationController::create(presetsFolder(), Making::InTheBackground);
        EXPECT_TRUE(controller);
        return controller;
    }
    static bool madeWhenDone(const ZEPAUConfigurationController& controller)
    {
        return clipdeck::test::waitUntil([&] { return !controller.isMakingStoredChain(); }, 120000);
    }

    clipdeck::test::TempFolder hostile;
};

} // namespace

TEST_F(StoredChainMaking, TheChainComesInOnceMadeAndTheStoredOneIsKeptUntilThen)
{
    const QVariantList stored = storeCustomChain({kDelayURI, kAmpURI});
    {
        // Quit before the chain is in: nothing of the empty chain is stored.
        auto controller = startInTheBackground();
        EXPECT_TRUE(controller->isMakingStoredChain());
        EXPECT_TRUE(chainURIs(*controller->audioGraph()).isEmpty());
        controller->resetGraphNodes(); // as the output's set-up does: the chain is not made on this thread
        EXPECT_TRUE(chainURIs(*controller->audioGraph()).isEmpty());
        quit();
        EXPECT_EQ(storedCustomChain(), stored);
        EXPECT_FALSE(QFile::exists(ZEPAUChainCrashGuard::path())) << "a making dropped blames no effect";
    }
    auto controller = startInTheBackground();
    ASSERT_TRUE(madeWhenDone(*controller));
    EXPECT_EQ(chainURIs(*controller->audioGraph()), (QStringList{kDelayURI, kAmpURI}));
    EXPECT_FALSE(controller->holdsBackStoredChain());
    EXPECT_TRUE(host.errors.empty()) << host.errors[0].localizedFailureReason.toStdString();
    EXPECT_FALSE(QFile::exists(ZEPAUChainCrashGuard::path()));
}

TEST_F(StoredChainMaking, AnEffectNotMadeInTimeIsLeftOutNamedAndHeldBackAtTheNextStart)
{
    ManualTimeSource clock;
    const QString hang = QString::fromUtf8(clipdeck::test::kHangInTheProgramURI);
    const QVariantList stored = storeCustomChain({kDelayURI, hang, kAmpURI});
    auto controller = startInTheBackground();
    // Presses wait for the chain until the rest of it is made without the effect.
    int pressesMade = 0;
    controller->whenChainIsInPlace([&] { ++pressesMade; });
    // The worker is making the effect that never returns once the effect is noted.
    ASSERT_TRUE(clipdeck::test::waitUntil(
        [&] {
            QFile note(ZEPAUChainCrashGuard::path());
            return note.open(QIODevice::ReadOnly) && note.readAll().contains(hang.toUtf8());
        },
        120000));
    clock.advance(ZEPAUChainMaker::kMakingLimit - 1);
    EXPECT_TRUE(host.errors.empty()) << "given up before its time";
    clock.advance(2);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].description(), ZEPAUConfigurationController::EffectsLeftOutDescription);
    EXPECT_TRUE(host.errors[0].localizedFailureReason.contains("\u201cClipdeck Tests: Hang\u201d"))
        << host.errors[0].localizedFailureReason.toStdString();
    EXPECT_TRUE(host.errors[0].localizedFailureReason.contains("Sounds pressed while it was made played once the rest of the chain was in, if that was within 3 seconds"));
    EXPECT_EQ(pressesMade, 0);

    ASSERT_TRUE(madeWhenDone(*controller));
    EXPECT_EQ(chainURIs(*controller->audioGraph()), (QStringList{kDelayURI, kAmpURI}));
    EXPECT_TRUE(controller->isChainInPlace());
    EXPECT_EQ(pressesMade, 1);
    EXPECT_EQ(host.errors.size(), 1u);
    EXPECT_FALSE(QFile::exists(ZEPAUChainCrashGuard::path())) << "the effect given up is no crash of the next start";
    quit();
    EXPECT_EQ(storedCustomChain(), stored) << "the stored chain keeps the effect left out";
    controller.reset();

    // The next start: the effect is left out before it is tried (its bundle too) and named.
    host.errors.clear();
    auto next = startInTheBackground();
    ASSERT_FALSE(host.errors.empty());
    EXPECT_EQ(host.errors[0].description(), ZEPAUConfigurationController::EffectsLeftOutDescription);
    EXPECT_TRUE(host.errors[0].localizedFailureReason.contains("\u201cClipdeck Tests: Hang\u201d"));
    EXPECT_TRUE(host.errors[0].localizedFailureReason.contains(hostile.path() + "/hang.lv2"));
    ASSERT_TRUE(madeWhenDone(*next));
    EXPECT_EQ(chainURIs(*next->audioGraph()), (QStringList{kDelayURI, kAmpURI}));
    EXPECT_EQ(host.errors.size(), 1u) << host.errors.back().localizedFailureReason.toStdString();
    LV2Catalogue::shared().reload();
    EXPECT_FALSE(LV2Catalogue::shared().effectWithURI(hang)) << "its bundle is left out";
    quit();
    EXPECT_EQ(storedCustomChain(), stored);
}

TEST_F(StoredChainMaking, AnEffectHeldBackThatTheChainNoLongerHoldsLeavesTheChainToBeStoredAsEdited)
{
    // The chain was changed after the effect was given up: the next start's chain lacks nothing.
    storeCustomChain({kDelayURI, kAmpURI});
    ZEPAUChainCrashGuard::holdBack({QString::fromUtf8(clipdeck::test::kHangInTheProgramURI),
                                    QStringLiteral("Clipdeck Tests: Hang"), hostile.path() + "/hang.lv2"});
    auto controller = startInTheBackground();
    ASSERT_TRUE(madeWhenDone(*controller));
    EXPECT_EQ(chainURIs(*controller->audioGraph()), (QStringList{kDelayURI, kAmpURI}));
    EXPECT_FALSE(controller->holdsBackStoredChain());
    controller->audioGraph()->setEnabled(false);
    quit();
    const QVariantList stored = storedCustomChain();
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_EQ(stored.last().toMap().value(QStringLiteral("ZEPAudioGraphIsEnabled")), false)
        << "the chain as the user left it is stored at the end";
}

// The starts after the next one: the effect stays left out, named by its own name as given up
// at an earlier start (not as one that is not installed), and the stored chain keeps it; a
// preset that holds it says the same. Once its bundle changes, it is made again.
TEST_F(StoredChainMaking, AnEffectGivenUpStaysLeftOutAndNamedAtEveryStartUntilItsBundleChanges)
{
    const QString hang = QString::fromUtf8(clipdeck::test::kHangInTheProgramURI);
    const QString bundle = hostile.path() + "/hang.lv2";
    const QVariantList stored = storeCustomChain({kDelayURI, hang, kAmpURI});
    ZEPAUChainCrashGuard::holdBack({hang, QStringLiteral("Clipdeck Tests: Hang"), bundle});
    const auto startAndSay = [&] {
        host.errors.clear();
        auto controller = startInTheBackground();
        EXPECT_TRUE(madeWhenDone(*controller));
        EXPECT_EQ(chainURIs(*controller->audioGraph()), (QStringList{kDelayURI, kAmpURI}));
        QStringList said;
        for (const Error& error : host.errors)
            said.append(error.localizedDescription + " " + error.localizedFailureReason);
        return std::make_pair(std::move(controller), said.join('\n'));
    };
    {
        const auto [next, said] = startAndSay();
        EXPECT_TRUE(said.contains("at the last start")) << said.toStdString();
        quit();
    }
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE("a start after the next");
        const auto [later, said] = startAndSay();
        ASSERT_EQ(host.errors.size(), 1u) << said.toStdString();
        EXPECT_EQ(host.errors[0].localizedDescription, ZEPAUConfigurationController::EffectsLeftOutDescription);
        EXPECT_TRUE(said.contains("not made within 10 seconds at an earlier start")) << said.toStdString();
        EXPECT_TRUE(said.contains("\u201cClipdeck Tests: Hang\u201d (plug-in bundle " + bundle + ")"))
            << said.toStdString();
        LV2Catalogue::shared().reload();
        ASSERT_FALSE(LV2Catalogue::shared().effectWithURI(hang)) << "its bundle is left out";
        quit();
        EXPECT_EQ(storedCustomChain(), stored) << "the stored chain keeps the effect left out";
    }
    {
        // A preset that holds it, chosen (and not kept chosen: the next start is the custom chain's).
        auto controller = startInTheBackground();
        ASSERT_TRUE(madeWhenDone(*controller));
        ASSERT_TRUE(QDir().mkpath(presetsFolder()));
        ASSERT_TRUE(KeyedArchive::archiveRootObjectToFile(QVariantList{unit(kAmpURI), unit(hang), kEnabledEntry},
                                                          presetPath("With Hang")));
        Error error;
        EXPECT_FALSE(controller->loadConfigurationWithName(QStringLiteral("With Hang"), &error));
        const QString reason = error.localizedFailureReason;
        EXPECT_TRUE(reason.startsWith("One effect of this preset could not be loaded. Not made within 10 seconds at "
                                      "an earlier start"))
            << reason.toStdString();
        EXPECT_TRUE(reason.contains("\u201cClipdeck Tests: Hang\u201d")) << reason.toStdString();
        EXPECT_FALSE(reason.contains("Not among the installed effects")) << reason.toStdString();
        EXPECT_EQ(chainURIs(*controller->audioGraph()), QStringList{kAmpURI});
        UserDefaults::standardUserDefaults().removeObjectForKey(ZEPAUConfigurationController::SelectedPresetKey);
    }

    // Its bundle changes: the next start makes it again.
    QFile changed(bundle + "/changed.txt");
    ASSERT_TRUE(changed.open(QIODevice::WriteOnly) && changed.write("changed") > 0);
    changed.close();
    host.errors.clear();
    auto again = startInTheBackground();
    EXPECT_TRUE(clipdeck::test::waitUntil(
        [&] {
            QFile note(ZEPAUChainCrashGuard::path());
            return note.open(QIODevice::ReadOnly) && note.readAll().contains(hang.toUtf8());
        },
        120000))
        << "the effect was not made again";
    EXPECT_TRUE(host.errors.empty()) << host.errors[0].localizedFailureReason.toStdString();
    quit();
    EXPECT_EQ(storedCustomChain(), stored);
}

// A start on a named preset whose chain comes in after the start's own write of the chain was
// due: an effect's Bypass box ticked and unticked at once turns the chain custom, stored at the
// tick, and the chain stored in the end is the one the user left (not bypassed), not the one
// of the tick.
TEST_F(StoredChainMaking, ABypassTickedAndUntickedSoonAfterAStartOnAPresetIsStoredAsLeft)
{
    ManualTimeSource clock;
    ASSERT_TRUE(QDir().mkpath(presetsFolder()));
    ASSERT_TRUE(KeyedArchive::archiveRootObjectToFile(QVariantList{unit(kDelayURI), kEnabledEntry}, presetPath("Live")));
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("Live"),
                                                   ZEPAUConfigurationController::SelectedPresetKey);
    auto controller = startInTheBackground();
    // The start's write comes due before the chain is in (it is taken on this thread's loop).
    clock.advance(ZEPAUChainAutosave::kLatest);
    ASSERT_TRUE(controller->isMakingStoredChain());
    ASSERT_TRUE(madeWhenDone(*controller));
    ASSERT_EQ(chainURIs(*controller->audioGraph()), QStringList{kDelayURI});
    ASSERT_EQ(controller->selectedPresetName(), QStringLiteral("Live"));

    const std::shared_ptr<ZEPAudioGraphNode> delay = controller->audioGraph()->nodes().at(0);
    // The change heard once the box is unticked again (every node made for the unit hears it).
    bool untickHeard = false;
    QObject::connect(controller.get(), &ZEPAUConfigurationController::selectionChanged,
                     [&] { untickHeard = untickHeard || !delay->bypass(); });
    ZEPAUGenericView view(delay->audioUnit(), QString(), kZEPAUGenericViewDisplay_Properties);
    QCheckBox* bypass = view.findChild<QCheckBox*>();
    ASSERT_TRUE(bypass);
    bypass->setChecked(true);
    ASSERT_TRUE(clipdeck::test::waitUntil([&] { return controller->selectedPresetName().isEmpty(); }));
    ASSERT_FALSE(untickHeard);
    bypass->setChecked(false);
    ASSERT_TRUE(clipdeck::test::waitUntil([&] { return untickHeard; }));
    clock.advance(ZEPAUChainAutosave::kLatest);

    const QVariantList stored = storedCustomChain();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].toMap().value(QStringLiteral("uri")), kDelayURI);
    EXPECT_FALSE(stored[0].toMap().value(kZEPAudioGraphNodeBypassKey).toBool()) << "stored as bypassed";
}

// The chain made in the background without an effect left out as given up and one not installed:
// once the user changes it, the chain written keeps both where they stood.
TEST_F(StoredChainMaking, EffectsLeftOutOrNotInstalledStayInTheChainTheUserChanges)
{
    const QString hang = QString::fromUtf8(clipdeck::test::kHangInTheProgramURI);
    const QString missing = QStringLiteral("urn:clipdeck-test:missing");
    storeCustomChain({kDelayURI, hang, missing, kAmpURI});
    ZEPAUChainCrashGuard::holdBack({hang, QStringLiteral("Clipdeck Tests: Hang"), hostile.path() + "/hang.lv2"});
    auto controller = startInTheBackground();
    ASSERT_TRUE(madeWhenDone(*controller));
    ASSERT_EQ(chainURIs(*controller->audioGraph()), (QStringList{kDelayURI, kAmpURI}));
    ASSERT_TRUE(controller->addNodeWithDictionary(unit(kOverdriveURI)));
    quit();
    QStringList written;
    for (const QVariant& entry : storedCustomChain()) {
        if (entry.toMap().contains(QStringLiteral("uri")))
            written.prepend(entry.toMap().value(QStringLiteral("uri")).toString());
    }
    EXPECT_EQ(written, (QStringList{kDelayURI, hang, missing, kAmpURI, kOverdriveURI}));
}

// While an effect of the stored chain is left out (not installed, or given up at this start or
// an earlier one; on the custom chain or a preset chosen), every change of the rest is written:
// a parameter, a bypass and a removal are stored without a quit and reach the next start, and
// the effect left out stays in its place with its settings, byte for byte.
TEST_F(StoredChainMaking, EveryChangeAroundAnEffectLeftOutIsStoredAndTheEffectKeptWithItsSettings)
{
    ManualTimeSource clock;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QString hang = QString::fromUtf8(clipdeck::test::kHangInTheProgramURI);
    const AudioUnitParameterID feedback = portIndex(kDelayURI, "feedback");
    enum class LeftOut { NotInstalled, GivenUpNow, GivenUpEarlier };
    const struct {
        const char* name;
        LeftOut leftOut;
        QString preset; // chosen at the start; empty: the custom chain
    } cases[] = {
        {"not installed", LeftOut::NotInstalled, {}},
        {"given up at this start", LeftOut::GivenUpNow, {}},
        {"given up at an earlier start", LeftOut::GivenUpEarlier, {}},
        {"given up at an earlier start, on a preset", LeftOut::GivenUpEarlier, QStringLiteral("Live")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.removeObjectForKey(ZEPAUConfigurationController::SelectedPresetKey);
        QFile::remove(ZEPAUChainCrashGuard::heldBackPath());
        const QString missing = QStringLiteral("urn:clipdeck-test:missing");
        QVariantMap leftOut = unit(c.leftOut == LeftOut::NotInstalled ? missing : hang);
        leftOut.insert(QStringLiteral("name"), QStringLiteral("Its Own Settings"));
        leftOut.insert(QStringLiteral("data"), QByteArray("state\0\xff", 7));
        leftOut.insert(kZEPAudioGraphNodeBypassKey, true);
        // [Delay, the effect left out, Ambience], stored last first.
        const QVariantList stored{unit(kAmbienceURI), leftOut, unit(kDelayURI), kEnabledEntry};
        if (c.preset.isEmpty()) {
            defaults.setObject(stored, ZEPAUConfigurationController::CustomChainKey);
        } else {
            ASSERT_TRUE(QDir().mkpath(presetsFolder()));
            ASSERT_TRUE(KeyedArchive::archiveRootObjectToFile(stored, presetPath(c.preset)));
            defaults.setObject(c.preset, ZEPAUConfigurationController::SelectedPresetKey);
        }
        if (c.leftOut == LeftOut::GivenUpEarlier) {
            ZEPAUChainCrashGuard::holdBack(
                {hang, QStringLiteral("Clipdeck Tests: Hang"), hostile.path() + "/hang.lv2"});
            auto last = startInTheBackground(); // the start after the one that gave it up
            ASSERT_TRUE(madeWhenDone(*last));
            clock.advance(ZEPAUChainAutosave::kLatest); // its own write comes due
            quit();
            EXPECT_EQ(storedCustomChain(), c.preset.isEmpty() ? stored : QVariantList{})
                << "a start that changed nothing wrote the chain";
        }
        auto controller = startInTheBackground();
        if (c.leftOut == LeftOut::GivenUpNow) {
            ASSERT_TRUE(clipdeck::test::waitUntil(
                [&] {
                    QFile note(ZEPAUChainCrashGuard::path());
                    return note.open(QIODevice::ReadOnly) && note.readAll().contains(hang.toUtf8());
                },
                120000));
            clock.advance(ZEPAUChainMaker::kMakingLimit + 1);
        }
        ASSERT_TRUE(madeWhenDone(*controller));
        ZEPAudioGraph& graph = *controller->audioGraph();
        ASSERT_EQ(chainURIs(graph), (QStringList{kDelayURI, kAmbienceURI}));
        clock.advance(ZEPAUChainAutosave::kLatest); // the start's own write, due already
        ASSERT_FALSE(controller->isChainWriteDue());

        // A parameter set from an editor, the bypass ticked in the generic view, and the effect
        // after the one left out removed as the drawer removes it, each heard and written.
        const std::shared_ptr<ZEPAudioGraphNode> delay = graph.nodes().at(0);
        AudioUnitParameter parameter{delay->audioUnit(), feedback, kAudioUnitScope_Global, 0};
        ASSERT_EQ(AUParameterSet(nullptr, nullptr, &parameter, 0.2f, 0), noErr);
        ASSERT_TRUE(clipdeck::test::waitUntil([&] { return controller->isChainWriteDue(); }));
        clock.advance(ZEPAUChainAutosave::kLatest);
        ZEPAUGenericView view(delay->audioUnit(), QString(), kZEPAUGenericViewDisplay_Properties);
        QCheckBox* bypass = view.findChild<QCheckBox*>();
        ASSERT_TRUE(bypass);
        bypass->setChecked(true);
        ASSERT_TRUE(clipdeck::test::waitUntil([&] { return controller->isChainWriteDue(); }));
        clock.advance(ZEPAUChainAutosave::kLatest);
        ASSERT_EQ(graph.removeNode(graph.nodes().at(1)->node()), noErr);
        controller->updateNodeArray();
        controller->markAsCustom();
        clock.advance(ZEPAUChainAutosave::kLatest);

        const QVariantList written = storedCustomChain();
        ASSERT_EQ(written.size(), 3) << "the changes were not written";
        EXPECT_EQ(written[0].toMap(), leftOut) << "not in its place, or not as it was stored";
        EXPECT_EQ(written[1].toMap().value(QStringLiteral("uri")), kDelayURI);
        quit();
        EXPECT_EQ(storedCustomChain(), written) << "the quit wrote another chain";
        controller.reset();

        auto next = startInTheBackground();
        ASSERT_TRUE(madeWhenDone(*next));
        ASSERT_EQ(chainURIs(*next->audioGraph()), QStringList{kDelayURI});
        const std::shared_ptr<ZEPAudioGraphNode> delayAgain = next->audioGraph()->nodes().at(0);
        AudioUnitParameterValue value = -1;
        ASSERT_EQ(delayAgain->audioUnit()->getParameter(feedback, kAudioUnitScope_Global, 0, &value), noErr);
        EXPECT_FLOAT_EQ(value, 0.2f);
        EXPECT_TRUE(delayAgain->bypass());
        quit();
        EXPECT_EQ(storedCustomChain(), written) << "the next start lost the effect left out";
    }
}

TEST_F(StoredChainMaking, AnEffectGivenUpThatCannotBeNotedForTheNextStartIsSaidSo)
{
    ManualTimeSource clock;
    const QString hang = QString::fromUtf8(clipdeck::test::kHangInTheProgramURI);
    storeCustomChain({hang, kAmpURI});
    // A folder where the file of the effects held back goes, which cannot be set aside either
    // (immutable): the file cannot be written.
    ASSERT_TRUE(QDir().mkpath(ZEPAUChainCrashGuard::heldBackPath()));
    const clipdeck::test::Unmovable unmovable(ZEPAUChainCrashGuard::heldBackPath());
    ASSERT_TRUE(unmovable.made) << "the file system takes no immutable flag";
    auto controller = startInTheBackground();
    // Until the worker is in the effect's making (noted just before) and the limit passed.
    ASSERT_TRUE(clipdeck::test::waitUntil(
        [&] {
            if (QFile::exists(ZEPAUChainCrashGuard::path()))
                clock.advance(ZEPAUChainMaker::kMakingLimit + 1);
            return !host.errors.empty();
        },
        120000));
    ASSERT_EQ(host.errors.size(), 1u);
    const QString reason = host.errors[0].localizedFailureReason;
    EXPECT_TRUE(reason.contains("\u201cClipdeck Tests: Hang\u201d")) << reason.toStdString();
    EXPECT_TRUE(reason.contains("could not be noted")) << reason.toStdString();
    EXPECT_FALSE(reason.contains("From the next start they are left out")) << reason.toStdString();
    ASSERT_TRUE(madeWhenDone(*controller)) << "the chain is made without it all the same";
    EXPECT_EQ(chainURIs(*controller->audioGraph()), QStringList{kAmpURI});
}

TEST_F(StoredChainMaking, AChainTheUserMakesWhileAnEffectIsStillBeingMadeReplacesTheStoredOne)
{
    const QString hang = QString::fromUtf8(clipdeck::test::kHangInTheProgramURI);
    storeCustomChain({hang, kDelayURI});
    auto controller = startInTheBackground();
    ASSERT_TRUE(clipdeck::test::waitUntil([] { return QFile::exists(ZEPAUChainCrashGuard::path()); }, 120000));
    // The worker never returns from that effect: the user's chain stands all the same.
    ASSERT_TRUE(controller->addNodeWithDictionary(unit(kAmpURI)));
    EXPECT_FALSE(controller->isMakingStoredChain());
    EXPECT_TRUE(clipdeck::test::waitUntil([] { return !QFile::exists(ZEPAUChainCrashGuard::path()); }))
        << "the effect left in its making is not blamed";
    EXPECT_EQ(chainURIs(*controller->audioGraph()), QStringList{kAmpURI});
    quit();
    const QVariantList stored = storedCustomChain();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored.first().toMap().value(QStringLiteral("uri")), kAmpURI);
    EXPECT_TRUE(host.errors.empty()) << host.errors[0].localizedFailureReason.toStdString();
}

// Presses that wait for the stored chain, chosen over by the user while one of its effects is
// still being made: they are made once the user's chain is in, and meet that chain.
TEST_F(StoredChainMaking, PressesWaitingForTheStoredChainAreMadeWithTheChainTheUserChoosesInstead)
{
    ManualTimeSource clock; // the effect in the making is never given up meanwhile
    const QString hang = QString::fromUtf8(clipdeck::test::kHangInTheProgramURI);
    ASSERT_TRUE(QDir().mkpath(presetsFolder()));
    ASSERT_TRUE(KeyedArchive::archiveRootObjectToFile(QVariantList{unit(kAmpURI), kEnabledEntry}, presetPath("Amp")));
    const struct {
        const char* choice;
        std::function<void(ZEPAUConfigurationController&)> choose;
        QStringList chain;
    } cases[] = {
        {"a preset", [](ZEPAUConfigurationController& c) { c.loadConfigurationWithName(QStringLiteral("Amp")); },
         {kAmpURI}},
        // What the drawer does when the user takes every effect out.
        {"None", [](ZEPAUConfigurationController& c) { c.setPresetName(QStringLiteral("None")); }, {}},
        {"an effect", [](ZEPAUConfigurationController& c) { c.addNodeWithDictionary(unit(kDelayURI)); }, {kDelayURI}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        UserDefaults::standardUserDefaults().removeObjectForKey(ZEPAUConfigurationController::SelectedPresetKey);
        storeCustomChain({hang, kAmbienceURI});
        auto controller = startInTheBackground();
        ASSERT_TRUE(clipdeck::test::waitUntil([] { return QFile::exists(ZEPAUChainCrashGuard::path()); }, 120000));
        ASSERT_FALSE(controller->isChainInPlace());
        // Two presses, each noting the chain it meets when it is made.
        std::vector<QStringList> met;
        for (int press = 0; press < 2; ++press)
            controller->whenChainIsInPlace([&] { met.push_back(chainURIs(*controller->audioGraph())); });
        c.choose(*controller);
        ASSERT_TRUE(clipdeck::test::waitUntil([&] { return met.size() == 2; })) << "the presses still wait";
        EXPECT_EQ(met[0], c.chain);
        EXPECT_EQ(met[1], c.chain);
        EXPECT_TRUE(controller->isChainInPlace());
        EXPECT_TRUE(host.errors.empty()) << host.errors[0].localizedFailureReason.toStdString();
        // The making left behind blames nothing, and the next case's can be told from it.
        ASSERT_TRUE(clipdeck::test::waitUntil([] { return !QFile::exists(ZEPAUChainCrashGuard::path()); }));
    }
}

// The catalogue reads every plug-in once the stored chain is in place, never while it is made
// (the chain's read of its own waits behind nothing): whether the launch ends while the chain
// is made or after, or the user's chain replaces it.
TEST_F(StoredChainMaking, TheCatalogueReadsEveryPlugInOnceTheChainIsInPlace)
{
    storeCustomChain({kDelayURI, kAmpURI});
    ZEPAudioUnits& units = ZEPAudioUnits::sharedAudioUnits();
    int updates = 0;
    NotificationCenter::defaultCenter().addObserver(&updates, ZEPAUEffectsUpdatedNotification, nullptr,
                                                    [&](const Notification&) { ++updates; });
    // An effect the chain does not hold: in the catalogue's menu once it has read every plug-in.
    const QString overdriveName = LV2Catalogue::shared().effectWithURI(kOverdriveURI)->componentName();
    const auto listsOverdrive = [&] {
        const QVariantList flat = units.flatUnits();
        return std::any_of(flat.begin(), flat.end(),
                           [&](const QVariant& entry) { return entry.toMap().value("name") == overdriveName; });
    };
    struct Case {
        const char* name;
        bool launchedWhileMaking; // else once made
        bool userMakesAChain;     // while the stored one is being made
    };
    for (const Case& c : {Case{"launched while the chain is made", true, false},
                          Case{"launched once it is made", false, false},
                          Case{"the user's chain replaces it", true, true}}) {
        SCOPED_TRACE(c.name);
        const int updatesBefore = updates, scansBefore = units.scansStarted();
        auto controller = startInTheBackground();
        if (!c.launchedWhileMaking)
            ASSERT_TRUE(madeWhenDone(*controller));
        controller->didFinishLaunching();
        if (c.launchedWhileMaking && !c.userMakesAChain) {
            EXPECT_EQ(units.scansStarted(), scansBefore) << "read while the chain is made";
            EXPECT_TRUE(units.isLoading());
        }
        if (c.userMakesAChain)
            ASSERT_TRUE(controller->addNodeWithDictionary(unit(kAmpURI)));
        ASSERT_TRUE(madeWhenDone(*controller));
        ASSERT_TRUE(clipdeck::test::waitUntil([&] { return updates > updatesBefore; }, 120000));
        EXPECT_EQ(units.scansStarted() - scansBefore, 1);
        EXPECT_FALSE(units.isLoading());
        EXPECT_TRUE(listsOverdrive());
        EXPECT_TRUE(LV2Catalogue::shared().isWhole());
        EXPECT_EQ(chainURIs(*controller->audioGraph()),
                  c.userMakesAChain ? QStringList{kAmpURI} : (QStringList{kDelayURI, kAmpURI}));
        quit();
        storeCustomChain({kDelayURI, kAmpURI});
    }
    EXPECT_EQ(updates, 3);
    NotificationCenter::defaultCenter().removeObserver(&updates);
}

// Bundles new at this start that the chain does not hold, a large collection and an effect that
// never returns from being made among them: the chain comes in without any of them tried; the
// catalogue then reads them all, and leaves that one out, told once.
TEST_F(StoredChainMaking, TheChainComesInWithoutTryingTheNewBundlesItDoesNotHold)
{
    clipdeck::test::writeGeneratedBundles(hostile.path(), 10, 8, 12, clipdeck::test::hostileEffectLibrary());
    const QString hanging = clipdeck::test::writeFailingEffectBundle(
        hostile.path(), QStringLiteral("hanging.lv2"), clipdeck::test::kHangOnInstantiateURI, QStringLiteral("Hang"));
    LV2BundleVetting::setStepTimeLimitMs(3000);
    storeCustomChain({kDelayURI, kAmpURI});
    int updates = 0;
    NotificationCenter::defaultCenter().addObserver(&updates, ZEPAUEffectsUpdatedNotification, nullptr,
                                                    [&](const Notification&) { ++updates; });
    auto controller = startInTheBackground();
    controller->didFinishLaunching();
    ASSERT_TRUE(madeWhenDone(*controller));
    EXPECT_EQ(chainURIs(*controller->audioGraph()), (QStringList{kDelayURI, kAmpURI}));
    EXPECT_TRUE(host.errors.empty()) << "left out before the chain was in place: "
                                     << host.errors[0].localizedFailureReason.toStdString();
    for (const QString& bundle : {hanging, hostile.path() + "/generated-0.lv2"})
        EXPECT_FALSE(isJudged(bundle)) << bundle.toStdString() << " was tried before the chain was in place";

    ASSERT_TRUE(clipdeck::test::waitUntil([&] { return updates > 0; }, 120000));
    EXPECT_TRUE(LV2Catalogue::shared().effectWithURI(clipdeck::test::generatedEffectURI(79)));
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].description(), ZEPAudioUnits::LeftOutBundlesDescription);
    EXPECT_TRUE(host.errors[0].localizedFailureReason.contains(hanging)) << host.errors[0].localizedFailureReason.toStdString();
    NotificationCenter::defaultCenter().removeObserver(&updates);
    quit();
}

// An effect of the chain in a bundle new at this start that crashes the helper: left out and
// told once, as any bundle that does, the chain made without it and stored with it in its place.
TEST_F(StoredChainMaking, AChainEffectWhoseNewBundleCrashesTheHelperIsLeftOutAndKeptInTheStoredChain)
{
    const QString crashing = clipdeck::test::writeFailingEffectBundle(
        hostile.path(), QStringLiteral("crashing.lv2"), clipdeck::test::kCrashOnInstantiateURI, QStringLiteral("Crash"));
    storeCustomChain({QString::fromUtf8(clipdeck::test::kCrashOnInstantiateURI), kAmpURI});
    auto controller = startInTheBackground();
    controller->didFinishLaunching();
    ASSERT_TRUE(madeWhenDone(*controller));
    EXPECT_EQ(chainURIs(*controller->audioGraph()), QStringList{kAmpURI});
    ASSERT_FALSE(host.errors.empty());
    EXPECT_EQ(host.errors[0].description(), ZEPAudioUnits::LeftOutBundlesDescription);
    EXPECT_TRUE(host.errors[0].localizedFailureReason.contains(crashing)) << host.errors[0].localizedFailureReason.toStdString();
    // The catalogue's read of everything names it no more.
    ASSERT_TRUE(clipdeck::test::waitUntil([] { return !ZEPAudioUnits::sharedAudioUnits().isLoading(); }, 120000));
    EXPECT_EQ(std::count_if(host.errors.begin(), host.errors.end(),
                            [](const Error& e) { return e.description() == ZEPAudioUnits::LeftOutBundlesDescription; }),
              1);
    quit();
    QStringList written;
    for (const QVariant& entry : storedCustomChain()) {
        if (entry.toMap().contains(QStringLiteral("uri")))
            written.prepend(entry.toMap().value(QStringLiteral("uri")).toString());
    }
    EXPECT_EQ(written, (QStringList{QString::fromUtf8(clipdeck::test::kCrashOnInstantiateURI), kAmpURI}));
}
