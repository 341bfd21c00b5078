// The editor view's waveform values: the peak cache's build and its hand-off to the edit
// model, and the values of the visible region from the cache or from the audio.
#include "editor/view/ZEPAudioEditorView.h"

#include "audio/editor/ZEPAudioFileEditor.h"
#include "editor/waveform/ZEPWaveformPeakCache.h"
#include "editor/waveform/ZEPWaveformValues.h"

#include <algorithm>
#include <cmath>

// Ends in one of three ways. A running build makes the call return at once, and the delegate
// passed is neither stored nor told. A complete cache reports the finish before this method
// returns. Otherwise a build starts on the file's path, and the later reports come from
// highLevelUpdateTick and didFinishSampleUpdate.
void ZEPAudioEditorView::updateHighLevelSamplesWithDelegate(ZEPAudioEditorViewSampleUpdateDelegate* delegate)
{
    if (!mEditor || mPeakCache->isBuilding())
        return;
    if (mPeakCache->isComplete()) {
        mLoading = false;
        if (delegate)
            delegate->editorViewDidFinishSampleUpdate(this);
        pushTrackMaxesToModel(true);
    } else if (const auto ref = mEditor->fileRef(); ref && mPeakCache->start(ref->path())) {
        // Stored only once the build has started. It is a plain pointer that the ticks and the
        // finish call through, so the delegate must live until the finish or until
        // cancelHighLevelSamplesUpdate clears it.
        mSampleUpdateDelegate = delegate;
        mLoading = true;
        if (delegate)
            delegate->editorViewDidBeginSampleUpdate(this);
    }
    updateWaveForm();
}

void ZEPAudioEditorView::cancelHighLevelSamplesUpdate()
{
    // Cleared before the cancel, so a tick or finish that still arrives finds no delegate to call.
    mSampleUpdateDelegate = nullptr;
    mPeakCache->cancel();
    mLoading = false;
}

// The result is the cache's answer to the stored data. Loading ends and the values are marked
// stale whichever answer it gives.
bool ZEPAudioEditorView::setSamplesCaches(const QList<QByteArray>& tracks)
{
    const bool taken = mPeakCache->loadStored(tracks);
    mLoading = false;
    updateWaveForm();
    return taken;
}

QByteArray ZEPAudioEditorView::samplesCacheForTrack(UInt32 track) const
{
    return mPeakCache->storedData(track);
}

// The native maximum goes to the model as measured, while the normalised one is capped at full
// scale: a track maximum of 1.3 gives 1.3 and 1.0, one of 0.6 gives 0.6 twice.
void ZEPAudioEditorView::pushTrackMaxesToModel(bool includeNormalizedMax)
{
    if (!mEditor)
        return;
    for (UInt32 track = 0; track < mTrackCount; ++track) {
        const float max = mPeakCache->trackMax(track);
        mEditor->setSamplesNativeMax(max, track);
        if (includeNormalizedMax)
            mEditor->setMaxAfterNormalization(std::min(1.0f, max), track);
    }
}

// Publishes a build's partial result: the maxima found so far go to the model, and updateSamples
// draws from the unfinished cache once it has a completed entry.
void ZEPAudioEditorView::highLevelUpdateTick()
{
    pushTrackMaxesToModel(true);
    if (!mDrawNormalizationLines)
        showNormalizationOfModel();
    if (mSampleUpdateDelegate)
        mSampleUpdateDelegate->editorViewDidUpdateSamples(this);
    waveformEdited();
    mNormalizationNeedsUpdate = true;
}

void ZEPAudioEditorView::didFinishSampleUpdate()
{
    // The model's normalisation is set here, on the main thread, never by the build's thread.
    pushTrackMaxesToModel(mPeakCache->entriesBuiltByLastRun() >= 4);
    if (!mDrawNormalizationLines)
        showNormalizationOfModel();
    // Taken out of the member before the call, so a stored delegate hears of the finish once, and
    // one stored during the callback is not overwritten afterwards.
    ZEPAudioEditorViewSampleUpdateDelegate* delegate = std::exchange(mSampleUpdateDelegate, nullptr);
    if (delegate)
        delegate->editorViewDidFinishSampleUpdate(this);
    waveformEdited();
    mNormalizationNeedsUpdate = true;
    mNeedsTrackingRectUpdate = true;
    mLoading = false;
    update();
}

// For changes to the sound's values. Zooming and scrolling call updateWaveForm directly, which
// leaves mWaveformChanged alone.
void ZEPAudioEditorView::waveformEdited()
{
    mWaveformChanged = true;
    updateWaveForm();
}

void ZEPAudioEditorView::updateWaveForm()
{
    mSamplesNeedUpdate = true;
    update();
}

// The arrays only grow, so they may hold old values past the current ones; mNumSamplesCompleted
// marks where the valid part ends. The second array is left untouched with a single track.
void ZEPAudioEditorView::ensureSampleCapacity(UInt32 count)
{
    if (mSamples.size() < count)
        mSamples.resize(count);
    if (mTrackCount > 1 && mSamplesTrack2.size() < count)
        mSamplesTrack2.resize(count);
}

// Picks the source by zoom: at zoom 1 one value per frame from the audio, below it one value per
// whole pixel from the peak cache, so a width of 800.7 asks for 800. The stale mark is cleared
// first, so after an early return nothing is recomputed until updateWaveForm sets it again.
void ZEPAudioEditorView::updateSamples()
{
    mSamplesNeedUpdate = false;
    if (!mEditor)
        return;
    const UInt32 points = UInt32(std::max(0.0, std::trunc(waveformRect().width())));
    bool updated = false;
    if (zoomIsOne()) {
        // While playing, the real-time display fills the values.
        if (mEditor->isPlaying() && !mEditor->isPaused())
            return;
        if (mLoading)
            return;
        updated = updateLowLevelSamples();
    } else if (!mLoading || mPeakCache->completed() > 0) {
        updated = updateSamplesWithFrames(points);
    }
    if (updated)
        pushSamplesToCells();
}

bool ZEPAudioEditorView::updateSamplesWithFrames(UInt32 points)
{
    const ZEPAudioRegionRef visible = visibleRegion();
    if (points == 0 || visible->length() <= 0 || mPeakCache->ratio() <= 0.0
        || absoluteIndexWithRelativeIndex(visible->index()) < 0)
        return false;
    ensureSampleCapacity(points);
    mSampleRatio = float(double(visible->length()) / double(points));
    const auto result = ZEPWaveformValues::fromPeakCache(*mPeakCache, effectiveRegions(), visible->index(),
                                                         double(visible->length()) / double(points), points,
                                                         mSamples.data(), mTrackCount > 1 ? mSamplesTrack2.data() : nullptr);
    mNumSamplesCompleted = result.completed;
    mReadRatio = result.entriesPerValue;
    ZEPWaveformValues::applyFades(effectiveRegions(), *visible, mSamples.data(),
                                  mTrackCount > 1 ? mSamplesTrack2.data() : nullptr, points);
    return true;
}

bool ZEPAudioEditorView::updateLowLevelSamples()
{
    const ZEPAudioRegionRef visible = visibleRegion();
    // The minimum is taken in 64 bits before the cast, so a very long region is capped rather than
    // wrapped.
    const UInt32 frames = UInt32(std::min<SInt64>(visible->length(), ZEPWaveformValues::kMaxFrameValues));
    if (frames == 0)
        return false;
    ensureSampleCapacity(frames);
    OSStatus status = noErr;
    // The visible region counts along the timeline, but the audio is read by position in the file,
    // hence the conversion.
    const ZEPAudioRegionRef file = absoluteRegionWithRelativeRegion(*visible);
    mNumSamplesCompleted =
        ZEPWaveformValues::fromAudio(*mEditor, *file, frames, mReadBufferList, mTrackCount, mSamples.data(),
                                     mTrackCount > 1 ? mSamplesTrack2.data() : nullptr, &status);
    mSampleRatio = 1.0f;
    return status == noErr;
}

// Fills the caller's arrays for any region and leaves the view's own values alone. Each array
// passed needs room for count floats; the second is ignored with a single track.
void ZEPAudioEditorView::updateTrackSamples(float* trackOne, float* trackTwo, UInt32 count,
                                            const ZEPAudioRegion& region) const
{
    if (count == 0 || !trackOne)
        return;
    ZEPWaveformValues::fromPeakCache(*mPeakCache, effectiveRegions(), region.index(),
                                     double(region.length()) / double(count), count, trackOne,
                                     mTrackCount > 1 ? trackTwo : nullptr);
    ZEPWaveformValues::applyFades(effectiveRegions(), region, trackOne, mTrackCount > 1 ? trackTwo : nullptr, count);
}

// Buffers 0 and 1 are the left and right channel of one track, and the frame count comes from
// buffer 0.
void ZEPAudioEditorView::updateRealtimeAudio(const AudioBufferList* list, UInt32 track)
{
    if (!list || list->mNumberBuffers < 2 || track > 1)
        return;
    const UInt32 frames = std::min<UInt32>(list->mBuffers[0].mDataByteSize / sizeof(float) /
                                               std::max<UInt32>(list->mBuffers[0].mNumberChannels, 1),
                                           ZEPWaveformValues::kMaxFrameValues);
    ensureSampleCapacity(frames);
    std::vector<float>& out = track == 0 ? mSamples : mSamplesTrack2;
    // ensureSampleCapacity skips the second array when the view has one track, so a call for track
    // 1 must grow it here.
    if (out.size() < frames)
        out.resize(frames);
    const auto* left = static_cast<const float*>(list->mBuffers[0].mData);
    const auto* right = static_cast<const float*>(list->mBuffers[1].mData);
    for (UInt32 f = 0; f < frames; ++f) {
        const float l = std::clamp(left[f], -1.0f, 1.0f);
        const float r = std::clamp(right[f], -1.0f, 1.0f);
        // Keeps the louder channel with its sign: -0.7 and 0.5 give -0.7. On equal magnitudes the
        // right channel is taken.
        out[f] = std::fabs(l) > std::fabs(r) ? l : r;
    }
    mNumSamplesCompleted = frames;
    pushSamplesToCells();
}

// One count serves both tracks, so each array in use must already hold mNumSamplesCompleted
// values.
void ZEPAudioEditorView::pushSamplesToCells()
{
    // The base gets this frame's values, not the arrays' capacity.
    QList<TrackSamples> tracks;
    tracks.append(TrackSamples(mSamples.begin(), mSamples.begin() + mNumSamplesCompleted));
    if (mTrackCount > 1)
        tracks.append(TrackSamples(mSamplesTrack2.begin(), mSamplesTrack2.begin() + mNumSamplesCompleted));
    setSamples(tracks);
}
