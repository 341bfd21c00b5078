// Decoding ten minutes of Apple Lossless and of AAC to float, as the loader reads a board's
// sounds, and encoding ten minutes of float to Apple Lossless, as the lossless cache does.
// The ffmpeg tool encoding the same ten minutes to the same Apple Lossless (16-bit, the default
// compression) is timed in the same run: the yardstick the cache's encoder is held to.
// The "realtime" counter is seconds of sound per second of work: the multiple of real time.
#include "audio/files/ZEPAudioConverter.h"
#include "audio/files/ZEPAudioFile.h"
#include "audio/files/ZEPAudioFileWriter.h"
#include "bench/support/ShortRun.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

// Ten minutes of sound (ten seconds in a short run).
const double kSeconds = clipdeck::bench::length(600, 10);
const size_t kFrames = size_t(kSeconds * 44100);

struct TenMinutes {
    std::vector<float> left, right;
    TenMinutes() : left(kFrames), right(kFrames)
    {
        // Two tones under a slow sweep and a little noise: not silence, not trivially packed.
        UInt32 seed = 1;
        for (size_t i = 0; i < kFrames; ++i) {
            const double t = double(i) / 44100;
            seed = seed * 1664525u + 1013904223u;
            const float noise = float(int32_t(seed) >> 8) / float(1 << 23) * 0.01f;
            left[i] = float(0.4 * std::sin(2 * M_PI * (220 + 20 * std::sin(t)) * t)) + noise;
            right[i] = float(0.3 * std::sin(2 * M_PI * 330 * t)) - noise;
        }
    }
};

const TenMinutes& sound()
{
    static const TenMinutes audio;
    return audio;
}

class Source : public ZEPAudioConverterDataSource {
public:
    OSStatus converter(ZEPAudioConverter*, UInt32* packets, AudioBufferList* list, AudioStreamPacketDescription**) override
    {
        const UInt32 count = UInt32(std::min<size_t>(*packets, kFrames - position));
        list->mBuffers[0].mData = const_cast<float*>(sound().left.data() + position);
        list->mBuffers[1].mData = const_cast<float*>(sound().right.data() + position);
        list->mBuffers[0].mDataByteSize = list->mBuffers[1].mDataByteSize = count * 4;
        position += count;
        *packets = count;
        return noErr;
    }
    size_t position = 0;
};

// Encodes the ten minutes with the type's default encoder; into a file when a writer is
// given. Answers the bytes encoded.
size_t encode(UInt32 fileType, ZEPAudioFileWriting* writer)
{
    std::unique_ptr<ZEPAudioConverter> encoder = ZEPAudioConverter::initWithFileType(fileType);
    Source source;
    encoder->getReadyToEncode();
    encoder->setDataSource(&source);
    QByteArray cookie;
    if (writer) {
        encoder->getCompressionMagicCookie(&cookie);
        writer->setMagicCookie(cookie.constData(), UInt32(cookie.size()));
        writer->beginWritingSession();
    }
    std::vector<UInt8> buffer(1 << 18);
    std::vector<AudioStreamPacketDescription> descriptions(4096);
    size_t bytes = 0;
    for (;;) {
        StackAudioBufferList<1> list;
        list.mBuffers[0] = {2, UInt32(buffer.size()), buffer.data()};
        UInt32 packets = UInt32(buffer.size() / std::max<UInt32>(encoder->maxmimumOutputPacketSize(), 1));
        if (encoder->fillComplexBuffer(list.list(), descriptions.data(), &packets) != noErr || packets == 0)
            break;
        bytes += list.mBuffers[0].mDataByteSize;
        if (writer)
            writer->writeBytes(buffer.data(), list.mBuffers[0].mDataByteSize, packets, descriptions.data(), 0);
    }
    if (writer) {
        writer->writePrimeInfo(encoder->primeInfo(), 0);
        writer->endWritingSession();
    }
    return bytes;
}

// A ten-minute file of the type, made once per run.
QString tenMinuteFile(UInt32 fileType)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("ten-minutes-%1").arg(fileType));
    AudioStreamBasicDescription format;
    ZEPAudioConverter::defaultOutputDescription(&format, fileType);
    std::unique_ptr<ZEPAudioFileWriting> writer = ZEPAudioFileWriter::initWithPath(path, fileType, format);
    encode(fileType, writer.get());
    return writer->file()->path();
}

void decode(benchmark::State& state, UInt32 fileType)
{
    const QString path = tenMinuteFile(fileType);
    std::vector<float> left(4096), right(4096);
    for (auto _ : state) {
        std::unique_ptr<ZEPAudioFile> file = ZEPAudioFile::initWithPath(path, 0, false);
        SInt64 frames = 0;
        for (;;) {
            StackAudioBufferList<2> list;
            list.mBuffers[0] = {1, 4096 * 4, left.data()};
            list.mBuffers[1] = {1, 4096 * 4, right.data()};
            UInt32 packets = 4096;
            if (file->readPackets(&packets, list.list(), nullptr) != noErr)
                break;
            frames += packets;
        }
        if (frames != SInt64(kFrames))
            state.SkipWithError("wrong frame count");
        benchmark::DoNotOptimize(left.data());
    }
    state.counters["realtime"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void DecodeAppleLossless(benchmark::State& state) { decode(state, kAudioFileCAFType); }
void DecodeAAC(benchmark::State& state) { decode(state, kAudioFileM4AType); }

void EncodeAppleLossless(benchmark::State& state)
{
    sound();
    for (auto _ : state)
        benchmark::DoNotOptimize(encode(kAudioFileCAFType, nullptr));
    state.counters["realtime"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The ten minutes as interleaved 32-bit float, the ffmpeg tool's input; empty if not written.
QString tenMinutesOfRawFloat()
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("ten-minutes.f32"));
    if (QFile::exists(path))
        return path;
    std::vector<float> interleaved(kFrames * 2);
    for (size_t i = 0; i < kFrames; ++i) {
        interleaved[2 * i] = sound().left[i];
        interleaved[2 * i + 1] = sound().right[i];
    }
    QFile file(path);
    const qint64 bytes = qint64(interleaved.size() * sizeof(float));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(reinterpret_cast<const char*>(interleaved.data()), bytes) != bytes)
        return QString();
    return path;
}

// User and system time of the children that have ended, in seconds.
double childrenCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void EncodeAppleLosslessWithFFmpeg(benchmark::State& state)
{
    const QString input = tenMinutesOfRawFloat();
    if (input.isEmpty()) {
        state.SkipWithError("the raw input could not be written");
        return;
    }
    const QStringList arguments{"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "f32le", "-ar", "44100",
                                "-ac", "2", "-i", input, "-c:a", "alac", "-sample_fmt", "s16p", "-f", "null", "-"};
    const double cpuBefore = childrenCpuSeconds();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
        if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
            state.SkipWithError("the ffmpeg tool failed");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    // The tool's own processor time (all its threads), to hold against the encoder's CPU column.
    state.counters["tool_cpu_ms"] = (childrenCpuSeconds() - cpuBefore) * 1000 / double(state.iterations());
    state.counters["realtime"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void ExportAppleLosslessFile(benchmark::State& state)
{
    sound();
    QTemporaryDir folder;
    AudioStreamBasicDescription format;
    ZEPAudioConverter::defaultOutputDescription(&format, kAudioFileCAFType);
    for (auto _ : state) {
        std::unique_ptr<ZEPAudioFileWriting> writer =
            ZEPAudioFileWriter::initWithPath(folder.filePath("export.caf"), kAudioFileCAFType, format);
        benchmark::DoNotOptimize(encode(kAudioFileCAFType, writer.get()));
    }
    state.counters["realtime"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(DecodeAppleLossless)->Unit(benchmark::kMillisecond)->MinTime(clipdeck::bench::minTime(2.0));
BENCHMARK(DecodeAAC)->Unit(benchmark::kMillisecond)->MinTime(clipdeck::bench::minTime(2.0));
BENCHMARK(EncodeAppleLossless)->Unit(benchmark::kMillisecond)->MinTime(clipdeck::bench::minTime(2.0));
BENCHMARK(EncodeAppleLosslessWithFFmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->MinTime(clipdeck::bench::minTime(2.0));
BENCHMARK(ExportAppleLosslessFile)->Unit(benchmark::kMillisecond)->MinTime(clipdeck::bench::minTime(2.0));
