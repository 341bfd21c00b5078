#include "platform/devices/AudioDeviceStream.h"
#include "platform/devices/JackClientOpening.h"

#include "support/JackTestServer.h"
#include "support/ServerRequirement.h"
#include "support/TestEnvironment.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>

using namespace clipdeck::test;

namespace {

// A render procedure whose every sample is known from its frame index: the test pattern,
// or a sine of the given frequency; the right channel is the left one inverted.
struct SignalSource {
    double frequency = 0.0; // 0: the pattern
    std::atomic<UInt64> framesRendered{0};

    float sample(long long frame) const { return frequency == 0.0 ? patternSample(frame) : sineSample(frequency, frame); }

    static OSStatus render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp* timeStamp, UInt32 frames,
                           AudioBufferList* ioData)
    {
        auto* source = static_cast<SignalSource*>(refCon);
        const auto start = (long long)timeStamp->mSampleTime;
        for (UInt32 b = 0; b < ioData->mNumberBuffers; ++b) {
            auto* out = static_cast<float*>(ioData->mBuffers[b].mData);
            for (UInt32 i = 0; i < frames; ++i)
                out[i] = source->sample(start + i) * (b == 0 ? 1.0f : -1.0f);
        }
        source->framesRendered += frames;
        return noErr;
    }
};

float negatedPattern(long long frame) { return -patternSample(frame); }
long long negatedPatternFrame(float sample) { return patternFrame(-sample); }

// Index of the first recorded sample that is not silent.
size_t firstSound(const std::vector<float>& samples, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (samples[i] != 0.0f)
            return i;
    }
    return count;
}

// The JACK server's device as a fresh read of the device list knows it; 0 when missing.
AudioObjectID jackSystemDevice()
{
    AudioHardware::shared().refresh();
    return AudioHardware::shared().deviceIDForUID("jack:system");
}

// Hears from the device list, while it lives, whether one device died and whether the
// default output changed.
struct DeviceWatch {
    explicit DeviceWatch(AudioObjectID id)
        : token(AudioHardware::shared().addListener([this, id](AudioHardware::Change change, AudioObjectID device) {
              if (change == AudioHardware::Change::DeviceDied && device == id)
                  died = true;
              if (change == AudioHardware::Change::DefaultOutputChanged)
                  defaultChanged = true;
          }))
    {
    }
    ~DeviceWatch() { AudioHardware::shared().removeListener(token); }
    std::atomic<bool> died{false}, defaultChanged{false};
    const int token;
};

// A JACK client of another program's with two audio inputs (a device), active from its
// making to its end or until deactivate().
class VisitingClient {
public:
    explicit VisitingClient(const char* name)
    {
        jack_status_t status{};
        client_ = openJackClient(name, JackUseExactName, &status, nullptr, 4, &cleanupsAtOpen_);
        if (!client_)
            return;
        jack_set_process_callback(client_, [](jack_nframes_t, void*) { return 0; }, nullptr);
        active_ = jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0) &&
                  jack_port_register(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0) &&
                  jack_activate(client_) == 0;
    }
    ~VisitingClient()
    {
        if (client_)
            closeJackClient(client_, cleanupsAtOpen_, active_);
    }
    VisitingClient(const VisitingClient&) = delete;
    VisitingClient& operator=(const VisitingClient&) = delete;

    bool isActive() const { return active_; }
    void deactivate()
    {
        if (active_ && jack_deactivate(client_) == 0)
            active_ = false;
    }

private:
    jack_client_t* client_ = nullptr;
    unsigned cleanupsAtOpen_ = 0;
    bool active_ = false;
};

// Whether a JACK lister child of this process runs.
bool listerRuns()
{
    const std::vector<ProcessStatus> processes = machineProcesses();
    return std::any_of(processes.begin(), processes.end(), [](const ProcessStatus& process) {
        return process.name.startsWith("clipdeck-jack-d") && process.parent == getpid() && process.state != 'Z';
    });
}

// A JACK server of the test's own, whose system device a fresh read of the list knows.
class AudioHardwareOnJack : public testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_JACK_SERVER(*server);
        id = jackSystemDevice();
        ASSERT_NE(id, 0u);
    }
    void TearDown() override { hardware.setPollingInterval(1000); }

    std::unique_ptr<JackTestServer> server = std::make_unique<JackTestServer>();
    AudioHardware& hardware = AudioHardware::shared();
    AudioObjectID id = 0;
};

} // namespace

TEST_F(AudioHardwareOnJack, ACallerGetsTheListAsLastReadWhileThePollReadsTheChangedOne)
{
    hardware.setPollingInterval(60000);
    DeviceWatch watch(id); // the polling thread runs
    // A stopped server holds each listing until the lister's timeout, seconds away: the poll
    // reads the changed list, and is told of another change meanwhile.
    ASSERT_EQ(kill(server->pid(), SIGSTOP), 0);
    const unsigned long before = hardware.readCount();
    hardware.refreshSoon();
    ASSERT_TRUE(waitUntil(listerRuns));
    hardware.refreshSoon();
    // The main thread asks, as a key press does: answered at once from the list as last
    // read, not after reads of its own or the poll's.
    EXPECT_EQ(hardware.deviceIDForUID(QStringLiteral("jack:system")), id);
    EXPECT_NE(hardware.defaultOutputDevice(), 0u);
    EXPECT_EQ(hardware.readCount(), before);
    kill(server->pid(), SIGCONT);
    EXPECT_TRUE(waitUntil([&] { return hardware.readCount() >= before + 2; }, 30000));
}

TEST(AudioHardware, ListsTheJackDeviceWithAStableUid)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    AudioHardware& hardware = AudioHardware::shared();
    hardware.refresh();
    const AudioObjectID id = hardware.deviceIDForUID("jack:system");
    ASSERT_NE(id, 0u);
    const auto device = hardware.device(id);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->outputChannels, 2u);
    EXPECT_EQ(device->name, "system");
    EXPECT_EQ(hardware.defaultOutputDevice(), id);
    EXPECT_EQ(hardware.deviceIDForUID("jack:no such device"), 0u);
}

TEST_F(AudioHardwareOnJack, NoticesADeviceGoingAway)
{
    hardware.setPollingInterval(50);
    {
        DeviceWatch watch(id);
        server.reset();
        EXPECT_TRUE(waitUntil([&] { return watch.died.load() && watch.defaultChanged.load(); }, 5000));
    }
    EXPECT_FALSE(hardware.isAlive(id));
}

TEST_F(AudioHardwareOnJack, AServerThatStillAnswersAfterItsEndingNoticeIsReadAgainUntilItHasGone)
{
    // The notice comes while the server still lists its device; the server then goes with
    // the regular poll a minute away: only the reads that follow the notice can see it go.
    hardware.setPollingInterval(60000);
    DeviceWatch watch(id);
    const unsigned long before = hardware.readCount();
    hardware.deviceEnded(id);
    ASSERT_TRUE(waitUntil([&] { return hardware.readCount() >= before + 3; }));
    EXPECT_TRUE(hardware.isAlive(id));
    server.reset();
    EXPECT_TRUE(waitUntil([&] { return watch.died.load(); }));
    EXPECT_FALSE(hardware.isAlive(id));
}

TEST(AudioHardware, WhileAStreamRunsOnJackThePollReadsTheJackPartOnlyWhenTheServerTellsOfAChange)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    AudioHardware& hardware = AudioHardware::shared();
    ASSERT_NE(jackSystemDevice(), 0u);
    hardware.setPollingInterval(10);
    DeviceWatch watch(0); // keeps the poll going
    // Each JACK read below is a process of its own on the server's side: a poll a second
    // of those is what the stream's own news replaces.
    const auto pollsWithoutJackReads = [&] {
        const unsigned long jackReads = hardware.jackReadCount(), reads = hardware.readCount();
        EXPECT_TRUE(waitUntil([&] { return hardware.readCount() >= reads + 10; }));
        return hardware.jackReadCount() == jackReads;
    };
    ASSERT_FALSE(pollsWithoutJackReads()); // nothing of ours on the server: each poll reads it

    SignalSource source;
    AudioDeviceStream stream(AudioDeviceStream::Direction::Output);
    stream.setRenderProc(&SignalSource::render, &source);
    ASSERT_EQ(stream.start(), noErr) << stream.errorText().toStdString();
    // The list read once the stream began knows the stream's own client. The server's notices
    // of ports may still come after the read that first listed them: the poll goes quiet once
    // it has read them.
    ASSERT_TRUE(waitUntil([&] { return hardware.deviceIDForUID(QStringLiteral("jack:") + AudioDeviceStream::kClientName) != 0; }));
    EXPECT_TRUE(waitUntil(pollsWithoutJackReads));

    // Another client's ports come and go: the server tells the stream's client, the list follows.
    // A client going tells of its ports' going as it deactivates, while the server still lists
    // them until its close, which tells nothing of them: the list read at the first news still
    // holds the client, and the close must be heard all the same.
    {
        VisitingClient visitor("visitor");
        ASSERT_TRUE(visitor.isActive());
        EXPECT_TRUE(waitUntil([&] { return hardware.deviceIDForUID("jack:visitor") != 0; }));
        EXPECT_TRUE(waitUntil(pollsWithoutJackReads));
        const unsigned long jackReads = hardware.jackReadCount();
        visitor.deactivate();
        ASSERT_TRUE(waitUntil([&] { return hardware.jackReadCount() > jackReads; }));
        EXPECT_TRUE(waitUntil(pollsWithoutJackReads));
        EXPECT_NE(hardware.deviceIDForUID("jack:visitor"), 0u) << "its ports are there until it closes";
    }
    EXPECT_TRUE(waitUntil([&] { return hardware.deviceIDForUID("jack:visitor") == 0; }));
    EXPECT_TRUE(waitUntil(pollsWithoutJackReads));

    stream.stop();
    EXPECT_FALSE(pollsWithoutJackReads());
    hardware.setPollingInterval(1000);
}

TEST(AudioDeviceStream, PlaysWhatItRendersSampleForSample)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    SignalSource source;
    AudioDeviceStream stream(AudioDeviceStream::Direction::Output);
    stream.setRenderProc(&SignalSource::render, &source);
    ASSERT_EQ(stream.start(), noErr) << stream.errorText().toStdString();
    EXPECT_EQ(stream.deviceSampleRate(), 44100u);

    JackRecorder recorder(AudioDeviceStream::kClientName, 44100);
    ASSERT_TRUE(recorder.connect());
    ASSERT_TRUE(waitUntil([&] { return recorder.frames() >= 22050; }));
    const size_t count = recorder.frames(); // before the stop, so no silence after it
    stream.stop();

    // From the first cycle the connection carried (the cycle it was made in may be silent),
    // every server cycle of the recording is a stretch of the signal, sample for sample;
    // the signal jumps only where the (loaded) machine made the server run cycles late, up to
    // twice for each: the recorder can read the stream's buffer before the late stream wrote
    // it (the block before, again), and the block the stream then wrote is never read.
    const auto left = compareBlocksFromFirstSound(recorder.channel(0), count, 256, patternSample, patternFrame);
    const auto right =
        compareBlocksFromFirstSound(recorder.channel(1), count, 256, negatedPattern, negatedPatternFrame);
    EXPECT_GE(left.blocks, 80u);
    EXPECT_EQ(left.badBlocks, 0u);
    EXPECT_EQ(right.badBlocks, 0u);
    EXPECT_LE(left.discontinuities, 2 * recorder.lateCyclesBetween(0, count));
}

TEST(AudioDeviceStream, ConvertsWhenTheDeviceRunsAtAnotherRate)
{
    JackTestServer server(48000);
    REQUIRE_JACK_SERVER(server);
    SignalSource source;
    source.frequency = 1000.0;
    AudioDeviceStream stream(AudioDeviceStream::Direction::Output);
    stream.setRenderProc(&SignalSource::render, &source);
    ASSERT_EQ(stream.start(), noErr) << stream.errorText().toStdString();
    EXPECT_EQ(stream.deviceSampleRate(), 48000u);

    JackRecorder recorder(AudioDeviceStream::kClientName, 48000);
    ASSERT_TRUE(recorder.connect());
    // A loaded machine may start the sound late: wait for a quarter second of it past the
    // converter's start.
    const auto soundStart = [&](size_t count) { return firstSound(recorder.channel(0), count) + 1024; };
    ASSERT_TRUE(waitUntil([&] {
        const size_t count = recorder.frames();
        return count >= 24000 && soundStart(count) + 12000 < count;
    }));
    const UInt64 rendered = source.framesRendered.load();
    const size_t count = recorder.frames();
    stream.stop();
    const size_t start = soundStart(count);
    ASSERT_LT(start + 12000, count);
    // The sine keeps its pitch: played unconverted it would be 88 Hz off. A cycle the loaded
    // server ran late jumps the sine's phase, and two such jumps in the quarter second move
    // the spectrum's peak by up to 4 Hz, hence the margin.
    EXPECT_NEAR(spectralPeak(recorder.channel(0).data() + start, 12000, 48000.0, 900, 1100), 1000.0, 10.0);
    EXPECT_GT(rendered, 0u);
}

TEST(AudioDeviceStream, CapturesWhatAnotherStreamPlays)
{
    JackTestServer server;
    REQUIRE_JACK_SERVER(server);
    struct Capture {
        std::vector<float> left = std::vector<float>(88200);
        std::atomic<size_t> frames{0};
        std::atomic<bool> armed{false};
        static void receive(void* refCon, const AudioTimeStamp*, UInt32 count, const AudioBufferList* data)
        {
            auto* capture = static_cast<Capture*>(refCon);
            if (!capture->armed.load())
                return;
            const size_t at = capture->frames.load();
            const size_t n = std::min<size_t>(count, capture->left.size() - at);
            std::memcpy(capture->left.data() + at, data->mBuffers[0].mData, n * 4);
            capture->frames = at + n;
        }
    } capture;

    // A late cycle of the server (a loaded or virtual machine has some) leaves a block or two
    // of the capture out of step through no fault of the streams: those are counted apart.
    JackXrunCounter lateCycles;
    ASSERT_TRUE(lateCycles.active());
    SignalSource source;
    AudioDeviceStream output(AudioDeviceStream::Direction::Output);
    output.setRenderProc(&SignalSource::render, &source);
    ASSERT_EQ(output.start(), noErr);
    AudioDeviceStream input(AudioDeviceStream::Direction::Input);
    input.setCaptureProc(&Capture::receive, &capture);
    ASSERT_EQ(input.start(), noErr) << input.errorText().toStdString();
    ASSERT_TRUE(jackConnectClients("Clipdeck", "Clipdeck-01"));
    // Kept from the connection on: on a loaded machine the connection can take longer than the
    // capture's length, which would then be all the dummy ports' silence.
    capture.armed = true;
    ASSERT_TRUE(waitUntil([&] { return capture.frames.load() >= 44100; }));
    // Counted before the stop: the server disconnects a client's ports before its last
    // cycles, which capture silence.
    const size_t count = capture.frames.load();
    input.stop();
    output.stop();
    // The capture starts with the silence of the dummy capture ports, then the other
    // stream's pattern follows, one server cycle at a time.
    const size_t start = firstSound(capture.left, count);
    ASSERT_LT(start + 4096, count);
    const auto result = compareBlocks(capture.left, start, count - start, 256, patternSample, patternFrame);
    EXPECT_GE(result.blocks, 16u);
    EXPECT_LE(result.badBlocks, 2u * unsigned(lateCycles.xruns()))
        << "blocks out of step: " << result.badBlocks << ", late cycles of the server: " << lateCycles.xruns();
}

TEST(AudioDeviceStream, WithoutAnyDeviceStartFailsWithAnExplanation)
{
    qputenv("JACK_DEFAULT_SERVER", "clipdeck-no-such-server");
    qputenv("JACK_NO_START_SERVER", "1");
    // Read afresh: the list as last read may still hold the device of an earlier test's server.
    AudioHardware::shared().refresh();
    if (!AudioHardware::shared().devices().empty())
        GTEST_SKIP() << "this machine has a sound system of its own";
    AudioDeviceStream stream(AudioDeviceStream::Direction::Output);
    EXPECT_EQ(stream.start(), kAudioHardwareBadDeviceError);
    EXPECT_TRUE(stream.errorText().contains("No audio output device"));
    EXPECT_FALSE(stream.isRunning());
}

TEST(AudioDeviceStream, StopsCleanlyWhenTheServerGoesAway)
{
    auto server = std::make_unique<JackTestServer>();
    REQUIRE_JACK_SERVER(*server);
    AudioHardware& hardware = AudioHardware::shared();
    const AudioObjectID id = jackSystemDevice();
    ASSERT_NE(id, 0u);
    // The regular poll a minute away: only the server's notice can tell the list in time.
    hardware.setPollingInterval(60000);
    auto watch = std::make_unique<DeviceWatch>(id);
    SignalSource source;
    AudioDeviceStream stream(AudioDeviceStream::Direction::Output);
    stream.setRenderProc(&SignalSource::render, &source);
    ASSERT_EQ(stream.start(), noErr) << stream.errorText().toStdString();
    ASSERT_TRUE(waitUntil([&] { return source.framesRendered.load() > 0; }));

    server.reset();
    // The stream notices by itself, and the device list hears of it from the server's notice,
    // not from the next poll.
    EXPECT_TRUE(waitUntil([&] { return !stream.isRunning(); }));
    EXPECT_TRUE(waitUntil([&] { return watch->died.load(); }));
    EXPECT_TRUE(stream.errorText().contains("went away")) << stream.errorText().toStdString();
    EXPECT_EQ(stream.stop(), noErr);
    watch.reset();
    EXPECT_FALSE(hardware.isAlive(id));

    // A server coming back lists the device again, and the stream starts on it.
    JackTestServer again;
    REQUIRE_JACK_SERVER(again);
    EXPECT_EQ(jackSystemDevice(), id);
    ASSERT_EQ(stream.start(), noErr) << stream.errorText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return source.framesRendered.load() > 0; }));
    stream.stop();
    hardware.setPollingInterval(1000);
}

namespace {

// A render procedure the test can hold inside a slice, as a preempted device thread is.
struct HeldSlice {
    std::atomic<bool> hold{false}, inside{false}, release{false}, left{false};

    static OSStatus render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32 frames,
                           AudioBufferList* ioData)
    {
        auto* slice = static_cast<HeldSlice*>(refCon);
        if (slice->hold.load() && !slice->left.load()) {
            slice->inside.store(true);
            while (!slice->release.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            slice->left.store(true);
        }
        for (UInt32 b = 0; b < ioData->mNumberBuffers; ++b)
            std::fill_n(static_cast<float*>(ioData->mBuffers[b].mData), frames, 0.0f);
        return noErr;
    }
};

} // namespace

// The server's end is heard on another thread of JACK's than the one rendering: a slice
// under way then goes on after the stream has learnt that its device is gone. Stopping the
// stream must wait for that slice, or it frees what the slice still uses.
TEST(AudioDeviceStream, AStopAfterTheServerEndedWaitsForTheSliceUnderWay)
{
    auto server = std::make_unique<JackTestServer>();
    REQUIRE_JACK_SERVER(*server);
    ASSERT_NE(jackSystemDevice(), 0u);
    HeldSlice slice;
    AudioDeviceStream stream(AudioDeviceStream::Direction::Output);
    stream.setRenderProc(&HeldSlice::render, &slice);
    ASSERT_EQ(stream.start(), noErr) << stream.errorText().toStdString();
    slice.hold.store(true);
    ASSERT_TRUE(waitUntil([&] { return slice.inside.load(); }));

    server.reset();
    ASSERT_TRUE(waitUntil([&] { return !stream.isRunning(); }));
    std::atomic<bool> stopped{false};
    bool leftFirst = false;
    std::thread stopper([&] {
        stream.stop();
        leftFirst = slice.left.load();
        stopped.store(true);
    });
    EXPECT_FALSE(waitUntil([&] { return stopped.load(); }, 300)) << "the stop did not wait for the slice";
    slice.release.store(true);
    stopper.join();
    EXPECT_TRUE(leftFirst) << "the stop returned before the slice under way had left";
}

TEST(AudioHardware, ARemovedListenerIsNeverCalledAgain)
{
    auto server = std::make_unique<JackTestServer>();
    REQUIRE_JACK_SERVER(*server);
    AudioHardware& hardware = AudioHardware::shared();
    ASSERT_NE(jackSystemDevice(), 0u);

    // The server's end brings several changes (the device died, the list and the defaults
    // changed). The first listener is held in its first call while another thread removes
    // it; the second removes itself from its own first call.
    struct Probe {
        std::atomic<int> calls{0}, selfRemovingCalls{0}, selfRemovingToken{0};
        std::atomic<bool> entered{false}, release{false};
    };
    auto probe = std::make_unique<Probe>(); // freed below: a late call reads freed memory
    Probe* p = probe.get();
    const int token = hardware.addListener([p](AudioHardware::Change, AudioObjectID) {
        p->calls++;
        p->entered = true;
        while (!p->release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    p->selfRemovingToken = hardware.addListener([p](AudioHardware::Change, AudioObjectID) {
        p->selfRemovingCalls++;
        AudioHardware::shared().removeListener(p->selfRemovingToken.load());
    });
    std::thread changer([&] {
        server.reset();
        hardware.refresh();
    });
    ASSERT_TRUE(waitUntil([&] { return p->entered.load(); }, 10000));
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        hardware.removeListener(token);
        removed = true;
    });
    EXPECT_FALSE(waitUntil([&] { return removed.load(); }, 300))
        << "removeListener returned while its listener was still being called";
    p->release = true;
    remover.join();
    changer.join();
    EXPECT_TRUE(removed.load());
    EXPECT_EQ(p->calls.load(), 1);
    EXPECT_EQ(p->selfRemovingCalls.load(), 1);
    probe.reset();
    JackTestServer again; // another change, heard by no one
    EXPECT_NE(jackSystemDevice(), 0u);
}

// The outputs' device work outlives the program's statics (it may be stuck in a server that
// does not answer): a start it makes as the program ends still reads the device list. The
// exit handler, made before the list, runs after the statics made later are torn down.
TEST(AudioHardwareDeathTest, TheListStillAnswersAsTheProgramsStaticsAreTornDown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] {
                AudioHardware::shared().refresh();
                AudioHardware::shared().defaultOutputDevice();
            });
            AudioHardware::shared().refresh();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
