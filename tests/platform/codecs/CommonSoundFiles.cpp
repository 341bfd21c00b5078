/*
 * Holds the table of sound files that reader tests run over, and turns a row into a file on disk.
 * A row joins a tool and its arguments with what a test may demand of the result: how samples
 * compare, how seeks behave and where the expected length comes from. ffmpeg rows are encoded
 * straight from the generated source, while sox and lame rows pass through an intermediate WAV.
 * File names repeat between rows, so files made together need separate folders.
 */
#include "platform/codecs/CommonSoundFiles.h"

#include "platform/codecs/AudioFixtures.h"
#include "support/TestEnvironment.h"

namespace clipdeck::test {

namespace {

using Tool = CommonSoundFile::Tool;
using Samples = CommonSoundFile::Samples;
using Seeks = CommonSoundFile::Seeks;
using Length = CommonSoundFile::Length;

// The ffmpeg tool keeps the length of AAC in a movie only to the millisecond.
constexpr qint64 kWholeMilliseconds = 6 * 44100 + 441;

// AAC without noise substitution, whose noise no decoder repeats after a seek.
const QStringList kAAC{"-c:a", "aac", "-b:a", "128k", "-aac_pns", "0"};

} // namespace

const std::vector<CommonSoundFile>& commonSoundFiles()
{
    // Built on the first call, which must come after kAAC is initialised, and kept for the whole
    // run, so references into it stay valid. Fields left out at the end of a row take their
    // defaults; the 0 before kWholeMilliseconds is there only to reach the last field. That length
    // is 265041 frames, exactly 6010 ms, where the default 264637 would fall between two
    // milliseconds.
    static const std::vector<CommonSoundFile> files = {
        {"Wave16", "a.wav", Tool::FFmpeg, {"-c:a", "pcm_s16le"}, Samples::Lossless, Seeks::Exact, Length::Generated},
        {"Wave24BySox", "a.wav", Tool::Sox, {"-b", "24"}, Samples::Lossless, Seeks::Exact, Length::Generated},
        {"WaveFloat", "a.wav", Tool::FFmpeg, {"-c:a", "pcm_f32le"}, Samples::Lossless, Seeks::Exact,
         Length::Generated},
        {"AIFFBySox", "a.aiff", Tool::Sox, {"-b", "16"}, Samples::Lossless, Seeks::Exact, Length::Generated},
        {"CAF", "a.caf", Tool::FFmpeg, {"-c:a", "pcm_s24be"}, Samples::Lossless, Seeks::Exact, Length::Generated},
        {"FLAC", "a.flac", Tool::FFmpeg, {"-c:a", "flac"}, Samples::Lossless, Seeks::Exact, Length::Generated},
        {"FLACBySox", "a.flac", Tool::Sox, {}, Samples::Lossless, Seeks::Exact, Length::Generated},
        {"OggFLAC", "a.oga", Tool::FFmpeg, {"-c:a", "flac"}, Samples::Lossless, Seeks::Exact, Length::Generated},
        {"OggVorbis", "a.ogg", Tool::FFmpeg, {"-c:a", "libvorbis"}, Samples::Lossy, Seeks::Exact, Length::Generated},
        {"OggVorbisBySox", "a.ogg", Tool::Sox, {}, Samples::Lossy, Seeks::Exact, Length::Generated},
        {"Opus", "a.opus", Tool::FFmpeg, {"-c:a", "libopus"}, Samples::Lossy, Seeks::Settling, Length::AsFFmpeg},
        {"MP3WithLAMETag", "a.mp3", Tool::Lame, {"-b", "128"}, Samples::Lossy, Seeks::Exact, Length::Generated},
        {"MP3WithoutTag", "a.mp3", Tool::Lame, {"-t", "-b", "128"}, Samples::Lossy, Seeks::Exact, Length::AsFFmpeg},
        {"MP3ByFFmpeg", "a.mp3", Tool::FFmpeg, {"-c:a", "libmp3lame", "-b:a", "128k"}, Samples::Lossy, Seeks::Exact,
         Length::Generated},
        {"AACInM4A", "a.m4a", Tool::FFmpeg, kAAC, Samples::Lossy, Seeks::Exact, Length::Generated, 0,
         kWholeMilliseconds},
        {"AACInQuickTime", "a.mov", Tool::FFmpeg, kAAC, Samples::Lossy, Seeks::Exact, Length::Generated, 0,
         kWholeMilliseconds},
        {"AACInADTS", "a.aac", Tool::FFmpeg, kAAC, Samples::Lossy, Seeks::Exact, Length::AsFFmpeg, 2112},
        {"AppleLossless", "a.m4a", Tool::FFmpeg, {"-c:a", "alac"}, Samples::Lossless, Seeks::Exact,
         Length::Generated},
        {"WebMOpus", "a.webm", Tool::FFmpeg, {"-c:a", "libopus"}, Samples::Lossy, Seeks::Settling, Length::AsFFmpeg},
        {"WebMVorbis", "a.webm", Tool::FFmpeg, {"-c:a", "libvorbis"}, Samples::Lossy, Seeks::Exact,
         Length::AsFFmpeg},
        {"MatroskaAAC", "a.mka", Tool::FFmpeg, kAAC, Samples::Lossy, Seeks::Exact, Length::AsFFmpeg, 2112},
        {"MatroskaFLAC", "a.mka", Tool::FFmpeg, {"-c:a", "flac"}, Samples::Lossless, Seeks::Exact,
         Length::Generated},
        {"MatroskaPCM", "a.mka", Tool::FFmpeg, {"-c:a", "pcm_s16le"}, Samples::Lossless, Seeks::Exact,
         Length::Generated},
    };
    return files;
}

// The folder may also receive source.wav, so path must not have that name.
bool makeCommonSoundFile(const CommonSoundFile& file, const TempFolder& folder, const QString& path)
{
    if (file.tool == Tool::FFmpeg)
        return makeFixture(path, twoToneSource(), file.frames, 2, file.arguments);
    // Rounding to 16 bits here does not disturb a comparison with ffmpeg's decode of the finished
    // file, since both sides start from the same file.
    const QString source = folder.file("source.wav");
    if (!makeFixture(source, twoToneSource(), file.frames, 2, {"-c:a", "pcm_s16le"}))
        return false;
    // sox applies options to the file name that follows them, so the row's arguments stand between
    // input and output.
    if (file.tool == Tool::Sox)
        return runSox(QStringList{source} + file.arguments + QStringList{path});
    return runLame(file.arguments + QStringList{source, path});
}

} // namespace clipdeck::test
