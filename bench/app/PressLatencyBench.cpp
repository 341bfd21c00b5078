// The press as the program takes it, on its main thread, with the interface drawing: the
// real program (offscreen window) on a board of 32 sounds, playing on a JACK dummy server
// of the benchmark's own at 256 frames. 31 sounds loop all the time (their cells, clocks
// and meters drawn); the sound of the first cell is pressed again and again by its key (the
// "1" key's X11 scan code, posted to the window as the window system does), and stopped
// 50 ms after it began, while the event loop runs.
// The press latency is the time from posting the key event to the sound's feed being on the
// board mixer (its mixer input set, seen by the earlier of two real-time threads that watch
// for it: watcher_realtime 1 when the system granted that; they spin where the benchmark has
// four cores or more, and look every watcher_poll_us microseconds on fewer, where spinning
// would take the program's cores): p50, p99, p99.9 and max in
// microseconds (press_us_*), and a histogram on standard error (CLIPDECK_PRESSES presses,
// 2000 unless set). queued_us_* is the part before the event's delivery (an
// application event filter), the wait behind what the event loop was doing; began_us_* runs
// on to the end of the start (the playback controller's soundBeganPlaying, after the cell,
// the notifications and their observers).
#include "app/shell/AppController.h"
#include "app/shell/CKClipdeckWindow.h"
#include "app/shell/CKSheetPresenter.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundSource.h"
#include "audio/editor/CKAudioFileEditor.h"
#include "platform/ThreadPriority.h"
#include "platform/devices/AudioHardware.h"

#include "bench/app/ProgramBoards.h"
#include "bench/support/Percentile.h"
#include "support/JackTestServer.h"
#include "support/ThreadSchedulerAccount.h"
#include "bench/support/ShortRun.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <sched.h>
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using clipdeck::bench::percentile;
using clipdeck::bench::runUntil;

// Notes when the application delivers a key press, and keeps the last events the main thread
// began to deliver: the gap from one to the next is about what the first one took, so a slow
// press can tell what held the main thread before it.
class KeyDelivery : public QObject {
public:
    explicit KeyDelivery(const QElapsedTimer& clock) : mClock(clock) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const qint64 now = mClock.nsecsElapsed();
        if (event->type() == QEvent::KeyPress && deliveredAt < 0)
            deliveredAt = now;
        mRecent[mNext++ % mRecent.size()] = {now, event->type(), watched->metaObject()->className()};
        return QObject::eventFilter(watched, event);
    }
    qint64 deliveredAt = -1;

    // The events begun from since until the key's delivery that took a quarter of a
    // millisecond or more, on standard error.
    void printLongEventsBeforeTheKey(qint64 since) const
    {
        const size_t count = std::min(mNext, mRecent.size());
        for (size_t k = mNext - count; k + 1 < mNext; ++k) {
            const Delivery& event = mRecent[k % mRecent.size()];
            const Delivery& next = mRecent[(k + 1) % mRecent.size()];
            if (event.at < since || event.at > deliveredAt)
                continue;
            if (next.at - event.at >= 250000)
                std::fprintf(stderr, "    %lld us: event %d to a %s\n", (next.at - event.at) / 1000, int(event.type),
                             event.receiver);
        }
    }

private:
    struct Delivery {
        qint64 at = 0;
        QEvent::Type type = QEvent::None;
        const char* receiver = "";
    };
    const QElapsedTimer& mClock;
    std::array<Delivery, 512> mRecent{};
    size_t mNext = 0;
};

// What the main thread went through: its time on a core and waiting for one (the scheduler's
// own account), and how often it gave its core up or had it taken.
struct ThreadAccount {
    std::chrono::nanoseconds ran{}, waited{};
    long long voluntary = 0, involuntary = 0;

    static ThreadAccount now(const clipdeck::test::ThreadSchedulerAccount& scheduler)
    {
        ThreadAccount account;
        const clipdeck::test::ThreadSchedulerAccount::Times times = scheduler.read();
        account.ran = times.ran;
        account.waited = times.waited;
        rusage usage{};
        if (getrusage(RUSAGE_THREAD, &usage) == 0) {
            account.voluntary = usage.ru_nvcsw;
            account.involuntary = usage.ru_nivcsw;
        }
        return account;
    }
};

constexpr int kSounds = 32;
constexpr qint64 kSlowPressNs = 1000000; // a press slower than this is told of on its own
constexpr uint32_t kScanCodeOf1 = 10; // X11 key code (evdev + 8) of the first cell's key
// How often a watcher that does not spin looks for the feed.
constexpr std::chrono::microseconds kWatcherPoll{20};

// The cores this process may run on.
int coresToRunOn()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    return sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
}

int presses() { return int(clipdeck::bench::count("CLIPDECK_PRESSES", 2000, 3)); }

void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

// Counts per power-of-two bucket of microseconds, on standard error.
void printHistogram(const std::vector<qint64>& nanos)
{
    std::vector<int> buckets(24, 0);
    for (qint64 value : nanos) {
        size_t bucket = 0;
        for (qint64 micros = value / 1000; micros > 0 && bucket + 1 < buckets.size(); micros >>= 1)
            ++bucket;
        ++buckets[bucket];
    }
    std::fprintf(stderr, "press latency (key event to feed on the mixer), %zu presses:\n", nanos.size());
    for (size_t b = 0; b < buckets.size(); ++b) {
        if (buckets[b] > 0)
            std::fprintf(stderr, "  < %7lld us: %d\n", 1LL << b, buckets[b]);
    }
}

void pressOnABoardOf31Playing(benchmark::State& state)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    const QString audio = home.path() + "/tone.m4a";
    // Twenty seconds a sound, as the board's cache holds them.
    if (!clipdeck::bench::makeLosslessFile(audio, 20) || !clipdeck::bench::writeBoards(1, kSounds, audio)) {
        state.SkipWithError("the board could not be written");
        return;
    }
    clipdeck::test::JackTestServer server(44100, 256, true);
    if (!server.running()) {
        state.SkipWithError("jackd could not start");
        return;
    }
    AudioHardware::shared().refresh();
    ClipdeckApplication& application = *ClipdeckApplication::sharedApplication();
    for (auto _ : state) {
        std::unique_ptr<AppController> controller = clipdeck::bench::launchProgram(application);
        CKClipdeckWindow* window = controller->mainWindow();
        const auto loaded = [&] {
            const std::shared_ptr<CKClipdeck> shown = controller->shownClipdeck();
            if (!shown || shown->sounds().size() < size_t(kSounds))
                return false;
            for (const std::shared_ptr<CKSoundSource>& sound : shown->sounds()) {
                if (!sound || !sound->isEditorLoaded())
                    return false;
            }
            return true;
        };
        if (!runUntil([&] { return window->isVisible() && loaded(); }, 120000)) {
            state.SkipWithError("the board did not load");
            return;
        }
        while (QDialog* sheet = CKSheetPresenter::shared().currentSheet())
            sheet->done(0);
        const std::vector<std::shared_ptr<CKSoundSource>> sounds = controller->shownClipdeck()->sounds();
        CKPlaybackController* playback = CKPlaybackController::sharedPlaybackController();
        std::shared_ptr<CKSoundSource> pressed;
        for (const std::shared_ptr<CKSoundSource>& sound : sounds) {
            if (!sound)
                continue;
            if (sound->index() == 0) {
                pressed = sound;
                continue;
            }
            sound->setLoops(true);
            sound->play();
        }
        if (!pressed || !runUntil([&] { return playback->playingSounds().size() == size_t(kSounds - 1); }, 10000)) {
            state.SkipWithError("the 31 sounds did not play");
            return;
        }
        runFor(1000); // the meters and clocks drawing, the loaders filled

        qint64 postedAt = 0, beganAt = -1;
        QElapsedTimer clock;
        clock.start();
        // Two threads watch the feed's mixer input, set on the main thread in the press once
        // the feed is on the mixer (a probe: read as it stands), and the earlier sight counts.
        // Each runs above every thread of normal priority and level with the loaders, as high
        // as a helper may go, and spins only while a press is on its way; yet on a virtual
        // machine a core is now and then taken from under any thread for up to milliseconds,
        // and a single watcher then saw the feed long after it was there. Two spinning
        // watchers above every thread of normal priority need two cores besides the main
        // thread's and the render's: on fewer they would hold the main thread off the press
        // they wait for, so there they sleep between looks.
        const bool spin = coresToRunOn() >= 4;
        CKAudioFileEditor* feed = pressed->editor();
        struct Watcher {
            std::atomic<bool> armed{false}, spinning{false};
            std::atomic<qint64> seenAt{-1};
            bool realtime = false;
            std::thread thread;
        };
        std::array<Watcher, 2> watchers;
        std::atomic<bool> watching{true};
        // Between presses they sleep, so that they take no core from the program's threads.
        std::mutex armLock;
        std::condition_variable armedChanged;
        for (Watcher& watcher : watchers) {
            watcher.thread = std::thread([&, &watcher = watcher] {
                watcher.realtime = ThreadPriority::applyToHelper(pthread_self(), 99) == 0 &&
                                   ThreadPriority::helperRealtimeCeiling() > 0;
                while (watching.load(std::memory_order_relaxed)) {
                    if (!watcher.armed.load(std::memory_order_acquire)) {
                        std::unique_lock lock(armLock);
                        armedChanged.wait(lock, [&] { return watcher.armed.load() || !watching.load(); });
                        continue;
                    }
                    watcher.spinning.store(true);
                    if (feed->mixerInput() >= 0) {
                        watcher.seenAt.store(clock.nsecsElapsed());
                        watcher.spinning.store(false);
                        watcher.armed.store(false);
                    } else if (!spin) {
                        std::this_thread::sleep_for(kWatcherPoll);
                    }
                }
            });
        }
        const QMetaObject::Connection beganConnection = QObject::connect(
            playback, &CKPlaybackController::soundBeganPlaying, [&](const std::shared_ptr<CKSoundSource>& sound) {
                if (sound == pressed)
                    beganAt = clock.nsecsElapsed();
            });
        KeyDelivery delivery(clock);
        const clipdeck::test::ThreadSchedulerAccount mainThread; // made here, on the main thread
        application.installEventFilter(&delivery);
        std::vector<qint64> latencies, queued, began;
        const int count = presses();
        for (int i = 0; i < count; ++i) {
            beganAt = -1;
            delivery.deliveredAt = -1;
            {
                std::lock_guard lock(armLock);
                for (Watcher& watcher : watchers) {
                    watcher.seenAt.store(-1);
                    watcher.armed.store(true, std::memory_order_release);
                }
            }
            armedChanged.notify_all();
            for (Watcher& watcher : watchers) {
                while (!watcher.spinning.load()) // the watchers awake before the press is posted
                    std::this_thread::yield();
            }
            const ThreadAccount before = ThreadAccount::now(mainThread);
            postedAt = clock.nsecsElapsed();
            QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier,
                                                              kScanCodeOf1, 0, 0, QStringLiteral("1")));
            QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, Qt::Key_1, Qt::NoModifier,
                                                              kScanCodeOf1, 0, 0, QStringLiteral("1")));
            if (!runUntil([&] { return beganAt >= 0; }, 5000)) {
                state.SkipWithError("a press was not taken");
                break;
            }
            const auto seen = [&] {
                return std::all_of(watchers.begin(), watchers.end(), [](const Watcher& w) { return w.seenAt.load() >= 0; });
            };
            if (!runUntil(seen, 5000)) {
                state.SkipWithError("the feed was not seen on the mixer");
                break;
            }
            const qint64 onMixerAt = std::min(watchers[0].seenAt.load(), watchers[1].seenAt.load());
            latencies.push_back(onMixerAt - postedAt);
            if (latencies.back() > kSlowPressNs) {
                // Where a slow press's time went on the main thread, which took the press: running,
                // waiting for a core, or given up (a lock, the disk).
                const ThreadAccount after = ThreadAccount::now(mainThread);
                std::fprintf(stderr,
                             "slow press %d: %lld us to the mixer, delivered after %lld us; the main thread ran %lld us, "
                             "waited %lld us for a core, gave it up %lld times and had it taken %lld times\n",
                             i, latencies.back() / 1000, (delivery.deliveredAt - postedAt) / 1000,
                             (long long)std::chrono::duration_cast<std::chrono::microseconds>(after.ran - before.ran).count(),
                             (long long)std::chrono::duration_cast<std::chrono::microseconds>(after.waited - before.waited).count(),
                             after.voluntary - before.voluntary, after.involuntary - before.involuntary);
                delivery.printLongEventsBeforeTheKey(postedAt - kSlowPressNs);
            }
            queued.push_back(delivery.deliveredAt - postedAt);
            began.push_back(beganAt - postedAt);
            runFor(50);
            pressed->stopImmediately();
            runUntil([&] { return !pressed->isPlaying(); }, 5000);
            runFor(20);
        }
        {
            std::lock_guard lock(armLock);
            watching.store(false);
        }
        armedChanged.notify_all();
        for (Watcher& watcher : watchers)
            watcher.thread.join();
        QObject::disconnect(beganConnection);
        application.removeEventFilter(&delivery);
        playback->stopAllSounds(true);
        runUntil([&] { return playback->playingSounds().empty(); }, 5000);
        state.counters["presses"] = double(latencies.size());
        state.counters["watcher_realtime"] = watchers[0].realtime && watchers[1].realtime ? 1 : 0;
        state.counters["watcher_poll_us"] = spin ? 0 : double(kWatcherPoll.count());
        state.counters["press_us_p50"] = percentile(latencies, 0.5) / 1000;
        state.counters["press_us_p99"] = percentile(latencies, 0.99) / 1000;
        state.counters["press_us_p99.9"] = percentile(latencies, 0.999) / 1000;
        state.counters["press_us_max"] = percentile(latencies, 1.0) / 1000;
        state.counters["queued_us_p50"] = percentile(queued, 0.5) / 1000;
        state.counters["queued_us_p99.9"] = percentile(queued, 0.999) / 1000;
        state.counters["began_us_p50"] = percentile(began, 0.5) / 1000;
        state.counters["began_us_p99.9"] = percentile(began, 0.999) / 1000;
        printHistogram(latencies);
        clipdeck::bench::endProgram(application, std::move(controller));
    }
}

} // namespace

BENCHMARK(pressOnABoardOf31Playing)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv) { return clipdeck::bench::runProgramBenchmarks(argc, argv); }
