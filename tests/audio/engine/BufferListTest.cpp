/*
 * Checks the helper functions that create, search, interleave, mix, clip and copy
 * AudioBufferLists. Most tests obtain their lists from the create functions, where
 * ZEPCreateAudioBufferList takes bytes per buffer and the ASBD variant takes frames. The overlap
 * test instead builds its lists by hand over one vector, so that sources and destination can share
 * samples, and compares the whole vector with a plain loop.
 */
#include "audio/engine/ZEPAudioBufferList.h"
#include "audio/engine/ZEPCanonicalFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Releases a list when its pointer leaves scope, so an ASSERT that returns early from a test does
// not leak it; unique_ptr skips the call for a null list.
struct ListDeleter {
    void operator()(AudioBufferList* list) const { ZEPDisposeAudioBufferList(list); }
};
using ListPtr = std::unique_ptr<AudioBufferList, ListDeleter>;

Float32* channel(AudioBufferList* list, UInt32 buffer) { return static_cast<Float32*>(list->mBuffers[buffer].mData); }

} // namespace

TEST(BufferList, ShapeFollowsTheDescription)
{
    AudioStreamBasicDescription nonInterleaved, interleaved;
    ZEPCanonicalFloatASBD(&nonInterleaved, 2, true);
    ZEPCanonicalFloatASBD(&interleaved, 2, false);
    // Bytes are frames x channels in the buffer x 4 bytes a Float32: 512 x 1 x 4 = 2048 in each of
    // two buffers, or 512 x 2 x 4 = 4096 in the single interleaved one.
    const struct {
        const char* name;
        AudioStreamBasicDescription format;
        UInt32 frames, buffers, channelsPerBuffer, bytes;
        bool hasData;
    } cases[] = {
        {"non-interleaved stereo", nonInterleaved, 512, 2, 1, 2048, true},
        {"interleaved stereo", interleaved, 512, 1, 2, 4096, true},
        {"no frames", nonInterleaved, 0, 2, 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListPtr list(ZEPCreateAudioBufferListForASBD(c.format, c.frames));
        ASSERT_TRUE(list);
        ASSERT_EQ(list->mNumberBuffers, c.buffers);
        for (UInt32 i = 0; i < c.buffers; ++i) {
            EXPECT_EQ(list->mBuffers[i].mNumberChannels, c.channelsPerBuffer);
            EXPECT_EQ(list->mBuffers[i].mDataByteSize, c.bytes);
            EXPECT_EQ(list->mBuffers[i].mData != nullptr, c.hasData);
            if (c.hasData) {
                EXPECT_EQ(reinterpret_cast<uintptr_t>(list->mBuffers[i].mData) % 4096, 0u);
            }
        }
    }
}

TEST(BufferList, ChannelLookupWalksTheBuffers)
{
    ListPtr list(ZEPCreateAudioBufferList(2, 64));
    list->mBuffers[0].mNumberChannels = 2; // a stereo buffer, then a mono one
    EXPECT_EQ(ZEPAudioBufferListTotalChannels(list.get()), 3u);
    const struct {
        UInt32 channel;
        bool found;
        // Channel 2 skips the two in buffer 0 and lands at place 0 of buffer 1; channel 3 equals
        // the total of 3, so it is not found and its last two numbers go unused.
        UInt32 buffer, place;
    } cases[] = {{0, true, 0, 0}, {1, true, 0, 1}, {2, true, 1, 0}, {3, false, 0, 0}};
    for (const auto& c : cases) {
        UInt32 buffer = 99, place = 99;
        EXPECT_EQ(ZEPAudioBufferListFindChannel(list.get(), c.channel, buffer, place), c.found) << c.channel;
        if (c.found) {
            EXPECT_EQ(buffer, c.buffer);
            EXPECT_EQ(place, c.place);
        }
    }
}

TEST(BufferList, InterleavingRoundTripsAndMixingHelpersWorkPerBuffer)
{
    constexpr UInt32 frames = 8;
    ListPtr planar(ZEPCreateAudioBufferList(2, frames * 4));
    for (UInt32 i = 0; i < frames; ++i) {
        channel(planar.get(), 0)[i] = Float32(i);
        channel(planar.get(), 1)[i] = -Float32(i);
    }
    // One buffer takes both channels, 8 bytes a frame, so frame 3 lies at indices 3 x 2 = 6 (left)
    // and 7 (right).
    ListPtr packed(ZEPCreateAudioBufferList(1, frames * 8));
    ZEPInterleaveAudioBufferList(planar.get(), packed.get());
    EXPECT_EQ(channel(packed.get(), 0)[6], 3.0f);
    EXPECT_EQ(channel(packed.get(), 0)[7], -3.0f);

    ListPtr back(ZEPCreateAudioBufferList(2, frames * 4));
    ZEPDeinterleaveAudioBufferList(packed.get(), back.get());
    for (UInt32 b = 0; b < 2; ++b)
        for (UInt32 i = 0; i < frames; ++i)
            EXPECT_EQ(channel(back.get(), b)[i], channel(planar.get(), b)[i]);

    ListPtr mixed(ZEPCreateAudioBufferList(2, frames * 4));
    // back equals planar by now, so the result is 1.5 times the pattern; the right channel's frame
    // 4 becomes -4 x 0.5 - 4 = -6, which the accumulate step below starts from.
    ZEPScaleAndAddAudioBufferLists(0.5f, planar.get(), back.get(), mixed.get());
    EXPECT_EQ(channel(mixed.get(), 0)[4], 6.0f);  // 4 x 0.5 + 4
    ZEPAccumulateAudioBufferList(planar.get(), mixed.get());
    EXPECT_EQ(channel(mixed.get(), 1)[4], -10.0f); // -6 + -4
    ZEPClipAudioBufferList(-1.0f, 1.0f, mixed.get(), mixed.get());
    EXPECT_EQ(channel(mixed.get(), 0)[4], 1.0f);
    EXPECT_EQ(channel(mixed.get(), 1)[4], -1.0f);

    EXPECT_TRUE(ZEPAudioBufferListHasNonSilence(mixed.get()));
    ZEPZeroAudioBufferList(mixed.get());
    EXPECT_FALSE(ZEPAudioBufferListHasNonSilence(mixed.get()));
}

TEST(BufferList, ScaleAndAddAndClipGiveTheSampleBySampleResultHoweverTheirBuffersLie)
{
    // The buffers of one-buffer lists laid into one block of samples: apart, in place, a
    // source read twice, and written a few samples off a source (where a block of samples at
    // a time would read what the same call had just written). The result must be that of
    // the plain loop, sample after sample, whichever way the kernel took.
    constexpr UInt32 count = 37; // not a whole number of vectors
    const struct {
        const char* what;
        // With a at 0 and d at 3, the result for sample 0 lands on a's sample 3, which the loop
        // reads three steps later; with a at 5 and d at 2, writes land on samples already read.
        // The furthest range ends at 128 + 37 = 165, inside the 256-sample block.
        UInt32 a, b, d; // where each list's buffer starts in the block
    } cases[] = {
        {"apart", 0, 64, 128},
        {"in place on the second source", 0, 64, 64},
        {"in place on the first source", 0, 64, 0},
        {"in place on both sources", 0, 0, 0},
        {"one source read twice", 0, 0, 128},
        {"written just after a source", 0, 64, 3},
        {"written just before a source", 5, 64, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Float32> block(256), expected(256);
        // The cast to int comes before the subtraction, since an unsigned i % 11 - 5 would wrap
        // round for remainders below 5.
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = Float32(int(i % 11) - 5) * 0.375f; // -1.875 .. 1.875: some to clip
        const auto list = [&](UInt32 at) {
            AudioBufferList one;
            one.mNumberBuffers = 1;
            one.mBuffers[0] = AudioBuffer{1, count * 4, block.data() + at};
            return one;
        };
        const AudioBufferList a = list(c.a), b = list(c.b);
        AudioBufferList d = list(c.d);

        // The plain loop runs inside the copy, so overlapping writes feed later reads there just
        // as they must in the block. Comparing all 256 samples also catches writes outside the 37.
        expected = block;
        for (UInt32 k = 0; k < count; ++k)
            expected[c.d + k] = expected[c.a + k] * 0.5f + expected[c.b + k];
        ZEPScaleAndAddAudioBufferLists(0.5f, &a, &b, &d);
        for (size_t i = 0; i < block.size(); ++i)
            ASSERT_FLOAT_EQ(block[i], expected[i]) << "scale and add, sample " << i;

        // Starting again from the block's actual contents keeps any rounding that the float
        // comparison above tolerated out of the exact comparison of the clip.
        expected = block;
        for (UInt32 k = 0; k < count; ++k)
            expected[c.d + k] = std::min(1.0f, std::max(-1.0f, expected[c.a + k]));
        ZEPClipAudioBufferList(-1.0f, 1.0f, &a, &d);
        for (size_t i = 0; i < block.size(); ++i)
            ASSERT_EQ(block[i], expected[i]) << "clip, sample " << i;
    }
}

TEST(BufferList, DeinterleavesByWidthAndCopiesChannels)
{
    // Eight bytes hold the words 100 to 103, two frames of two 16-bit channels; each 4-byte
    // destination buffer receives two words.
    ListPtr source(ZEPCreateAudioBufferList(1, 8));
    auto* words = static_cast<UInt16*>(source->mBuffers[0].mData);
    for (UInt16 k = 0; k < 4; ++k)
        words[k] = UInt16(100 + k);
    ListPtr destination(ZEPCreateAudioBufferList(2, 4));
    ZEPDeinterleaveAudioBufferListWithWidth(source.get(), destination.get(), 16);
    const auto* left = static_cast<UInt16*>(destination->mBuffers[0].mData);
    const auto* right = static_cast<UInt16*>(destination->mBuffers[1].mData);
    EXPECT_EQ(left[0], 100);
    EXPECT_EQ(right[0], 101);
    EXPECT_EQ(left[1], 102);
    EXPECT_EQ(right[1], 103);
    ZEPDeinterleaveAudioBufferListWithWidth(source.get(), destination.get(), 12); // unknown width: nothing
    EXPECT_EQ(left[0], 100);

    // Channel 1 of an interleaved stereo list into the second mono buffer.
    ListPtr stereo(ZEPCreateAudioBufferList(1, 4 * 8));
    stereo->mBuffers[0].mNumberChannels = 2;
    for (int i = 0; i < 8; ++i)
        channel(stereo.get(), 0)[i] = Float32(i);
    ListPtr mono(ZEPCreateAudioBufferList(2, 4 * 4));
    ZEPCopyAudioBufferListChannels(stereo.get(), 1, mono.get(), 1);
    // Channel 1 of frame f lies at index 2f + 1, giving 1 for frame 0 and 7 for frame 3; the first
    // mono buffer, not being the target, must still read zero.
    EXPECT_EQ(channel(mono.get(), 1)[0], 1.0f);
    EXPECT_EQ(channel(mono.get(), 1)[3], 7.0f);
    EXPECT_EQ(channel(mono.get(), 0)[3], 0.0f);
}
