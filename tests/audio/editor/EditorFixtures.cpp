/*
 * Writes test sounds, reads them back through the editor and works out separately which frames and
 * gains the edits should leave. A sound goes through the file writer to disk and is opened as an
 * editor, whose output is gathered by slice, by single read or to its end. The expected result
 * never touches audio: each frame number is tested against the region list, first for cuts, then
 * for the product of fades and silences. The last helpers pass an editor's settings through a
 * property list into a second editor and turn regions into comparable values.
 */
#include "EditorFixtures.h"

#include "audio/files/ZEPAudioFileWriter.h"
#include "platform/PropertyList.h"

#include <algorithm>
#include <cmath>

namespace clipdeck::test {

// An empty path is the failure result, whether the writer can't be made, a block is refused or the
// session can't be closed; callers test for it before opening the file.
QString writeSoundFile(const QString& path, long long frames, const std::function<float(long long)>& left,
                       const std::function<float(long long)>& right, double sampleRate)
{
    AudioStreamBasicDescription format;
    format.mSampleRate = sampleRate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagsNativeFloatPacked;
    // Two channels of 4-byte floats make 8 bytes a frame, the same 8 that sizes each write below.
    format.mBytesPerPacket = format.mBytesPerFrame = 8;
    format.mFramesPerPacket = 1;
    format.mChannelsPerFrame = 2;
    format.mBitsPerChannel = 32;
    std::unique_ptr<ZEPAudioFileWriting> writer = ZEPAudioFileWriter::initWithPath(path, kAudioFileWAVEType, format);
    if (!writer)
        return {};
    constexpr long long kBlock = 4096;
    std::vector<float> interleaved(2 * kBlock);
    for (long long start = 0; start < frames; start += kBlock) {
        // The last block may be short: 10000 frames go out as 4096, 4096 and 1808.
        const long long count = std::min(kBlock, frames - start);
        for (long long i = 0; i < count; ++i) {
            interleaved[size_t(2 * i)] = left(start + i);
            interleaved[size_t(2 * i + 1)] = right(start + i);
        }
        if (writer->writeBytes(interleaved.data(), UInt32(count * 8), UInt32(count), nullptr, 0) != noErr)
            return {};
    }
    if (writer->endWritingSession() != noErr)
        return {};
    return writer->file()->path();
}

QString writeRampFile(const QString& path, long long frames)
{
    return writeSoundFile(path, frames, rampValue, [](long long k) { return -rampValue(k); });
}

std::unique_ptr<ZEPAudioFileEditor> openRampEditor(const QString& folder, long long frames)
{
    const QString path = writeRampFile(folder + QStringLiteral("/ramp.wav"), frames);
    return path.isEmpty() ? nullptr : ZEPAudioFileEditor::initWithPath(path, false);
}

OSStatus renderSlice(ZEPAudioEditor& source, std::vector<float>& left, std::vector<float>& right,
                     AudioUnitRenderActionFlags* flags)
{
    // The buffers point straight into the caller's vectors, so right must be at least as long as
    // left. The vectors keep their size after the render; the delivered count isn't passed on.
    const UInt32 frames = UInt32(left.size());
    StackAudioBufferList<2> list;
    list.mBuffers[0] = {1, frames * 4, left.data()};
    list.mBuffers[1] = {1, frames * 4, right.data()};
    UInt32 delivered = frames;
    AudioUnitRenderActionFlags renderFlags = 0;
    AudioTimeStamp time;
    const OSStatus status = source.renderFrames(&delivered, list.list(), &renderFlags, &time, nullptr);
    if (flags)
        *flags = renderFlags;
    return status;
}

EditedRead readEdited(ZEPAudioEditor& editor, UInt32 frames, bool skipAllRegions, bool applyFade)
{
    EditedRead read;
    read.left.resize(frames);
    read.right.resize(frames);
    StackAudioBufferList<2> list;
    list.mBuffers[0] = {1, frames * 4, read.left.data()};
    list.mBuffers[1] = {1, frames * 4, read.right.data()};
    UInt32 delivered = frames;
    read.status = editor.readPackets(&delivered, list.list(), nullptr, skipAllRegions, applyFade);
    // Shrinking waits until the read is over, because the buffer list points into these vectors.
    // Afterwards their size is the number of frames delivered, which frames() reports.
    read.left.resize(delivered);
    read.right.resize(delivered);
    return read;
}

EditedRead readWholeEdited(ZEPAudioFileEditor& editor, UInt32 size, bool skipAllRegions)
{
    EditedRead whole;
    whole.status = editor.getReadyForExtraction();
    if (whole.status != noErr)
        return whole;
    // The export region and read position belong to the editor and may remain from an earlier
    // read; both are reset so that repeated calls on one editor start at the same place.
    editor.resetExportRegion();
    editor.setReadLocation(0);
    for (;;) {
        const EditedRead read = readEdited(editor, size, skipAllRegions, true);
        whole.status = read.status;
        whole.left.insert(whole.left.end(), read.left.begin(), read.left.end());
        whole.right.insert(whole.right.end(), read.right.begin(), read.right.end());
        // "No data yet" means try again. An empty read is repeated only when the editor says it is
        // out of audio, which lets a following read bring the final status.
        const bool goesOn = read.status == noErr || read.status == kZEPAudioSourceNoDataYet;
        // A read without frames before the end would never end.
        if (!goesOn || (read.frames() == 0 && !editor.outOfAudio()))
            return whole;
    }
}

namespace {

// A start or end region where the model makes it (one frame at 0; at frames - 2, reaching no
// further than the last frame) and without a fade type is the crop's handle only: its
// frames play.
bool isIdleCropHandle(const ZEPAudioRegion& r, long long frames)
{
    const bool fades = r.fadeEnabled() && r.leftFadeType() != kZEPFadeNone;
    const bool atStart = r.index() == 0 && r.length() == 1;
    // end() is the region's last frame, not one past it: of 1000 frames, index 998 with length 2
    // ends at 999 and passes. For sounds of up to three frames the index is held at 1.
    const bool atEnd = r.index() == std::max(frames - 2, 1LL) && r.length() > 0 && r.end() < frames;
    return r.endRegion() && (atStart || atEnd) && !fades;
}

bool actsAsCut(const ZEPAudioRegion& r, long long frames, bool skipAllRegions)
{
    // With skipAllRegions false, a cut marked visible or showBoth removes nothing.
    return r.type() == kZEPAudioRegionCut && !isIdleCropHandle(r, frames) &&
           (skipAllRegions || !(r.visible() || r.showBoth()));
}

// An opened cut that the waveform's read plays through: unchanged, without its fades.
bool playedThrough(const ZEPAudioRegion& r, bool skipAllRegions)
{
    // A showBoth cut is left out here, so its frames are heard in such a read but its fades still
    // count.
    return !skipAllRegions && r.type() == kZEPAudioRegionCut && r.visible() && !r.showBoth();
}

double curve(SInt32 type, double x, double parameter)
{
    // The logarithmic curves pass 1 slightly near their loud end: log10(10 * 0.95 + 1) is about
    // 1.02. An unlisted type leaves the gain at 1.
    switch (type) {
    case kZEPFadeLogIn: return x == 1 ? 1 : std::log10(10 * x + 1); // its end is exactly 1
    case kZEPFadeLogOut: return x == 0 ? 1 : std::log10(10 * (1 - x) + 1);
    case kZEPFadeSquareIn: return x * x;
    case kZEPFadeSquareOut: return (1 - x) * (1 - x);
    case kZEPFadeLinearIn: return x;
    case kZEPFadeLinearOut: return 1 - x;
    case kZEPFadeConstantGain: return parameter;
    default: return 1;
    }
}

// The gain of a fade over the frames first to last of the file at frame k (1 outside it): x
// runs from 1 / length on its first frame to 1 on its last. A fade that would start before
// the file starts at frame 0.
double fadeGain(SInt32 type, long long first, long long last, long long k, double parameter)
{
    // A 20-frame fade before a region at 5 is squeezed into frames 0 to 4, with x going 0.2, 0.4
    // up to 1. Before a region at 0 the range is empty, and the check below returns before the
    // division by zero length.
    first = std::max(first, 0LL);
    if (type == kZEPFadeNone || k < first || k > last)
        return 1;
    return curve(type, std::min(1.0, double(k + 1 - first) / double(last - first + 1)), parameter);
}

} // namespace

std::optional<double> expectedGain(const ZEPAudioRegionList& regions, long long frames, long long k,
                                   bool skipAllRegions)
{
    // Cuts are settled over the whole list first, so a cut wins over a silence of the same frame
    // wherever either is listed.
    for (const ZEPAudioRegionRef& r : regions)
        if (actsAsCut(*r, frames, skipAllRegions) && r->length() > 0 && r->containsLocation(k))
            return std::nullopt;
    double gain = 1;
    for (const ZEPAudioRegionRef& r : regions) {
        if (playedThrough(*r, skipAllRegions))
            continue;
        const long long fade = r->fadeLength();
        if (r->fadeEnabled() && fade > 0) {
            const double p = r->fadeParameter();
            gain *= fadeGain(r->leftFadeType(), r->index() - fade, r->index() - 1, k, p);
            // This range starts on the region's own last frame and so spans fade + 1 frames. With
            // a fade of 20, the first frame after a cut has x = 2/21 and the twentieth has 1. A
            // silence's last frame takes x = 1/21 on top of the silence's gain.
            gain *= fadeGain(r->rightFadeType(), r->end(), r->end() + fade, k, p);
        }
        if (r->type() == kZEPAudioRegionSilence && r->containsLocation(k))
            gain *= r->fadeParameter();
    }
    return gain;
}

std::vector<ExpectedFrame> expectedFrames(const ZEPAudioRegionList& regions, long long frames, bool skipAllRegions)
{
    std::vector<ExpectedFrame> expected;
    // A frame silenced to gain 0 is still listed, since it takes up time in the playback; only a
    // cut shortens the list.
    for (long long k = 0; k < frames; ++k)
        if (const std::optional<double> gain = expectedGain(regions, frames, k, skipAllRegions))
            expected.push_back({k, *gain});
    return expected;
}

std::unique_ptr<CKAudioFileEditor> storedAndLoaded(ZEPAudioFileEditor& editor)
{
    const std::optional<QByteArray> stored = PropertyList::serialize(editor.settings(), PropertyList::Format::XML);
    const std::optional<QVariant> read = stored ? PropertyList::parse(*stored) : std::nullopt;
    // The new editor opens the same sound file, so any difference in what it plays comes from the
    // settings' trip through XML.
    std::unique_ptr<CKAudioFileEditor> loaded =
        read ? CKAudioFileEditor::initWithPath(editor.audioFile()->path(), false) : nullptr;
    if (loaded)
        loaded->setSettings(read->toMap());
    return loaded;
}

QVariantList regionValues(const ZEPAudioRegionList& regions)
{
    // List order is kept, so equal regions in a different order compare as different.
    QVariantList values;
    for (const ZEPAudioRegionRef& region : regions)
        values.append(region->asDictionary());
    return values;
}

} // namespace clipdeck::test
