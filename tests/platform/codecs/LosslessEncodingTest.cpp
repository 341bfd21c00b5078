// The lossless cache's encoding: float samples to Apple Lossless of 16 and 24-bit sources, at
// the cache's quality. What it writes is stored on disk and read back by every later run, so
// the bytes of a fixed fixture are pinned, and the packets must decode to exactly the integers
// the floats round to (nearest, ties to even, clipped, NaN to zero).
#include "platform/codecs/AudioConverter.h"
#include "platform/codecs/AudioFormatCatalog.h"
#include "platform/codecs/SampleConversion.h"

#include "platform/codecs/AudioFixtures.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// 13522 frames in all.
constexpr size_t kFrames = 3 * 4096 + 1234; // whole packets and a short last one

// Noise and a tone, with the values a conversion gets wrong: ties between two steps, steps'
// neighbours, full scale and beyond, infinities, NaN, denormals and negative zero.
std::vector<std::vector<float>> fixture(UInt32 bits)
{
    const float step = 1.0f / float(SInt64(1) << (bits - 1));
    // At 16 bits, 0.5 steps must become 0, 1.5 become 2 and -2.5 become -2. 1.0f - 0.5f * step
    // scales to 32767.5, rounds to 32768 and is clipped to 32767. The nextafter value lies just
    // above a tie and must become 1.
    const float special[] = {0.5f * step,  1.5f * step, -0.5f * step, -2.5f * step, 1.0f, -1.0f, 1.0f - step,
                             1.0f - 0.5f * step, -1.0f - 0.5f * step, 1.5f, -3.0f,
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(),
                             -0.0f, 0.25f + 0.5f * step, std::nextafter(0.5f * step, 1.0f)};
    std::vector<std::vector<float>> audio(2, std::vector<float>(kFrames));
    UInt32 seed = 7;
    for (size_t i = 0; i < kFrames; ++i) {
        // Unsigned wraparound gives the same sequence on any platform. The pinned digests depend
        // on it, so changing the seed, the constants or the order of use changes them too.
        seed = seed * 1664525u + 1013904223u;
        // The shift keeps the top 24 bits with their sign, so the noise lies in [-1, 1) and is
        // exact in a float.
        const float noise = float(int32_t(seed) >> 8) / float(1 << 23);
        // The 18 special values open each run of 97 frames. As 97 does not divide 4096, they fall
        // at different places in each packet.
        audio[0][i] = (i % 97 < std::size(special)) ? special[i % 97] : 0.3f * noise;
        audio[1][i] = float(0.6 * std::sin(0.01 * double(i))) + 0.001f * noise;
    }
    return audio;
}

// What a sample must decode to: the float scaled to the source width, rounded to the nearest
// step (ties to even), clipped; NaN is silence.
float expectedSample(float value, UInt32 bits)
{
    // A double holds the scaled float exactly, so the only rounding is that of nearbyint, which
    // takes ties to even in the default mode.
    const double scale = double(SInt64(1) << (bits - 1));
    double scaled = std::nearbyint(double(value) * scale);
    // This comes before the clamp, which would let NaN through to an undefined integer conversion.
    // Infinities need no such step and are clipped.
    if (std::isnan(scaled))
        scaled = 0;
    // The range is lopsided: at 16 bits -1.0 keeps its -32768, but 1.0 scales to 32768 and becomes
    // 32767.
    scaled = std::clamp(scaled, -scale, scale - 1);
    return codecs::floatFromInt(SInt64(scaled), bits);
}

// Packets vary in size and are kept apart, because the decoder has to be told where each one ends.
struct Encoded {
    std::vector<UInt8> cookie;
    std::vector<std::vector<UInt8>> packets;
};

struct Feed {
    const std::vector<std::vector<float>>* audio;
    size_t position = 0;
};

// Lends the converter slices of the fixture without copying. Once position reaches kFrames the
// count is 0, which with noErr ends the input and lets the short last packet out.
OSStatus providePlanar(AudioConverter*, UInt32* packets, AudioBufferList* data, AudioStreamPacketDescription**,
                       void* user)
{
    auto* feed = static_cast<Feed*>(user);
    const UInt32 count = UInt32(std::min<size_t>(*packets, kFrames - feed->position));
    for (UInt32 c = 0; c < 2; ++c) {
        data->mBuffers[c].mData = const_cast<float*>((*feed->audio)[c].data() + feed->position);
        data->mBuffers[c].mDataByteSize = count * 4;
    }
    feed->position += count;
    *packets = count;
    return noErr;
}

// Encoder and decoder both take their description from here, so they agree. The source width
// travels in the format flags, as Core Audio leaves the bits per channel at zero for compressed
// formats.
AudioStreamBasicDescription lossless(UInt32 bits)
{
    AudioStreamBasicDescription d{};
    d.mSampleRate = 44100;
    d.mFormatID = kAudioFormatAppleLossless;
    d.mFormatFlags = bits == 16 ? kAppleLosslessFormatFlag_16BitSourceData : kAppleLosslessFormatFlag_24BitSourceData;
    d.mFramesPerPacket = 4096;
    d.mChannelsPerFrame = 2;
    AudioFormatCatalog::completeDescription(&d);
    return d;
}

// Encodes at the quality the cache uses.
Encoded encode(const std::vector<std::vector<float>>& audio, UInt32 bits)
{
    Encoded encoded;
    std::unique_ptr<AudioConverter> converter;
    EXPECT_EQ(AudioConverter::create(clipdeck::test::planarFloatStereo(), lossless(bits), &converter), noErr);
    // The expectation above does not stop the test, so a missing converter returns an empty
    // result, and the packet count then fails as well.
    if (!converter)
        return encoded;
    // Set before anything is encoded; the pinned bytes belong to this quality.
    const UInt32 quality = kAudioConverterQuality_Max;
    EXPECT_EQ(converter->setProperty(kAudioConverterCodecQuality, sizeof(quality), &quality), noErr);
    UInt32 size = 0;
    EXPECT_EQ(converter->getPropertyInfo(kAudioConverterCompressionMagicCookie, &size, nullptr), noErr);
    encoded.cookie.resize(size);
    converter->getProperty(kAudioConverterCompressionMagicCookie, &size, encoded.cookie.data());
    Feed feed{&audio};
    // Raw 24-bit stereo takes 24576 bytes a packet, so the buffer has room for a packet that
    // hardly compresses.
    std::vector<UInt8> buffer(1 << 16);
    std::vector<AudioStreamPacketDescription> descriptions(16);
    for (;;) {
        StackAudioBufferList<1> list;
        list.mBuffers[0] = {2, UInt32(buffer.size()), buffer.data()};
        UInt32 packets = UInt32(descriptions.size());
        const OSStatus status = converter->fillComplexBuffer(providePlanar, &feed, &packets, list.list(),
                                                             descriptions.data());
        EXPECT_EQ(status, noErr);
        if (status != noErr || packets == 0)
            break;
        for (UInt32 p = 0; p < packets; ++p) {
            // Offsets count from the start of this fill's buffer. The bytes are copied out because
            // the next fill overwrites them.
            const UInt8* start = buffer.data() + descriptions[p].mStartOffset;
            encoded.packets.emplace_back(start, start + descriptions[p].mDataByteSize);
        }
    }
    return encoded;
}

// The description lives here, not in the callback, because the converter reads it after the
// callback has returned.
struct PacketFeed {
    const Encoded* encoded;
    size_t next = 0;
    AudioStreamPacketDescription description{};
};

OSStatus providePackets(AudioConverter*, UInt32* packets, AudioBufferList* data,
                        AudioStreamPacketDescription** descriptions, void* user)
{
    auto* feed = static_cast<PacketFeed*>(user);
    // No packets with noErr means the end of the input.
    if (feed->next == feed->encoded->packets.size()) {
        *packets = 0;
        return noErr;
    }
    // One packet is given per call, however many are asked for. Its bytes stay in the Encoded,
    // which must outlive the decoding.
    const std::vector<UInt8>& packet = feed->encoded->packets[feed->next++];
    data->mBuffers[0].mData = const_cast<UInt8*>(packet.data());
    data->mBuffers[0].mDataByteSize = UInt32(packet.size());
    // Zero variable frames means the packet has the frame count given by the format.
    feed->description = {0, 0, UInt32(packet.size())};
    *descriptions = &feed->description;
    *packets = 1;
    return noErr;
}

std::vector<std::vector<float>> decode(const Encoded& encoded, UInt32 bits)
{
    std::vector<std::vector<float>> decoded(2);
    std::unique_ptr<AudioConverter> converter;
    EXPECT_EQ(AudioConverter::create(lossless(bits), clipdeck::test::planarFloatStereo(), &converter), noErr);
    if (!converter)
        return decoded;
    // The cookie carries the decoder's configuration, so it is set before the first packet is
    // pulled.
    converter->setProperty(kAudioConverterDecompressionMagicCookie, UInt32(encoded.cookie.size()),
                           encoded.cookie.data());
    PacketFeed feed{&encoded};
    std::vector<float> left(4096), right(4096);
    for (;;) {
        StackAudioBufferList<2> list;
        list.mBuffers[0] = {1, 4096 * 4, left.data()};
        list.mBuffers[1] = {1, 4096 * 4, right.data()};
        UInt32 frames = 4096;
        // An error stops the loop like the end does and shows up as a wrong length in the test.
        if (converter->fillComplexBuffer(providePackets, &feed, &frames, list.list(), nullptr) != noErr || frames == 0)
            break;
        decoded[0].insert(decoded[0].end(), left.begin(), left.begin() + frames);
        decoded[1].insert(decoded[1].end(), right.begin(), right.begin() + frames);
    }
    return decoded;
}

// Hashes the cookie, then the packets in order. Packet boundaries leave no trace in the hash, so
// the test checks the packet count separately.
std::string digest(const Encoded& encoded)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(encoded.cookie.data()), qsizetype(encoded.cookie.size())));
    for (const std::vector<UInt8>& packet : encoded.packets)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(packet.data()), qsizetype(packet.size())));
    return hash.result().toHex().toStdString();
}

} // namespace

TEST(LosslessEncoding, decodesToTheRoundedClippedSamplesAndKeepsItsBytes)
{
    struct Case {
        UInt32 bits;
        const char* digest; // of the cookie and packets the cache has always written for the fixture
    };
    // A change to the fixture, the quality or the packet size changes these values, just as a
    // change in the encoder does.
    const Case cases[] = {{16, "4b7b6ec1a0b87823194b05e29bd84371"}, {24, "55db32ed01ce5b4f86778f6108026e4a"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const std::vector<std::vector<float>> audio = fixture(c.bits);
        const Encoded encoded = encode(audio, c.bits);
        // Three full packets and one of 1234 frames.
        EXPECT_EQ(encoded.packets.size(), 4u);
        const std::vector<std::vector<float>> decoded = decode(encoded, c.bits);
        for (size_t ch = 0; ch < 2; ++ch) {
            // The length must be 13522, not 4 * 4096 = 16384, so the short packet's true length
            // has to survive. The assertion also guards the indexing below.
            ASSERT_EQ(decoded[ch].size(), kFrames);
            for (size_t i = 0; i < kFrames; ++i)
                ASSERT_EQ(decoded[ch][i], expectedSample(audio[ch][i], c.bits)) << "channel " << ch << " frame " << i;
        }
        // Checked after the samples: a failure here alone means the audio is still exact but is
        // stored as different bytes.
        EXPECT_EQ(digest(encoded), c.digest);
    }
}
