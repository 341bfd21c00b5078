// Every common sound file, made by the tools users make them with (ffmpeg, sox, lame), reads
// with its exact length and samples and seeks to the exact frame.
#include "platform/codecs/AudioFileReader.h"

#include "platform/codecs/AudioFixtures.h"
#include "platform/codecs/CommonSoundFiles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>

using namespace clipdeck::test;

namespace {

// What a decoder's history may still change after a seek: Opus after half a second of
// pre-roll.
constexpr float kSettlingLimit = 1e-4f;

using Format = CommonSoundFile;

std::string formatName(const ::testing::TestParamInfo<Format>& info) { return info.param.name; }

class FormatTable : public ::testing::TestWithParam<Format> {};

} // namespace

TEST_P(FormatTable, readsItsExactLengthAndSamplesAndSeeksToTheFrame)
{
    const Format& format = GetParam();
    TempFolder folder;
    const QString path = folder.file(format.fileName);
    ASSERT_TRUE(makeCommonSoundFile(format, folder, path));
    std::unique_ptr<AudioFileReader> reader;
    ASSERT_EQ(AudioFileReader::open(path, &reader), noErr);

    // The count is what a full read delivers, and the length the file says it holds.
    const qint64 count = reader->packetTable().mNumberValidFrames;
    const StereoAudio whole = readToEnd(*reader, 1000);
    ASSERT_EQ(qint64(whole.frames()), count);
    const StereoAudio reference = decodeWithFFmpeg(path);
    ASSERT_GT(reference.frames(), size_t(format.ffmpegLeads));
    if (format.length == Format::Length::Generated)
        EXPECT_EQ(count, format.frames);
    else
        EXPECT_EQ(count, qint64(reference.frames()) - format.ffmpegLeads);

    // The samples are the ffmpeg tool's, from the same first frame.
    const auto theirs = [&](const std::vector<float>& side) {
        return std::vector<float>(side.begin() + format.ffmpegLeads, side.end());
    };
    if (format.samples == Format::Samples::Lossless) {
        EXPECT_EQ(whole.left, theirs(reference.left));
        EXPECT_EQ(whole.right, theirs(reference.right));
    } else {
        EXPECT_GT(correlation(whole.left, theirs(reference.left)), 0.98);
        EXPECT_GT(correlation(whole.right, theirs(reference.right)), 0.98);
    }

    // 50 random seeks: what is read there is the straight read's.
    EXPECT_EQ(compareSeeks(*reader, whole, 50, 5000, format.seeks == Format::Seeks::Exact ? 0.0f : kSettlingLimit), "");

    // Nothing is read at the end or past it, after a read that left the decoder elsewhere.
    std::vector<float> left(100), right(100);
    for (const qint64 end : {count, count + 1, count + 100000}) {
        UInt32 frames = 100;
        ASSERT_EQ(reader->seek(count / 2), noErr);
        ASSERT_EQ(reader->read(&frames, left.data(), right.data()), noErr);
        ASSERT_EQ(reader->seek(end), noErr);
        frames = 100;
        EXPECT_EQ(reader->read(&frames, left.data(), right.data()), noErr) << "seek to " << end;
        EXPECT_EQ(frames, 0u) << "seek to " << end;
    }
}

INSTANTIATE_TEST_SUITE_P(CommonFiles, FormatTable, ::testing::ValuesIn(commonSoundFiles()), formatName);

// AAC's noise substitution fills bands with noise of a given energy from a generator that no
// decoder repeats after a seek: a read after a seek carries the same energy as the straight
// read (within 2%) and follows it closely, with other noise in those bands.
TEST(FormatTable, seeksInNoiseSubstitutingAACKeepTheNoiseEnergy)
{
    TempFolder folder;
    const QString path = folder.file("noise.m4a");
    ASSERT_TRUE(runFFmpeg({"-f", "lavfi", "-i", "anoisesrc=color=pink:amplitude=0.3:sample_rate=44100", "-f", "lavfi",
                           "-i", "sine=frequency=440:sample_rate=44100", "-filter_complex", "amix", "-t", "6", "-ac",
                           "2", "-c:a", "aac", "-b:a", "96k", path}));
    std::unique_ptr<AudioFileReader> reader;
    ASSERT_EQ(AudioFileReader::open(path, &reader), noErr);
    const StereoAudio whole = readToEnd(*reader);
    ASSERT_EQ(qint64(whole.frames()), reader->packetTable().mNumberValidFrames);
    std::mt19937 random(5);
    std::uniform_int_distribution<qint64> targets(0, qint64(whole.frames()) - 4096);
    std::vector<float> left(4096), right(4096);
    for (int i = 0; i < 50; ++i) {
        const qint64 target = targets(random);
        UInt32 frames = 4096;
        ASSERT_EQ(reader->seek(target), noErr);
        ASSERT_EQ(reader->read(&frames, left.data(), right.data()), noErr);
        ASSERT_EQ(frames, 4096u);
        const std::vector<float> straight(whole.left.begin() + target, whole.left.begin() + target + 4096);
        double seeked = 0, expected = 0;
        for (size_t f = 0; f < 4096; ++f) {
            seeked += double(left[f]) * left[f];
            expected += double(straight[f]) * straight[f];
        }
        EXPECT_NEAR(seeked / expected, 1.0, 0.02) << "seek to " << target;
        EXPECT_GT(correlation(left, straight), 0.9) << "seek to " << target;
    }
}
