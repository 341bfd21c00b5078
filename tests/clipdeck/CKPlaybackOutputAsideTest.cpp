// Presses of an output whose device is opened aside, as the program's is: a press while its
// server or device is gone is refused at once; one made while it starts is held, and let go
// 3 s after its own moment, or as soon as that start fails, so that it never sounds late. A
// press the output never played a frame of as its server ended is not heard at its return.
#include "clipdeck/CKPlaybackController.h"

#include "PlaybackTestSupport.h"
#include "platform/TimeSource.h"
#include "platform/UserDefaults.h"
#include "platform/devices/AudioDeviceStream.h"
#include "platform/devices/AudioHardware.h"
#include "platform/devices/HardwareOutputUnit.h"
#include "support/JackServerSocket.h"
#include "support/LogLines.h"
#include "support/QStringPrinter.h"
#include "support/SettleEventLoop.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QtGlobal>

#include <atomic>
#include <csignal>

#include <sys/types.h>
#include <unistd.h>

using namespace clipdeck::test;
using Readiness = CKPlaybackController::OutputReadiness;

namespace {

// The controller of this process is made by the first test, with its device opened aside.
class PlaybackOutputAside : public PlaybackOnDevice {
protected:
    void SetUp() override
    {
        HardwareOutputUnit::setOpensDevicesAside(true);
        PlaybackOnDevice::SetUp();
        ASSERT_TRUE(controller->outputAudioPlayer()->opensDeviceAside());
        ASSERT_TRUE(waitUntil([&] { return controller->outputReadiness() == Readiness::Plays; }))
            << controller->outputAudioPlayer()->lastErrorText().toStdString();
    }
    void TearDown() override
    {
        PlaybackOnDevice::TearDown();
        EXPECT_TRUE(HardwareOutputUnit::waitForDeviceWork(std::chrono::seconds(20)));
    }
    // Stops the output and asks for it again, as the program does when its device comes back.
    void startAgain()
    {
        controller->outputAudioPlayer()->stop();
        controller->followStoredOutputDevice();
    }
    void stopTheServerBetweenCycles();
};


TestSound namedSound(const QString& path, TestBoard* board, const QString& name)
{
    TestSound made = makeSound(path, board);
    made.sound->setName(name);
    return made;
}

// Counts the device slices begun and ended, and the thread that renders them (one stream).
std::atomic<long long> g_slicesBegun{0}, g_slicesEnded{0};
std::atomic<pid_t> g_renderThread{0};
const AudioDeviceSliceObserver kSliceCounter{[] {
                                                 g_renderThread = pid_t(::gettid());
                                                 ++g_slicesBegun;
                                             },
                                             [] { ++g_slicesEnded; }};

// The state of a process or thread, as its /proc stat tells ('T' stopped, 'S' waiting, 'R'
// running or about to).
char processState(const QString& statFile)
{
    QFile stat(statFile);
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end >= 0 && end + 2 < line.size() ? line[end + 2] : 0;
}

} // namespace

// Stops the server dead between two of its cycles: from here on no cycle runs (the one under
// way as it stopped has ended, and the render thread waits for a server that will not wake
// it), and the program has seen nothing of it.
void PlaybackOutputAside::stopTheServerBetweenCycles()
{
    // Once a slice has been counted, the slices before it (on the same thread) have ended.
    g_slicesBegun = 0;
    g_slicesEnded = 0;
    AudioDeviceStream::setSliceObserver(&kSliceCounter);
    ASSERT_TRUE(waitUntil([&] { return g_slicesBegun.load() > 0; }));
    ASSERT_EQ(::kill(server.pid(), SIGSTOP), 0);
    ASSERT_TRUE(waitUntil([&] { return processState(QStringLiteral("/proc/%1/stat").arg(server.pid())) == 'T'; }));
    const QString renderThread = QStringLiteral("/proc/self/task/%1/stat").arg(g_renderThread.load());
    ASSERT_TRUE(waitUntil([&] {
        const long long begun = g_slicesBegun.load();
        return begun == g_slicesEnded.load() && processState(renderThread) == 'S' && begun == g_slicesBegun.load();
    }));
    AudioDeviceStream::setSliceObserver(nullptr);
    ASSERT_EQ(controller->outputReadiness(), Readiness::Plays) << "the program saw the server stop";
}

TEST_F(PlaybackOutputAside, APressWhileTheServerIsGoneIsRefusedAtOnceAndAsksForTheOutput)
{
    TestSound made = makeSound(files.constant(0.25f, -0.25f, 44100), &board);
    ::kill(server.pid(), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return controller->outputReadiness() == Readiness::CannotPlay; }));

    made.sound->play();
    EXPECT_FALSE(made.sound->isPlaying());
    EXPECT_EQ(controller->numberOfPlayingSounds(), 0);
    // Asked for again, the output holds no press while that start is under way.
    made.sound->play();
    EXPECT_FALSE(made.sound->isPlaying());
    EXPECT_EQ(controller->outputReadiness(), Readiness::CannotPlay);
}

// Each way a start can leave a held press behind: its server never answers (the press goes
// once the start has had its time), or it refuses every try.
TEST_F(PlaybackOutputAside, APressHeldForAStartThatDoesNotRunIsLetGoAndNeverHeard)
{
    for (const ServerSocket::Kind kind : {ServerSocket::Silent, ServerSocket::Refusing}) {
        SCOPED_TRACE(kind == ServerSocket::Silent ? "a server that never answers" : "a server that refuses");
        TestSound made = makeSound(files.constant(0.25f, -0.25f, 44100), &board);
        {
            ManualTimeSource clock;
            const ServerSocketInPlaceOf away(server.name().toStdString(), kind);
            ASSERT_TRUE(away.ready(kind));
            startAgain();
            ASSERT_EQ(controller->outputReadiness(), Readiness::Starting);
            made.sound->play();
            EXPECT_TRUE(made.sound->isPlaying()) << "a press while the output starts was not held";
            // The start's time passes (the tries of a refusal come first).
            ASSERT_TRUE(waitUntil([&] {
                clock.advance(0.1);
                return !made.sound->isPlaying();
            }, 30000)) << "the held press was not let go";
            EXPECT_EQ(controller->numberOfPlayingSounds(), 0);
        }
        // The server takes clients again: the output runs, and nothing plays.
        startAgain();
        ASSERT_TRUE(waitUntil([&] { return controller->outputReadiness() == Readiness::Plays; }))
            << controller->outputAudioPlayer()->lastErrorText().toStdString();
        record();
        ASSERT_TRUE(recordMore(22050));
        EXPECT_EQ(findSteadyLevel(*recorder, 0, 0.25f, -0.25f, 64), -1) << "the press let go was heard";
        recorder.reset();
    }
}

// A press of a start that retries counts its limit from its own moment, not from the output's
// last try: one made as the start is asked (t = 0) is let go at 3 s, though a try came at
// 2.6 s; one made at 2.5 s is let go at 5.5 s, though the output is still trying. The clock
// moves while a try is under way, and a refusal is taken in where the test says.
TEST_F(PlaybackOutputAside, EachHeldPressIsLetGoThreeSecondsAfterItsOwnMomentWhileTheStartRetries)
{
    TestSound first = namedSound(files.constant(0.25f, -0.25f, 44100 * 30), &board, QStringLiteral("First"));
    TestSound second = namedSound(files.constant(0.125f, -0.125f, 44100 * 30), &board, QStringLiteral("Second"));
    ZEPAudioPlayer* output = controller->outputAudioPlayer();
    const LogLines log;
    {
        ManualTimeSource clock;
        const double asked = clock.now();
        const auto at = [&](double seconds) { clock.advance(asked + seconds - clock.now()); };
        // The try under way is refused once the test takes its answer in: the next comes
        // 0.05 s later for each try made.
        const auto refused = [&] { return waitUntil([&] { return !output->isStarting(); }); };
        const ServerSocketInPlaceOf refusing(server.name().toStdString(), ServerSocket::Refusing);
        ASSERT_TRUE(refusing.ready(ServerSocket::Refusing));
        startAgain();
        first.sound->play();
        ASSERT_TRUE(first.sound->isPlaying()) << "a press as the start is asked was not held";
        at(1.0);
        ASSERT_TRUE(refused());
        at(1.1); // the second try, at 1.05
        ASSERT_TRUE(output->isStarting());
        at(2.5);
        second.sound->play();
        ASSERT_TRUE(second.sound->isPlaying()) << "a press while the start retries was not held";
        ASSERT_TRUE(refused());
        at(2.65); // the third try, at 2.6: the output's own limit runs again from there
        ASSERT_TRUE(output->isStarting());
        at(3.0);
        EXPECT_FALSE(first.sound->isPlaying()) << "the first press was held past its limit";
        EXPECT_EQ(first.cell->calls, QStringList({"play", "stop"}));
        EXPECT_TRUE(second.sound->isPlaying()) << "the second press was let go before its limit";
        ASSERT_TRUE(refused());
        at(3.2); // the fourth and last try, at 3.15
        at(5.499);
        EXPECT_TRUE(second.sound->isPlaying()) << "the second press was let go before its limit";
        at(5.5);
        EXPECT_FALSE(second.sound->isPlaying()) << "the second press was held past its limit";
        EXPECT_EQ(controller->numberOfPlayingSounds(), 0);
        ASSERT_TRUE(refused());
    }
    for (const QString& name : {QStringLiteral("First"), QStringLiteral("Second")}) {
        const QStringList told = log.letGo(name);
        ASSERT_EQ(told.size(), 1) << name.toStdString();
        EXPECT_TRUE(told.first().contains("the output's device had not started within 3 s"))
            << told.first().toStdString();
    }
    // The server takes clients again: the output runs, and neither is heard.
    startAgain();
    ASSERT_TRUE(waitUntil([&] { return controller->outputReadiness() == Readiness::Plays; }))
        << output->lastErrorText().toStdString();
    record();
    ASSERT_TRUE(recordMore(22050));
    EXPECT_EQ(findSteadyLevel(*recorder, 0, 0.25f, -0.25f, 64), -1) << "the first press was heard";
    EXPECT_EQ(findSteadyLevel(*recorder, 0, 0.125f, -0.125f, 64), -1) << "the second press was heard";
}

// A start whose server refuses it every try lets go of what it held once its tries are spent,
// long before the presses' limit.
TEST_F(PlaybackOutputAside, APressHeldForAStartIsLetGoAsSoonAsItsTriesAreSpent)
{
    TestSound made = namedSound(files.constant(0.25f, -0.25f, 44100), &board, QStringLiteral("Held"));
    const LogLines log;
    ManualTimeSource clock;
    const double asked = clock.now();
    const ServerSocketInPlaceOf refusing(server.name().toStdString(), ServerSocket::Refusing);
    ASSERT_TRUE(refusing.ready(ServerSocket::Refusing));
    startAgain();
    made.sound->play();
    ASSERT_TRUE(made.sound->isPlaying()) << "a press while the output starts was not held";
    // The clock moves only as far as the next try once a try was refused.
    ZEPAudioPlayer* output = controller->outputAudioPlayer();
    ASSERT_TRUE(waitUntil([&] {
        if (!output->isStarting() && made.sound->isPlaying())
            clock.advance(0.05);
        return !made.sound->isPlaying();
    }));
    EXPECT_LT(clock.now() - asked, 1.0) << "the press was let go only at its limit";
    EXPECT_EQ(made.cell->calls, QStringList({"play", "stop"}));
    const QStringList told = log.letGo(QStringLiteral("Held"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains("the output could not start")) << told.first().toStdString();
}

// The output plays to a device of a server that stays (a client of it with inputs, as a
// patchbay's recorder is); the device goes away. A press then is refused at once, its cell
// unlit, and nothing of it is heard once the device is back.
TEST_F(PlaybackOutputAside, APressWhileTheDeviceIsGoneButItsServerStaysIsRefusedAndNeverHeard)
{
    auto device = std::make_unique<JackRecorder>("Clipdeck", 44100 * 10);
    AudioHardware& hardware = AudioHardware::shared();
    ASSERT_TRUE(waitUntil([&] {
        hardware.refresh();
        return hardware.deviceIDForUID("jack:recorder") != 0u;
    }));
    ASSERT_TRUE(controller->setOutputDeviceUID("jack:recorder"));
    ASSERT_TRUE(device->recordWhenConnected(5000)) << "the output did not play to the device";
    ASSERT_TRUE(waitUntil([&] { return controller->outputReadiness() == Readiness::Plays; }));

    device.reset(); // unplugged
    ASSERT_TRUE(waitUntil([&] { return hardware.deviceIDForUID("jack:recorder") == 0u; }));
    settleEventLoop(); // the program has heard of it
    TestSound made = makeSound(files.constant(0.25f, -0.25f, 44100 * 30), &board);
    made.sound->play();
    EXPECT_FALSE(made.sound->isPlaying()) << "a press while the device is gone was taken";
    EXPECT_EQ(controller->numberOfPlayingSounds(), 0);
    EXPECT_FALSE(made.cell->calls.contains("play"));

    device = std::make_unique<JackRecorder>("Clipdeck", 44100 * 10); // plugged in again
    ASSERT_TRUE(device->recordWhenConnected(30000)) << "the output did not come back to the device";
    ASSERT_TRUE(waitUntil([&] { return device->frames() >= 22050; }));
    EXPECT_EQ(findSteadyLevel(*device, 0, 0.25f, -0.25f, 64), -1) << "the press was heard at the device's return";

    UserDefaults::standardUserDefaults().removeObjectForKey(CKPlaybackController::OutputDeviceKey);
    controller->setOutputAudioDevice(nullptr);
    controller->updateOutputDevice();
}

// The server stops dead between two cycles, as one that ends does before the program hears of
// it: a press then is taken as playing, and one sound plays already. The server ends, and comes
// back under its name: the sound that played goes on, and the press, of which the output
// never played a frame, is let go when the program sees the server go, and never heard.
TEST_F(PlaybackOutputAside, APressMadeAsTheServerEndsIsNotHeardAtItsReturn)
{
    TestSound playing = namedSound(files.constant(0.125f, 0.125f, 44100 * 60), &board, QStringLiteral("Playing"));
    TestSound pressed = namedSound(files.constant(0.25f, 0.25f, 44100 * 60), &board, QStringLiteral("Pressed"));
    const LogLines log;
    record();
    playing.sound->play();
    ASSERT_TRUE(waitUntil([&] { return findSteadyLevel(*recorder, 0, 0.125f, 0.125f, 1024) >= 0; }));
    recorder.reset(); // the test's clients go before their server, as JACK wants them to

    ASSERT_NO_FATAL_FAILURE(stopTheServerBetweenCycles());
    pressed.sound->play();
    ASSERT_TRUE(pressed.sound->isPlaying()) << "the press was not taken";
    server.endAtOnce();
    EXPECT_TRUE(waitUntil([&] { return !pressed.sound->isPlaying(); })) << "the press the output never played stayed";
    EXPECT_TRUE(pressed.cell->calls.contains("stop"));
    EXPECT_TRUE(playing.sound->isPlaying()) << "the sound that played was let go";

    {
        JackTestServer again(44100, 256, true, server.name());
        REQUIRE_JACK_SERVER(again);
        recorder = std::make_unique<JackRecorder>("Clipdeck", size_t(30 * 44100));
        ASSERT_TRUE(recorder->connect(30000)) << "the output did not come back";
        ASSERT_TRUE(waitUntil([&] {
            const size_t frames = recorder->frames();
            return frames > 0 && recorder->channel(0)[frames - 1] != 0.0f;
        })) << "nothing played at the return";
        ASSERT_TRUE(recordMore(44100));
        EXPECT_GE(findSteadyLevel(*recorder, 0, 0.125f, 0.125f, 1024), 0) << "the sound that played did not go on";
        EXPECT_EQ(findSteadyLevel(*recorder, 0, 0.375f, 0.375f, 64), -1) << "the press was heard at the return";
        EXPECT_EQ(findSteadyLevel(*recorder, 0, 0.25f, 0.25f, 64), -1) << "the press was heard at the return";
        recorder.reset();
        playing.sound->stopImmediately();
        ASSERT_TRUE(waitUntil([&] { return controller->numberOfPlayingSounds() == 0; }));
        controller->outputAudioPlayer()->stop();
        EXPECT_TRUE(HardwareOutputUnit::waitForDeviceWork(std::chrono::seconds(20)));
    }
    EXPECT_EQ(log.letGo(QStringLiteral("Playing")), QStringList());
    const QStringList told = log.letGo(QStringLiteral("Pressed"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains("the output went away before it played any of it")) << told.first().toStdString();
}

// A sound server that holds its cycles back (as one does while it waits for a client that
// hangs): a press the output took as playing, of which no cycle came within 3 s, is let go
// then and told, and not heard once the cycles come again.
TEST_F(PlaybackOutputAside, APressWhoseCyclesTheServerHoldsBackFor3sIsLetGoThenAndNeverHeard)
{
    TestSound made = namedSound(files.constant(0.25f, 0.25f, 44100 * 30), &board, QStringLiteral("Held back"));
    const LogLines log;
    record();
    {
        ManualTimeSource clock;
        ASSERT_NO_FATAL_FAILURE(stopTheServerBetweenCycles());
        made.sound->play();
        ASSERT_TRUE(made.sound->isPlaying()) << "the press was not taken";
        clock.advance(2.9);
        EXPECT_TRUE(made.sound->isPlaying()) << "let go before its limit";
        clock.advance(0.1);
        EXPECT_FALSE(made.sound->isPlaying()) << "not let go at its limit";
        ASSERT_EQ(::kill(server.pid(), SIGCONT), 0);
    }
    // Its cell goes out with the output's first cycle, which takes it off the mixer.
    ASSERT_TRUE(recordMore(22050)) << "the server's cycles did not come again";
    EXPECT_EQ(made.cell->calls, QStringList({"play", "stop"}));
    EXPECT_EQ(findSteadyLevel(*recorder, 0, 0.25f, 0.25f, 64), -1) << "the press was heard late";
    const QStringList told = log.letGo(QStringLiteral("Held back"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains("the output had not played it within 3 s")) << told.first().toStdString();
}
