#include "clipdeck/CKPlaybackSettings.h"

#include "platform/UserDefaults.h"

#include <mutex>

namespace CKPlaybackSettings {

void registerRanges()
{
    static std::once_flag once;
    std::call_once(once, [] {
        UserDefaults::registerRange(OutputGainKey, {kMinimumLevel, kMaximumLevel, 1.0});
        UserDefaults::registerRange(OutputPanKey, {kMinimumPan, kMaximumPan, 0.0});
        UserDefaults::registerRange(DuckingVolumeKey, {kMinimumLevel, kMaximumLevel, double(0.33f)});
        UserDefaults::registerRange(DuckingDurationKey, {0.0, kMaximumDuckingDuration, 1.0});
        UserDefaults::registerRange(FadeOutDurationKey, {0.0, kMaximumFadeOutDuration, 0.0});
    });
}

} // namespace CKPlaybackSettings
