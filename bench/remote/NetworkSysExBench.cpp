// A remote's sound command through the network MIDI session, to the sound's first sample: the
// peer's RTP MIDI datagram on loopback (a press, trigger action 2), the session's thread, its
// MIDI source, the MIDI client's thread, the command's hop to the main thread, the press, the
// board mixer and the output, on a JACK server of the benchmark's own (dummy driver), with the
// sound in the board's cache format and DNS-SD faked.
//  - SysExToFirstSample/<period>: from sendto() to the start of the device cycle whose output
//    first carries the sound: "median_ms", "p99_ms" and "max_ms" of the iterations. A command
//    that lands just before a cycle is heard in that cycle, so the ideal is between 0 and one
//    period (1.45 ms at 64 frames, 5.8 ms at 256).
// Run it under the lock the JACK tests take:
//   flock -o /tmp/clipdeck-jack-tests.lock build/release/bench/remote/remote_netmidi_sysex_bench
#include "bench/support/BoardOutput.h"
#include "bench/support/OwnHomeMain.h"
#include "bench/support/Percentile.h"
#include "midi/ZEPMIDIClient.h"
#include "remote/ZEPMIDINetworkSession.h"
#include "support/FakeDNSServices.h"
#include "support/RTPMIDITestPeer.h"
#include "bench/support/ShortRun.h"

#include <QUuid>

#include <benchmark/benchmark.h>

#include <vector>

using namespace clipdeck::bench;
using clipdeck::test::RTPMIDITestPeer;
using clipdeck::test::waitUntil;

namespace {

const QString kSoundUUID = QStringLiteral("A1B2C3D4-E5F6-4789-8ABC-DEF012345678");

class StartWatcher : public ZEPMIDINetworkSessionDelegate {
public:
    void midiNetworkSessionDidStart(ZEPMIDINetworkSession*) override { started = true; }
    bool started = false;
};

// F0 00 6F 6F 00, the uuid in Base64, trigger action 2 (press), playback mode 0, F7.
RTPMIDITestPeer::Bytes pressCommand()
{
    RTPMIDITestPeer::Bytes command{0xF0, 0x00, 0x6F, 0x6F, 0x00};
    for (const char c : QUuid::fromString(kSoundUUID).toRfc4122().toBase64())
        command.push_back(uint8_t(c));
    command.insert(command.end(), {0x02, 0x00, 0xF7});
    return command;
}

void SysExToFirstSample(benchmark::State& state)
{
    BoardOutput output(unsigned(state.range(0)));
    BenchBoard board;
    const std::shared_ptr<CKSoundSource> sound = minuteSoundToPress(state, output, board);
    if (!sound)
        return;
    sound->setUuid(kSoundUUID); // listens for the remote's commands from now on

    clipdeck::test::FakeDNSServices dns;
    StartWatcher watcher;
    ZEPMIDINetworkSession session(QStringLiteral("Clipdeck"), QStringLiteral("Bench"), &watcher);
    ZEPMIDIClient* client = ZEPMIDIClient::sharedMIDIClient();
    // The client finds the session's source at its next look at the MIDI sources.
    if (!waitUntil([&] { return watcher.started; }) || !client
        || !waitUntil([&] { return client->destinationConnections().contains(QStringLiteral("virtual:Clipdeck")); })) {
        state.SkipWithError("the session did not start, or the MIDI client does not hear it");
        return;
    }
    RTPMIDITestPeer remote(0x12345678);
    remote.setSessionPort(uint16_t(session.networkPort()));
    if (!remote.join()) {
        state.SkipWithError("the remote could not join the session");
        return;
    }
    const RTPMIDITestPeer::Bytes command = pressCommand();

    std::vector<double> milliseconds;
    for (auto _ : state) {
        const std::optional<PressMeasurement> measured = measurePressToFirstSample(
            output, *sound, [&] { remote.send(RTPMIDITestPeer::Data, remote.midi(command)); }, true);
        if (!measured) {
            state.SkipWithError("the sound was not heard");
            return;
        }
        milliseconds.push_back(1000.0 * measured->latencyFrames / 44100.0);
        state.SetIterationTime(measured->latencyFrames / 44100.0);
        sound->stopImmediately();
        waitUntil([&] { return output.controller->numberOfPlayingSounds() == 0; });
    }
    state.counters["median_ms"] = percentile(milliseconds, 0.5);
    state.counters["p99_ms"] = percentile(milliseconds, 0.99);
    state.counters["max_ms"] = percentile(milliseconds, 1.0);
    state.counters["period_frames"] = double(output.period);
}
BENCHMARK(SysExToFirstSample)->Arg(64)->Arg(256)
    ->Iterations(clipdeck::bench::iterations(200))->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runInOwnHome(argc, argv);
}
