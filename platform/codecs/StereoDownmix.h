#pragma once
// How a decoded stream of more than two channels goes down to two, as a mixer would, never
// louder than its loudest channel and so never clipped:
//  - a stream that names its speakers, all of them front, centre, side, back or LFE (5.1,
//    7.1, quad, 3.0 ...), takes that layout's standard down-mix: each front side as it is,
//    the centre into both sides and each surround into its own side at -3 dB, the LFE left
//    out; then every gain is scaled down so that the gains of a side add up to at most 1;
//  - any other stream (no layout, speakers the standard down-mix does not place, a layout
//    with a speaker missing from a left/right pair) averages each side's channels: the even
//    channels (0, 2, ...) make the left side, the odd ones the right.
// One channel goes to both sides at full level and two stay as they are.
// Private to platform/codecs; one thread at a time; allocates when the layout changes, so
// not for a render thread.

#include "platform/codecs/FFmpegFormats.h"

#include <vector>

namespace codecs {

class StereoDownmix {
public:
    StereoDownmix();
    ~StereoDownmix();
    StereoDownmix(const StereoDownmix&) = delete;
    StereoDownmix& operator=(const StereoDownmix&) = delete;

    // The gains of a layout's channels: gains[c] into the left side, gains[channels + c]
    // into the right.
    static std::vector<float> gainsForLayout(const AVChannelLayout& layout);

    // Mixes `frames` frames of the layout's channels (source[c], one buffer a channel) into
    // left and right, which must not be any of the sources.
    void mix(const AVChannelLayout& layout, const float* const* source, size_t frames, float* left, float* right);

private:
    AVChannelLayout mLayout{};  // the layout mGains were made for
    std::vector<float> mGains;
};

} // namespace codecs
