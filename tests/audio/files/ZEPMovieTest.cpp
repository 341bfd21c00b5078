/*
 * Checks ZEPMovie against sound files that ffmpeg makes on the spot in a temporary folder. The
 * tests open a movie, read float frames into one buffer per channel, and compare them with the
 * tracks read singly, with computed sines or with an earlier straight read. They cover tracks kept
 * apart or mixed, background loading, the end of the movie, seeking, refused files and tracks of
 * differing rates. Whether tracks are mixed is a static setting on ZEPMovie, so it is set before a
 * movie is created and put back by the fixture.
 */
#include "audio/files/ZEPMovie.h"

#include "audio/engine/ZEPAudioBufferList.h"
#include "platform/codecs/AudioFileReader.h"
#include "platform/codecs/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <random>

using namespace clipdeck::test;

namespace {

// The size of one read, and the capacity of each channel buffer made below.
constexpr UInt32 kFrames = 8000;

// A movie of three stereo sound tracks, each of its own tone.
QString threeTrackMovie(TempFolder& folder)
{
    // The left side is twice as loud as the right and each track has its own pitch, so a swapped
    // side or track shows up in a comparison. The result is an empty string when ffmpeg fails.
    const QString path = folder.file("three.mov");
    QStringList arguments;
    for (int hz : {220, 440, 880})
        arguments << "-f" << "lavfi" << "-i"
                  << QStringLiteral("aevalsrc=exprs=0.25*sin(2*PI*%1*t)|0.125*sin(2*PI*%1*t):sample_rate=44100:duration=1")
                         .arg(hz);
    // Each input is mapped by hand, because ffmpeg would otherwise choose a single audio stream
    // for the output.
    arguments << "-map" << "0" << "-map" << "1" << "-map" << "2" << "-c:a" << "pcm_s16le" << path;
    return runFFmpeg(arguments) ? path : QString();
}

// Float buffers of kFrames frames, one per channel.
struct Channels {
    // The buffer list points straight into the sample vectors, so a read lands in samples and the
    // vectors must not be resized. Only the list is freed in the destructor, as the vectors own
    // the sample memory. Copying is disabled because a copy would free the same list twice and
    // point at the other object's samples.
    explicit Channels(UInt32 count)
        : samples(count, std::vector<float>(kFrames)), list(ZEPCreateEmptyAudioBufferList(count))
    {
        for (UInt32 c = 0; c < count; ++c)
            list->mBuffers[c] = {1, kFrames * 4, samples[c].data()};
    }
    ~Channels() { ZEPFreeEmptyAudioBufferList(list); }
    Channels(const Channels&) = delete;
    Channels& operator=(const Channels&) = delete;
    std::vector<std::vector<float>> samples;
    AudioBufferList* list;
};

// Tracks at four rates, each its own tone at half scale on both sides, for its own length: a
// second at 44100 Hz, 50001 frames at 48000 Hz, a quarter second at 22050 Hz and half a second
// at 47999 Hz (a rate whose ratio to the first has too many phases to keep their weights).
struct RatedTrack {
    // The length is in frames at the track's own rate, not at the movie's.
    int rate;
    qint64 frames;
    int hz;
};
constexpr RatedTrack kRatedTracks[] = {
    {44100, 44100, 440}, {48000, 50001, 1000}, {22050, 5513, 3000}, {47999, 24000, 1700}};
constexpr int kRatedTrackCount = int(std::size(kRatedTracks));
// Two channels for each track, so track t fills channels 2t and 2t + 1, eight in all.
constexpr UInt32 kRatedChannels = 2 * kRatedTrackCount;
// 50001 frames at 48000 Hz last 45938.4 frames at the first track's 44100 Hz.
constexpr SInt64 kRatedMovieFrames = 45938;

QString movieOfFourRates(TempFolder& folder)
{
    const QString path = folder.file("rates.mov");
    QStringList arguments;
    // Two seconds are generated and then cut by sample count, which sets the length to the frame.
    // The longest track needs 50001 / 48000, about 1.04 seconds, so two are enough.
    for (const RatedTrack& track : kRatedTracks)
        arguments << "-f" << "lavfi" << "-i"
                  << QStringLiteral("aevalsrc=exprs=0.5*sin(2*PI*%1*t)|0.5*sin(2*PI*%1*t):sample_rate=%2:duration=2,"
                                    "atrim=end_sample=%3")
                         .arg(track.hz)
                         .arg(track.rate)
                         .arg(track.frames);
    for (int t = 0; t < kRatedTrackCount; ++t)
        arguments << "-map" << QString::number(t);
    arguments << "-c:a" << "pcm_s16le" << path;
    return runFFmpeg(arguments) ? path : QString();
}

// Reads one track through AudioFileReader, without ZEPMovie, to give the movie tests something to
// compare with. A track that fails to open gives empty audio.
StereoAudio trackAudio(const QString& path, int track)
{
    std::unique_ptr<AudioFileReader> reader;
    AudioFileReader::open(path, &reader, track);
    return reader ? readToEnd(*reader) : StereoAudio();
}

// Every channel of the file from its position to its end.
std::vector<std::vector<float>> readToEnd(ZEPAudioFile& file, UInt32 channels)
{
    std::vector<std::vector<float>> audio(channels);
    Channels chunk(channels);
    for (;;) {
        // The sizes are set back to full capacity before each read, whatever the previous one left
        // in them.
        for (UInt32 c = 0; c < channels; ++c)
            chunk.list->mBuffers[c].mDataByteSize = kFrames * 4;
        UInt32 packets = kFrames;
        // An error ends the loop just as the end of the data does, so a failed read shows only as
        // audio that is too short. Callers therefore check the length of the result.
        if (file.readPackets(&packets, chunk.list, nullptr) != noErr || packets == 0)
            return audio;
        for (UInt32 c = 0; c < channels; ++c)
            audio[c].insert(audio[c].end(), chunk.samples[c].begin(), chunk.samples[c].begin() + packets);
    }
}

// Restores the static mode after each test, as it would otherwise carry over to movies opened by
// other tests in the same process.
class MovieModes : public ::testing::Test {
protected:
    void TearDown() override { ZEPMovie::setTreatMoviesAsSingleTrack(false); }
};

} // namespace

// Apart, each track has its own pair of channels; in single-track mode all are mixed, each
// side the tracks' average.
TEST_F(MovieModes, readsTracksApartOrMixed)
{
    TempFolder folder;
    const QString path = threeTrackMovie(folder);
    ASSERT_FALSE(path.isEmpty());
    const StereoAudio tracks[] = {trackAudio(path, 0), trackAudio(path, 1), trackAudio(path, 2)};

    std::unique_ptr<ZEPMovie> apart = ZEPMovie::initWithPath(path, false);
    ASSERT_TRUE(apart);
    EXPECT_EQ(apart->trackCount(), 3u);
    AudioStreamBasicDescription format;
    ASSERT_EQ(apart->getExtractionAudioDescription(&format), noErr);
    EXPECT_EQ(format.mChannelsPerFrame, 6u);
    Channels six(6);
    UInt32 packets = kFrames;
    ASSERT_EQ(apart->readPackets(&packets, six.list, nullptr), noErr);
    ASSERT_EQ(packets, kFrames);
    // Compared for exact equality: at a shared rate, reading through the movie must not alter a
    // sample. Track 2, for example, must sit in channels 4 and 5.
    for (int t = 0; t < 3; ++t) {
        EXPECT_TRUE(std::equal(six.samples[2 * t].begin(), six.samples[2 * t].end(), tracks[t].left.begin())) << t;
        EXPECT_TRUE(std::equal(six.samples[2 * t + 1].begin(), six.samples[2 * t + 1].end(), tracks[t].right.begin()));
    }

    // Set before the next movie is created, so that it opens in single-track mode.
    ZEPMovie::setTreatMoviesAsSingleTrack(true);
    std::unique_ptr<ZEPMovie> mixed = ZEPMovie::initWithPath(path, false);
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->trackCount(), 1u);
    ASSERT_EQ(mixed->getExtractionAudioDescription(&format), noErr);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    Channels two(2);
    packets = kFrames;
    ASSERT_EQ(mixed->readPackets(&packets, two.list, nullptr), noErr);
    for (UInt32 f = 0; f < kFrames; ++f) {
        // The small tolerance allows for rounding, since the floats may be summed and scaled in
        // another order.
        ASSERT_NEAR(two.samples[0][f], (tracks[0].left[f] + tracks[1].left[f] + tracks[2].left[f]) / 3, 1e-6) << f;
        ASSERT_NEAR(two.samples[1][f], (tracks[0].right[f] + tracks[1].right[f] + tracks[2].right[f]) / 3, 1e-6) << f;
    }
}

TEST(ZEPMovie, readsAMonoTrackAsTwoChannels)
{
    TempFolder folder;
    ASSERT_TRUE(makeFixture(folder.file("mono.mov"), "sine=frequency=500", kFrames, 1, {"-c:a", "aac"}));
    // The second argument asks for loading in the background, so the movie exists before it can
    // play, and waitUntilLoaded must come before reading.
    std::unique_ptr<ZEPMovie> movie = ZEPMovie::initWithPath(folder.file("mono.mov"), true);
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->isLoading()); // until the result is put in place
    EXPECT_FALSE(movie->canPlay());
    EXPECT_EQ(movie->waitUntilLoaded(), noErr);
    EXPECT_FALSE(movie->isLoading());
    EXPECT_TRUE(movie->canPlay());
    // The file's own description still says mono, although reads deliver two channels.
    EXPECT_EQ(movie->fileAudioDescription().mChannelsPerFrame, 1u);
    Channels two(2);
    UInt32 packets = kFrames;
    ASSERT_EQ(movie->readPackets(&packets, two.list, nullptr), noErr);
    EXPECT_GT(packets, 0u);
    // Whole buffers can be compared even if the read was short, because both vectors start out
    // filled with zeros.
    EXPECT_EQ(two.samples[0], two.samples[1]);
}

// The end stays until the position is set before it again.
TEST(ZEPMovie, endsUntilRepositioned)
{
    TempFolder folder;
    ASSERT_TRUE(makeFixture(folder.file("short.mov"), twoToneSource(), 3000, 2, {"-c:a", "pcm_s16le"}));
    std::unique_ptr<ZEPMovie> movie = ZEPMovie::initWithPath(folder.file("short.mov"), false);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->packetCount(), 3000);
    EXPECT_EQ(movie->locationPackets(), 0);
    Channels two(2);
    UInt32 packets = kFrames;
    // A request that runs past the end succeeds with the 3000 frames there are. The end-of-data
    // code comes only from the next read, which has nothing left to give.
    ASSERT_EQ(movie->readPackets(&packets, two.list, nullptr), noErr);
    ASSERT_EQ(packets, 3000u);
    // Copied out because later reads write into the same buffers.
    const std::vector<float> firstLeft(two.samples[0].begin(), two.samples[0].begin() + 3000);
    for (int again = 0; again < 3; ++again) {
        packets = kFrames;
        EXPECT_EQ(movie->readPackets(&packets, two.list, nullptr), kZEPAudioSourceEndOfData);
        EXPECT_EQ(packets, 0u);
    }
    movie->setLocationPackets(3000); // the end: still nothing
    packets = kFrames;
    EXPECT_EQ(movie->readPackets(&packets, two.list, nullptr), kZEPAudioSourceEndOfData);

    movie->setLocationPackets(2000);
    // Full capacity again after the short and empty reads, so that their sizes cannot limit this
    // one.
    two.list->mBuffers[0].mDataByteSize = two.list->mBuffers[1].mDataByteSize = kFrames * 4;
    packets = kFrames;
    ASSERT_EQ(movie->readPackets(&packets, two.list, nullptr), noErr);
    // 3000 frames less the position of 2000 leaves 1000, which must match the tail of the first
    // read exactly.
    ASSERT_EQ(packets, 1000u);
    EXPECT_TRUE(std::equal(two.samples[0].begin(), two.samples[0].begin() + 1000, firstLeft.begin() + 2000));
}

TEST(ZEPMovie, refusesMoviesWithoutSoundAndProtectedMedia)
{
    TempFolder folder;
    const QString silent = folder.file("picture.mov");
    ASSERT_TRUE(runFFmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4", silent}));
    // Opening fails in both halves of this test, and the protection check tells the reasons apart:
    // false for a movie that has only a picture, true for one whose sound is encrypted.
    EXPECT_FALSE(ZEPMovie::initWithPath(silent, false));
    EXPECT_FALSE(ZEPMovie::fileAtPathIsDRMEncrypted(silent));

    const QString locked = folder.file("locked.m4a");
    ASSERT_TRUE(makeFixture(locked, twoToneSource(), 4410, 2,
                            {"-c:a", "aac", "-encryption_scheme", "cenc-aes-ctr", "-encryption_key",
                             "76a6c65c5ea762046bd749a2e632ccbb", "-encryption_kid", "a7e61c373e219033c21091fa607bf3b8"}));
    EXPECT_TRUE(ZEPMovie::fileAtPathIsDRMEncrypted(locked));
    EXPECT_FALSE(ZEPMovie::initWithPath(locked, false));
    // The general file opener must refuse the protected file as well, not just ZEPMovie.
    EXPECT_FALSE(ZEPAudioFile::initWithPath(locked, 0, false));
}

TEST(ZEPMovie, channelLayoutHelpers)
{
    QByteArray layout;
    ASSERT_EQ(ZEPMovie::createStereoChannelLayout(&layout), noErr);
    // A 12-byte header of tag, bitmap and count, then two channel descriptions of 20 bytes each:
    // 12 + 2 * 20 = 52. The structure as declared has room for one description only, so the layout
    // is held in a byte array.
    EXPECT_EQ(layout.size(), 52);
    const auto* stereo = reinterpret_cast<const AudioChannelLayout*>(layout.constData());
    EXPECT_EQ(stereo->mChannelDescriptions[0].mChannelLabel, 1u);
    EXPECT_EQ(stereo->mChannelDescriptions[1].mChannelLabel, 2u);
    UInt32 count = 0;
    EXPECT_EQ(ZEPMovie::getNumberOfChannels(&count, stereo, UInt32(layout.size())), noErr);
    EXPECT_EQ(count, 2u);

    AudioChannelLayout tagged;
    tagged.mChannelLayoutTag = kAudioChannelLayoutTag_Mono;
    // An ordinary layout tag carries its channel count in the low 16 bits, which gives 1 for mono
    // and 4 for the tag built by hand further down.
    ZEPMovie::getNumberOfChannels(&count, &tagged, sizeof tagged);
    EXPECT_EQ(count, 1u);
    tagged.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelBitmap;
    // The bitmap tag holds no count of its own, so the channels are the set bits: 1011 has three.
    tagged.mChannelBitmap = 0b1011;
    ZEPMovie::getNumberOfChannels(&count, &tagged, sizeof tagged);
    EXPECT_EQ(count, 3u);
    tagged.mChannelLayoutTag = (108u << 16) | 4;
    ZEPMovie::getNumberOfChannels(&count, &tagged, sizeof tagged);
    EXPECT_EQ(count, 4u);
}

// Every track is read at the first track's rate, none left out: each tone in its own pair of
// channels, at its frequency and level and in time, for its own length converted to the
// movie's rate, and silent after it; the movie lasts as its longest track, to the frame.
// Seeks give the frames of a straight read, the end stays the end; in single-track mode the
// tracks are mixed at the same rate.
TEST_F(MovieModes, readsEveryTrackAtTheFirstTracksRate)
{
    TempFolder folder;
    const QString path = movieOfFourRates(folder);
    ASSERT_FALSE(path.isEmpty());
    // Confirms that ffmpeg produced the rates and lengths asked for, since every expected number
    // below is worked out from them.
    for (int t = 0; t < kRatedTrackCount; ++t) {
        std::unique_ptr<AudioFileReader> track;
        ASSERT_EQ(AudioFileReader::open(path, &track, t), noErr);
        ASSERT_EQ(track->dataFormat().mSampleRate, kRatedTracks[t].rate) << "as made";
        ASSERT_EQ(track->packetTable().mNumberValidFrames, kRatedTracks[t].frames) << "as made";
    }

    std::unique_ptr<ZEPMovie> movie = ZEPMovie::initWithPath(path, false);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->trackCount(), UInt32(kRatedTrackCount));
    AudioStreamBasicDescription format;
    ASSERT_EQ(movie->getExtractionAudioDescription(&format), noErr);
    EXPECT_EQ(format.mChannelsPerFrame, kRatedChannels);
    EXPECT_EQ(format.mSampleRate, 44100.0);
    EXPECT_EQ(movie->packetCount(), kRatedMovieFrames);
    // The straight read that the seeks and the mix are later compared with.
    const std::vector<std::vector<float>> whole = readToEnd(*movie, kRatedChannels);
    ASSERT_EQ(SInt64(whole[0].size()), kRatedMovieFrames);
    for (int t = 0; t < kRatedTrackCount; ++t) {
        const RatedTrack& track = kRatedTracks[t];
        // The track's length at the movie's rate, rounded to the nearest frame: 44100, 45938,
        // 11026 and 22050 for the four tracks.
        const size_t end = size_t(std::llround(double(track.frames) * 44100.0 / track.rate));
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(testing::Message() << "track " << t << ", side " << side);
            const std::vector<float>& channel = whole[size_t(2 * t + side)];
            float worst = 0;
            // The first and last 1000 frames are left out, since rate conversion is less exact
            // where a tone starts or stops abruptly. Comparing sample by sample checks phase as
            // well as level, and the bound of 1e-4 is about three 16-bit steps.
            for (size_t n = 1000; n + 1000 < end; ++n)
                worst = std::max(worst, std::fabs(channel[n] - sineSample(track.hz, SInt64(n))));
            EXPECT_LT(worst, 1e-4f) << "its tone where it plays, in time";
            for (const RatedTrack& other : kRatedTracks) {
                if (other.hz != track.hz) {
                    // A tenth of a second holds a whole number of cycles of each tone (44, 100,
                    // 300 and 170), so a track's own tone does not leak into the measurement of
                    // another. Frames 1000 to 5409 lie inside even the shortest track.
                    EXPECT_LT(toneAmplitude(channel.data() + 1000, 4410, other.hz), 1e-3) << other.hz << " Hz";
                }
            }
            // Exact zeros are required, not just quiet. For the longest track this range is empty,
            // as it ends with the movie.
            EXPECT_TRUE(std::all_of(channel.begin() + long(end), channel.end(), [](float v) { return v == 0.0f; }))
                << "silent after its end";
        }
    }

    // A fixed seed makes a failing seek repeatable.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<SInt64> targets(0, kRatedMovieFrames - 1);
    std::uniform_int_distribution<UInt32> lengths(1, kFrames);
    Channels all(kRatedChannels);
    for (int i = 0; i < 100; ++i) {
        // The first round always tests the last frame, where exactly one frame can be read however
        // many are asked for.
        const SInt64 target = i == 0 ? kRatedMovieFrames - 1 : targets(random);
        SCOPED_TRACE(testing::Message() << "seek to " << target);
        ASSERT_EQ(movie->setLocationPackets(target), noErr);
        for (UInt32 c = 0; c < kRatedChannels; ++c)
            all.list->mBuffers[c].mDataByteSize = kFrames * 4;
        const UInt32 asked = lengths(random);
        UInt32 packets = asked;
        ASSERT_EQ(movie->readPackets(&packets, all.list, nullptr), noErr);
        // A read is cut short only by the end: 8000 frames asked for at 45000 give 938.
        ASSERT_EQ(SInt64(packets), std::min<SInt64>(asked, kRatedMovieFrames - target));
        for (UInt32 c = 0; c < kRatedChannels; ++c) {
            // Equality is exact, so a seek into a converted track must give the very samples that
            // reading up to that point gives, with no restart effect at the target.
            ASSERT_TRUE(std::equal(all.samples[c].begin(), all.samples[c].begin() + packets,
                                   whole[c].begin() + long(target)))
                << "channel " << c;
        }
    }
    // Positions past the end are accepted but held at the end, so locationPackets answers 45938
    // even after a request 100000 frames beyond it.
    for (const SInt64 end : {kRatedMovieFrames, kRatedMovieFrames + 1, kRatedMovieFrames + 100000}) {
        ASSERT_EQ(movie->setLocationPackets(end), noErr);
        for (int again = 0; again < 2; ++again) {
            UInt32 packets = kFrames;
            EXPECT_EQ(movie->readPackets(&packets, all.list, nullptr), kZEPAudioSourceEndOfData) << end;
            EXPECT_EQ(packets, 0u);
        }
        EXPECT_EQ(movie->locationPackets(), kRatedMovieFrames);
    }
    ASSERT_EQ(movie->setLocationPackets(kRatedMovieFrames - 100), noErr);
    for (UInt32 c = 0; c < kRatedChannels; ++c)
        all.list->mBuffers[c].mDataByteSize = kFrames * 4;
    UInt32 packets = kFrames;
    ASSERT_EQ(movie->readPackets(&packets, all.list, nullptr), noErr);
    EXPECT_EQ(packets, 100u);
    // Channel 2 is the left side of the 48000 Hz track, the only one still sounding in the last
    // 100 frames. The other channels hold silence there and would prove little.
    EXPECT_TRUE(std::equal(all.samples[2].begin(), all.samples[2].begin() + 100, whole[2].end() - 100));

    ZEPMovie::setTreatMoviesAsSingleTrack(true);
    std::unique_ptr<ZEPMovie> mixed = ZEPMovie::initWithPath(path, false);
    ASSERT_TRUE(mixed);
    EXPECT_EQ(mixed->packetCount(), kRatedMovieFrames);
    const std::vector<std::vector<float>> mix = readToEnd(*mixed, 2);
    ASSERT_EQ(SInt64(mix[0].size()), kRatedMovieFrames);
    for (size_t side = 0; side < 2; ++side) {
        for (size_t n = 0; n < mix[side].size(); ++n) {
            float sum = 0;
            // Each frame is divided by four even where some tracks have already ended, so from
            // frame 44100 on the one remaining tone stays at a quarter of its level and does not
            // grow louder.
            for (int t = 0; t < kRatedTrackCount; ++t)
                sum += whole[size_t(2 * t) + side][n];
            ASSERT_NEAR(mix[side][n], sum / kRatedTrackCount, 1e-6) << n;
        }
    }
}
