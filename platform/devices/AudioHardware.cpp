#include "platform/devices/AudioHardware.h"

#include "platform/devices/DeviceListing.h"
#include "platform/devices/JackDeviceLister.h"
#include "platform/devices/SoundLibraryMessages.h"
#include "platform/ThreadName.h"

#include <rtaudio/RtAudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// A JACK listing takes a few milliseconds; this bound is for a machine at full load.
constexpr int kJackListingTimeoutMs = 5000;
// While a server is ending a listing that hangs on it is given up sooner: another follows.
constexpr int kEndingJackListingTimeoutMs = 1000;

// The sound systems in order of preference.
const RtAudio::Api kApis[] = {RtAudio::UNIX_JACK, RtAudio::LINUX_PULSE, RtAudio::LINUX_ALSA};

bool isCompiled(RtAudio::Api api)
{
    std::vector<RtAudio::Api> compiled;
    RtAudio::getCompiledApi(compiled);
    return std::find(compiled.begin(), compiled.end(), api) != compiled.end();
}

} // namespace

AudioHardware& AudioHardware::shared()
{
    // Never destroyed: the device work of the outputs (HardwareOutputUnit), itself never
    // destroyed, may still start a stream that reads the list while the program's statics
    // are torn down. Only the polling ends with them.
    static AudioHardware* hardware = new AudioHardware;
    static const struct PollingEnd {
        AudioHardware* hardware;
        ~PollingEnd() { hardware->endPolling(); }
    } pollingEnd{hardware};
    return *hardware;
}

void AudioHardware::endPolling()
{
    {
        std::lock_guard lock(pollMutex_);
        stopPolling_ = true;
    }
    pollWake_.notify_all();
    if (poller_.joinable())
        poller_.join();
}

AudioObjectID AudioHardware::idForUID(const QString& uid)
{
    std::lock_guard lock(mutex_);
    auto it = ids_.find(uid);
    if (it != ids_.end())
        return it->second;
    const AudioObjectID id = nextID_++;
    ids_.emplace(uid, id);
    return id;
}

AudioHardware::Snapshot AudioHardware::enumerate(bool jackToo)
{
    silenceSoundLibraryMessages();
    Snapshot snapshot;
    std::vector<AudioHardwareDevice> previous;
    {
        std::lock_guard lock(mutex_);
        previous = current_.devices;
    }
    for (RtAudio::Api api : kApis) {
        if (!isCompiled(api))
            continue;
        const QString apiName = QString::fromStdString(RtAudio::getApiName(api));
        std::optional<DeviceListing> listing;
        if (api == RtAudio::UNIX_JACK) {
            const bool ending = endingDevice_.load() != 0;
            if (jackToo || ending || !jackListed_ || jackWatchers_.load() == 0) {
                listing = listJackDevicesInChildProcess(ending ? kEndingJackListingTimeoutMs : kJackListingTimeoutMs);
                jackListed_ = listing.has_value();
                jackReads_.fetch_add(1);
            }
        } else {
            const auto now = std::chrono::steady_clock::now();
            const auto relist = absentRelistAt_.find(int(api));
            if (!jackToo && relist != absentRelistAt_.end() && now < relist->second)
                continue; // it listed nothing at its last look, and nothing is kept of it
            listing = listDevices(api);
            if (listing->devices.empty())
                absentRelistAt_[int(api)] = now + std::chrono::milliseconds(kAbsentSystemRelistMs);
            else
                absentRelistAt_.erase(int(api));
        }
        if (!listing) {
            // The lister did not answer in time (a server ending, a machine at full load), a
            // live server refused its client, or the server told a client of ours of no
            // change: its devices stay as they were.
            for (const auto& device : previous) {
                if (device.api == apiName)
                    snapshot.devices.push_back(device);
            }
            continue;
        }
        for (const ListedDevice& info : listing->devices) {
            AudioHardwareDevice device;
            device.api = apiName;
            device.name = QString::fromStdString(info.name);
            device.uid = apiName + ":" + device.name;
            device.id = idForUID(device.uid);
            if (info.probed) {
                device.outputChannels = info.outputChannels;
                device.inputChannels = info.inputChannels;
                device.sampleRates = info.sampleRates;
                device.preferredSampleRate = info.preferredSampleRate;
            } else {
                // A device busy with our own stream cannot be probed: keep what was known.
                auto known = std::find_if(previous.begin(), previous.end(),
                                          [&](const AudioHardwareDevice& d) { return d.uid == device.uid; });
                if (known != previous.end())
                    device = *known;
            }
            if (info.index == listing->defaultOutput && device.outputChannels > 0 && snapshot.defaultOutput == 0)
                snapshot.defaultOutput = device.id;
            if (info.index == listing->defaultInput && device.inputChannels > 0 && snapshot.defaultInput == 0)
                snapshot.defaultInput = device.id;
            snapshot.devices.push_back(device);
        }
    }
    // A preferred system without a default of its own still gives one.
    for (const auto& device : snapshot.devices) {
        if (snapshot.defaultOutput == 0 && device.outputChannels > 0)
            snapshot.defaultOutput = device.id;
        if (snapshot.defaultInput == 0 && device.inputChannels > 0)
            snapshot.defaultInput = device.id;
    }
    return snapshot;
}

void AudioHardware::ensureLoaded()
{
    bool loaded;
    {
        std::lock_guard lock(mutex_);
        loaded = loaded_;
    }
    if (!loaded) {
        if (answersFromLastRead_.load()) {
            // The polling thread's first read (addListener() starts it), asked for once: the
            // queries made while it runs wait for that read, not for another after it, which
            // would open a client on the JACK server as the output opens its own.
            if (!firstReadAsked_.exchange(true))
                refreshSoon();
            return;
        }
        refresh();
        return;
    }
    // A list told of a change is read again by the polling thread, which refreshSoon() woke:
    // a caller (the main thread, which delivers key and MIDI presses) answers from the list
    // as last read rather than wait for a JACK listing, a child process that opens a client
    // on the server and takes up to seconds on a loaded machine. With no polling thread the
    // caller reads it.
    if (stale_.load()) {
        bool polling;
        {
            std::lock_guard lock(pollMutex_);
            polling = poller_.joinable() && !stopPolling_;
        }
        if (!polling && !answersFromLastRead_.load())
            refresh();
    }
}

void AudioHardware::refreshSoon() noexcept
{
    stale_.store(true);
    pollWake_.notify_all();
}

void AudioHardware::jackWatchStarted() noexcept
{
    jackWatchers_.fetch_add(1);
    refreshSoon(); // what changed before the watch began
}

void AudioHardware::jackWatchEnded() noexcept { jackWatchers_.fetch_sub(1); }

void AudioHardware::jackClientWent(const char* name) noexcept
{
    if (name && std::strncmp(name, kJackDeviceListerClientName, std::strlen(kJackDeviceListerClientName)) == 0)
        return;
    refreshSoon();
}

void AudioHardware::deviceEnded(AudioObjectID id) noexcept
{
    endingDeadline_.store(std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndingRereadLimitMs));
    endingDevice_.store(id);
    refreshSoon();
}

void AudioHardware::refresh() { read(true); }

void AudioHardware::setAnswersFromLastRead(bool fromLastRead) { answersFromLastRead_.store(fromLastRead); }

void AudioHardware::read(bool jackToo)
{
    static std::mutex refreshMutex;
    std::lock_guard refreshing(refreshMutex);
    jackToo = stale_.exchange(false) || jackToo;
    Snapshot fresh = enumerate(jackToo);

    std::vector<std::pair<Change, AudioObjectID>> changes;
    {
        std::lock_guard lock(mutex_);
        // The first read tells what it found where callers were answered before it.
        if (loaded_ || answersFromLastRead_.load()) {
            std::set<AudioObjectID> before, after;
            for (const auto& d : current_.devices)
                before.insert(d.id);
            for (const auto& d : fresh.devices)
                after.insert(d.id);
            for (AudioObjectID id : before) {
                if (!after.count(id))
                    changes.emplace_back(Change::DeviceDied, id);
            }
            // The first read is told even when it found nothing: callers learn that it was made.
            if (before != after || !loaded_)
                changes.emplace_back(Change::DevicesChanged, 0);
            // Defaults are told only as they change from a default read: a stream that started
            // before the first read found its default itself, and a move there would restart it.
            if (loaded_ && fresh.defaultOutput != current_.defaultOutput)
                changes.emplace_back(Change::DefaultOutputChanged, fresh.defaultOutput);
            if (loaded_ && fresh.defaultInput != current_.defaultInput)
                changes.emplace_back(Change::DefaultInputChanged, fresh.defaultInput);
        }
        current_ = std::move(fresh);
        loaded_ = true;
        noteEndingDeviceLocked();
    }
    reads_.fetch_add(1);
    if (changes.empty())
        return;
    std::vector<int> tokens;
    {
        std::lock_guard lock(listenersMutex_);
        for (const auto& entry : listeners_)
            tokens.push_back(entry.first);
    }
    for (const auto& [change, id] : changes) {
        for (int token : tokens) {
            std::shared_ptr<Listener> listener;
            {
                std::lock_guard lock(listenersMutex_);
                const auto it = listeners_.find(token);
                if (it == listeners_.end())
                    continue; // removed meanwhile
                listener = it->second;
                callingToken_ = token;
                callingThread_ = std::this_thread::get_id();
            }
            (*listener)(change, id);
            {
                std::lock_guard lock(listenersMutex_);
                callingToken_ = 0;
                callingThread_ = {};
            }
            listenerReturned_.notify_all();
        }
    }
}

void AudioHardware::noteEndingDeviceLocked()
{
    AudioObjectID ending = endingDevice_.load();
    if (ending == 0)
        return;
    const bool listed = std::any_of(current_.devices.begin(), current_.devices.end(),
                                    [&](const AudioHardwareDevice& d) { return d.id == ending; });
    if (!listed || std::chrono::steady_clock::now() >= endingDeadline_.load())
        endingDevice_.compare_exchange_strong(ending, 0); // a newer ending stays
}

std::vector<AudioHardwareDevice> AudioHardware::devices()
{
    ensureLoaded();
    std::lock_guard lock(mutex_);
    return current_.devices;
}

std::optional<AudioHardwareDevice> AudioHardware::device(AudioObjectID id)
{
    ensureLoaded();
    std::lock_guard lock(mutex_);
    for (const auto& d : current_.devices) {
        if (d.id == id)
            return d;
    }
    return std::nullopt;
}

AudioObjectID AudioHardware::defaultOutputDevice()
{
    ensureLoaded();
    std::lock_guard lock(mutex_);
    return current_.defaultOutput;
}

AudioObjectID AudioHardware::defaultInputDevice()
{
    ensureLoaded();
    std::lock_guard lock(mutex_);
    return current_.defaultInput;
}

AudioObjectID AudioHardware::deviceIDForUID(const QString& uid)
{
    ensureLoaded();
    std::lock_guard lock(mutex_);
    for (const auto& d : current_.devices) {
        if (d.uid == uid)
            return d.id;
    }
    return 0;
}

bool AudioHardware::isAlive(AudioObjectID id) { return id != 0 && device(id).has_value(); }

int AudioHardware::addListener(Listener listener)
{
    ensureLoaded();
    int token;
    {
        std::lock_guard lock(listenersMutex_);
        token = nextToken_++;
        listeners_.emplace(token, std::make_shared<Listener>(std::move(listener)));
    }
    std::lock_guard lock(pollMutex_);
    startPollingLocked();
    return token;
}

void AudioHardware::removeListener(int token)
{
    std::unique_lock lock(listenersMutex_);
    listeners_.erase(token);
    // A call of it on another thread may have begun before the erase: it ends first.
    listenerReturned_.wait(lock, [&] {
        return callingToken_ != token || callingThread_ == std::this_thread::get_id();
    });
}

void AudioHardware::setPollingInterval(int milliseconds)
{
    intervalMs_ = std::max(1, milliseconds);
    pollWake_.notify_all();
}

void AudioHardware::startPollingLocked()
{
    if (!poller_.joinable())
        poller_ = std::thread([this] {
            ThreadName::setCurrent("device watch");
            pollLoop();
        });
}

void AudioHardware::pollLoop()
{
    std::unique_lock lock(pollMutex_);
    while (!stopPolling_) {
        // While an ending server still lists its device, the list is read again shortly.
        const auto currentWaitMs = [this] { return endingDevice_.load() != 0 ? kEndingRereadMs : intervalMs_.load(); };
        const int waitMs = currentWaitMs();
        const bool woken = pollWake_.wait_for(lock, std::chrono::milliseconds(waitMs), [&] {
            return stopPolling_ || stale_.load() || currentWaitMs() != waitMs;
        });
        if (stopPolling_)
            break;
        if (woken && !stale_.load())
            continue; // only the interval changed: the wait starts anew
        lock.unlock();
        read(false);
        lock.lock();
    }
}

QString AudioHardware::noOutputDeviceExplanation()
{
    return QStringLiteral(
        "No audio output device was found: no JACK server is running, no PulseAudio server answers, "
        "and ALSA lists no sound card. Start a JACK or PulseAudio server, or connect a sound card.");
}
