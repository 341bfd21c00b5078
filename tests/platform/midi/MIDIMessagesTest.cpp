#include "platform/midi/MIDIMessages.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> messagesOf(const Bytes& event)
{
    std::vector<Bytes> messages;
    midimessages::forEach(event.data(), event.size(),
                          [&](const uint8_t* bytes, size_t length) { messages.emplace_back(bytes, bytes + length); });
    return messages;
}

struct EventCase {
    const char* what;
    Bytes event;
    std::vector<Bytes> messages;
};

} // namespace

TEST(MIDIMessages, AnEventIsHandedOnMessageByMessageInOrder)
{
    const EventCase cases[] = {
        {"one note", {0x90, 60, 100}, {{0x90, 60, 100}}},
        {"a note and its release", {0x90, 60, 100, 0x80, 60, 0}, {{0x90, 60, 100}, {0x80, 60, 0}}},
        {"a release and the next note", {0x80, 60, 0, 0x90, 62, 90}, {{0x80, 60, 0}, {0x90, 62, 90}}},
        {"running status", {0x90, 60, 100, 60, 0}, {{0x90, 60, 100}, {0x90, 60, 0}}},
        {"one-byte channel messages", {0xC1, 5, 7, 0xD1, 9}, {{0xC1, 5}, {0xC1, 7}, {0xD1, 9}}},
        {"a clock inside running status", {0x90, 60, 100, 0xF8, 61, 100}, {{0x90, 60, 100}, {0xF8}, {0x90, 61, 100}}},
        {"system exclusive, whole", {0xF0, 0x7D, 0x90, 1, 2, 0xF7}, {{0xF0, 0x7D, 0x90, 1, 2, 0xF7}}},
        {"a note, then system exclusive", {0x90, 60, 100, 0xF0, 1, 0xF7}, {{0x90, 60, 100}, {0xF0, 1, 0xF7}}},
        {"data with no status, as it came", {60, 100}, {{60, 100}}},
        {"a message cut short, as it came", {0x90, 60, 100, 0x80, 60}, {{0x90, 60, 100}, {0x80, 60}}},
        {"a song position after a note", {0x90, 60, 100, 0xF2, 1, 2}, {{0x90, 60, 100}, {0xF2, 1, 2}}},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(messagesOf(c.event), c.messages);
    }
}
