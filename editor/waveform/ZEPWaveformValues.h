#pragma once
// The values the editor view draws, one per point across a stretch of the timeline: from the
// peak cache below zoom 1, or read from the edited audio at zoom 1 (one frame per value).
// Closed cuts are left out, and fades and silences are applied to the values so the drawing
// shows the edited sound. Plain functions: the view and the overview strip share them.

#include "audio/editor/ZEPAudioRegion.h"
#include "platform/CoreAudioTypes.h"

class ZEPAudioEditor;
class ZEPWaveformPeakCache;

namespace ZEPWaveformValues {

// The zoom-1 read and the real-time display never take more frames than this at once.
constexpr UInt32 kMaxFrameValues = 32768;

struct CacheResult {
    UInt32 completed = 0;   // values filled (the cache may not reach the whole stretch yet)
    float entriesPerValue = 1; // cache entries combined per value
};

// count values from timeline frame start, framesPerValue frames each: each value the largest
// cache entry under its frames. track2 may be null. The arrays are zeroed first.
CacheResult fromPeakCache(const ZEPWaveformPeakCache& cache, const ZEPAudioRegionList& regions, SInt64 start,
                          double framesPerValue, UInt32 count, float* track1, float* track2);

// Applies, to count values spread over the timeline region shown, what the model's read lays
// on the frames under them: the fades (before and after) of every region with fades enabled
// and the gain of every silence, fades on or off. A fade that a collapsed cut breaks up keeps
// the gains of its frames of the file on either side of the cut. Regions the view marks
// consumer, and opened cuts, are left alone.
void applyFades(const ZEPAudioRegionList& regions, const ZEPAudioRegion& shown, float* track1, float* track2,
                UInt32 count);

// Reads frames (at most kMaxFrameValues) of the edited audio from the file region's start,
// closed cuts skipped and fades applied, under the model's lock: value j of a track is the
// larger signed sample of its two channels at frame j. buffers: two per track of at least
// kMaxFrameValues floats. Answers the frames delivered; *status the read's failure, if any.
UInt32 fromAudio(ZEPAudioEditor& model, const ZEPAudioRegion& absoluteRegion, UInt32 frames, AudioBufferList* buffers,
                 UInt32 tracks, float* track1, float* track2, OSStatus* status);

} // namespace ZEPWaveformValues
