/*
 * Converts a binding to its stored dictionary and back, passing what it reads through one range
 * check so that a reader gets a usable pair or the empty one.
 */
#include "midi/CKMIDIInformation.h"

#include "platform/VariantValues.h"

namespace {
const QString kChannelKey = QStringLiteral("ZEPMIDIChannel");
const QString kButtonKey = QStringLiteral("ZEPMIDIButtonID");
} // namespace

QVariantMap CKMIDIInformationForChannel(int32_t channel, uint16_t button)
{
    return {{kChannelKey, QVariant::fromValue(quint32(channel))}, {kButtonKey, QVariant::fromValue(quint32(button))}};
}

std::pair<int32_t, uint16_t> CKMIDIBindingInRange(qint64 channel, qint64 button)
{
    // One bad number voids the pair: channel 3 with button 200 gives no binding. The test runs on
    // 64 bits before the casts, because 65596 cut to 16 bits would pass as button 60.
    if (channel < 0 || channel > kCKMIDIMaximumChannel || button < 0 || button > kCKMIDIMaximumButton)
        return {kCKMIDINoChannel, kCKMIDINoButton};
    return {int32_t(channel), uint16_t(button)};
}

bool CKMIDIInformationDictionary(const QVariant& information, int32_t* channel, uint16_t* button)
{
    if (information.typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap map = information.toMap();
    // A missing key is read as -1, which lies below the range and so takes the no-binding path.
    const auto [boundChannel, boundButton] =
        CKMIDIBindingInRange(map.contains(kChannelKey) ? variant::integerValue(map.value(kChannelKey)) : -1,
                             map.contains(kButtonKey) ? variant::integerValue(map.value(kButtonKey)) : -1);
    if (channel)
        *channel = boundChannel;
    if (button)
        *button = boundButton;
    return true;
}
