/*
 * Reads and rewrites the counts of priming, remainder and valid frames by which encoded audio is
 * trimmed exactly, in the form each container keeps them: the CAF packet table, the MPEG-4 edit
 * list, the MP3 Xing or Info tag, and iTunSMPB text. Each patch function opens a finished file by
 * its path, finds the fields from the container's structure or a key, and overwrites bytes in
 * place, so offsets elsewhere in the file stay valid. The place must therefore exist already; a
 * file in which it is not found is refused.
 */
#include "platform/codecs/GaplessInfo.h"

#include "platform/RegularFile.h"

extern "C" {
#include <libavutil/crc.h>
}

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace codecs {

namespace {

// The bytes from offset to offset + size must be present; nothing is checked here. The UInt8 cast
// keeps a byte such as 0xFF from being sign-extended over the higher ones.
UInt64 bigEndian(const QByteArray& bytes, int offset, int size)
{
    UInt64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | UInt8(bytes[offset + i]);
    return value;
}

// Fills from the last byte backwards and drops high bits that do not fit: 2112 in 4 bytes is 00 00
// 08 40.
QByteArray bigEndianBytes(UInt64 value, int size)
{
    QByteArray bytes(size, '\0');
    for (int i = size - 1; i >= 0; --i, value >>= 8)
        bytes[i] = char(value & 0xFF);
    return bytes;
}

bool writeAt(QFile& file, qint64 offset, const QByteArray& bytes)
{
    return file.seek(offset) && file.write(bytes) == bytes.size();
}

// Near the file's end the result may be shorter than size, and it is empty when the seek fails.
// readBox relies on the short read to accept an 8-byte box at the very end.
QByteArray readAt(QFile& file, qint64 offset, qint64 size)
{
    if (!file.seek(offset))
        return {};
    return file.read(size);
}

// One box of an ISO media file: where it starts, its header size and its whole size.
struct Box {
    UInt32 type = 0;
    qint64 offset = 0;
    qint64 headerSize = 0;
    qint64 size = 0;
    qint64 contentOffset() const { return offset + headerSize; }
    qint64 end() const { return offset + size; }
};

// Asks for 16 bytes, enough for the long header, though 8 will do for a short one. A size field of
// 1 means that the real size follows in 64 bits; 0 means that the box runs to limit, the end of
// its parent.
std::optional<Box> readBox(QFile& file, qint64 offset, qint64 limit)
{
    const QByteArray header = readAt(file, offset, 16);
    if (header.size() < 8)
        return std::nullopt;
    Box box;
    box.offset = offset;
    box.type = UInt32(bigEndian(header, 4, 4));
    box.size = qint64(bigEndian(header, 0, 4));
    box.headerSize = 8;
    if (box.size == 1) {
        if (header.size() < 16)
            return std::nullopt;
        box.size = qint64(bigEndian(header, 8, 8));
        box.headerSize = 16;
    } else if (box.size == 0) {
        box.size = limit - offset;
    }
    // A box has to cover its own header and end within its parent. The first rule moves the walks
    // in findChild and findSoundTrack on by at least 8 bytes a step, so a size of 4, say, cannot
    // hold them in place.
    if (box.size < box.headerSize || box.end() > limit)
        return std::nullopt;
    return box;
}

// Looks at direct children only and returns the first of the type. A box that cannot be read ends
// the search, since the start of the next one depends on its size; fewer than 8 bytes left over
// are ignored.
std::optional<Box> findChild(QFile& file, qint64 begin, qint64 end, UInt32 type)
{
    for (qint64 offset = begin; offset + 8 <= end;) {
        const std::optional<Box> box = readBox(file, offset, end);
        if (!box)
            return std::nullopt;
        if (box->type == type)
            return box;
        offset = box->end();
    }
    return std::nullopt;
}

std::optional<Box> findChild(QFile& file, const Box& parent, UInt32 type)
{
    return findChild(file, parent.contentOffset(), parent.end(), type);
}

// The first track whose media handler is 'soun'.
std::optional<Box> findSoundTrack(QFile& file, const Box& moov)
{
    for (qint64 offset = moov.contentOffset(); offset + 8 <= moov.end();) {
        const std::optional<Box> box = readBox(file, offset, moov.end());
        if (!box)
            return std::nullopt;
        if (box->type == FourCC("trak")) {
            const std::optional<Box> mdia = findChild(file, *box, FourCC("mdia"));
            const std::optional<Box> hdlr = mdia ? findChild(file, *mdia, FourCC("hdlr")) : std::nullopt;
            // The handler type comes after version, flags and another 4-byte field, so it lies 8
            // bytes into the content.
            if (hdlr && bigEndian(readAt(file, hdlr->contentOffset() + 8, 4), 0, 4) == FourCC("soun"))
                return box;
        }
        offset = box->end();
    }
    return std::nullopt;
}

// Version byte and where a full box's fields start.
struct FullBox {
    int version = 0;
    qint64 fields = 0;
};

// The content opens with one byte of version and three of flags. The version decides how wide the
// times and durations after them are: 64 bits for 1, while the patch code takes any other value as
// 32 bits.
FullBox fullBox(QFile& file, const Box& box)
{
    const QByteArray versionFlags = readAt(file, box.contentOffset(), 4);
    return {versionFlags.isEmpty() ? -1 : int(UInt8(versionFlags[0])), box.contentOffset() + 4};
}

// A 32-bit duration ends, at 44100 units a second, after about 27 hours. A box cannot be widened
// in place, so a larger value has to be refused.
bool fits(UInt64 value, int version) { return version == 1 || value <= 0xFFFFFFFFull; }

} // namespace

// Fixed widths make the length 3 * 9 + 17 + 8 * 9 = 116 characters, which fits the buffer with its
// terminator. patchITunSMPBText relies on that constant length to replace an earlier text exactly.
// A priming of 2112 appears as 00000840.
QByteArray formatITunSMPB(const AudioFilePacketTableInfo& table)
{
    char text[128];
    int length = std::snprintf(text, sizeof text, " %08X %08X %08X %016llX", 0u, UInt32(table.mPrimingFrames),
                               UInt32(table.mRemainderFrames), static_cast<unsigned long long>(table.mNumberValidFrames));
    for (int i = 0; i < 8; ++i)
        length += std::snprintf(text + length, sizeof text - size_t(length), " %08X", 0u);
    return QByteArray(text, length);
}

bool parseITunSMPB(const QByteArray& text, AudioFilePacketTableInfo* table)
{
    // simplified() removes the leading space, so field 0 is the opening word and the priming is
    // field 1. Words after the fourth are ignored.
    const QList<QByteArray> fields = text.simplified().split(' ');
    if (fields.size() < 4)
        return false;
    bool okPriming = false, okRemainder = false, okValid = false;
    const UInt32 priming = fields[1].toUInt(&okPriming, 16);
    const UInt32 remainder = fields[2].toUInt(&okRemainder, 16);
    const qulonglong valid = fields[3].toULongLong(&okValid, 16);
    // Both counts go into signed 32-bit fields, hence the limit. The table is written only after
    // the checks, so a refused text leaves it as it was.
    if (!okPriming || !okRemainder || !okValid || priming > 0x7FFFFFFF || remainder > 0x7FFFFFFF)
        return false;
    table->mPrimingFrames = SInt32(priming);
    table->mRemainderFrames = SInt32(remainder);
    table->mNumberValidFrames = SInt64(valid);
    return true;
}

namespace {

// The offset of the CAF packet table chunk's content, or -1.
qint64 findCAFPacketTable(QFile& file)
{
    const QByteArray header = readAt(file, 0, 8);
    if (header.size() < 8 || !header.startsWith("caff"))
        return -1;
    const qint64 fileSize = file.size();
    // After the 8-byte file header, a chunk has a 4-byte type and an 8-byte size that does not
    // count these 12 bytes.
    for (qint64 offset = 8; offset + 12 <= fileSize;) {
        const QByteArray chunk = readAt(file, offset, 12);
        if (chunk.size() < 12)
            return -1;
        const SInt64 size = SInt64(bigEndian(chunk, 4, 8));
        // The table's fixed part takes 24 bytes: packet count (8), valid frames (8), priming (4)
        // and remainder (4).
        if (chunk.startsWith("pakt"))
            return size >= 24 ? offset + 12 : -1;
        if (size < 0 || offset + 12 + size > fileSize) // a data chunk of unknown size runs to the end
            return -1;
        offset += 12 + size;
    }
    return -1;
}

} // namespace

// packets may be null when the count is not wanted. The fixed part is read whole before anything
// is stored, so a failure leaves both outputs untouched.
bool readCAFPacketTable(const QString& path, AudioFilePacketTableInfo* table, SInt64* packets)
{
    QFile file(path);
    if (!RegularFile::openForReading(file))
        return false;
    const qint64 content = findCAFPacketTable(file);
    if (content < 0)
        return false;
    const QByteArray bytes = readAt(file, content, 24);
    if (bytes.size() < 24)
        return false;
    if (packets)
        *packets = SInt64(bigEndian(bytes, 0, 8));
    table->mNumberValidFrames = SInt64(bigEndian(bytes, 8, 8));
    table->mPrimingFrames = SInt32(bigEndian(bytes, 16, 4));
    table->mRemainderFrames = SInt32(bigEndian(bytes, 20, 4));
    return true;
}

// The patches open the file the writer just closed as a regular file only, without waiting,
// and look at what they opened: whatever took its name meanwhile (a named pipe) is refused.
OSStatus patchCAFPacketTable(const QString& path, const AudioFilePacketTableInfo& table)
{
    QFile file(path);
    if (!RegularFile::openForUpdating(file))
        return kAudioFilePermissionsError;
    const qint64 content = findCAFPacketTable(file);
    if (content < 0)
        return kAudioFileUnsupportedPropertyError;
    // The three fields lie side by side in this order, 16 bytes from offset 8 on; the packet count
    // before them stays as the writer made it.
    const QByteArray bytes = bigEndianBytes(UInt64(table.mNumberValidFrames), 8) +
                             bigEndianBytes(UInt32(table.mPrimingFrames), 4) +
                             bigEndianBytes(UInt32(table.mRemainderFrames), 4);
    return writeAt(file, content + 8, bytes) ? noErr : kAudioFileInvalidFileError;
}

// Makes the sound track's single edit begin after the priming and last for the valid frames. Track
// and edit durations count in the movie's time scale, so that is set to the media's own, which
// makes them exact to the frame when it equals the sample rate. The boxes are found and checked
// before the first write, so a refused file stays unchanged.
OSStatus patchMPEG4EditList(const QString& path, const AudioFilePacketTableInfo& table, Float64 sampleRate)
{
    QFile file(path);
    if (!RegularFile::openForUpdating(file))
        return kAudioFilePermissionsError;
    const std::optional<Box> moov = findChild(file, 0, file.size(), FourCC("moov"));
    const std::optional<Box> mvhd = moov ? findChild(file, *moov, FourCC("mvhd")) : std::nullopt;
    const std::optional<Box> trak = moov ? findSoundTrack(file, *moov) : std::nullopt;
    const std::optional<Box> tkhd = trak ? findChild(file, *trak, FourCC("tkhd")) : std::nullopt;
    const std::optional<Box> edts = trak ? findChild(file, *trak, FourCC("edts")) : std::nullopt;
    const std::optional<Box> elst = edts ? findChild(file, *edts, FourCC("elst")) : std::nullopt;
    const std::optional<Box> mdia = trak ? findChild(file, *trak, FourCC("mdia")) : std::nullopt;
    const std::optional<Box> mdhd = mdia ? findChild(file, *mdia, FourCC("mdhd")) : std::nullopt;
    if (!mvhd || !tkhd || !elst || !mdhd || sampleRate <= 0)
        return kAudioFileInvalidFileError;

    const FullBox media = fullBox(file, *mdhd);
    // Creation and modification times come first, 8 bytes each in version 1 and 4 otherwise.
    const qint64 mediaTimeScaleOffset = media.fields + (media.version == 1 ? 16 : 8);
    const UInt32 timeScale = UInt32(bigEndian(readAt(file, mediaTimeScaleOffset, 4), 0, 4));
    if (timeScale == 0)
        return kAudioFileInvalidFileError;
    // With a time scale of 24000 and a rate of 48000, 2112 frames become 1056 units.
    auto toMedia = [&](SInt64 frames) { return UInt64(std::llround(double(frames) * timeScale / sampleRate)); };
    const UInt64 duration = toMedia(table.mNumberValidFrames);
    const UInt64 mediaTime = toMedia(table.mPrimingFrames);

    const FullBox movie = fullBox(file, *mvhd);
    const FullBox track = fullBox(file, *tkhd);
    const FullBox edits = fullBox(file, *elst);
    // The media time is a signed field, so its 32-bit limit is 0x7FFFFFFF. A negative priming
    // wraps to a huge unsigned value and is refused here as well.
    if (!fits(duration, movie.version) || !fits(duration, track.version) || !fits(duration, edits.version) ||
        mediaTime > 0x7FFFFFFF)
        return kAudioFileInvalidFileError;
    // Only a list of exactly one edit is rewritten; with more, changing the first would leave the
    // others out of step.
    if (bigEndian(readAt(file, edits.fields, 4), 0, 4) != 1)
        return kAudioFileInvalidFileError;

    const int movieWidth = movie.version == 1 ? 8 : 4;
    const int trackWidth = track.version == 1 ? 8 : 4;
    const int editWidth = edits.version == 1 ? 8 : 4;
    // The duration follows the time scale directly, so one write below covers both.
    const qint64 movieTimeScale = movie.fields + 2 * movieWidth;
    // Between the two times and the duration lie the track ID and a reserved word, 8 bytes
    // together.
    const qint64 trackDuration = track.fields + 2 * trackWidth + 8;
    // The first edit starts after the entry count; its rate, behind the duration and media time,
    // is left alone.
    const qint64 firstEdit = edits.fields + 4;
    const bool written =
        writeAt(file, movieTimeScale, bigEndianBytes(timeScale, 4) + bigEndianBytes(duration, movieWidth)) &&
        writeAt(file, trackDuration, bigEndianBytes(duration, trackWidth)) &&
        writeAt(file, firstEdit, bigEndianBytes(duration, editWidth) + bigEndianBytes(mediaTime, editWidth));
    return written ? noErr : kAudioFileInvalidFileError;
}

// Skips an ID3v2 tag, expects the first MPEG frame right behind it, and sets delay and padding in
// that frame's Xing or Info tag. Five bytes of the file change: three of delay and padding, two of
// checksum.
OSStatus patchMP3EncoderDelay(const QString& path, const AudioFilePacketTableInfo& table)
{
    QFile file(path);
    if (!RegularFile::openForUpdating(file))
        return kAudioFilePermissionsError;
    qint64 frameStart = 0;
    const QByteArray id3 = readAt(file, 0, 10);
    if (id3.size() == 10 && id3.startsWith("ID3")) {
        // The size is four bytes of 7 bits each: 00 00 02 01 is 2 * 128 + 1 = 257, so the frame
        // starts at 267. A footer, marked by flag 0x10, takes 10 more bytes that the size leaves
        // out.
        const qint64 size = (qint64(id3[6] & 0x7F) << 21) | (qint64(id3[7] & 0x7F) << 14) |
                            (qint64(id3[8] & 0x7F) << 7) | qint64(id3[9] & 0x7F);
        frameStart = 10 + size + ((id3[5] & 0x10) ? 10 : 0);
    }
    // 192 bytes reach the end of the checksum at its furthest: MPEG-1 stereo puts the tag at 4 +
    // 32 = 36, and 36 + 156 = 192.
    QByteArray frame = readAt(file, frameStart, 192);
    if (frame.size() < 192 || UInt8(frame[0]) != 0xFF || (UInt8(frame[1]) & 0xE0) != 0xE0)
        return kAudioFileInvalidFileError;
    // Both version bits set mean MPEG-1, both mode bits set mean mono. Together they give the
    // length of the side information, behind which the tag stands.
    const bool mpeg1 = (UInt8(frame[1]) & 0x18) == 0x18;
    const bool mono = (UInt8(frame[3]) & 0xC0) == 0xC0;
    const int sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    const int tag = 4 + sideInfo;
    const QByteArray name = frame.mid(tag, 4);
    if (name != "Xing" && name != "Info")
        return kAudioFileInvalidFileError;
    if (tag + 156 > frame.size())
        return kAudioFileInvalidFileError;
    // The table's priming includes the decoder's delay and the tag's does not, so kMP3DecoderDelay
    // moves from priming to padding and the sum stays the same unless a clamp applies. Each value
    // has 12 bits, hence 4095; a priming shorter than the decoder's delay is stored as 0.
    const UInt32 delay = UInt32(std::clamp<SInt64>(SInt64(table.mPrimingFrames) - kMP3DecoderDelay, 0, 4095));
    const UInt32 padding = UInt32(std::clamp<SInt64>(SInt64(table.mRemainderFrames) + kMP3DecoderDelay, 0, 4095));
    // Delay takes the upper 12 bits and padding the lower: 576 and 1000 give 24 03 E8.
    const QByteArray delayBytes = bigEndianBytes((UInt64(delay) << 12) | padding, 3);
    // The copy has to hold the new bytes before the checksum is taken from it, or the stored sum
    // would belong to the old ones.
    frame.replace(tag + 141, 3, delayBytes);
    // The tag's checksum covers the first 190 bytes of the frame.
    const UInt16 crc = UInt16(av_crc(av_crc_get_table(AV_CRC_16_ANSI_LE), 0,
                                     reinterpret_cast<const uint8_t*>(frame.constData()), 190));
    const bool written = writeAt(file, frameStart + tag + 141, delayBytes) &&
                         writeAt(file, frameStart + tag + 154, bigEndianBytes(crc, 2));
    return written ? noErr : kAudioFileInvalidFileError;
}

// Overwrites the text right after the key's first occurrence in the leading 64 KiB. The writer
// must have put a text of the same length there, since nothing is moved to make room.
OSStatus patchITunSMPBText(const QString& path, const AudioFilePacketTableInfo& table)
{
    QFile file(path);
    if (!RegularFile::openForUpdating(file))
        return kAudioFilePermissionsError;
    const QByteArray head = readAt(file, 0, 64 * 1024);
    const QByteArray key("iTunSMPB", 9); // with its terminator
    const qsizetype at = head.indexOf(key);
    const QByteArray text = formatITunSMPB(table);
    // Key and text must both lie within the bytes read, which also keeps the write from
    // lengthening the file.
    if (at < 0 || at + key.size() + text.size() > head.size())
        return kAudioFileUnsupportedPropertyError;
    return writeAt(file, at + key.size(), text) ? noErr : kAudioFileInvalidFileError;
}

} // namespace codecs
