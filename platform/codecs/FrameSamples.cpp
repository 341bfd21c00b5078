/*
 * Copies audio between FFmpeg frames and one float array per channel, in both directions.
 * unpackFrame and packFrame look at the frame's sample format once, then hand a per-sample
 * conversion to unpackTyped or packTyped, whose loops deal with planar and interleaved storage. No
 * bounds are checked: the ranges the caller gives must lie within the frame and the arrays.
 */
#include "platform/codecs/FrameSamples.h"

#include "platform/codecs/SampleConversion.h"

#include <cstring>

namespace codecs {

namespace {

template <typename Sample, typename Convert>
void unpackTyped(const AVFrame* frame, int first, int count, float* const* destination, int channels,
                 size_t destinationFrame, Convert convert)
{
    const int frameChannels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
    // Channels the frame does not have are left unwritten, so a caller asking for more has to fill
    // them itself.
    for (int c = 0; c < channels && c < frameChannels; ++c) {
        float* out = destination[c] + destinationFrame;
        if (planar) {
            // extended_data reaches every plane, where the frame's data array ends after eight.
            const Sample* in = reinterpret_cast<const Sample*>(frame->extended_data[c]) + first;
            for (int i = 0; i < count; ++i)
                out[i] = convert(in[i]);
        } else {
            // Interleaved channels share plane 0. With 2 channels and first = 10, channel 1 starts
            // at index 10 * 2 + 1 = 21 and goes on with 23 and 25.
            const Sample* in = reinterpret_cast<const Sample*>(frame->extended_data[0]) + size_t(first) * frameChannels + c;
            for (int i = 0; i < count; ++i)
                out[i] = convert(in[size_t(i) * frameChannels]);
        }
    }
}

// The frame's own channel count and nb_samples set the extent, so source must hold that many
// channels, each with nb_samples floats from sourceFrame on. Writing starts at the frame's first
// sample.
template <typename Sample, typename Convert>
void packTyped(const float* const* source, size_t sourceFrame, AVFrame* frame, Convert convert)
{
    const int channels = frame->ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
    for (int c = 0; c < channels; ++c) {
        const float* in = source[c] + sourceFrame;
        if (planar) {
            Sample* out = reinterpret_cast<Sample*>(frame->extended_data[c]);
            for (int i = 0; i < frame->nb_samples; ++i)
                out[i] = convert(in[i]);
        } else {
            Sample* out = reinterpret_cast<Sample*>(frame->extended_data[0]) + c;
            for (int i = 0; i < frame->nb_samples; ++i)
                out[size_t(i) * channels] = convert(in[i]);
        }
    }
}

} // namespace

void unpackFrame(const AVFrame* frame, int first, int count, float* const* destination, int channels,
                 size_t destinationFrame)
{
    // The packed name of a format stands for its planar twin too, so one case serves both layouts.
    switch (av_get_packed_sample_fmt(AVSampleFormat(frame->format))) {
    case AV_SAMPLE_FMT_FLT:
        // Planar floats already have the destination's layout and are copied whole.
        if (av_sample_fmt_is_planar(AVSampleFormat(frame->format))) {
            for (int c = 0; c < channels && c < frame->ch_layout.nb_channels; ++c)
                std::memcpy(destination[c] + destinationFrame,
                            reinterpret_cast<const float*>(frame->extended_data[c]) + first, size_t(count) * sizeof(float));
            return;
        }
        unpackTyped<float>(frame, first, count, destination, channels, destinationFrame, [](float v) { return v; });
        return;
    case AV_SAMPLE_FMT_DBL:
        unpackTyped<double>(frame, first, count, destination, channels, destinationFrame,
                            [](double v) { return float(v); });
        return;
    case AV_SAMPLE_FMT_U8:
        // Silence in unsigned 8-bit samples is 128; subtracting it gives the signed range -128 to
        // 127.
        unpackTyped<uint8_t>(frame, first, count, destination, channels, destinationFrame,
                             [](uint8_t v) { return floatFromInt(int(v) - 128, 8); });
        return;
    case AV_SAMPLE_FMT_S16:
        // The factor maps -32768 to -1.0 and 16384 to 0.5; the largest value, 32767, stays just
        // under 1.
        unpackTyped<int16_t>(frame, first, count, destination, channels, destinationFrame,
                             [](int16_t v) { return float(v) * (1.0f / 32768.0f); });
        return;
    case AV_SAMPLE_FMT_S32:
        unpackTyped<int32_t>(frame, first, count, destination, channels, destinationFrame,
                             [](int32_t v) { return floatFromInt(v, 32); });
        return;
    case AV_SAMPLE_FMT_S64:
        // Scaled by 2^63 in double and narrowed to float only at the end.
        unpackTyped<int64_t>(frame, first, count, destination, channels, destinationFrame,
                             [](int64_t v) { return float(double(v) / 9223372036854775808.0); });
        return;
    default:
        // An unknown format yields silence rather than stale floats, here for all requested
        // channels, even those beyond the frame's own.
        for (int c = 0; c < channels; ++c)
            std::memset(destination[c] + destinationFrame, 0, size_t(count) * sizeof(float));
        return;
    }
}

void packFrame(const float* const* source, size_t sourceFrame, AVFrame* frame, int bitsPerSample)
{
    switch (av_get_packed_sample_fmt(AVSampleFormat(frame->format))) {
    case AV_SAMPLE_FMT_FLT:
        packTyped<float>(source, sourceFrame, frame, [](float v) { return v; });
        return;
    case AV_SAMPLE_FMT_S16:
        packTyped<int16_t>(source, sourceFrame, frame, [](float v) { return int16_t(int32_t(roundedIntFromFloat(v, 16))); });
        return;
    case AV_SAMPLE_FMT_S32: {
        // The value sits in the top bits of the 32-bit sample: 24 bits give a shift of 8, so 1 is
        // stored as 256 and -1 as -256. Shifting as unsigned avoids shifting a negative number.
        // Counts outside 1 to 31 mean the full 32 bits.
        const int bits = (bitsPerSample > 0 && bitsPerSample < 32) ? bitsPerSample : 32;
        const int shift = 32 - bits;
        packTyped<int32_t>(source, sourceFrame, frame, [bits, shift](float v) {
            return int32_t(uint32_t(int32_t(roundedIntFromFloat(v, UInt32(bits)))) << shift);
        });
        return;
    }
    // Other sample formats leave the frame's buffers as they were, so the encoder has to take
    // float, 16-bit or 32-bit samples.
    default:
        return;
    }
}

} // namespace codecs
