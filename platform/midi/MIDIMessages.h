#pragma once
// The MIDI messages one received event holds, one by one. A JACK MIDI event may carry more
// than one message (a note and its release written together, or a note-off followed by the
// next note, with or without running status), where the ALSA sequencer hands each message on
// by itself; taken as one packet, only its first message was heard. A system-exclusive
// message is handed on whole, and so is what cannot be read as messages (a data byte with no
// status before it, a message cut short).
//
// Threads: any; it never allocates, locks or waits, so a JACK process callback may call it.

#include <cstddef>
#include <cstdint>

namespace midimessages {

// The length of the message that begins with status; 0 for a data byte or system exclusive.
constexpr size_t lengthOf(uint8_t status)
{
    if (status < 0x80 || status == 0xF0)
        return 0;
    if (status < 0xF0)
        return (status & 0xE0) == 0xC0 ? 2 : 3; // program change and channel pressure: one data byte
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 1;
    }
}

// Calls deliver(bytes, length) for each message of the event, in order.
template <class Deliver>
void forEach(const uint8_t* bytes, size_t size, Deliver&& deliver)
{
    uint8_t running = 0; // the channel status a message without one goes on with
    size_t at = 0;
    while (at < size) {
        const uint8_t first = bytes[at];
        if (first < 0x80 && running) {
            const size_t length = lengthOf(running);
            if (at + length - 1 > size)
                break;
            uint8_t message[3] = {running, first, length == 3 ? bytes[at + 1] : uint8_t(0)};
            deliver(message, length);
            at += length - 1;
            continue;
        }
        const size_t length = lengthOf(first);
        if (length == 0 || at + length > size)
            break;
        if (first < 0xF0)
            running = first;
        else if (first < 0xF8)
            running = 0; // system common messages end running status; real-time ones do not
        deliver(bytes + at, length);
        at += length;
    }
    if (at < size)
        deliver(bytes + at, size - at);
}

} // namespace midimessages
