#pragma once
// Sample conversions of the codec layer: linear PCM of any layout the stream descriptions
// name (8 to 32-bit integers, signed or not, 32 and 64-bit floats, either byte order,
// interleaved or not) to and from planar 32-bit float, and the mix of N channels down to
// two by given gains. Pure functions; any thread; allocation-free.
//
// Integers map to floats by 2^(bits-1) (a 16-bit 16384 is 0.5); floats go back to integers
// rounded to the nearest step and clipped, so a float that came from an integer of the same
// width goes back to that integer exactly.

#include "platform/CoreAudioTypes.h"

#include <cstddef>

namespace codecs {

// How one sample of a linear PCM description is stored.
struct SampleEncoding {
    UInt32 bytes = 4;   // size of the sample word
    UInt32 bits = 32;   // significant bits
    bool isFloat = true;
    bool isSigned = true;
    bool bigEndian = false;
    bool alignedHigh = false; // significant bits at the top of an unpacked word

    // The encoding of a linear PCM description; false when it has none (not 'lpcm', or
    // a width this layer does not handle).
    static bool fromDescription(const AudioStreamBasicDescription& description, SampleEncoding* encoding);
};

float readSample(const UInt8* sample, const SampleEncoding& encoding);
void writeSample(UInt8* sample, float value, const SampleEncoding& encoding);

// Reads frames of a linear PCM list (interleaved: one buffer of all channels; otherwise one
// buffer per channel) from frame sourceFrame on into planar floats, channel c into
// destination[c] from destinationFrame on. Channels beyond the list's are left alone.
void unpackPCM(const AudioStreamBasicDescription& format, const AudioBufferList* source, UInt32 sourceFrame,
               UInt32 frames, float* const* destination, UInt32 channels, size_t destinationFrame);

// Writes planar floats into a linear PCM list from frame destinationFrame on.
void packPCM(const AudioStreamBasicDescription& format, const float* const* source, UInt32 channels,
             size_t sourceFrame, UInt32 frames, AudioBufferList* destination, UInt32 destinationFrame);

// Mixes channels down to two by their gains (StereoDownmix.h says which): left is the sum of
// source[c] x gains[c], right of source[c] x gains[channels + c]. left and right must not be
// any of the sources.
void mixToStereo(const float* const* source, UInt32 channels, size_t frames, const float* gains, float* left,
                 float* right);

// Integer and float conversions of one value, rounded and clipped as above.
inline float floatFromInt(SInt64 value, UInt32 bits) { return float(double(value) / double(SInt64(1) << (bits - 1))); }

// The float scaled to a signed integer of bits (at most 32) wide: clipped to the integer's
// range, NaN to 0, rounded to the nearest step with ties to even (as nearbyint in the
// default rounding mode). Inline and free of branches and library calls, so that the loops
// that pack whole frames for an encoder vectorise.
inline double roundedIntFromFloat(float value, UInt32 bits)
{
    const double scale = double(SInt64(1) << (bits - 1));
    double scaled = double(value) * scale; // exact: a power-of-two scale
    scaled = scaled != scaled ? 0.0 : scaled;
    scaled = scaled < -scale ? -scale : scaled;
    scaled = scaled > scale - 1 ? scale - 1 : scaled;
    // Adding and taking away 1.5 * 2^52 leaves no fraction bits: round to nearest, ties to
    // even, for any magnitude below 2^51.
    constexpr double kRounder = 6755399441055744.0;
    return (scaled + kRounder) - kRounder;
}
inline SInt64 intFromFloat(float value, UInt32 bits) { return SInt64(roundedIntFromFloat(value, bits)); }

} // namespace codecs
