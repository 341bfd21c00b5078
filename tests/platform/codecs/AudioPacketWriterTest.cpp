// A new file the writer cannot open (a name past the file system's limit, a folder that is
// not there) is an error and no writer: nothing is written, nothing is left, nothing crashes.
#include "platform/codecs/AudioFormatCatalog.h"
#include "platform/codecs/AudioPacketWriter.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace clipdeck::test;

namespace {

AudioStreamBasicDescription stereo(AudioFormatID formatID, UInt32 bits)
{
    AudioStreamBasicDescription format{};
    format.mSampleRate = 44100;
    format.mFormatID = formatID;
    format.mChannelsPerFrame = 2;
    if (formatID == kAudioFormatLinearPCM) {
        format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
        format.mBitsPerChannel = bits;
    } else {
        format.mFormatFlags = kAppleLosslessFormatFlag_16BitSourceData;
    }
    EXPECT_EQ(AudioFormatCatalog::completeDescription(&format), noErr);
    return format;
}

} // namespace

TEST(AudioPacketWriter, anOutputThatCannotBeOpenedIsAnErrorAndNoWriter)
{
    TempFolder folder;
    const struct {
        const char* what;
        QString path;
        AudioFileTypeID type;
        AudioStreamBasicDescription format;
    } cases[] = {
        {"a name of 260 bytes, lossless", folder.file(QString(256, u'a') + ".m4a"), kAudioFileM4AType,
         stereo(kAudioFormatAppleLossless, 16)},
        {"a name of 260 bytes, wave", folder.file(QString(256, u'a') + ".wav"), kAudioFileWAVEType,
         stereo(kAudioFormatLinearPCM, 16)},
        {"a folder that is not there", folder.file("missing/sound.m4a"), kAudioFileM4AType,
         stereo(kAudioFormatAppleLossless, 16)},
    };
    for (const auto& row : cases) {
        std::unique_ptr<AudioPacketWriter> writer;
        EXPECT_NE(AudioPacketWriter::create(row.path, row.type, row.format, true, &writer), noErr) << row.what;
        EXPECT_EQ(writer, nullptr) << row.what;
        EXPECT_FALSE(QFileInfo::exists(row.path)) << row.what;
    }
    EXPECT_TRUE(QDir(folder.path()).isEmpty());

    // The same writer opens and finishes a file of a name that fits.
    std::unique_ptr<AudioPacketWriter> writer;
    const QString fits = folder.file(QString(251, u'a') + ".wav");
    ASSERT_EQ(AudioPacketWriter::create(fits, kAudioFileWAVEType, stereo(kAudioFormatLinearPCM, 16), true, &writer),
              noErr);
    EXPECT_EQ(writer->close(), noErr);
    EXPECT_TRUE(QFileInfo::exists(fits));
}
