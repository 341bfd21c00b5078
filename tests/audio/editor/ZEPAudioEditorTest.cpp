/*
 * Checks the edit model behind the sound editor: how positions in the file map to positions in the
 * edited sound, and how regions, markers, levels and settings are changed, undone and observed.
 * The tests of the base class use a bare subclass with no sound; the others open a generated ramp
 * of 1000 frames afresh for each test. Positions are absolute when they count the file's frames
 * and relative when the cut frames are left out; a silence keeps its frames and so shifts nothing.
 * To see whether a call registers an undo step, a test hands the model a new undo manager and
 * checks that it stays empty.
 */
#include "audio/editor/ZEPAudioEditor.h"
#include "audio/files/ZEPAudioConverter.h"
#include "audio/files/ZEPAudioFileWriter.h"

#include "EditorFixtures.h"
#include "support/TestEnvironment.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace clipdeck::test;

namespace {

// The edit model without a file: what the base class answers by itself. It names an
// extraction format, which the playback chain is built for.
class BareEditor : public ZEPAudioEditor {
public:
    // The chain asks for its format through a virtual method. In the base constructor that call
    // could not reach the override below, so the chain is set up here, once the object is a
    // BareEditor.
    BareEditor() { initAudioChain(); }
    OSStatus getExtractionAudioDescription(AudioStreamBasicDescription* description) override
    {
        *description = ZEPAudioConverter::defaultInputDescription();
        return noErr;
    }
};

// A new region is a cut unless told otherwise, so no type is set. Both bounds are inclusive:
// cut(100, 199) covers 100 frames.
ZEPAudioRegionRef cut(SInt64 index, SInt64 end)
{
    return ZEPAudioRegion::regionAtIndex(index, end);
}

ZEPAudioRegionRef silence(SInt64 index, SInt64 end)
{
    ZEPAudioRegionRef region = ZEPAudioRegion::regionAtIndex(index, end);
    region->setType(kZEPAudioRegionSilence);
    return region;
}

class ZEPAudioEditorTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The valid positions are 0 to 999. If the ASSERT below fails, googletest skips the test
        // body, so the tests can use the editor without a check.
        editor = openRampEditor(folder.path(), 1000);
        ASSERT_TRUE(editor);
    }
    // Declared before the editor so that it is destroyed after it: the sound's file is still there
    // for as long as the editor exists.
    TempFolder folder;
    std::unique_ptr<ZEPAudioFileEditor> editor;
};

} // namespace

TEST(ZEPAudioEditorBase, abstractOperationsRaiseNamedException)
{
    BareEditor editor;
    // Caught by hand because the text of the message is checked too, which EXPECT_THROW alone
    // would not do.
    try {
        UInt32 packets = 10;
        editor.readPackets(&packets, nullptr);
        FAIL() << "no exception";
    } catch (const ZEPSubclassMustImplementException& e) {
        EXPECT_STREQ(e.what(), "ZEPAudioEditor Subclass must implement readPackets:intoBuffer:");
    }
    EXPECT_THROW(editor.absoluteTotalRegion(), ZEPSubclassMustImplementException);
    EXPECT_THROW(editor.visibleMarkers(), ZEPSubclassMustImplementException);
    EXPECT_EQ(editor.trackCount(), 1u);
    // Without a sound the count is -1, which keeps "not known" apart from a sound of 0 frames.
    EXPECT_EQ(editor.framesAvailable(), -1);
    EXPECT_EQ(editor.encodeSettings().value("fileType").toLongLong(), qlonglong(FourCC("AIFF")));
}

TEST(ZEPAudioEditorBase, newEditorsStartWithTheDefaultTags)
{
    BareEditor editor;
    EXPECT_EQ(editor.tags().value("genre").toString(), "Sound Clip");
    EXPECT_EQ(editor.tags().value("encoder").toString(), "Glassjar Studio");
    // The type is checked by itself because toLongLong would also convert a year stored as text.
    EXPECT_EQ(editor.tags().value("year").typeId(), QMetaType::LongLong);
    EXPECT_EQ(editor.tags().value("year").toLongLong(), QDate::currentDate().year());
    EXPECT_EQ(editor.tags().value("title").toString(), "");
}

// With cuts [100, 199] and [300, 349]; the silence changes no mapping.
TEST_F(ZEPAudioEditorTest, mapsPositionsAroundCuts)
{
    // The cuts take 100 + 50 frames, which leaves 850 of the 1000, so the last absolute position
    // 999 becomes relative 849.
    editor->setSkippedRegions({cut(100, 199), silence(220, 240), cut(300, 349)});
    // A position inside a cut maps to the place where the cut closes up: 150 and 199 both give
    // 100, and 320 gives 300 - 100 = 200. That is also the value of the first frame after the cut,
    // 200 or 350.
    const struct {
        SInt64 absolute, relative;
    } toRelative[] = {{0, 0}, {99, 99}, {100, 100}, {150, 100}, {199, 100}, {200, 100},
                      {250, 150}, {299, 199}, {320, 200}, {350, 200}, {999, 849}};
    for (const auto& c : toRelative)
        EXPECT_EQ(editor->relativeIndexWithAbsoluteIndex(c.absolute), c.relative) << "absolute " << c.absolute;
    // The way back always lands on an audible frame: relative 100 gives 200, the first frame after
    // the cut, and not 100. Going from absolute to relative and back therefore returns the same
    // position only for frames outside the cuts.
    const struct {
        SInt64 relative, absolute;
    } toAbsolute[] = {{0, 0}, {99, 99}, {100, 200}, {150, 250}, {199, 299}, {200, 350}, {849, 999}};
    for (const auto& c : toAbsolute)
        EXPECT_EQ(editor->absoluteIndexWithRelativeIndex(c.relative), c.absolute) << "relative " << c.relative;
}

TEST_F(ZEPAudioEditorTest, mapsRegionsAroundCuts)
{
    editor->setSkippedRegions({cut(100, 199), silence(220, 240), cut(300, 349)});
    // Ends are inclusive here too, so an end inside a cut cannot be mapped like a single position.
    // As a position 320 gives 200, but the region [150, 320] has to end at 199, the last audible
    // frame before that cut. A region with nothing audible gets an end one below its index, which
    // makes its length 0.
    const struct {
        SInt64 index, end;
        SInt64 relativeIndex, relativeEnd;
    } cases[] = {
        {0, 399, 0, 249},    // both cuts inside
        {200, 299, 100, 199}, // between the cuts
        {400, 499, 250, 349}, // after both
        {-50, 99, 0, 99},     // clamped to the file
        {150, 320, 100, 199}, // starts and ends inside cuts: the audible [200, 299]
        {150, 250, 100, 150}, // starts inside a cut: from where the cut begins
        {50, 150, 50, 99},    // ends inside a cut: only the part inside counts
        {120, 180, 100, 99},  // wholly inside a cut: nothing left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.index << ", " << c.end << "]");
        ZEPAudioRegionRef relative = editor->relativeRegionWithAbsoluteRegion(*cut(c.index, c.end));
        EXPECT_EQ(relative->index(), c.relativeIndex);
        EXPECT_EQ(relative->end(), c.relativeEnd);
    }
}

TEST_F(ZEPAudioEditorTest, regionsAndMarkersRelativeToARegion)
{
    editor->setSkippedRegions({cut(100, 199), silence(220, 240), cut(300, 349)});
    editor->setMarkers({ZEPAudioMarker::markerWithName("a", 50), ZEPAudioMarker::markerWithName("b", 260)});
    // Only the bounds of this region matter here. It starts in the middle of the first cut and
    // ends in the middle of the second.
    ZEPAudioRegionRef selection = cut(150, 320);

    EXPECT_EQ(editor->regionsOfType(kZEPAudioRegionAnyType, *selection).size(), 2); // starts inside: 220 and 300
    // The cut at 300 is the one counted. The cut [100, 199] reaches into the selection but starts
    // before it, so it is left out.
    EXPECT_EQ(editor->regionsOfType(kZEPAudioRegionCut, *selection).size(), 1);
    // Moving a region subtracts the start of the selection and ignores the cuts: 220 - 150 = 70
    // and 240 - 150 = 90. The relative mapping would have given 120 for 220, as it also takes out
    // the first cut.
    const ZEPAudioRegionList moved = editor->regionsOfTypeRelativeToRegion(kZEPAudioRegionAnyType, *selection);
    ASSERT_EQ(moved.size(), 2);
    EXPECT_EQ(moved[0]->index(), 70);
    EXPECT_EQ(moved[0]->end(), 90);
    EXPECT_EQ(moved[0]->type(), kZEPAudioRegionSilence);
    EXPECT_EQ(moved[1]->index(), 150); // cut to the selection: [300, 320]
    EXPECT_EQ(moved[1]->end(), 170);

    // The markers follow the same rule: "b" moves to 260 - 150 = 110, while "a" at 50 lies before
    // the selection and is dropped.
    const QVariantMap settings = editor->settingsRelativeToRegion(*selection);
    const QVariantList markers = settings.value("Markers").toList();
    ASSERT_EQ(markers.size(), 1);
    EXPECT_EQ(markers[0].toMap().value("Index").toLongLong(), 110);
    EXPECT_EQ(markers[0].toMap().value("Name").toString(), "b");
    EXPECT_EQ(settings.value("Edits").toList().size(), 2);
    // The moved regions have to be copies. Shifting or trimming the stored objects would change
    // the user's edits just by asking for them.
    EXPECT_EQ(editor->skippedRegions().size(), 3); // the model itself is unchanged
}

// A cut and a silence of the same frames are two edits; the same cut twice is one.
TEST_F(ZEPAudioEditorTest, settingRegionsDropsDuplicatesAndKeepsOrder)
{
    ZEPAudioRegionRef first = cut(300, 349);
    ZEPAudioRegionRef quiet = silence(300, 349);
    // The third entry has the frames and type of the first but is another object, so duplicates
    // are found by value. The silence has the same frames and stays because its type differs.
    editor->setSkippedRegions({first, cut(100, 199), cut(300, 349), quiet});
    ASSERT_EQ(editor->skippedRegions().size(), 3);
    // This compares objects, not values: of two equal regions the one given first is kept.
    EXPECT_EQ(editor->skippedRegions()[0], first);
    // The list keeps the order it was given in and is not sorted by position: 300 comes before
    // 100.
    EXPECT_EQ(editor->skippedRegions()[1]->index(), 100);
    EXPECT_EQ(editor->skippedRegions()[2], quiet);
}

TEST_F(ZEPAudioEditorTest, replacingARegionIsUndoneBySwappingBack)
{
    UndoManager undo;
    editor->setUndoManager(&undo);
    const ZEPAudioRegionRef start = editor->skippedRegions().first();
    const ZEPAudioRegionRef replacement = cut(0, 9);
    // The list holds the region to replace, then its replacement.
    editor->replaceRegionWithRegion({start, replacement});
    EXPECT_EQ(editor->skippedRegions().first(), replacement);
    undo.undo();
    // Undo must bring back the same object, not an equal copy, since regions are looked up by
    // identity.
    EXPECT_EQ(editor->skippedRegions().first(), start);
    undo.redo();
    EXPECT_EQ(editor->skippedRegions().first(), replacement);

    // A missing object or one not in the list: nothing, no undo.
    UndoManager other;
    // A manager without steps is needed here, because the first one still holds the replacement
    // made above.
    editor->setUndoManager(&other);
    editor->replaceRegionWithRegion({cut(500, 600), cut(1, 2)});
    editor->replaceRegionWithRegion({replacement, nullptr});
    EXPECT_EQ(editor->skippedRegions().first(), replacement);
    EXPECT_TRUE(nothingToUndo(other));
}

TEST_F(ZEPAudioEditorTest, markersAreUniquePerLocationWithUndo)
{
    UndoManager undo;
    editor->setUndoManager(&undo);
    ZEPAudioMarkerRef marker = editor->markLocation(400);
    EXPECT_EQ(marker->name(), "New Marker");
    undo.undo();
    EXPECT_TRUE(editor->markers().isEmpty());
    undo.redo();
    ASSERT_EQ(editor->markers().size(), 1);
    EXPECT_EQ(editor->markers()[0]->location(), 400);

    UndoManager second;
    editor->setUndoManager(&second);
    // The new marker has another name but the same location, and the location decides: it is
    // refused and no undo step is made.
    editor->addMarker(ZEPAudioMarker::markerWithName("again", 400));
    EXPECT_EQ(editor->markers().size(), 1);
    EXPECT_TRUE(nothingToUndo(second));

    editor->setMarkers({ZEPAudioMarker::markerWithName("x", 10), ZEPAudioMarker::markerWithName("y", 5),
                        ZEPAudioMarker::markerWithName("z", 10)});
    // Sorted by location, so "y" at 5 comes first although it was given second.
    EXPECT_EQ(editor->sortedMarkers()[0]->name(), "y");
    // The marker passed in was never in the list and its name matches none there. Only its
    // location counts, so one call clears position 10.
    editor->removeMarker(ZEPAudioMarker::markerWithName("", 10)); // every marker at 10
    ASSERT_EQ(editor->markers().size(), 1);
    EXPECT_EQ(editor->markers()[0]->name(), "y");
    second.undo();
    // One undo step covers the whole removal, and the list is back to two markers, not to the
    // three handed to setMarkers.
    EXPECT_EQ(editor->markers().size(), 2);
}

TEST_F(ZEPAudioEditorTest, normalisationScaleFactor)
{
    // The scale is the wanted peak divided by the sound's own peak: 1.0 / 0.5 = 2. A peak of 0 or
    // below gives 0 instead of a division. With normalisation off the scale is 1 whatever the
    // peaks are.
    const struct {
        bool applies;
        Float32 nativeMax, normalizedMax, scale;
    } cases[] = {
        {true, 0.5f, 1.0f, 2.0f},
        {true, 0.0f, 1.0f, 0.0f},
        {true, -1.0f, 1.0f, 0.0f},
        {false, 0.5f, 1.0f, 1.0f},
        {false, 0.0f, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        editor->setAppliesNormalization(c.applies);
        editor->setSamplesNativeMax(c.nativeMax, 0);
        editor->setNormalizedMax(c.normalizedMax, 0);
        EXPECT_FLOAT_EQ(editor->normalizeScaleFactorForTrack(0), c.scale)
            << c.applies << " " << c.nativeMax << " " << c.normalizedMax;
        EXPECT_FLOAT_EQ(editor->effectsGraph()->volumeForTrack(0), c.scale); // the chain's track gain follows
    }
    editor->setAppliesNormalization(true);
    editor->setSamplesNativeMax(0.25f, 1);
    // Setting the scale works backwards to the wanted peak: 0.25 * 3 = 0.75. The dictionary form
    // below sets the peak again, and the scale becomes 0.5 / 0.25 = 2.
    editor->setNormalizeScaleFactor(3.0f, 1);
    EXPECT_FLOAT_EQ(editor->normalizedMaxForTrack(1), 0.75f);
    EXPECT_FLOAT_EQ(editor->maxAfterNormalizationForTrack(1), 0.75f);
    editor->setNormalizedMaxWithDict({{"track", 1}, {"normalizedMax", 0.5}});
    EXPECT_FLOAT_EQ(editor->normalizeScaleFactorForTrack(1), 2.0f);
    editor->setNormalizedMax(0.9f, 7); // no such track: ignored
    EXPECT_EQ(editor->normalizedMaxForTrack(7), 0.0f);
}

TEST_F(ZEPAudioEditorTest, applyingSettingsChangesOnlyWhatTheyHold)
{
    editor->setMarkers({ZEPAudioMarker::markerWithName("keep", 10)});
    editor->setEncodeSettings({{"fileType", qlonglong(FourCC("caff"))}});
    // The values are compared, not the regions, because a region object changed in place would
    // still equal itself.
    const QVariantList edits = regionValues(editor->skippedRegions());
    const QVariantList graph = *editor->graphSettings();

    // "duration" is in the map but is not something that can be set: it stays 1000 / 44100 s,
    // about 0.0227, as the file gives it.
    editor->setSettings({{"Tags", QVariantMap{{"title", "Take 2"}}}, {"duration", 99.0}});
    EXPECT_EQ(editor->tags().value("title").toString(), "Take 2");
    EXPECT_EQ(regionValues(editor->skippedRegions()), edits);
    EXPECT_EQ(editor->markers().size(), 1);
    EXPECT_EQ(*editor->graphSettings(), graph);
    EXPECT_EQ(editor->encodeSettings().value("fileType").toLongLong(), qlonglong(FourCC("caff")));
    EXPECT_NEAR(editor->duration(), 1000 / 44100.0, 1e-12);

    // Values of the wrong kind are left alone like absent ones.
    editor->setSettings({{"Edits", "damaged"}, {"Markers", 3}, {"Tags", "none"}});
    EXPECT_EQ(regionValues(editor->skippedRegions()), edits);
    EXPECT_EQ(editor->markers().size(), 1);
    EXPECT_EQ(editor->tags().value("title").toString(), "Take 2");

    // Encode settings for more than two channels are ignored.
    QVariantMap description = ZEPAudioConverter::dictionaryWithASBD({});
    // Six channels make the settings invalid as a whole, so the file type passed along with them
    // is not taken either and stays "caff".
    description["mChannelsPerFrame"] = 6;
    editor->setEncodeSettings({{"fileType", qlonglong(FourCC("WAVE"))}, {"encoderSettings", description}});
    EXPECT_EQ(editor->encodeSettings().value("fileType").toLongLong(), qlonglong(FourCC("caff")));
}

TEST_F(ZEPAudioEditorTest, aNewRegionClassRemakesTheRegions)
{
    class Drawn : public ZEPAudioRegion {
    public:
        // A subclass has to name itself here; without the override it would answer with the class
        // of its base.
        ZEPAudioRegionClass regionClass() const override { return ZEPAudioRegionClass::of<Drawn>(); }
    };
    const QVariantList before = regionValues(editor->skippedRegions());
    // The regions are made again as objects of the new class, so references taken before this call
    // no longer point into the list. Their values must come through unchanged.
    editor->setAudioRegionClass(ZEPAudioRegionClass::of<Drawn>());
    EXPECT_EQ(regionValues(editor->skippedRegions()), before);
    for (const ZEPAudioRegionRef& region : editor->skippedRegions())
        EXPECT_TRUE(dynamic_cast<Drawn*>(region.get()));
    // The class also applies to regions the model makes on request, and below to those rebuilt
    // from their serialized form.
    EXPECT_TRUE(dynamic_cast<Drawn*>(editor->absoluteTotalRegion().get()));
    EXPECT_TRUE(dynamic_cast<Drawn*>(editor->totalRegionVisible(true).get()));
    editor->setSerializableRegions(editor->serializableRemovedRegions());
    EXPECT_TRUE(dynamic_cast<Drawn*>(editor->skippedRegions()[1].get()));
}

// A file that loads in the background: when it has finished, the model gets the regions
// every loaded sound has, as no edit of the user's, and tells its delegate.
TEST_F(ZEPAudioEditorTest, finishingLoadingAddsTheEndRegionsAndTellsTheDelegate)
{
    struct Delegate : ZEPAudioEditorDelegate {
        int finished = 0;
        void editorDidFinishLoading(ZEPAudioEditor*) override { ++finished; }
    } delegate;
    UndoManager undo;
    editor->setUndoManager(&undo);
    editor->setDelegate(&delegate);
    // The ramp was fully loaded when it was opened. Emptying the list puts the model in the state
    // of a sound still loading, and the next line then reports the end of loading by hand.
    editor->setSkippedRegions({});
    editor->movieDidFinishLoading(nullptr);
    EXPECT_EQ(delegate.finished, 1);
    ASSERT_EQ(editor->skippedRegions().size(), 2);
    EXPECT_TRUE(editor->skippedRegions().first()->endRegion());
    // This covers both the emptying of the list and the adding of the end regions. The user must
    // not be able to undo either, and the undo manager has to be in place again afterwards.
    EXPECT_TRUE(nothingToUndo(undo));
    EXPECT_EQ(editor->undoManager(), &undo);

    // Regions present are kept.
    editor->setSkippedRegions({cut(10, 19)});
    editor->movieDidFinishLoading(nullptr);
    // A list that is not empty is left as it is, even though it has no start or end region. The
    // delegate is told every time all the same.
    EXPECT_EQ(editor->skippedRegions().size(), 1);
    EXPECT_EQ(delegate.finished, 2);
}

TEST_F(ZEPAudioEditorTest, encodeSettingsChangesAreObserved)
{
    QObject context;
    QVariant seen;
    // The handler gets the old and the new value; only the new one is kept.
    editor->observeKey("encodeSettings", &context, [&](const QVariant&, const QVariant& now) { seen = now; });
    editor->setEncodeSettings({{"fileType", qlonglong(FourCC("caff"))}});
    EXPECT_EQ(seen.toMap().value("fileType").toLongLong(), qlonglong(FourCC("caff")));
    EXPECT_EQ(editor->valueForKey("playing"), QVariant(false));

    // No type and no settings: the lossless settings, as the preview encoder took them.
    editor->setEncodeSettings({});
    const QVariantMap lossless = ZEPAudioFileWriter::losslessSettings();
    EXPECT_EQ(editor->encodeSettings().value("fileType"), lossless.value("fileType"));
    EXPECT_EQ(editor->encodeSettings().value("encoderSettings").toMap().value("mFormatID").toLongLong(),
              qlonglong(kAudioFormatAppleLossless));
    // Without live preview the settings stay as they were given.
    editor->setLivePreviewEnabled(false);
    editor->setEncodeSettings({});
    // With live preview off, the empty map is not what comes back: the lossless settings from the
    // step before are still answered.
    EXPECT_EQ(editor->encodeSettings(), lossless);
}
