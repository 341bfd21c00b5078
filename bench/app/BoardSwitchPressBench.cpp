// Presses while the shown board changes and another program keeps the disk busy: the real
// program (offscreen window) on two boards of 32 short sounds, playing on a JACK dummy server
// of the benchmark's own at 256 frames, while a direct-I/O writer (as `dd oflag=direct
// bs=1M`) saturates the disk of the program's data. A thread of the benchmark's posts a
// cell's key every 50 ms, the next cell each time, as the window system posts them, whatever
// the main thread is doing; every 1.5 s it clicks the other board's tab, and half-way
// between two clicks it sets a volume on the board shown (which saves the board a second
// later).
// press_ms_*: from posting a key to its sound's feed on the board mixer (the playback
// controller's soundBeganPlaying), p50, p99 and max; late_presses: presses later than 50 ms
// (each told on standard error, with how long after a switch it came); lost_presses: presses
// whose sound never began (by the time the cell's key came round again, 1.6 s later, or
// the end): a lost press is an error.
// CLIPDECK_BENCH_SECONDS: how long the presses run (45 s unless set; 3 s in a short run);
// CLIPDECK_BENCH_WRITERS: the writer's threads, each one writing as one dd does (1 unless set).
#include "app/shell/AppController.h"
#include "app/shell/CKClipdeckWindow.h"
#include "app/shell/CKSheetPresenter.h"
#include "app/tabs/CKBoardListController.h"
#include "app/tabs/CKTabBarView.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKKeyEventDispatch.h"
#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundSource.h"
#include "platform/devices/AudioHardware.h"
#include "platform/keys/VirtualKeyCodes.h"

#include "bench/app/ProgramBoards.h"
#include "bench/support/DirectDiskWriter.h"
#include "bench/support/Percentile.h"
#include "bench/support/ShortRun.h"
#include "support/JackTestServer.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QInputDevice>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using clipdeck::bench::percentile;
using clipdeck::bench::runUntil;

constexpr int kBoards = 2;
constexpr int kCells = 32;
constexpr std::chrono::milliseconds kPressInterval{50};
constexpr int kPressesPerSwitch = 30; // a board switch every 1.5 s
constexpr qint64 kLateNs = 50'000'000;

// The key of a cell as the window system delivers it: its character and its scan code.
QKeyEvent* keyEventForCell(QEvent::Type type, int cell)
{
    const QChar character = CKKeyEventDispatch::kGridKeyCharacters.at(cell);
    const uint32_t scanCode = keys::scanCodeForVirtualKeyCode(CKKeyEventDispatch::kGridKeyCodes[size_t(cell)]);
    return new QKeyEvent(type, int(character.toUpper().unicode()), Qt::NoModifier, scanCode, 0, 0, QString(character));
}

// The presses posted and the moment each one's sound began, shared by the pressing thread
// and the main thread.
struct Presses {
    static constexpr qint64 kLost = -2;
    struct Press {
        int cell = 0;
        qint64 postedAt = 0;
        qint64 beganAt = -1; // kLost: never
    };
    std::mutex mutex;
    std::vector<Press> posted;
    std::array<int, kCells> pendingOfCell{}; // the press of each cell on its way, -1 for none

    Presses() { pendingOfCell.fill(-1); }
    // A press of cell at now. The cell's last press, still on its way, is lost.
    void post(int cell, qint64 now)
    {
        std::lock_guard lock(mutex);
        int& pending = pendingOfCell[size_t(cell)];
        if (pending >= 0)
            posted[size_t(pending)].beganAt = kLost;
        pending = int(posted.size());
        posted.push_back({cell, now});
    }
    // A sound of cell began at now.
    void began(int cell, qint64 now)
    {
        std::lock_guard lock(mutex);
        int& pending = pendingOfCell[size_t(cell)];
        if (pending >= 0)
            posted[size_t(pending)].beganAt = now;
        pending = -1;
    }
    bool allBegan()
    {
        std::lock_guard lock(mutex);
        return std::all_of(pendingOfCell.begin(), pendingOfCell.end(), [](int pending) { return pending < 0; });
    }
};

void pressesWhileBoardsSwitchBesideADiskWriter(benchmark::State& state)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    const QString audio = home.path() + "/tone.m4a";
    // Short sounds: a cell's sound has ended long before its key comes round again.
    if (!clipdeck::bench::makeLosslessFile(audio, 0.3) || !clipdeck::bench::writeBoards(kBoards, kCells, audio)) {
        state.SkipWithError("the boards could not be written");
        return;
    }
    clipdeck::test::JackTestServer server(44100, 256, true);
    if (!server.running()) {
        state.SkipWithError("jackd could not start");
        return;
    }
    AudioHardware::shared().refresh();
    ClipdeckApplication& application = *ClipdeckApplication::sharedApplication();
    const double seconds = clipdeck::bench::count("CLIPDECK_BENCH_SECONDS", 45, 3);
    const int writers = int(clipdeck::bench::count("CLIPDECK_BENCH_WRITERS", 1, 1));
    for (auto _ : state) {
        std::unique_ptr<AppController> controller = clipdeck::bench::launchProgram(application);
        CKClipdeckWindow* window = controller->mainWindow();
        CKTabBarView* bar = window->tabBar();
        if (!runUntil([&] { return window->isVisible() && controller->numberOfClipdecks() == kBoards; }, 120000)) {
            state.SkipWithError("the window did not show");
            return;
        }
        while (QDialog* sheet = CKSheetPresenter::shared().currentSheet())
            sheet->done(0);
        // Where a click lands on each board's tab, taken here on the main thread.
        std::array<QPointF, kBoards> tabs, onScreen;
        for (int b = 0; b < kBoards; ++b) {
            tabs[size_t(b)] = bar->convertPointToQt(QPointF(bar->rectOfTabAtIndex(b).center().x(), 10));
            onScreen[size_t(b)] = bar->mapToGlobal(tabs[size_t(b)]);
        }
        // A click queued for the main thread as the window system's events are, its mouse events
        // made there: making one touches the pointing device's shared record of its points,
        // which only the main thread may.
        const auto click = [&](int board) {
            QMetaObject::invokeMethod(bar, [bar, at = tabs[size_t(board)], global = onScreen[size_t(board)]] {
                for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                    const bool down = type == QEvent::MouseButtonPress;
                    QMouseEvent event(type, at, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                                      Qt::NoModifier);
                    QCoreApplication::sendEvent(bar, &event);
                }
            }, Qt::QueuedConnection);
        };
        // Each board shown once, by its tab, and loaded: the presses find every sound ready.
        for (int b : {1, 0}) {
            click(b);
            if (!runUntil([&] { return controller->shownClipdeck() == controller->clipdecks().at(b) &&
                                       clipdeck::bench::shownBoardLoaded(*controller); },
                          120000)) {
                state.SkipWithError("a board did not show or load by its tab");
                return;
            }
        }
        std::vector<std::shared_ptr<CKClipdeck>> boards(controller->clipdecks().begin(), controller->clipdecks().end());

        QElapsedTimer clock;
        clock.start();
        Presses presses;
        CKPlaybackController* playback = CKPlaybackController::sharedPlaybackController();
        const QMetaObject::Connection began = QObject::connect(
            playback, &CKPlaybackController::soundBeganPlaying, [&](const std::shared_ptr<CKSoundSource>& sound) {
                if (sound && sound->index() < std::size_t(kCells))
                    presses.began(int(sound->index()), clock.nsecsElapsed());
            });
        int switches = 0;
        const QMetaObject::Connection shown = QObject::connect(&controller->boardList(),
                                                               &CKBoardListController::shownClipdeckChanged,
                                                               [&] { ++switches; });

        // The keyboard the key events name is made here, on the main thread, as Qt's own are.
        QInputDevice::primaryKeyboard();
        clipdeck::bench::DirectDiskWriter writer(home.path(), writers);
        std::atomic<bool> pressing{true};
        std::vector<qint64> clicks; // when each tab was clicked: the pressing thread's alone until it ends
        std::thread presser([&] {
            const auto start = std::chrono::steady_clock::now();
            const int count = int(seconds * 1000 / double(kPressInterval.count()));
            for (int i = 0; i < count && writer.error() == 0; ++i) {
                std::this_thread::sleep_until(start + i * kPressInterval);
                if (i > 0 && i % kPressesPerSwitch == 0) {
                    clicks.push_back(clock.nsecsElapsed());
                    click((i / kPressesPerSwitch) % kBoards);
                }
                // Half-way between switches, a volume set on the board shown, as its cell's
                // slider sets it: the board is saved a second later.
                if (i % kPressesPerSwitch == kPressesPerSwitch / 2)
                    QMetaObject::invokeMethod(bar, [&controller, louder = (i / kPressesPerSwitch) % 2 == 0] {
                        if (const std::shared_ptr<CKClipdeck> shown = controller->shownClipdeck())
                            if (const std::shared_ptr<CKSoundSource> last = shown->soundAtIndex(kCells - 1))
                                last->setPlaybackVolume(louder ? 0.9f : 0.8f);
                    }, Qt::QueuedConnection);
                const int cell = i % kCells;
                presses.post(cell, clock.nsecsElapsed());
                QCoreApplication::postEvent(window, keyEventForCell(QEvent::KeyPress, cell));
                QCoreApplication::postEvent(window, keyEventForCell(QEvent::KeyRelease, cell));
            }
            pressing.store(false);
        });
        runUntil([&] { return !pressing.load(); }, int(seconds * 1000) + 60000);
        runUntil([&] { return presses.allBegan(); }, 10000);
        pressing.store(false);
        presser.join();
        const long long written = writer.megabytes();
        const int writeError = writer.error();
        QObject::disconnect(began);
        QObject::disconnect(shown);
        playback->stopAllSounds(true);
        runUntil([&] { return playback->playingSounds().empty(); }, 5000);

        if (writeError != 0) {
            state.SkipWithError(("the disk writer failed: " + std::string(std::strerror(writeError))).c_str());
            return;
        }
        std::vector<qint64> latencies;
        int late = 0, lost = 0;
        for (const Presses::Press& press : presses.posted) {
            if (press.beganAt < 0) {
                ++lost;
                std::fprintf(stderr, "lost press at %.2f s (cell %d)\n", double(press.postedAt) / 1e9, press.cell);
                continue;
            }
            latencies.push_back(press.beganAt - press.postedAt);
            if (latencies.back() <= kLateNs)
                continue;
            ++late;
            // A late press, and how long after the last click on a tab it came.
            qint64 lastClick = -1;
            for (qint64 at : clicks)
                lastClick = at <= press.postedAt ? at : lastClick;
            std::fprintf(stderr, "late press at %.2f s: %.0f ms to the mixer, %s\n", double(press.postedAt) / 1e9,
                         double(latencies.back()) / 1e6,
                         lastClick < 0 ? "before the first switch"
                                       : qPrintable(QStringLiteral("%1 ms after a switch")
                                                        .arg(double(press.postedAt - lastClick) / 1e6, 0, 'f', 0)));
        }
        std::fprintf(stderr,
                     "%zu presses taken, %d lost, %d later than 50 ms; press to mixer p50 %.1f ms, p99 %.1f ms, "
                     "max %.1f ms; %d switches; the writer wrote %.0f MB/s\n",
                     latencies.size(), lost, late, percentile(latencies, 0.5) / 1e6, percentile(latencies, 0.99) / 1e6,
                     percentile(latencies, 1.0) / 1e6, switches, double(written) / seconds);
        if (lost > 0) {
            state.SkipWithError("presses were lost");
            return;
        }
        state.counters["presses"] = double(latencies.size());
        state.counters["lost_presses"] = lost;
        state.counters["late_presses"] = late;
        state.counters["switches"] = switches;
        state.counters["press_ms_p50"] = percentile(latencies, 0.5) / 1e6;
        state.counters["press_ms_p99"] = percentile(latencies, 0.99) / 1e6;
        state.counters["press_ms_max"] = percentile(latencies, 1.0) / 1e6;
        state.counters["writer_MB_per_s"] = double(written) / seconds;
        clipdeck::bench::endProgram(application, std::move(controller));
    }
}

} // namespace

BENCHMARK(pressesWhileBoardsSwitchBesideADiskWriter)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) { return clipdeck::bench::runProgramBenchmarks(argc, argv); }
