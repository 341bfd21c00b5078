#include "clipdeck/CKPlaybackSettings.h"

#include "clipdeck/CKMirroredValues.h"
#include "platform/UserDefaults.h"

#include <mutex>

namespace CKPlaybackSettings {

void registerRanges()
{
    static std::once_flag once;
    std::call_once(once, [] {
        UserDefaults::registerRange(OutputGainKey, {kMinimumLevel, kMaximumLevel});
        UserDefaults::registerRange(OutputPanKey, {kMinimumPan, kMaximumPan});
        // Both travel to remotes as reals in full precision (CKMirroredValues).
        UserDefaults::registerRange(DuckingVolumeKey, {kMinimumLevel, kMaximumLevel, &CKMirroredValues::isRealThatTravels});
        UserDefaults::registerRange(DuckingDurationKey, {0.0, kMaximumDuckingDuration, &CKMirroredValues::isRealThatTravels});
        UserDefaults::registerRange(FadeOutDurationKey, {0.0, kMaximumFadeOutDuration});
    });
}

} // namespace CKPlaybackSettings
