#include "platform/codecs/StereoDownmix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

using codecs::StereoDownmix;

namespace {

constexpr float kMinus3dB = float(M_SQRT1_2);

AVChannelLayout named(const char* name)
{
    AVChannelLayout layout{};
    EXPECT_EQ(av_channel_layout_from_string(&layout, name), 0) << name;
    return layout;
}

AVChannelLayout unnamed(int channels)
{
    AVChannelLayout layout{};
    layout.order = AV_CHANNEL_ORDER_UNSPEC;
    layout.nb_channels = channels;
    return layout;
}

// The raw gains scaled so that the louder side's add up to 1 (when they are more).
std::vector<float> normalised(std::vector<float> left, std::vector<float> right)
{
    const float most = std::max({1.0f, std::accumulate(left.begin(), left.end(), 0.0f),
                                 std::accumulate(right.begin(), right.end(), 0.0f)});
    std::vector<float> gains;
    for (float g : left)
        gains.push_back(g / most);
    for (float g : right)
        gains.push_back(g / most);
    return gains;
}

// Left from the even channels, right from the odd ones, each side's channels averaged.
std::vector<float> averaged(int channels)
{
    std::vector<float> left(size_t(channels), 0.0f), right(size_t(channels), 0.0f);
    for (int c = 0; c < channels; ++c)
        (c % 2 ? right : left)[size_t(c)] = 1.0f / float(c % 2 ? channels / 2 : (channels + 1) / 2);
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

} // namespace

// A layout of front, centre, surround and LFE speakers takes its standard down-mix (centre and
// surrounds at -3 dB, LFE out), scaled to full scale; speakers it does not place, an
// unpaired speaker or no layout at all average each side's channels. Either way no side adds
// up to more than 1: never louder than the loudest channel.
TEST(StereoDownmix, takesTheLayoutsStandardDownmixOrAveragesEachSide)
{
    const float a = kMinus3dB;
    AVChannelLayout reordered{}; // 5.1 stored centre first and LFE last
    reordered.order = AV_CHANNEL_ORDER_CUSTOM;
    reordered.nb_channels = 6;
    reordered.u.map = static_cast<AVChannelCustom*>(av_calloc(6, sizeof(AVChannelCustom)));
    ASSERT_TRUE(reordered.u.map);
    const AVChannel order[] = {AV_CHAN_FRONT_CENTER, AV_CHAN_FRONT_LEFT, AV_CHAN_FRONT_RIGHT,
                               AV_CHAN_SIDE_LEFT,    AV_CHAN_SIDE_RIGHT, AV_CHAN_LOW_FREQUENCY};
    for (int c = 0; c < 6; ++c)
        reordered.u.map[c].id = order[c];

    struct Row {
        const char* what;
        AVChannelLayout layout;
        std::vector<float> gains; // left of each channel, then right
    };
    Row rows[] = {
        {"mono on both sides at full level", named("mono"), {1, 1}},
        {"stereo as it is", named("stereo"), {1, 0, 0, 1}},
        {"5.1 (FL FR FC LFE SL SR)", named("5.1"), normalised({1, 0, a, 0, a, 0}, {0, 1, a, 0, 0, a})},
        {"7.1 (FL FR FC LFE BL BR SL SR)", named("7.1"),
         normalised({1, 0, a, 0, a, 0, a, 0}, {0, 1, a, 0, 0, a, 0, a})},
        {"quad (FL FR BL BR)", named("quad"), normalised({1, 0, a, 0}, {0, 1, 0, a})},
        {"2.1: the LFE left out, nothing scaled", named("2.1"), {1, 0, 0, 0, 1, 0}},
        {"5.1 in another order follows its speakers", reordered,
         normalised({a, 1, 0, a, 0, 0}, {a, 0, 1, 0, a, 0})},
        {"four channels without a layout", unnamed(4), averaged(4)},
        {"five channels without a layout", unnamed(5), averaged(5)},
        {"sixty-four channels without a layout", unnamed(64), averaged(64)},
        {"height speakers, which the standard down-mix leaves out", named("FL+FR+TFL+TFR"), averaged(4)},
        {"a left speaker without its right", named("FL+FC+LFE"), averaged(3)},
    };
    for (Row& row : rows) {
        const std::vector<float> gains = StereoDownmix::gainsForLayout(row.layout);
        ASSERT_EQ(gains.size(), row.gains.size()) << row.what;
        for (size_t g = 0; g < gains.size(); ++g)
            EXPECT_NEAR(gains[g], row.gains[g], 1e-6) << row.what << ", gain " << g;
        const size_t channels = gains.size() / 2;
        EXPECT_LE(std::accumulate(gains.begin(), gains.begin() + long(channels), 0.0f), 1.0f + 1e-6f) << row.what;
        EXPECT_LE(std::accumulate(gains.begin() + long(channels), gains.end(), 0.0f), 1.0f + 1e-6f) << row.what;
        av_channel_layout_uninit(&row.layout);
    }
}

// A stream whose layout changes between frames is mixed by the gains of each frame's layout.
TEST(StereoDownmix, followsALayoutThatChanges)
{
    StereoDownmix downmix;
    const std::vector<float> ones(4, 1.0f);
    const float* four[] = {ones.data(), ones.data(), ones.data(), ones.data()};
    float left = 0, right = 0;
    AVChannelLayout quad = named("quad");
    downmix.mix(quad, four, 1, &left, &right);
    EXPECT_NEAR(left, 1.0f, 1e-6);
    AVChannelLayout three = named("2.1");
    downmix.mix(three, four, 1, &left, &right);
    EXPECT_NEAR(left, 1.0f, 1e-6) << "the LFE left out";
    const float* first[] = {ones.data(), ones.data(), ones.data(), ones.data()};
    std::vector<float> silent(1, 0.0f);
    first[0] = silent.data();
    downmix.mix(quad, first, 1, &left, &right);
    EXPECT_NEAR(left, kMinus3dB / (1 + kMinus3dB), 1e-6);
    EXPECT_NEAR(right, 1.0f, 1e-6);
}
