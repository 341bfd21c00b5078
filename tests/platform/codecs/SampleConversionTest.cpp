#include "platform/codecs/SampleConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace codecs;

namespace {

AudioStreamBasicDescription pcm(AudioFormatFlags flags, UInt32 bits, UInt32 bytes, UInt32 channels)
{
    AudioStreamBasicDescription d;
    d.mSampleRate = 44100;
    d.mFormatID = kAudioFormatLinearPCM;
    d.mFormatFlags = flags;
    d.mBitsPerChannel = bits;
    d.mChannelsPerFrame = channels;
    d.mFramesPerPacket = 1;
    const bool nonInterleaved = flags & kAudioFormatFlagIsNonInterleaved;
    d.mBytesPerFrame = d.mBytesPerPacket = bytes * (nonInterleaved ? 1 : channels);
    return d;
}

constexpr AudioFormatFlags kSigned = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
constexpr AudioFormatFlags kBig = kAudioFormatFlagIsBigEndian;

} // namespace

// The bytes one value becomes, per layout: sign, byte order, width, alignment, clipping.
TEST(SampleConversion, writesEachLayoutAsItsBytes)
{
    struct Case {
        const char* name;
        AudioFormatFlags flags;
        UInt32 bits, bytes;
        float value;
        std::vector<UInt8> expected;
    };
    const Case cases[] = {
        {"s16 little half", kSigned, 16, 2, 0.5f, {0x00, 0x40}},
        {"s16 big half", kSigned | kBig, 16, 2, 0.5f, {0x40, 0x00}},
        {"s16 clips at one", kSigned, 16, 2, 1.0f, {0xFF, 0x7F}},
        {"s16 minus one", kSigned, 16, 2, -1.0f, {0x00, 0x80}},
        {"u8 minus one", kAudioFormatFlagIsPacked, 8, 1, -1.0f, {0x00}},
        {"u8 zero", kAudioFormatFlagIsPacked, 8, 1, 0.0f, {0x80}},
        {"s24 big quarter", kSigned | kBig, 24, 3, -0.25f, {0xE0, 0x00, 0x00}},
        {"s32 little", kSigned, 32, 4, 0.5f, {0x00, 0x00, 0x00, 0x40}},
        {"s24 high in 32", kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsAlignedHigh, 24, 4, 0.5f,
         {0x00, 0x00, 0x00, 0x40}},
        {"s24 low in 32", kAudioFormatFlagIsSignedInteger, 24, 4, 0.5f, {0x00, 0x00, 0x40, 0x00}},
        {"f32 big", kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked | kBig, 32, 4, 1.0f, {0x3F, 0x80, 0x00, 0x00}},
        {"f64 little", kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked, 64, 8, -2.0f,
         {0, 0, 0, 0, 0, 0, 0x00, 0xC0}},
    };
    for (const Case& c : cases) {
        const AudioStreamBasicDescription format = pcm(c.flags, c.bits, c.bytes, 1);
        std::vector<UInt8> bytes(c.bytes);
        StackAudioBufferList<1> list;
        list.mBuffers[0] = {1, c.bytes, bytes.data()};
        const float* source[] = {&c.value};
        packPCM(format, source, 1, 0, 1, list.list(), 0);
        EXPECT_EQ(bytes, c.expected) << c.name;
        float back = 99;
        float* destination[] = {&back};
        unpackPCM(format, list.list(), 0, 1, destination, 1, 0);
        const float kept = (c.value >= 1.0f && !(c.flags & kAudioFormatFlagIsFloat)) ? 1.0f - 1.0f / 32768 : c.value;
        EXPECT_EQ(back, kept) << c.name;
    }
}

// Interleaved and non-interleaved lists keep channel and frame order.
TEST(SampleConversion, keepsChannelOrderInBothArrangements)
{
    const std::vector<float> left{0.25f, -0.5f, 0.125f}, right{-0.25f, 0.5f, 0.75f};
    const float* source[] = {left.data(), right.data()};
    for (AudioFormatFlags arrangement : {AudioFormatFlags(0), kAudioFormatFlagIsNonInterleaved}) {
        const AudioStreamBasicDescription format = pcm(kSigned | arrangement, 16, 2, 2);
        std::vector<UInt8> first(12), second(12);
        StackAudioBufferList<2> list;
        list.mNumberBuffers = arrangement ? 2 : 1;
        list.mBuffers[0] = {arrangement ? 1u : 2u, 12, first.data()};
        list.mBuffers[1] = {1, 12, second.data()};
        packPCM(format, source, 2, 0, 3, list.list(), 0);
        std::vector<float> backLeft(3), backRight(3);
        float* destination[] = {backLeft.data(), backRight.data()};
        unpackPCM(format, list.list(), 0, 3, destination, 2, 0);
        EXPECT_EQ(backLeft, left);
        EXPECT_EQ(backRight, right);
        if (!arrangement) { // frame by frame: L0 R0 L1 R1 ...
            EXPECT_EQ(std::vector<UInt8>(first.begin(), first.begin() + 4), (std::vector<UInt8>{0x00, 0x20, 0x00, 0xE0}));
        }
    }
}

// Each channel goes into each side by its own gain; a channel without a gain on a side adds
// nothing there, whatever it holds.
TEST(SampleConversion, mixesDownByEachChannelsGains)
{
    const std::vector<float> c0{1, -1}, c1{2, -2}, c2{4, -4}, c3{8, std::numeric_limits<float>::quiet_NaN()};
    const float* four[] = {c0.data(), c1.data(), c2.data(), c3.data()};
    const float gains[] = {0.5f, 0.0f, 0.25f, 0.0f, /* right: */ 0.0f, 0.5f, 0.25f, 0.0f};
    std::vector<float> left(2, 99.0f), right(2, 99.0f);
    mixToStereo(four, 4, 2, gains, left.data(), right.data());
    EXPECT_EQ(left, (std::vector<float>{1.5f, -1.5f}));
    EXPECT_EQ(right, (std::vector<float>{2.0f, -2.0f}));
}

// Every width rounds to the nearest step with ties to even and clips, NaN is silence: the
// integers every stored file and encoder frame are made of. Ties, their neighbours, full
// scale and beyond, against the library's own rounding.
TEST(SampleConversion, roundsToNearestEvenStepAndClips)
{
    for (const UInt32 bits : {8u, 16u, 20u, 24u, 32u}) {
        const double scale = double(SInt64(1) << (bits - 1));
        std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 1e30f, -1e30f,
                                     std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min()};
        for (int k = -40; k <= 40; ++k) {
            const float tie = float((k + 0.5) / scale);
            values.insert(values.end(), {tie, std::nextafter(tie, 2.0f), std::nextafter(tie, -2.0f)});
            values.push_back(float(1.0 - (k + 40.5) / scale));
            values.push_back(float(-1.0 + (k + 40.5) / scale));
        }
        UInt32 seed = bits;
        for (int i = 0; i < 2000; ++i) {
            seed = seed * 1664525u + 1013904223u;
            values.push_back(float(int32_t(seed)) / 2147483648.0f * 1.2f);
        }
        for (const float value : values) {
            double expected = std::nearbyint(double(value) * scale);
            expected = std::isnan(expected) ? 0.0 : std::clamp(expected, -scale, scale - 1);
            ASSERT_EQ(intFromFloat(value, bits), SInt64(expected)) << bits << " bits, value " << value;
        }
    }
}
