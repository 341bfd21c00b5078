/*
 * Supplies the fallback values for the user defaults and the ranges that belong to them. The three
 * editor durations take their key, bounds and standard value from the header's constants, so the
 * value and its range stay in step.
 */
#include "app/shell/ClipdeckDefaults.h"

#include "clipdeck/CKPlaybackSettings.h"
#include "platform/StandardPaths.h"
#include "platform/UserDefaults.h"

#include <QUrl>

QVariantMap ClipdeckRegisteredDefaults()
{
    return {
        {"RemoteEnabled", true},
        {"duckingDuration", 1.0},
        // Stored as it always was: the single-precision 0.33, widened.
        {"duckingVolume", double(0.33f)},
        {kClipdeckScrubDuration.key, kClipdeckScrubDuration.standard},
        {kClipdeckMinimumScrubDuration.key, kClipdeckMinimumScrubDuration.standard},
        {kClipdeckDefaultFadeDuration.key, kClipdeckDefaultFadeDuration.standard},
        {"DefaultFadeType", 0},
        // Modifier-flag bit numbers: 17 Shift, 18 Control, 19 Option, 20 Command; 0 none.
        {"pauseSoundKey", 18},
        {"toggleLoopingKey", 19},
        {"stopOnLiftKey", 0},
        {"restartOnPressKey", 0},
        {"masterOutputOnTop", true},
        {"fadeOutDuration", 0.0},
        {"loggingEnabled", false},
        // A folder URL, with its trailing slash.
        {"loggingPath", QUrl::fromLocalFile(StandardPaths::logsFolder() + "/").toString()},
    };
}

// Only the dictionary goes to the chosen store; the ranges are registered through static calls
// that do not take it.
void ClipdeckRegisterDefaults(UserDefaults* defaults)
{
    CKPlaybackSettings::registerRanges();
    for (const ClipdeckEditorDuration& duration :
         {kClipdeckMinimumScrubDuration, kClipdeckScrubDuration, kClipdeckDefaultFadeDuration}) {
        // ScrubDuration, for one, gets 0.5 to 1.5, which holds its standard 1.0.
        UserDefaults::registerRange(QString::fromLatin1(duration.key), {duration.minimum, duration.maximum});
    }
    (defaults ? *defaults : UserDefaults::standardUserDefaults()).registerDefaults(ClipdeckRegisteredDefaults());
}
