/*
 * Checks a byte ring through its C functions, then two frame rings whose readers and writers share
 * a lock. Frame n is written as n on the left and -n on the right, so a sample read back names the
 * frame it came from, and a drop, a shift or a mixed-up channel shows as a wrong number. Calls
 * that stand for the render thread run inside a RenderGuard scope, and the guard's violations are
 * read once that scope has closed.
 */
#include "audio/engine/RingBufferData.h"
#include "audio/engine/ZEPAudioPullRingBuffer.h"
#include "audio/engine/ZEPCanonicalFormats.h"

#include "TestProducers.h"
#include "support/RenderGuard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using clipdeck::test::RenderGuard;
using enginetest::Buffers;
using enginetest::CountingSource;

namespace {

AudioStreamBasicDescription stereo()
{
    AudioStreamBasicDescription description;
    ZEPCanonicalFloatASBD(&description, 2, true);
    return description;
}

// Writes frames [first, first + count) as (n, -n).
OSStatus writeCount(ZEPAudioRingBuffer& ring, Float32 first, UInt32 count)
{
    Buffers in(count, 2);
    for (UInt32 i = 0; i < count; ++i) {
        in.samples[0][i] = first + Float32(i);
        in.samples[1][i] = -(first + Float32(i));
    }
    return ring.writeFrames(count, in.list());
}

} // namespace

TEST(RingBufferData, WritesWrapReadsFollowAndOversizeWritesAreRefused)
{
    RingBufferData* ring = nullptr;
    ASSERT_EQ(ZEPRingBufferCreate(&ring, 10), noErr);
    const UInt8 bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Eleven bytes cannot fit a ring of ten, so the write is refused whole with 1. The totals
    // checked at the end show that it counted nothing.
    EXPECT_EQ(ZEPRingBufferWrite(ring, bytes, 11), 1);
    UInt8 tooMany[11] = {};
    SInt32 asked = 11;
    EXPECT_EQ(ZEPRingBufferRead(ring, tooMany, &asked), 1) << "never reads past the block";
    ASSERT_EQ(ZEPRingBufferWrite(ring, bytes, 8), noErr);
    UInt8 out[8] = {};
    SInt32 count = 6;
    ASSERT_EQ(ZEPRingBufferRead(ring, out, &count), noErr);
    EXPECT_EQ(count, 6);
    // Eight bytes in and six out leave two, so four more make the amount 6.
    ASSERT_EQ(ZEPRingBufferWrite(ring, bytes + 8, 4), noErr); // wraps past the end
    SInt32 amount = 0;
    ZEPRingBufferGetAmount(ring, &amount);
    EXPECT_EQ(amount, 6);
    count = 6;
    ASSERT_EQ(ZEPRingBufferRead(ring, out, &count), noErr);
    EXPECT_EQ(std::vector<UInt8>(out, out + 6), (std::vector<UInt8>{7, 8, 9, 10, 11, 12}));

    ZEPRingBufferWrite(ring, bytes, 5);
    // BurnTail takes bytes off the newest end: of 1 to 5 it leaves 1 to 3, Consume drops the 1,
    // and the read finds 2 and 3. Had it cut the oldest, the read would start at 4.
    ZEPRingBufferBurnTail(ring, 2);
    ZEPRingBufferConsume(ring, 1);
    count = 2;
    ZEPRingBufferRead(ring, out, &count);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 3);
    UInt32 written = 0, read = 0;
    ZEPRingBufferGetWritten(ring, &written);
    ZEPRingBufferGetRead(ring, &read);
    // Written is 8 + 4 + 5 and read is 6 + 6 + 1 + 2: consumed bytes count as read, while burnt
    // and refused ones change neither total.
    EXPECT_EQ(written, 17u);
    EXPECT_EQ(read, 15u);

    EXPECT_EQ(ZEPRingBufferGetAmount(nullptr, &amount), kAudio_ParamError);
    EXPECT_EQ(ZEPRingBufferGetWritten(nullptr, &written), 1);
    EXPECT_EQ(ZEPRingBufferDispose(&ring), noErr);
    EXPECT_EQ(ring, nullptr);
}

TEST(ZEPAudioRingBuffer, RestrictiveRingsDropTheOldestFramesAndShortenReads)
{
    ZEPAudioRingBuffer ring(stereo(), 1000);
    ASSERT_EQ(writeCount(ring, 0, 1000), noErr);
    ASSERT_EQ(writeCount(ring, 1000, 300), noErr);
    EXPECT_EQ(ring.amountFrames(), 1000u);

    Buffers out(2000, 2);
    UInt32 frames = 2000;
    ASSERT_EQ(ring.readFrames(&frames, out.list()), noErr);
    EXPECT_EQ(frames, 1000u) << "shortened to what is stored";
    EXPECT_EQ(out.list()->mBuffers[1].mDataByteSize, 4000u);
    EXPECT_EQ(out.samples[0][0], 300.0f) << "the 300 oldest frames were dropped";
    EXPECT_EQ(out.samples[1][0], -300.0f) << "from every channel alike";
    EXPECT_EQ(out.samples[0][999], 1299.0f);

    writeCount(ring, 0, 500);
    // Asking for 600 of 500 stored frames must empty the ring, not carry its amount below zero.
    ring.consumeFrames(600);
    EXPECT_EQ(ring.amountFrames(), 0u);
    Buffers mono(10, 1);
    EXPECT_EQ(writeCount(ring, 0, 10), noErr);
    EXPECT_EQ(ring.writeFrames(10, mono.list()), noErr);
    EXPECT_EQ(ring.amountFrames(), 10u) << "a list of the wrong shape is ignored";
}

TEST(ZEPAudioPullRingBuffer, TheRenderSideTriesABusyRingOnceAndNeverWaits)
{
    ZEPAudioPullRingBuffer ring(stereo(), 8192);
    writeCount(ring, 0, 1024);
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    // holding keeps the reads below from starting before the lock is taken, and release keeps it
    // held until both have returned. Without either, the ring might be free when tried.
    std::thread holder([&] {
        ring.lock();
        holding.store(true);
        while (!release.load())
            std::this_thread::yield();
        ring.unlock();
    });
    while (!holding.load())
        std::this_thread::yield();
    Buffers out(512, 2);
    UInt32 frames = 512;
    bool consumed = true;
    RenderGuard guard;
    {
        RenderGuard::Scope armed;
        ring.readFrames(&frames, out.list());
        consumed = ring.consumeFramesFromReader(16);
    }
    release.store(true);
    holder.join();
    EXPECT_EQ(guard.violations(), 0u) << guard.report().toStdString();
    EXPECT_EQ(frames, 0u) << "a busy ring answers like an empty one";
    EXPECT_FALSE(consumed);
    // The refused read set frames to 0, so the length has to be asked again. Sample 511 being 511
    // shows that neither refused call moved the reader; a consume of 16 gone through would give
    // 527.
    frames = 512;
    ring.readFrames(&frames, out.list());
    EXPECT_EQ(frames, 512u);
    EXPECT_EQ(out.samples[0][511], 511.0f);
}

TEST(ZEPAudioRingBuffer, AWriterPublishesIntoFreeSpaceWithoutTakingTheLock)
{
    // The device thread can preempt a loader in the middle of its publish on the same core;
    // a lock held there would make the render's single try fail and play a silent slice.
    ZEPAudioRingBuffer ring(stereo(), 1024);
    Buffers in(256, 2);
    for (UInt32 i = 0; i < 256; ++i) {
        in.samples[0][i] = Float32(i);
        in.samples[1][i] = -Float32(i);
    }
    RenderGuard guard;
    OSStatus status = noErr;
    {
        RenderGuard::Scope armed;
        status = ring.writeFramesIntoSpace(256, in.list());
    }
    EXPECT_EQ(guard.violations(), 0u) << guard.report().toStdString();
    EXPECT_EQ(status, noErr);
    Buffers out(256, 2);
    UInt32 frames = 256;
    ASSERT_TRUE(ring.tryLock());
    ring.readFramesLocked(&frames, out.list());
    ring.unlock();
    EXPECT_EQ(frames, 256u);
    EXPECT_EQ(out.samples[0][255], 255.0f);
    EXPECT_EQ(out.samples[1][255], -255.0f);
    // The list holds only 256 frames, so the length has to be refused before anything is copied
    // from it.
    EXPECT_EQ(ring.writeFramesIntoSpace(1025, in.list()), 1) << "what does not fit is refused";
}

TEST(ZEPAudioPullRingBuffer, PrimeStopsAtTheFirstAnswerThatIsNotSuccess)
{
    CountingSource source;
    source.endAfter = 1500;
    ZEPAudioPullRingBuffer ring(stereo(), 8192);
    ring.setAudioSource(&source);
    // The producer ends after 1500 of the 4096 frames asked; prime hands back that answer and
    // keeps the frames already pulled.
    EXPECT_EQ(ring.prime(4096), kZEPAudioSourceEndOfData);
    EXPECT_EQ(ring.amountFrames(), 1500u);
}
