#pragma once
// The user defaults the program registers once at start-up, as one dictionary: the values
// answered for keys the user has never set.

#include <QVariantMap>

class UserDefaults;

// The registered defaults ("duckingVolume", "fadeOutDuration", "loggingPath", ...).
QVariantMap ClipdeckRegisteredDefaults();

// The editor's durations in seconds: each preference holds to the range its field offers.
struct ClipdeckEditorDuration {
    const char* key;
    double minimum;
    double maximum;
    double standard;
};
inline constexpr ClipdeckEditorDuration kClipdeckMinimumScrubDuration{"MinimumScrubDuration", 0.25, 0.5, 0.25};
inline constexpr ClipdeckEditorDuration kClipdeckScrubDuration{"ScrubDuration", 0.5, 1.5, 1.0};
inline constexpr ClipdeckEditorDuration kClipdeckDefaultFadeDuration{"DefaultFadeDuration", 0.0, 30.0, 1.0};

// Registers them with defaults (the standard store when none is given), and the ranges of the
// playback settings and the editor's durations (for every store).
void ClipdeckRegisterDefaults(UserDefaults* defaults = nullptr);
