/*
 * Tests LV2 effects as hosts use them, through the AudioUnit interface. makeUnit turns a URI into
 * component codes and has the registry instantiate them. UnitHarness then gives the unit its
 * formats and an input callback, initializes it and pulls renders, during which the unit calls
 * back for a known ramp. Expected samples are worked out from that ramp, so its formula and the
 * tests belong together. A unit that gets a second harness is uninitialized first.
 */
#include "platform/plugins/LV2EffectUnit.h"

#include "platform/audiounits/AudioComponentRegistry.h"
#include "platform/plugins/LV2TestPlugins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace clipdeck::test;

namespace {

// Feeds a unit constant left and right values and renders it into its own buffers.
struct UnitHarness {
    // Formats and callback are set before initialize. The callback keeps the harness's address, so
    // the harness must stay where it is and outlive every render of the unit.
    explicit UnitHarness(AudioUnit* unit, UInt32 channels = 2) : unit(unit), channels(channels)
    {
        const AudioStreamBasicDescription format = AudioUnitCanonicalFormat(channels);
        EXPECT_EQ(unit->setStreamFormat(kAudioUnitScope_Input, 0, format), noErr);
        EXPECT_EQ(unit->setStreamFormat(kAudioUnitScope_Output, 0, format), noErr);
        EXPECT_EQ(unit->setRenderCallback(0, {&feed, this}), noErr);
        EXPECT_EQ(unit->initialize(), noErr);
    }
    static OSStatus feed(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                         AudioBufferList* ioData)
    {
        auto* self = static_cast<UnitHarness*>(refCon);
        // One buffer for each channel. The input array has two entries, so the harness serves one
        // or two channels.
        for (UInt32 b = 0; b < ioData->mNumberBuffers; ++b) {
            auto* samples = static_cast<Float32*>(ioData->mBuffers[b].mData);
            for (UInt32 i = 0; i < frames; ++i)
                samples[i] = self->input[b] + 0.001f * Float32(self->next + i);
            ioData->mBuffers[b].mDataByteSize = frames * 4;
        }
        // Counts on over all callbacks, so the ramp has no seam however the unit divides its
        // pulls. On the left, frame 10 is 0.5 + 0.010 = 0.51.
        self->next += frames;
        return noErr;
    }
    // The first frame of each channel of a render of frames; input frame n is
    // input[c] + 0.001 n.
    std::vector<Float32> render(UInt32 frames = 512)
    {
        std::vector<std::vector<Float32>> data(channels, std::vector<Float32>(frames));
        // The list has room for two buffers, which is the other limit on channels.
        StackAudioBufferList<2> list;
        list.mNumberBuffers = channels;
        for (UInt32 c = 0; c < channels; ++c)
            list.mBuffers[c] = AudioBuffer{1, frames * 4, data[c].data()};
        AudioTimeStamp time;
        time.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = 0;
        EXPECT_EQ(unit->render(&flags, &time, 0, frames, list.list()), noErr);
        // Keeps the whole render for tests that look past the first frame.
        last = data;
        std::vector<Float32> first;
        for (const auto& channel : data)
            first.push_back(channel[0]);
        return first;
    }
    // Borrowed: the test holds the unit and must keep it alive as long as the harness renders.
    AudioUnit* unit;
    UInt32 channels;
    // The value each channel's ramp starts from, left and right; they differ, so a swap would
    // show.
    Float32 input[2] = {0.5f, -0.25f};
    UInt64 next = 0;
    std::vector<std::vector<Float32>> last;
};

// Answers null after recording a failure when the catalogue has no such effect, so callers assert
// the unit before using it.
std::unique_ptr<AudioUnit> makeUnit(const char* uri)
{
    AudioComponentDescription description;
    if (!LV2EffectUnit::componentDescriptionForURI(uri, &description)) {
        ADD_FAILURE() << uri << " is not offered";
        return nullptr;
    }
    return AudioComponentRegistry::instantiate(description);
}

// The factor for a gain in decibels: -6 gives about 0.501.
Float32 decibels(Float32 db) { return std::pow(10.0f, db / 20.0f); }

class LV2EffectUnits : public ::testing::Test {
protected:
    static void SetUpTestSuite() { useTestPlugins(); }
};

} // namespace

TEST_F(LV2EffectUnits, EveryOfferedEffectIsAKindOfUnitByItsCodes)
{
    LV2EffectUnit::registerEffects();
    const auto& effects = LV2Catalogue::shared().effects();
    ASSERT_FALSE(effects.empty());
    for (const LV2PluginInfo& plugin : effects) {
        // The last two fields, flags and mask, are zero and so restrict nothing; the three codes
        // alone must single out one kind.
        const AudioComponentDescription query{plugin.type, plugin.subtype, plugin.manufacturer, 0, 0};
        const QList<AudioComponentInfo> kinds = AudioComponentRegistry::find(query);
        ASSERT_EQ(kinds.size(), 1) << plugin.uri.toStdString();
        EXPECT_EQ(kinds[0].name, plugin.componentName());
    }
    AudioComponentDescription delay;
    ASSERT_TRUE(LV2EffectUnit::componentDescriptionForURI(kLatencyDelayURI, &delay));
    EXPECT_EQ(delay.componentType, kAudioUnitType_Effect);
    // The name is the maker, a colon and the effect's name. value(0) answers an empty entry for an
    // empty list, so a missing kind fails the comparison and does not crash.
    EXPECT_EQ(AudioComponentRegistry::find(delay).value(0).name, "Clipdeck Tests: Latency Delay");
    EXPECT_FALSE(LV2EffectUnit::componentDescriptionForURI("urn:clipdeck-test:not-installed", &delay));

    // Registering again after a reload keeps one kind per plugin.
    LV2Catalogue::shared().reload();
    LV2EffectUnit::registerEffects();
    // A manufacturer of zero matches any, so a second registration of the subtype would be counted
    // even under another maker.
    EXPECT_EQ(AudioComponentRegistry::find({kAudioUnitType_Effect, delay.componentSubType, 0, 0, 0}).size(), 1);
}

TEST_F(LV2EffectUnits, ProcessesStereoAndMonoWithParametersAndHostBypass)
{
    auto unit = makeUnit(kAmpURI);
    ASSERT_TRUE(unit);
    // The gain is the only parameter listed: the audio ports have indices too but are not
    // parameters.
    EXPECT_EQ(unit->parameterList(kAudioUnitScope_Global), std::vector<AudioUnitParameterID>{0});
    EXPECT_EQ(unit->setParameter(0, kAudioUnitScope_Global, 0, -6.0f), noErr);
    EXPECT_EQ(unit->setParameter(1, kAudioUnitScope_Global, 0, 0.0f), kAudioUnitErr_InvalidParameter); // audio port
    // Parameter 0 exists, but in the global scope alone.
    EXPECT_EQ(unit->setParameter(0, kAudioUnitScope_Input, 0, 0.0f), kAudioUnitErr_InvalidParameter);
    AudioUnitParameterValue gain = 0;
    EXPECT_EQ(unit->getParameter(0, kAudioUnitScope_Global, 0, &gain), noErr);
    EXPECT_EQ(gain, -6.0f);

    {
        UnitHarness stereo(unit.get());
        const auto out = stereo.render();
        // The first frame is the start of the ramp, so the left output is 0.5 * 0.501, about
        // 0.251.
        EXPECT_NEAR(out[0], 0.5f * decibels(-6), 1e-6);
        EXPECT_NEAR(out[1], -0.25f * decibels(-6), 1e-6);

        const UInt32 on = 1;
        ASSERT_EQ(unit->setProperty(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on, sizeof on), noErr);
        UInt32 bypass = 0;
        UInt32 size = sizeof bypass;
        EXPECT_EQ(unit->getProperty(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &bypass, &size), noErr);
        EXPECT_EQ(bypass, 1u);
        stereo.render();
        // The second render starts at input frame 512, so index 7 holds 0.5 + 0.001 * 519 = 1.019.
        // The expression repeats the one in feed so that both round alike and can be compared
        // exactly.
        EXPECT_EQ(stereo.last[0][7], 0.5f + 0.001f * Float32(512 + 7)); // bit for bit
        // The next harness sets other formats, which belongs before initialize.
        unit->uninitialize();
    }

    // One channel: the plugin on the channel alone.
    const UInt32 off = 0;
    // The bypass was set on the unit and not on the harness, so it has to be switched off before
    // the gain can be heard again.
    unit->setProperty(kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &off, sizeof off);
    UnitHarness mono(unit.get(), 1);
    EXPECT_NEAR(mono.render()[0], 0.5f * decibels(-6), 1e-6);

    // The plugin runs at its own rate on one or two channels of 32-bit float only.
    unit->uninitialize();
    AudioStreamBasicDescription format = AudioUnitCanonicalFormat(2);
    // Only the rate differs from the accepted format, so the refusal is due to the rate.
    format.mSampleRate = 48000;
    EXPECT_EQ(unit->setStreamFormat(kAudioUnitScope_Input, 0, format), kAudioUnitErr_FormatNotSupported);
    EXPECT_EQ(unit->setStreamFormat(kAudioUnitScope_Input, 0, AudioUnitCanonicalFormat(3)),
              kAudioUnitErr_FormatNotSupported);
}

TEST_F(LV2EffectUnits, ReportsTheLatencyOfItsLatencyPortInSeconds)
{
    auto unit = makeUnit(kLatencyDelayURI);
    ASSERT_TRUE(unit);
    Float64 seconds = 0;
    UInt32 size = sizeof seconds;
    // Known before the first block.
    ASSERT_EQ(unit->getProperty(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &seconds, &size), noErr);
    // The property is in seconds; multiplied by the rate of 44100 it gives the 100 frames the
    // plugin reports at its default setting.
    EXPECT_DOUBLE_EQ(seconds * 44100.0, 100.0);
    EXPECT_EQ(unit->getProperty(kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, &seconds, &size), noErr);
    EXPECT_EQ(seconds, 0.0);

    // Parameter 0 of this plugin is its delay in frames.
    unit->setParameter(0, kAudioUnitScope_Global, 0, 10.0f);
    UnitHarness harness(unit.get());
    harness.render(64);
    // Input frame 0 is exactly 0.5, so it can be looked for without a tolerance.
    EXPECT_EQ(harness.last[0][10], 0.5f);  // input frame 0, ten frames late
    // The frame just before is still silent, which fixes the delay at ten frames and no fewer.
    EXPECT_EQ(harness.last[0][9], 0.0f);
    unit->getProperty(kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &seconds, &size);
    // The latency follows the parameter once a block has run: 10 frames where it was 100.
    EXPECT_DOUBLE_EQ(seconds * 44100.0, 10.0);
}

TEST_F(LV2EffectUnits, PublishesItsControlOutputsAfterEachRenderForAnEditor)
{
    auto created = makeUnit(kLatencyDelayURI);
    // plugin and controlOutput are reached through the LV2 type; the pointer from makeUnit goes on
    // owning the unit.
    auto* unit = dynamic_cast<LV2EffectUnit*>(created.get());
    ASSERT_TRUE(unit);
    const UInt32 latencyPort = UInt32(unit->plugin().latencyPort);
    unit->setParameter(0, kAudioUnitScope_Global, 0, 25.0f);
    UnitHarness harness(unit);
    harness.render(64);
    // The plugin writes its latency port while it runs, so the value is there only after the
    // render.
    EXPECT_EQ(unit->controlOutput(latencyPort), 25.0f);
    // Port 0 was set to 25, yet asking for it as an output gives 0.
    EXPECT_EQ(unit->controlOutput(0), 0.0f) << "an input is no output";
}

TEST_F(LV2EffectUnits, ClassInfoCarriesIdentityAndStateAndRefusesOtherSettings)
{
    auto first = makeUnit(kAmpURI);
    ASSERT_TRUE(first);
    first->setParameter(0, kAudioUnitScope_Global, 0, -3.5f);
    // A preset number below zero marks a user's own preset, known by its name alone.
    first->setPresentPreset(AUPreset{-1, "Quiet"});
    QVariant saved;
    ASSERT_EQ(first->getClassInfo(&saved), noErr);
    const QVariantMap info = saved.toMap();
    const AudioComponentDescription& kind = first->componentDescription();
    EXPECT_EQ(info.value("uri").toString(), kAmpURI);
    // The codes are unsigned 32-bit values, so they are compared as 64-bit integers, which hold
    // them all without a change of sign.
    EXPECT_EQ(info.value("type").toLongLong(), qlonglong(kind.componentType));
    EXPECT_EQ(info.value("subtype").toLongLong(), qlonglong(kind.componentSubType));
    EXPECT_EQ(info.value("manufacturer").toLongLong(), qlonglong(kind.componentManufacturer));
    EXPECT_TRUE(info.contains("version"));
    EXPECT_EQ(info.value("name").toString(), "Quiet");
    // The state is saved as text; the case with bytes in its place, further down, depends on this.
    EXPECT_EQ(info.value("data").typeId(), QMetaType::QString);

    // Starts from the defaults, so the gain and the preset name read back below come from the
    // class info.
    auto second = makeUnit(kAmpURI);
    ASSERT_EQ(second->setClassInfo(info), noErr);
    AudioUnitParameterValue gain = 0;
    second->getParameter(0, kAudioUnitScope_Global, 0, &gain);
    EXPECT_EQ(gain, -3.5f);
    AUPreset preset;
    second->getPresentPreset(&preset);
    EXPECT_EQ(preset.presetName, "Quiet");

    // Without a URI the unit has to recognise its settings by the three codes.
    QVariantMap codesOnly = info;
    codesOnly.remove("uri");
    QVariantMap otherURI = info;
    // The codes still fit this plugin, so the case shows that a wrong URI is refused in spite of
    // them.
    otherURI["uri"] = kMdaDelayURI;
    QVariantMap otherCodes = codesOnly;
    // Flipping the lowest bit always gives another subtype, and with the URI removed nothing else
    // names the plugin.
    otherCodes["subtype"] = qlonglong(kind.componentSubType ^ 1);
    QVariantMap foreignData = codesOnly; // settings saved by another platform's unit
    // The length is passed because the data starts with a zero byte, at which a C string would
    // end.
    foreignData["data"] = QByteArray("\x00\x01bplist", 8);
    // The identity is right here, so the refusal has to come from reading the state itself.
    QVariantMap damaged = info;
    damaged["data"] = QStringLiteral("@prefix broken");
    const struct {
        const char* name;
        QVariant classInfo;
        OSStatus expected;
    } cases[] = {
        {"the same plugin by codes", codesOnly, noErr},
        {"another plugin's uri", otherURI, kAudioUnitErr_InvalidPropertyValue},
        {"another kind's codes", otherCodes, kAudioUnitErr_InvalidPropertyValue},
        {"data that is not text", foreignData, kAudioUnitErr_InvalidPropertyValue},
        {"damaged state", damaged, kAudioUnitErr_InvalidPropertyValue},
        {"not a dictionary", QVariant(QStringLiteral("x")), kAudioUnitErr_InvalidPropertyValue},
    };
    // All cases go to the same unit in turn, so a refused one must leave it able to answer the
    // next.
    for (const auto& c : cases)
        EXPECT_EQ(second->setClassInfo(c.classInfo), c.expected) << c.name;
}
