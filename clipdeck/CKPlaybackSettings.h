#pragma once
// The numeric playback settings and the range each owns: the master gain and pan, the
// ducking level and time, and the fade-out time of a stop. The playback controller keeps
// the gain and pan itself (and stores them in the user defaults); the others live in the
// user defaults alone, which hold each to its range once registerRanges() has run (see
// UserDefaults::registerRange). Any thread.

#include "platform/Error.h"

#include <QString>
#include <QVariant>

namespace CKPlaybackSettings {

inline const QString OutputGainKey = QStringLiteral("outputGain");
inline const QString OutputPanKey = QStringLiteral("outputPan");
inline const QString DuckingVolumeKey = QStringLiteral("duckingVolume");
inline const QString DuckingDurationKey = QStringLiteral("duckingDuration");
inline const QString FadeOutDurationKey = QStringLiteral("fadeOutDuration");

// A gain or a level: silence to full scale.
constexpr float kMinimumLevel = 0.0f;
constexpr float kMaximumLevel = 1.0f;
// A pan: -1 (left) to +1 (right).
constexpr float kMinimumPan = -1.0f;
constexpr float kMaximumPan = 1.0f;
// The ducking fade, as long as the preferences' field allows.
constexpr double kMaximumDuckingDuration = 10.0;
// The fade of a stop.
constexpr double kMaximumFadeOutDuration = 60.0;

// The user's word on a master volume stored out of its range (value, as the preferences hold
// it), which the start refused for the standard level, full scale.
Error refusedOutputGainError(const QVariant& value);

// Registers the ranges above with the user defaults (for every store of the process); the
// ducking level and time also refuse a real the remote mirror cannot carry
// (CKMirroredValues::isRealThatTravels). Runs once; later calls do nothing.
void registerRanges();

} // namespace CKPlaybackSettings
