// The stored master chain of a start, one stock effect (the example amplifier), beside a large
// collection of plug-in bundles (the installed ones, a hundred more of twelve effects each,
// described at length) and a bundle new at the start whose effect takes 20 s to be made: the
// time from the chain's keeper made as a launch makes it (the making started) to the chain in
// place, when presses play through it. Arg:
//  0  a first start: no bundle judged yet;
//  1  a start after one that ended before the catalogue had read everything: the chain's
//     bundles judged, the collection not, and the slow bundle new;
//  2  a start with nothing new: every bundle judged.
// One making per iteration, in a home of the benchmark's own.
#include "effects/ZEPAUConfigurationController.h"

#include "bench/support/OwnHomeMain.h"
#include "bench/support/ShortRun.h"
#include "clipdeck/CKPlaybackHost.h"
#include "platform/ApplicationNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/plugins/GeneratedBundles.h"
#include "platform/plugins/LV2BundleVerdicts.h"
#include "platform/plugins/LV2Catalogue.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

namespace {

const QString kAmpURI = QStringLiteral("http://lv2plug.in/plugins/eg-amp");

class QuietHost : public CKPlaybackHost {
public:
    const CKSoundParent* selectedClipdeck() const override { return nullptr; }
    bool isTogglingLooping() const override { return false; }
    bool isTogglingStopOnLift() const override { return false; }
    bool isTogglingRestartOnPress() const override { return false; }
    void presentError(const Error&) override {}
};

// The collection, on LV2_PATH after the installed bundles; the slow bundle written anew by
// writeNewSlowBundle().
class Collection {
public:
    Collection()
    {
        clipdeck::test::writeGeneratedBundles(folder_.path(), 100, 12, 16, QStringLiteral(CLIPDECK_BENCH_EFFECTS_LIBRARY));
        qputenv("LV2_PATH", QFile::encodeName("/usr/lib/lv2:" + folder_.path() + ':' + newBundles_.path()));
    }
    void writeNewSlowBundle()
    {
        QDir(newBundles_.path()).removeRecursively();
        clipdeck::test::writeSlowToMakeBundle(newBundles_.path(), QStringLiteral("slow-%1.lv2").arg(++written_),
                              QStringLiteral(CLIPDECK_BENCH_EFFECTS_LIBRARY));
    }
    void removeSlowBundle() { QDir(newBundles_.path()).removeRecursively(); }

private:
    clipdeck::test::TempFolder folder_, newBundles_;
    int written_ = 0;
};

// Milliseconds from the keeper's making to the chain in place; -1 when it did not come in a minute.
double makeTheStoredChain(const QString& presets)
{
    QElapsedTimer clock;
    clock.start();
    auto controller = ZEPAUConfigurationController::create(presets, ZEPAUConfigurationController::Making::InTheBackground);
    const bool inPlace = clipdeck::test::waitUntil([&] { return controller->isChainInPlace(); }, 60000);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    NotificationCenter::defaultCenter().post(ApplicationWillTerminateNotification);
    return inPlace ? ms : -1;
}

void StoredChainInPlace(benchmark::State& state)
{
    QuietHost host;
    CKPlaybackHost::install(&host);
    static Collection collection;
    const QString presets = qEnvironmentVariable("HOME") + QStringLiteral("/Presets");
    UserDefaults::standardUserDefaults().setObject(
        QVariantList{QVariantMap{{"uri", kAmpURI}}, QVariantMap{{"ZEPAudioGraphIsEnabled", true}}},
        ZEPAUConfigurationController::CustomChainKey);
    const int start = int(state.range(0));
    for (auto _ : state) {
        QFile::remove(LV2BundleVerdicts::defaultPath());
        if (start == 2) {
            collection.removeSlowBundle();
            LV2Catalogue::scan();
        } else {
            collection.writeNewSlowBundle();
            if (start == 1 && makeTheStoredChain(presets) < 0)
                state.SkipWithError("the earlier start's chain did not come");
            if (start == 1)
                collection.writeNewSlowBundle();
        }
        const double ms = makeTheStoredChain(presets);
        if (ms < 0) {
            state.SkipWithError("the chain did not come in a minute");
            break;
        }
        state.SetIterationTime(ms / 1000);
    }
    CKPlaybackHost::install(nullptr);
}

} // namespace

BENCHMARK(StoredChainInPlace)
    ->ArgName("start")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(clipdeck::bench::iterations(5));

int main(int argc, char** argv) { return clipdeck::bench::runInOwnHome(argc, argv); }
