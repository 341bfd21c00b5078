// The editor view's mapping between file and timeline positions over cut regions, and the
// view's region class.
#include "editor/view/ZEPAudioEditorTimeline.h"
#include "editor/view/ZEPAudioEditorViewRegion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ZEPAudioEditorTimeline;

namespace {

// Both ends are inclusive, so {100, 199} is a cut of 100 frames. The defaults describe a collapsed
// cut, and a row of the tables names a flag or type only where it differs from that.
struct Cut {
    SInt64 index, end;
    bool disclosed = false;
    UInt32 type = kZEPAudioRegionCut;
};

// Makes new regions on each call, in the order given, so no test can alter the list of another
// through a shared region.
ZEPAudioRegionList regionsOf(const std::vector<Cut>& cuts)
{
    ZEPAudioRegionList regions;
    for (const Cut& cut : cuts) {
        ZEPAudioRegionRef region = ZEPAudioRegion::regionAtIndex(cut.index, cut.end);
        // A disclosed cut is one whose region is set visible: it keeps its place on the timeline
        // as long as the mapping is asked to count visible regions as present.
        region->setVisible(cut.disclosed);
        region->setType(cut.type);
        regions.append(region);
    }
    return regions;
}

const std::vector<Cut> kNone{};
const std::vector<Cut> kCollapsed{{100, 199}};
const std::vector<Cut> kDisclosed{{100, 199, true}};
// 100 and 50 frames are out. Timeline 199 is file 299, the last frame between the cuts; timeline
// 200 would be file 300, where the second cut starts, and so goes on to 350.
const std::vector<Cut> kTwoCuts{{100, 199}, {300, 349}};
const std::vector<Cut> kSilence{{100, 199, false, kZEPAudioRegionSilence}};
// As stored, or left by a merge: [100, 249] is out, each frame once.
const std::vector<Cut> kOverlapping{{100, 199}, {150, 249}, {160, 170}};

// One call of one mapping function: toFile picks the direction and visible is handed on as its
// last argument. With visible false a disclosed cut counts as left out, just as a collapsed one
// does.
struct IndexCase {
    const char* name;
    std::vector<Cut> cuts;
    bool visible;
    bool toFile; // timeline to file, else file to timeline
    SInt64 from, to;
};

} // namespace

TEST(EditorTimeline, mapsPositionsAroundCuts)
{
    // The two directions treat a cut differently. Going to the file, a position at a cut skips
    // forward past it (100 to 200); coming back, a position inside it falls to the frame before
    // (150 to 99). File 320 in the second of two cuts thus gives file 299, which is timeline 199.
    // The overlapping cuts shift later positions by 150, not by the sum of their lengths, 211.
    const IndexCase cases[] = {
        {"none, identity", kNone, true, true, 57, 57},
        {"none, identity back", kNone, true, false, 57, 57},
        {"none, negative file position", kNone, true, false, -5, 0},
        {"collapsed, before", kCollapsed, true, true, 99, 99},
        {"collapsed, at the cut goes past it", kCollapsed, true, true, 100, 200},
        {"collapsed, inside maps before it", kCollapsed, true, false, 150, 99},
        {"collapsed, after", kCollapsed, true, false, 250, 150},
        {"disclosed stays in place", kDisclosed, true, true, 150, 150},
        {"disclosed stays in place back", kDisclosed, true, false, 250, 250},
        {"disclosed, inside maps before it", kDisclosed, true, false, 150, 99},
        {"disclosed counted absent", kDisclosed, false, true, 100, 200},
        {"disclosed counted absent back", kDisclosed, false, false, 250, 150},
        {"disclosed counted absent, inside", kDisclosed, false, false, 150, 99},
        {"two cuts, between", kTwoCuts, true, true, 199, 299},
        {"two cuts, at the second", kTwoCuts, true, true, 200, 350},
        {"two cuts, after both", kTwoCuts, true, false, 400, 250},
        {"two cuts, inside the second", kTwoCuts, true, false, 320, 199},
        {"a silence changes nothing", kSilence, true, true, 150, 150},
        {"a silence changes nothing back", kSilence, true, false, 250, 250},
        {"overlapping cuts, at them goes past all", kOverlapping, true, true, 100, 250},
        {"overlapping cuts, after", kOverlapping, true, false, 260, 110},
        {"overlapping cuts, inside the second maps before the first", kOverlapping, true, false, 220, 99},
    };
    for (const IndexCase& c : cases) {
        const ZEPAudioRegionList regions = regionsOf(c.cuts);
        const SInt64 got = c.toFile ? absoluteIndexWithRelativeIndex(regions, c.from, c.visible)
                                    : relativeIndexWithAbsoluteIndex(regions, c.from, c.visible);
        EXPECT_EQ(got, c.to) << c.name;
    }
}

// Not with a disclosed cut: a file position inside any cut maps to just before it.
TEST(EditorTimeline, everyTimelinePositionComesBackFromTheFile)
{
    // The round trip can be exact because the way to the file does not land inside a collapsed
    // cut, so the way back has nothing to round. 500 positions reach well past the last cut of
    // each list.
    for (const auto& cuts : {kNone, kCollapsed, kTwoCuts, kOverlapping}) {
        const ZEPAudioRegionList regions = regionsOf(cuts);
        for (SInt64 relative = 0; relative < 500; ++relative)
            ASSERT_EQ(relativeIndexWithAbsoluteIndex(regions, absoluteIndexWithRelativeIndex(regions, relative)),
                      relative);
    }
}

TEST(EditorTimeline, mapsRegionsBothWays)
{
    // Ends are inclusive on both sides. A region over a cut grows by the frames it takes in:
    // timeline 50 to 249 over both cuts gives file 50 to 249 + 150 = 399.
    struct RegionCase {
        const char* name;
        std::vector<Cut> cuts;
        SInt64 timelineIndex, timelineEnd, fileIndex, fileEnd;
    } const cases[] = {
        {"none", kNone, 10, 19, 10, 19},
        {"spanning a collapsed cut takes its length", kCollapsed, 50, 149, 50, 249},
        {"after a collapsed cut moves on", kCollapsed, 150, 169, 250, 269},
        {"a disclosed cut changes nothing", kDisclosed, 50, 149, 50, 149},
        {"spanning two cuts", kTwoCuts, 50, 249, 50, 399},
        {"between two cuts", kTwoCuts, 120, 140, 220, 240},
        {"spanning overlapping cuts", kOverlapping, 50, 149, 50, 299},
        {"after overlapping cuts", kOverlapping, 150, 169, 300, 319},
    };
    for (const RegionCase& c : cases) {
        const ZEPAudioRegionList regions = regionsOf(c.cuts);
        const ZEPAudioRegionRef timeline = ZEPAudioRegion::regionAtIndex(c.timelineIndex, c.timelineEnd);
        const ZEPAudioRegionRef file = absoluteRegionWithRelativeRegion(regions, *timeline);
        EXPECT_EQ(file->index(), c.fileIndex) << c.name;
        EXPECT_EQ(file->end(), c.fileEnd) << c.name;
        // The disclosed row comes back as 50 to 149 although its file end lies inside the cut,
        // where the mapping of a single position would fall to 99. Regions lose the frames of
        // collapsed cuts alone.
        const ZEPAudioRegionRef back = relativeRegionWithAbsoluteRegion(regions, *file);
        EXPECT_EQ(back->index(), c.timelineIndex) << c.name;
        EXPECT_EQ(back->end(), c.timelineEnd) << c.name;
    }
}

TEST(EditorTimeline, aCutOverlappingAFileRegionInPartShortensItByTheOverlap)
{
    // The timeline side is given as a length, since a region wholly inside a cut keeps a place,
    // 100, but has length 0, which an inclusive end states poorly. File 150 to 249 loses 150 to
    // 199 and leaves 50 frames from 100 on. A cut with exactly the region's bounds takes nothing
    // off, so a cut can itself be mapped and keep its 100 frames.
    struct PartCase {
        const char* name;
        std::vector<Cut> cuts;
        SInt64 fileIndex, fileEnd, timelineIndex, timelineLength;
    } const cases[] = {
        {"cut reaching into the region", kCollapsed, 150, 249, 100, 50},
        {"cut starting inside the region", kCollapsed, 50, 149, 50, 50},
        {"region inside the cut", kCollapsed, 120, 180, 100, 0},
        {"a cut equal to the region", kCollapsed, 100, 199, 100, 100},
        {"two cuts, one in part", kTwoCuts, 150, 399, 100, 150},
        {"overlapping cuts, in part", kOverlapping, 200, 399, 100, 150},
    };
    for (const PartCase& c : cases) {
        const ZEPAudioRegionRef file = ZEPAudioRegion::regionAtIndex(c.fileIndex, c.fileEnd);
        const ZEPAudioRegionRef timeline = relativeRegionWithAbsoluteRegion(regionsOf(c.cuts), *file);
        EXPECT_EQ(timeline->index(), c.timelineIndex) << c.name;
        EXPECT_EQ(timeline->length(), c.timelineLength) << c.name;
    }
    // Both bounds count: 200 to 219 are 20 frames, all inside the second cut. Over the whole range
    // the shared frames count once, which gives 150.
    EXPECT_EQ(collapsedFrames(regionsOf(kOverlapping), 0, 999), 150);
    EXPECT_EQ(collapsedFrames(regionsOf(kOverlapping), 200, 219), 20);
}

// The end region where the model makes it, on a sound of 1000 frames, holds the last two
// frames, which are heard: a position in it is its own on the timeline. Moved by a crop, it
// is a crop region like any other.
TEST(EditorTimeline, aPositionInAnIdleEndRegionIsItsOwn)
{
    // From 998 the region is idle and 999 stays 999. From 990 it leaves out ten frames, so 999
    // falls to the frame before it, 989. The last argument, the sound's length, is what the
    // region's place is measured against.
    for (const auto& [index, place] : {std::pair{998, 999}, std::pair{990, 989}}) {
        ZEPAudioRegionRef end = ZEPAudioRegion::regionAtIndex(index, 999);
        end->setEndRegion(true);
        end->setShowBoth(true);
        EXPECT_EQ(relativeIndexWithAbsoluteIndex({end}, 999, true, 1000), place) << index;
    }
}

// The frames the timeline leaves out are those the edited sound leaves out: given the sound's
// length none past its last frame (a cut stored one past it), and, when every cut counts, none
// of an idle crop handle, whose frames are heard.
TEST(EditorTimeline, absentFramesAreTheEditedSoundsLeftOutFrames)
{
    ZEPAudioRegionRef start = ZEPAudioRegion::regionAtIndex(0, 0);
    start->setEndRegion(true);
    start->setShowBoth(true);
    // The cut holds 101 frames as stored, 900 to 1000, but the sound ends at frame 999, so 100 are
    // expected. Were the idle start handle counted too, timeline 0 would map to file 1.
    const ZEPAudioRegionList regions{start, ZEPAudioRegion::regionAtIndex(900, 1000)};
    EXPECT_EQ(collapsedFrames(regions, 0, 1000, nullptr, 1000), 100);
    EXPECT_EQ(absoluteIndexWithRelativeIndex(regions, 0, false, 1000), 0);
    EXPECT_EQ(absoluteIndexWithRelativeIndex(regions, 899, false, 1000), 899);
    EXPECT_EQ(relativeIndexWithAbsoluteIndex(regions, 899, false, 1000), 899);
}

TEST(EditorTimeline, mappedRegionsKeepTheirClassAndValues)
{
    // The region is of the view's own subclass, with values set away from their defaults so that a
    // mapping returning a plain region or a fresh one would show.
    ZEPAudioEditorViewRegion region;
    region.initWithIndex(50, 149);
    region.setFadeType(kZEPFadeLinear);
    region.setAlpha(0.5f);
    region.setConsumer(true);
    const ZEPAudioRegionRef file = absoluteRegionWithRelativeRegion(regionsOf(kCollapsed), region);
    // The mapping returns a reference to the base class, so the cast is what proves the subclass
    // survived. The check stops the test on null, as the lines after it use the pointer.
    const auto* mapped = dynamic_cast<const ZEPAudioEditorViewRegion*>(file.get());
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped->fadeType(), kZEPFadeLinear);
    EXPECT_EQ(mapped->alpha(), 0.5f);
    EXPECT_TRUE(mapped->isConsumer());

    // Taking another region's values leaves the drawing state as it was.
    ZEPAudioEditorViewRegion other;
    other.takeValuesFrom(*file);
    EXPECT_EQ(other.alpha(), 1.0f);
    EXPECT_FALSE(other.isConsumer());
    // Timeline 50 to 149 became file 50 to 249, so a length of 200 proves that the values did
    // arrive while alpha and the consumer flag stayed put.
    EXPECT_EQ(other.length(), 200);
}
