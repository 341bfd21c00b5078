/*
 * Mixes the channels of all input buses into all output channels, with volume and crosspoint
 * gains, and meters the levels on both sides. initializeUnit numbers the channels and sizes gains,
 * meters and scratch, so it has to run before volumes can be set or a slice rendered. renderBus is
 * the way in for audio: it answers with silence at rest, reuses the last mix, or calls mix, then
 * copies out one bus. Control calls and rendering share the gains, enables and published levels as
 * relaxed atomics, since each value stands alone. The other meter state belongs to the render
 * side.
 */
#include "platform/audiounits/MatrixMixerUnit.h"

#include "platform/audiounits/Float4.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

// Mean squares below this are silence (keeps the smoothing out of denormals).
constexpr Float64 kSilentMeanSquare = 1e-20;

template <typename T>
std::unique_ptr<std::atomic<T>[]> makeAtomics(UInt32 count, T value)
{
    // Atomics cannot be copied, so the array is built first and then filled by stores.
    auto values = std::make_unique<std::atomic<T>[]>(count);
    for (UInt32 i = 0; i < count; ++i)
        values[i].store(value, kRelaxed);
    return values;
}

AudioUnitParameterValue decibels(Float64 linear, Float64 scale)
{
    // Written as a negation so that NaN takes the floor as well as zero and negative values.
    if (!(linear > 0))
        return kMatrixMixerMeterFloorDecibels;
    return std::max(kMatrixMixerMeterFloorDecibels, AudioUnitParameterValue(scale * std::log10(linear)));
}

bool isMeterParameter(AudioUnitParameterID id)
{
    return id == kMatrixMixerParam_PostAveragePower || id == kMatrixMixerParam_PostPeakHoldLevel ||
           id == kMatrixMixerParam_PostAveragePowerLinear || id == kMatrixMixerParam_PostPeakHoldLevelLinear;
}

} // namespace

MatrixMixerUnit::MatrixMixerUnit()
    : AudioUnit(AudioComponentDescription{kAudioUnitType_Mixer, kAudioUnitSubType_MatrixMixer,
                                          kAudioUnitManufacturer_System, 0, 0},
                1, 1)
{
    // A virtual call made while the base constructor runs would not reach this class, so the
    // enables of the one input and one output bus are created here.
    elementCountDidChange(kAudioUnitScope_Input, 1);
    elementCountDidChange(kAudioUnitScope_Output, 1);
}

MatrixMixerUnit::~MatrixMixerUnit() = default;

bool MatrixMixerUnit::canChangeElementCount(AudioUnitScope) const { return true; }

// The array is replaced rather than resized, so every bus of the scope is enabled again after a
// count change. For inputs, mEnabledInputs must be set along with it, because isResting trusts
// that count instead of scanning the flags.
void MatrixMixerUnit::elementCountDidChange(AudioUnitScope scope, UInt32 count)
{
    if (scope == kAudioUnitScope_Input) {
        mInputEnables = makeAtomics(count, true);
        mEnabledInputs.store(count, kRelaxed);
    } else {
        mOutputEnables = makeAtomics(count, true);
    }
}

OSStatus MatrixMixerUnit::validateStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                               const AudioStreamBasicDescription& format) const
{
    if (const OSStatus status = AudioUnit::validateStreamFormat(scope, element, format))
        return status;
    // The mix and the meters read each channel as a contiguous run of native 32-bit floats, so an
    // interleaved, integer or big-endian format cannot be let through, even when the base class
    // accepts it.
    const AudioFormatFlags required = kAudioFormatFlagIsFloat | kAudioFormatFlagIsNonInterleaved;
    if ((format.mFormatFlags & required) != required || format.mBitsPerChannel != 32 ||
        (format.mFormatFlags & kAudioFormatFlagIsBigEndian))
        return kAudioUnitErr_FormatNotSupported;
    return noErr;
}

UInt32 MatrixMixerUnit::channelCount(AudioUnitScope scope) const
{
    return scope == kAudioUnitScope_Input ? mInputChannels : scope == kAudioUnitScope_Output ? mOutputChannels : 0;
}

OSStatus MatrixMixerUnit::initializeUnit()
{
    const UInt32 inputBuses = elementCount(kAudioUnitScope_Input);
    const UInt32 outputBuses = elementCount(kAudioUnitScope_Output);
    // Buses of 2, 1 and 2 channels start at channels 0, 2 and 3 and give a total of 5. Gains and
    // meters are addressed by these numbers, not by bus.
    UInt32 inputs = 0;
    mInputBusFirstChannel.assign(inputBuses, 0);
    for (UInt32 b = 0; b < inputBuses; ++b) {
        mInputBusFirstChannel[b] = inputs;
        inputs += inputFormat(b).mChannelsPerFrame;
    }
    UInt32 outputs = 0;
    mOutputBusFirstChannel.assign(outputBuses, 0);
    for (UInt32 b = 0; b < outputBuses; ++b) {
        mOutputBusFirstChannel[b] = outputs;
        outputs += outputFormat(b).mChannelsPerFrame;
    }
    // Both totals are compared, not their product: 2 x 4 and 4 x 2 need equally many crosspoints,
    // but the index depends on the output count. With equal totals the gains stay with their
    // channel numbers, even if the channels are now grouped into other buses.
    if (!mCrosspoints || inputs != mInputChannels || outputs != mOutputChannels) {
        mCrosspoints = makeAtomics(inputs * outputs, 0.0f);
        mInputVolumes = makeAtomics(inputs, 0.0f);
        mOutputVolumes = makeAtomics(outputs, 0.0f);
        mInputMeters = std::make_unique<Meter[]>(inputs);
        mOutputMeters = std::make_unique<Meter[]>(outputs);
        mInputChannels = inputs;
        mOutputChannels = outputs;
    }
    // The meters take their timing from the first output bus.
    mSampleRate = outputBuses > 0 ? outputFormat(0).mSampleRate : 44100.0;
    // Input buses are mixed one after another, so the scratch needs room for the widest one only.
    // Output channels are all held at once, because later output buses are copied from the same
    // mix.
    UInt32 widestInput = 0;
    for (UInt32 b = 0; b < inputBuses; ++b)
        widestInput = std::max(widestInput, inputFormat(b).mChannelsPerFrame);
    mInputSamples.assign(size_t(widestInput) * maxFramesPerSlice(), 0.0f);
    mOutputSamples.assign(size_t(outputs) * maxFramesPerSlice(), 0.0f);
    // Forces updateBallistics to compute again: the sample rate may have changed while the slice
    // size stayed the same.
    mBallisticsFrames = 0;
    resetState();
    return noErr;
}

// Drops the cached mix and the resting state along with the meters, so the next render has to mix.
// The tests for null arrays let it run before the first initialisation.
void MatrixMixerUnit::resetState()
{
    mMixIsCached = false;
    mResting = false;
    // The published levels too: a meter at rest is not measured again, so it would go on
    // showing what it read before.
    const auto reset = [](Meter& meter) {
        meter.meanSquare = 0, meter.peak = 0, meter.holdFramesLeft = 0;
        meter.publishedMeanSquare.store(0, kRelaxed);
        meter.publishedPeak.store(0, kRelaxed);
    };
    for (UInt32 c = 0; mInputMeters && c < mInputChannels; ++c)
        reset(mInputMeters[c]);
    for (UInt32 c = 0; mOutputMeters && c < mOutputChannels; ++c)
        reset(mOutputMeters[c]);
}

// Gives the gain an element addresses, or null if it is out of range. In input and output scope
// the element is a channel number. In global scope it packs the input channel into the high 16
// bits and the output channel into the low 16, where 0xFFFF stands for no particular channel.
std::atomic<Float32>* MatrixMixerUnit::volumeFor(AudioUnitScope scope, AudioUnitElement element) const
{
    if (scope == kAudioUnitScope_Input)
        return element < mInputChannels ? &mInputVolumes[element] : nullptr;
    if (scope == kAudioUnitScope_Output)
        return element < mOutputChannels ? &mOutputVolumes[element] : nullptr;
    if (scope != kAudioUnitScope_Global)
        return nullptr;
    const UInt32 in = element >> 16;
    const UInt32 out = element & 0xFFFF;
    // The master must be tested first, since its element also matches both of the tests that
    // follow.
    if (in == 0xFFFF && out == 0xFFFF)
        return &mMasterVolume;
    if (in == 0xFFFF)
        return out < mOutputChannels ? &mOutputVolumes[out] : nullptr;
    if (out == 0xFFFF)
        return in < mInputChannels ? &mInputVolumes[in] : nullptr;
    // With 4 output channels, element 0x00020001 is input 2 to output 1, stored at 2 * 4 + 1 = 9.
    if (in < mInputChannels && out < mOutputChannels)
        return &mCrosspoints[in * mOutputChannels + out];
    return nullptr;
}

// The element is a channel number here too, and the global scope has no meters.
const MatrixMixerUnit::Meter* MatrixMixerUnit::meterFor(AudioUnitScope scope, AudioUnitElement element) const
{
    if (scope == kAudioUnitScope_Input && element < mInputChannels)
        return &mInputMeters[element];
    if (scope == kAudioUnitScope_Output && element < mOutputChannels)
        return &mOutputMeters[element];
    return nullptr;
}

OSStatus MatrixMixerUnit::getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                       AudioUnitParameterValue* outValue) const
{
    if (!outValue)
        return kAudio_ParamError;
    // Enables are the one parameter addressed by bus. They exist from construction on, so they are
    // answered before the check for initialisation.
    if (id == kMatrixMixerParam_Enable) {
        if (scope == kAudioUnitScope_Input && element < elementCount(scope))
            *outValue = mInputEnables[element].load(kRelaxed) ? 1.0f : 0.0f;
        else if (scope == kAudioUnitScope_Output && element < elementCount(scope))
            *outValue = mOutputEnables[element].load(kRelaxed) ? 1.0f : 0.0f;
        else
            return kAudioUnitErr_InvalidElement;
        return noErr;
    }
    if (id != kMatrixMixerParam_Volume && !isMeterParameter(id))
        return kAudioUnitErr_InvalidParameter;
    // The crosspoints are created together with the volumes and meters, so this one pointer tells
    // whether any of them exist.
    if (!mCrosspoints)
        return kAudioUnitErr_Uninitialized;
    if (id == kMatrixMixerParam_Volume) {
        const std::atomic<Float32>* volume = volumeFor(scope, element);
        if (!volume)
            return kAudioUnitErr_InvalidElement;
        *outValue = volume->load(kRelaxed);
        return noErr;
    }
    const Meter* meter = meterFor(scope, element);
    if (!meter)
        return kAudioUnitErr_InvalidElement;
    // The published levels keep their last values when metering is switched off, so the flag
    // decides here whether they are shown.
    const bool metering = mMetering.load(kRelaxed);
    const Float64 meanSquare = metering ? meter->publishedMeanSquare.load(kRelaxed) : 0.0;
    const Float64 peak = metering ? meter->publishedPeak.load(kRelaxed) : 0.0;
    switch (id) {
    case kMatrixMixerParam_PostAveragePower:
        *outValue = decibels(meanSquare, 10.0);
        break;
    case kMatrixMixerParam_PostPeakHoldLevel:
        *outValue = decibels(peak, 20.0);
        break;
    case kMatrixMixerParam_PostAveragePowerLinear:
        *outValue = AudioUnitParameterValue(meanSquare);
        break;
    // Only the linear peak is left, because other ids were turned away above.
    default:
        *outValue = AudioUnitParameterValue(peak);
        break;
    }
    return noErr;
}

OSStatus MatrixMixerUnit::setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                       AudioUnitParameterValue value)
{
    // A NaN or infinite gain would spread into every output channel it reaches.
    if (!std::isfinite(value))
        return kAudioUnitErr_InvalidPropertyValue;
    if (id == kMatrixMixerParam_Enable) {
        if (scope == kAudioUnitScope_Input && element < elementCount(scope)) {
            const bool enabled = value != 0.0f;
            // The exchange returns the old flag, so enabling a bus twice counts it once. Adding
            // UInt32(-1) wraps around to subtract one: 3 becomes 2.
            if (mInputEnables[element].exchange(enabled, kRelaxed) != enabled)
                mEnabledInputs.fetch_add(enabled ? 1u : UInt32(-1), kRelaxed);
        } else if (scope == kAudioUnitScope_Output && element < elementCount(scope))
            mOutputEnables[element].store(value != 0.0f, kRelaxed);
        else
            return kAudioUnitErr_InvalidElement;
        return noErr;
    }
    if (isMeterParameter(id))
        return kAudioUnitErr_PropertyNotWritable;
    if (id != kMatrixMixerParam_Volume)
        return kAudioUnitErr_InvalidParameter;
    if (!mCrosspoints)
        return kAudioUnitErr_Uninitialized;
    std::atomic<Float32>* volume = volumeFor(scope, element);
    if (!volume)
        return kAudioUnitErr_InvalidElement;
    // Any finite gain is taken as it is: a negative one inverts the signal, one above 1 amplifies
    // it. It is heard from the next mix on, so output buses still served from the cached mix keep
    // the old gain.
    volume->store(value, kRelaxed);
    return noErr;
}

// The linear meter forms are not listed, though getParameter answers them. Crosspoints and the
// master both come under the volume of the global scope.
std::vector<AudioUnitParameterID> MatrixMixerUnit::parameterList(AudioUnitScope scope) const
{
    if (scope == kAudioUnitScope_Global)
        return {kMatrixMixerParam_Volume};
    if (scope == kAudioUnitScope_Input || scope == kAudioUnitScope_Output)
        return {kMatrixMixerParam_Volume, kMatrixMixerParam_Enable, kMatrixMixerParam_PostAveragePower,
                kMatrixMixerParam_PostPeakHoldLevel};
    return {};
}

OSStatus MatrixMixerUnit::getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                      void* outData, UInt32* ioDataSize) const
{
    if (id != kAudioUnitProperty_MeteringMode)
        return AudioUnit::getProperty(id, scope, element, outData, ioDataSize);
    if (scope != kAudioUnitScope_Global)
        return kAudioUnitErr_InvalidScope;
    return answerProperty(UInt32(mMetering.load() ? 1 : 0), outData, ioDataSize);
}

OSStatus MatrixMixerUnit::setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                      const void* data, UInt32 dataSize)
{
    if (id != kAudioUnitProperty_MeteringMode)
        return AudioUnit::setProperty(id, scope, element, data, dataSize);
    if (scope != kAudioUnitScope_Global)
        return kAudioUnitErr_InvalidScope;
    UInt32 mode = 0;
    if (!takeProperty(mode, data, dataSize))
        return kAudioUnitErr_InvalidPropertyValue;
    // Only a change from off to on asks for a reset, so repeating the call leaves running meters
    // alone. The reset itself is left to mix, because the meters' working fields are not atomic
    // and belong to the render thread.
    if (mode != 0 && !mMetering.exchange(true))
        mMetersNeedReset.store(true);
    if (mode == 0)
        mMetering.store(false);
    return noErr;
}

bool MatrixMixerUnit::isResting() const
{
    // mResting only describes the last mix. The count catches an input enabled since then, and a
    // pending reset has to reach mix to be carried out.
    return mResting && mEnabledInputs.load(kRelaxed) == 0 && !mMetersNeedReset.load(kRelaxed);
}

OSStatus MatrixMixerUnit::renderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp,
                                    UInt32 outputBus, UInt32 frames, AudioBufferList* ioData)
{
    // The mix that set mResting pulled no input, so this also holds for output buses still to be
    // rendered at its time stamp.
    if (isResting()) {
        for (UInt32 c = 0; c < ioData->mNumberBuffers; ++c) {
            AudioBuffer& buffer = ioData->mBuffers[c];
            if (buffer.mData)
                std::memset(buffer.mData, 0, size_t(frames) * sizeof(Float32));
            buffer.mDataByteSize = frames * UInt32(sizeof(Float32));
        }
        ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;
        return noErr;
    }
    const bool timed = timeStamp.mFlags & kAudioTimeStampSampleTimeValid;
    // With two output buses rendered at sample time 512, the first call mixes and the second only
    // copies. A slice without a valid sample time cannot be recognised again, so it is mixed on
    // every call.
    if (!(mMixIsCached && timed && timeStamp.mSampleTime == mCachedSampleTime && frames == mCachedFrames)) {
        mix(timeStamp, frames);
        mMixIsCached = timed;
        mCachedSampleTime = timeStamp.mSampleTime;
        mCachedFrames = frames;
    }
    const UInt32 first = mOutputBusFirstChannel[outputBus];
    // The caller may pass fewer buffers than the bus has channels; the smaller count bounds the
    // copy.
    const UInt32 channels = std::min(outputFormat(outputBus).mChannelsPerFrame, ioData->mNumberBuffers);
    const size_t stride = maxFramesPerSlice();
    for (UInt32 c = 0; c < channels; ++c) {
        AudioBuffer& buffer = ioData->mBuffers[c];
        if (buffer.mData)
            std::memcpy(buffer.mData, mOutputSamples.data() + (first + c) * stride, size_t(frames) * sizeof(Float32));
        buffer.mDataByteSize = frames * UInt32(sizeof(Float32));
    }
    return noErr;
}

void MatrixMixerUnit::mix(const AudioTimeStamp& timeStamp, UInt32 frames)
{
    const size_t stride = maxFramesPerSlice();
    const bool metering = mMetering.load(kRelaxed);
    if (metering) {
        // The reset comes before any measuring, so the levels of an earlier metering period do not
        // leak into this slice. It also clears mMixIsCached, which renderBus sets again after mix
        // returns.
        if (mMetersNeedReset.exchange(false))
            resetState();
        updateBallistics(frames);
    }
    // Only the frames of this slice: the scratch holds the largest slice there can be.
    for (UInt32 out = 0; out < mOutputChannels; ++out)
        std::fill_n(mOutputSamples.data() + out * stride, frames, 0.0f);

    const auto atRest = [](const Meter& meter) { return meter.meanSquare == 0 && meter.peak == 0; };
    // Stays true only if no input is pulled and, while metering, every meter visited has fallen to
    // zero.
    bool resting = true;
    const UInt32 inputBuses = elementCount(kAudioUnitScope_Input);
    for (UInt32 bus = 0; bus < inputBuses; ++bus) {
        const UInt32 first = mInputBusFirstChannel[bus];
        const UInt32 channels = inputFormat(bus).mChannelsPerFrame;
        // A disabled bus costs nothing once its meters have fallen to rest: a board keeps
        // an input for each sound that may play, most of them off most of the time.
        if (!mInputEnables[bus].load(kRelaxed) || !hasInput(bus)) {
            for (UInt32 c = 0; metering && c < channels; ++c) {
                settle(mInputMeters[first + c], frames);
                resting = resting && atRest(mInputMeters[first + c]);
            }
            continue;
        }
        // Set before the pull, so a failing input still keeps the mixer awake and is tried again
        // in the next slice.
        resting = false;
        // The buffer list lives on the stack and points into the scratch, so pulling needs no
        // allocation here.
        StackAudioBufferList<64> list;
        list.mNumberBuffers = std::min<UInt32>(channels, 64);
        for (UInt32 c = 0; c < list.mNumberBuffers; ++c) {
            Float32* samples = mInputSamples.data() + c * stride;
            list.mBuffers[c] = AudioBuffer{1, frames * UInt32(sizeof(Float32)), samples};
        }
        AudioUnitRenderActionFlags flags = 0;
        if (pullInput(bus, flags, timeStamp, frames, list.list()) != noErr) {
            for (UInt32 c = 0; metering && c < channels; ++c)
                settle(mInputMeters[first + c], frames);
            continue;
        }
        for (UInt32 c = 0; c < channels; ++c) {
            const UInt32 in = first + c;
            const Float32* samples = mInputSamples.data() + c * stride;
            const Float32 inputGain = mInputVolumes[in].load(kRelaxed);
            // Measured ahead of the skip for zero gain, so the meter of a muted channel goes on
            // falling instead of freezing.
            if (metering)
                measure(mInputMeters[in], samples, frames, inputGain);
            if (inputGain == 0.0f)
                continue;
            for (UInt32 out = 0; out < mOutputChannels; ++out) {
                const Float32 gain = inputGain * mCrosspoints[in * mOutputChannels + out].load(kRelaxed);
                // Most crosspoints of a routing matrix tend to be zero, and skipping them saves a
                // pass over the slice for each. A gain of exactly 1 saves the multiplication.
                if (gain == 0.0f)
                    continue;
                Float32* sum = mOutputSamples.data() + out * stride;
                if (gain == 1.0f) {
                    for (UInt32 i = 0; i < frames; ++i)
                        sum[i] += samples[i];
                } else {
                    for (UInt32 i = 0; i < frames; ++i)
                        sum[i] += gain * samples[i];
                }
            }
        }
    }

    const Float32 master = mMasterVolume.load(kRelaxed);
    const UInt32 outputBuses = elementCount(kAudioUnitScope_Output);
    for (UInt32 bus = 0; bus < outputBuses; ++bus) {
        const bool enabled = mOutputEnables[bus].load(kRelaxed);
        const UInt32 first = mOutputBusFirstChannel[bus];
        for (UInt32 c = 0; c < outputFormat(bus).mChannelsPerFrame; ++c) {
            const UInt32 out = first + c;
            Float32* samples = mOutputSamples.data() + out * stride;
            // A disabled output bus is treated as gain 0, which overwrites whatever was summed
            // into its channels.
            const Float32 gain = enabled ? mOutputVolumes[out].load(kRelaxed) * master : 0.0f;
            if (gain == 0.0f)
                std::fill_n(samples, frames, 0.0f);
            else if (gain != 1.0f)
                for (UInt32 i = 0; i < frames; ++i)
                    samples[i] *= gain;
            if (metering) {
                // The samples already carry the output gain, so the meter must not apply it a
                // second time.
                measure(mOutputMeters[out], samples, frames, 1.0f);
                resting = resting && atRest(mOutputMeters[out]);
            }
        }
    }
    mResting = resting;
}

// Works out how far the meters move in one slice, and repeats the exp and pow only when the slice
// size changes. For 480 frames at 48000 Hz the average moves about 3.3 % of the way to the new
// level, the peak is multiplied by about 0.977 (0.2 dB down), and the hold lasts 24000 frames.
void MatrixMixerUnit::updateBallistics(UInt32 frames)
{
    if (frames == mBallisticsFrames)
        return;
    mBallisticsFrames = frames;
    // The exponential makes the smoothing independent of slice size: two slices of 240 frames move
    // the average as far towards a steady level as one of 480.
    mAverageCoefficient = 1.0 - std::exp(-Float64(frames) / (kAveragePowerSeconds * mSampleRate));
    mPeakReleaseFactor =
        Float32(std::pow(10.0, -kPeakReleaseDecibelsPerSecond / 20.0 * Float64(frames) / mSampleRate));
    mPeakHoldFrames = UInt32(kPeakHoldSeconds * mSampleRate);
}

void MatrixMixerUnit::settle(Meter& meter, UInt32 frames)
{
    if (meter.meanSquare == 0 && meter.peak == 0)
        return; // at rest, and published so by the slice that brought it there
    // Null samples leave the sum and peak at zero, so only the fall is applied.
    measure(meter, nullptr, frames, 0.0f);
}

// Folds one slice into a meter in three steps: find its sum of squares and peak, move the smoothed
// values, publish them. updateBallistics must have run for this slice size.
void MatrixMixerUnit::measure(Meter& meter, const Float32* samples, UInt32 frames, Float32 gain)
{
    Float64 sumOfSquares = 0;
    Float32 peak = 0;
    if (samples && gain != 0.0f && frames > 0) {
        // Eight running sums and peaks side by side, in vector registers: one running sum
        // would wait on each addition before the next (a board meters 64 channels a slice).
        Float4 sums[2] = {};
        Float4 peaks[2] = {};
        // Of 100 frames, 96 go through the vector loop and the last 4 through the plain loop
        // below.
        const size_t whole = frames - frames % 8;
        for (size_t i = 0; i < whole; i += 8) {
            for (size_t half = 0; half < 2; ++half) {
                Float4 block;
                // Copied rather than cast, since the samples need not be aligned for a vector.
                std::memcpy(&block, samples + i + 4 * half, sizeof block);
                sums[half] += block * block;
                // The absolute value, lane by lane: the larger of each sample and its negation.
                const Float4 negated = -block;
                const Float4 magnitude = block < negated ? negated : block;
                peaks[half] = peaks[half] < magnitude ? magnitude : peaks[half];
            }
        }
        Float32 sum = 0;
        for (int lane = 0; lane < 4; ++lane) {
            sum += sums[0][lane] + sums[1][lane];
            peak = std::max({peak, peaks[0][lane], peaks[1][lane]});
        }
        for (size_t i = whole; i < frames; ++i) {
            sum += samples[i] * samples[i];
            peak = std::max(peak, std::fabs(samples[i]));
        }
        // Applying the gain afterwards avoids a multiplication per sample. Power scales with its
        // square, so a gain of -0.5 quarters the sum and, through fabs, halves the peak.
        sumOfSquares = Float64(sum) * gain * gain;
        peak *= std::fabs(gain);
    }
    const Float64 sliceMeanSquare = frames > 0 ? sumOfSquares / frames : 0.0;
    meter.meanSquare += mAverageCoefficient * (sliceMeanSquare - meter.meanSquare);
    // Exponential decay would not reach zero soon by itself, and the resting tests compare with
    // exactly zero. From a mean square of 1 it takes about 14 seconds of silence to get here.
    if (meter.meanSquare < kSilentMeanSquare)
        meter.meanSquare = 0;
    // An equal peak counts too, so a steady tone keeps renewing its hold.
    if (peak >= meter.peak) {
        meter.peak = peak;
        meter.holdFramesLeft = mPeakHoldFrames;
    } else if (meter.holdFramesLeft > frames) {
        meter.holdFramesLeft -= frames;
    } else {
        meter.holdFramesLeft = 0;
        // The fall stops at the peak of the current slice, so the meter does not read below what
        // is sounding.
        meter.peak = std::max(peak, meter.peak * mPeakReleaseFactor);
        if (meter.peak < 1e-9f)
            meter.peak = 0;
    }
    meter.publishedMeanSquare.store(Float32(meter.meanSquare), kRelaxed);
    meter.publishedPeak.store(meter.peak, kRelaxed);
}
