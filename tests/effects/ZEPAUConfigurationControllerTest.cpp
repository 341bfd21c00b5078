// The master chain's presets: the stored layout, loading and reloading, units that fail, the
// custom chain across quits and stored soon after each change, refused names and damaged files,
// the one format converter, and parameter changes that turn the selection custom.

#include "EffectsTestSupport.h"

#include "effects/ZEPAUChainAutosave.h"
#include "effects/ZEPAUEventListenerGraphNode.h"
#include "effects/ZEPAUGenericView.h"

#include "platform/ApplicationNotifications.h"
#include "platform/KeyedArchive.h"
#include "platform/NotificationCenter.h"
#include "platform/TimeSource.h"
#include "platform/audiounits/AudioComponentRegistry.h"
#include "support/SettleEventLoop.h"
#include "support/CutShortWrite.h"
#include "support/SmallFileSystem.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

using namespace effectstest;
using clipdeck::test::SmallFileSystem;

namespace {

// An entry with no codes, name or data: the controller has to find the installed effect by its
// address alone.
QVariantMap unit(const QString& uri) { return {{QStringLiteral("uri"), uri}}; }

// A stored preset entry for a plugin that is not installed.
QVariantMap missingUnit(int n)
{
    // n goes into both the address and the subtype, so two missing units never look alike:
    // missingUnit(1) is "missing-1" with subtype 1001, missingUnit(2) is "missing-2" with 1002.
    // Type and manufacturer are the same for both.
    return {{QStringLiteral("uri"), QStringLiteral("urn:clipdeck-test:missing-%1").arg(n)},
            {QStringLiteral("type"), qlonglong(FourCC("aufx"))},
            {QStringLiteral("subtype"), qlonglong(1000 + n)},
            {QStringLiteral("manufacturer"), qlonglong(77)}};
}

// A stored chain ends with this map, which is no effect but the graph's own on/off state. It is
// why a chain of two effects is stored as three entries.
const QVariantMap kEnabledEntry{{QStringLiteral("ZEPAudioGraphIsEnabled"), true}};

// Takes its list by value and turns the copy round, so the caller's list keeps its order. Stored
// lists run last node first, and this brings them into chain order.
QVariantList reversed(QVariantList list)
{
    std::reverse(list.begin(), list.end());
    return list;
}

// Asks the registry with a description of zeros, which here narrows nothing, and picks by name
// from what comes back. A name not found marks the test failed but does not stop it: the caller
// goes on with a description of zeros.
AudioComponentDescription systemUnit(const QString& name)
{
    for (const AudioComponentInfo& info : AudioComponentRegistry::find({0, 0, 0, 0, 0})) {
        if (info.name == name)
            return info.description;
    }
    ADD_FAILURE() << name.toStdString();
    return {};
}

// An entry without an address, so a unit asked for with it can be found by its three codes only.
QVariantMap codesOf(const AudioComponentDescription& d)
{
    return {{QStringLiteral("type"), qlonglong(d.componentType)},
            {QStringLiteral("subtype"), qlonglong(d.componentSubType)},
            {QStringLiteral("manufacturer"), qlonglong(d.componentManufacturer)}};
}

// The tests here share one pattern: a chain is put in place through the controller, the user
// defaults or a preset file, and a second controller made afterwards stands for the program's next
// start.
class PresetsTest : public EffectsTest {
protected:
    // [MDA Delay with its feedback changed, MDA Ambience], saved as "Live".
    void saveLiveChain(ZEPAUConfigurationController& controller)
    {
        // The ASSERT macros return from this helper only. A test whose chain could not be built is
        // marked failed but still runs on, so its later checks may fail as a consequence.
        auto delay = controller.addNodeWithDictionary(unit(kDelayURI));
        ASSERT_TRUE(delay);
        ASSERT_TRUE(controller.addNodeWithDictionary(unit(kAmbienceURI)));
        // Set on the unit itself, past the controller, and before the save: the save has to read
        // the unit's present state to get this value into the file.
        ASSERT_EQ(delay->audioUnit()->setParameter(portIndex(kDelayURI, "feedback"), kAudioUnitScope_Global, 0,
                                                   kFeedback),
                  noErr);
        ASSERT_TRUE(controller.saveCurrentConfigurationWithName(QStringLiteral("Live")));
    }
    void writePreset(const QString& name, const QVariantList& stored)
    {
        // The list must already be in file order, last node first with the enabled entry at the
        // end. The file is written without the controller hearing of it, so a test can change a
        // preset behind its back.
        ASSERT_TRUE(KeyedArchive::archiveRootObjectToFile(stored, presetPath(name)));
    }
    static constexpr Float32 kFeedback = 0.73f;
};

TEST_F(PresetsTest, SavedChainIsStoredLastNodeFirstAndLoadsBackInChainOrderSoundingTheSame)
{
    auto first = makeController();
    saveLiveChain(*first);
    EXPECT_EQ(first->selectedPresetName(), QStringLiteral("Live"));

    const std::optional<QVariant> stored = KeyedArchive::unarchiveObjectWithFile(presetPath("Live"));
    ASSERT_TRUE(stored);
    const QVariantList entries = stored->toList();
    // Two effects and the closing enabled entry.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].toMap().value("uri").toString(), kAmbienceURI);
    EXPECT_EQ(entries[1].toMap().value("uri").toString(), kDelayURI);
    EXPECT_EQ(entries[2].toMap(), kEnabledEntry);

    auto second = makeController(); // reads "ZEPAUConfiguration" = "Live"
    EXPECT_EQ(second->selectedPresetName(), QStringLiteral("Live"));
    // Chain order is the reverse of the file's: the entries Ambience, Delay come back as Delay,
    // Ambience. The ASSERT also protects the access to node 0 below.
    ASSERT_EQ(chainURIs(*second->audioGraph()), (QStringList{kDelayURI, kAmbienceURI}));
    Float32 feedback = 0;
    second->audioGraph()->nodes()[0]->audioUnit()->getParameter(portIndex(kDelayURI, "feedback"),
                                                                 kAudioUnitScope_Global, 0, &feedback);
    EXPECT_FLOAT_EQ(feedback, kFeedback);

    // Both controllers are alive at once, so the chain as built by hand and the chain as loaded
    // can be fed the same signal and compared sample by sample.
    const std::vector<Float32> original = renderSine(*first->audioGraph(), 8192);
    const std::vector<Float32> loaded = renderSine(*second->audioGraph(), 8192);
    ASSERT_EQ(original.size(), loaded.size());
    Float32 largest = 0, loudest = 0;
    for (size_t i = 0; i < original.size(); ++i) {
        largest = std::max(largest, std::abs(original[i] - loaded[i]));
        loudest = std::max(loudest, std::abs(original[i]));
    }
    // Without this, two silent chains would count as sounding the same, since their difference is
    // zero.
    EXPECT_GT(loudest, 0.1f);
    EXPECT_LT(largest, 1e-6f);
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(PresetsTest, LoadingTheSelectedNameDoesNothingButResetReadsTheFileAgain)
{
    auto controller = makeController();
    saveLiveChain(*controller);
    // Replaces the file while "Live" is selected. The controller still plays Delay and Ambience,
    // and the file now holds only the Amp, so the chain tells whether the file was read.
    writePreset("Live", {unit(kAmpURI), kEnabledEntry});

    // Succeeds without reading: the name is already the selected one, so the chain in memory
    // stays.
    EXPECT_TRUE(controller->loadConfigurationWithName(QStringLiteral("Live")));
    EXPECT_EQ(chainURIs(*controller->audioGraph()), (QStringList{kDelayURI, kAmbienceURI}));

    // A reset goes back to the source of the present selection, here the changed file, and the
    // selection keeps its name.
    controller->resetGraphNodes();
    EXPECT_EQ(chainURIs(*controller->audioGraph()), QStringList{kAmpURI});
    EXPECT_EQ(controller->selectedPresetName(), QStringLiteral("Live"));
}

// A preset with failing effects is still loaded as far as possible and becomes the selected one,
// yet the call returns false and the host is told. The reason lists missing effects in chain
// order, the reverse of the stored order: with units 1 and 2 stored in that order, the text names
// 2 before 1.
TEST_F(PresetsTest, UnitsThatCannotBeMadeAreNamedAndTheOthersStay)
{
    struct Case {
        const char* name;
        QVariantList stored; // as in the file: last node first
        QString reason;
        QStringList loaded;
    };
    // A real name is shown in quotes with the address after it in brackets, as the fourth case
    // expects.
    QVariantMap namedMissing = missingUnit(4);
    namedMissing.insert("name", "Gone: Echo");
    // The name of settings never named is no name of the effect: the catalogue's is, where it has one.
    QVariantMap untitledMissing = missingUnit(1);
    untitledMissing.insert("name", "Untitled");
    // With neither address nor name, the reason can only give the codes as decimal numbers. "aufx"
    // is the bytes 0x61 0x75 0x66 0x78, which read as one number give 1635083896, followed by 5
    // and 6.
    const QVariantMap codesOnly{{"type", qlonglong(FourCC("aufx"))}, {"subtype", 5}, {"manufacturer", 6}};
    // The effect is installed, but its data is a string the plugin cannot take as its state. It
    // must not be made with default settings instead: it counts as failed and gets a sentence of
    // its own in the reason.
    QVariantMap refusedSettings = unit(kDelayURI);
    refusedSettings.insert("data", "not a state of any plugin");
    refusedSettings.insert("name", "Untitled");
    const QString delayName = LV2Catalogue::shared().effectWithURI(kDelayURI)->componentName();
    const QString missing = "Not among the installed effects: ";
    // The opening words depend on how many failed. A single failure reads "One effect" even if it
    // was the whole chain, part of a longer chain gives the number, and several failures with
    // nothing loaded read "No effects".
    const Case cases[] = {
        {"one of one", {untitledMissing, kEnabledEntry},
         "One effect of this preset could not be loaded. " + missing + "urn:clipdeck-test:missing-1.", {}},
        {"two of three", {missingUnit(1), unit(kDelayURI), missingUnit(2), kEnabledEntry},
         "2 effects of this preset could not be loaded. " + missing +
             "urn:clipdeck-test:missing-2, urn:clipdeck-test:missing-1.",
         {kDelayURI}},
        {"three of three", {missingUnit(1), missingUnit(2), missingUnit(3), kEnabledEntry},
         "No effects of this preset could be loaded. " + missing +
             "urn:clipdeck-test:missing-3, urn:clipdeck-test:missing-2, urn:clipdeck-test:missing-1.",
         {}},
        {"named, and by codes alone", {namedMissing, codesOnly, unit(kAmbienceURI), kEnabledEntry},
         "2 effects of this preset could not be loaded. " + missing +
             "the effect of codes 1635083896, 5, 6, \u201cGone: Echo\u201d (urn:clipdeck-test:missing-4).",
         {kAmbienceURI}},
        {"installed, its settings refused", {refusedSettings, missingUnit(1), kEnabledEntry},
         "No effects of this preset could be loaded. " + missing +
             "urn:clipdeck-test:missing-1. Installed, but could not be started with the preset's settings: \u201c" +
             delayName + "\u201d (" + kDelayURI + ").",
         {}},
    };
    // One controller serves the whole table, so each load also has to clear away what the case
    // before it left in the chain.
    auto controller = makeController();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writePreset(c.name, c.stored);
        // Makes the count below that of this load alone.
        host.errors.clear();
        Error error;
        // False although effects may have loaded: with two of three missing, the delay still
        // plays.
        EXPECT_FALSE(controller->loadConfigurationWithName(c.name, &error));
        EXPECT_EQ(error.code, ZEPAUConfigurationController::kPresetLoadErrorCode);
        EXPECT_EQ(error.localizedDescription, QStringLiteral("Preset could not be loaded"));
        EXPECT_EQ(error.localizedFailureReason, c.reason);
        // One report for the whole preset, not one per failing effect.
        ASSERT_EQ(host.errors.size(), 1u);
        EXPECT_EQ(host.errors[0].localizedFailureReason, c.reason);
        EXPECT_EQ(chainURIs(*controller->audioGraph()), c.loaded);
        EXPECT_EQ(controller->selectedPresetName(), QString::fromUtf8(c.name));
    }
}

// The output's start makes the chain loaded before it once more: a unit missing from the
// stored chain is told of once per choice, not once per making.
TEST_F(PresetsTest, AFailureIsToldOnceWhenTheSameChainIsMadeAgain)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // With no preset selected, the start falls back to the custom chain stored in the next
    // statement.
    defaults.removeObjectForKey(ZEPAUConfigurationController::SelectedPresetKey);
    defaults.setObject(QVariantList{missingUnit(1), unit(kDelayURI), kEnabledEntry},
                       ZEPAUConfigurationController::CustomChainKey);
    auto controller = makeController();
    // The start itself has already told of the missing unit, before the test calls anything.
    ASSERT_EQ(host.errors.size(), 1u);
    Error error;
    controller->resetGraphNodes();
    // The reset made the stored chain again and failed on the same unit, but the count stays at
    // one.
    EXPECT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(chainURIs(*controller->audioGraph()), QStringList{kDelayURI});

    // Chosen again by the user, a failing preset is told again; a rebuild of another is told.
    writePreset("Broken", {missingUnit(2), kEnabledEntry});
    EXPECT_FALSE(controller->loadConfigurationWithName(QStringLiteral("Broken"), &error));
    EXPECT_EQ(host.errors.size(), 2u);
    controller->resetGraphNodes();
    EXPECT_EQ(host.errors.size(), 2u);
    // Leaves the selection first. While "Broken" is selected, loading that name again would do
    // nothing and so could not fail.
    controller->markAsCustom();
    EXPECT_FALSE(controller->loadConfigurationWithName(QStringLiteral("Broken"), &error));
    EXPECT_EQ(host.errors.size(), 3u);
    // The caller's error and the host's report give the same reason.
    EXPECT_EQ(error.localizedFailureReason, host.errors.back().localizedFailureReason);
}

// The stored custom chain in its own words (an effect by its address alone, one not installed
// here): a start writes nothing of it back, in the program's words or without the effect it
// could not make, until the user changes the chain.
TEST_F(PresetsTest, AStartLeavesTheStoredChainAsItWasSavedUntilTheUserChangesIt)
{
    // Advancing this clock is what brings the delayed write about, so nothing has to wait in real
    // time. Declared before the controller, it is also destroyed after it.
    ManualTimeSource time;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // In chain order this is the missing unit and then the delay, and only the delay gets a node.
    const QVariantList stored{unit(kDelayURI), missingUnit(1), kEnabledEntry};
    defaults.setObject(stored, ZEPAUConfigurationController::CustomChainKey);
    auto controller = makeController();
    ASSERT_EQ(chainURIs(*controller->audioGraph()), QStringList{kDelayURI});
    // The longest a write may be put off. One started by the start itself would have happened by
    // now.
    time.advance(ZEPAUChainAutosave::kLatest);
    EXPECT_FALSE(controller->isChainWriteDue());
    EXPECT_EQ(defaults.arrayForKey(ZEPAUConfigurationController::CustomChainKey), stored);

    // Switching the graph off changes only its state. The write is set going by the next call.
    controller->audioGraph()->setEnabled(false);
    controller->markAsCustom(); // as the drawer does on a change
    time.advance(ZEPAUChainAutosave::kLatest);
    const QVariantList written = defaults.arrayForKey(ZEPAUConfigurationController::CustomChainKey);
    ASSERT_EQ(written.size(), 3);
    // The unit that could not be made goes back in its old place and unaltered, between the delay
    // and the enabled entry.
    EXPECT_EQ(written[1].toMap(), missingUnit(1));
    EXPECT_EQ(written[2].toMap().value("ZEPAudioGraphIsEnabled"), false);
}

// Effects the start could not make (a plug-in missing, with its settings and its bypass) stay in
// the chain it writes, in their places, whatever the user changes around them; a preset saved
// keeps them too. A preset chosen replaces them.
TEST_F(PresetsTest, EffectsNotMadeAtTheStartStayInTheChainWrittenInTheirPlaces)
{
    ManualTimeSource time;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Given everything a stored effect may carry, so that a write keeping only its address or
    // codes would be noticed.
    QVariantMap missing = missingUnit(1);
    missing.insert("name", "Gone: Echo");
    missing.insert("data", QByteArray("its settings"));
    missing.insert(kZEPAudioGraphNodeBypassKey, true);
    const QString m = missing.value("uri").toString();
    // The chain written, in chain order (effects by address).
    const auto writtenChain = [&] {
        // Read from the defaults on each call, since each edit below leads to a new list there.
        QStringList chain;
        for (const QVariant& entry : reversed(defaults.arrayForKey(ZEPAUConfigurationController::CustomChainKey))) {
            const QVariantMap map = entry.toMap();
            if (map.value("uri") == m)
                EXPECT_EQ(map, missing) << "kept as stored";
            // The enabled entry has no address and would otherwise add an empty string to the
            // chain.
            if (!map.contains("ZEPAudioGraphIsEnabled"))
                chain.append(map.value("uri").toString());
        }
        return chain;
    };
    using Edit = std::function<void(ZEPAUConfigurationController&, ZEPAudioGraph&)>;
    const auto remove = [](const QString& uri) -> Edit {
        // The address is copied into the edit, which is kept in the table and run long after this
        // call has returned.
        return [uri](ZEPAUConfigurationController&, ZEPAudioGraph& graph) {
            for (const auto& node : graph.nodes()) {
                if (node->serializableProperties().value("uri") == uri)
                    graph.removeNode(node->node());
            }
        };
    };
    const Edit feedback = [](ZEPAUConfigurationController&, ZEPAudioGraph& graph) {
        // Node 0 is the delay: the graph starts as Delay, Ambience, and the missing effect has no
        // node in it.
        graph.nodes()[0]->audioUnit()->setParameter(portIndex(kDelayURI, "feedback"), kAudioUnitScope_Global, 0, 0.2f);
    };
    // The chain starts as Delay, m, Ambience. The expected results pin m to the effect that came
    // after it: after the swap it still stands right before Ambience. With Ambience gone it is
    // last, and an effect added once both neighbours are gone goes before it.
    const struct {
        const char* name;
        std::vector<Edit> edits;
        QStringList written;
    } cases[] = {
        {"a parameter changed", {feedback}, {kDelayURI, m, kAmbienceURI}},
        {"an effect added",
         {[](ZEPAUConfigurationController& c, ZEPAudioGraph&) { c.addNodeWithDictionary(unit(kOverdriveURI)); }},
         {kDelayURI, m, kAmbienceURI, kOverdriveURI}},
        {"the effects around it swapped",
         {[](ZEPAUConfigurationController&, ZEPAudioGraph& graph) {
             graph.moveZEPNode(graph.nodes()[1].get(), graph.nodes()[0].get());
         }},
         {m, kAmbienceURI, kDelayURI}},
        {"the effect after it removed", {remove(kAmbienceURI)}, {kDelayURI, m}},
        {"the effect before it removed", {remove(kDelayURI)}, {m, kAmbienceURI}},
        {"both removed, then one added",
         {remove(kDelayURI), remove(kAmbienceURI),
          [](ZEPAUConfigurationController& c, ZEPAudioGraph&) { c.addNodeWithDictionary(unit(kOverdriveURI)); }},
         {kOverdriveURI, m}},
    };
    // File order again: read from the end, it is Delay, the missing effect, Ambience.
    const QVariantList stored{unit(kAmbienceURI), missing, unit(kDelayURI), kEnabledEntry};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back for each case, as the case before has written its own chain under this key.
        defaults.setObject(stored, ZEPAUConfigurationController::CustomChainKey);
        auto controller = makeController();
        ASSERT_EQ(chainURIs(*controller->audioGraph()), (QStringList{kDelayURI, kAmbienceURI}));
        for (const Edit& edit : c.edits) {
            edit(*controller, *controller->audioGraph());
            // The edits mostly work on the graph itself, so the controller's own list of nodes is
            // brought up to date before the change is announced.
            controller->updateNodeArray();
            controller->markAsCustom(); // as the drawer does on a change
            // Each edit is written before the next one is made. In the last case the missing
            // effect must therefore survive three writes in a row, not just one.
            time.advance(ZEPAUChainAutosave::kLatest);
        }
        // The first case expects the same addresses as were stored, so the check below would pass
        // even if no write had been made. The whole entries must differ.
        EXPECT_NE(defaults.arrayForKey(ZEPAUConfigurationController::CustomChainKey), stored) << "nothing written";
        EXPECT_EQ(writtenChain(), c.written);
    }

    // Starts from what the last case stored, the overdrive and the missing effect, with no preset
    // selected.
    auto controller = makeController();
    ASSERT_TRUE(controller->saveCurrentConfigurationWithName(QStringLiteral("Kept")));
    const std::optional<QVariant> preset = KeyedArchive::unarchiveObjectWithFile(presetPath("Kept"));
    ASSERT_TRUE(preset);
    EXPECT_TRUE(preset->toList().contains(missing)) << "a preset saved keeps it";
    // The save had made "Kept" the selection, and a custom chain is stored only while none is
    // selected. The missing effect must come along from the preset's chain to the custom one.
    controller->markAsCustom();
    time.advance(ZEPAUChainAutosave::kLatest);
    EXPECT_EQ(writtenChain(), (QStringList{kOverdriveURI, m}));

    writePreset("Other", {unit(kAmpURI), kEnabledEntry});
    // Succeeds, unlike the loads of broken presets: the effect left over from the earlier chain
    // does not count as a failure of this one.
    ASSERT_TRUE(controller->loadConfigurationWithName(QStringLiteral("Other")));
    controller->markAsCustom();
    time.advance(ZEPAUChainAutosave::kLatest);
    EXPECT_EQ(writtenChain(), QStringList{kAmpURI}) << "a preset chosen replaces the chain";
}

TEST_F(PresetsTest, QuitStoresTheCustomChainOnlyInTheCustomState)
{
    auto controller = makeController();
    controller->addNodeWithDictionary(unit(kAmbienceURI));
    controller->addNodeWithDictionary(unit(kDelayURI));
    // Posting this is the tests' way to quit. No clock is advanced here, so the chain must be
    // stored during the post itself.
    NotificationCenter::defaultCenter().post(ApplicationWillTerminateNotification);
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QVariantList custom = defaults.arrayForKey(ZEPAUConfigurationController::CustomChainKey);
    ASSERT_EQ(custom.size(), 3);
    EXPECT_EQ(custom[0].toMap().value("uri").toString(), kDelayURI); // last node first, as in a file
    // The first program is gone before the next one starts, so the chain can come only from the
    // defaults.
    controller.reset();

    auto next = makeController();
    EXPECT_TRUE(next->selectedPresetName().isEmpty());
    EXPECT_EQ(chainURIs(*next->audioGraph()), (QStringList{kAmbienceURI, kDelayURI}));

    ASSERT_TRUE(next->saveCurrentConfigurationWithName(QStringLiteral("Set 2")));
    NotificationCenter::defaultCenter().post(ApplicationWillTerminateNotification);
    // The first quit had stored a chain under this key. With "Set 2" selected it must be gone, or
    // a later start could find an outdated chain.
    EXPECT_FALSE(defaults.objectForKey(ZEPAUConfigurationController::CustomChainKey).isValid());
}

// A chain of one delay, left unsaved, in presets folder presets spoilt by spoil: saving it
// as "Live" fails, telling cause; the chain stays custom, and after a quit it is what the next start plays.
void expectFailedSaveToKeepTheChain(const QString& presets, const QString& cause, RecordingHost& host,
                                    const std::function<void()>& spoil)
{
    // The damage comes before the controller is made, so the start meets it too.
    spoil();
    // A call before this one may have left its delay here. The start would load it, and the chain
    // would then hold two delays instead of one.
    UserDefaults::standardUserDefaults().removeObjectForKey(ZEPAUConfigurationController::CustomChainKey);
    auto controller = ZEPAUConfigurationController::create(presets);
    ASSERT_TRUE(controller);
    ASSERT_TRUE(controller->addNodeWithDictionary(unit(kDelayURI)));
    // Only the save's own report is to be counted, not what the start may have told about the
    // folder.
    host.errors.clear();
    Error error;
    EXPECT_FALSE(controller->saveCurrentConfigurationWithName(QStringLiteral("Live"), &error));
    // Asks for a file, not for mere existence: in one case a folder stands at this very path.
    EXPECT_FALSE(QFileInfo(controller->pathWithName(QStringLiteral("Live"))).isFile());
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_TRUE(host.errors[0].localizedDescription.contains("Live")) << host.errors[0].localizedDescription.toStdString();
    EXPECT_TRUE(host.errors[0].localizedFailureReason.contains(cause))
        << host.errors[0].localizedFailureReason.toStdString();
    EXPECT_EQ(error.localizedFailureReason, host.errors[0].localizedFailureReason);
    EXPECT_TRUE(controller->selectedPresetName().isEmpty());
    // The failed save must not be remembered as the selection, or the next start would look for a
    // preset that was never written.
    EXPECT_FALSE(UserDefaults::standardUserDefaults().objectForKey(ZEPAUConfigurationController::SelectedPresetKey).isValid());
    EXPECT_EQ(chainURIs(*controller->audioGraph()), QStringList{kDelayURI});

    NotificationCenter::defaultCenter().post(ApplicationWillTerminateNotification);
    controller.reset();
    // Started in the folder as it still is, with the damage not repaired, so the chain has to come
    // from the defaults.
    auto next = ZEPAUConfigurationController::create(presets);
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->selectedPresetName().isEmpty());
    EXPECT_EQ(chainURIs(*next->audioGraph()), QStringList{kDelayURI}) << "the custom chain is lost";
}

TEST_F(PresetsTest, AFailedSaveSaysWhyAndTheUnsavedChainIsKeptForTheNextStart)
{
    // Causes any user can make, root too.
    const QString blocked = folder.path() + "/blocked";
    // The spoiling is a function and not done while the table is built, so each case's damage is
    // made only when its turn comes.
    struct Case {
        const char* name;
        QString presets;
        QString cause;
        std::function<void()> spoil;
    } cases[] = {
        {"the folder cannot be made", blocked + "/Presets",
         "A file stands where the presets folder \u201c" + blocked + "/Presets\u201d should be.",
         [&] {
             // An ordinary file where a parent folder is needed: no folder can be made below it.
             QFile file(blocked);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         }},
        {"a folder where the file goes", presetsFolder(), "A folder stands where the preset\u2019s file",
         [&] { ASSERT_TRUE(QDir().mkpath(presetPath("Live"))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectFailedSaveToKeepTheChain(c.presets, c.cause, host, c.spoil);
    }
}

TEST_F(PresetsTest, ASaveOntoAFullOrReadOnlyDiskSaysWhichAndTheUnsavedChainIsKept)
{
    // Read-only for root too: a read-only mount over the presets folder; a full one is full.
    SmallFileSystem presets(presetsFolder());
    REQUIRE_SMALL_FILE_SYSTEM(presets);
    expectFailedSaveToKeepTheChain(presetsFolder(), "is on a disk that can only be read", host,
                                   [&] { ASSERT_TRUE(presets.setReadOnly(presetsFolder(), true)); });
    // Writable again first, because filling the disk means writing to it.
    ASSERT_TRUE(presets.setReadOnly(presetsFolder(), false));
    expectFailedSaveToKeepTheChain(presetsFolder(), "is full", host, [&] { ASSERT_TRUE(presets.fill()); });
    // Only now, after the helper has been through its quit and next start with the disk still
    // full.
    presets.makeRoom();
}

// A preset whose file name is long saves through a temporary whose own name is cut, and only
// an extended attribute says whose it is. On a disk that keeps none (a ramfs here; a tmpfs
// before Linux 6.6), a save cut short cannot be put back: it is told, with where its copy is
// kept, and one that is not whole goes.
TEST_F(PresetsTest, ALongNamedPresetsSaveCutShortOnADiskWithoutExtendedAttributesIsToldWithItsCopy)
{
    SmallFileSystem presets(presetsFolder(), 0, SmallFileSystem::Attributes::None);
    REQUIRE_SMALL_FILE_SYSTEM(presets);
    // Each é takes two bytes in UTF-8, so 112 of them are 224 bytes before the extension, close to
    // the 255 that Linux file systems commonly allow a name. That leaves little room for what a
    // temporary's name adds.
    const QString longName = QString(112, QChar(0x00E9)) + "." + ZEPAUConfigurationController::FileExtension;
    // The archive of an empty list is small but complete, which is what counts for keeping a copy.
    const std::optional<QByteArray> whole = KeyedArchive::archivedDataWithRootObject(QVariantList{});
    ASSERT_TRUE(whole);
    const QString kept = clipdeck::test::temporaryLeftByAWrite(presetsFolder() + "/" + longName, *whole);
    // The added "x" makes this the leftover of another file, so the two temporaries are judged
    // separately. Its content is no archive, so it is the one to be removed.
    const QString broken = clipdeck::test::temporaryLeftByAWrite(presetsFolder() + "/" + longName + "x", "no archive");

    // Called on the class, with no controller made: the clearing up depends on the folder alone.
    const QList<CKLeftover> told = ZEPAUConfigurationController::removeLeftoversOfEarlierRuns(presetsFolder());
    QStringList lines;
    for (const CKLeftover& leftover : told)
        lines << leftover.line;
    // Makes the comparison independent of the order in which the leftovers were found. The
    // sentences first differ after "did not finish", where a space sorts before a comma, so the
    // one for the broken copy comes first.
    lines.sort();
    EXPECT_EQ(lines, QStringList({
                         "The save of an effects preset with a long name did not finish and left nothing whole to "
                         "restore.",
                         QStringLiteral("The save of an effects preset with a long name did not finish, and the disk "
                                        "of the presets folder keeps no note of which preset it was (it keeps no "
                                        "extended attributes): the copy that save left is kept as \u201c%1\u201d in "
                                        "\u201c%2\u201d, a hidden file, to be renamed by hand.")
                             .arg(QFileInfo(kept).fileName(), presetsFolder()),
                     }));
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_FALSE(QFile::exists(broken));
}

TEST_F(PresetsTest, RefusedNamesSaveNothing)
{
    // Names that are empty, would lead to another folder, would make a hidden file, are the two
    // reserved words or begin with a null character. The last is too long: 250 letters are within
    // 255 bytes, but the dot and extension take the file name past it.
    const QString refused[] = {"", ".", "..", "a/b", ".x", "None", "Custom", QString(QChar(0)) + "x",
                               QString(250, QLatin1Char('n'))};
    auto controller = makeController();
    controller->addNodeWithDictionary(unit(kDelayURI));
    for (const QString& name : refused) {
        // Cut so that the long name does not fill the trace.
        SCOPED_TRACE(name.left(20).toStdString());
        EXPECT_FALSE(ZEPAUConfigurationController::isAcceptablePresetName(name));
        if (!name.isEmpty())
            EXPECT_FALSE(controller->saveCurrentConfigurationWithName(name));
        // An empty path is the sign of a refused name, so callers have to check for it before
        // using the path.
        EXPECT_TRUE(controller->pathWithName(name).isEmpty());
        EXPECT_TRUE(controller->selectedPresetName().isEmpty());
    }
    EXPECT_TRUE(controller->configurationNames().isEmpty());
    // Looks at the disk itself, where a file that the controller's list leaves out would still
    // show.
    EXPECT_TRUE(QDir(folder.path()).entryList({"*.auconfiguration"}, QDir::Files).isEmpty());

    EXPECT_TRUE(controller->saveCurrentConfigurationWithName(QStringLiteral("Set 2")));
    EXPECT_EQ(controller->configurationNames(), QStringList{"Set 2"});
    // The refusals above did not reach the host either: a refused name is answered by the return
    // value only.
    EXPECT_TRUE(host.errors.empty());
}

// Unlike a preset with missing effects, a file that cannot be read as a preset loads nothing at
// all: the former selection and its chain stay as they were.
TEST_F(PresetsTest, DamagedPresetFilesFailAndChangeNothing)
{
    auto controller = makeController();
    controller->addNodeWithDictionary(unit(kDelayURI));
    ASSERT_TRUE(controller->saveCurrentConfigurationWithName(QStringLiteral("Good")));
    QFile good(presetPath("Good"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    // The damaged files are made from a real archive, so two of them are sound up to the point
    // where they break.
    const QByteArray archive = good.readAll();
    QByteArray badUID = archive;
    // The root's reference (the "$top" dictionary's UID 1) points past "$objects".
    const qsizetype uid = badUID.indexOf(QByteArray("\x80\x01", 2));
    // Not found is -1, and the line below would then overwrite the first byte of the file and test
    // another kind of damage.
    ASSERT_GE(uid, 0);
    // Object 127, far more than this small archive holds. The rest of the file keeps its form, so
    // only a check of the number itself can catch it.
    badUID[uid + 1] = char(0x7f);

    // The garbage starts with the proper signature of a binary property list, so looking at the
    // first bytes is not enough to refuse it.
    const struct {
        const char* name;
        QByteArray content;
    } damaged[] = {{"truncated", archive.left(archive.size() / 2)},
                   {"garbage", QByteArray("bplist00 this is not a preset at all")},
                   {"bad UID", badUID}};
    for (const auto& file : damaged) {
        SCOPED_TRACE(file.name);
        QFile out(presetPath(file.name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file.content);
        // Closed before the load, so that the buffered bytes are in the file when the controller
        // reads it.
        out.close();
        host.errors.clear();
        Error error;
        EXPECT_FALSE(controller->loadConfigurationWithName(file.name, &error));
        EXPECT_EQ(error.code, ZEPAUConfigurationController::kPresetLoadErrorCode);
        EXPECT_EQ(host.errors.size(), 1u);
        EXPECT_EQ(controller->selectedPresetName(), QStringLiteral("Good"));
        EXPECT_EQ(chainURIs(*controller->audioGraph()), QStringList{kDelayURI});
    }
}

TEST_F(PresetsTest, AChainHoldsOneFormatConverterAndAnyNumberOfEffects)
{
    auto controller = makeController();
    // Both system units are asked for by codes. Once the converter is in the chain, Varispeed is
    // turned down as a second one of the same kind.
    const QVariantMap converter = codesOf(systemUnit("System: AUConverter"));
    const QVariantMap varispeed = codesOf(systemUnit("System: Varispeed"));
    EXPECT_TRUE(controller->addNodeWithDictionary(converter));
    // The question and the attempt must agree, so that what is offered to the user is also what
    // can be added.
    EXPECT_FALSE(controller->canAddAudioUnit(varispeed));
    EXPECT_FALSE(controller->addNodeWithDictionary(varispeed));
    // The delay comes twice: the limit is on converters, and the same effect may be repeated.
    for (const QString& uri : {kDelayURI, kAmbienceURI, kOverdriveURI, kDelayURI})
        EXPECT_TRUE(controller->addNodeWithDictionary(unit(uri))) << uri.toStdString();
    // The converter and four effects. The refused Varispeed has left no node behind.
    EXPECT_EQ(controller->audioGraph()->nodes().size(), 5u);
}

TEST_F(PresetsTest, AnEditOrAParameterChangeMakesTheSelectionCustom)
{
    auto controller = makeController();
    controller->addNodeWithDictionary(unit(kDelayURI));
    ASSERT_TRUE(controller->saveCurrentConfigurationWithName(QStringLiteral("Live")));

    // The node must be of the listening kind, as hearing parameter changes is what the rest of the
    // test depends on.
    auto* node = dynamic_cast<ZEPAUEventListenerGraphNode*>(controller->audioGraph()->nodes()[0].get());
    ASSERT_TRUE(node);
    EXPECT_EQ(node->getError(), noErr);
    // A change nobody announces (the render side's) is not heard.
    node->audioUnit()->setParameter(portIndex(kDelayURI, "feedback"), kAudioUnitScope_Global, 0, 0.2f);
    // Gives a notification time to arrive. Without it, the check below would pass merely because
    // it came too early.
    clipdeck::test::settleEventLoop();
    EXPECT_EQ(controller->selectedPresetName(), QStringLiteral("Live"));

    AudioUnitParameter parameter;
    parameter.mAudioUnit = node->audioUnit();
    parameter.mParameterID = portIndex(kDelayURI, "feedback");
    parameter.mScope = kAudioUnitScope_Global;
    parameter.mElement = 0;
    // Sets the value and tells the listeners, which the plain setParameter above does not. With no
    // sending listener named, none is left out.
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &parameter, 0.4f, 0), noErr);
    // The listener is called later, from the event loop, so the change of selection has to be
    // waited for.
    EXPECT_TRUE(clipdeck::test::waitUntil([&] { return controller->selectedPresetName().isEmpty(); }));
    EXPECT_FALSE(
        UserDefaults::standardUserDefaults().objectForKey(ZEPAUConfigurationController::SelectedPresetKey).isValid());

    // The selection is custom by now, so this is a real load that makes "Live" the selection again
    // for the second half.
    ASSERT_TRUE(controller->loadConfigurationWithName(QStringLiteral("Live")));
    // Adding an effect through the controller is enough: the test does not call markAsCustom.
    controller->addNodeWithDictionary(unit(kAmbienceURI));
    EXPECT_TRUE(controller->selectedPresetName().isEmpty());
}

// The chain as a kill would leave it: stored without a quit, soon after each change, once per
// burst. Time is the test's own (the parameter listener's coalescing runs on its own clock).
TEST_F(PresetsTest, TheCustomChainIsStoredSoonAfterEachChangeWithoutAQuit)
{
    ManualTimeSource time;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const auto stored = [&] { return defaults.arrayForKey(ZEPAUConfigurationController::CustomChainKey); };
    // The stored chain as the next start makes it.
    const auto feedbackOfTheNextStart = [&] {
        auto next = makeController();
        const auto nodes = next->audioGraph()->nodes();
        // Stays -1 if the next start does not make exactly one node, so a lost chain shows up as a
        // wrong value instead of a bad access.
        AudioUnitParameterValue value = -1;
        if (nodes.size() == 1)
            nodes[0]->audioUnit()->getParameter(portIndex(kDelayURI, "feedback"), kAudioUnitScope_Global, 0, &value);
        return value;
    };
    auto controller = makeController();
    auto delay = controller->addNodeWithDictionary(unit(kDelayURI));
    ASSERT_TRUE(delay);
    EXPECT_TRUE(stored().isEmpty()) << "written per change, not per burst";
    time.advance(ZEPAUChainAutosave::kLatest);
    // The delay and the enabled entry.
    ASSERT_EQ(stored().size(), 2);
    EXPECT_EQ(stored()[0].toMap().value("uri").toString(), kDelayURI);

    // A parameter set from an editor, heard through the unit's listener, also once the graph has
    // made its nodes anew (as it does when a view marks its list changed).
    AudioUnitParameter feedback{delay->audioUnit(), portIndex(kDelayURI, "feedback"), kAudioUnitScope_Global, 0};
    // Lets go of the test's own hold on the node before the graph makes its nodes anew. The
    // parameter above still refers to the unit taken from the old node, so the unit has to live on
    // in the new one.
    delay.reset();
    controller->audioGraph()->markDirty();
    delay = controller->audioGraph()->nodes().at(0);
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &feedback, 0.6f, 0), noErr);
    // Two clocks meet here: the listener runs in real time, the write on the test's clock.
    // Advancing before the change was heard would pass over a write not yet due, and it would then
    // never come.
    ASSERT_TRUE(clipdeck::test::waitUntil([&] { return controller->isChainWriteDue(); }));
    time.advance(ZEPAUChainAutosave::kLatest);
    EXPECT_FALSE(controller->isChainWriteDue());
    EXPECT_FLOAT_EQ(feedbackOfTheNextStart(), 0.6f);

    // Turned custom from a named preset: the chain is stored at once, with the selection.
    ASSERT_TRUE(controller->saveCurrentConfigurationWithName(QStringLiteral("Live")));
    time.advance(ZEPAUChainAutosave::kLatest);
    EXPECT_FALSE(defaults.objectForKey(ZEPAUConfigurationController::CustomChainKey).isValid())
        << "a preset selected stores no custom chain, as a quit";
    ASSERT_EQ(AUParameterSet(nullptr, nullptr, &feedback, 0.3f, 0), noErr);
    ASSERT_TRUE(clipdeck::test::waitUntil([&] { return controller->selectedPresetName().isEmpty(); }));
    EXPECT_FALSE(defaults.objectForKey(ZEPAUConfigurationController::SelectedPresetKey).isValid());
    // Read with no advance of the clock in between, so the chain must have been stored together
    // with the change of selection. Otherwise a kill at this point would leave neither a preset
    // nor a chain.
    EXPECT_FLOAT_EQ(feedbackOfTheNextStart(), 0.3f);
    // Clears a write that may still be due from this change, so that the wait further down can be
    // ended only by the bypass.
    time.advance(ZEPAUChainAutosave::kLatest);
    ASSERT_FALSE(controller->isChainWriteDue());

    // A bypass set in the generic editor is heard as a change of the unit too.
    ASSERT_FALSE(delay->bypass());
    ZEPAUGenericView view(delay->audioUnit(), QString(),
                          kZEPAUGenericViewDisplay_Properties | kZEPAUGenericViewDisplay_Parameters);
    QCheckBox* bypass = view.findChild<QCheckBox*>();
    ASSERT_TRUE(bypass);
    // findChild gives whichever checkbox it finds first, so the label confirms that it is the
    // bypass and not a parameter's.
    ASSERT_EQ(bypass->text(), QStringLiteral("Bypass"));
    // Sends the same toggled signal as a click by the user.
    bypass->setChecked(true);
    ASSERT_TRUE(clipdeck::test::waitUntil([&] { return controller->isChainWriteDue(); }));
    time.advance(ZEPAUChainAutosave::kLatest);
    auto next = makeController();
    ASSERT_EQ(next->audioGraph()->nodes().size(), 1u);
    EXPECT_TRUE(next->audioGraph()->nodes()[0]->bypass());
}

// When a write is made for changes at the given times: kSettling after a burst's last change,
// never later than kLatest after its first.
TEST(ChainAutosaveTest, ABurstIsWrittenOnceAndNoChangeWaitsLongerThanTheLatest)
{
    struct Case {
        const char* name;
        std::vector<double> changes;
        std::vector<double> writes;
    };
    std::vector<double> drag; // a fader dragged for 3 s, heard every 0.25 s
    // Steps of 0.25 are exact in binary, so the loop does reach 3.0 and gives 13 changes.
    for (double t = 0; t <= 3.0; t += 0.25)
        drag.push_back(t);
    const double s = ZEPAUChainAutosave::kSettling, l = ZEPAUChainAutosave::kLatest;
    // In the drag the changes come too close together to settle, so the first write is forced at
    // l. The change at 1.25 is the first one after it and opens a new burst, forced out at 1.25 +
    // l. What follows ends with the change at 3.0 and is written s later.
    for (const Case& c : {Case{"one change", {0}, {s}},
                          Case{"a short burst", {0, 0.1, 0.3}, {0.3 + s}},
                          Case{"two bursts apart", {0, 2}, {s, 2 + s}},
                          Case{"a long drag", drag, {l, 1.25 + l, 3.0 + s}}}) {
        SCOPED_TRACE(c.name);
        // Starts at zero, so the recorded times can be compared directly with the table's.
        ManualTimeSource time(0);
        std::vector<double> writes;
        ZEPAUChainAutosave autosave([&] { writes.push_back(time.now()); });
        for (const double at : c.changes) {
            // Moves on by the difference only, and before the change is announced, so a write due
            // between two changes happens at its own time.
            time.advance(at - time.now());
            autosave.changed();
        }
        // Long enough for the last burst to be written, and for a surplus write to show up in the
        // count.
        time.advance(10);
        // The count is what proves that a burst is written once. It also guards the indexing
        // below.
        ASSERT_EQ(writes.size(), c.writes.size());
        for (size_t i = 0; i < writes.size(); ++i)
            EXPECT_NEAR(writes[i], c.writes[i], 1e-9) << i;
    }
}

} // namespace
