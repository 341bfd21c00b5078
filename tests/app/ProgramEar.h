#pragma once
// What a started program plays, heard through a JACK recorder on its output: presses sent
// from a MIDI device of the test's until heard, and the silence after a sound.
#include "support/JackTestServer.h"
#include "support/MIDITestSender.h"
#include "support/TestEnvironment.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace clipdeck::test {

inline constexpr long long kSampleRate = 44100;

// Listens to what the recorder gets from index from on, for a sample of channel 0 that
// isHeard accepts.
class Ear {
public:
    Ear(const JackRecorder& recorder, size_t from, std::function<bool(float)> isHeard)
        : recorder_(recorder), next_(from), isHeard_(std::move(isHeard))
    {
    }
    // Whether such a sample has come; heardAt() is then its index.
    bool heard()
    {
        for (const size_t end = recorder_.frames(); next_ < end && heardAt_ < 0; ++next_)
            if (isHeard_(recorder_.channel(0)[next_]))
                heardAt_ = (long long)next_;
        return heardAt_ >= 0;
    }
    bool heardWithin(int timeoutMs) { return waitUntil([this] { return heard(); }, timeoutMs); }
    long long heardAt() const { return heardAt_; }

private:
    const JackRecorder& recorder_;
    size_t next_;
    std::function<bool(float)> isHeard_;
    long long heardAt_ = -1;
};

inline bool isSound(float sample) { return sample != 0.0f; }

// Sends a press until the ear hears it. A JACK cycle the program is late for loses what was
// sent in it, as a MIDI cable plugged in a moment too late would: the press is sent again
// only when the server told of a late cycle within a fifth of a second of the sending (the
// cycle that carried it and the next few) and it went unheard. Otherwise the program has
// it, and it must be heard, however long the sound takes to load.
inline bool pressUntilHeard(MIDITestSender& device, const JackXrunCounter& lateCycles,
                            const std::vector<uint8_t>& press, Ear& ear)
{
    for (int sending = 0; sending < 10; ++sending) {
        const int lateBefore = lateCycles.xruns();
        if (!device.send(press))
            return false;
        const bool heardAtOnce = ear.heardWithin(200);
        const bool mayBeLost = lateCycles.xruns() != lateBefore;
        if (heardAtOnce || ear.heardWithin(mayBeLost ? 1000 : 30000))
            return true;
        if (!mayBeLost)
            return false;
    }
    return false;
}

// Whether the recorder holds a quarter second of silence from index from on (within timeoutMs).
inline bool silenceFrom(const JackRecorder& recorder, size_t from, int timeoutMs = 30000)
{
    size_t next = from, run = 0;
    return waitUntil(
        [&] {
            for (const size_t end = recorder.frames(); next < end && run < size_t(kSampleRate / 4); ++next)
                run = recorder.channel(0)[next] == 0.0f ? run + 1 : 0;
            return run >= size_t(kSampleRate / 4);
        },
        timeoutMs);
}

} // namespace clipdeck::test
