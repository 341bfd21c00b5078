#pragma once
// Helpers for the effects tests: the installed plugins (Debian's LV2 folder), a presets
// folder of the test's own, a playback host that records the errors shown, and renders
// through a chain.

#include "effects/ZEPAUConfigurationController.h"

#include "GraphTestSupport.h"
#include "TestProducers.h"
#include "clipdeck/CKPlaybackHost.h"
#include "platform/UserDefaults.h"
#include "platform/plugins/LV2Catalogue.h"
#include "support/TestEnvironment.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <QVariantList>

#include <vector>

namespace effectstest {

inline const QString kDelayURI = QStringLiteral("http://drobilla.net/plugins/mda/Delay");
inline const QString kAmbienceURI = QStringLiteral("http://drobilla.net/plugins/mda/Ambience");
inline const QString kOverdriveURI = QStringLiteral("http://drobilla.net/plugins/mda/Overdrive");
inline const QString kAmpURI = QStringLiteral("http://lv2plug.in/plugins/eg-amp");

// The plugins the acceptance names: Debian's LV2 folder (mda-lv2, lv2-examples).
inline void useInstalledPlugins() { qputenv("LV2_PATH", "/usr/lib/lv2"); }

class RecordingHost : public CKPlaybackHost {
public:
    const CKSoundParent* selectedClipdeck() const override { return nullptr; }
    bool isTogglingLooping() const override { return false; }
    bool isTogglingStopOnLift() const override { return false; }
    bool isTogglingRestartOnPress() const override { return false; }
    void presentError(const Error& error) override { errors.push_back(error); }
    std::vector<Error> errors;
};

class EffectsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useInstalledPlugins();
        CKPlaybackHost::install(&host);
    }
    void TearDown() override { CKPlaybackHost::install(nullptr); }

    QString presetsFolder() const { return folder.path() + QStringLiteral("/Presets"); }
    std::unique_ptr<ZEPAUConfigurationController> makeController()
    {
        auto controller = ZEPAUConfigurationController::create(presetsFolder());
        EXPECT_TRUE(controller);
        return controller;
    }
    QString presetPath(const QString& name) const
    {
        return presetsFolder() + QLatin1Char('/') + name + QStringLiteral(".auconfiguration");
    }

    clipdeck::test::TempFolder folder;
    RecordingHost host;
};

using enginetest::chainURIs;

// The index of the plugin's control port with symbol.
inline AudioUnitParameterID portIndex(const QString& uri, const QString& symbol)
{
    const LV2PluginInfo* plugin = LV2Catalogue::shared().effectWithURI(uri);
    EXPECT_TRUE(plugin) << uri.toStdString();
    for (const LV2ControlPort& port : plugin ? plugin->controlInputs : std::vector<LV2ControlPort>{}) {
        if (port.symbol == symbol)
            return port.index;
    }
    ADD_FAILURE() << symbol.toStdString();
    return 0;
}

// The left channel of a 440 Hz sine rendered through the chain, frames long.
inline std::vector<Float32> renderSine(ZEPAudioGraph& graph, UInt32 frames)
{
    enginetest::FunctionSource sine([](UInt64 frame, UInt32) { return clipdeck::test::sineSample(440.0, (long long)frame); });
    sine.record = false;
    graph.setInputSource(&sine);
    EXPECT_EQ(graph.start(), noErr);
    std::vector<Float32> left;
    constexpr UInt32 kSlice = 512;
    for (UInt32 done = 0; done < frames; done += kSlice) {
        enginetest::Buffers buffers(kSlice, 2);
        AudioTimeStamp time;
        time.mSampleTime = done;
        time.mFlags = kAudioTimeStampSampleTimeValid;
        UInt32 delivered = kSlice;
        AudioUnitRenderActionFlags flags = 0;
        EXPECT_EQ(graph.renderFrames(&delivered, buffers.list(), &flags, &time, nullptr), noErr);
        left.insert(left.end(), buffers.samples[0].begin(), buffers.samples[0].begin() + delivered);
    }
    graph.stop();
    graph.setInputSource(nullptr);
    return left;
}

} // namespace effectstest
