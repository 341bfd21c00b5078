/*
 * Checks a file type and format against the catalogue, opens an FFmpeg muxer on the path and
 * appends encoded packets to it, then adds the packet table to the closed file. The header is held
 * back until the first write or close(), because the cookie has to be in the stream before it. The
 * running frame count links the steps: it stamps each packet and later limits the valid frames in
 * the table. Once closed, a writer takes no more packets.
 */
#include "platform/codecs/AudioPacketWriter.h"

#include "platform/codecs/AudioFormatCatalog.h"
#include "platform/codecs/FFmpegFormats.h"
#include "platform/codecs/GaplessInfo.h"
#include "platform/codecs/MuxerSetup.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <vector>

struct AudioPacketWriter::Muxer {
    // Owned here. The output is closed before the context is freed, because freeing a context does
    // not close its I/O; a null pb is harmless.
    AVFormatContext* context = nullptr;
    AVStream* stream = nullptr;
    ~Muxer()
    {
        if (context) {
            avio_closep(&context->pb);
            avformat_free_context(context);
        }
    }
};

namespace {

// Compares only how samples are stored. Sample rate and channels are ignored because the
// catalogue's descriptions leave them 0.
bool sameSampleLayout(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b)
{
    constexpr AudioFormatFlags kLayoutFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsBigEndian |
                                              kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsNonInterleaved;
    if (a.mFormatID != b.mFormatID)
        return false;
    if (a.mFormatID == kAudioFormatLinearPCM) {
        AudioFormatFlags fa = a.mFormatFlags & kLayoutFlags, fb = b.mFormatFlags & kLayoutFlags;
        if (a.mBitsPerChannel <= 8) // byte order means nothing for single bytes
            fa &= ~kAudioFormatFlagIsBigEndian, fb &= ~kAudioFormatFlagIsBigEndian;
        return fa == fb && a.mBitsPerChannel == b.mBitsPerChannel;
    }
    // For Apple Lossless the flags carry the source bit depth, so they must match exactly.
    if (a.mFormatID == kAudioFormatAppleLossless)
        return a.mFormatFlags == b.mFormatFlags;
    return true;
}

// The catalogue holds the format for the type (Apple Lossless of 20 and 32-bit sources is
// kept in 24 bits and so is accepted too).
bool typeHoldsFormat(AudioFileTypeID type, const AudioStreamBasicDescription& format)
{
    std::vector<AudioStreamBasicDescription> descriptions;
    if (AudioFormatCatalog::availableStreamDescriptions(type, format.mFormatID, &descriptions) != noErr)
        return false;
    // Only this copy is changed; the writer keeps the flags the caller gave. Every flag value
    // other than 16-bit, 0 included, is looked up as 24-bit.
    AudioStreamBasicDescription probe = format;
    if (probe.mFormatID == kAudioFormatAppleLossless && probe.mFormatFlags != kAppleLosslessFormatFlag_16BitSourceData)
        probe.mFormatFlags = kAppleLosslessFormatFlag_24BitSourceData;
    for (const AudioStreamBasicDescription& d : descriptions) {
        if (sameSampleLayout(d, probe))
            return true;
    }
    return false;
}

} // namespace

OSStatus AudioPacketWriter::create(const QString& path, AudioFileTypeID fileType,
                                   const AudioStreamBasicDescription& format, bool eraseExisting,
                                   std::unique_ptr<AudioPacketWriter>* writer)
{
    codecs::initializeLibraries();
    // A writer already held here is closed and its file finished before the checks below, so after
    // a failure the caller holds null.
    writer->reset();
    if (!AudioFormatCatalog::canWriteFileType(fileType))
        return kAudioFileUnsupportedFileTypeError;
    if (!typeHoldsFormat(fileType, format))
        return kAudioFileUnsupportedDataFormatError;
    // Has to come before avio_open, which empties an existing file.
    if (!eraseExisting && QFileInfo::exists(path))
        return kAudioFilePermissionsError;

    // The constructor is private, so std::make_unique cannot be used.
    std::unique_ptr<AudioPacketWriter> created(new AudioPacketWriter);
    created->mPath = path;
    created->mFileType = fileType;
    created->mFormat = format;
    created->mMuxer = std::make_unique<Muxer>();
    Muxer& m = *created->mMuxer;
    const QByteArray nativePath = QFile::encodeName(path);
    OSStatus status = noErr;
    // Until the output is open the writer has nothing to finish: its destructor, when a step
    // below fails, must not write a header into an output that never opened.
    created->mClosed = true;
    m.context = codecs::newMuxer(fileType, format, nativePath.constData(), &status);
    if (!m.context)
        return status;
    m.stream = m.context->streams[0];
    const int error = avio_open(&m.context->pb, nativePath.constData(), AVIO_FLAG_WRITE);
    if (error < 0)
        return codecs::statusFromAVError(error);
    // From here on the destructor finishes the file, so even one without packets gets a header and
    // trailer.
    created->mClosed = false;
    *writer = std::move(created);
    return noErr;
}

// The status is lost here; a caller that must know whether the file was completed calls close()
// itself.
AudioPacketWriter::~AudioPacketWriter() { close(); }

bool AudioPacketWriter::isMagicCookieWritable() const
{
    const AudioFormatID f = mFormat.mFormatID;
    const bool keepsCookie = f == kAudioFormatMPEG4AAC || f == kAudioFormatAppleLossless;
    return keepsCookie && !mHeaderWritten && !mClosed;
}

OSStatus AudioPacketWriter::setMagicCookie(const void* cookie, UInt32 size)
{
    if (!isMagicCookieWritable())
        return kAudioFileUnsupportedPropertyError;
    // Copies the bytes, so the caller's buffer may go; a later call replaces the earlier cookie.
    mCookie = QByteArray(static_cast<const char*>(cookie), qsizetype(size));
    return noErr;
}

OSStatus AudioPacketWriter::writeHeader()
{
    const OSStatus status = codecs::setStreamCookie(mMuxer->stream, mCookie);
    if (status != noErr)
        return status;
    const int error = avformat_write_header(mMuxer->context, nullptr);
    if (error < 0)
        return codecs::statusFromAVError(error);
    mHeaderWritten = true;
    return noErr;
}

OSStatus AudioPacketWriter::writePackets(UInt32 numBytes, const AudioStreamPacketDescription* descriptions,
                                         SInt64 startingPacket, UInt32* ioNumPackets, const void* data)
{
    if (mClosed)
        return kAudioFileNotOpenError;
    // Packets can only be appended; gaps and rewrites are refused.
    if (startingPacket != mPacketsWritten)
        return kAudioFileInvalidPacketOffsetError;
    const bool constantSize = mFormat.mBytesPerPacket != 0;
    if (!constantSize && !descriptions && *ioNumPackets > 0)
        return kAudio_ParamError;
    // Even a call with no packets writes the header and so ends the time for setting a cookie.
    if (!mHeaderWritten) {
        const OSStatus status = writeHeader();
        if (status != noErr)
            return status;
    }
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return kAudio_MemFullError;
    // Read after the header is written, since the muxer may change the stream's time base there.
    const AVRational timeBase = mMuxer->stream->time_base;
    const AVRational frameBase{1, int(mFormat.mSampleRate)};
    auto send = [&](const UInt8* bytes, UInt32 size, SInt64 frames) -> OSStatus {
        if (av_new_packet(packet, int(size)) < 0)
            return kAudio_MemFullError;
        std::memcpy(packet->data, bytes, size);
        packet->stream_index = mMuxer->stream->index;
        // Stamped from the total frame count, so rounding does not add up. With 1024-frame packets
        // at 44100 Hz and a 1/1000 time base, the stamps are 0, 23, 46, 70, where adding up
        // durations of 23 would give 69.
        packet->pts = packet->dts = av_rescale_q(mFramesWritten, frameBase, timeBase);
        packet->duration = av_rescale_q(frames, frameBase, timeBase);
        const int error = av_write_frame(mMuxer->context, packet);
        // av_write_frame leaves the packet with its caller, so its buffer is released after
        // success and failure alike.
        av_packet_unref(packet);
        if (error < 0)
            return codecs::statusFromAVError(error);
        mFramesWritten += frames;
        mBytesWritten += size;
        return noErr;
    };

    OSStatus status = noErr;
    const UInt8* bytes = static_cast<const UInt8*>(data);
    UInt32 written = 0;
    if (constantSize) {
        // The incoming *ioNumPackets is not used here. A partial packet at the end is dropped:
        // 1027 bytes of 4-byte packets give 256.
        const UInt32 packets = numBytes / mFormat.mBytesPerPacket;
        if (mFormat.mFormatID == kAudioFormatLinearPCM) {
            if (packets > 0)
                status = send(bytes, packets * mFormat.mBytesPerPacket, SInt64(packets) * mFormat.mFramesPerPacket);
            if (status == noErr)
                written = packets;
        } else {
            // Compressed blocks go one by one: movies count a sample per block.
            for (UInt32 i = 0; i < packets && status == noErr; ++i) {
                status = send(bytes + size_t(i) * mFormat.mBytesPerPacket, mFormat.mBytesPerPacket,
                              mFormat.mFramesPerPacket);
                if (status == noErr)
                    ++written;
            }
        }
    } else {
        for (UInt32 i = 0; i < *ioNumPackets && status == noErr; ++i) {
            const AudioStreamPacketDescription& d = descriptions[i];
            // Added in 64 bits so the sum cannot wrap. In a 1000-byte buffer, offset 900 with size
            // 200 ends at 1100 and is refused.
            if (d.mStartOffset < 0 || UInt64(d.mStartOffset) + d.mDataByteSize > numBytes) {
                status = kAudio_ParamError;
                break;
            }
            // A count of 0 in the description means the packet has the format's fixed number of
            // frames.
            const SInt64 frames = d.mVariableFramesInPacket ? d.mVariableFramesInPacket : mFormat.mFramesPerPacket;
            status = send(bytes + d.mStartOffset, d.mDataByteSize, frames);
            if (status == noErr)
                ++written;
        }
    }
    av_packet_free(&packet);
    // Packets sent before an error still count, so the caller can go on from packetCount().
    mPacketsWritten += written;
    *ioNumPackets = written;
    return status;
}

bool AudioPacketWriter::keepsPacketTable() const
{
    if (codecs::isMPEG4Family(mFileType) || mFileType == kAudioFileAAC_ADTSType || mFileType == kAudioFileMP3Type)
        return true;
    // CAF keeps a table only when packets vary in size.
    return mFileType == kAudioFileCAFType && mFormat.mBytesPerPacket == 0;
}

OSStatus AudioPacketWriter::getPacketTableInfo(AudioFilePacketTableInfo* table) const
{
    if (mTableSet) {
        *table = mTable;
    } else {
        *table = AudioFilePacketTableInfo{};
        // Without a set table the answer grows with each write.
        table->mNumberValidFrames = mFramesWritten;
    }
    return noErr;
}

OSStatus AudioPacketWriter::setPacketTableInfo(const AudioFilePacketTableInfo& table)
{
    if (table.mNumberValidFrames < 0 || table.mPrimingFrames < 0 || table.mRemainderFrames < 0)
        return kAudio_ParamError;
    // A table without priming and remainder is accepted for every type.
    const bool trivial = table.mPrimingFrames == 0 && table.mRemainderFrames == 0;
    if (!trivial && !keepsPacketTable())
        return kAudioFileUnsupportedPropertyError;
    mTable = table;
    mTableSet = true;
    return noErr;
}

OSStatus AudioPacketWriter::storePacketTable()
{
    AudioFilePacketTableInfo table;
    getPacketTableInfo(&table);
    // Never more valid frames than were written.
    const SInt64 room = std::max<SInt64>(0, mFramesWritten - table.mPrimingFrames);
    table.mNumberValidFrames = std::min(table.mNumberValidFrames, room);
    // The remainder is worked out anew, not taken from the caller. With 10240 frames written and
    // 1024 priming, room is 9216: 9000 valid leaves 216, while 9500 is cut to 9216 and leaves 0.
    table.mRemainderFrames = SInt32(std::max<SInt64>(0, room - table.mNumberValidFrames));
    if (codecs::isMPEG4Family(mFileType))
        return codecs::patchMPEG4EditList(mPath, table, mFormat.mSampleRate);
    switch (mFileType) {
    case kAudioFileCAFType:
        // Constant-size CAF files get here too, with a trivial table, and are left unchanged.
        return keepsPacketTable() ? codecs::patchCAFPacketTable(mPath, table) : noErr;
    case kAudioFileMP3Type:
        return mPacketsWritten > 0 ? codecs::patchMP3EncoderDelay(mPath, table) : noErr;
    case kAudioFileAAC_ADTSType:
        return codecs::patchITunSMPBText(mPath, table);
    default:
        return noErr;
    }
}

OSStatus AudioPacketWriter::close()
{
    if (mClosed)
        return noErr;
    // Set before the work, so a failed close is not tried again by the destructor, and nothing
    // uses the muxer released below.
    mClosed = true;
    OSStatus status = mHeaderWritten ? noErr : writeHeader();
    // A trailer may only follow a header that was written successfully.
    if (status == noErr) {
        const int error = av_write_trailer(mMuxer->context);
        if (error < 0)
            status = codecs::statusFromAVError(error);
    }
    // Buffered bytes may reach the disk only now, so a write error can first show here. An earlier
    // error takes precedence.
    const int closeError = avio_closep(&mMuxer->context->pb);
    if (status == noErr && closeError < 0)
        status = codecs::statusFromAVError(closeError);
    mMuxer.reset();
    // The table is patched in by path, so the output must be closed first.
    if (status == noErr)
        status = storePacketTable();
    return status;
}
