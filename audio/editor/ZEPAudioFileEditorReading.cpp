// The read with edits of ZEPAudioFileEditor: the file is read chunk by chunk, each chunk
// running from one cut to the next, with the fades and silences that reach it laid over it.
#include "audio/editor/ZEPAudioFileEditor.h"

#include "audio/engine/ZEPPullAudioPlayer.h"

#include <algorithm>
#include <utility>

// How the regions combine, however they lie (overlapping, touching, nested), as the editor
// shows them:
// - A frame inside any region that acts as a cut is left out, whatever else lies over it: a
//   cut wins over a silence and over every fade. A cut acts unless the read plays regions
//   through (skipAllRegions NO, the waveform's read) and it is opened (visible) or shown
//   with both edges (the crop), or it is a crop handle no crop has moved (it holds the
//   first or the last frames of a sound without edits, which play).
// - Every frame left is scaled by each effect that lies over it, all multiplied, in list
//   order: the fade-out before each region ([index - fade length, index - 1]), the fade-in
//   after it ([end, end + fade length]) and, for a silence, its gain over [index, end] (with
//   its fades on or off: only stored settings turn them off). An opened cut that the read
//   plays through brings no fades, as the editor draws it.
// - Fades lie on frames of the file, next to their region, where the editor draws them
//   wherever no cut lies inside a fade: its merging of neighbours and its fade handles keep
//   cuts out of one another's fades. Where a collapsed cut does lie inside a fade (a cut
//   over a silence's faded edge), the frames on either side keep the gains they had before
//   the cut and the cut's own fades join them; the waveform draws them so too.
// No region's effect hides another's, so the chunks need not stop where effects begin or
// end: applyFade() lays each over the part of a chunk it covers.

namespace {

bool actsAsCut(const ZEPAudioRegion& region, SInt64 packetCount, bool skipAllRegions)
{
    return region.leavesPacketsOut(packetCount) && (skipAllRegions || !(region.visible() || region.showBoth()));
}

bool playedThrough(const ZEPAudioRegion& region, bool skipAllRegions)
{
    return !skipAllRegions && region.type() == kZEPAudioRegionCut && region.visible() && !region.showBoth();
}

// Lays the effect over [index, end] (from frame 0 at the earliest) on the samples of the
// chunk, when it reaches them; effect is rewritten to it.
void applyEffect(ZEPAudioRegion& effect, SInt64 index, SInt64 end, SInt32 fadeType, Float32 parameter,
                 const ZEPAudioRegion& chunk, const AudioBufferList& samples, UInt32 channels, UInt32 offset)
{
    index = std::max<SInt64>(index, 0);
    // Most effects lie far from the chunk: they are passed over before any region is made.
    if (fadeType == kZEPFadeNone || end < index || end < chunk.index() || index > chunk.end())
        return;
    effect.initWithIndex(index, end);
    effect.setFadeType(fadeType);
    effect.setFadeParameter(parameter);
    const UInt32 count = UInt32(chunk.length());
    for (UInt32 b = 0; b < channels; ++b)
        ZEPAudioEditor::applyFade(effect, static_cast<Float32*>(samples.mBuffers[b].mData) + offset, count, 1, chunk);
}

} // namespace

void ZEPAudioFileEditor::planChunk(ZEPAudioRegion& window, bool skipAllRegions) const
{
    const SInt64 count = totalSampleCount();
    SInt64 start = window.index();
    SInt64 end = window.end();
    // The list is sorted by index: one pass moves the start past every cut that holds it
    // (cuts that overlap or adjoin included), then finds the next cut after it.
    for (const ZEPAudioRegionRef& regionRef : std::as_const(mSkippedRegions)) {
        const ZEPAudioRegion& s = *regionRef;
        if (!actsAsCut(s, count, skipAllRegions))
            continue;
        if (s.index() <= start) {
            start = std::max(start, s.end() + 1);
            continue;
        }
        end = std::min(end, s.index() - 1);
        break;
    }
    window.initWithIndex(start, std::max(end, start - 1));
}

void ZEPAudioFileEditor::applyEffects(const ZEPAudioRegion& chunk, const AudioBufferList& samples, UInt32 offset,
                                      bool skipAllRegions)
{
    const UInt32 channels = mExtractionDescription.mChannelsPerFrame;
    ZEPAudioRegion& effect = mReusedEffectRegion;
    for (const ZEPAudioRegionRef& regionRef : std::as_const(mSkippedRegions)) {
        const ZEPAudioRegion& s = *regionRef;
        if (playedThrough(s, skipAllRegions))
            continue;
        const SInt64 fade = s.fadeLength();
        if (s.fadeEnabled() && fade > 0) {
            applyEffect(effect, s.index() - fade, s.index() - 1, s.leftFadeType(), s.fadeParameter(), chunk, samples,
                        channels, offset);
            applyEffect(effect, s.end(), s.end() + fade, s.rightFadeType(), s.fadeParameter(), chunk, samples,
                        channels, offset);
        }
        if (s.type() == kZEPAudioRegionSilence && s.length() > 0)
            applyEffect(effect, s.index(), s.end(), kZEPFadeConstantGain, s.fadeParameter(), chunk, samples,
                        channels, offset);
    }
}

OSStatus ZEPAudioFileEditor::readPackets(UInt32* packets, AudioBufferList* buffer, AudioStreamPacketDescription*,
                                         bool skipAllRegions, bool applyFade)
{
    const UInt32 channels = mExtractionDescription.mChannelsPerFrame;
    const UInt32 bytesPerPacket = mExtractionDescription.mBytesPerPacket;
    if (!packets)
        return kAudio_ParamError;
    if (!mTempExtractionBufferList || bytesPerPacket == 0) {
        *packets = 0;
        return kAudioUnitErr_Uninitialized;
    }
    if (!buffer || buffer->mNumberBuffers < channels) {
        *packets = 0;
        return kAudio_ParamError;
    }
    // Never more than the caller's buffers hold.
    UInt32 wanted = *packets;
    for (UInt32 b = 0; b < channels; ++b)
        wanted = std::min(wanted, buffer->mBuffers[b].mDataByteSize / bytesPerPacket);

    const ZEPAudioRegion* limit = mPlaybackRegion ? mPlaybackRegion.get() : mExportRegion.get();
    UInt32 delivered = 0;
    OSStatus status = noErr;
    if (!mOutOfAudio) {
        ZEPAudioRegion& w = mReusedReadRegion;
        while (delivered < wanted) {
            const SInt64 planStart = mCurReadLocation;
            const UInt32 remaining = wanted - delivered;
            w.initWithIndexLength(mCurReadLocation, remaining);
            planChunk(w, skipAllRegions);

            setReadLocation(w.index());
            // A window that starts past the end of the region being played or exported
            // ends this read: packets beyond it belong to no pass over the region.
            if (limit && w.index() > limit->end())
                break;
            if (w.length() > SInt64(remaining))
                w.setLength(remaining);
            if (limit && limit->containsLocation(w.index()) && w.end() >= limit->end())
                w.setEnd(limit->end());
            const UInt32 count = UInt32(std::clamp<SInt64>(w.length(), 0, remaining));

            if (mNeedToSetReadLocation) {
                // A failed seek ends the read with its status: nothing is read from the wrong
                // place, and the next read tries the seek again.
                status = mAudioFile->setLocationPackets(mCurReadLocation);
                if (status != noErr)
                    break;
                mNeedToSetReadLocation = false;
            }

            mTempExtractionBufferList->mNumberBuffers = channels;
            for (UInt32 b = 0; b < channels; ++b) {
                AudioBuffer& target = mTempExtractionBufferList->mBuffers[b];
                target.mNumberChannels = 1;
                target.mData = static_cast<UInt8*>(buffer->mBuffers[b].mData) + size_t(bytesPerPacket) * delivered;
                target.mDataByteSize = bytesPerPacket * count;
            }
            UInt32 read = count;
            if (count > 0) {
                status = mAudioFile->readPackets(&read, mTempExtractionBufferList, nullptr);
                if (status == kZEPAudioSourceEndOfData)
                    status = kZEPAudioSourceNoDataYet;
                read = std::min(read, count);
            }

            if (read > 0) {
                w.setLength(read);
                if (applyFade)
                    applyEffects(w, *buffer, delivered, skipAllRegions);
                mCurReadLocation += read;
                delivered += read;
            }
            if (status != noErr)
                break;
            // An empty chunk (a cut covering the window) is planned again from past the cut;
            // one that did not move on would never end.
            if (read == 0 && mCurReadLocation == planStart)
                break;
        }
    }

    *packets = delivered;
    for (UInt32 b = 0; b < channels; ++b)
        buffer->mBuffers[b].mDataByteSize = bytesPerPacket * delivered;
    // A file that fails (a seek or a read) is no end of the audio: no wrap, no out-of-audio;
    // its status goes to the caller with what came before it.
    const bool failed = status != noErr && status != kZEPAudioSourceNoDataYet && status != kZEPAudioSourceEndOfData;
    if (!failed)
        status = handleEnd(limit, delivered, status);
    if (status == kZEPAudioSourceEndOfData) {
        *packets = 0;
        buffer->mBuffers[0].mDataByteSize = 0;
    }
    mExportPacketsReturned += *packets;
    return status;
}

OSStatus ZEPAudioFileEditor::handleEnd(const ZEPAudioRegion* limit, UInt32 delivered, OSStatus status)
{
    if (mOutOfAudio) {
        // Editor playback: the player stops once it has played what it holds.
        if (mPlayer)
            mPlayer->setStopWhenEmpty(true);
        return kZEPAudioSourceEndOfData;
    }
    // Packets of the limit region are left to read.
    if (delivered > 0 && (!limit || mCurReadLocation <= limit->end()))
        return status;

    const ZEPAudioRegion* target;
    if (mOperationMode == kPlaybackMode) {
        target = mForceLoop ? limit : mPlaybackRegion.get();
    } else if (mForceLoop) {
        target = limit;
    } else {
        mOutOfAudio = true;
        return status;
    }
    const SInt64 restart = target ? target->index() : 0;
    setReadLocation(restart);
    mExportPacketsReturned = restart;
    return delivered > 0 ? noErr : status;
}
