#include "platform/codecs/StereoDownmix.h"

#include "platform/codecs/SampleConversion.h"

#include <algorithm>
#include <cmath>

namespace codecs {

namespace {

// The speakers the standard down-mix places; a layout of others (height, wide, surround
// direct...) would lose them there, so it is averaged instead.
constexpr uint64_t kPlacedSpeakers = AV_CH_FRONT_LEFT | AV_CH_FRONT_RIGHT | AV_CH_FRONT_CENTER | AV_CH_LOW_FREQUENCY |
                                     AV_CH_BACK_LEFT | AV_CH_BACK_RIGHT | AV_CH_FRONT_LEFT_OF_CENTER |
                                     AV_CH_FRONT_RIGHT_OF_CENTER | AV_CH_BACK_CENTER | AV_CH_SIDE_LEFT |
                                     AV_CH_SIDE_RIGHT;
constexpr uint64_t kPairs[] = {AV_CH_FRONT_LEFT | AV_CH_FRONT_RIGHT, AV_CH_BACK_LEFT | AV_CH_BACK_RIGHT,
                               AV_CH_FRONT_LEFT_OF_CENTER | AV_CH_FRONT_RIGHT_OF_CENTER,
                               AV_CH_SIDE_LEFT | AV_CH_SIDE_RIGHT};

// The speakers of a layout as a mask, with each channel's speaker; false when a channel names
// none, or one the mask cannot hold, or the same speaker as another channel.
bool speakersOf(const AVChannelLayout& layout, uint64_t* mask, std::vector<int>* speakers)
{
    *mask = 0;
    speakers->clear();
    for (int c = 0; c < layout.nb_channels; ++c) {
        const int speaker = int(av_channel_layout_channel_from_index(&layout, unsigned(c)));
        if (speaker < 0 || speaker >= 64 || (*mask & (uint64_t(1) << speaker)))
            return false;
        *mask |= uint64_t(1) << speaker;
        speakers->push_back(speaker);
    }
    return true;
}

bool placesEverySpeaker(uint64_t mask)
{
    if ((mask & ~kPlacedSpeakers) || !(mask & (AV_CH_FRONT_LEFT | AV_CH_FRONT_RIGHT | AV_CH_FRONT_CENTER)))
        return false;
    for (const uint64_t pair : kPairs) {
        const uint64_t present = mask & pair;
        if (present && present != pair)
            return false;
    }
    return true;
}

// The standard down-mix of the layout's speakers, normalised so that no side's gains add up
// to more than 1; false where the layout has no such down-mix.
bool layoutGains(const AVChannelLayout& layout, std::vector<float>* gains)
{
    uint64_t mask = 0;
    std::vector<int> speakers;
    if (!speakersOf(layout, &mask, &speakers) || !placesEverySpeaker(mask))
        return false;
    AVChannelLayout native{};
    if (av_channel_layout_from_mask(&native, mask) < 0)
        return false;
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    // The library scales the whole 64 x 64 matrix when it normalises.
    constexpr int kStride = 64;
    std::vector<double> matrix(size_t(kStride) * kStride, 0.0);
    const int built = swr_build_matrix2(&native, &stereo, M_SQRT1_2, M_SQRT1_2, 0.0, 1.0, 1.0, matrix.data(), kStride,
                                        AV_MATRIX_ENCODING_NONE, nullptr);
    if (built < 0)
        return false;
    const int channels = layout.nb_channels;
    for (int c = 0; c < channels; ++c) {
        const int index = av_channel_layout_index_from_channel(&native, AVChannel(speakers[size_t(c)]));
        if (index < 0)
            return false;
        (*gains)[size_t(c)] = float(matrix[size_t(index)]);
        (*gains)[size_t(channels + c)] = float(matrix[size_t(kStride + index)]);
    }
    return true;
}

} // namespace

StereoDownmix::StereoDownmix() = default;

StereoDownmix::~StereoDownmix() { av_channel_layout_uninit(&mLayout); }

std::vector<float> StereoDownmix::gainsForLayout(const AVChannelLayout& layout)
{
    const int channels = std::max(layout.nb_channels, 0);
    std::vector<float> gains(size_t(2 * channels), 0.0f);
    if (channels == 1) {
        gains[0] = gains[1] = 1.0f;
        return gains;
    }
    if (channels == 2) {
        gains[0] = gains[3] = 1.0f;
        return gains;
    }
    if (channels == 0 || layoutGains(layout, &gains))
        return gains;
    std::fill(gains.begin(), gains.end(), 0.0f);
    const float left = 1.0f / float((channels + 1) / 2);
    const float right = 1.0f / float(channels / 2);
    for (int c = 0; c < channels; c += 2)
        gains[size_t(c)] = left;
    for (int c = 1; c < channels; c += 2)
        gains[size_t(channels + c)] = right;
    return gains;
}

void StereoDownmix::mix(const AVChannelLayout& layout, const float* const* source, size_t frames, float* left,
                        float* right)
{
    const UInt32 channels = UInt32(std::max(layout.nb_channels, 0));
    if (mGains.size() != 2 * size_t(channels) || av_channel_layout_compare(&layout, &mLayout) != 0) {
        mGains = gainsForLayout(layout);
        av_channel_layout_uninit(&mLayout);
        if (av_channel_layout_copy(&mLayout, &layout) < 0)
            mLayout = AVChannelLayout{}; // matches no layout: the gains are made again next time
    }
    mixToStereo(source, channels, frames, mGains.data(), left, right);
}

} // namespace codecs
