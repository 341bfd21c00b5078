/*
 * Puts AudioFileReader through sound files made on the spot, by the ffmpeg tool or byte by byte,
 * in a temporary folder of each test's own. The usual path is to open a file, read it through
 * once, and hold that straight read against ffmpeg's decoding, the source samples or the frames
 * read after a seek. Samples are compared for equality, with no tolerance, so one frame of offset
 * is enough to fail. Other tests damage, cut or encrypt a file and expect an error status and no
 * reader, or a frame count that matches the data.
 */
#include "platform/codecs/AudioFileReader.h"

#include "platform/codecs/AudioFileDiagnosis.h"
#include "platform/codecs/AudioFixtures.h"
#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <random>
#include <unistd.h>

using namespace clipdeck::test;

namespace {

// An odd length, not a whole number of milliseconds, packets or blocks.
constexpr qint64 kFrames = 44137;
// The ffmpeg tool keeps the length of AAC in a movie only to the millisecond.
constexpr qint64 kWholeMilliseconds = 44100;

// One row of the format table. The name becomes part of the test's name, so it has to be unique
// and free of spaces and punctuation. File names may repeat, as "a.caf" and "a.m4a" do, because
// each test writes into a folder of its own.
struct Fixture {
    const char* name;
    const char* fileName;
    QStringList codec;
    // Both the length to generate and the count the reader must report. At 44100 Hz the default
    // 44137 frames last about 1000.84 ms, which a length kept in milliseconds cannot express; the
    // AAC row therefore asks for 44100, exactly 1000 ms.
    qint64 frames = kFrames;
};

// AAC without noise substitution, whose noise no decoder can repeat after a seek; our own
// encoder leaves it out too.
const Fixture kFixtures[] = {
    {"WavePCM16", "a.wav", {"-c:a", "pcm_s16le"}},
    {"AIFFPCM24", "a.aiff", {"-c:a", "pcm_s24be"}},
    {"CAFFloat", "a.caf", {"-c:a", "pcm_f32le"}},
    {"NeXTPCM16", "a.au", {"-c:a", "pcm_s16be"}},
    {"AppleLosslessM4A", "a.m4a", {"-c:a", "alac"}},
    {"AppleLosslessCAF", "a.caf", {"-c:a", "alac"}},
    {"AACM4A", "a.m4a", {"-c:a", "aac", "-b:a", "128k", "-aac_pns", "0"}, kWholeMilliseconds},
    {"MP3", "a.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Fixture.
// Without it a failing test would print the struct as raw bytes.
void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.name; }

// Gives each parameterised test a fresh file and an open reader at its start. The reader is
// declared last and so destroyed first, before the folder that holds its file.
class ReaderFixtures : public ::testing::TestWithParam<Fixture> {
protected:
    // A failed ASSERT in here keeps GoogleTest from running the test body, which is why the tests
    // use the reader without checking it for null.
    void SetUp() override
    {
        path = folder.file(GetParam().fileName);
        ASSERT_TRUE(makeFixture(path, twoToneSource(), length, 2, GetParam().codec));
        ASSERT_EQ(AudioFileReader::open(path, &reader), noErr);
    }
    // GoogleTest sets the parameter before it constructs the fixture, so a member initializer may
    // already ask for it.
    const qint64 length = GetParam().frames;
    TempFolder folder;
    QString path;
    std::unique_ptr<AudioFileReader> reader;
};

// GoogleTest accepts only letters, digits and underscores in these suffixes, and no duplicates.
std::string fixtureName(const ::testing::TestParamInfo<Fixture>& info) { return info.param.name; }

} // namespace

// The frame count is the generated length (AAC and MP3 through their gapless information),
// and the frames are those the ffmpeg tool decodes, from the first on.
TEST_P(ReaderFixtures, countsExactlyTheGeneratedFramesAndAgreesWithFFmpeg)
{
    EXPECT_EQ(reader->packetTable().mNumberValidFrames, length);
    const StereoAudio ours = readToEnd(*reader, 1000);
    ASSERT_EQ(qint64(ours.frames()), length);
    // The tool's output may run longer than the generated length, so only its tail is cut off. Its
    // start is left alone: a reader that dropped too much or too little priming would be shifted
    // against it and fail the comparison.
    StereoAudio reference = decodeWithFFmpeg(path);
    ASSERT_GE(qint64(reference.frames()), length);
    reference.left.resize(size_t(length));
    reference.right.resize(size_t(length));
    EXPECT_EQ(ours.left, reference.left);
    EXPECT_EQ(ours.right, reference.right);
}

// 200 random seeks: the frames read after each equal those of a sequential read there.
TEST_P(ReaderFixtures, seeksAreExactToTheFrame)
{
    const StereoAudio whole = readToEnd(*reader);
    ASSERT_EQ(qint64(whole.frames()), length);
    EXPECT_EQ(compareSeeks(*reader, whole, 200, 3000), "");
    // The position just past the last frame is a valid target. A read there succeeds with 0
    // frames, so the end of the file is told by the count and not by an error status.
    ASSERT_EQ(reader->seek(length), noErr);
    std::vector<float> left(100), right(100);
    UInt32 frames = 100;
    EXPECT_EQ(reader->read(&frames, left.data(), right.data()), noErr);
    EXPECT_EQ(frames, 0u);
}

// Eight rows times two tests make sixteen cases, with names such as
// Formats/ReaderFixtures.seeksAreExactToTheFrame/MP3.
INSTANTIATE_TEST_SUITE_P(Formats, ReaderFixtures, ::testing::ValuesIn(kFixtures), fixtureName);

// Raw ADTS has no index and is repositioned by byte offset; its seeks are exact too.
TEST(AudioFileReader, seeksInRawAACStreams)
{
    TempFolder folder;
    const QString path = folder.file("raw.aac");
    ASSERT_TRUE(makeFixture(path, twoToneSource(), kFrames, 2, {"-c:a", "aac", "-aac_pns", "0"}));
    std::unique_ptr<AudioFileReader> reader;
    ASSERT_EQ(AudioFileReader::open(path, &reader), noErr);
    const StereoAudio whole = readToEnd(*reader);
    // Compared with the reader's own count and not with kFrames: a raw stream carries no gapless
    // information, so the generated length cannot be recovered from it.
    ASSERT_EQ(qint64(whole.frames()), reader->packetTable().mNumberValidFrames);
    std::vector<float> left(2048), right(2048);
    // The last target lies 10 frames before the end, where a request for 2048 can bring 10 at
    // most. The comparison therefore runs over the count the read hands back, not over the count
    // asked for.
    for (qint64 target : {qint64(0), qint64(1), qint64(1023), qint64(5000), qint64(30001), qint64(whole.frames()) - 10}) {
        UInt32 frames = 2048;
        ASSERT_EQ(reader->seek(target), noErr);
        ASSERT_EQ(reader->read(&frames, left.data(), right.data()), noErr);
        for (UInt32 f = 0; f < frames; ++f)
            ASSERT_EQ(left[f], whole.left[size_t(target) + f]) << "seek to " << target;
    }
}

// Priming named twice (an edit list and an "iTunSMPB" tag) is dropped once; AAC that names
// none is taken to start with 2112 priming frames.
TEST(AudioFileReader, dropsPrimingOnceAndAssumesItWhereUnsaid)
{
    TempFolder folder;
    const QString edited = folder.file("edited.m4a");
    const QString tagged = folder.file("tagged.m4a");
    const QStringList aac{"-c:a", "aac", "-aac_pns", "0"};
    ASSERT_TRUE(makeFixture(edited, twoToneSource(), 44100, 2, aac));
    // The tag's fields are hexadecimal: 0x400 is 1024 priming frames, 0x3BC is 956 frames of
    // padding at the end and 0xAC44 is 44100 valid frames. Together they make 46080, which is 45
    // AAC packets of 1024 frames.
    ASSERT_TRUE(makeFixture(tagged, twoToneSource(), 44100, 2,
                            aac + QStringList{"-movflags", "use_metadata_tags", "-metadata",
                                              "iTunSMPB= 00000000 00000400 000003BC 000000000000AC44 00000000 "
                                              "00000000 00000000 00000000 00000000 00000000 00000000 00000000"}));
    std::unique_ptr<AudioFileReader> once, twice;
    ASSERT_EQ(AudioFileReader::open(edited, &once), noErr);
    ASSERT_EQ(AudioFileReader::open(tagged, &twice), noErr);
    // Adding the edit list's priming to the tag's would give 2048 here and lose the first 1024
    // real frames.
    EXPECT_EQ(twice->packetTable().mPrimingFrames, 1024);
    EXPECT_EQ(twice->packetTable().mNumberValidFrames, 44100);
    EXPECT_EQ(readToEnd(*twice).left, readToEnd(*once).left);

    const QString raw = folder.file("raw.aac");
    ASSERT_TRUE(makeFixture(raw, twoToneSource(), 44100, 2, aac));
    std::unique_ptr<AudioFileReader> unsaid;
    ASSERT_EQ(AudioFileReader::open(raw, &unsaid), noErr);
    EXPECT_FALSE(unsaid->hasGaplessInformation());
    EXPECT_EQ(unsaid->packetTable().mPrimingFrames, 2112);
    const StereoAudio everything = decodeWithFFmpeg(raw); // the ffmpeg tool drops nothing here
    const StereoAudio valid = readToEnd(*unsaid);
    // Only the front is dropped. The padding at the end stays among the valid frames, since
    // nothing in the stream tells how long it is.
    ASSERT_EQ(valid.frames() + 2112, everything.frames());
    EXPECT_TRUE(std::equal(valid.left.begin(), valid.left.end(), everything.left.begin() + 2112));
}

// Empty, random, cut-short and header-only files fail to open with a status, not a crash.
TEST(AudioFileReader, refusesBrokenFiles)
{
    TempFolder folder;
    const QString whole = folder.file("whole.m4a");
    ASSERT_TRUE(makeFixture(whole, twoToneSource(), kFrames, 2, {"-c:a", "aac"}));
    const QString wave = folder.file("whole.wav");
    ASSERT_TRUE(makeFixture(wave, twoToneSource(), kFrames, 2, {"-c:a", "pcm_s16le"}));

    // The QFile goes out of scope on return, which flushes and closes it, so the bytes are on disk
    // before anyone opens the returned path.
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(folder.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    auto head = [](const QString& path, qint64 size) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.read(size);
    };
    // A fixed seed gives the same noise on every run. The list below is brace-initialised and so
    // evaluated left to right, which also fixes the noise each file gets.
    std::mt19937 random(7);
    auto noise = [&](int size) {
        QByteArray bytes(size, '\0');
        for (char& byte : bytes)
            byte = char(random());
        return bytes;
    };
    // The halved movie was made without "faststart", so its index stood at the end and is lost
    // with the second half. The 30 bytes of the WAVE file are fewer than the 44 a plain header
    // takes, so they hold no audio.
    const QString broken[] = {
        write("empty.m4a", {}),
        write("noise-small.wav", noise(1000)),
        write("noise-large.mp3", noise(200000)),
        write("noise.aiff", noise(65536)),
        write("half.m4a", head(whole, QFileInfo(whole).size() / 2)),
        write("header.wav", head(wave, 30)),
    };
    for (const QString& path : broken) {
        std::unique_ptr<AudioFileReader> reader;
        EXPECT_NE(AudioFileReader::open(path, &reader), noErr) << path.toStdString();
        EXPECT_FALSE(reader) << path.toStdString();
    }
    std::unique_ptr<AudioFileReader> reader;
    // A missing file has a status of its own, which sets it apart from a file that is there but
    // unreadable.
    EXPECT_EQ(AudioFileReader::open(folder.file("missing.wav"), &reader), kAudioFileFileNotFoundError);
}

// What is no regular file fails to open at once, and the diagnosis says so without opening it:
// an open of a named pipe would wait for a writer. A sound reached through a link still opens,
// and reads as the file it leads to.
TEST(AudioFileReader, refusesWhatIsNoRegularFileWithoutWaitingOnIt)
{
    TempFolder folder;
    for (SpecialFile kind : kSpecialFiles) {
        const QString path = folder.file(QStringLiteral("special%1.wav").arg(int(kind)));
        makeSpecialFile(kind, path);
        std::unique_ptr<AudioFileReader> reader;
        EXPECT_NE(AudioFileReader::open(path, &reader), noErr) << describeSpecialFile(kind);
        EXPECT_FALSE(reader) << describeSpecialFile(kind);
        EXPECT_EQ(AudioFileDiagnosis::ofFile(path).finding, AudioFileDiagnosis::Finding::NotARegularFile)
            << describeSpecialFile(kind);
    }
    const QString wave = folder.file("whole.wav");
    ASSERT_TRUE(makeFixture(wave, twoToneSource(), kFrames, 2, {"-c:a", "pcm_s16le"}));
    const QString link = folder.file("linked.wav");
    // symlink takes the name as bytes, so the paths go through Qt's file name encoding. It answers
    // 0 on success.
    ASSERT_EQ(::symlink(QFile::encodeName(wave).constData(), QFile::encodeName(link).constData()), 0);
    std::unique_ptr<AudioFileReader> reader;
    ASSERT_EQ(AudioFileReader::open(link, &reader), noErr);
    EXPECT_EQ(readToEnd(*reader).frames(), kFrames);
}

// A file cut short while it is open delivers what is there and then fails, counting only
// the frames it really delivered.
TEST(AudioFileReader, aReadErrorReportsTheFramesReallyDelivered)
{
    TempFolder folder;
    const QString path = folder.file("whole.m4a");
    // "faststart" puts the index ahead of the audio, so cutting off the tail takes away audio
    // packets and leaves the index whole.
    ASSERT_TRUE(makeFixture(path, twoToneSource(), kFrames, 2, {"-c:a", "alac", "-movflags", "faststart"}));
    std::unique_ptr<AudioFileReader> reader;
    ASSERT_EQ(AudioFileReader::open(path, &reader), noErr);
    // The reference has to be read before the cut, and the reader taken back to the start
    // afterwards.
    const StereoAudio reference = readToEnd(*reader);
    ASSERT_EQ(reader->seek(0), noErr);
    // Resizing changes the very file the reader has open. Writing a shorter file and renaming it
    // over this one would leave the reader on the old bytes.
    QFile(path).resize(QFileInfo(path).size() * 2 / 3);

    std::vector<float> left(8192), right(8192);
    std::vector<float> delivered;
    OSStatus status = noErr;
    while (status == noErr) {
        UInt32 frames = 8192;
        status = reader->read(&frames, left.data(), right.data());
        // Appended before the status is looked at, because the read that fails may still have
        // delivered frames ahead of the error.
        delivered.insert(delivered.end(), left.begin(), left.begin() + frames);
        // A clean end of file leaves the loop too; the check on the status below then fails, where
        // the loop would otherwise go on for ever.
        if (status == noErr && frames == 0)
            break;
    }
    EXPECT_NE(status, noErr);
    ASSERT_GT(delivered.size(), 0u);
    ASSERT_LT(qint64(delivered.size()), kFrames);
    EXPECT_EQ(reader->position(), qint64(delivered.size()));
    EXPECT_TRUE(std::equal(delivered.begin(), delivered.end(), reference.left.begin()));
}

namespace {

// A 16-bit stereo WAVE file of the given frames, its header fields as given.
struct WaveHeader {
    quint16 channels = 2;
    quint32 sampleRate = 44100;
    // The defaults agree with each other: 2 channels of 2 bytes make blocks of 4 bytes, and 44100
    // blocks a second make 176400 bytes. Each damaged case changes one field and leaves the others
    // as they are.
    quint32 byteRate = 44100 * 4;
    quint16 blockAlign = 4;
    qint64 dataBytesClaimed = -1; // -1: the data written
};

// Only the header follows the struct. The samples are written as 16-bit stereo whatever it claims,
// which is how a header comes to contradict its data.
QByteArray waveFile(const WaveHeader& h, const StereoAudio& audio)
{
    QByteArray data;
    for (size_t i = 0; i < audio.frames(); ++i) {
        for (float sample : {audio.left[i], audio.right[i]}) {
            // Samples must stay below 1.0, since 1.0 would scale to 32768, one more than 16 bits
            // can hold. A sample of -0.5 becomes -16384.
            const qint16 value = qint16(std::lround(sample * 32768.0f));
            data.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
        }
    }
    auto le32 = [](quint32 v) {
        const char bytes[] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        return QByteArray(bytes, 4);
    };
    auto le16 = [](quint16 v) {
        const char bytes[] = {char(v), char(v >> 8)};
        return QByteArray(bytes, 2);
    };
    // Zero counts as a claim of its own; only a negative value stands for the real size.
    const quint32 claimed = h.dataBytesClaimed >= 0 ? quint32(h.dataBytesClaimed) : quint32(data.size());
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's head make 36. It keeps to the real data even where the data chunk
    // claims another size.
    return QByteArray("RIFF") + le32(quint32(36 + data.size())) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(h.channels) +
           le32(h.sampleRate) + le32(h.byteRate) + le16(h.blockAlign) + le16(16) + "data" + le32(claimed) + data;
}

// Patches 32 big-endian bits at the first place the marker is found, offset bytes after it.
bool patchAfter(const QString& path, const QByteArray& marker, int offset, quint32 value)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    // The offset is counted from the marker's first byte, not from its end. For "COMM" the 10
    // bytes are 4 of name, 4 of size and 2 of channel count, which leads to the frame count. Four
    // bytes must be left in the file from there.
    const qsizetype at = bytes.indexOf(marker);
    if (at < 0)
        return false;
    for (int i = 0; i < 4; ++i)
        bytes[at + offset + i] = char(value >> (24 - 8 * i));
    // Reading left the position at the end, where the write would append a second copy. The length
    // is unchanged, so writing from the start replaces the whole file.
    file.seek(0);
    return file.write(bytes) == bytes.size();
}

} // namespace

// A damaged header is refused at open or reads exactly what the file holds, and seeks land
// exactly: never a silent wrong length or a seek to the wrong place.
TEST(AudioFileReader, damagedHeadersAreRefusedOrReadForWhatTheFileHolds)
{
    TempFolder folder;
    constexpr size_t kTones = 30011;
    const StereoAudio tones = sixteenBitTones(kTones);
    auto writeWave = [&](const QString& name, const WaveHeader& header) {
        QFile file(folder.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(waveFile(header, tones));
        return file.fileName();
    };
    struct Case {
        QString path;
        bool refused;
    };
    WaveHeader rateZero, rateHuge, noChannels, halfByteRate, claimsTwice, oddAlignment;
    rateZero.sampleRate = 0;
    rateHuge.sampleRate = 1000000000;
    noChannels.channels = 0;
    // The channels and sample size still describe the data here, so the wrong byte rate must not
    // change what is read.
    halfByteRate.byteRate = 44100 * 2;
    // A frame takes 4 bytes, so 8 bytes a frame claim 240088 where the file holds 120044.
    claimsTwice.dataBytesClaimed = qint64(kTones) * 8;
    // Two channels of 16 bits need 4 bytes, so a block of 3 cannot hold a frame.
    oddAlignment.blockAlign = 3;

    const QString alac = folder.file("rate.m4a");
    // The marker used next is the box size 0x24, 36 bytes, and its name; offset 32 is thus the
    // box's last four bytes. Its length is passed because it starts with zero bytes, and the
    // literal is split because "\x24a" would be read as one longer hex escape.
    EXPECT_TRUE(makeFixture(alac, twoToneSource(), 4410, 2, {"-c:a", "alac"}));
    // The Apple Lossless configuration's own sample rate: 2^30 Hz.
    EXPECT_TRUE(patchAfter(alac, QByteArray("\0\0\0\x24" "alac", 8), 32, 0x40000000));
    const QString aiff = folder.file("frames.aiff");
    EXPECT_TRUE(makeFixture(aiff, twoToneSource(), 4410, 2, {"-c:a", "pcm_s16be"}));
    EXPECT_TRUE(patchAfter(aiff, "COMM", 10, 4410 * 3)); // the frame count claims three times the data
    const QString cut = folder.file("cut.m4a");
    EXPECT_TRUE(makeFixture(cut, twoToneSource(), kFrames, 2, {"-c:a", "alac", "-movflags", "faststart"}));
    // The index in front still promises all the frames. Unlike a file cut while it is open, this
    // one is short before the open, which has to notice it.
    QFile(cut).resize(QFileInfo(cut).size() * 2 / 3);

    const Case cases[] = {
        {writeWave("rate-zero.wav", rateZero), true},
        {writeWave("rate-huge.wav", rateHuge), true},
        {writeWave("no-channels.wav", noChannels), true},
        {writeWave("odd-alignment.wav", oddAlignment), true},
        {writeWave("half-byte-rate.wav", halfByteRate), false},
        {writeWave("claims-twice.wav", claimsTwice), false},
        {alac, true},
        {aiff, false},
        {cut, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        std::unique_ptr<AudioFileReader> reader;
        const OSStatus status = AudioFileReader::open(c.path, &reader);
        if (c.refused) {
            EXPECT_NE(status, noErr);
            EXPECT_FALSE(reader);
            // A refused file leaves no reader, so the checks below would have nothing to work on.
            continue;
        }
        ASSERT_EQ(status, noErr);
        const StereoAudio whole = readToEnd(*reader, 777);
        EXPECT_EQ(qint64(whole.frames()), reader->packetTable().mNumberValidFrames);
        // The source samples are known only for the files built by hand. For the AIFF the count is
        // checked: the 4410 frames stored, not the 13230 its header claims.
        if (c.path.endsWith(".wav")) {
            EXPECT_EQ(whole.frames(), kTones); // what the file holds, whatever its header says
            EXPECT_EQ(whole.left, tones.left);
        } else {
            EXPECT_EQ(whole.frames(), 4410u);
        }
        std::vector<float> left(500), right(500);
        for (qint64 target : {qint64(1), qint64(999), qint64(whole.frames() / 2), qint64(whole.frames()) - 3}) {
            UInt32 frames = 500;
            ASSERT_EQ(reader->seek(target), noErr);
            ASSERT_EQ(reader->read(&frames, left.data(), right.data()), noErr);
            // Three frames before the end the read must give 3 and still succeed; the targets
            // further in must give the full 500.
            ASSERT_EQ(frames, UInt32(std::min<qint64>(500, qint64(whole.frames()) - target)));
            for (UInt32 f = 0; f < frames; ++f)
                ASSERT_EQ(left[f], whole.left[size_t(target) + f]) << "seek to " << target;
        }
    }
}

// Common Encryption scrambles the samples but leaves the container readable, so the file still
// looks like a movie with AAC in it. It must be refused at open with the status for protected
// media, not decoded into noise.
TEST(AudioFileReader, refusesProtectedMedia)
{
    TempFolder folder;
    const QString path = folder.file("protected.m4a");
    ASSERT_TRUE(makeFixture(path, twoToneSource(), kFrames, 2,
                            {"-c:a", "aac", "-encryption_scheme", "cenc-aes-ctr", "-encryption_key",
                             "76a6c65c5ea762046bd749a2e632ccbb", "-encryption_kid", "a7e61c373e219033c21091fa607bf3b8"}));
    std::unique_ptr<AudioFileReader> reader;
    EXPECT_EQ(AudioFileReader::open(path, &reader), kAudioFileProtectedMediaError);
}

TEST(AudioFileReader, tellsTheFileTypeAndDataFormat)
{
    TempFolder folder;
    struct Case {
        const char* fileName;
        QStringList codec;
        AudioFileTypeID type;
        AudioFormatID format;
    };
    // The m4a, mov and mp4 rows use the same codec and differ only in file name, yet each must
    // come back as a type of its own.
    const Case cases[] = {
        {"a.wav", {"-c:a", "pcm_s24le"}, kAudioFileWAVEType, kAudioFormatLinearPCM},
        {"a.aiff", {"-c:a", "pcm_s16be"}, kAudioFileAIFFType, kAudioFormatLinearPCM},
        {"a.aifc", {"-c:a", "pcm_f32be"}, kAudioFileAIFCType, kAudioFormatLinearPCM},
        {"a.au", {"-c:a", "pcm_s16be"}, kAudioFileNextType, kAudioFormatLinearPCM},
        {"a.caf", {"-c:a", "alac"}, kAudioFileCAFType, kAudioFormatAppleLossless},
        {"a.m4a", {"-c:a", "aac"}, kAudioFileM4AType, kAudioFormatMPEG4AAC},
        {"a.mov", {"-c:a", "aac"}, kAudioFileQuickTimeMovieType, kAudioFormatMPEG4AAC},
        {"a.mp4", {"-c:a", "aac"}, kAudioFileMPEG4Type, kAudioFormatMPEG4AAC},
        {"a.aac", {"-c:a", "aac"}, kAudioFileAAC_ADTSType, kAudioFormatMPEG4AAC},
        {"a.mp3", {"-c:a", "libmp3lame"}, kAudioFileMP3Type, kAudioFormatMPEGLayer3},
    };
    for (const Case& c : cases) {
        const QString path = folder.file(c.fileName);
        ASSERT_TRUE(makeFixture(path, twoToneSource(), 4410, 2, c.codec));
        std::unique_ptr<AudioFileReader> reader;
        ASSERT_EQ(AudioFileReader::open(path, &reader), noErr) << c.fileName;
        EXPECT_EQ(reader->fileType(), c.type) << c.fileName;
        EXPECT_EQ(reader->dataFormat().mFormatID, c.format) << c.fileName;
        EXPECT_EQ(reader->dataFormat().mSampleRate, 44100.0) << c.fileName;
        UInt32 type = 0;
        // The size goes in by pointer as the room in the buffer, so it is set anew for each call.
        // The property has to agree with what fileType() answers.
        UInt32 size = sizeof(type);
        EXPECT_EQ(reader->getProperty(kAudioFilePropertyFileFormat, &size, &type), noErr);
        EXPECT_EQ(type, c.type);
    }
}
