// A board sound's edit model keeps no playback chain of its own while it only plays on the
// board: its mixers, rings and effects chain are built when the editor's playback or an
// export needs them, and what was set meanwhile (effects, their saved form) is the same as
// with a chain built at once.
#include "audio/editor/CKAudioFileEditor.h"

#include "EditorFixtures.h"
#include "ExportFixtures.h"
#include "platform/plugins/LV2TestPlugins.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace clipdeck::test;

namespace {

// Exports the whole sound as 16-bit Apple Lossless into folder; the samples written.
StereoAudio exported(ZEPAudioEditor& editor, const TempFolder& folder, const QString& name)
{
    RecordingExportDelegate delegate;
    std::optional<ZEPFileRef> file;
    if (editor.exportRegion(nullptr, folder.file(name), std::nullopt, 0, 0.0, false, &delegate, &file) != noErr ||
        !waitForEnd(delegate) || delegate.lastReturnCode != 0 || !file)
        return {};
    return decodeWithFFmpeg(file->path());
}

float peak(const std::vector<float>& samples)
{
    float most = 0;
    for (float sample : samples)
        most = std::max(most, std::abs(sample));
    return most;
}

} // namespace

TEST(CKAudioFileEditorChain, aLoadedBoardSoundHoldsNoChainAndSavesWhatABuiltOneSaves)
{
    TempFolder folder;
    const QString path = writeRampFile(folder.file("ramp.wav"), 100000);
    auto feed = CKAudioFileEditor::initWithPath(path, false);
    auto built = ZEPAudioFileEditor::initWithPath(path, false);
    ASSERT_TRUE(feed && built);
    feed->setUseCache(true);
    ASSERT_EQ(feed->updateCachedAudio(), noErr);

    EXPECT_FALSE(feed->audioChainBuilt());
    EXPECT_EQ(feed->effectsGraph(), nullptr);
    EXPECT_EQ(feed->inputMixer(), nullptr);
    EXPECT_EQ(feed->outputMixer(), nullptr);
    // Its saved form is a built chain's: stored boards read the same.
    EXPECT_EQ(feed->graphSettings(), built->graphSettings());
    EXPECT_EQ(feed->settings().value(ZEPAudioEditor::GraphSettingsKey),
              built->settings().value(ZEPAudioEditor::GraphSettingsKey));
    EXPECT_TRUE(feed->effectsGraphEnabled());

    // The editor's playback builds it (before it looks for an output device, which a test
    // machine may lack).
    feed->playRegion(nullptr);
    EXPECT_TRUE(feed->audioChainBuilt());
    EXPECT_NE(feed->effectsGraph(), nullptr);
    EXPECT_NE(feed->inputMixer(), nullptr);
    feed->stopPlayback();
}

TEST(CKAudioFileEditorChain, effectsSetBeforeTheChainIsBuiltAreHeardInAnExport)
{
    useTestPlugins();
    TempFolder folder;
    // A chain with an effect that changes the sound, made on a model that builds at once.
    std::unique_ptr<ZEPAudioFileEditor> reference = openStepEditor(folder.path(), 30000);
    ASSERT_TRUE(reference);
    const QString path = reference->audioFile()->path();
    const std::shared_ptr<ZEPAudioGraphNode> amp =
        reference->effectsGraph()->graphForTrack(0)->addNodeWithDictionary({{"uri", QString(kAmpURI)}});
    ASSERT_TRUE(amp);
    amp->audioUnit()->setParameter(0, kAudioUnitScope_Global, 0, -6.0f);
    const QVariantList chain = *reference->graphSettings();

    // Board sounds of that file: without the effect, with it set once their chain is built,
    // and with it set while they have none (their export builds it).
    auto dry = CKAudioFileEditor::initWithPath(path, false);
    auto built = CKAudioFileEditor::initWithPath(path, false);
    auto deferred = CKAudioFileEditor::initWithPath(path, false);
    ASSERT_TRUE(dry && built && deferred);
    ASSERT_EQ(built->ensureAudioChain(), noErr);
    built->setSettings({{ZEPAudioEditor::GraphSettingsKey, chain}});
    deferred->setSettings({{ZEPAudioEditor::GraphSettingsKey, chain}});
    EXPECT_FALSE(deferred->audioChainBuilt());
    EXPECT_EQ(deferred->graphSettings(), chain);

    const StereoAudio plain = exported(*dry, folder, "dry.m4a");
    const StereoAudio wet = exported(*built, folder, "built.m4a");
    ASSERT_GT(wet.frames(), 20000u);
    ASSERT_LT(peak(wet.left), 0.75f * peak(plain.left)) << "the effect must change the sound";
    const StereoAudio late = exported(*deferred, folder, "deferred.m4a");
    EXPECT_TRUE(deferred->audioChainBuilt());
    EXPECT_EQ(late.frames(), wet.frames());
    EXPECT_EQ(late.left, wet.left);
    EXPECT_EQ(late.right, wet.right);
    EXPECT_EQ(deferred->graphSettings(), chain);
}
