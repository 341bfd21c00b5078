#pragma once
// Helpers for the effects tests: the installed plugins (Debian's LV2 folder), a presets
// folder of the test's own, a playback host that records the errors shown, and renders
// through a chain.
//
// A test program runs all its tests in one process, with one home: each test starts from no
// stored chain, no note of the chain's guard, and the plug-ins as the last test found them
// (the bundles a test left out, or added through LV2_PATH, are the installed ones again after
// it).

#include "effects/ZEPAUChainCrashGuard.h"
#include "effects/ZEPAUConfigurationController.h"

#include "GraphTestSupport.h"
#include "TestProducers.h"
#include "clipdeck/CKPlaybackHost.h"
#include "platform/UserDefaults.h"
#include "platform/plugins/LV2BundleVerdicts.h"
#include "platform/plugins/LV2Catalogue.h"
#include "platform/plugins/LV2EffectUnit.h"
#include "support/QStringPrinter.h"
#include "support/TestEnvironment.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QVariantList>

#include <optional>
#include <vector>

namespace effectstest {

inline const QString kDelayURI = QStringLiteral("http://drobilla.net/plugins/mda/Delay");
inline const QString kAmbienceURI = QStringLiteral("http://drobilla.net/plugins/mda/Ambience");
inline const QString kOverdriveURI = QStringLiteral("http://drobilla.net/plugins/mda/Overdrive");
inline const QString kAmpURI = QStringLiteral("http://lv2plug.in/plugins/eg-amp");

// The plugins the acceptance names: Debian's LV2 folder (mda-lv2, lv2-examples).
inline const QByteArray kInstalledPlugins = QByteArrayLiteral("/usr/lib/lv2");
inline void useInstalledPlugins() { qputenv("LV2_PATH", kInstalledPlugins); }

// The plug-ins of these folders (LV2_PATH) from now on: the catalogue reads them again and
// offers their effects to the chain, as the program does after a scan.
inline void usePlugins(const QByteArray& folders)
{
    qputenv("LV2_PATH", folders);
    LV2Catalogue::shared().reload();
    LV2EffectUnit::registerEffects();
}

// The file's bytes; nullopt when there is none.
inline std::optional<QByteArray> contentsOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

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
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        defaults.removeObjectForKey(ZEPAUConfigurationController::SelectedPresetKey);
        defaults.removeObjectForKey(ZEPAUConfigurationController::CustomChainKey);
        QFile::remove(ZEPAUChainCrashGuard::path());
        QFile::remove(ZEPAUChainCrashGuard::heldBackPath());
        verdictsBefore = contentsOf(LV2BundleVerdicts::defaultPath());
    }
    void TearDown() override
    {
        CKPlaybackHost::install(nullptr);
        // A bundle left out, or plug-ins of the test's own, stay with the catalogue (and the
        // verdicts in the home) for the tests after it: the plug-ins go back to those it found.
        const QString verdicts = LV2BundleVerdicts::defaultPath();
        if (qgetenv("LV2_PATH") == kInstalledPlugins && contentsOf(verdicts) == verdictsBefore)
            return;
        QFile::remove(verdicts);
        if (verdictsBefore) {
            QFile file(verdicts);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(*verdictsBefore) == verdictsBefore->size());
        }
        usePlugins(kInstalledPlugins);
    }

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
    // The verdicts on plug-in bundles as the test found them.
    std::optional<QByteArray> verdictsBefore;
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
