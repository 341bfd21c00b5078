/*
 * Keeps a byte ring whose state is a write position, a read position, a fill count and two running
 * totals. A write copies bytes in at the write position, then commits them by moving that position
 * and raising the fill; a read copies out, moves the read position and lowers the fill. The fill
 * is the value both sides change, so it moves in atomic steps, and the releases on the write and
 * read paths pair with the acquiring loads in ZEPRingBufferGetAmount and ZEPRingBufferGetSpace. A
 * ring has to come from ZEPRingBufferCreate, which runs the rewind that sets the end the copies
 * wrap at.
 */
#include "audio/engine/RingBufferData.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr size_t kPageSize = 4096;
constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

// Moves position by bytes (which may be negative) inside the ring, wrapping at both ends.
UInt8* advance(const RingBufferData* ring, UInt8* position, SInt32 bytes)
{
    // The remainder below would divide by zero for a ring of capacity 0.
    if (ring->capacity == 0)
        return position;
    // Worked in 64 bits so the sum cannot overflow. With capacity 8, offset 6 plus 5 is 11 and
    // wraps to 3; offset 2 minus 5 is -3, which the remainder leaves negative, so adding 8 gives
    // 5. The result stays below the capacity, so the position returned is before end.
    SInt64 offset = SInt64(position - ring->start) + bytes;
    offset %= ring->capacity;
    if (offset < 0)
        offset += ring->capacity;
    return ring->start + offset;
}

// Copies bytes into the ring at position, wrapping at its end.
void copyIn(RingBufferData* ring, UInt8* position, const UInt8* from, SInt32 bytes)
{
    // Callers keep bytes within the capacity, so one wrap is enough. With capacity 8 and position
    // at offset 6, 5 bytes split into 2 up to the end and 3 from the start; when nothing wraps,
    // the second copy has size 0.
    const SInt32 firstPart = std::min<SInt32>(bytes, SInt32(ring->end - position));
    std::memcpy(position, from, size_t(firstPart));
    std::memcpy(ring->start, from + firstPart, size_t(bytes - firstPart));
}

// Copies bytes out of the ring from position, wrapping at its end.
void copyOut(const RingBufferData* ring, const UInt8* position, UInt8* to, SInt32 bytes)
{
    const SInt32 firstPart = std::min<SInt32>(bytes, SInt32(ring->end - position));
    std::memcpy(to, position, size_t(firstPart));
    std::memcpy(to + firstPart, ring->start, size_t(bytes - firstPart));
}

// Changes the fill by bytes (which may be negative), kept within 0 and the capacity, in one
// atomic step, released: the single writer commits without the lock while a reader may
// shrink the fill under it.
void changeFill(RingBufferData* ring, SInt32 bytes)
{
    SInt32 fill = ring->fill.load(kRelaxed);
    // A failed exchange reloads fill, so the clamp is worked out again from the other side's
    // latest value. With capacity 8, a fill of 6 plus 5 stops at 8, and a fill of 3 minus 5 stops
    // at 0.
    while (!ring->fill.compare_exchange_weak(fill, std::clamp(fill + bytes, 0, ring->capacity),
                                             std::memory_order_release, kRelaxed)) {
    }
}

} // namespace

OSStatus ZEPRingBufferCreate(RingBufferData** outRing, SInt32 capacity)
{
    if (!outRing || capacity < 0)
        return kAudio_ParamError;
    *outRing = nullptr;
    auto* ring = new (std::nothrow) RingBufferData;
    if (!ring)
        return kRingBufferMemoryError;
    void* block = nullptr;
    // At least one byte is asked for, so a ring of capacity 0 still has a block for its positions
    // to point at.
    if (posix_memalign(&block, kPageSize, std::max<size_t>(size_t(capacity), 1)) != 0) {
        delete ring;
        return kRingBufferMemoryError;
    }
    ring->start = static_cast<UInt8*>(block);
    ring->capacity = capacity;
    OSStatus status = pthread_mutexattr_init(&ring->mutexAttributes);
    if (status == 0) {
        status = pthread_mutex_init(&ring->mutex, &ring->mutexAttributes);
        if (status != 0)
            pthread_mutexattr_destroy(&ring->mutexAttributes);
    }
    if (status != 0) {
        std::free(block);
        delete ring;
        return status;
    }
    // Needs start and capacity from above: the rewind inside it derives end and both positions
    // from them.
    ZEPRingBufferClear(ring);
    *outRing = ring;
    return noErr;
}

OSStatus ZEPRingBufferDispose(RingBufferData** ring)
{
    if (!ring || !*ring)
        return kAudio_ParamError;
    // Both results are kept until the end, so the memory is freed whatever they are. No thread may
    // hold or wait for the mutex here.
    const OSStatus mutexStatus = pthread_mutex_destroy(&(*ring)->mutex);
    const OSStatus attributeStatus = pthread_mutexattr_destroy(&(*ring)->mutexAttributes);
    std::free((*ring)->start);
    delete *ring;
    *ring = nullptr;
    return attributeStatus ? attributeStatus : mutexStatus;
}

OSStatus ZEPRingBufferClear(RingBufferData* ring)
{
    if (!ring)
        return kAudio_ParamError;
    ZEPRingBufferRestart(ring);
    ring->fill.store(0, kRelaxed);
    std::memset(ring->start, 0, size_t(ring->capacity));
    return noErr;
}

OSStatus ZEPRingBufferReset(RingBufferData* ring)
{
    if (!ring)
        return kAudio_ParamError;
    ring->write = ring->read = ring->start;
    return noErr;
}

OSStatus ZEPRingBufferRewind(RingBufferData* ring, bool clearRead, bool clearWritten)
{
    if (!ring)
        return kAudio_ParamError;
    ring->write = ring->read = ring->start;
    // This is where end gets its value. The fill is left alone, so emptying the ring takes
    // ZEPRingBufferClear.
    ring->end = ring->start + ring->capacity;
    if (clearRead)
        ring->readTotal.store(0, kRelaxed);
    if (clearWritten)
        ring->written.store(0, kRelaxed);
    return noErr;
}

OSStatus ZEPRingBufferRestart(RingBufferData* ring) { return ZEPRingBufferRewind(ring, true, true); }

OSStatus ZEPRingBufferGetAmount(const RingBufferData* ring, SInt32* outBytes)
{
    if (!ring)
        return kAudio_ParamError;
    // Acquired: a reader that sees bytes committed without the lock sees them copied in.
    *outBytes = ring->fill.load(std::memory_order_acquire);
    return noErr;
}

OSStatus ZEPRingBufferGetCapacity(const RingBufferData* ring, SInt32* outBytes)
{
    if (!ring)
        return kAudio_ParamError;
    *outBytes = ring->capacity;
    return noErr;
}

OSStatus ZEPRingBufferGetSpace(const RingBufferData* ring, SInt32* outBytes)
{
    if (!ring)
        return kAudio_ParamError;
    *outBytes = ring->capacity - ring->fill.load(std::memory_order_acquire);
    return noErr;
}

OSStatus ZEPRingBufferGetWritten(const RingBufferData* ring, UInt32* outBytes)
{
    if (!ring)
        return 1;
    *outBytes = ring->written.load(kRelaxed);
    return noErr;
}

OSStatus ZEPRingBufferGetRead(const RingBufferData* ring, UInt32* outBytes)
{
    if (!ring)
        return 1;
    *outBytes = ring->readTotal.load(kRelaxed);
    return noErr;
}

OSStatus ZEPRingBufferLock(RingBufferData* ring)
{
    return ring ? OSStatus(pthread_mutex_lock(&ring->mutex)) : kAudio_ParamError;
}

OSStatus ZEPRingBufferUnlock(RingBufferData* ring)
{
    return ring ? OSStatus(pthread_mutex_unlock(&ring->mutex)) : kAudio_ParamError;
}

OSStatus ZEPRingBufferWrite(RingBufferData* ring, const void* source, SInt32 bytes)
{
    if (const OSStatus status = ZEPRingBufferCopyAhead(ring, source, bytes))
        return status;
    // Commits once the bytes are in place; a refused copy returns above with positions, fill and
    // totals unchanged.
    return ZEPRingBufferCommit(ring, bytes);
}

OSStatus ZEPRingBufferCopyAhead(RingBufferData* ring, const void* source, SInt32 bytes)
{
    if (!ring)
        return kAudio_ParamError;
    if (bytes > ring->capacity)
        return 1;
    if (bytes > 0)
        copyIn(ring, ring->write, static_cast<const UInt8*>(source), bytes);
    return noErr;
}

OSStatus ZEPRingBufferCommit(RingBufferData* ring, SInt32 bytes)
{
    if (!ring)
        return kAudio_ParamError;
    if (bytes > ring->capacity)
        return 1;
    if (bytes <= 0)
        return noErr;
    ring->write = advance(ring, ring->write, bytes);
    // The release in here publishes the bytes copied earlier, so the copy has to come before the
    // commit.
    changeFill(ring, bytes);
    ring->written.fetch_add(UInt32(bytes), kRelaxed);
    return noErr;
}

OSStatus ZEPRingBufferRead(RingBufferData* ring, void* destination, SInt32* ioBytes)
{
    if (!ring || !ioBytes)
        return kAudio_ParamError;
    const SInt32 bytes = *ioBytes;
    if (bytes > ring->capacity)
        return 1;
    if (bytes <= 0)
        return noErr;
    // The bytes must be out before the fill drops, as the drop offers their space to the writer.
    // The fill is not checked: asking for 5 with 3 stored moves the read position and the total by
    // 5 and leaves the fill at 0.
    copyOut(ring, ring->read, static_cast<UInt8*>(destination), bytes);
    ring->read = advance(ring, ring->read, bytes);
    // Released: a writer that sees the space this frees sees the bytes read out of it first.
    changeFill(ring, -bytes);
    ring->readTotal.fetch_add(UInt32(bytes), kRelaxed);
    return noErr;
}

OSStatus ZEPRingBufferConsume(RingBufferData* ring, SInt32 bytes)
{
    if (!ring)
        return kAudio_ParamError;
    // A negative count becomes 0. A commit landing after this load only raises the fill, so the
    // subtraction below cannot take it under 0.
    const SInt32 dropped = std::clamp(bytes, 0, ring->fill.load(kRelaxed));
    ring->read = advance(ring, ring->read, dropped);
    ring->fill.fetch_sub(dropped, std::memory_order_release);
    ring->readTotal.fetch_add(UInt32(dropped), kRelaxed);
    return noErr;
}

OSStatus ZEPRingBufferBurnTail(RingBufferData* ring, SInt32 bytes)
{
    if (!ring)
        return kAudio_ParamError;
    const SInt32 dropped = std::clamp(bytes, 0, ring->fill.load(kRelaxed));
    // Steps backwards, across the start if need be: with capacity 8, offset 1 minus 3 gives offset
    // 6. The written total keeps counting the dropped bytes.
    ring->write = advance(ring, ring->write, -dropped);
    ring->fill.fetch_sub(dropped, kRelaxed);
    return noErr;
}
