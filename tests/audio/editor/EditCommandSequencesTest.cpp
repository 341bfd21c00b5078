// Random sequences of the editor's commands on the edit model (delete, silence and crop of a
// span of what is heard, often from its first frame or to its last, or of frames a cut holds;
// undo, redo), from a fixed seed: after each step the list is in order and holds one start
// and one end region, the model plays exactly what the regions alone say, its length and
// positions agree with that, the command acted on every heard frame of its span and on no
// other (a crop of cut frames leaves nothing heard), undo and redo bring back the lists they
// should, and the settings stored and loaded as a board loads them play the same frames at
// the same gains, and the same list, however often.
#include "audio/editor/ZEPAudioFileEditor.h"

#include "EditorFixtures.h"
#include "platform/UndoManager.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace clipdeck::test;

namespace {

constexpr long long kFrames = 6000;
constexpr int kSequences = 40;
constexpr int kStepsPerSequence = 12;

enum class Command { Delete, Silence, Crop, Undo, Redo };

const char* nameOf(Command command)
{
    switch (command) {
    case Command::Delete: return "delete";
    case Command::Silence: return "silence";
    case Command::Crop: return "crop";
    case Command::Undo: return "undo";
    case Command::Redo: return "redo";
    }
    return "?";
}

// A list as text, for the failures: "[index..end type/fade]".
std::string describe(const QVariantList& regions)
{
    std::string text;
    for (const QVariant& values : regions) {
        const ZEPAudioRegionRef r = ZEPAudioRegion::regionWithDictionary(values.toMap());
        text += "[" + std::to_string(r->index()) + ".." + std::to_string(r->end()) + " " +
                (r->type() == kZEPAudioRegionCut ? "cut" : "silence") + "/" + std::to_string(r->fadeLength()) +
                (r->endRegion() ? " end" : "") + "] ";
    }
    return text;
}

std::vector<long long> framesOf(const std::vector<ExpectedFrame>& heard)
{
    std::vector<long long> frames;
    for (const ExpectedFrame& f : heard)
        frames.push_back(f.frame);
    return frames;
}

// The default fade type: with one, the start and end regions fade and leave out their
// frames; without, they are idle handles and their frames are heard.
class EditCommandSequences : public testing::TestWithParam<SInt32> {
protected:
    void SetUp() override
    {
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        defaults.setDouble(0.002, "DefaultFadeDuration"); // 88 frames
        defaults.setInteger(GetParam(), "DefaultFadeType");
        editor = openRampEditor(folder.path(), kFrames);
        ASSERT_TRUE(editor);
        undo.setGroupsByEvent(false);
        editor->setUndoManager(&undo);
        editor->repairEdits();
        fresh = regionValues(editor->skippedRegions());
    }
    void TearDown() override
    {
        if (editor)
            editor->setUndoManager(nullptr);
        UserDefaults::standardUserDefaults().removeObjectForKey("DefaultFadeDuration");
        UserDefaults::standardUserDefaults().removeObjectForKey("DefaultFadeType");
    }

    void startAfresh()
    {
        ZEPAudioRegionList regions;
        for (const QVariant& values : std::as_const(fresh))
            regions.append(ZEPAudioRegion::regionWithDictionary(values.toMap()));
        editor->setSkippedRegions(regions);
        undo.removeAllActions();
    }

    // One command as the editor view gives it: one undo group holding the edit and the
    // compaction after it (and, as the view's, a step of its own: the view registers its
    // selection in it, and the list as the command found it when the command changed it);
    // new silences take the view's fade (half the default).
    void run(Command command, const ZEPAudioRegionRef& span)
    {
        undo.beginUndoGrouping();
        undo.registerUndoWithTarget(this, [] {});
        const QVariantList before = regionValues(editor->skippedRegions());
        const ZEPAudioRegionList restored = ZEPAudioEditor::deepCopy(editor->skippedRegions());
        switch (command) {
        case Command::Delete:
            editor->removeRegion(span);
            editor->compactRegions();
            break;
        case Command::Silence:
            for (const ZEPAudioRegionRef& silence : editor->silenceRegionAcrossCuts(span))
                silence->setFadeLength(44);
            editor->compactRegions();
            break;
        case Command::Crop:
            editor->cropToRegion(*span);
            break;
        default:
            break;
        }
        if (command != Command::Crop && regionValues(editor->skippedRegions()) != before)
            undo.registerUndoWithTarget(this, [this, restored] { editor->undoSkippedRegions(restored); });
        undo.endUndoGrouping();
    }

    ::testing::AssertionResult listInOrder() const
    {
        const ZEPAudioRegionList& regions = editor->skippedRegions();
        const auto flagged = std::count_if(regions.cbegin(), regions.cend(), [](const auto& r) { return r->endRegion(); });
        if (!editor->startCropRegion() || !editor->endCropRegion() || flagged != 2)
            return ::testing::AssertionFailure() << "the list holds " << flagged
                                                 << " end regions, not one start region and one end region";
        for (qsizetype i = 1; i < regions.size(); ++i)
            if (regions[i]->compare(*regions[i - 1]) < 0)
                return ::testing::AssertionFailure() << "region " << i << " at " << regions[i]->index()
                                                     << " comes after one at " << regions[i - 1]->index();
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult playsWhatTheRegionsSay(const std::vector<ExpectedFrame>& expected, UInt32 size) const
    {
        const EditedRead read = readWholeEdited(*editor, size);
        if (read.status != kZEPAudioSourceEndOfData)
            return ::testing::AssertionFailure() << "the read ended with " << read.status;
        if (read.frames() != expected.size())
            return ::testing::AssertionFailure()
                   << read.frames() << " frames played, the regions leave " << expected.size();
        for (size_t i = 0; i < expected.size(); ++i) {
            const double value = double(rampValue(expected[i].frame)) * expected[i].gain;
            if (std::abs(read.left[i] - value) > double(rampValue(expected[i].frame)) * 2e-5)
                return ::testing::AssertionFailure() << "heard frame " << i << " (frame " << expected[i].frame
                                                     << "): " << read.left[i] << " for " << value;
        }
        return ::testing::AssertionSuccess();
    }

    // The edited sound's length and its positions (the timeline's, the board's progress) as
    // the frames heard say: every heard frame at its place, and a cut frame at the place of
    // the frame heard after it, at each edge of what is heard.
    ::testing::AssertionResult positionsAgree(const std::vector<ExpectedFrame>& expected) const
    {
        if (editor->totalLengthVisible(false) != SInt64(expected.size()))
            return ::testing::AssertionFailure() << "a length of " << editor->totalLengthVisible(false) << " for "
                                                 << expected.size() << " frames heard";
        for (size_t i = 0; i < expected.size(); ++i) {
            const long long frame = expected[i].frame;
            const bool edge = i == 0 || i + 1 == expected.size() || expected[i - 1].frame != frame - 1 ||
                              expected[i + 1].frame != frame + 1;
            if (!edge)
                continue;
            if (editor->absoluteIndexWithRelativeIndex(SInt64(i)) != frame)
                return ::testing::AssertionFailure() << "heard frame " << i << " is frame " << frame << ", not "
                                                     << editor->absoluteIndexWithRelativeIndex(SInt64(i));
            if (editor->relativeIndexWithAbsoluteIndex(frame) != SInt64(i))
                return ::testing::AssertionFailure() << "frame " << frame << " is heard frame " << i << ", not "
                                                     << editor->relativeIndexWithAbsoluteIndex(frame);
            const long long cutBefore = i == 0 ? frame - 1 : (expected[i - 1].frame != frame - 1 ? frame - 1 : -1);
            if (cutBefore >= 0 && editor->relativeIndexWithAbsoluteIndex(cutBefore) != SInt64(i))
                return ::testing::AssertionFailure() << "cut frame " << cutBefore << " is at "
                                                     << editor->relativeIndexWithAbsoluteIndex(cutBefore) << ", not "
                                                     << i;
        }
        return ::testing::AssertionSuccess();
    }

    TempFolder folder;
    std::unique_ptr<ZEPAudioFileEditor> editor;
    UndoManager undo;
    QVariantList fresh;
};

} // namespace

TEST_P(EditCommandSequences, EachCommandActsOnItsWholeHeardSpanAndLeavesTheListInOrder)
{
    std::mt19937 random(67);
    const auto below = [&random](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(random)); };
    for (int sequence = 0; sequence < kSequences; ++sequence) {
        startAfresh();
        std::vector<ExpectedFrame> before = expectedFrames(editor->skippedRegions(), kFrames);
        // The lists before the steps that undo can take back, and after those it took back.
        std::vector<QVariantList> undoable, redoable;
        std::string steps; // what the sequence did so far, for the failures
        for (int step = 0; step < kStepsPerSequence; ++step) {
            const std::vector<long long> heard = framesOf(before);
            const QVariantList listBefore = regionValues(editor->skippedRegions());
            Command command = Command(below(5));
            if (heard.size() < 2 && command != Command::Undo)
                command = Command::Undo;
            SCOPED_TRACE(testing::Message() << "sequence " << sequence << ", step " << step << ": " << nameOf(command)
                                            << " after " << steps << " from " << describe(listBefore));

            size_t first = 0, last = 0;
            bool nothingToKeep = false;
            if (command == Command::Delete || command == Command::Silence || command == Command::Crop) {
                // A span of what is heard, as a selection on the timeline gives it: in the file
                // it reaches over the cuts between its ends. A quarter of them from its first
                // frame, a quarter to its last, where the start and end regions take the edit.
                first = below(4) == 0 ? 0 : below(heard.size());
                last = below(4) == 0 ? heard.size() - 1
                                     : std::min(heard.size() - 1, first + below(std::min<size_t>(heard.size(), 2500)));
                // Now and then the last frame alone: its silence sorts after the end region.
                if (command == Command::Silence && below(4) == 0)
                    first = last = heard.size() - 1;
                ZEPAudioRegionRef span = ZEPAudioRegion::regionAtIndex(heard[first], heard[last]);
                // Now and then a crop of frames that a cut holds, all of them: nothing heard is
                // left to keep.
                ZEPAudioRegionList cuts;
                for (const ZEPAudioRegionRef& r : std::as_const(editor->skippedRegions()))
                    if (r->leavesPacketsOut(kFrames) && !r->endRegion())
                        cuts.append(r);
                if (command == Command::Crop && !cuts.isEmpty() && below(4) == 0) {
                    const ZEPAudioRegionRef cut = cuts[qsizetype(below(size_t(cuts.size())))];
                    const SInt64 from = cut->index() + SInt64(below(size_t(cut->length())));
                    span = ZEPAudioRegion::regionAtIndex(from, from + SInt64(below(size_t(cut->end() - from + 1))));
                    nothingToKeep = true;
                }
                run(command, span);
                steps += std::string(nameOf(command)) + " " + std::to_string(span->index()) + ".." +
                         std::to_string(span->end()) + ", ";
                undoable.push_back(listBefore);
                redoable.clear();
            } else if (command == Command::Undo) {
                if (!undo.canUndo())
                    continue;
                undo.undo();
                steps += "undo, ";
                ASSERT_FALSE(undoable.empty());
                EXPECT_EQ(describe(regionValues(editor->skippedRegions())), describe(undoable.back()))
                    << "undo brings back the list";
                undoable.pop_back();
                redoable.push_back(listBefore);
            } else {
                if (!undo.canRedo())
                    continue;
                undo.redo();
                steps += "redo, ";
                ASSERT_FALSE(redoable.empty());
                EXPECT_EQ(describe(regionValues(editor->skippedRegions())), describe(redoable.back()))
                    << "redo brings back the list";
                redoable.pop_back();
                undoable.push_back(listBefore);
            }

            ASSERT_TRUE(listInOrder());
            const std::vector<ExpectedFrame> after = expectedFrames(editor->skippedRegions(), kFrames);
            ASSERT_TRUE(playsWhatTheRegionsSay(after, step % 2 ? 777 : 8192));
            ASSERT_TRUE(positionsAgree(after));

            // What an edit did to the frames heard: those of its span, and no others.
            const bool edits = command == Command::Delete || command == Command::Silence || command == Command::Crop;
            if (edits) {
                const auto from = heard.begin() + qsizetype(first), to = heard.begin() + qsizetype(last) + 1;
                std::vector<long long> expectedHeard;
                if (command == Command::Delete) {
                    expectedHeard.assign(heard.begin(), from);
                    expectedHeard.insert(expectedHeard.end(), to, heard.end());
                } else if (command == Command::Crop) {
                    if (!nothingToKeep)
                        expectedHeard.assign(from, to);
                } else {
                    expectedHeard = heard;
                    for (const ExpectedFrame& f : after)
                        if (f.frame >= *from && f.frame <= *(to - 1))
                            ASSERT_EQ(f.gain, 0.0) << "frame " << f.frame << " of the span is heard";
                }
                ASSERT_EQ(framesOf(after), expectedHeard) << "frames heard after the command";
            }

            // As a board stores the edits and loads them for its sound (and as the sheet's OK
            // hands them to it): what is heard does not change.
            const std::unique_ptr<CKAudioFileEditor> loaded = storedAndLoaded(*editor);
            ASSERT_TRUE(loaded);
            ASSERT_EQ(readWholeEdited(*loaded).left, readWholeEdited(*editor).left)
                << "stored and loaded as " << describe(regionValues(loaded->skippedRegions()));
            // The list is whole: a load keeps it as it is, each time.
            const std::unique_ptr<CKAudioFileEditor> loadedAgain = storedAndLoaded(*loaded);
            ASSERT_TRUE(loadedAgain);
            ASSERT_EQ(describe(regionValues(loaded->skippedRegions())), describe(regionValues(editor->skippedRegions())))
                << "loaded";
            ASSERT_EQ(describe(regionValues(loadedAgain->skippedRegions())), describe(regionValues(editor->skippedRegions())))
                << "loaded twice";
            before = after;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DefaultFadeTypes, EditCommandSequences, testing::Values(kZEPFadeLinear, kZEPFadeNone),
                         [](const testing::TestParamInfo<SInt32>& info) {
                             return info.param == kZEPFadeNone ? "noFade" : "linearFade";
                         });
