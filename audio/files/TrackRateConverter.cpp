/*
 * Reads one sound track and hands out its frames at another rate, or straight through when there
 * is nothing to convert. The constructor reduces the two rates to a small ratio and prepares the
 * filter weights. A read then works in passes: holdTrackFrames slides a window of decoded track
 * frames forward, and convertFrame sums the weighted window for each output frame. The window, its
 * start and the track's own read position belong together, so a move backwards has to go through
 * seek, which empties the window and repositions the track.
 */
#include "audio/files/TrackRateConverter.h"

#include "platform/audiounits/WindowedSincKernel.h"
#include "platform/codecs/AudioFileReader.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr int kZeroCrossings = 32;
constexpr int kTableSteps = 512;  // kernel values a zero crossing, linearly interpolated between
constexpr double kKaiserBeta = 9; // side lobes near -90 dB
// The pass band ends short of the Nyquist frequency, so that the filter's transition (its
// width set by the zero crossings) lies below it.
constexpr double kCutoff = 0.95;
// Track frames a pass of a read converts from, beside the filter's reach: bounds the window.
constexpr SInt64 kPassTrackFrames = 8192;
// The most weights kept for all phases (1 MB); rates of more phases weigh each frame anew.
constexpr SInt64 kMostPhaseWeights = 256 * 1024;

// The windowed sinc every converter weighs with.
const WindowedSincKernel& sharedKernel()
{
    static const WindowedSincKernel kernel(kZeroCrossings, kTableSteps, kKaiserBeta);
    return kernel;
}

} // namespace

TrackRateConverter::TrackRateConverter(AudioFileReader* track, Float64 outputRate) : mTrack(track)
{
    const SInt64 trackRate = std::llround(track->dataFormat().mSampleRate);
    const SInt64 rate = std::llround(outputRate);
    mTrackFrames = track->packetTable().mNumberValidFrames;
    mFrameCount = mTrackFrames;
    // A rate that rounds to zero or less also passes through, as no ratio can be formed from it.
    // From 48000 to 44100 Hz the divisor is 300, which gives mStep 160 and mScale 147.
    if (trackRate > 0 && rate > 0 && trackRate != rate) {
        const SInt64 divisor = std::gcd(trackRate, rate);
        mStep = trackRate / divisor;
        mScale = rate / divisor;
        mPassThrough = false;
        // Adding half the divisor first rounds to the nearest frame: 48000 track frames give
        // (14112000 + 160) / 320 = 44100.
        mFrameCount = (2 * mTrackFrames * mScale + mStep) / (2 * mStep);
        mCutoff = kCutoff * std::min(1.0, double(rate) / double(trackRate));
        // A lower cut-off stretches the sinc, so its 32 crossings span more track frames: 0.95 x
        // 44100 / 48000 is about 0.873, which makes the half width 37.
        mHalfWidth = SInt64(std::ceil(kZeroCrossings / mCutoff));
        const SInt64 taps = 2 * mHalfWidth;
        if (mScale * taps <= kMostPhaseWeights) {
            mPhaseWeights.resize(size_t(mScale * taps));
            for (SInt64 phase = 0; phase < mScale; ++phase)
                phaseWeights(phase, mPhaseWeights.data() + phase * taps);
        } else {
            mWeights.resize(size_t(taps));
        }
    }
    seek(0);
}

OSStatus TrackRateConverter::seek(SInt64 frame)
{
    frame = std::clamp<SInt64>(frame, 0, mFrameCount);
    mPosition = frame;
    if (mPassThrough)
        return mTrack->seek(frame);
    mLeft.clear();
    mRight.clear();
    // The empty window starts at the first frame the filter needs: output frame 147 stands at
    // track frame 160, so with a half width of 37 it starts at 124.
    mWindowStart = std::clamp<SInt64>(frame * mStep / mScale - mHalfWidth + 1, 0, mTrackFrames);
    return mTrack->seek(mWindowStart);
}

OSStatus TrackRateConverter::read(UInt32* ioFrames, float* left, float* right)
{
    if (mPassThrough) {
        const OSStatus status = mTrack->read(ioFrames, left, right);
        mPosition += *ioFrames;
        return status;
    }
    const SInt64 wanted = std::min<SInt64>(*ioFrames, mFrameCount - mPosition);
    // A steep downward ratio can divide to zero, and a pass of no frames would never end the loop.
    const SInt64 perPass = std::max<SInt64>(1, kPassTrackFrames * mScale / mStep);
    SInt64 delivered = 0;
    while (delivered < wanted) {
        const SInt64 count = std::min(wanted - delivered, perPass);
        const SInt64 first = mPosition;
        const SInt64 last = mPosition + count - 1;
        const OSStatus status = holdTrackFrames(std::max<SInt64>(0, first * mStep / mScale - mHalfWidth + 1),
                                                std::min(mTrackFrames - 1, last * mStep / mScale + mHalfWidth));
        if (status != noErr) {
            *ioFrames = UInt32(delivered);
            return status;
        }
        for (SInt64 n = first; n <= last; ++n)
            convertFrame(n, left, right, size_t(delivered + n - first));
        // Both advance only after a converted pass, so the count and the position still agree when
        // a later pass fails.
        delivered += count;
        mPosition += count;
    }
    *ioFrames = UInt32(delivered);
    return noErr;
}

OSStatus TrackRateConverter::holdTrackFrames(SInt64 from, SInt64 to)
{
    const SInt64 drop = std::clamp<SInt64>(from - mWindowStart, 0, SInt64(mLeft.size()));
    mLeft.erase(mLeft.begin(), mLeft.begin() + drop);
    mRight.erase(mRight.begin(), mRight.begin() + drop);
    mWindowStart += drop;
    if (from > mWindowStart) {
        // Nothing held reaches that far: the track goes there.
        if (const OSStatus status = mTrack->seek(from))
            return status;
        mWindowStart = from;
    }
    const size_t held = mLeft.size();
    const SInt64 more = to + 1 - (mWindowStart + SInt64(held));
    if (more <= 0)
        return noErr;
    mLeft.resize(held + size_t(more));
    mRight.resize(held + size_t(more));
    UInt32 frames = UInt32(more);
    const OSStatus status = mTrack->read(&frames, mLeft.data() + held, mRight.data() + held);
    // Cut back to what arrived, even on an error, so that no undecoded frames count as held.
    mLeft.resize(held + frames);
    mRight.resize(held + frames);
    if (status != noErr)
        return status;
    // The reader delivers every frame it counted, or says why not.
    return frames == UInt32(more) ? noErr : kAudioFileInvalidFileError;
}

void TrackRateConverter::phaseWeights(SInt64 phase, float* weights) const
{
    sharedKernel().weights(double(phase) / double(mScale), mCutoff, 2 * mHalfWidth, weights);
}

void TrackRateConverter::convertFrame(SInt64 n, float* left, float* right, size_t at)
{
    const SInt64 position = n * mStep;
    // At 160 / 147, output frame 1 stands at track frame 1 with phase 13, about 0.088 of a frame
    // further on.
    const SInt64 phase = position % mScale;
    const SInt64 taps = 2 * mHalfWidth;
    const float* weights = mWeights.data();
    if (mPhaseWeights.empty())
        phaseWeights(phase, mWeights.data());
    else
        weights = mPhaseWeights.data() + phase * taps;
    // Frames outside the track are silence.
    const SInt64 first = position / mScale - mHalfWidth + 1;
    const SInt64 from = std::max<SInt64>(first, 0);
    const SInt64 to = std::min(first + taps - 1, mTrackFrames - 1);
    float sumLeft = 0, sumRight = 0;
    if (from <= to) {
        // Weights that fall before the track's start are skipped: for output frame 0 with a half
        // width of 37, first is -36 and the sum begins at weight 36.
        const float* weight = weights + (from - first);
        const float* heldLeft = mLeft.data() + (from - mWindowStart);
        const float* heldRight = mRight.data() + (from - mWindowStart);
        for (SInt64 i = 0; i <= to - from; ++i) {
            sumLeft += weight[i] * heldLeft[i];
            sumRight += weight[i] * heldRight[i];
        }
    }
    left[at] = sumLeft;
    right[at] = sumRight;
}
