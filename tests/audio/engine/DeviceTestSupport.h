#pragma once
// What the device tests of one program do so that each starts as it would alone. Every test
// starts a JACK server of its own, but the device list (AudioHardware::shared()) and its
// polling thread live on from test to test: a read made in the gap between the last test's
// server and this one's may be told of only now, and the default-device notifications it set
// off wait on the main thread, where this test's players and observers would take them for
// changes of their own.

#include "platform/devices/AudioHardware.h"
#include "support/SettleEventLoop.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace enginetest {

// Once the test's server runs: true when a read of the device list shows the server's
// output as the default, with whatever that read and the reads before it set off handled on
// the main thread.
inline testing::AssertionResult deviceListShowsThisServer()
{
    AudioHardware& hardware = AudioHardware::shared();
    const bool listed = clipdeck::test::waitUntil([&] {
        hardware.refresh();
        clipdeck::test::settleEventLoop();
        return hardware.defaultOutputDevice() != 0 &&
               hardware.defaultOutputDevice() == hardware.deviceIDForUID(QStringLiteral("jack:system"));
    });
    if (!listed)
        return testing::AssertionFailure() << "the device list never showed the test's JACK server";
    return testing::AssertionSuccess();
}

// Shortens the device list's polling for one test. The interval outlives the test in this
// process, and a poll every few milliseconds opens a listing client on every later test's
// server that often.
class FastPolling {
public:
    explicit FastPolling(int milliseconds) { AudioHardware::shared().setPollingInterval(milliseconds); }
    ~FastPolling() { AudioHardware::shared().setPollingInterval(kUsualIntervalMs); }
    FastPolling(const FastPolling&) = delete;
    FastPolling& operator=(const FastPolling&) = delete;

private:
    static constexpr int kUsualIntervalMs = 1000; // the list's own, as a program starts
};

} // namespace enginetest
