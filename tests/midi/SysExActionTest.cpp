/*
 * Checks how system-exclusive packets become CKSysExAction objects and which CKSysExListener
 * objects they fire. The first two tests construct the action straight from bytes and read back
 * its fields, for accepted and refused packets alike. The third looks at the frame alone, and at
 * what ZEPMIDIActionFromPacket() makes of bytes that lack it. The last passes finished actions to
 * listeners, whose callbacks run later on the main thread, so a match is seen at once but its
 * effect must be waited for.
 */
#include "MIDITestSupport.h"
#include "midi/CKSysExAction.h"
#include "midi/CKSysExListener.h"
#include "midi/ZEPMIDIPacketDecoder.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace clipdeck::test;

TEST(SysExAction, DecodesTheCommandTable)
{
    const QString uuid = "6F1C2B3A-0D4E-4F50-8A9B-ACBDCEDF0102";
    // Refused rows matter as much as accepted ones: validAction() turns false, yet the command
    // number, and the trigger action where one was read, are still reported. Command 5 is refused
    // but targetType() gives 5.
    const struct {
        const char* what;
        // Length is part of validity. A sound command has 4 header bytes, the command byte, 24 of
        // base64, the tail and F7, so a press with a two-byte tail takes 32 bytes and a volume
        // with a three-byte tail takes 33; each is refused at the other's length.
        std::vector<uint8_t> packet;
        bool valid;
        // -1 stands for a field the command does not carry or that was not decoded.
        int32_t command, trigger, mode;
        int8_t toggle;
        // Two 7-bit bytes, high one first, over 16383: 40 00 is 64 * 128 + 0 = 8192, about 0.5,
        // and 7F 7F is 16383, exactly 1. Refused rows expect 0.
        float volume;
    } cases[] = {
        {"stop all", sysEx({0x03}), true, 3, -1, -1, 1, 0.0f},
        {"stop all, one byte too many", sysEx({0x03, 0x00}), false, 3, -1, -1, -1, 0.0f},
        {"pause", sysEx({0x01, 0x01}), true, 1, -1, -1, 1, 0.0f},
        {"resume", sysEx({0x01, 0x00}), true, 1, -1, -1, 0, 0.0f},
        {"duck", sysEx({0x02, 0x01}), true, 2, -1, -1, 1, 0.0f},
        {"unduck", sysEx({0x02, 0x00}), true, 2, -1, -1, 0, 0.0f},
        {"pause without its byte", sysEx({0x01}), false, 1, -1, -1, -1, 0.0f},
        {"full master volume", sysEx({0x0A, 0x7F, 0x7F}), true, 10, -1, -1, -1, 1.0f},
        {"half master volume", sysEx({0x0A, 0x40, 0x00}), true, 10, -1, -1, -1, float(8192.0 / 16383.0)},
        {"master volume, not 7-bit", sysEx({0x0A, 0xFF, 0xFF}), false, 10, -1, -1, -1, 0.0f},
        {"command 5", sysEx({0x05, 0x00}), false, 5, -1, -1, -1, 0.0f},
        {"command 11", sysEx({0x0B}), false, 11, -1, -1, -1, 0.0f},
        {"press a sound", soundCommand(uuid, {0x02, 0x01}), true, 0, 2, 1, 2, 0.0f},
        {"stop a sound", soundCommand(uuid, {0x00, 0x00}), true, 0, 0, 0, 0, 0.0f},
        {"sound volume", soundCommand(uuid, {0x0A, 0x20, 0x00}), true, 0, 10, -1, -1, float(4096.0 / 16383.0)},
        {"sound volume, 32 bytes", soundCommand(uuid, {0x0A, 0x20}), false, 0, 10, -1, -1, 0.0f},
        {"press, 33 bytes", soundCommand(uuid, {0x02, 0x01, 0x00}), false, 0, 2, -1, -1, 0.0f},
        {"trigger action 3", soundCommand(uuid, {0x03, 0x00}), false, 0, 3, -1, -1, 0.0f},
        {"sound command, 30 bytes", sysEx({0x00, 'A', 'A'}), false, 0, -1, -1, -1, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Holds for the refused rows too, since the frame is judged apart from the command inside
        // it.
        ASSERT_TRUE(CKSysExAction::isSysExPacket(c.packet.data(), c.packet.size()));
        const CKSysExAction command(c.packet.data(), c.packet.size(), nullptr);
        EXPECT_EQ(command.validAction(), c.valid);
        EXPECT_EQ(command.targetType(), c.command);
        EXPECT_EQ(command.triggerAction(), c.trigger);
        EXPECT_EQ(command.playbackMode(), c.mode);
        EXPECT_EQ(command.toggleValue(), c.toggle);
        EXPECT_FLOAT_EQ(command.volume(), c.volume);
        // However it parses, a command is never an ordinary event.
        EXPECT_FALSE(command.matchesChannel(255, 255, 0xFF00, nullptr));
    }
}

TEST(SysExAction, DecodesTheSoundUUIDAndRefusesBadBase64)
{
    const QString uuid = "6F1C2B3A-0D4E-4F50-8A9B-ACBDCEDF0102";
    const auto packet = soundCommand(uuid, {0x02, 0x00});
    const CKSysExAction command(packet.data(), packet.size(), nullptr);
    ASSERT_TRUE(command.validAction());
    EXPECT_EQ(command.uuid(), uuidBytes(uuid));

    // Characters outside the alphabet, padding in the wrong place, or none at all.
    for (const char* text : {"bxwrOg1OT1CKm6y9zt8BAg!=", "bxwrOg1OT1CKm6y9zt8BA===", "bxwrOg1OT1CKm6y9zt8BAgAA",
                             "bxwrOg1OT1CK\xE9y9zt8BAg==", "========================"}) {
        std::vector<uint8_t> data{0x00};
        // Exactly 24 bytes are taken from each text, so the packet has the 32 bytes a press needs
        // and only the base64 can be the cause of the refusal.
        data.insert(data.end(), text, text + 24);
        data.insert(data.end(), {0x02, 0x00});
        const auto bad = sysEx(data);
        const CKSysExAction refused(bad.data(), bad.size(), nullptr);
        EXPECT_FALSE(refused.validAction()) << text;
        // A refused text must leave no partly decoded uuid behind: all 16 bytes stay zero.
        EXPECT_EQ(refused.uuid(), CKSysExAction::UUIDBytes{}) << text;
    }
}

TEST(SysExAction, OnlyHeaderAndTrailerMakeACommandPacket)
{
    const struct {
        std::vector<uint8_t> bytes;
        bool command;
    } cases[] = {
        {{0xF0, 0x00, 0x6F, 0x6F, 0x03, 0xF7}, true},
        {{0xF0, 0x00, 0x6F, 0x6F, 0xF7}, true}, // five bytes: the F7 is its command byte too
        {{0xF0, 0x00, 0x6F, 0x6F, 0x03, 0x00}, false},
        {{0xF0, 0x00, 0x6F, 0x6E, 0x03, 0xF7}, false}, // another manufacturer
        {{0xF0, 0x00, 0x6F, 0xF7}, false},
        {{0xF7}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CKSysExAction::isSysExPacket(c.bytes.data(), c.bytes.size()), c.command) << c.bytes.size();

    // Without F7 last it is an ordinary event of status F0.
    const std::vector<uint8_t> unterminated{0xF0, 0x00, 0x6F, 0x6F, 0x03, 0x00};
    const auto event = ZEPMIDIActionFromPacket(unterminated.data(), unterminated.size(), nullptr);
    // Stops the test here on null, because the checks below dereference the event.
    ASSERT_TRUE(event);
    EXPECT_FALSE(dynamic_cast<const CKSysExAction*>(event.get()));
    EXPECT_EQ(event->eventType(), -1);
    EXPECT_EQ(event->channel(), 0);
}

// Each listener is made either for a uuid or for a command type, and is tried against events that
// differ from its own in just that respect.
TEST(SysExListener, MatchesByCommandOrBySoundUUID)
{
    const QString mine = "6F1C2B3A-0D4E-4F50-8A9B-ACBDCEDF0102";
    const QString other = "00000000-0000-0000-0000-000000000001";
    const QString zero = "00000000-0000-0000-0000-000000000000";
    QObject target;
    int heard = 0;
    auto count = [&](const CKSysExAction&) { ++heard; };
    const auto press = [&](const QString& uuid) {
        // The packet is a temporary that is gone after this statement while the action lives on,
        // so this works only as long as the action keeps its own copy of what it needs. 32 is the
        // full length: 4 + 1 + 24 + 2 + 1.
        return std::make_shared<const CKSysExAction>(soundCommand(uuid, {0x02, 0x00}).data(), 32, nullptr);
    };
    const auto stop = std::make_shared<const CKSysExAction>(sysEx({0x03}).data(), 6, nullptr);
    const auto noteOn = std::make_shared<const ZEPMIDIAction>(std::vector<uint8_t>{0x90, 1, 1}.data(), 3, nullptr);

    auto sound = std::make_shared<CKSysExListener>(&target, count, mine, nullptr);
    // Made by type, this listener has no uuid to name a sound: the table expects it to pass over a
    // press of mine and to fire for the zero uuid.
    auto soundByType = std::make_shared<CKSysExListener>(&target, count, CKSysExAction::kSoundCommand, nullptr);
    auto stopAll = std::make_shared<CKSysExListener>(&target, count, CKSysExAction::kStopAllCommand, nullptr);
    // Text that is no uuid must not act as the zero uuid, so the table expects no match even for a
    // press of zero.
    auto notAUUID = std::make_shared<CKSysExListener>(&target, count, "not a uuid", nullptr);

    const struct {
        std::shared_ptr<CKSysExListener> listener;
        std::shared_ptr<const ZEPMIDIAction> event;
        bool fires;
    } cases[] = {
        {sound, press(mine), true},         {sound, press(other), false},      {sound, stop, false},
        {sound, noteOn, false},             {soundByType, press(mine), false}, {soundByType, press(zero), true},
        {stopAll, stop, true},              {stopAll, press(mine), false},     {notAUUID, press(zero), false},
    };
    // The return value reports the match only; the callback has not run yet when it comes back.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].listener->fireIfMatchesAction(cases[i].event), cases[i].fires) << i;
    // The actions run on the main thread, later.
    EXPECT_EQ(heard, 0);
    // Three rows match: sound with mine, soundByType with zero, stopAll with stop. Waiting also
    // lets the queued callbacks finish while heard, which they hold by reference, still exists.
    EXPECT_TRUE(waitUntil([&] { return heard == 3; }));
}
