#pragma once
// Sound files with impulses at known frames for the editor view's waveform tests, and the
// peak cache entry a frame falls in.

#include "audio/editor/ZEPAudioFileEditor.h"

#include <QString>

#include <map>
#include <memory>

namespace clipdeck::test {

// frame -> sample, per channel; every other frame is silent.
using Impulses = std::map<long long, float>;

QString writeImpulseFile(const QString& path, long long frames, const Impulses& left, const Impulses& right);
std::unique_ptr<ZEPAudioFileEditor> openImpulseEditor(const QString& path, long long frames, const Impulses& left,
                                                      const Impulses& right);
// A file of constant level on both channels.
std::unique_ptr<ZEPAudioFileEditor> openLevelEditor(const QString& path, long long frames, float level);

} // namespace clipdeck::test
