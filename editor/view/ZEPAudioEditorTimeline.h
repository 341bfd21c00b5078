#pragma once
// The editor view's mapping between file positions ("absolute": the sound as stored) and
// timeline positions ("relative": what the view shows), over the edit model's sorted list of
// skipped regions, read afresh by every call. Only cuts take part. A collapsed cut (neither
// visible nor show-both) is absent from the timeline; a disclosed one stays in place unless
// a call asks for every cut to count as absent (visible = false). The absent frames are the
// edit model's left-out stretches (ZEPLeftOutStretches): each frame of the file is absent
// once, however the cuts that take it out overlap, an idle crop handle takes none out, and
// none past the sound's last frame is absent. Given the sound's packet count, that is; the
// count unknown (kUnknownLength), no cut is clipped at the sound's end.
//
// Plain functions of the list, so the view, its tests and its helpers share one mapping.

#include "audio/editor/ZEPAudioRegion.h"

namespace ZEPAudioEditorTimeline {

constexpr SInt64 kUnknownLength = ZEPAudioRegion::kMaximumPosition;

bool isCut(const ZEPAudioRegion& region);
bool isDisclosed(const ZEPAudioRegion& region);

// Timeline to file. A timeline position equal to a collapsed cut's start maps past the cut.
SInt64 absoluteIndexWithRelativeIndex(const ZEPAudioRegionList& regions, SInt64 relative, bool visible = true,
                                      SInt64 packetCount = kUnknownLength);
// File to timeline, never below 0. A file position inside a cut (disclosed or not) maps to
// just before the cut; given the sound's packet count, not one inside an idle crop handle
// (ZEPAudioRegion::isIdleCropHandle()), whose frames are heard where they stand.
SInt64 relativeIndexWithAbsoluteIndex(const ZEPAudioRegionList& regions, SInt64 absolute, bool visible = true,
                                      SInt64 packetCount = kUnknownLength);

// How many of the frames first to last of the file collapsed cuts take out of the timeline
// (the cut except aside): how much shorter than in the file that stretch is drawn.
SInt64 collapsedFrames(const ZEPAudioRegionList& regions, SInt64 first, SInt64 last,
                       const ZEPAudioRegion* except = nullptr, SInt64 packetCount = kUnknownLength);

// A timeline region as a new file region: collapsed cuts before it move it on, those it
// holds lengthen it. The walk stops at the region itself when it is a member of the list.
ZEPAudioRegionRef absoluteRegionWithRelativeRegion(const ZEPAudioRegionList& regions, const ZEPAudioRegion& region,
                                                   SInt64 packetCount = kUnknownLength);
// A file region as a new timeline region: the part of each collapsed cut before it moves it
// back, the part inside it shortens it (a cut that overlaps it only in part shortens it by
// the overlap). A cut equal to the region changes nothing.
ZEPAudioRegionRef relativeRegionWithAbsoluteRegion(const ZEPAudioRegionList& regions, const ZEPAudioRegion& region,
                                                   SInt64 packetCount = kUnknownLength);

} // namespace ZEPAudioEditorTimeline
