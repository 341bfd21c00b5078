/*
 * Drives a matrix mixer slice by slice and checks the mixed samples, how often the inputs are
 * pulled, the meters and the error codes. Bus counts, formats and slice size are set before
 * initialize, which fixes them; volumes come after it, because they are refused earlier. On its
 * way out a sample is multiplied by its input channel's volume, a crosspoint, the output channel's
 * volume and the master. Time passes only through the sample time given to render, so many seconds
 * of meter decay are played by rendering slices in a loop, without real waiting.
 */
#include "platform/audiounits/MatrixMixerUnit.h"

#include "UnitTestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace unittest;

namespace {

// A matrix mixer of two stereo input buses fed by constants and one or two stereo outputs.
struct MixerFixture {
    // Counts and slice size have to be set before initialize. The checks are EXPECT rather than
    // ASSERT because a fatal assertion returns from its function, which a constructor does not
    // allow.
    explicit MixerFixture(UInt32 outputBuses = 1, UInt32 maxFrames = 512)
    {
        EXPECT_EQ(mixer.setElementCount(kAudioUnitScope_Input, 2), noErr);
        EXPECT_EQ(mixer.setElementCount(kAudioUnitScope_Output, outputBuses), noErr);
        EXPECT_EQ(mixer.setMaxFramesPerSlice(maxFrames), noErr);
        inputs[0].value = 0.1f; // channel 0 = 0.1, channel 1 = 0.35
        inputs[1].value = 0.2f; // channel 2 = 0.2, channel 3 = 0.45
        // The callback leads back to the input object in this fixture, whose pulls count the tests
        // read, so a fixture has to stay where it was built.
        for (UInt32 bus = 0; bus < 2; ++bus)
            EXPECT_EQ(mixer.setRenderCallback(bus, inputs[bus].callback()), noErr);
        EXPECT_EQ(mixer.initialize(), noErr);
    }
    OSStatus volume(AudioUnitScope scope, AudioUnitElement element, Float32 value)
    {
        return mixer.setParameter(kMatrixMixerParam_Volume, scope, element, value);
    }
    Float32 read(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element)
    {
        // Starting at -1 keeps a failed read from passing for silence, which is 0.
        AudioUnitParameterValue value = -1;
        EXPECT_EQ(mixer.getParameter(id, scope, element, &value), noErr);
        return value;
    }
    MatrixMixerUnit mixer;
    ConstantInput inputs[2];
};

} // namespace

TEST(MatrixMixerUnit, VolumeElementsAddressCrosspointsChannelsAndMaster)
{
    // A volume element in the global scope packs the input channel into the upper 16 bits and the
    // output channel into the lower 16, with 0xFFFF standing for no particular channel on that
    // side. Channels are counted across buses, so (3 << 16) | 1 is the second channel of input bus
    // 1 going to the second output channel.
    MatrixMixerUnit uninitialized;
    EXPECT_EQ(uninitialized.setParameter(kMatrixMixerParam_Volume, kAudioUnitScope_Global, 0, 1.0f),
              kAudioUnitErr_Uninitialized);
    EXPECT_EQ(uninitialized.setParameter(kMatrixMixerParam_Enable, kAudioUnitScope_Input, 0, 0.0f), noErr);

    MixerFixture f;
    EXPECT_EQ(f.mixer.channelCount(kAudioUnitScope_Input), 4u);
    EXPECT_EQ(f.mixer.channelCount(kAudioUnitScope_Output), 2u);
    // A value is written through the global scope and read back through the scope named here,
    // which shows that both addresses reach the same volume.
    struct Case {
        AudioUnitElement globalElement;
        AudioUnitScope readScope;
        AudioUnitElement readElement;
    };
    const Case cases[] = {
        {(3u << 16) | 1, kAudioUnitScope_Global, (3u << 16) | 1}, // crosspoint
        {(2u << 16) | 0xFFFF, kAudioUnitScope_Input, 2},         // input channel volume
        {0xFFFF0001, kAudioUnitScope_Output, 1},                 // output channel volume
        {0xFFFFFFFF, kAudioUnitScope_Global, 0xFFFFFFFF},        // master
    };
    Float32 value = 0.125f;
    for (const Case& c : cases) {
        // The cases get 0.375, 0.625, 0.875 and 1.125: different, so that a value left by an
        // earlier case cannot pass, and exact in binary, so that they can be compared with
        // EXPECT_EQ.
        value += 0.25f;
        ASSERT_EQ(f.volume(kAudioUnitScope_Global, c.globalElement, value), noErr);
        EXPECT_EQ(f.read(kMatrixMixerParam_Volume, c.readScope, c.readElement), value) << std::hex << c.globalElement;
    }
    // Each element is one past the end: four input channels are numbered 0 to 3 and two output
    // channels 0 to 1.
    for (const auto& [scope, element] : {std::pair{kAudioUnitScope_Global, (4u << 16) | 0},
                                         std::pair{kAudioUnitScope_Global, (0u << 16) | 2},
                                         std::pair{kAudioUnitScope_Input, 4u}, std::pair{kAudioUnitScope_Output, 2u}})
        EXPECT_EQ(f.volume(scope, element, 1.0f), kAudioUnitErr_InvalidElement) << std::hex << element;
    // Enable counts buses where Volume counts channels: element 2 is a valid input channel, but
    // with two input buses there is no bus 2.
    EXPECT_EQ(f.mixer.setParameter(kMatrixMixerParam_Enable, kAudioUnitScope_Input, 2, 1.0f),
              kAudioUnitErr_InvalidElement);
    EXPECT_EQ(f.mixer.setParameter(kMatrixMixerParam_PostAveragePower, kAudioUnitScope_Input, 0, 1.0f),
              kAudioUnitErr_PropertyNotWritable);
}

TEST(MatrixMixerUnit, MixesThroughEveryGainAndHonoursBusEnables)
{
    MixerFixture f;
    const Float32 inputVolume[4] = {1.0f, 0.5f, 2.0f, 1.0f};
    for (UInt32 c = 0; c < 4; ++c)
        f.volume(kAudioUnitScope_Input, c, inputVolume[c]);
    f.volume(kAudioUnitScope_Global, (0u << 16) | 0, 1.0f);
    f.volume(kAudioUnitScope_Global, (1u << 16) | 1, 1.0f);
    f.volume(kAudioUnitScope_Global, (2u << 16) | 0, 0.5f);
    f.volume(kAudioUnitScope_Global, (3u << 16) | 1, 1.0f);
    // Input channel 3 now feeds both outputs. Crosspoints that are not set, such as channel 1 to
    // the left, are expected to add nothing.
    f.volume(kAudioUnitScope_Global, (3u << 16) | 0, 0.25f);
    f.volume(kAudioUnitScope_Output, 0, 1.0f);
    f.volume(kAudioUnitScope_Output, 1, 0.5f);
    f.volume(kAudioUnitScope_Global, kMatrixMixerMasterElement, 2.0f);

    const Float32 in[4] = {0.1f, 0.35f, 0.2f, 0.45f};
    // With the numbers put in, left is 2 * (0.1 + 0.2 + 0.1125) = 0.825 and right is 2 * 0.5 *
    // (0.175 + 0.45) = 0.625. Without bus 1 they come to 0.2 and 0.175.
    const Float32 left = 2.0f * 1.0f * (in[0] * 1.0f + in[2] * 2.0f * 0.5f + in[3] * 0.25f);
    const Float32 right = 2.0f * 0.5f * (in[1] * 0.5f + in[3] * 1.0f);
    const Float32 leftWithoutBus1 = 2.0f * in[0];
    const Float32 rightWithoutBus1 = 2.0f * 0.5f * in[1] * 0.5f;

    StereoBuffers out(256);
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp time = timeAt(0);
    ASSERT_EQ(f.mixer.render(&flags, &time, 0, 256, out.list()), noErr);
    EXPECT_NEAR(out.samples[0][0], left, 1e-6);
    EXPECT_NEAR(out.samples[1][255], right, 1e-6);

    f.mixer.setParameter(kMatrixMixerParam_Enable, kAudioUnitScope_Input, 1, 0.0f);
    // The time moves on by one slice, since inputs are pulled once per time stamp: at the old time
    // even an enabled input would not be pulled again, and the count below would prove nothing.
    time = timeAt(256);
    ASSERT_EQ(f.mixer.render(&flags, &time, 0, 256, out.list()), noErr);
    EXPECT_EQ(f.inputs[1].pulls, 1) << "a disabled input is not pulled";
    EXPECT_NEAR(out.samples[0][10], leftWithoutBus1, 1e-6);
    EXPECT_NEAR(out.samples[1][10], rightWithoutBus1, 1e-6);

    // The element is output bus 0, not a channel, so both of its channels go silent.
    f.mixer.setParameter(kMatrixMixerParam_Enable, kAudioUnitScope_Output, 0, 0.0f);
    time = timeAt(512);
    ASSERT_EQ(f.mixer.render(&flags, &time, 0, 256, out.list()), noErr);
    EXPECT_EQ(out.samples[0][0], 0.0f);
    EXPECT_EQ(out.samples[1][0], 0.0f);
}

TEST(MatrixMixerUnit, PullsEachInputOncePerTimeStampForAllOutputBuses)
{
    MixerFixture f(2);
    f.volume(kAudioUnitScope_Global, kMatrixMixerMasterElement, 1.0f);
    // Two stereo output buses make four output channels, so the loop can set up a straight path
    // for each input channel. Input bus 1 then comes out on output bus 1 as 0.2 and 0.45.
    for (UInt32 c = 0; c < 4; ++c) {
        f.volume(kAudioUnitScope_Input, c, 1.0f);
        f.volume(kAudioUnitScope_Global, (c << 16) | c, 1.0f); // input channel c to output channel c
        f.volume(kAudioUnitScope_Output, c, 1.0f);
    }
    StereoBuffers bus0(128);
    StereoBuffers bus1(128);
    AudioUnitRenderActionFlags flags = 0;
    AudioTimeStamp time = timeAt(1000);
    f.mixer.render(&flags, &time, 0, 128, bus0.list());
    f.mixer.render(&flags, &time, 1, 128, bus1.list());
    // Bus 0 is asked for a second time at the same time stamp, and this too must be served from
    // the first pull.
    f.mixer.render(&flags, &time, 0, 128, bus0.list());
    EXPECT_EQ(f.inputs[0].pulls, 1);
    EXPECT_EQ(f.inputs[1].pulls, 1);
    EXPECT_FLOAT_EQ(bus0.samples[1][0], 0.35f);
    EXPECT_FLOAT_EQ(bus1.samples[0][0], 0.2f);
    EXPECT_FLOAT_EQ(bus1.samples[1][0], 0.45f);

    time = timeAt(1128);
    // Bus 1 goes first this time: the new pull belongs to the new time stamp, whichever output
    // asks for it.
    f.mixer.render(&flags, &time, 1, 128, bus1.list());
    EXPECT_EQ(f.inputs[0].pulls, 2);
    AudioTimeStamp untimed;
    f.mixer.render(&flags, &untimed, 0, 128, bus0.list());
    f.mixer.render(&flags, &untimed, 0, 128, bus0.list());
    EXPECT_EQ(f.inputs[0].pulls, 4) << "without a valid sample time every render pulls";
}

TEST(MatrixMixerUnit, MetersReadAFullScaleSineAndHoldThenReleaseThePeak)
{
    MatrixMixerUnit mixer;
    SineInput sine;
    mixer.setMaxFramesPerSlice(512);
    mixer.setRenderCallback(0, sine.callback());
    ASSERT_EQ(mixer.initialize(), noErr);
    const UInt32 on = 1;
    ASSERT_EQ(mixer.setProperty(kAudioUnitProperty_MeteringMode, kAudioUnitScope_Global, 0, &on, sizeof on), noErr);
    mixer.setParameter(kMatrixMixerParam_Volume, kAudioUnitScope_Global, kMatrixMixerMasterElement, 1.0f);
    for (UInt32 c = 0; c < 2; ++c) {
        mixer.setParameter(kMatrixMixerParam_Volume, kAudioUnitScope_Output, c, 1.0f);
        mixer.setParameter(kMatrixMixerParam_Volume, kAudioUnitScope_Global, (c << 16) | c, 1.0f);
    }
    mixer.setParameter(kMatrixMixerParam_Volume, kAudioUnitScope_Input, 0, 1.0f);
    mixer.setParameter(kMatrixMixerParam_Volume, kAudioUnitScope_Input, 1, 0.5f);

    StereoBuffers out(512);
    Float64 sampleTime = 0;
    auto renderSeconds = [&](Float64 seconds) {
        // Whole slices are rendered, so the time is rounded up: 0.4 s is 17640 frames, which takes
        // 35 slices or 17920 frames, about 0.406 s. The sample time runs on from one call to the
        // next, so each slice is pulled anew.
        for (Float64 t = 0; t < seconds * 44100; t += 512) {
            AudioUnitRenderActionFlags flags = 0;
            AudioTimeStamp time = timeAt(sampleTime);
            mixer.render(&flags, &time, 0, 512, out.list());
            sampleTime += 512;
        }
    };
    auto level = [&](AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element) {
        AudioUnitParameterValue value = 0;
        EXPECT_EQ(mixer.getParameter(id, scope, element, &value), noErr);
        return value;
    };
    renderSeconds(2.0);
    EXPECT_NEAR(level(kMatrixMixerParam_PostPeakHoldLevel, kAudioUnitScope_Output, 0), 0.0, 0.5);
    // A full-scale sine has a mean square of 0.5, and 10 * log10(0.5) is -3.01 dB. Input channel 1
    // is metered after its volume of 0.5: its mean square is 0.125, or -9.03 dB, and its peak 0.5,
    // or -6.02 dB.
    EXPECT_NEAR(level(kMatrixMixerParam_PostAveragePower, kAudioUnitScope_Output, 0), -3.01, 0.5);
    EXPECT_NEAR(level(kMatrixMixerParam_PostAveragePower, kAudioUnitScope_Input, 1), -9.03, 0.5);
    EXPECT_NEAR(level(kMatrixMixerParam_PostPeakHoldLevel, kAudioUnitScope_Input, 1), -6.02, 0.5);
    EXPECT_NEAR(level(kMatrixMixerParam_PostPeakHoldLevelLinear, kAudioUnitScope_Output, 0), 1.0, 0.01);

    sine.amplitude = 0.0f;
    renderSeconds(0.4);
    EXPECT_NEAR(level(kMatrixMixerParam_PostPeakHoldLevel, kAudioUnitScope_Output, 0), 0.0, 0.5) << "held";
    // Together with the 0.4 s before, this makes about 1.5 s of silence: 0.5 s of hold and 1 s of
    // falling at 20 dB per second, hence -20 dB.
    renderSeconds(1.1);
    EXPECT_NEAR(level(kMatrixMixerParam_PostPeakHoldLevel, kAudioUnitScope_Output, 0), -20.0, 1.5)
        << "0.5 s hold, then 20 dB per second";
    renderSeconds(10.0);
    EXPECT_EQ(level(kMatrixMixerParam_PostAveragePower, kAudioUnitScope_Output, 0), kMatrixMixerMeterFloorDecibels);

    const UInt32 off = 0;
    mixer.setProperty(kAudioUnitProperty_MeteringMode, kAudioUnitScope_Global, 0, &off, sizeof off);
    sine.amplitude = 1.0f;
    // Were the meters still measuring, 0.1 s of the full-scale sine would lift the peak to about 0
    // dB; switched off, they stay at the floor.
    renderSeconds(0.1);
    EXPECT_EQ(level(kMatrixMixerParam_PostPeakHoldLevel, kAudioUnitScope_Output, 0), kMatrixMixerMeterFloorDecibels);
}

TEST(MatrixMixerUnit, MetersCountEverySampleOfASliceOfAnyLength)
{
    // 0.1 everywhere but for one loud sample of -0.9, first or last in the slice: a slice of
    // any length is measured whole, however its samples fall into the meter's vector lanes.
    struct Spike {
        UInt32 at = 0;
        static OSStatus render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                               AudioBufferList* ioData)
        {
            // The context is the Spike itself, so it has to live as long as the mixer renders.
            // Both channels get the same samples.
            const auto* self = static_cast<const Spike*>(refCon);
            for (UInt32 b = 0; b < ioData->mNumberBuffers; ++b) {
                auto* samples = static_cast<Float32*>(ioData->mBuffers[b].mData);
                for (UInt32 i = 0; i < frames; ++i)
                    samples[i] = i == self->at ? -0.9f : 0.1f;
            }
            return noErr;
        }
    };
    // The lengths are multiples of 8 and others, below and above it, so that leftover samples are
    // covered as well. With a single frame, first and last are the same sample.
    for (UInt32 frames : {1u, 7u, 8u, 13u, 256u}) {
        for (bool last : {false, true}) {
            SCOPED_TRACE(testing::Message() << frames << " frames, the spike " << (last ? "last" : "first"));
            Spike spike{last ? frames - 1 : 0};
            // Each round needs a new mixer, because the expected power below assumes smoothing
            // that starts from 0 and has seen one slice.
            MatrixMixerUnit mixer;
            mixer.setMaxFramesPerSlice(512);
            mixer.setRenderCallback(0, {&Spike::render, &spike});
            ASSERT_EQ(mixer.initialize(), noErr);
            const UInt32 on = 1;
            mixer.setProperty(kAudioUnitProperty_MeteringMode, kAudioUnitScope_Global, 0, &on, sizeof on);
            // The input's meters are read after its volume but before the crosspoints, so no other
            // volume has to be set.
            mixer.setParameter(kMatrixMixerParam_Volume, kAudioUnitScope_Input, 0, 1.0f);
            StereoBuffers out(frames);
            AudioUnitRenderActionFlags flags = 0;
            const AudioTimeStamp time = timeAt(0);
            ASSERT_EQ(mixer.render(&flags, &time, 0, frames, out.list()), noErr);

            AudioUnitParameterValue peak = 0, meanSquare = 0;
            mixer.getParameter(kMatrixMixerParam_PostPeakHoldLevelLinear, kAudioUnitScope_Input, 0, &peak);
            mixer.getParameter(kMatrixMixerParam_PostAveragePowerLinear, kAudioUnitScope_Input, 0, &meanSquare);
            // The spike is negative, so this also shows that the peak is taken from the magnitude.
            EXPECT_FLOAT_EQ(peak, 0.9f);
            // One slice moves the smoothed power this share of the way from 0 to the slice's.
            const double share = 1.0 - std::exp(-double(frames) / (MatrixMixerUnit::kAveragePowerSeconds * 44100.0));
            // The quiet samples add 0.1 squared, 0.01 each, and the spike 0.9 squared, 0.81. For 8
            // frames that is (0.07 + 0.81) / 8 = 0.11.
            const double sliceMeanSquare = ((frames - 1) * 0.01 + 0.81) / frames;
            // The tolerance is relative because a short slice moves the power by a tiny share; a
            // fixed tolerance could be larger than the value itself and let a wrong one pass.
            EXPECT_NEAR(meanSquare, share * sliceMeanSquare, share * sliceMeanSquare * 1e-5);
        }
    }
}

TEST(MatrixMixerUnit, ADisabledInputsMetersFallToTheFloorAndReadItWhenMeteringStartsAgain)
{
    // A disabled input is left alone once its meters rest: what they publish must still be
    // what a measured silence would.
    MatrixMixerUnit mixer;
    SineInput sine;
    mixer.setMaxFramesPerSlice(512);
    mixer.setRenderCallback(0, sine.callback());
    ASSERT_EQ(mixer.initialize(), noErr);
    const UInt32 on = 1, off = 0;
    ASSERT_EQ(mixer.setProperty(kAudioUnitProperty_MeteringMode, kAudioUnitScope_Global, 0, &on, sizeof on), noErr);
    mixer.setParameter(kMatrixMixerParam_Volume, kAudioUnitScope_Input, 0, 1.0f);
    StereoBuffers out(512);
    Float64 sampleTime = 0;
    auto renderSeconds = [&](Float64 seconds) {
        for (Float64 t = 0; t < seconds * 44100; t += 512) {
            AudioUnitRenderActionFlags flags = 0;
            AudioTimeStamp time = timeAt(sampleTime);
            mixer.render(&flags, &time, 0, 512, out.list());
            sampleTime += 512;
        }
    };
    auto peak = [&] {
        AudioUnitParameterValue value = 0;
        EXPECT_EQ(mixer.getParameter(kMatrixMixerParam_PostPeakHoldLevel, kAudioUnitScope_Input, 0, &value), noErr);
        return value;
    };
    auto average = [&] {
        AudioUnitParameterValue value = 0;
        EXPECT_EQ(mixer.getParameter(kMatrixMixerParam_PostAveragePower, kAudioUnitScope_Input, 0, &value), noErr);
        return value;
    };
    const auto enable = [&](bool enabled) {
        mixer.setParameter(kMatrixMixerParam_Enable, kAudioUnitScope_Input, 0, enabled ? 1.0f : 0.0f);
    };

    renderSeconds(0.5);
    EXPECT_NEAR(peak(), 0.0, 0.5);
    enable(false);
    // The position is how far the sine has been read, so if it stands still the callback was not
    // asked for audio.
    const UInt64 pulled = sine.position;
    // After 0.5 s of hold, 19.5 s at 20 dB per second would take the peak down by 390 dB, far
    // enough to come to rest at the floor.
    renderSeconds(20.0);
    EXPECT_EQ(sine.position, pulled) << "a disabled input is not pulled";
    EXPECT_EQ(peak(), kMatrixMixerMeterFloorDecibels);
    EXPECT_EQ(average(), kMatrixMixerMeterFloorDecibels);

    enable(true);
    renderSeconds(0.5);
    EXPECT_NEAR(peak(), 0.0, 0.5) << "enabled again, the input is measured again";
    enable(false);
    // Metering is switched off and on while the peak still stands near 0 dB. The 0.1 s rendered
    // afterwards is shorter than the 0.5 s hold, so a reading at the floor can come only from the
    // restart, not from decay.
    mixer.setProperty(kAudioUnitProperty_MeteringMode, kAudioUnitScope_Global, 0, &off, sizeof off);
    mixer.setProperty(kAudioUnitProperty_MeteringMode, kAudioUnitScope_Global, 0, &on, sizeof on);
    renderSeconds(0.1);
    EXPECT_EQ(peak(), kMatrixMixerMeterFloorDecibels) << "metering anew starts from silence";
    EXPECT_EQ(average(), kMatrixMixerMeterFloorDecibels);
}

TEST(MatrixMixerUnit, AcceptsOnlyFloatNonInterleavedBusesAndFixesThemOnceInitialized)
{
    MatrixMixerUnit mixer;
    AudioStreamBasicDescription interleaved = AudioUnitCanonicalFormat(2);
    interleaved.mFormatFlags &= ~kAudioFormatFlagIsNonInterleaved;
    // Two Float32 channels in one buffer take 2 * 4 = 8 bytes a frame. With the sizes corrected
    // the description is consistent in itself, so it is refused for its layout.
    interleaved.mBytesPerFrame = interleaved.mBytesPerPacket = 8;
    EXPECT_EQ(mixer.setStreamFormat(kAudioUnitScope_Input, 0, interleaved), kAudioUnitErr_FormatNotSupported);
    AudioStreamBasicDescription mono = AudioUnitCanonicalFormat(1);
    EXPECT_EQ(mixer.setStreamFormat(kAudioUnitScope_Input, 0, mono), noErr);
    ASSERT_EQ(mixer.initialize(), noErr);
    EXPECT_EQ(mixer.channelCount(kAudioUnitScope_Input), 1u);
    // A stereo format is not wrong in itself; it is refused because the mixer is initialized. The
    // two calls below are refused for the same reason.
    EXPECT_EQ(mixer.setStreamFormat(kAudioUnitScope_Input, 0, AudioUnitCanonicalFormat(2)), kAudioUnitErr_Initialized);
    EXPECT_EQ(mixer.setElementCount(kAudioUnitScope_Input, 3), kAudioUnitErr_Initialized);
    EXPECT_EQ(mixer.setMaxFramesPerSlice(8192), kAudioUnitErr_Initialized);
    StereoBuffers out(16);
    AudioTimeStamp time = timeAt(0);
    // The buffers hold 16 frames, so this slice has to be refused before a sample is written. The
    // 8192 asked for above did not take effect.
    EXPECT_EQ(mixer.render(nullptr, &time, 0, 4097, out.list()), kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ(mixer.render(nullptr, &time, 1, 16, out.list()), kAudioUnitErr_InvalidElement);
    mixer.uninitialize();
    EXPECT_EQ(mixer.render(nullptr, &time, 0, 16, out.list()), kAudioUnitErr_Uninitialized);
}

TEST(MatrixMixerUnit, AtRestRendersSilenceUntouchedAndPlaysAnInputInTheSliceItIsEnabledFor)
{
    // With every input off and every meter at rest the mixer renders without mixing: that
    // must leave the meters reading the floor, write silence over whatever the caller's
    // buffers held, and hand out an input switched on in the very next slice.
    for (const UInt32 metering : {1u, 0u}) {
        SCOPED_TRACE(metering ? "metering" : "not metering");
        MixerFixture f;
        ASSERT_EQ(f.mixer.setProperty(kAudioUnitProperty_MeteringMode, kAudioUnitScope_Global, 0, &metering,
                                      sizeof metering),
                  noErr);
        for (UInt32 c = 0; c < 4; ++c) {
            f.volume(kAudioUnitScope_Input, c, 1.0f);
            // Channels 0 and 2 go left, 1 and 3 go right: the left output is 0.1 + 0.2 = 0.3 with
            // both buses on, and 0.2 with bus 1 alone.
            f.volume(kAudioUnitScope_Global, (c << 16) | (c % 2), 1.0f);
        }
        f.volume(kAudioUnitScope_Output, 0, 1.0f);
        f.volume(kAudioUnitScope_Output, 1, 1.0f);
        f.volume(kAudioUnitScope_Global, kMatrixMixerMasterElement, 1.0f);
        StereoBuffers out(256);
        Float64 sampleTime = 0;
        AudioUnitRenderActionFlags flags = 0;
        // Filling the buffers with 9 makes a render that leaves them untouched show up, and
        // clearing the flags makes sure that a silence flag comes from this render and not from an
        // earlier one.
        const auto slice = [&] {
            flags = 0;
            for (auto& channel : out.samples)
                std::fill(channel.begin(), channel.end(), 9.0f);
            const AudioTimeStamp time = timeAt(sampleTime);
            sampleTime += 256;
            return f.mixer.render(&flags, &time, 0, 256, out.list());
        };
        const auto enable = [&](UInt32 bus, bool on) {
            f.mixer.setParameter(kMatrixMixerParam_Enable, kAudioUnitScope_Input, bus, on ? 1.0f : 0.0f);
        };

        ASSERT_EQ(slice(), noErr);
        EXPECT_NEAR(out.samples[0][0], 0.3f, 1e-6);
        enable(0, false);
        enable(1, false);
        // 20 * 44100 / 256 is 3445 in whole numbers, about 20 s of slices, which gives the meters
        // time to fall all the way.
        for (int s = 0; s < 20 * 44100 / 256; ++s)
            ASSERT_EQ(slice(), noErr);
        // The counts are taken after the long silence, so the next slice is compared with a mixer
        // already at rest.
        const int pulls[2] = {f.inputs[0].pulls, f.inputs[1].pulls};
        ASSERT_EQ(slice(), noErr);
        EXPECT_EQ(out.samples[0][0], 0.0f);
        EXPECT_EQ(out.samples[1][255], 0.0f);
        EXPECT_TRUE(flags & kAudioUnitRenderAction_OutputIsSilence);
        EXPECT_EQ(f.inputs[0].pulls, pulls[0]);
        EXPECT_EQ(f.inputs[1].pulls, pulls[1]);
        EXPECT_EQ(f.read(kMatrixMixerParam_PostPeakHoldLevelLinear, kAudioUnitScope_Output, 0), 0.0f)
            << "the output's meter fell all the way before the mixer came to rest";
        EXPECT_EQ(f.read(kMatrixMixerParam_PostAveragePowerLinear, kAudioUnitScope_Output, 1), 0.0f);

        enable(1, true);
        ASSERT_EQ(slice(), noErr);
        EXPECT_NEAR(out.samples[0][0], 0.2f, 1e-6) << "the first slice after the switch carries the input";
        EXPECT_NEAR(out.samples[1][255], 0.45f, 1e-6);
        EXPECT_FALSE(flags & kAudioUnitRenderAction_OutputIsSilence);
        // Exactly one pull is expected: the slice that wakes the mixer asks the input once, as any
        // other slice would.
        EXPECT_EQ(f.inputs[1].pulls, pulls[1] + 1);
        // The peak is the right channel's 0.45, about -6.94 dB. With metering off there is no
        // level to compare.
        if (metering)
            EXPECT_NEAR(f.read(kMatrixMixerParam_PostPeakHoldLevel, kAudioUnitScope_Output, 1),
                        20 * std::log10(0.45), 1e-3);
    }
}
