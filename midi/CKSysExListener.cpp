/*
 * Filters decoded commands on the calling thread and passes matching ones to the main thread
 * through deliver(). The base class gets an empty action and wildcard filters, because
 * fireIfMatchesAction() is overridden here and uses sysExAction_ and the target type instead.
 */
#include "midi/CKSysExListener.h"

#include <QUuid>

#include <cstring>

CKSysExListener::CKSysExListener(QObject* target, SysExAction action, int32_t targetType, ZEPMIDIClient* client)
    : ZEPMIDIListener(target, {}, ZEPMIDIAction::kAnyChannel, ZEPMIDIAction::kAllEvents, ZEPMIDIAction::kAnyButton,
                      client, Delivery::MainThread),
      sysExAction_(std::move(action)),
      targetType_(targetType)
{
}

CKSysExListener::CKSysExListener(QObject* target, SysExAction action, const QString& triggerUUID,
                                 ZEPMIDIClient* client)
    : CKSysExListener(target, std::move(action), CKSysExAction::kSoundCommand, client)
{
    const QUuid uuid = QUuid::fromString(triggerUUID.trimmed());
    // A sound always passes its own well-formed uuid; anything else must not turn into the
    // all-zero uuid, which would hear the commands meant for nobody.
    hearsNothing_ = uuid.isNull();
    const QByteArray bytes = uuid.toRfc4122();
    // toRfc4122() gives 16 bytes in the order the uuid is written in text, so they can be compared
    // directly with the decoded bytes of a packet.
    std::memcpy(uuidBytes_.data(), bytes.constData(), uuidBytes_.size());
}

bool CKSysExListener::fireIfMatchesAction(const std::shared_ptr<const ZEPMIDIAction>& event)
{
    // The cast gives null for an ordinary MIDI event, which is turned away below.
    auto command = std::dynamic_pointer_cast<const CKSysExAction>(event);
    if (!command || hearsNothing_ || !sysExAction_ || !target())
        return false;
    if (!command->matchesTargetType(targetType_, targetType_ == CKSysExAction::kSoundCommand ? &uuidBytes_ : nullptr))
        return false;
    // Capturing the shared pointer keeps the command alive until the action has run on the main
    // thread.
    return deliver([this, command] { sysExAction_(*command); });
}
