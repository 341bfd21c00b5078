#pragma once
// One sound track of a movie read at the movie's extraction rate, for ZEPMovie: a track at
// that rate passes through untouched; a track at another rate is converted by a windowed-sinc
// (Kaiser) filter of 32 zero crossings a side, cut off below the lower of the two Nyquist
// frequencies, so that nothing folds back.
//
// Each output frame is computed from the track's frames around its own position alone (the
// track is taken as silent before its start and after its end), never from what was read
// before it: a read after a seek gives the very samples a reading from the start gives there,
// and the frame count is the track's duration at the new rate, rounded to the nearest frame.
//
// One thread at a time (the movie's lock serialises it); decodes and allocates, so never on
// a render thread. The track's reader is borrowed and must outlive the converter.

#include "platform/CoreAudioTypes.h"

#include <vector>

class AudioFileReader;

class TrackRateConverter {
public:
    // Seeks the track to its start.
    TrackRateConverter(AudioFileReader* track, Float64 outputRate);

    // Frames at the output rate.
    SInt64 frameCount() const { return mFrameCount; }
    SInt64 position() const { return mPosition; }
    // As AudioFileReader::seek, in frames at the output rate (clipped into 0 ... frame count).
    OSStatus seek(SInt64 frame);
    // As AudioFileReader::read: up to *ioFrames frames into left and right; *ioFrames comes
    // back as the frames delivered (0 at the end), also with an error.
    OSStatus read(UInt32* ioFrames, float* left, float* right);

private:
    // The track's frames [from, to] (within the track) in the window, reading on as needed.
    OSStatus holdTrackFrames(SInt64 from, SInt64 to);
    // Output frame n from the window into left[at] and right[at].
    void convertFrame(SInt64 n, float* left, float* right, size_t at);
    // The filter's 2 x mHalfWidth weights (their sum 1) for an output frame that stands
    // phase / mScale of a track frame past a track frame.
    void phaseWeights(SInt64 phase, float* weights) const;

    AudioFileReader* mTrack;
    bool mPassThrough = true;
    SInt64 mStep = 1;  // the track's rate and the output rate over their greatest common
    SInt64 mScale = 1; // divisor: output frame n stands at track position n x mStep / mScale
    SInt64 mTrackFrames = 0;
    SInt64 mFrameCount = 0;
    SInt64 mPosition = 0;
    double mCutoff = 1;    // the filter's cut-off, as a fraction of the track's Nyquist frequency
    SInt64 mHalfWidth = 0; // track frames the filter reaches on either side of a position
    // Track frames from mWindowStart on; the track's reader stands at the window's end.
    std::vector<float> mLeft, mRight;
    SInt64 mWindowStart = 0;
    std::vector<float> mWeights;
    // Every phase's weights, row after row, where the rates' ratio has few enough phases
    // (44100 and 48000 Hz have 147): a frame then costs its multiplications alone.
    std::vector<float> mPhaseWeights;
};
