// Loading a board whose sounds carry large edits, as the program loads it at start: one board
// of 32 sounds (lossless, 20 s each), every sound with 1 000 markers and 500 cuts spread over
// it in its settings file, and a waveform file beside it.
//  - loadBoardEdits: from CKClipdeck::loadAllClipdecks() until every sound holds its edits
//    (its settings file read).
//  - loadBoardFeeds: from the same start until every sound's feed has loaded with its edits,
//    the feeds asked for one every 10 ms as the program preloads them (its first seconds are
//    then decoded through the cuts).
// Both with the main thread's event loop running; counter longest_main_pass_ms: the longest the
// main thread went without a pass of its loop meanwhile (the load's own call counts as one),
// which is how long a key or MIDI press arriving then would have waited.
#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKSoundCachedFileSource.h"

#include "audio/editor/CKAudioFileEditor.h"

#include "platform/FoundationExtensions.h"
#include "platform/KeyedArchive.h"
#include "platform/PropertyList.h"
#include "bench/support/ShortRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr int kSounds = 32;
constexpr int kMarkers = 1000;
constexpr int kCuts = 500;
constexpr qint64 kFrames = 20 * 44100;

QVariantMap largeSettings(int seed)
{
    QVariantList markers;
    for (int i = 0; i < kMarkers; ++i)
        markers << QVariantMap{{"Index", qlonglong(i) * 850 + seed}, {"Name", QStringLiteral("Cue %1").arg(i)}};
    QVariantList cuts;
    for (int i = 0; i < kCuts; ++i) {
        cuts << QVariantMap{{"Type", 0},        {"Index", qlonglong(i) * 1700 + 100}, {"Length", 50},
                            {"Visible", false}, {"FadeType", 7},                     {"FadeLength", 20},
                            {"EndRegion", false}, {"FadeEnabled", true},             {"FadeParameter", 0.0}};
    }
    QVariantList tracks;
    for (int t = 0; t < 2; ++t)
        tracks << QVariantMap{{"SamplesMax", 0.9}, {"NormalizedMax", 1.0}, {"SamplesSum", 1.5}, {"SquaredSamplesSum", 42.0}};
    return {{"Edits", cuts},
            {"Markers", markers},
            {"TrackSettings", tracks},
            {"Tags", QVariantMap{{"title", QStringLiteral("Sound %1").arg(seed)}, {"genre", "Sound Clip"}}}};
}

// One board folder "0.clipdeck" in the boards folder; false when the audio could not be made.
bool writeBoard(const QString& boardsFolder, const QString& scratch)
{
    const QString audio = scratch + "/ramp.m4a";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                            QStringLiteral("aevalsrc=sin(440*2*PI*t)|sin(660*2*PI*t):s=44100:d=%1").arg(kFrames / 44100),
                            "-c:a", "alac", audio});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return false;
    const QString folder = boardsFolder + "/0.clipdeck";
    QDir().mkpath(folder + "/Cache");
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<clipdeck uuid=\"%1\" formatVersion=\"2\" "
                                 "name=\"Large edits\">\n  <rows>4</rows>\n  <columns>8</columns>\n"
                                 "  <sounds prerendered=\"false\">\n")
                      .arg(stringWithNewUUID());
    const QByteArray waveform(2 * 4 * (kFrames / 256), '\x11');
    for (int s = 0; s < kSounds; ++s) {
        const QString uuid = stringWithNewUUID();
        const QString file = QStringLiteral("%1-Sound %2.m4a").arg(uuid).arg(s);
        xml += QStringLiteral("    <sound name=\"Sound %1\" loops=\"false\" restartOnPress=\"false\" uuid=\"%2\" "
                              "playbackVolume=\"1.000\" liftBehavior=\"0\" sticky=\"false\" path=\"Cache/%3\" "
                              "type=\"cachedFileSound\" index=\"%1\"/>\n")
                   .arg(s)
                   .arg(uuid, file);
        const QString cached = folder + "/Cache/" + file;
        if (!QFile::copy(audio, cached) ||
            !PropertyList::writeToFile(largeSettings(s), cached + ".settings", PropertyList::Format::XML) ||
            !KeyedArchive::archiveRootObjectToFile(QVariantList{waveform.left(waveform.size() / 2), waveform.left(waveform.size() / 2)},
                                                   cached + ".samples"))
            return false;
    }
    xml += QStringLiteral("  </sounds>\n</clipdeck>\n");
    QFile contents(folder + "/Contents.xml");
    return contents.open(QIODevice::WriteOnly) && contents.write(xml.toUtf8()) > 0;
}

// What a load waits for.
enum class Until { Edits, Feeds };

void loadBoard(benchmark::State& state, Until until)
{
    // One board for both benchmarks, written once.
    static QTemporaryDir home;
    static const bool written = [] {
        qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
        return writeBoard(CKClipdeck::clipdecksFolder(), home.path());
    }();
    if (!written) {
        state.SkipWithError("the board could not be written (is ffmpeg installed?)");
        return;
    }
    double longestPassMs = 0;
    for (auto _ : state) {
        using Clock = std::chrono::steady_clock;
        auto lastPass = Clock::now();
        auto longest = Clock::duration{};
        const auto pass = [&] {
            const auto now = Clock::now();
            longest = std::max(longest, now - lastPass);
            lastPass = now;
        };
        QList<std::shared_ptr<CKClipdeck>> boards = CKClipdeck::loadAllClipdecks();
        std::vector<CKSoundCachedFileSource*> sounds;
        for (int s = 0; s < kSounds && !boards.isEmpty(); ++s) {
            if (auto* sound = dynamic_cast<CKSoundCachedFileSource*>(boards.first()->soundAtIndex(std::size_t(s)).get()))
                sounds.push_back(sound);
        }
        pass();
        const auto done = [&] {
            return std::all_of(sounds.cbegin(), sounds.cend(), [until](CKSoundCachedFileSource* sound) {
                return until == Until::Edits ? !sound->editorSettings().isEmpty() : sound->isEditorLoaded() || sound->error();
            });
        };
        QEventLoop loop;
        QTimer passes;
        passes.setInterval(0);
        QObject::connect(&passes, &QTimer::timeout, &loop, [&] {
            pass();
            if (done())
                loop.quit();
        });
        // The program's preloading: one feed asked for every 10 ms.
        QTimer preload;
        preload.setInterval(10);
        std::size_t next = 0;
        QObject::connect(&preload, &QTimer::timeout, &loop, [&] {
            if (next < sounds.size())
                sounds[next++]->editor();
        });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        passes.start();
        if (until == Until::Feeds)
            preload.start();
        if (!done())
            loop.exec();
        state.PauseTiming();
        const bool loadedWithEdits =
            sounds.size() == std::size_t(kSounds) && done() &&
            std::all_of(sounds.cbegin(), sounds.cend(), [until](CKSoundCachedFileSource* sound) {
                return sound->editorSettings().value("Markers").toList().size() == kMarkers &&
                       (until == Until::Edits || (!sound->error() && sound->editor()->markers().size() == kMarkers));
            });
        if (!loadedWithEdits)
            state.SkipWithError("the board did not load with its edits");
        longestPassMs = std::max(longestPassMs, std::chrono::duration<double, std::milli>(longest).count());
        boards.clear();
        QCoreApplication::sendPostedEvents();
        state.ResumeTiming();
    }
    state.counters["sounds"] = kSounds;
    state.counters["longest_main_pass_ms"] = longestPassMs;
}

void loadBoardEdits(benchmark::State& state) { loadBoard(state, Until::Edits); }
void loadBoardFeeds(benchmark::State& state) { loadBoard(state, Until::Feeds); }

} // namespace

BENCHMARK(loadBoardEdits)->Unit(benchmark::kMillisecond)->Iterations(clipdeck::bench::iterations(5))->UseRealTime();
BENCHMARK(loadBoardFeeds)->Unit(benchmark::kMillisecond)->Iterations(clipdeck::bench::iterations(5))->UseRealTime();

int main(int argc, char** argv)
{
    // Feeds finish loading, and the boards save, on the main thread's event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
