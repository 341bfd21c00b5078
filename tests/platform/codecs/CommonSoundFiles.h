#pragma once
// The common sound files users bring, each made by the tool users make it with (ffmpeg, sox,
// lame): the table every reader of sound files is tested over.

#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

namespace clipdeck::test {

class TempFolder;

// Six seconds and an odd remainder: several Ogg pages and Matroska clusters, not a whole
// number of packets or blocks.
constexpr qint64 kCommonFileFrames = 6 * 44100 + 37;

struct CommonSoundFile {
    enum class Tool { FFmpeg, Sox, Lame };
    enum class Samples {
        Lossless, // equal to the ffmpeg tool's decode, sample for sample
        Lossy,    // correlated with it above 0.98, with no offset
    };
    enum class Seeks {
        Exact,    // a read after a seek equals the straight read there
        Settling, // close to it: the decoder's history shapes its output (Opus)
    };
    enum class Length {
        Generated, // the frames generated: the file says how many are valid
        AsFFmpeg,  // the frames the ffmpeg tool decodes, less the priming we drop and it keeps
    };

    const char* name;
    const char* fileName;
    Tool tool;
    QStringList arguments; // codec arguments for ffmpeg, output arguments for sox and lame
    Samples samples;
    Seeks seeks;
    Length length;
    qint64 ffmpegLeads = 0; // frames the ffmpeg tool's decode has before our first frame
    qint64 frames = kCommonFileFrames; // generated
};

inline void PrintTo(const CommonSoundFile& file, std::ostream* out) { *out << file.name; }

const std::vector<CommonSoundFile>& commonSoundFiles();

// Makes the file at path with its tool: ffmpeg from its generated two-tone source, sox and
// lame from a 16-bit WAV file of the same sound (written into folder).
bool makeCommonSoundFile(const CommonSoundFile& file, const TempFolder& folder, const QString& path);

} // namespace clipdeck::test
