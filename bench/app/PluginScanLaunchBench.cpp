// Launching the program as main does (offscreen window) on one board of 8 sounds, with the
// plug-ins installed on the machine (LV2_PATH as the environment has it):
//  - board_ms: from the controller's creation to the board's grid painted;
//  - catalogue_ms: from the controller's creation to the catalogue's scan announced
//    ("ZEPAUEffectsUpdatedNotification"), when the "Add Effect" menu is complete.
// Arg 1: a master chain of one effect (mda Delay) is stored, so the chain's plug-ins are read
// before the window shows, as for a user who plays through effects; arg 0: none is.
// One launch per process (a program launches once). The home is a fresh one, a cold start
// (no catalogue cache, nothing known of the bundles), unless CLIPDECK_BENCH_HOME names a
// folder kept across runs: from its second run on, a warm start.
#include "app/shell/AppController.h"
#include "app/shell/CKClipdeckWindow.h"
#include "app/grid/CKClipdeckView.h"
#include "effects/ZEPAudioUnits.h"
#include "platform/NotificationCenter.h"

#include "bench/app/ProgramBoards.h"

#include <QElapsedTimer>
#include <QEvent>

namespace {

const QString kCustomChainKey = QStringLiteral("ZEPAUConfigurationCustom");

class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        painted = painted || event->type() == QEvent::Paint;
        return false;
    }
};

void launchWithPlugins(benchmark::State& state)
{
    static bool launched = false;
    if (launched) {
        state.SkipWithError("one launch per process: choose one argument with --benchmark_filter");
        return;
    }
    launched = true;
    qputenv("XDG_DATA_HOME", qgetenv("HOME") + "/XDG_DATA_HOME");
    if (UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("BenchBoardWritten")).isNull()) {
        QDir().mkpath(qEnvironmentVariable("HOME"));
        const QString audio = qEnvironmentVariable("HOME") + "/tone.m4a";
        if (!clipdeck::bench::makeLosslessFile(audio, 1) || !clipdeck::bench::writeBoards(1, 8, audio)) {
            state.SkipWithError("the board could not be written");
            return;
        }
        UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("BenchBoardWritten"));
    }
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (state.range(0) == 1)
        defaults.setObject(QVariantList{QVariantMap{{"uri", "http://drobilla.net/plugins/mda/Delay"}},
                                        QVariantMap{{"ZEPAudioGraphIsEnabled", true}}},
                           kCustomChainKey);
    else
        defaults.removeObjectForKey(kCustomChainKey);
    defaults.synchronize();

    ClipdeckApplication& application = *ClipdeckApplication::sharedApplication();
    double boardMs = 0, catalogueMs = 0;
    for (auto _ : state) {
        bool scanned = false;
        QObject observer;
        NotificationCenter::defaultCenter().addObserver(&observer, ZEPAUEffectsUpdatedNotification, nullptr,
                                                        [&](const Notification&) { scanned = true; });
        QElapsedTimer clock;
        clock.start();
        auto controller = std::make_unique<AppController>();
        application.setDelegate(controller.get());
        controller->awakeFromNib();
        PaintWatch paints;
        controller->mainWindow()->clipdeckView()->installEventFilter(&paints);
        application.finishLaunching();
        while (!paints.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        boardMs = double(clock.nsecsElapsed()) / 1e6;
        while (!scanned && clock.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        catalogueMs = double(clock.nsecsElapsed()) / 1e6;
        if (!scanned)
            state.SkipWithError("the catalogue was not announced");
        state.SetIterationTime(catalogueMs / 1000.0);
        NotificationCenter::defaultCenter().removeObserver(&observer);
        clipdeck::bench::endProgram(application, std::move(controller));
    }
    state.counters["board_ms"] = boardMs;
    state.counters["catalogue_ms"] = catalogueMs;
}

} // namespace

BENCHMARK(launchWithPlugins)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) { return clipdeck::bench::runProgramBenchmarks(argc, argv); }
