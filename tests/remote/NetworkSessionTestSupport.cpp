/*
 * Turns a MIDI event, or a raw packet decoded into one, into comparable text, with the uuid's
 * bytes in hex for a CKSysExAction.
 */
#include "NetworkSessionTestSupport.h"

#include "midi/CKSysExAction.h"
#include "midi/ZEPMIDIPacketDecoder.h"

namespace netmiditest {

QString RecordingListener::describe(const ZEPMIDIAction& event)
{
    QString text = event.description();
    if (const auto* command = dynamic_cast<const CKSysExAction*>(&event)) {
        const auto& uuid = command->uuid();
        text += " uuid " + QByteArray(reinterpret_cast<const char*>(uuid.data()), int(uuid.size())).toHex();
    }
    return text;
}

QString RecordingListener::describe(const Bytes& packet)
{
    // The packet must decode to an action, as the result is dereferenced directly.
    return describe(*ZEPMIDIActionFromPacket(packet.data(), packet.size(), nullptr));
}

} // namespace netmiditest
