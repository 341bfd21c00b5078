// Damaged files, made here from small fixtures by changing bytes of their headers and of
// their audio: each either is refused at open, or every seek lands where a straight read is
// (the frames after it equal those of the straight read there), or the seek or the read after
// it fails. A seek that answers success and reads other frames is the fault this catches.
#include "platform/codecs/AudioFileReader.h"

#include "platform/codecs/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace clipdeck::test;

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The frames read from the start, as far as reading goes without an error.
StereoAudio straightRead(AudioFileReader& reader)
{
    StereoAudio audio;
    std::vector<float> left(1024), right(1024);
    for (;;) {
        UInt32 frames = 1024;
        const OSStatus status = reader.read(&frames, left.data(), right.data());
        audio.left.insert(audio.left.end(), left.begin(), left.begin() + frames);
        audio.right.insert(audio.right.end(), right.begin(), right.begin() + frames);
        if (status != noErr || frames == 0)
            return audio;
    }
}

// A seek to frame `target` that answers success, whose read answers success, and whose frames
// differ from the straight read's there: what went wrong, or an empty string.
std::string wrongSeek(AudioFileReader& reader, const StereoAudio& whole, SInt64 target)
{
    constexpr UInt32 kLength = 700;
    std::vector<float> left(kLength), right(kLength);
    if (reader.seek(target) != noErr)
        return {};
    UInt32 frames = kLength;
    if (reader.read(&frames, left.data(), right.data()) != noErr)
        return {};
    frames = UInt32(std::min<size_t>(frames, whole.frames() - std::min<size_t>(size_t(target), whole.frames())));
    const std::string at = "seek to " + std::to_string(target) + ": ";
    for (UInt32 f = 0; f < frames; ++f) {
        if (left[f] != whole.left[size_t(target) + f] || right[f] != whole.right[size_t(target) + f])
            return at + "other frames from frame " + std::to_string(f);
    }
    return {};
}

// Opens the file: refused, or every one of `seeks` seeks lands where the straight read is.
void expectRefusedOrSeekingRight(const QString& path, int seeks, std::mt19937& random)
{
    std::unique_ptr<AudioFileReader> reader;
    if (AudioFileReader::open(path, &reader) != noErr)
        return;
    EXPECT_GE(reader->dataFormat().mSampleRate, 1000.0);
    const StereoAudio straight = straightRead(*reader);
    const SInt64 count = reader->packetTable().mNumberValidFrames;
    std::uniform_int_distribution<SInt64> targets(0, std::max<SInt64>(count - 1, 0));
    for (int s = 0; s < seeks; ++s) {
        const std::string wrong = wrongSeek(*reader, straight, s == 0 ? 0 : targets(random));
        EXPECT_EQ(wrong, "");
        if (!wrong.empty())
            return;
    }
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

// Damage found by the table below, kept as cases of their own.
TEST(AudioFileReaderDamage, knownDamageIsRefusedOrSeeksRight)
{
    TempFolder folder;
    const QString mp3 = folder.file("tagged.mp3");
    ASSERT_TRUE(makeFixture(mp3, twoToneSource(), 12000, 2, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    const QString caf = folder.file("lossless.caf");
    ASSERT_TRUE(makeFixture(caf, twoToneSource(), 12000, 2, {"-c:a", "alac"}));
    const QByteArray mp3Bytes = bytesOf(mp3), cafBytes = bytesOf(caf);
    ASSERT_TRUE(mp3Bytes.startsWith("ID3"));
    const qsizetype pakt = cafBytes.indexOf("pakt");
    ASSERT_GT(pakt, 0);
    // An ID3 tag whose size runs into the audio: the frames after it start mid-stream, and
    // what a decoder makes of them hangs on what it decoded before.
    QByteArray tagTooLong = mp3Bytes;
    tagTooLong[8] = char(0x11);
    // An Apple Lossless configuration whose sample rate (its last four bytes) is not the rate the
    // CAF description counts time in.
    QByteArray cookieRate = cafBytes;
    const qsizetype kuki = cafBytes.indexOf("kuki");
    qint64 kukiSize = 0;
    for (int i = 0; i < 8; ++i)
        kukiSize = kukiSize << 8 | quint8(cafBytes[kuki + 4 + i]);
    const qsizetype cookieEnd = kuki + 12 + qsizetype(kukiSize);
    cookieRate[cookieEnd - 2] = char(0x78); // 44100 (0xAC44) becomes 30788
    // A packet table whose valid frames are a quarter of its packets' frames.
    QByteArray tableTooShort = cafBytes;
    const qsizetype valid = pakt + 12 + 8;
    for (int i = 0; i < 8; ++i)
        tableTooShort[valid + i] = char(i == 6 ? 0x0B : i == 7 ? 0xB8 : 0); // 3000 frames
    const struct {
        const char* what;
        const char* fileName;
        QByteArray bytes;
    } cases[] = {
        {"an MP3 whose ID3 tag claims its first frames", "tag.mp3", tagTooLong},
        {"a CAF whose packet table does not add up", "table.caf", tableTooShort},
        {"a CAF whose codec configuration names another rate", "rate.caf", cookieRate},
    };
    std::mt19937 random(99);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const QString path = folder.file(row.fileName);
        writeFile(path, row.bytes);
        expectRefusedOrSeekingRight(path, 200, random);
    }
}

TEST(AudioFileReaderDamage, damagedFilesAreRefusedOrSeekWhereAStraightReadIsOrFail)
{
    const struct {
        const char* name;
        const char* fileName;
        QStringList codec;
    } formats[] = {
        {"Apple Lossless in CAF", "a.caf", {"-c:a", "alac"}},
        {"PCM in CAF", "p.caf", {"-c:a", "pcm_s16le"}},
        {"MP3", "a.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
        {"AAC in M4A", "a.m4a", {"-c:a", "aac", "-aac_pns", "0"}},
        {"Apple Lossless in M4A", "l.m4a", {"-c:a", "alac"}},
        {"AAC in ADTS", "a.aac", {"-c:a", "aac", "-aac_pns", "0"}},
    };
    TempFolder folder;
    for (const auto& format : formats) {
        SCOPED_TRACE(format.name);
        const QString source = folder.file(format.fileName);
        ASSERT_TRUE(makeFixture(source, twoToneSource(), 12000, 2, format.codec));
        const QByteArray whole = bytesOf(source);
        std::mt19937 random(1234);
        for (int mutation = 0; mutation < 40; ++mutation) {
            // Half change bytes of the header (its first 300 bytes, or the last 400 of a
            // movie whose index follows its audio), half bytes anywhere.
            QByteArray bytes = whole;
            const int changes = 1 + int(random() % 3);
            for (int c = 0; c < changes; ++c) {
                qsizetype at = qsizetype(random() % quint32(bytes.size()));
                if (mutation % 2 == 0)
                    at = random() % 2 ? qsizetype(random() % 300) : bytes.size() - 1 - qsizetype(random() % 400);
                bytes[at] = char(random());
            }
            const QString path = folder.file(QStringLiteral("damaged-%1-%2").arg(mutation).arg(format.fileName));
            writeFile(path, bytes);

            SCOPED_TRACE(testing::Message() << "mutation " << mutation);
            expectRefusedOrSeekingRight(path, 12, random);
            QFile::remove(path);
        }
    }
}

// A CAF header's sample rate is a 64-bit float after its "desc" chunk's size: rates no sound
// is stored at are refused at open, a low real one is read.
TEST(AudioFileReaderDamage, absurdSampleRatesAreRefusedAtOpen)
{
    TempFolder folder;
    const QString source = folder.file("rate.caf");
    ASSERT_TRUE(makeFixture(source, twoToneSource(), 4000, 2, {"-c:a", "pcm_s16le"}));
    const QByteArray whole = bytesOf(source);
    const qsizetype rateAt = whole.indexOf("desc") + 12;
    ASSERT_GT(rateAt, 12);
    const struct {
        double rate;
        bool refused;
    } cases[] = {{1.0, true}, {2.0, true}, {999.0, true}, {8000.0, false}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.rate);
        QByteArray bytes = whole;
        quint64 bits = 0;
        std::memcpy(&bits, &row.rate, sizeof bits);
        for (int i = 0; i < 8; ++i)
            bytes[rateAt + i] = char(bits >> (56 - 8 * i));
        const QString path = folder.file(QStringLiteral("rate-%1.caf").arg(row.rate));
        writeFile(path, bytes);
        std::unique_ptr<AudioFileReader> reader;
        EXPECT_EQ(AudioFileReader::open(path, &reader), row.refused ? kAudioFileInvalidFileError : noErr);
        if (!row.refused) {
            ASSERT_TRUE(reader);
            EXPECT_EQ(reader->dataFormat().mSampleRate, row.rate);
        }
    }
}
