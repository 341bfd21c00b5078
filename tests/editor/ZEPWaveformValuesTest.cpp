// The values the editor view draws over a real edit model: closed cuts left out, fades and
// silences applied as the model's own read applies them.
#include "WaveformFixtures.h"

#include "audio/editor/EditorFixtures.h"
#include "editor/waveform/ZEPWaveformPeakCache.h"
#include "editor/waveform/ZEPWaveformValues.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <functional>

using namespace clipdeck::test;

namespace {

// At most 4096 frames: one cache entry per frame, so values and frames line up.
constexpr long long kFrames = 4096;
constexpr float kLevel = 0.5f;

ZEPAudioRegionRef regionOf(SInt64 index, SInt64 end, UInt32 type, SInt32 fadeType, bool fadeEnabled,
                           Float32 parameter = 0)
{
    ZEPAudioRegionRef region = ZEPAudioRegion::regionAtIndex(index, end);
    region->setType(type);
    region->setFadeType(fadeType);
    region->setFadeLength(200);
    region->setFadeEnabled(fadeEnabled);
    region->setFadeParameter(parameter);
    // Silences show both edges, as the model keeps them.
    region->setVisible(type == kZEPAudioRegionSilence);
    region->setShowBoth(type == kZEPAudioRegionSilence);
    return region;
}

struct LevelSound {
    TempFolder folder;
    std::unique_ptr<ZEPAudioFileEditor> model = openLevelEditor(folder.file("level.wav"), kFrames, kLevel);
    ZEPWaveformPeakCache cache;

    bool buildCache()
    {
        cache.reset(model->absoluteTotalRegion()->length(), model->trackCount());
        QSignalSpy finished(&cache, &ZEPWaveformPeakCache::finished);
        return cache.start(model->audioFile()->path()) && waitUntil([&] { return finished.count() == 1; });
    }
    // One value per frame of the whole timeline.
    std::vector<float> values()
    {
        const ZEPAudioRegionRef shown = model->totalRegionVisible(true);
        std::vector<float> values(size_t(shown->length()));
        const auto result = ZEPWaveformValues::fromPeakCache(cache, model->skippedRegions(), 0, 1.0,
                                                             UInt32(values.size()), values.data(), nullptr);
        ZEPWaveformValues::applyFades(model->skippedRegions(), *shown, values.data(), nullptr, UInt32(values.size()));
        values.resize(result.completed);
        return values;
    }
    std::vector<float> modelMagnitudes()
    {
        model->setReadLocation(0);
        const EditedRead read = readEdited(*model, UInt32(kFrames));
        std::vector<float> magnitudes;
        for (size_t j = 0; j < read.frames(); ++j)
            magnitudes.push_back(std::fabs(read.left[j]));
        return magnitudes;
    }
};

} // namespace

TEST(WaveformValues, fadesOfClosedCutsAndSilencesFollowTheModelsRead)
{
    struct FadeCase {
        const char* name;
        ZEPAudioRegionList regions;
        std::function<void(ZEPAudioFileEditor&)> commands = {}; // or the commands that make them
    } const cases[] = {
        {"closed cut, linear fades", {regionOf(1000, 1999, kZEPAudioRegionCut, kZEPFadeLinear, true)}},
        {"closed cut, log fades", {regionOf(1000, 1999, kZEPAudioRegionCut, kZEPFadeLog, true)}},
        {"silence, fades on", {regionOf(2500, 2999, kZEPAudioRegionSilence, kZEPFadeSquare, true, 0.25f)}},
        // Only stored settings turn a silence's fades off: it is silenced all the same.
        {"silence, fades off", {regionOf(2500, 2999, kZEPAudioRegionSilence, kZEPFadeNone, false, 0.0f)}},
        {"half-gain silence, fades off", {regionOf(2500, 2999, kZEPAudioRegionSilence, kZEPFadeLinear, false, 0.5f)}},
        {"cut inside a silence",
         {regionOf(1000, 2999, kZEPAudioRegionSilence, kZEPFadeLinear, true, 0.5f),
          regionOf(1500, 1999, kZEPAudioRegionCut, kZEPFadeLinear, true)}},
        {"silence in a cut's fade-in",
         {regionOf(1000, 1999, kZEPAudioRegionCut, kZEPFadeSquare, true),
          regionOf(2000, 2999, kZEPAudioRegionSilence, kZEPFadeNone, true, 0.5f)}},
        // Collapsed cuts that reach into a silence's fades (the second starts inside its
        // fade-out): the heard rest of each fade keeps the gains of its frames of the file.
        {"cuts into a silence's fades",
         {regionOf(1000, 2999, kZEPAudioRegionSilence, kZEPFadeLinear, true, 0.25f),
          regionOf(2900, 3099, kZEPAudioRegionCut, kZEPFadeSquare, true),
          regionOf(900, 1100, kZEPAudioRegionCut, kZEPFadeLinear, true)}},
        {"cut in the middle of a silence's fade-in",
         {regionOf(1000, 1999, kZEPAudioRegionSilence, kZEPFadeLog, true, 0.0f),
          regionOf(2100, 2149, kZEPAudioRegionCut, kZEPFadeNone, true)}},
        {"silence wholly inside a cut's fades",
         {regionOf(1000, 1999, kZEPAudioRegionCut, kZEPFadeLinear, true),
          regionOf(2050, 2099, kZEPAudioRegionSilence, kZEPFadeLinear, false, 0.5f)}},
        // Silence a stretch and give it linear fades, then delete a part of it that runs on
        // into its fade-in.
        {"silence, then a cut over its end",
         {},
         [](ZEPAudioFileEditor& model) {
             const ZEPAudioRegionRef silence = model.silenceRegion(ZEPAudioRegion::regionAtIndex(1000, 2499));
             silence->setFadeLength(300);
             silence->setFadeType(kZEPFadeLinear);
             model.removeRegion(ZEPAudioRegion::regionAtIndex(2300, 2599))->setFadeLength(100);
         }},
    };
    for (const FadeCase& c : cases) {
        LevelSound sound;
        ASSERT_TRUE(sound.model);
        // As stored: beside the start and end regions, without the merging and fade
        // shortening of the model's commands.
        ZEPAudioRegionList stored = sound.model->skippedRegions();
        stored.append(c.regions);
        ZEPAudioRegion::sortRegions(stored);
        sound.model->setSkippedRegions(stored);
        if (c.commands)
            c.commands(*sound.model);
        ASSERT_TRUE(sound.buildCache());
        const std::vector<float> values = sound.values();
        const std::vector<float> expected = sound.modelMagnitudes();
        // The start and end regions, which no crop moved, are read as the timeline shows
        // them: timeline frame j is the read's frame j. (The visible region the timeline
        // covers is one frame shorter than the sound.)
        ASSERT_EQ(values.size() + 1, expected.size()) << c.name;
        std::vector<size_t> differing;
        for (size_t j = 0; j < values.size(); ++j)
            if (std::fabs(values[j] - expected[j]) > 1e-6f)
                differing.push_back(j);
        EXPECT_TRUE(differing.empty()) << c.name << ": " << differing.size() << " values differ, first at timeline frame "
                                       << (differing.empty() ? 0 : differing[0]);
    }
}

TEST(WaveformValues, valuesTakeTheLargestEntryUnderEachPoint)
{
    TempFolder folder;
    const QString path = writeImpulseFile(folder.file("impulses.wav"), 25637, {{1000, 0.5f}}, {{20000, -0.75f}});
    ZEPWaveformPeakCache cache;
    cache.reset(25637, 1);
    QSignalSpy finished(&cache, &ZEPWaveformPeakCache::finished);
    ASSERT_TRUE(cache.start(path) && waitUntil([&] { return finished.count() == 1; }));
    // 10 points over the whole sound without cuts: 2563.7 frames a point.
    float values[10];
    const auto result = ZEPWaveformValues::fromPeakCache(cache, {}, 0, 2563.7, 10, values, nullptr);
    EXPECT_EQ(result.completed, 10u);
    EXPECT_NEAR(result.entriesPerValue, 2563.0 / cache.ratio(), 1e-4);
    const float expected[10] = {0.5f, 0, 0, 0, 0, 0, 0, 0.75f, 0, 0};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(values[i], expected[i]) << "point " << i;
}
