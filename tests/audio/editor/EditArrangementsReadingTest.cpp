// The read with edits over arrangements of regions (cuts and silences that overlap, touch or
// nest, crops meeting cuts, one-frame cuts), as stored or as the model's commands make them,
// compared frame by frame with what the regions alone say is heard, at several read sizes.
#include "audio/editor/ZEPAudioFileEditor.h"

#include "EditorFixtures.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <ostream>

using namespace clipdeck::test;

namespace {

constexpr long long kFrames = 40000;

// ---- Arrangements: as stored in a sound's settings, or made by the model's commands. ----

struct Region {
    SInt64 first, last;
    UInt32 type = kZEPAudioRegionCut;
    SInt32 fadeType = kZEPFadeLinear;
    SInt32 fadeLength = 300;
    Float32 gain = 0;
    bool visible = false;
};

Region silence(SInt64 first, SInt64 last, SInt32 fadeType = kZEPFadeNone, SInt32 fadeLength = 0, Float32 gain = 0)
{
    return {first, last, kZEPAudioRegionSilence, fadeType, fadeLength, gain, true};
}

struct Arrangement {
    const char* name;
    std::vector<Region> regions; // with the start and end regions (the crop), in any order
    std::function<void(ZEPAudioFileEditor&)> commands; // or the commands that make it
    bool skipAllRegions = true;
};

Arrangement stored(const char* name, std::vector<Region> regions, bool skipAllRegions = true)
{
    return {name, std::move(regions), {}, skipAllRegions};
}

Arrangement made(const char* name, std::function<void(ZEPAudioFileEditor&)> commands)
{
    return {name, {}, std::move(commands), true};
}

void PrintTo(const Arrangement& arrangement, std::ostream* out) { *out << arrangement.name; }

// The crop: the start region up to first - 1 and the end region from last + 1, with fades.
std::vector<Region> cropped(SInt64 first, SInt64 last, std::vector<Region> regions, SInt32 fadeLength = 300)
{
    regions.push_back({0, first - 1, kZEPAudioRegionCut, kZEPFadeLinear, fadeLength});
    regions.push_back({last + 1, kFrames - 1, kZEPAudioRegionCut, kZEPFadeLinear, fadeLength});
    return regions;
}

std::vector<Region> uncropped(std::vector<Region> regions)
{
    return cropped(1, kFrames - 3, std::move(regions));
}

ZEPAudioRegionRef selection(SInt64 first, SInt64 last)
{
    return ZEPAudioRegion::regionAtIndex(first, last);
}

const Arrangement kArrangements[] = {
    stored("cutInsideSilence", uncropped({silence(5000, 9000, kZEPFadeLinear, 400), {6000, 7000}})),
    // The silence's fades reach out of the cut on both sides.
    stored("silenceInsideCut",
           uncropped({{5000, 9000, 0, kZEPFadeLinear, 400}, silence(6000, 7000, kZEPFadeSquare, 1500)})),
    stored("cutOverSilenceEnd", uncropped({silence(5000, 9000, kZEPFadeLinear, 400), {8000, 10000, 0, kZEPFadeLog}})),
    stored("cutOverSilenceStart", uncropped({silence(5000, 9000, kZEPFadeLinear, 400), {4000, 6000}})),
    // Cuts that end inside a silence's fades: the frames after them keep their file-frame gains.
    stored("cutsIntoSilenceFades", uncropped({silence(5000, 9000, kZEPFadeLinear, 400),
                                              {4700, 5100, 0, kZEPFadeSquare, 100},
                                              {8800, 9200, 0, kZEPFadeLinear, 100}})),
    // A silence that starts right after a cut, inside its fade-in; one that ends right before
    // a cut, inside its fade-out.
    stored("silenceInCutFadeIn", uncropped({{5000, 6000, 0, kZEPFadeLinear, 500}, silence(6001, 8000)})),
    stored("silenceInCutFadeOut", uncropped({silence(5000, 6999), {7000, 8000, 0, kZEPFadeLog, 500}})),
    stored("fadesOverAHalfGainSilence",
           uncropped({{5000, 6000, 0, kZEPFadeSquare, 700}, silence(6500, 9000, kZEPFadeLinear, 200, 0.5f)})),
    // The fade-in after the first cut ends on the second cut's first frame.
    stored("cutWhereAFadeInEnds",
           uncropped({{5000, 5999, 0, kZEPFadeLinear, 100}, {6099, 6500, 0, kZEPFadeLinear, 0}})),
    stored("oneFrameCutWhereAFadeInEnds",
           uncropped({{5000, 5999, 0, kZEPFadeLinear, 100}, {6099, 6099, 0, kZEPFadeLinear, 0}})),
    stored("oneFrameCuts", uncropped({{5000, 5000, 0, kZEPFadeSquare, 64},
                                      {5300, 5300, 0, kZEPFadeLog, 64},
                                      silence(7000, 8000, kZEPFadeLinear, 100),
                                      {7000, 7000, 0, kZEPFadeLinear, 20},
                                      {7500, 7500, 0, kZEPFadeLinear, 50},
                                      {9000, 9099, 0, kZEPFadeLinear, 30},
                                      {9100, 9100, 0, kZEPFadeLinear, 30}})),
    // Crops meeting cuts: a cut that adjoins the crop, one that overlaps it, fades that overlap.
    stored("cropsMeetingCuts", cropped(3000, 29000,
                                       {{3000, 3500},
                                        {2800, 3200, 0, kZEPFadeSquare, 200},
                                        {28600, 29000, 0, kZEPFadeLinear, 600}},
                                       400)),
    stored("cropNextToACut", cropped(2700, 30000, {{3000, 4000, 0, kZEPFadeLinear, 600}})),
    // Overlapping cuts, as stored, under a silence, with fades reaching across cuts.
    stored("overlappingCuts", uncropped({{5000, 6000, 0, kZEPFadeLinear, 800},
                                         {5800, 6500, 0, kZEPFadeSquare, 300},
                                         {5900, 6200, 0, kZEPFadeLog, 300},
                                         silence(4500, 7000, kZEPFadeNone, 0, 0.25f),
                                         {6600, 6600, 0, kZEPFadeLinear, 10}})),
    // The waveform's read: an opened cut plays through as it is; the crop, the closed cut and
    // the silence act.
    stored("waveformReadOfAnOpenedCut",
           cropped(1000, 35000,
                   {{5000, 6000, 0, kZEPFadeLinear, 300, 0, true},
                    {8000, 9000},
                    silence(9001, 9500, kZEPFadeLinear, 200)}),
           false),
    // What the model's commands make of these steps, with the default fade (441 frames, linear).
    made("silenceThenDeletePartsOfIt",
         [](ZEPAudioFileEditor& e) {
             e.silenceRegion(selection(5000, 9000));
             e.removeRegion(selection(6000, 7000));
             e.removeRegion(selection(8500, 9500));
         }),
    made("cutThenSilenceWhatFollows",
         [](ZEPAudioFileEditor& e) {
             e.removeRegion(selection(5000, 6000));
             e.silenceRegion(selection(6001, 8000));
         }),
    made("cutThenCropOverIt",
         [](ZEPAudioFileEditor& e) {
             e.removeRegion(selection(3000, 4000));
             e.removeRegion(selection(4400, 4400));
             e.cropToRegion(*selection(3500, 30000));
         }),
};

std::string arrangementName(const ::testing::TestParamInfo<Arrangement>& info) { return info.param.name; }

class EditArrangements : public ::testing::TestWithParam<Arrangement> {
protected:
    void SetUp() override
    {
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        defaults.setDouble(0.01, "DefaultFadeDuration");
        defaults.setInteger(kZEPFadeLinear, "DefaultFadeType");
        editor = openRampEditor(folder.path(), kFrames);
        ASSERT_TRUE(editor);
        const Arrangement& arrangement = GetParam();
        if (arrangement.commands) {
            arrangement.commands(*editor);
            return;
        }
        ZEPAudioRegionList regions;
        for (const Region& spec : arrangement.regions) {
            ZEPAudioRegionRef r = ZEPAudioRegion::regionAtIndex(spec.first, spec.last);
            r->setType(spec.type);
            r->setFadeType(spec.fadeType);
            r->setFadeLength(spec.fadeLength);
            r->setFadeParameter(spec.gain);
            r->setVisible(spec.visible);
            const bool endRegion = spec.first == 0 || spec.last == kFrames - 1;
            r->setShowBoth(endRegion || spec.type == kZEPAudioRegionSilence);
            r->setEndRegion(endRegion);
            regions.append(r);
        }
        ZEPAudioRegion::sortRegions(regions);
        editor->setSkippedRegions(regions);
    }
    void TearDown() override
    {
        UserDefaults::standardUserDefaults().removeObjectForKey("DefaultFadeDuration");
        UserDefaults::standardUserDefaults().removeObjectForKey("DefaultFadeType");
    }

    TempFolder folder;
    std::unique_ptr<ZEPAudioFileEditor> editor;
};

} // namespace

// Every frame the regions leave, in order, at the product of the effects over it, whatever
// the size of the reads: one frame, an odd size, and the mixer's largest slice.
TEST_P(EditArrangements, readsFrameByFrameWhatTheRegionsSay)
{
    const bool skipAll = GetParam().skipAllRegions;
    const std::vector<ExpectedFrame> expected = expectedFrames(editor->skippedRegions(), kFrames, skipAll);

    for (UInt32 size : {1u, 777u, 32768u}) {
        SCOPED_TRACE(testing::Message() << "reads of " << size);
        ASSERT_EQ(editor->getReadyForExtraction(), noErr);
        editor->resetExportRegion();
        editor->setReadLocation(0);
        size_t at = 0;
        for (;;) {
            const EditedRead read = readEdited(*editor, size, skipAll, true);
            if (read.status == kZEPAudioSourceEndOfData)
                break;
            ASSERT_TRUE(read.status == noErr || read.status == kZEPAudioSourceNoDataYet) << read.status;
            ASSERT_LE(at + read.frames(), expected.size()) << "more frames than the regions leave";
            for (size_t i = 0; i < read.frames(); ++i, ++at) {
                const auto [frame, gain] = expected[at];
                const double value = double(rampValue(frame)) * gain;
                // Single-precision gains: 2e-5 of full gain, far below a one-frame shift of a fade.
                const double tolerance = double(rampValue(frame)) * 2e-5;
                ASSERT_NEAR(read.left[i], value, tolerance) << "frame " << frame << " (heard frame " << at << ")";
                ASSERT_NEAR(read.right[i], -value, tolerance) << "frame " << frame;
            }
            ASSERT_TRUE(read.frames() > 0 || editor->outOfAudio()) << "a read without frames before the end";
        }
        EXPECT_EQ(at, expected.size()) << "frames missing at the end";
    }
}

INSTANTIATE_TEST_SUITE_P(Editor, EditArrangements, ::testing::ValuesIn(kArrangements), arrangementName);
