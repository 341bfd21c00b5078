#include "platform/codecs/AudioFileDiagnosis.h"

#include "platform/codecs/AudioFileReader.h"
#include "platform/codecs/AudioStreamDemuxer.h"
#include "platform/codecs/RegularInputFile.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {

using Finding = AudioFileDiagnosis::Finding;

// Whether the file's first bytes are those of a container the reader knows, whatever its
// name says: such a file that cannot be opened is damaged, any other file is no sound file.
bool startsAsAKnownContainer(const QString& path)
{
    QFile file(path);
    if (!RegularFile::openForReading(file))
        return false;
    QByteArray head = file.read(1 << 16);
    const int size = int(head.size());
    head.append(QByteArray(AVPROBE_PADDING_SIZE, '\0'));
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = reinterpret_cast<unsigned char*>(head.data());
    probe.buf_size = size;
    int score = 0;
    return av_probe_input_format2(&probe, 1, &score) && score >= AVPROBE_SCORE_RETRY;
}

Finding findingOfOpenError(int error, const QString& path)
{
    if (error == AVERROR(ENOENT))
        return Finding::Missing;
    if (error == AVERROR(EACCES) || error == AVERROR(EPERM))
        return Finding::NotPermitted;
    return startsAsAKnownContainer(path) ? Finding::Damaged : Finding::NotASoundFile;
}

// Whether the stream has a packet in the file: one that has none is an empty sound, not a
// damaged one. Looks at the container's first packets only, so a long movie is not read
// through: a stream none of them belongs to counts as having one.
bool holdsAPacket(AVFormatContext* format, int stream)
{
    constexpr int kPacketsLooked = 1024;
    const codecs::Packet packet(av_packet_alloc());
    if (!packet)
        return true;
    for (int looked = 0; looked < kPacketsLooked; ++looked) {
        const int error = av_read_frame(format, packet.get());
        if (error == AVERROR_EOF)
            return false;
        if (error < 0)
            return true;
        const bool found = packet->stream_index == stream;
        av_packet_unref(packet.get());
        if (found)
            return true;
    }
    return true;
}

} // namespace

int AudioFileDiagnosis::maximumChannels() { return codecs::kMaximumChannels; }
int AudioFileDiagnosis::minimumSampleRate() { return codecs::kMinimumSampleRate; }
int AudioFileDiagnosis::maximumSampleRate() { return codecs::kMaximumSampleRate; }

AudioFileDiagnosis AudioFileDiagnosis::ofFile(const QString& path)
{
    AudioFileDiagnosis diagnosis;
    const QFileInfo info(path);
    if (!info.exists()) {
        diagnosis.finding = Finding::Missing;
        return diagnosis;
    }
    if (RegularFile::isSpecial(RegularFile::kindOf(path))) {
        diagnosis.finding = Finding::NotARegularFile;
        return diagnosis;
    }
    if (!info.isReadable()) {
        diagnosis.finding = Finding::NotPermitted;
        return diagnosis;
    }
    std::unique_ptr<AudioFileReader> reader;
    const OSStatus status = AudioFileReader::open(path, &reader);
    if (status == noErr)
        return diagnosis;
    if (status == kAudioFileProtectedMediaError) {
        diagnosis.finding = Finding::Protected;
        return diagnosis;
    }

    // What the container holds tells the rest apart.
    codecs::initializeLibraries();
    AVFormatContext* opened = nullptr;
    const QByteArray nativePath = QFile::encodeName(path);
    if (const int error = codecs::openRegularInput(&opened, nativePath); error < 0) {
        diagnosis.finding = findingOfOpenError(error, path);
        return diagnosis;
    }
    const codecs::InputFormatContext format(opened);
    if (avformat_find_stream_info(opened, nullptr) < 0) {
        diagnosis.finding = Finding::Damaged;
        return diagnosis;
    }
    const AVStream* audio = nullptr;
    for (unsigned i = 0; i < opened->nb_streams && !audio; ++i) {
        if (opened->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audio = opened->streams[i];
    }
    if (!audio) {
        diagnosis.finding = Finding::NoSound;
        return diagnosis;
    }
    const AVCodecParameters* parameters = audio->codecpar;
    diagnosis.channels = parameters->ch_layout.nb_channels;
    diagnosis.sampleRate = parameters->sample_rate;
    if (parameters->codec_id != AV_CODEC_ID_NONE)
        diagnosis.codecName = QString::fromUtf8(avcodec_get_name(parameters->codec_id));
    if (!avcodec_find_decoder(parameters->codec_id))
        diagnosis.finding = Finding::UnsupportedCodec;
    else if (diagnosis.channels > codecs::kMaximumChannels)
        diagnosis.finding = Finding::TooManyChannels;
    else if (diagnosis.sampleRate > codecs::kMaximumSampleRate ||
             (diagnosis.sampleRate > 0 && diagnosis.sampleRate < codecs::kMinimumSampleRate))
        diagnosis.finding = Finding::UnsupportedSampleRate;
    else if (!holdsAPacket(opened, audio->index))
        diagnosis.finding = Finding::Empty;
    else
        diagnosis.finding = Finding::Damaged;
    return diagnosis;
}
