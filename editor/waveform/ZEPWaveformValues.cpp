#include "editor/waveform/ZEPWaveformValues.h"

#include "audio/editor/ZEPAudioEditor.h"
#include "audio/editor/ZEPAudioFileEditor.h"
#include "editor/view/ZEPAudioEditorTimeline.h"
#include "editor/view/ZEPAudioEditorViewRegion.h"
#include "editor/waveform/ZEPWaveformPeakCache.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace ZEPWaveformValues {

namespace {

ZEPAudioRegionRef fadeWindow(SInt64 index, SInt64 end, SInt32 type, Float32 parameter)
{
    ZEPAudioRegionRef window = ZEPAudioRegion::regionAtIndex(index, end);
    window->setFadeType(type);
    window->setFadeParameter(parameter);
    return window;
}

// A cut other than region lies over some of the frames [first, last] of the file: the effect
// there does not run along the timeline as it runs along the file.
bool cutLiesIn(const ZEPAudioRegionList& regions, const ZEPAudioRegion& region, SInt64 first, SInt64 last)
{
    for (const ZEPAudioRegionRef& cut : regions) {
        if (cut.get() != &region && ZEPAudioEditorTimeline::isCut(*cut) && cut->length() > 0 &&
            cut->index() <= last && cut->end() >= first)
            return true;
    }
    return false;
}

// Lays the effect (on frames of the file) value by value, each value taking the gain of the
// file frame under it, as the model's read gives it; for effects that a cut breaks up.
void applyOnFileFrames(const ZEPAudioRegionList& regions, const ZEPAudioRegion& effect, const ZEPAudioRegion& shown,
                       float* track1, float* track2, UInt32 count)
{
    using namespace ZEPAudioEditorTimeline;
    const double framesPerValue = double(shown.length()) / double(count);
    // The timeline frames the effect's heard frames lie on (from one before, where it starts
    // inside a cut).
    const SInt64 from = relativeIndexWithAbsoluteIndex(regions, effect.index());
    const SInt64 to = relativeIndexWithAbsoluteIndex(regions, effect.end());
    ZEPAudioRegion frame;
    const SInt64 firstValue = std::max<SInt64>(0, SInt64(double(from - shown.index()) / framesPerValue) - 1);
    for (SInt64 i = firstValue; i < SInt64(count); ++i) {
        // Value i stands for the frame its fade position counts (see applyFade): its last.
        const SInt64 relative = shown.index() + SInt64(double(i + 1) * framesPerValue) - 1;
        if (relative > to)
            break;
        const SInt64 absolute = absoluteIndexWithRelativeIndex(regions, relative);
        frame.initWithIndex(absolute, absolute);
        ZEPAudioEditor::applyFade(effect, track1 + i, 1, 1, frame);
        if (track2)
            ZEPAudioEditor::applyFade(effect, track2 + i, 1, 1, frame);
    }
}

} // namespace

CacheResult fromPeakCache(const ZEPWaveformPeakCache& cache, const ZEPAudioRegionList& regions, SInt64 start,
                          double framesPerValue, UInt32 count, float* track1, float* track2)
{
    CacheResult result;
    if (!track1 || count == 0)
        return result;
    std::fill_n(track1, count, 0.0f);
    if (track2)
        std::fill_n(track2, count, 0.0f);
    const double ratio = cache.ratio();
    const float* entries1 = cache.entries(0);
    const float* entries2 = track2 ? cache.entries(1) : nullptr;
    if (ratio <= 0.0 || !entries1)
        return result;
    const UInt32 completed = cache.completed();
    const double perValue = double(SInt64(framesPerValue)) / ratio;
    result.entriesPerValue = float(std::max(perValue, 1.0));
    // Each value takes the entries up to the next value's first one, so no entry between two
    // values goes unread; across a closed cut, no more than the frames a value stands for.
    const SInt64 widest = std::max<SInt64>(1, SInt64(std::ceil(perValue)));
    const auto firstEntry = [&](UInt32 value) {
        const SInt64 relative = SInt64(double(value) * framesPerValue + double(start));
        return SInt64(double(ZEPAudioEditorTimeline::absoluteIndexWithRelativeIndex(regions, relative, true)) / ratio);
    };
    UInt32 i = 0;
    SInt64 first = firstEntry(0);
    for (; i < count; ++i) {
        if (first < 0 || first >= SInt64(completed))
            break;
        const SInt64 next = firstEntry(i + 1);
        const SInt64 last = std::min<SInt64>(first + std::clamp<SInt64>(next - first, 1, widest), completed);
        track1[i] = *std::max_element(entries1 + first, entries1 + last);
        if (entries2)
            track2[i] = *std::max_element(entries2 + first, entries2 + last);
        first = next;
    }
    result.completed = i;
    return result;
}

void applyFades(const ZEPAudioRegionList& regions, const ZEPAudioRegion& shown, float* track1, float* track2,
                UInt32 count)
{
    if (!track1 || count == 0 || shown.length() <= 0)
        return;
    using namespace ZEPAudioEditorTimeline;
    for (const ZEPAudioRegionRef& region : regions) {
        // Consumers stand in for frames an animation takes up; an opened cut shows its audio
        // as it is, without its fades.
        if (ZEPAudioEditorViewRegion::isConsumerRegion(*region))
            continue;
        if (isCut(*region) && region->visible() && !region->showBoth())
            continue;
        // The effects as the model's read lays them on frames of the file: the fade-out before
        // the region, the fade-in from its last frame on, and a silence's gain, which holds
        // with its fades on or off. Each with the timeline frame its window starts on where no
        // cut breaks it up (a closed cut's last frame has no place of its own: the fade-in
        // starts on the frame before the one after it).
        struct Effect {
            ZEPAudioRegionRef frames;
            SInt64 timelineStart;
        };
        QVarLengthArray<Effect, 3> effects;
        const SInt64 fadeLength = region->fadeLength();
        if (region->fadeEnabled() && fadeLength > 0) {
            const SInt64 fadeStart = std::max<SInt64>(0, region->index() - fadeLength);
            effects.append({fadeWindow(fadeStart, region->index() - 1, region->leftFadeType(), region->fadeParameter()),
                            relativeIndexWithAbsoluteIndex(regions, fadeStart)});
            effects.append({fadeWindow(region->end(), region->end() + fadeLength, region->rightFadeType(),
                                       region->fadeParameter()),
                            relativeIndexWithAbsoluteIndex(regions, region->end() + 1) - 1});
        }
        if (region->type() == kZEPAudioRegionSilence && region->length() > 0)
            effects.append({fadeWindow(region->index(), region->end(), kZEPFadeConstantGain, region->fadeParameter()),
                            relativeIndexWithAbsoluteIndex(regions, region->index())});
        for (const Effect& effect : effects) {
            const ZEPAudioRegion& frames = *effect.frames;
            if (frames.fadeType() == kZEPFadeNone)
                continue;
            if (cutLiesIn(regions, *region, frames.index(), frames.end())) {
                applyOnFileFrames(regions, frames, shown, track1, track2, count);
                continue;
            }
            const ZEPAudioRegionRef window = fadeWindow(effect.timelineStart, effect.timelineStart + frames.length() - 1,
                                                        frames.fadeType(), frames.fadeParameter());
            if (!window->intersects(&shown))
                continue;
            ZEPAudioEditor::applyFade(*window, track1, count, 1, shown);
            if (track2)
                ZEPAudioEditor::applyFade(*window, track2, count, 1, shown);
        }
    }
}

UInt32 fromAudio(ZEPAudioEditor& model, const ZEPAudioRegion& absoluteRegion, UInt32 frames, AudioBufferList* buffers,
                 UInt32 tracks, float* track1, float* track2, OSStatus* status)
{
    if (status)
        *status = noErr;
    frames = std::min(frames, kMaxFrameValues);
    if (!buffers || !track1 || frames == 0)
        return 0;
    std::lock_guard<ZEPAudioEditor> lock(model);
    model.setReadLocation(absoluteRegion.index());
    if (auto* fileEditor = dynamic_cast<ZEPAudioFileEditor*>(&model))
        fileEditor->resetOutOfAudio();
    UInt32 done = 0;
    while (done < frames) {
        for (UInt32 b = 0; b < buffers->mNumberBuffers; ++b)
            buffers->mBuffers[b].mDataByteSize = (frames - done) * sizeof(float);
        UInt32 delivered = frames - done;
        const OSStatus result = model.readPackets(&delivered, buffers, nullptr, false, true);
        if (result != noErr && result != 667) {
            if (status)
                *status = result;
            break;
        }
        const auto channel = [buffers](UInt32 b) { return static_cast<const float*>(buffers->mBuffers[b].mData); };
        for (UInt32 j = 0; j < delivered; ++j) {
            track1[done + j] = std::max(channel(0)[j], channel(1)[j]);
            if (track2 && tracks > 1 && buffers->mNumberBuffers >= 4)
                track2[done + j] = std::max(channel(2)[j], channel(3)[j]);
        }
        done += delivered;
        if (delivered == 0 || result == 667)
            break;
    }
    return done;
}

} // namespace ZEPWaveformValues
