/*
 * Converts between stored PCM words and planar floats in two layers.
 * SampleEncoding::fromDescription reduces a stream description to the shape of one sample and
 * rejects widths the arithmetic cannot hold; readSample and writeSample rely on those limits
 * without checking again. unpackPCM and packPCM derive the encoding once per call, find each
 * channel's first byte and stride, then convert sample by sample or copy whole runs when the
 * stored form is already a native float. mixToStereo works on planar floats alone.
 */
#include "platform/codecs/SampleConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace codecs {

bool SampleEncoding::fromDescription(const AudioStreamBasicDescription& d, SampleEncoding* e)
{
    if (d.mFormatID != kAudioFormatLinearPCM || d.mChannelsPerFrame == 0 || d.mBitsPerChannel == 0)
        return false;
    const bool nonInterleaved = d.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
    // A non-interleaved description gives mBytesPerFrame for one channel, an interleaved one for
    // all of them.
    const UInt32 channelsInBuffer = nonInterleaved ? 1 : d.mChannelsPerFrame;
    SampleEncoding encoding;
    encoding.bits = d.mBitsPerChannel;
    // Interleaved stereo with 8 bytes a frame has 4-byte words, even if only 24 bits are
    // significant. Without a frame size the bits are rounded up to whole bytes: 20 bits take 3.
    encoding.bytes = d.mBytesPerFrame ? d.mBytesPerFrame / channelsInBuffer : (d.mBitsPerChannel + 7) / 8;
    encoding.isFloat = d.mFormatFlags & kAudioFormatFlagIsFloat;
    encoding.isSigned = encoding.isFloat || (d.mFormatFlags & kAudioFormatFlagIsSignedInteger);
    encoding.bigEndian = d.mFormatFlags & kAudioFormatFlagIsBigEndian;
    encoding.alignedHigh = d.mFormatFlags & kAudioFormatFlagIsAlignedHigh;
    // Words are assembled in a UInt64, hence at most 8 bytes; the last test also keeps lowShift
    // from going below zero.
    if (encoding.bytes == 0 || encoding.bytes > 8 || encoding.bits > encoding.bytes * 8)
        return false;
    if (encoding.isFloat && !((encoding.bits == 32 && encoding.bytes == 4) || (encoding.bits == 64 && encoding.bytes == 8)))
        return false;
    // intFromFloat is exact only up to 32 bits, though the word holding them may be wider.
    if (!encoding.isFloat && encoding.bits > 32)
        return false;
    *e = encoding;
    return true;
}

namespace {

// Builds the number byte by byte, so the address needs no alignment. Bytes 01 02 03 give 0x010203
// when big-endian and 0x030201 otherwise.
UInt64 loadWord(const UInt8* p, UInt32 bytes, bool bigEndian)
{
    UInt64 word = 0;
    for (UInt32 i = 0; i < bytes; ++i) {
        const UInt32 shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
        word |= UInt64(p[i]) << shift;
    }
    return word;
}

void storeWord(UInt8* p, UInt64 word, UInt32 bytes, bool bigEndian)
{
    for (UInt32 i = 0; i < bytes; ++i) {
        const UInt32 shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
        p[i] = UInt8(word >> shift);
    }
}

// Where the significant bits sit inside the word.
UInt32 lowShift(const SampleEncoding& e) { return e.alignedHigh ? e.bytes * 8 - e.bits : 0; }

// On a little-endian host such a word is already a float in memory, so a plain copy can replace
// readSample or writeSample.
bool isNativeFloat(const SampleEncoding& e) { return e.isFloat && e.bits == 32 && !e.bigEndian; }

} // namespace

float readSample(const UInt8* p, const SampleEncoding& e)
{
    const UInt64 word = loadWord(p, e.bytes, e.bigEndian);
    if (e.isFloat) {
        if (e.bits == 32) {
            const UInt32 bits32 = UInt32(word);
            float value;
            std::memcpy(&value, &bits32, 4);
            return value;
        }
        double value;
        std::memcpy(&value, &word, 8);
        return float(value);
    }
    // A shift by 64 would be undefined, hence the separate case. The mask drops padding bits,
    // which may hold anything.
    const UInt64 mask = (e.bits == 64) ? ~UInt64(0) : ((UInt64(1) << e.bits) - 1);
    UInt64 raw = (word >> lowShift(e)) & mask;
    SInt64 value;
    if (e.isSigned) {
        const UInt64 signBit = UInt64(1) << (e.bits - 1);
        // Extends the sign from any width: 16-bit 0xC000 becomes 0x4000 after the flip, and taking
        // away 0x8000 leaves -16384, which reads as -0.5.
        value = SInt64(raw ^ signBit) - SInt64(signBit);
    } else {
        // Unsigned samples are centred on half their range: in 8 bits, 128 is silence, 0 is -1.0
        // and 192 is 0.5.
        value = SInt64(raw) - (SInt64(1) << (e.bits - 1));
    }
    return floatFromInt(value, e.bits);
}

void writeSample(UInt8* p, float value, const SampleEncoding& e)
{
    UInt64 word;
    if (e.isFloat) {
        if (e.bits == 32) {
            UInt32 bits32;
            std::memcpy(&bits32, &value, 4);
            word = bits32;
        } else {
            const double wide = value;
            std::memcpy(&word, &wide, 8);
        }
    } else {
        SInt64 integer = intFromFloat(value, e.bits);
        if (!e.isSigned)
            integer += SInt64(1) << (e.bits - 1);
        // A negative integer has ones all the way up its 64 bits, so the mask keeps them out of
        // the padding. For 24 bits in a 4-byte word, -1 is stored as 0x00FFFFFF, or as 0xFFFFFF00
        // when aligned high.
        const UInt64 mask = (UInt64(1) << e.bits) - 1;
        word = (UInt64(integer) & mask) << lowShift(e);
    }
    storeWord(p, word, e.bytes, e.bigEndian);
}

void unpackPCM(const AudioStreamBasicDescription& format, const AudioBufferList* source, UInt32 sourceFrame,
               UInt32 frames, float* const* destination, UInt32 channels, size_t destinationFrame)
{
    SampleEncoding e;
    if (!SampleEncoding::fromDescription(format, &e) || !source)
        return;
    const bool nonInterleaved = format.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
    const UInt32 fileChannels = format.mChannelsPerFrame;
    const UInt32 used = std::min(channels, fileChannels);
    for (UInt32 c = 0; c < used; ++c) {
        const UInt32 bufferIndex = nonInterleaved ? c : 0;
        // A channel without a buffer is skipped, and its destination keeps what it held.
        if (bufferIndex >= source->mNumberBuffers || !source->mBuffers[bufferIndex].mData)
            continue;
        const UInt32 stride = nonInterleaved ? e.bytes : e.bytes * fileChannels;
        // For interleaved 16-bit stereo the stride is 4, so channel 1 of frame 10 starts at byte
        // 10 * 4 + 2 = 42.
        const UInt8* base = static_cast<const UInt8*>(source->mBuffers[bufferIndex].mData) +
                            size_t(sourceFrame) * stride + (nonInterleaved ? 0 : size_t(c) * e.bytes);
        float* out = destination[c] + destinationFrame;
        // Interleaved floats are excluded because one channel's samples are not adjacent there.
        if (isNativeFloat(e) && nonInterleaved) {
            std::memcpy(out, base, size_t(frames) * 4);
            continue;
        }
        for (UInt32 f = 0; f < frames; ++f)
            out[f] = readSample(base + size_t(f) * stride, e);
    }
}

void packPCM(const AudioStreamBasicDescription& format, const float* const* source, UInt32 channels,
             size_t sourceFrame, UInt32 frames, AudioBufferList* destination, UInt32 destinationFrame)
{
    SampleEncoding e;
    // Nothing to pack (a fill that delivered nothing may come with no source at all).
    if (frames == 0 || !SampleEncoding::fromDescription(format, &e) || !destination)
        return;
    const bool nonInterleaved = format.mFormatFlags & kAudioFormatFlagIsNonInterleaved;
    const UInt32 fileChannels = format.mChannelsPerFrame;
    // Runs over the format's channels, not the source's: surplus source channels are dropped and
    // missing ones are filled below.
    for (UInt32 c = 0; c < fileChannels; ++c) {
        const UInt32 bufferIndex = nonInterleaved ? c : 0;
        if (bufferIndex >= destination->mNumberBuffers || !destination->mBuffers[bufferIndex].mData)
            continue;
        const UInt32 stride = nonInterleaved ? e.bytes : e.bytes * fileChannels;
        UInt8* base = static_cast<UInt8*>(destination->mBuffers[bufferIndex].mData) +
                      size_t(destinationFrame) * stride + (nonInterleaved ? 0 : size_t(c) * e.bytes);
        // Silence goes through writeSample because it is not all zero bytes in every encoding:
        // unsigned 8-bit silence is 128.
        if (c >= channels) {
            for (UInt32 f = 0; f < frames; ++f)
                writeSample(base + size_t(f) * stride, 0.0f, e);
            continue;
        }
        const float* in = source[c] + sourceFrame;
        if (isNativeFloat(e) && nonInterleaved) {
            std::memcpy(base, in, size_t(frames) * 4);
            continue;
        }
        for (UInt32 f = 0; f < frames; ++f)
            writeSample(base + size_t(f) * stride, in[f], e);
    }
}

void mixToStereo(const float* const* source, UInt32 channels, size_t frames, const float* gains, float* left,
                 float* right)
{
    // Each channel is added onto the sides, so they start at zero; with no channels the result is
    // silence. Sums are not clipped, so the gains alone bound the level.
    std::fill(left, left + frames, 0.0f);
    std::fill(right, right + frames, 0.0f);
    for (UInt32 c = 0; c < channels; ++c) {
        const float* in = source[c];
        const float toLeft = gains[c];
        const float toRight = gains[channels + c];
        // A zero gain skips the whole pass, which also keeps a NaN or infinity in an unused
        // channel out of that side.
        if (toLeft != 0.0f) {
            for (size_t f = 0; f < frames; ++f)
                left[f] += toLeft * in[f];
        }
        if (toRight != 0.0f) {
            for (size_t f = 0; f < frames; ++f)
                right[f] += toRight * in[f];
        }
    }
}

} // namespace codecs
