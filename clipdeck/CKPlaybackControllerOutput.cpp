// The output device of the playback controller: the chosen device, the device list's
// changes (handed from the device polling thread to the main thread) and the following of
// the stored device when it is unplugged and comes back.
#include "clipdeck/CKPlaybackController.h"

#include "audio/editor/CKAudioFileEditor.h"
#include "audio/engine/ZEPAudioDevice.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <limits>
#include <utility>

CKPlaybackController::OutputReadiness CKPlaybackController::outputReadiness() const
{
    const bool starting = mOutputPlayer->isStarting();
    if (mOutputPlayer->isRunning() && !starting && !mOutputDeviceLost)
        return OutputReadiness::Plays;
    if (mOutputAwaitsDeviceList) // bounded by the list's own read
        return OutputReadiness::Starting;
    // The start's limit timer runs from the program's ask until the output answers that it
    // runs, or the limit has passed: while it runs, presses are held.
    const bool asked = starting || mOutputRetryTimer.isActive();
    if (asked && !mOutputProbing && mOutputStartLimitTimer.isActive())
        return OutputReadiness::Starting;
    return OutputReadiness::CannotPlay;
}

void CKPlaybackController::outputAsked()
{
    mOutputProbing = false;
    mOutputStartLimitTimer.start(kOutputStartLimit);
}

void CKPlaybackController::dropHeldSounds()
{
    // Copied: a stop takes its entry out of the list.
    for (const PlayingSound& entry : std::vector<PlayingSound>(mPlaying)) {
        if (entry.held)
            letGoUnlessBegun(entry, "the output could not start");
    }
}

void CKPlaybackController::setPressLimitTimer()
{
    double due = std::numeric_limits<double>::infinity();
    for (const PlayingSound& entry : mPlaying) {
        if (entry.watched)
            due = std::min(due, entry.pressedAt + kHoldLimit);
    }
    pressLimit_.setFor(due);
}

void CKPlaybackController::pressesReachedTheirLimit()
{
    const double due = pressLimit_.due();
    const char* why = whatHoldsPresses();
    for (const PlayingSound& entry : std::vector<PlayingSound>(mPlaying)) {
        if (entry.watched && entry.pressedAt + kHoldLimit <= due)
            letGoUnlessBegun(entry, why);
    }
    for (PlayingSound& entry : mPlaying) {
        if (entry.pressedAt + kHoldLimit <= due)
            entry.watched = false; // begun by the output in time
    }
    setPressLimitTimer();
}

bool CKPlaybackController::letGoUnlessBegun(const PlayingSound& entry, const char* why)
{
    if (!entry.feed->letGoUnlessBegun())
        return false;
    tellPressLetGo(*entry.sound, why);
    endPlaying(entry.sound.get(), &CKPlaybackController::stopSoundImmediately);
    return true;
}

void CKPlaybackController::letGoSoundsTheOutputNeverPlayed()
{
    for (const PlayingSound& entry : std::vector<PlayingSound>(mPlaying)) {
        if (!entry.held)
            letGoUnlessBegun(entry, "the output went away before it played any of it");
    }
}

const char* CKPlaybackController::whatHoldsPresses() const
{
    if (mOutputAwaitsDeviceList)
        return "the first reading of the device list, which the output waits for, had not ended within 3 s of it";
    if (mOutputPlayer->isStarting() || mOutputRetryTimer.isActive())
        return "the output's device had not started within 3 s of it";
    return "the output had not played it within 3 s of it";
}

std::vector<CKPlaybackController::OutputDeviceInfo> CKPlaybackController::outputDevices()
{
    std::vector<OutputDeviceInfo> devices;
    for (const auto& device : ZEPAudioDevice::outputAudioDevices())
        devices.push_back({device->uid(), device->name()});
    return devices;
}

QString CKPlaybackController::defaultOutputDeviceUID()
{
    const auto device = ZEPAudioDevice::defaultOutputDevice();
    return device ? device->uid() : QString();
}

bool CKPlaybackController::isDevicePresent(const QString& uid)
{
    const auto device = ZEPAudioDevice::audioDeviceWithDeviceUID(uid);
    return device && !device->uid().isEmpty();
}

QString CKPlaybackController::outputDeviceUID() const { return mOutputDevice ? mOutputDevice->uid() : QString(); }

bool CKPlaybackController::outputDeviceIsGone() const { return mOutputDevice && mOutputDevice->uid().isEmpty(); }

bool CKPlaybackController::setOutputDeviceUID(const QString& uid)
{
    auto device = ZEPAudioDevice::audioDeviceWithDeviceUID(uid);
    if (!device)
        return false;
    setOutputAudioDevice(std::move(device));
    updateOutputDevice();
    return true;
}

void CKPlaybackController::setOutputAudioDevice(std::shared_ptr<ZEPAudioDevice> device)
{
    mOutputDevice = std::move(device);
    moveOutputTo(mOutputDevice ? mOutputDevice->audioDeviceID() : 0);
}

void CKPlaybackController::moveOutputTo(AudioObjectID device)
{
    const bool wasRunning = mOutputPlayer->isRunning();
    if (wasRunning)
        outputAsked(); // it starts again there
    mOutputPlayer->setDevice(device);
    // The move starts the output on the new device with one request: a sound server that
    // refused it for a moment is asked again by the output's own retries.
    if (wasRunning && !mOutputPlayer->isRunning())
        restartOutput();
}

void CKPlaybackController::updateOutputDevice()
{
    const AudioObjectID wanted = mOutputDevice ? mOutputDevice->audioDeviceID() : 0;
    if (mOutputPlayer->device() != wanted || (wanted == 0) != mOutputPlayer->usesDefaultOutputDevice())
        moveOutputTo(wanted);
    UserDefaults::standardUserDefaults().setObject(mOutputDevice ? QVariant(mOutputDevice->uid()) : QVariant(),
                                                   OutputDeviceKey);
}

void CKPlaybackController::listenForDeviceChanges()
{
    // The listener runs on the polling thread: it only hands each change to the main thread.
    mDeviceListenerToken = AudioHardware::shared().addListener([this](AudioHardware::Change change, AudioObjectID id) {
        switch (change) {
        case AudioHardware::Change::DevicesChanged:
            mainthread::post([this] {
                emit outputDevicesChanged();
                followStoredOutputDevice();
            });
            break;
        case AudioHardware::Change::DefaultOutputChanged:
            mainthread::post([this] {
                emit defaultOutputChanged();
                followStoredOutputDevice();
            });
            break;
        case AudioHardware::Change::DeviceDied:
            mainthread::post([this, id] { outputDeviceDied(id); });
            break;
        case AudioHardware::Change::DefaultInputChanged:
            break;
        }
    });
}

void CKPlaybackController::outputDeviceDied(AudioObjectID device)
{
    if (device == 0 || device != mOutputPlayer->device())
        return;
    if (!std::exchange(mOutputDeviceLost, true))
        qWarning("The output device went away: presses are refused until it is back.");
    letGoSoundsTheOutputNeverPlayed();
}

void CKPlaybackController::followStoredOutputDevice()
{
    if (mTerminating)
        return;
    const QString uid = UserDefaults::standardUserDefaults().stringForKey(OutputDeviceKey);
    AudioHardware& hardware = AudioHardware::shared();
    const AudioObjectID wanted = uid.isEmpty() ? hardware.defaultOutputDevice() : hardware.deviceIDForUID(uid);
    const bool firstList = std::exchange(mOutputAwaitsDeviceList, false);
    if (wanted == 0) {
        // Not there (yet): the output stays where it is. Its first start says why it cannot play.
        if (firstList && !mOutputPlayer->isRunning())
            startOutput();
        return;
    }
    if (!uid.isEmpty() && !mOutputDevice)
        mOutputDevice = ZEPAudioDevice::audioDeviceWithDeviceID(wanted); // listed only now
    const bool elsewhere = mOutputPlayer->device() != wanted;
    if (!elsewhere && !mOutputDeviceLost && mOutputPlayer->isRunning())
        return;
    if (mOutputPlayer->isRunning())
        outputAsked(); // a move starts it again
    if (!uid.isEmpty()) {
        mOutputDevice = ZEPAudioDevice::audioDeviceWithDeviceID(wanted);
        mOutputPlayer->setDevice(wanted);
    } else {
        mOutputPlayer->setDevice(0);
    }
    // A stream on a device that went away still counts as running: it is started afresh.
    if (mOutputDeviceLost || !mOutputPlayer->isRunning())
        restartOutput();
    mOutputDeviceLost = false;
}

void CKPlaybackController::restartOutput(int retry)
{
    // The player forgets its pause when its device goes away: the pause asked for holds, and
    // "paused" (which counts only while the output runs) is announced when it shows again.
    const bool pausedBefore = paused();
    const bool wasPaused = mOutputPlayer->isPaused() || mPauseWanted;
    mOutputPlayer->stop();
    letGoSoundsTheOutputNeverPlayed();
    if (const OSStatus status = startOutput(retry))
        qWarning("The output does not run (%d): %s", int(status), qPrintable(mOutputPlayer->lastErrorText()));
    if (wasPaused)
        mOutputPlayer->pause();
    if (paused() != pausedBefore)
        didChangeValueForKey(QStringLiteral("paused"), pausedBefore, paused(), &CKPlaybackController::pausedChanged);
}
