/*
 * Writes the same two-tone sound in the formats the catalogue offers for its writable file types,
 * reads it back and compares. The test list is computed from the catalogue before any test runs,
 * so a new entry is covered without an edit here. Inside a test the converter pulls frames through
 * a callback, its packets go to the writer, and the closed file is then examined by the reader and
 * by ffprobe. How close the result must be depends on the format.
 */
#include "platform/codecs/AudioConverter.h"
#include "platform/codecs/AudioFileReader.h"
#include "platform/codecs/AudioFormatCatalog.h"
#include "platform/codecs/AudioPacketWriter.h"

#include "platform/codecs/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <ostream>

using namespace clipdeck::test;

namespace {

// Not a multiple of IMA4's 64-frame packets (689 * 64 + 41), so the padding of a last packet is
// exercised.
constexpr size_t kFrames = 44137;

// The callback's cursor. The audio is borrowed and must outlive the conversion.
struct Source {
    const StereoAudio* audio;
    size_t position = 0;
};

// Hands the converter pointers into the source instead of copies. If 4096 frames are asked for
// each time, the eleventh call gives the remaining 3177, and the next gives 0 with noErr, which
// means the end of the input.
OSStatus provide(AudioConverter*, UInt32* packets, AudioBufferList* data, AudioStreamPacketDescription**, void* user)
{
    auto* source = static_cast<Source*>(user);
    const UInt32 count = UInt32(std::min<size_t>(*packets, source->audio->frames() - source->position));
    data->mBuffers[0].mData = const_cast<float*>(source->audio->left.data() + source->position);
    data->mBuffers[1].mData = const_cast<float*>(source->audio->right.data() + source->position);
    data->mBuffers[0].mDataByteSize = data->mBuffers[1].mDataByteSize = count * 4;
    source->position += count;
    *packets = count;
    return noErr;
}

// Encodes the audio into a new file of the type and format, as the conversion thread does:
// fill, write, priming information, close.
OSStatus encode(const StereoAudio& audio, const QString& path, AudioFileTypeID type,
                AudioStreamBasicDescription format)
{
    // Rate and channel count are forced to those of planarFloatStereo(), whatever the entry holds,
    // so no resampling or mixing enters the comparison.
    format.mSampleRate = 44100;
    format.mChannelsPerFrame = 2;
    if (AudioFormatCatalog::completeDescription(&format) != noErr)
        return -1;
    std::unique_ptr<AudioConverter> converter;
    OSStatus status = AudioConverter::create(planarFloatStereo(), format, &converter);
    if (status != noErr)
        return status;
    UInt32 size = sizeof(format);
    // The converter's own output description replaces the requested one before the writer is
    // created, so the file is declared as what the encoder really produces.
    converter->getProperty(kAudioConverterCurrentOutputStreamDescription, &size, &format);
    std::unique_ptr<AudioPacketWriter> writer;
    if ((status = AudioPacketWriter::create(path, type, format, true, &writer)) != noErr)
        return status;
    // Formats without a cookie fail this query and skip the step.
    UInt32 cookieSize = 0;
    if (converter->getPropertyInfo(kAudioConverterCompressionMagicCookie, &cookieSize, nullptr) == noErr) {
        std::vector<UInt8> cookie(cookieSize);
        converter->getProperty(kAudioConverterCompressionMagicCookie, &cookieSize, cookie.data());
        writer->setMagicCookie(cookie.data(), cookieSize);
    }
    std::vector<UInt8> buffer(65536);
    std::vector<AudioStreamPacketDescription> descriptions(4096);
    Source source{&audio};
    for (;;) {
        StackAudioBufferList<1> list;
        // The byte size is the capacity going in and the bytes produced coming out, so the list is
        // rebuilt for each fill.
        list.mBuffers[0] = {2, UInt32(buffer.size()), buffer.data()};
        UInt32 packets = UInt32(descriptions.size());
        if ((status = converter->fillComplexBuffer(provide, &source, &packets, list.list(), descriptions.data())))
            return status;
        if (packets == 0)
            break;
        // Zero bytes per packet is Core Audio's mark for packets of varying size; those need
        // descriptions to be told apart.
        const bool variable = format.mBytesPerPacket == 0;
        if ((status = writer->writePackets(list.mBuffers[0].mDataByteSize, variable ? descriptions.data() : nullptr,
                                           writer->packetCount(), &packets, buffer.data())))
            return status;
    }
    // The trailing frames depend on where the input ends within a packet, so priming is asked for
    // after the last fill.
    AudioConverterPrimeInfo prime;
    size = sizeof(prime);
    converter->getProperty(kAudioConverterPrimeInfo, &size, &prime);
    AudioFilePacketTableInfo table;
    writer->getPacketTableInfo(&table);
    // The total written stays the same and is only divided anew. For 11 packets of 4096 frames it
    // is 45056; with no leading and 919 trailing frames, 44137 are valid.
    const SInt64 total = table.mNumberValidFrames + table.mPrimingFrames + table.mRemainderFrames;
    table = {total - prime.leadingFrames - prime.trailingFrames, SInt32(prime.leadingFrames), SInt32(prime.trailingFrames)};
    writer->setPacketTableInfo(table); // types without a place for it keep what they have
    return writer->close();
}

struct Entry {
    AudioFileTypeID type;
    AudioStreamBasicDescription format;
    std::string name;
};

// GoogleTest finds this by its name and prints the entry's name in place of the struct's raw
// bytes.
void PrintTo(const Entry& entry, std::ostream* out) { *out << entry.name; }

// A four-character code as letters and digits, for test names.
std::string codeText(UInt32 code)
{
    std::string text;
    // The highest byte comes first, as the code is written. GoogleTest names allow no punctuation,
    // so '.mp3' becomes "_mp3".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        text += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return text;
}

std::vector<Entry> catalogueEntries()
{
    std::vector<AudioFileTypeID> types = AudioFormatCatalog::writableFileTypes();
    // Test names must be unique, so these two types must not also be in the list from
    // writableFileTypes().
    for (AudioFileTypeID extra : {kAudioFileMP3Type, kAudioFileQuickTimeMovieType}) {
        if (AudioFormatCatalog::canWriteFileType(extra))
            types.push_back(extra);
    }
    std::vector<Entry> entries;
    for (AudioFileTypeID type : types) {
        std::vector<AudioFormatID> formats;
        AudioFormatCatalog::formatIDsForFileType(type, &formats);
        for (AudioFormatID format : formats) {
            const auto& encodable = AudioFormatCatalog::encodeFormatIDs();
            if (std::find(encodable.begin(), encodable.end(), format) == encodable.end())
                continue;
            std::vector<AudioStreamBasicDescription> descriptions;
            AudioFormatCatalog::availableStreamDescriptions(type, format, &descriptions);
            for (const AudioStreamBasicDescription& d : descriptions) {
                // One type and format can have several descriptions, so flags and bits join the
                // name, as in WAVE_lpcm_flags12_bits16.
                const std::string name = codeText(type) + "_" + codeText(format) + "_flags" +
                                         std::to_string(d.mFormatFlags) + "_bits" + std::to_string(d.mBitsPerChannel);
                entries.push_back({type, d, name});
            }
        }
    }
    return entries;
}

class CatalogueEntry : public ::testing::TestWithParam<Entry> {};

} // namespace

// Everything the catalogue lists can be written, is read back at its length, and sounds
// as it went in: linear PCM and Apple Lossless to the bit (8-bit to its step), the lossy
// formats closely.
TEST_P(CatalogueEntry, writesAndReadsBack)
{
    const Entry& entry = GetParam();
    TempFolder folder;
    QStringList extensions;
    AudioFormatCatalog::extensionsForFileType(entry.type, &extensions);
    const QString path = folder.file("sound." + extensions.value(0));
    const StereoAudio audio = sixteenBitTones(kFrames);
    ASSERT_EQ(encode(audio, path, entry.type, entry.format), noErr);

    std::unique_ptr<AudioFileReader> reader;
    ASSERT_EQ(AudioFileReader::open(path, &reader), noErr);
    EXPECT_EQ(reader->dataFormat().mFormatID, entry.format.mFormatID);
    const StereoAudio back = readToEnd(*reader);
    const bool ima = entry.format.mFormatID == kAudioFormatAppleIMA4;
    // The last IMA4 packet comes back whole: (44137 + 63) / 64 is 690 packets, or 44160 frames, 23
    // of them padding. correlation() ignores that tail. The other branch asserts, because the
    // 8-bit loop below indexes up to kFrames.
    if (ima && entry.type != kAudioFileQuickTimeMovieType) // nowhere to keep the padding of the last block
        EXPECT_EQ(back.frames(), (kFrames + 63) / 64 * 64);
    else
        ASSERT_EQ(back.frames(), kFrames);

    const AudioFormatID id = entry.format.mFormatID;
    // The tones lie on 16-bit steps, so 8 bits cannot hold them; an error of one 8-bit step,
    // 1/128, is allowed.
    if (id == kAudioFormatLinearPCM && entry.format.mBitsPerChannel == 8) {
        for (size_t i = 0; i < kFrames; ++i)
            ASSERT_NEAR(back.left[i], audio.left[i], 1.0 / 128) << i;
    } else if (id == kAudioFormatLinearPCM || id == kAudioFormatAppleLossless) {
        EXPECT_EQ(back.left, audio.left);
        EXPECT_EQ(back.right, audio.right);
    } else {
        EXPECT_GT(correlation(back.left, audio.left), 0.99);
        EXPECT_GT(correlation(back.right, audio.right), 0.99);
    }
    // A writer and a reader sharing the same mistake would still agree with each other, so a
    // separate tool checks the rate and channels.
    const ProbedStream probed = probeAudio(path);
    EXPECT_EQ(probed.sampleRate, 44100);
    EXPECT_EQ(probed.channels, 2);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, CatalogueEntry, ::testing::ValuesIn(catalogueEntries()),
                         [](const ::testing::TestParamInfo<Entry>& info) { return info.param.name; });
