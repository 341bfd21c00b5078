#include "clipdeck/CKPlaybackSettings.h"

#include "platform/UserDefaults.h"

#include <mutex>

namespace CKPlaybackSettings {

void registerRanges()
{
    static std::once_flag once;
    std::call_once(once, [] {
        UserDefaults::registerRange(OutputGainKey, {kMinimumLevel, kMaximumLevel});
        UserDefaults::registerRange(OutputPanKey, {kMinimumPan, kMaximumPan});
        UserDefaults::registerRange(DuckingVolumeKey, {kMinimumLevel, kMaximumLevel});
        UserDefaults::registerRange(DuckingDurationKey, {0.0, kMaximumDuckingDuration});
        UserDefaults::registerRange(FadeOutDurationKey, {0.0, kMaximumFadeOutDuration});
    });
}

} // namespace CKPlaybackSettings
