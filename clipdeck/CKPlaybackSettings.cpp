#include "clipdeck/CKPlaybackSettings.h"

#include "clipdeck/CKMirroredValues.h"
#include "platform/UserDefaults.h"
#include "platform/VariantValues.h"

#include <QCoreApplication>

#include <mutex>

namespace CKPlaybackSettings {

Error refusedOutputGainError(const QVariant& value)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("CKPlaybackSettings", text); };
    const QString held = variant::stringValue(value);
    const QString stored = held.isEmpty() ? tr("something that is no number")
                                          : QStringLiteral("\u201c%1\u201d").arg(held);
    return Error(QStringLiteral("CKPlaybackController"), 1, tr("The stored master volume was not used."),
                 tr("Clipdeck\u2019s preferences hold %1 as the master volume, which is no level from 0% to 100%: "
                    "the master volume starts at 100%.")
                     .arg(stored));
}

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
