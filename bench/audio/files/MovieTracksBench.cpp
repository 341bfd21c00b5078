// Reading ten minutes of a movie of two stereo sound tracks, as the editor and the board's
// import read one: both tracks at 44100 Hz, and the second at 48000 Hz, converted to the
// first track's rate as it is read. The difference is what the conversion costs. The
// "realtime" counter is seconds of movie read per second of work. The movies are made once
// per run by the ffmpeg tool.
#include "audio/engine/ZEPAudioBufferList.h"
#include "audio/files/ZEPMovie.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr double kSeconds = 600;

// Ten minutes of two stereo tracks, the second at secondRate.
QString tenMinuteMovie(int secondRate)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("ten-minutes-%1.mov").arg(secondRate));
    if (QFile::exists(path))
        return path;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "aevalsrc=exprs=0.4*sin(2*PI*220*t)|0.3*sin(2*PI*330*t):sample_rate=44100:duration=600", "-f",
                  "lavfi", "-i",
                  QStringLiteral("aevalsrc=exprs=0.4*sin(2*PI*550*t)|0.3*sin(2*PI*770*t):sample_rate=%1:duration=600")
                      .arg(secondRate),
                  "-map", "0", "-map", "1", "-c:a", "pcm_s16le", path});
    ffmpeg.waitForFinished(-1);
    return ffmpeg.exitCode() == 0 ? path : QString();
}

void readMovie(benchmark::State& state, int secondRate)
{
    const QString path = tenMinuteMovie(secondRate);
    if (path.isEmpty()) {
        state.SkipWithError("the ffmpeg tool made no movie");
        return;
    }
    constexpr UInt32 kChunk = 4096;
    std::vector<std::vector<float>> channels(4, std::vector<float>(kChunk));
    AudioBufferList* list = ZEPCreateEmptyAudioBufferList(4);
    for (auto _ : state) {
        std::unique_ptr<ZEPMovie> movie = ZEPMovie::initWithPath(path, false);
        if (!movie || movie->trackCount() != 2) {
            state.SkipWithError("the movie did not open with its two tracks");
            break;
        }
        SInt64 frames = 0;
        for (;;) {
            for (UInt32 c = 0; c < 4; ++c)
                list->mBuffers[c] = {1, kChunk * 4, channels[c].data()};
            UInt32 packets = kChunk;
            if (movie->readPackets(&packets, list, nullptr) != noErr || packets == 0)
                break;
            frames += packets;
        }
        if (frames != SInt64(kSeconds * 44100))
            state.SkipWithError("wrong frame count");
        benchmark::DoNotOptimize(channels[2].data());
    }
    ZEPFreeEmptyAudioBufferList(list);
    state.counters["realtime"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void ReadMovieOfOneRate(benchmark::State& state) { readMovie(state, 44100); }
void ReadMovieWithATrackConvertedFrom48000(benchmark::State& state) { readMovie(state, 48000); }

} // namespace

BENCHMARK(ReadMovieOfOneRate)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(ReadMovieWithATrackConvertedFrom48000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
