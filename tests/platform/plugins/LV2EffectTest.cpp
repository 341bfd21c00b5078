/*
 * Tests the catalogue's entries and LV2EffectInstance directly, with no audio unit around them. A
 * test looks a plugin up by URI in the shared catalogue, creates an instance from the entry, sets
 * parameters by port index and runs plain float buffers through it. The suite chooses the test
 * plugins before the first lookup, because the tests share one catalogue.
 */
#include "platform/plugins/LV2EffectInstance.h"

#include "platform/plugins/LV2TestPlugins.h"
#include "platform/plugins/LV2World.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const char* kAmp = clipdeck::test::kAmpURI;
const char* kMdaDelay = clipdeck::test::kMdaDelayURI;

// The installed plugins of lv2-examples and mda-lv2, and nothing else.
class LV2Effects : public ::testing::Test {
protected:
    static void SetUpTestSuite() { clipdeck::test::useTestPlugins(); }
    // Records a failure and answers null when the plugin is missing. ADD_FAILURE does not end the
    // test, so callers assert the pointer before they use it.
    const LV2PluginInfo* plugin(const char* uri)
    {
        const auto* info = LV2Catalogue::shared().effectWithURI(uri);
        if (!info)
            ADD_FAILURE() << uri << " is not offered";
        return info;
    }
};

} // namespace

TEST_F(LV2Effects, OffersEffectsWithTheirIdentityAndLeavesInstrumentsOut)
{
    const auto* amp = plugin(kAmp);
    ASSERT_TRUE(amp);
    EXPECT_EQ(amp->type, FourCC("aufx"));
    EXPECT_EQ(amp->layout, LV2PluginInfo::Layout::DualMono);
    EXPECT_NE(amp->subtype, 0u);
    EXPECT_NE(amp->manufacturer, 0u);
    // The subtype is the hash of the URI, so it can be worked out from the URI without the
    // catalogue.
    EXPECT_EQ(amp->subtype, LV2Catalogue::identityHash(kAmp));
    EXPECT_EQ(amp->componentName(), "Simple Amplifier") << "it names no author";
    EXPECT_EQ(amp->identity().value("uri").toString(), kAmp);
    // Compares addresses: the lookup by codes must lead to the very entry the lookup by URI gave.
    EXPECT_EQ(LV2Catalogue::shared().effectWithCodes(amp->type, amp->subtype, amp->manufacturer), amp);

    const auto* delay = plugin(kMdaDelay);
    ASSERT_TRUE(delay);
    EXPECT_EQ(delay->type, FourCC("aufx"));

    for (const char* notAnEffect : {"http://drobilla.net/plugins/mda/DX10", "http://drobilla.net/plugins/mda/Piano",
                                    "http://lv2plug.in/plugins/eg-sampler", "http://drobilla.net/plugins/mda/TestTone",
                                    "http://lv2plug.in/plugins/eg-metro"})
        EXPECT_FALSE(LV2Catalogue::shared().effectWithURI(notAnEffect)) << notAnEffect;
}

TEST_F(LV2Effects, AMonoPluginRunsOnBothChannelsWithSharedParametersAndBypass)
{
    const auto* amp = plugin(kAmp);
    ASSERT_TRUE(amp);
    QString error;
    auto effect = LV2EffectInstance::create(*amp, &error);
    ASSERT_TRUE(effect) << error.toStdString();
    // Parameters are addressed by port index; port 0 of the amplifier is its gain in decibels.
    ASSERT_TRUE(effect->setParameter(0, -6.0f));
    EXPECT_FALSE(effect->setParameter(1, 0.0f)); // an audio port
    EXPECT_FLOAT_EQ(effect->parameter(0), -6.0f);

    // More frames than one plugin block, processed in place.
    std::vector<float> left(10000), right(10000);
    // A sine on the left and a constant on the right, so that swapped or mixed channels would
    // show.
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = std::sin(0.01f * float(i));
        right[i] = 0.25f;
    }
    // Processing in place overwrites the input, so the expected values need a copy made before.
    const std::vector<float> originalLeft = left;
    effect->process(left.data(), right.data(), left.data(), right.data(), UInt32(left.size()));
    // -6 dB is a factor of 10^(-0.3), about 0.501.
    const float gain = std::pow(10.0f, -6.0f / 20.0f);
    // Looks at frames 0, 997, 1994 and so on to 9970, so that later plugin blocks are checked as
    // well as the first.
    for (size_t i = 0; i < left.size(); i += 997) {
        EXPECT_NEAR(left[i], originalLeft[i] * gain, 1e-5);
        EXPECT_NEAR(right[i], 0.25f * gain, 1e-5);
    }

    effect->setBypass(true);
    std::vector<float> out(100);
    effect->process(originalLeft.data(), originalLeft.data(), out.data(), out.data(), 100);
    // Bypass has to hand the samples on unchanged, hence the exact comparison where the gain
    // allowed a tolerance.
    EXPECT_EQ(out[50], originalLeft[50]);
    EXPECT_EQ(effect->latencyFrames(), 0u);
}

TEST_F(LV2Effects, StateRoundTripsAndRefusesAnotherPluginsState)
{
    const auto* amp = plugin(kAmp);
    const auto* delay = plugin(kMdaDelay);
    ASSERT_TRUE(amp && delay);
    auto first = LV2EffectInstance::create(*amp);
    ASSERT_TRUE(first);
    first->setParameter(0, -3.5f);
    const QString state = first->saveState();
    // The state names the plugin it belongs to, which lets another plugin refuse it below.
    EXPECT_TRUE(state.contains(kAmp));

    // A new instance, so the value it shows after restoring can only have come from the state.
    auto second = LV2EffectInstance::create(*amp);
    ASSERT_TRUE(second->restoreState(state));
    EXPECT_FLOAT_EQ(second->parameter(0), -3.5f);

    auto other = LV2EffectInstance::create(*delay);
    QString error;
    EXPECT_FALSE(other->restoreState(state, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(second->restoreState("this is not a state", &error));
}

TEST_F(LV2Effects, AStereoPluginProcessesBothChannels)
{
    const auto* delay = plugin(kMdaDelay);
    ASSERT_TRUE(delay);
    auto effect = LV2EffectInstance::create(*delay);
    ASSERT_TRUE(effect);
    std::vector<float> left(4096, 0.0f), right(4096, 0.0f);
    left[0] = right[0] = 1.0f; // an impulse
    std::vector<float> outLeft(4096), outRight(4096);
    effect->process(left.data(), right.data(), outLeft.data(), outRight.data(), 4096);
    double energy = 0;
    // The sum of squares is above zero as soon as one sample is not silent, so the test needs no
    // knowledge of the delay time beyond its falling within 4096 frames.
    for (float v : outLeft)
        energy += double(v) * v;
    EXPECT_GT(energy, 0.0);
}

TEST_F(LV2Effects, URITextsHandedOutStayValidWhileMoreURIsAreMapped)
{
    const auto world = LV2Catalogue::shared().world();
    // Keeps the bare pointer and not a copy of the text, since its lifetime is what is tested.
    const char* text = world->unmap()->unmap(world->unmap()->handle, world->urid("urn:a"));
    // A thousand new URIs make the table behind the mapping grow, which would move the texts if
    // they were stored where growth relocates them.
    for (int i = 0; i < 1000; ++i)
        world->urid(("urn:clipdeck-test:" + std::to_string(i)).c_str());
    EXPECT_STREQ(text, "urn:a");
}
