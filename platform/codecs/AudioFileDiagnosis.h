#pragma once
// Why the reader (AudioFileReader) refuses a file, in terms a user can be told: not a sound
// or movie file at all, one without sound in it, an empty sound (a stream without one packet),
// sound in a codec there is no decoder for here, more channels or another sample rate than
// the reader takes, copy protection, or a damaged file. The diagnosis opens the file anew
// (the container and its stream information, and the reader once), so it belongs on the
// thread that found the refusal, never on a render thread.

#include <QString>

struct AudioFileDiagnosis {
    enum class Finding {
        Readable,              // the reader opens it
        Missing,               // no file at the path
        NotARegularFile,       // a named pipe, device or socket: never opened
        NotPermitted,          // the file may not be read
        NotASoundFile,         // no container the reader knows
        NoSound,               // a container without an audio stream (a picture, a silent movie)
        Empty,                 // an audio stream without a packet: a sound 0 frames long
        UnsupportedCodec,      // codecName (empty for a codec not known at all): no decoder here
        TooManyChannels,       // channels: more than the reader takes
        UnsupportedSampleRate, // sampleRate: outside the rates the reader takes
        Protected,             // encrypted (copy-protected) media
        Damaged,               // the reader's checks of the file's headers or packets fail
    };

    Finding finding = Finding::Readable;
    QString codecName;
    int channels = 0;
    int sampleRate = 0;

    static AudioFileDiagnosis ofFile(const QString& path);
    // The limits the reader holds a file's sound to.
    static int maximumChannels();
    static int minimumSampleRate();
    static int maximumSampleRate();
};
