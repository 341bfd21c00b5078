// What a board stores of a sound of many channels or a movie of many tracks: every channel
// and every track heard in the stored stereo, at the level a mixer gives it, never clipped.
#include "clipdeck/CKSoundCachedFileSource.h"

#include "BoardTestSupport.h"
#include "platform/codecs/AudioFileReader.h"
#include "platform/codecs/AudioFixtures.h"
#include "support/TestSignals.h"

#include <QDataStream>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>

using namespace clipdeck::test;

namespace {

constexpr int kRate = 44100;
constexpr float kMinus3dB = float(M_SQRT1_2);

// A second of 16-bit WAVE at 44100 Hz whose channel c is a sine of frequencies[c] Hz at half
// scale: a plain header without a channel layout when mask is 0, else an extensible one
// whose channel mask names the speakers.
QByteArray toneWave(const std::vector<int>& frequencies, quint32 mask)
{
    const quint16 channels = quint16(frequencies.size());
    const quint16 blockAlign = quint16(channels * 2);
    QByteArray data;
    QDataStream samples(&data, QIODevice::WriteOnly);
    samples.setByteOrder(QDataStream::LittleEndian);
    for (int n = 0; n < kRate; ++n) {
        for (const int hz : frequencies)
            samples << qint16(std::lround(32768.0 * sineSample(hz, n)));
    }
    const quint32 formatSize = mask ? 40 : 16;
    QByteArray wave;
    QDataStream out(&wave, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(4 + 8 + formatSize + 8 + quint32(data.size()));
    out.writeRawData("WAVEfmt ", 8);
    out << formatSize << quint16(mask ? 0xFFFE : 1) << channels << quint32(kRate) << quint32(kRate * blockAlign)
        << blockAlign << quint16(16);
    if (mask) {
        out << quint16(22) << quint16(16) << mask;
        out.writeRawData("\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16); // PCM
    }
    out.writeRawData("data", 4);
    out << quint32(data.size());
    out.writeRawData(data.constData(), int(data.size()));
    return wave;
}

// Imports the file into cell 0 and answers what the board stored, as two channels.
StereoAudio importedSound(SavedBoard& saved, const QString& path)
{
    const auto sound = CKSoundCachedFileSource::initWithPath(path, saved.board.get());
    saved.board->addSound(sound, 0, false);
    EXPECT_TRUE(loadFeed(*sound)) << qPrintable(path);
    std::unique_ptr<AudioFileReader> stored;
    EXPECT_EQ(AudioFileReader::open(sound->fullCachePath(), &stored), noErr);
    if (!stored)
        return {};
    EXPECT_EQ(stored->dataFormat().mSampleRate, 44100.0);
    return readToEnd(*stored);
}

float peak(const StereoAudio& audio)
{
    float most = 0;
    for (const std::vector<float>* side : {&audio.left, &audio.right}) {
        for (float v : *side)
            most = std::max(most, std::fabs(v));
    }
    return most;
}

double decibels(double amplitude) { return 20 * std::log10(std::max(amplitude, 1e-12)); }

} // namespace

// Each channel a sine at half scale, each of its own frequency: the stored stereo holds each
// channel at the gain the rule gives it (a layout's standard down-mix, scaled so that a side's
// gains add up to 1; without a layout each side's channels averaged; mono on both sides as it
// is), within 0.5 dB, and nothing where it gives none. No side is ever louder than the
// loudest channel, so nothing clips.
TEST(CKSoundImportChannels, moreThanTwoChannelsAreMixedDownAsAMixerWould)
{
    const float a = kMinus3dB;
    const float fiveOne = 1 + 2 * a; // what the 5.1 gains add up to before they are scaled
    const float quad = 1 + a;
    std::vector<float> averagedLeft(64), averagedRight(64);
    for (size_t c = 0; c < 64; ++c)
        (c % 2 ? averagedRight : averagedLeft)[c] = 1.0f / 32;
    const struct {
        const char* what;
        quint32 mask;
        std::vector<float> left, right; // each channel's gain into each side
    } rows[] = {
        {"mono", 0, {1}, {1}},
        {"four channels without a layout", 0, {0.5f, 0, 0.5f, 0}, {0, 0.5f, 0, 0.5f}},
        {"quad (FL FR BL BR)", 0x33, {1 / quad, 0, a / quad, 0}, {0, 1 / quad, 0, a / quad}},
        {"5.1 (FL FR FC LFE BL BR)",
         0x3F,
         {1 / fiveOne, 0, a / fiveOne, 0, a / fiveOne, 0},
         {0, 1 / fiveOne, a / fiveOne, 0, 0, a / fiveOne}},
        {"64 channels without a layout", 0, averagedLeft, averagedRight},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SavedBoard saved;
        TempFolder files;
        std::vector<int> frequencies;
        for (size_t c = 0; c < row.left.size(); ++c)
            frequencies.push_back(int(200 + 100 * c));
        const QString path = files.file("channels.wav");
        BoardsFolder::touch(path, toneWave(frequencies, row.mask));
        const StereoAudio stored = importedSound(saved, path);
        ASSERT_GT(stored.frames(), size_t(kRate - 100));
        EXPECT_LE(peak(stored), 0.5f + 1e-3f) << "louder than the loudest channel";
        for (size_t c = 0; c < frequencies.size(); ++c) {
            // Half a second: whole cycles of every tone.
            const double heard[] = {toneAmplitude(stored.left.data() + 1000, kRate / 2, frequencies[c]),
                                    toneAmplitude(stored.right.data() + 1000, kRate / 2, frequencies[c])};
            const float gains[] = {row.left[c], row.right[c]};
            for (int side = 0; side < 2; ++side) {
                if (gains[side] > 0) {
                    EXPECT_NEAR(decibels(heard[side]), decibels(0.5 * gains[side]), 0.5)
                        << "channel " << c << ", side " << side;
                } else {
                    EXPECT_LT(heard[side], 1e-4) << "channel " << c << ", side " << side;
                }
            }
        }
    }
}

// A movie of tracks at three rates, each its own tone at half scale, imported: the stored
// sound holds every track's tone, each at a third (the tracks' average), for as long as it
// plays in the movie.
TEST(CKSoundImportChannels, aMovieKeepsEveryTracksSound)
{
    SavedBoard saved;
    TempFolder files;
    const QString path = files.file("three rates.mov");
    const struct {
        int rate;
        int hz;
    } tracks[] = {{48000, 500}, {44100, 1200}, {22050, 2500}};
    QStringList arguments;
    for (const auto& track : tracks)
        arguments << "-f" << "lavfi" << "-i"
                  << QStringLiteral("aevalsrc=exprs=0.5*sin(2*PI*%1*t)|0.5*sin(2*PI*%1*t):sample_rate=%2:duration=1")
                         .arg(track.hz)
                         .arg(track.rate);
    arguments << "-map" << "0" << "-map" << "1" << "-map" << "2" << "-c:a" << "pcm_s16le" << path;
    ASSERT_TRUE(runFFmpeg(arguments));

    const StereoAudio stored = importedSound(saved, path);
    ASSERT_GT(stored.frames(), size_t(kRate - 100));
    EXPECT_LE(peak(stored), 0.5f + 1e-3f);
    for (const auto& track : tracks) {
        for (const std::vector<float>* side : {&stored.left, &stored.right}) {
            // A tenth of a second in the middle: whole cycles of every tone.
            const double heard = toneAmplitude(side->data() + 22050, 4410, track.hz);
            EXPECT_NEAR(decibels(heard), decibels(0.5 / 3), 0.5) << track.hz << " Hz at " << track.rate << " Hz";
        }
    }
}
