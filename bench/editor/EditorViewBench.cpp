// The editor view's waveform on a sixty-minute stereo sound at 44.1 kHz in the board's cache
// format (Apple Lossless in an MPEG-4 file), made once per run by the ffmpeg tool:
//  - the complete peak cache, built by its thread, against ffmpeg decoding the same file to
//    nothing, timed in the same run ("vs_ffmpeg" is the ratio of the two times);
//  - a full view from a stored cache: the cache taken, the values computed, the view drawn;
//  - a zoom step and a scroll step at zoom 0, 0.5 and 1 on a view 1600 points wide, each
//    with its values and its drawing (at zoom 1 the values are read from the audio on the
//    main thread under the model's lock);
//  - the cache's memory.
#include "audio/editor/ZEPAudioFileEditor.h"
#include "audio/engine/ZEPAudioBufferList.h"
#include "editor/view/ZEPAudioEditorView.h"
#include "editor/waveform/ZEPWaveformPeakCache.h"
#include "bench/support/ShortRun.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

// An hour of sound (a minute in a short run).
const double kSeconds = clipdeck::bench::length(3600, 60);
// A waveform 1600 points wide: the view adds the two sliders and their gaps.
const QRect kViewFrame(0, 0, 1600 + 2 * 30 + 1, 300);

QString sixtyMinuteSound()
{
    static QTemporaryDir folder;
    static QString path;
    if (!path.isEmpty())
        return path;
    const QString target = folder.filePath("sixty.m4a");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                            QStringLiteral("aevalsrc=0.4*sin(2*PI*220*t)+0.01*(random(0)-0.5)|0.3*sin(2*PI*330*t)"
                                           ":s=44100:d=%1")
                                .arg(kSeconds),
                            "-c:a", "alac", target});
    if (ffmpeg.waitForFinished(-1) && ffmpeg.exitCode() == 0)
        path = target;
    return path;
}

// Processor seconds (user and system) of this process, or of its finished children.
double cpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Timing {
    double wall = -1;
    double cpu = -1;
};

// The machine is shared: processor time shows the work, wall time what a user waits.
Timing ffmpegDecode(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-threads", "1", "-i", path, "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitCode() != 0)
        return {};
    return {double(timer.nsecsElapsed()) / 1e9, cpuSeconds(RUSAGE_CHILDREN) - cpuBefore};
}

// The program's own reader through the whole file, whole buffers at a time, no peaks: what
// the cache's build cannot go below.
Timing plainRead(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    std::unique_ptr<ZEPAudioFile> reader = ZEPAudioFile::initWithPath(path, 0, false);
    AudioBufferList* buffers = ZEPCreateAudioBufferList(2, ZEPWaveformPeakCache::kReadBufferBytes);
    for (;;) {
        UInt32 frames = ZEPWaveformPeakCache::kReadBufferFrames;
        for (UInt32 b = 0; b < 2; ++b)
            buffers->mBuffers[b].mDataByteSize = frames * sizeof(float);
        if (reader->readPackets(&frames, buffers, nullptr) != noErr || frames == 0)
            break;
    }
    ZEPDisposeAudioBufferList(buffers);
    return {double(timer.nsecsElapsed()) / 1e9, cpuSeconds(RUSAGE_SELF) - cpuBefore};
}

struct Sound {
    std::unique_ptr<ZEPAudioFileEditor> model;
    QList<QByteArray> storedCache;
};

Sound& sound()
{
    static Sound s;
    if (!s.model && !sixtyMinuteSound().isEmpty())
        s.model = ZEPAudioFileEditor::initWithPath(sixtyMinuteSound(), false);
    return s;
}

// The main thread sleeps in its event loop meanwhile, as the program's does.
bool buildCache(ZEPWaveformPeakCache& cache, const QString& path)
{
    QEventLoop loop;
    QObject::connect(&cache, &ZEPWaveformPeakCache::finished, &loop, &QEventLoop::quit);
    if (!cache.start(path))
        return false;
    loop.exec();
    return cache.isComplete();
}

void peakCacheAgainstFfmpeg(benchmark::State& state)
{
    Sound& s = sound();
    if (!s.model) {
        state.SkipWithError("the ffmpeg tool could not make the sound, or it did not open");
        return;
    }
    const SInt64 length = s.model->absoluteTotalRegion()->length();
    Timing ffmpegTotal{0, 0}, cacheTotal{0, 0}, readerTotal{0, 0};
    size_t memory = 0;
    for (auto _ : state) {
        const Timing ffmpeg = ffmpegDecode(sixtyMinuteSound());
        const Timing reader = plainRead(sixtyMinuteSound());
        ZEPWaveformPeakCache cache;
        cache.reset(length, s.model->trackCount());
        QElapsedTimer timer;
        timer.start();
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        if (ffmpeg.wall < 0 || !buildCache(cache, sixtyMinuteSound())) {
            state.SkipWithError("the decode or the build failed");
            return;
        }
        const Timing built{double(timer.nsecsElapsed()) / 1e9, cpuSeconds(RUSAGE_SELF) - cpuBefore};
        state.SetIterationTime(built.wall);
        for (auto [total, one] : {std::pair{&ffmpegTotal, ffmpeg}, {&cacheTotal, built}, {&readerTotal, reader}}) {
            total->wall += one.wall;
            total->cpu += one.cpu;
        }
        memory = cache.memoryBytes();
        state.counters["entries"] = double(cache.size());
        state.counters["completed"] = double(cache.completed());
        s.storedCache = {cache.storedData(0)};
    }
    const double n = double(state.iterations());
    state.counters["ffmpeg_s"] = ffmpegTotal.wall / n;
    state.counters["cache_s"] = cacheTotal.wall / n;
    state.counters["reader_s"] = readerTotal.wall / n;
    state.counters["vs_ffmpeg"] = cacheTotal.wall / ffmpegTotal.wall;
    state.counters["ffmpeg_cpu_s"] = ffmpegTotal.cpu / n;
    state.counters["cache_cpu_s"] = cacheTotal.cpu / n;
    state.counters["reader_cpu_s"] = readerTotal.cpu / n;
    state.counters["cpu_vs_ffmpeg"] = cacheTotal.cpu / ffmpegTotal.cpu;
    state.counters["cache_bytes"] = double(memory);
}

// The view drawn as a window would draw it.
void draw(ZEPAudioEditorView& view, QImage& image)
{
    image.fill(Qt::white);
    view.render(&image);
}

void fullViewFromStoredCache(benchmark::State& state)
{
    Sound& s = sound();
    if (!s.model || s.storedCache.isEmpty()) {
        state.SkipWithError("no stored cache (the build benchmark runs first)");
        return;
    }
    QImage image(kViewFrame.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        ZEPAudioEditorView view(kViewFrame);
        view.setAudioEditor(s.model.get());
        view.setSamplesCaches(s.storedCache);
        view.updateHighLevelSamplesWithDelegate(nullptr);
        draw(view, image);
        // The stored cache may end a few entries short of the sound (isComplete()).
        if (view.numSamplesCompleted() < 1590) {
            state.SkipWithError("the view did not fill");
            return;
        }
        view.setAudioEditor(nullptr);
    }
}

// range(0): zoom in thousandths; range(1): 0 zoom step, 1 scroll step.
void zoomOrScrollStep(benchmark::State& state)
{
    Sound& s = sound();
    if (!s.model || s.storedCache.isEmpty()) {
        state.SkipWithError("no stored cache (the build benchmark runs first)");
        return;
    }
    const float zoom = float(state.range(0)) / 1000.0f;
    const bool scroll = state.range(1) == 1;
    ZEPAudioEditorView view(kViewFrame);
    view.setAudioEditor(s.model.get());
    view.setSamplesCaches(s.storedCache);
    view.updateHighLevelSamplesWithDelegate(nullptr);
    view.setZoomLevel(zoom);
    view.setScrollValue(0.5f);
    QImage image(kViewFrame.size(), QImage::Format_ARGB32_Premultiplied);
    draw(view, image);
    int step = 0;
    for (auto _ : state) {
        ++step;
        if (scroll) {
            if (step % 2)
                view.scrollLineRight();
            else
                view.scrollLineLeft();
        } else {
            // A small step either way about the zoom measured (zoom 1 stays at 1).
            view.setZoomLevel(zoom == 1.0f ? 1.0f : zoom + (step % 2 ? 0.001f : -0.001f));
        }
        view.updateSamples();
        draw(view, image);
    }
    state.counters["values"] = double(view.numSamplesCompleted());
    view.setAudioEditor(nullptr);
}

} // namespace

BENCHMARK(peakCacheAgainstFfmpeg)->Unit(benchmark::kMillisecond)->UseManualTime()
    ->Iterations(clipdeck::bench::iterations(3));
BENCHMARK(fullViewFromStoredCache)->Unit(benchmark::kMillisecond)->Iterations(clipdeck::bench::iterations(20));
BENCHMARK(zoomOrScrollStep)
    ->Unit(benchmark::kMillisecond)
    ->ArgsProduct({{0, 500, 1000}, {0, 1}})
    ->ArgNames({"zoom_x1000", "scroll"});

int main(int argc, char** argv)
{
    // Views need the widget application; the cache's end arrives through its event loop.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
