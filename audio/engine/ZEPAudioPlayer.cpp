/*
 * Plays one audio source on an output device by letting a hardware output unit pull slices through
 * a render callback. Each slice takes one of three routes: straight from the source, through an
 * effects graph, or through a matrix mixer that measures levels and pulls either of the first two
 * from its own callback. Control calls and the render callback share atomics for the source,
 * graph, pause, bypass and metering, and a render that wants playback to end only posts a stop
 * message. Creation builds the whole chain, but the output unit is initialized and started by
 * play() and taken down again by stop().
 */
#include "audio/engine/ZEPAudioPlayer.h"

#include "audio/engine/ZEPAudioDevice.h"
#include "audio/engine/ZEPAudioUnitBufferLists.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/audiounits/AudioComponentRegistry.h"
#include "platform/devices/HardwareOutputUnit.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Once for all players: the default output device's changes become a notification on the
// main thread.
void listenForDefaultOutputChanges()
{
    // The listener captures no player, so it does not depend on the lifetime of the one that
    // happened to install it. Players hear of the change through the notification they observe.
    static std::once_flag once;
    std::call_once(once, [] {
        AudioHardware::shared().addListener([](AudioHardware::Change change, AudioObjectID) {
            if (change == AudioHardware::Change::DefaultOutputChanged)
                NotificationCenter::defaultCenter().postOnMainThread(kZEPAudioPlayer_DefaultOutputDeviceChanged);
        });
    });
}

// Clears as many bytes as each buffer currently declares and leaves the sizes alone; buffers
// without memory are skipped.
void zeroList(AudioBufferList* list)
{
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
        if (list->mBuffers[i].mData)
            std::memset(list->mBuffers[i].mData, 0, list->mBuffers[i].mDataByteSize);
    }
}

} // namespace

ZEPAudioPlayer::ZEPAudioPlayer() = default;

std::unique_ptr<ZEPAudioPlayer> ZEPAudioPlayer::create(AudioObjectID device, ZEPAudioSource* audioSource,
                                                       const AudioStreamBasicDescription& inputDescription,
                                                       OSStatus* outStatus)
{
    std::unique_ptr<ZEPAudioPlayer> player(new ZEPAudioPlayer());
    // On failure the half-built player is destroyed when this function returns, so the destructor
    // has to cope with units that were never created.
    const OSStatus status = player->initWithDevice(device, audioSource, inputDescription);
    if (outStatus)
        *outStatus = status;
    return status == noErr ? std::move(player) : nullptr;
}

std::unique_ptr<ZEPAudioPlayer> ZEPAudioPlayer::create(ZEPAudioSource* audioSource,
                                                       const AudioStreamBasicDescription& inputDescription,
                                                       OSStatus* outStatus)
{
    // Device 0 stands for the default output device and makes the player follow its changes.
    return create(0, audioSource, inputDescription, outStatus);
}

std::unique_ptr<ZEPAudioPlayer> ZEPAudioPlayer::createWithDeviceUID(const QString& deviceUID,
                                                                    ZEPAudioSource* audioSource,
                                                                    const AudioStreamBasicDescription& inputDescription,
                                                                    OSStatus* outStatus)
{
    AudioObjectID device = 0;
    // A null UID leaves device at 0, which means the default device. A UID that cannot be resolved
    // fails the creation instead of falling back to the default.
    if (!deviceUID.isNull() && ZEPDeviceIDForUID(deviceUID, &device) != noErr) {
        if (outStatus)
            *outStatus = kAudioHardwareBadDeviceError;
        return nullptr;
    }
    return create(device, audioSource, inputDescription, outStatus);
}

OSStatus ZEPAudioPlayer::initWithDevice(AudioObjectID device, ZEPAudioSource* audioSource,
                                        const AudioStreamBasicDescription& inputDescription)
{
    listenForDefaultOutputChanges();
    mStopOnError = true;
    HardwareOutputUnit::registerComponents();
    OSStatus status = noErr;
    mOutputUnit = AudioComponentRegistry::instantiate(
        {kAudioUnitType_Output, kAudioUnitSubType_HALOutput, kAudioUnitManufacturer_System, 0, 0}, &status);
    if (!mOutputUnit)
        return status;
    setDevice(device);
    // The callback captures this without owning it, so the output unit must not report an answer
    // once the player is gone.
    if (auto* hardware = dynamic_cast<HardwareOutputUnit*>(mOutputUnit.get()))
        hardware->setStartAnswered([this](OSStatus answer) { deviceAnswered(answer); });
    if ((status = mOutputUnit->setStreamFormat(kAudioUnitScope_Input, 0, inputDescription)))
        return status;
    // Reads the format back from the unit, so that mInputDesc holds what the unit reports.
    // setupMixer() gives this format to both sides of the matrix mixer, which is why it runs
    // later.
    mOutputUnit->getStreamFormat(kAudioUnitScope_Input, 0, &mInputDesc);
    if ((status = mOutputUnit->setRenderCallback(0, {&ZEPAudioPlayer::outputCallback, this})))
        return status;
    mSampleTime = 0;
    // Scratch buffers into which burnFrames() renders audio that nobody hears.
    mPrevAudio = ZEPNewAudioBufferList(2, kPrevAudioSize);
    setAudioSource(audioSource);
    if ((status = setupMixer()))
        return status;
    // Registered last, so a player whose setup failed never reacts to a change of the default
    // device.
    NotificationCenter::defaultCenter().addObserver(this, kZEPAudioPlayer_DefaultOutputDeviceChanged, nullptr,
                                                    [this](const Notification&) { defaultOutputChanged(); });
    return noErr;
}

// Takes things down in the order of their users. The observer goes first so that no device change
// reaches a dying player, then the output unit, whose callback uses the graph and the mixer, and
// only then those two. The null tests cover a player whose initialization failed early. A running
// player goes through stop(), so the delegate, if still set, hears a status change from here.
ZEPAudioPlayer::~ZEPAudioPlayer()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    if (mOutputUnit && isRunning())
        ZEPAudioPlayer::stop();
    if (mOutputUnit)
        mOutputUnit->uninitialize();
    mEffectsGraph.reset();
    ZEPDeleteAudioBufferList(mPrevAudio);
    if (mStereoMatrixMixer)
        mStereoMatrixMixer->uninitialize();
}

// Builds the mixer used for metering: one input bus and one output bus in the player's input
// format. It is not connected to the output unit; inputCallback() renders it by hand while levels
// are enabled, and its input then comes back through meteringCallback().
OSStatus ZEPAudioPlayer::setupMixer()
{
    OSStatus status = noErr;
    mStereoMatrixMixer = AudioComponentRegistry::instantiate(
        {kAudioUnitType_Mixer, kAudioUnitSubType_MatrixMixer, kAudioUnitManufacturer_System, 0, 0}, &status);
    if (!mStereoMatrixMixer)
        return kZEPNoMatrixMixerError;
    if ((status = mStereoMatrixMixer->setElementCount(kAudioUnitScope_Input, 1)) ||
        (status = mStereoMatrixMixer->setElementCount(kAudioUnitScope_Output, 1)))
        return status;
    if ((status = mStereoMatrixMixer->setRenderCallback(0, {&ZEPAudioPlayer::meteringCallback, this})))
        return status;
    if ((status = mStereoMatrixMixer->setStreamFormat(kAudioUnitScope_Input, 0, mInputDesc)) ||
        (status = mStereoMatrixMixer->setStreamFormat(kAudioUnitScope_Output, 0, mInputDesc)))
        return status;
    // inputCallback() renders the mixer with the frame count the output unit asks for, so the
    // mixer must accept slices as large as that unit does.
    if ((status = mStereoMatrixMixer->setMaxFramesPerSlice(mOutputUnit->maxFramesPerSlice())))
        return status;
    if ((status = mStereoMatrixMixer->initialize()))
        return status;
    return setMatrixMixerVolumes(mStereoMatrixMixer.get());
}

// Opens the mixer at unit gain, with input channel i feeding output channel i modulo the number of
// outputs. The element packs the input channel in the high 16 bits and the output channel in the
// low 16, with 0xFFFF in one half addressing a whole output or input and in both halves the
// master. For stereo the crosspoints are 0x00000000 and 0x00010001; with four inputs and two
// outputs, input 3 would go to output 1 as 0x00030001.
OSStatus ZEPAudioPlayer::setMatrixMixerVolumes(AudioUnit* unit)
{
    auto channelsOf = [unit](AudioUnitScope scope, UInt32* total) {
        *total = 0;
        for (UInt32 bus = 0; bus < unit->elementCount(scope); ++bus) {
            AudioStreamBasicDescription format;
            if (unit->getStreamFormat(scope, 0, &format) != noErr)
                return false;
            *total += format.mChannelsPerFrame;
        }
        return true;
    };
    UInt32 inputs = 0, outputs = 0;
    if (!channelsOf(kAudioUnitScope_Input, &inputs) || !channelsOf(kAudioUnitScope_Output, &outputs))
        return noErr;
    unit->setParameter(0, kAudioUnitScope_Global, 0xFFFFFFFF, 1.0f);
    for (UInt32 j = 0; j < outputs; ++j)
        unit->setParameter(0, kAudioUnitScope_Global, 0xFFFF0000 | j, 1.0f);
    for (UInt32 i = 0; i < inputs; ++i) {
        unit->setParameter(0, kAudioUnitScope_Global, (i << 16) | 0xFFFF, 1.0f);
        if (outputs > 0)
            unit->setParameter(0, kAudioUnitScope_Global, (i << 16) | (i % outputs), 1.0f);
    }
    return noErr;
}

// Device 0 means follow the default device. The choice is recorded before the lookup, so when
// there is no default device now the unit keeps the one it has, and a later change of the default
// is still acted on.
void ZEPAudioPlayer::setDevice(AudioObjectID device)
{
    mUsesDefaultOutputDevice = device == 0;
    if (device == 0) {
        device = AudioHardware::shared().defaultOutputDevice();
        if (device == 0)
            return;
    }
    mOutputUnit->setProperty(kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, &device,
                             sizeof device);
}

// Asks the output unit, so a player following the default device answers with the actual device
// set on the unit rather than the 0 that was requested.
AudioObjectID ZEPAudioPlayer::device() const
{
    UInt32 device = 0;
    UInt32 size = sizeof device;
    mOutputUnit->getProperty(kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0, &device, &size);
    return device;
}

// Unlike creation, an unknown UID is ignored here: both the current device and the choice to
// follow the default stay as they were.
void ZEPAudioPlayer::setDeviceUID(const QString& uid)
{
    if (uid.isNull() || uid == QLatin1String("Default Device")) {
        setDevice(0);
        return;
    }
    AudioObjectID device = 0;
    if (ZEPDeviceIDForUID(uid, &device) != noErr || device == 0)
        return;
    setDevice(device);
}

QString ZEPAudioPlayer::deviceUID() const
{
    const auto info = AudioHardware::shared().device(device());
    return info ? info->uid : QString();
}

void ZEPAudioPlayer::defaultOutputChanged()
{
    // A player given a specific device keeps it when the default changes.
    if (mUsesDefaultOutputDevice)
        updateDefaultDevice();
}

void ZEPAudioPlayer::setAudioGraph(std::shared_ptr<ZEPAudioGraph> graph)
{
    // Publishes the raw pointer first, so that later renders pick up the new graph, or the direct
    // path when it is null. mEffectsGraph still owns the old graph at this point; replacing the
    // owner before the swap and the wait below could free a graph in the middle of its render.
    mRenderGraph.store(graph.get());
    // The old graph may still be rendering this very moment: let its render finish first.
    if (mOutputUnit->isInitialized() && mEffectsGraph && mEffectsGraph != graph) {
        mOutputUnit->uninitialize();
        mOutputUnit->initialize();
    }
    mEffectsGraph = std::move(graph);
    // The player itself becomes the graph's input, not the source; renderFrames() is where the
    // player forwards to the source and turns a pause into silence.
    setGraphInput(this);
}

OSStatus ZEPAudioPlayer::getInputDescription(AudioStreamBasicDescription* description) const
{
    return mOutputUnit->getStreamFormat(kAudioUnitScope_Input, 0, description);
}

OSStatus ZEPAudioPlayer::setInputDescription(const AudioStreamBasicDescription& description)
{
    const OSStatus status = mOutputUnit->setStreamFormat(kAudioUnitScope_Input, 0, description);
    // The stored copy changes only when the unit accepted the format, because level() relies on
    // its channel count.
    if (status == noErr)
        mOutputUnit->getStreamFormat(kAudioUnitScope_Input, 0, &mInputDesc);
    return status;
}

void ZEPAudioPlayer::announce(const char* key, bool oldValue, bool newValue)
{
    didChangeValueForKey(QString::fromLatin1(key), oldValue, newValue);
}

// Starts the graph before the output unit, so a graph that fails leaves the unit unstarted. The
// running state is taken at the beginning and again at the end, so observers are given the old and
// the new value even when starting fails.
OSStatus ZEPAudioPlayer::play()
{
    const bool wasRunning = isRunning();
    mLastErrorText.clear();
    mLastPlayMayPassLater = false;
    if (mEffectsGraph) {
        if (const OSStatus status = startGraph()) {
            announce("playing", wasRunning, isRunning());
            announce("running", wasRunning, isRunning());
            return status;
        }
    }
    // Rearms the stop request. Left set from an earlier run, the flag would swallow a stop asked
    // for in this one, and it must be cleared before the start because rendering may begin at
    // once.
    mStopMessageAlreadySent = false;
    OSStatus status = mOutputUnit->initialize();
    if (status == noErr)
        status = mOutputUnit->start();
    if (status == noErr)
        setPaused(false);
    else if (auto* hardware = dynamic_cast<HardwareOutputUnit*>(mOutputUnit.get())) {
        mLastErrorText = hardware->startErrorText();
        mLastPlayMayPassLater = hardware->startRefusalMayPass();
    }
    const bool running = isRunning();
    announce("playing", wasRunning, running);
    announce("running", wasRunning, running);
    return status;
}

// Receives the output unit's answer to a start. A refusal is announced as a fixed change from true
// to false without asking isRunning(), and the error details are stored before the announcements
// and the delegate call, so that listeners can read them. The delegate hears successful answers
// too.
void ZEPAudioPlayer::deviceAnswered(OSStatus status)
{
    if (status != noErr) {
        if (auto* hardware = dynamic_cast<HardwareOutputUnit*>(mOutputUnit.get())) {
            mLastErrorText = hardware->startErrorText();
            mLastPlayMayPassLater = hardware->startRefusalMayPass();
        }
        announce("playing", true, false);
        announce("running", true, false);
    }
    if (ZEPAudioPlayerDelegate* delegate = mDelegate.load())
        delegate->playerDeviceAnswered(this, status);
}

bool ZEPAudioPlayer::opensDeviceAside() const
{
    const auto* hardware = dynamic_cast<const HardwareOutputUnit*>(mOutputUnit.get());
    return hardware && hardware->opensDeviceAside();
}

bool ZEPAudioPlayer::isStarting() const
{
    const auto* hardware = dynamic_cast<const HardwareOutputUnit*>(mOutputUnit.get());
    return hardware && hardware->isStarting();
}

void ZEPAudioPlayer::setWaitsOnRefusingServer(bool waits)
{
    if (auto* hardware = dynamic_cast<HardwareOutputUnit*>(mOutputUnit.get()))
        hardware->setRetriesRefusals(waits);
}

// Runs all three steps even when an earlier one fails, then reports one status: the graph's first,
// then that of uninitialize, then that of stop. If only the unit's stop fails, its status is the
// one returned. Pause is cleared so that it does not carry over.
OSStatus ZEPAudioPlayer::stop()
{
    const bool wasRunning = isRunning();
    const OSStatus stopStatus = mOutputUnit->stop();
    const OSStatus uninitializeStatus = mOutputUnit->uninitialize();
    const OSStatus graphStatus = mEffectsGraph ? stopGraph() : noErr;
    setPaused(false);
    const bool running = isRunning();
    announce("playing", wasRunning, running);
    announce("running", wasRunning, running);
    if (graphStatus)
        return graphStatus;
    return uninitializeStatus ? uninitializeStatus : stopStatus;
}

// The output unit keeps running while paused, so isRunning() stays true; inputCallback() fills the
// slices with silence, pulls nothing and does not advance mFramesPlayed.
OSStatus ZEPAudioPlayer::pause()
{
    setPaused(true);
    return noErr;
}

OSStatus ZEPAudioPlayer::resume()
{
    setPaused(false);
    return noErr;
}

// The delegate is told on each call, even when the flag already had this value.
void ZEPAudioPlayer::setPaused(bool paused)
{
    mPaused.store(paused);
    statusChanged();
}

void ZEPAudioPlayer::statusChanged()
{
    if (ZEPAudioPlayerDelegate* delegate = mDelegate.load())
        delegate->playerStatusChanged(this);
}

bool ZEPAudioPlayer::isRunning() const
{
    UInt32 running = 0;
    UInt32 size = sizeof running;
    return mOutputUnit->getProperty(kAudioOutputUnitProperty_IsRunning, kAudioUnitScope_Global, 0, &running, &size) ==
               noErr &&
           running != 0;
}

// stop() uninitializes the very unit whose render is asking, so the render only posts kStopMessage
// and handleRealtimeMessage() does the stopping. The flag limits this to one accepted message
// until play() clears it.
void ZEPAudioPlayer::stopPlaybackOnMainThread()
{
    // A request the full queue did not take counts as not made: the next one is sent (a
    // render past the stop time or a dry end asks every slice), so the stop is not lost.
    if (!mStopMessageAlreadySent.exchange(true) && !sendRealtimeMessage(kStopMessage))
        mStopMessageAlreadySent.store(false);
}

void ZEPAudioPlayer::handleRealtimeMessage(uint16_t message)
{
    if (message == kStopMessage)
        stop();
}

// Sets the output unit's own volume, which applies after the matrix mixer, so the levels reported
// here do not follow it.
OSStatus ZEPAudioPlayer::setVolume(Float32 volume)
{
    return mOutputUnit->setParameter(kHALOutputParam_Volume, kAudioUnitScope_Global, 0, volume);
}

Float32 ZEPAudioPlayer::volume() const
{
    AudioUnitParameterValue value = 0;
    return mOutputUnit->getParameter(kHALOutputParam_Volume, kAudioUnitScope_Global, 0, &value) == noErr ? value : 0;
}

OSStatus ZEPAudioPlayer::setLevelsEnabled(bool enabled)
{
    const UInt32 mode = enabled ? 1 : 0;
    const OSStatus status =
        mStereoMatrixMixer->setProperty(kAudioUnitProperty_MeteringMode, kAudioUnitScope_Global, 0, &mode, sizeof mode);
    // Stores what the mixer reports rather than what was asked. The render reads this flag to
    // choose its route, and so goes through the mixer only when metering is really on.
    mLevelsEnabled.store(readLevelsEnabled());
    return status;
}

bool ZEPAudioPlayer::readLevelsEnabled() const
{
    UInt32 mode = 0;
    UInt32 size = sizeof mode;
    return mStereoMatrixMixer->getProperty(kAudioUnitProperty_MeteringMode, kAudioUnitScope_Global, 0, &mode, &size) ==
               noErr &&
           mode != 0;
}

// Reads a meter of the mixer's output and turns decibels into a linear value: 0 dB gives 0.999999,
// -20 dB about 0.099999, and -120 dB about 0. The small subtraction makes still lower levels come
// out slightly negative. The answer is 0 when nothing plays or the format has no channels.
Float32 ZEPAudioPlayer::level(AudioUnitParameterID parameter, AudioUnitElement element) const
{
    if (!isPlaying() || mInputDesc.mChannelsPerFrame == 0)
        return 0;
    if (element > 0 && mInputDesc.mChannelsPerFrame < 2)
        element = 0; // a mono input's right level is its left one
    AudioUnitParameterValue decibels = 0;
    if (mStereoMatrixMixer->getParameter(parameter, kAudioUnitScope_Output, element, &decibels) != noErr)
        return decibels;
    return std::pow(10.0f, decibels * 0.05f) - 0.000001f;
}

Float32 ZEPAudioPlayer::leftLevel() const { return level(3000, 0); }
Float32 ZEPAudioPlayer::rightLevel() const { return level(3000, 1); }
Float32 ZEPAudioPlayer::leftPeakLevel() const { return level(4000, 0); }
Float32 ZEPAudioPlayer::rightPeakLevel() const { return level(4000, 1); }

OSStatus ZEPAudioPlayer::lastRenderError() const
{
    OSStatus error = noErr;
    UInt32 size = sizeof error;
    if (mOutputUnit->getProperty(kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0, &error, &size) != noErr)
        return noErr;
    return error;
}

// Pushes frames through the graph and throws the result away, in chunks of at most 512: 1200
// frames become 512, 512 and 176. Without a graph it does nothing, and the source is not advanced.
void ZEPAudioPlayer::burnFrames(UInt32 frames)
{
    if (!mEffectsGraph)
        return;
    AudioTimeStamp time;
    time.mFlags = kAudioTimeStampSampleTimeValid;
    while (frames > 0) {
        UInt32 chunk = std::min<UInt32>(frames, 512);
        // The byte sizes are restored before each chunk because a render may have shrunk them,
        // which would leave the next one too little room.
        for (UInt32 b = 0; b < mPrevAudio->mNumberBuffers; ++b)
            mPrevAudio->mBuffers[b].mDataByteSize = kPrevAudioSize;
        AudioUnitRenderActionFlags flags = 0;
        const OSStatus status = renderGraph(&chunk, mPrevAudio, &flags, &time);
        time.mSampleTime += chunk;
        // renderGraph() may change chunk, so the subtraction is capped to keep the unsigned count
        // from wrapping below zero.
        frames -= std::min(frames, chunk);
        // A graph that yields nothing would otherwise keep this loop running forever.
        if (status != noErr || chunk == 0)
            break;
    }
}

// The point where audio is taken from the source. With no source, or while paused, it delivers
// silence with noErr and leaves the frame count as asked; a failing source also gives silence, but
// its status is passed on so that inputCallback() can stop playback. On success the source's own
// frame count goes back to the caller, which uses it to notice the end.
OSStatus ZEPAudioPlayer::renderFrames(UInt32* frames, AudioBufferList* ioData, AudioUnitRenderActionFlags* renderFlags,
                                      const AudioTimeStamp* timeStamp, void*)
{
    ZEPAudioSource* source = mAudioSource.load(std::memory_order_acquire);
    OSStatus status = noErr;
    if (source && !mPaused.load(std::memory_order_relaxed)) {
        status = source->renderFrames(frames, ioData, renderFlags, timeStamp, this);
        if (status == noErr)
            return noErr;
    }
    zeroList(ioData);
    if (renderFlags)
        *renderFlags |= kAudioUnitRenderAction_OutputIsSilence;
    return status;
}

// Chooses the graph or the direct path and runs the countdown after which the graph is bypassed.
// With 1000 frames to go and slices of 512, the first leaves 488; the second falls below zero, so
// the count becomes 0 and the bypass is set. The slice that reaches the end is still rendered by
// the graph, and the direct path begins with the next. A count of 0 means that no bypass is
// pending.
OSStatus ZEPAudioPlayer::renderSourceOrGraph(UInt32* frames, AudioBufferList* ioData,
                                             AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp)
{
    ZEPAudioGraph* graph = mRenderGraph.load(std::memory_order_acquire);
    if (!graph || mBypassGraph.load(std::memory_order_relaxed))
        return renderFrames(frames, ioData, flags, timeStamp, this);
    const SInt64 untilBypass = mFramesUntilBypass.load(std::memory_order_relaxed);
    const OSStatus status = renderGraph(frames, ioData, flags, timeStamp);
    if (untilBypass > 0) {
        const SInt64 left = untilBypass - SInt64(*frames);
        mFramesUntilBypass.store(left > 0 ? left : 0, std::memory_order_relaxed);
        if (left <= 0)
            mBypassGraph.store(true, std::memory_order_relaxed);
    }
    return status;
}

// Renders one slice by the route currently in force and decides whether playback should end. It
// runs on the render thread, so it requests the stop by message instead of calling stop().
OSStatus ZEPAudioPlayer::inputCallback(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32,
                                       UInt32 frames, AudioBufferList* ioData)
{
    // G counts the graph path, D the direct path; the metering path counts the frames asked.
    UInt32 graphFrames = frames;
    UInt32 directFrames = frames;
    OSStatus status = noErr;
    if (mPaused.load(std::memory_order_relaxed)) {
        zeroList(ioData);
    } else {
        if (mLevelsEnabled.load(std::memory_order_relaxed)) {
            // The mixer pulls its input through meteringCallback(), which picks graph or source
            // itself, so metering does not change what is heard upstream of it.
            status = mStereoMatrixMixer->render(flags, timeStamp, 0, frames, ioData);
        } else if (!mRenderGraph.load(std::memory_order_acquire) || mBypassGraph.load(std::memory_order_relaxed)) {
            status = renderFrames(&directFrames, ioData, flags, timeStamp, this);
        } else {
            status = renderSourceOrGraph(&graphFrames, ioData, flags, timeStamp);
        }
        // Added, not stored: an owner that resets the count meanwhile keeps its reset.
        mFramesPlayed.fetch_add(graphFrames, std::memory_order_relaxed);
    }
    // When errors are not to stop playback, the status is still returned, and outputCallback()
    // replaces just this slice with silence.
    if (status != noErr && mStopOnError.load(std::memory_order_relaxed)) {
        stopPlaybackOnMainThread();
        return status;
    }
    // The direct source has run dry when it reports no frames and has also emptied the first
    // buffer. The other routes and a pause leave directFrames at the count asked, so silence from
    // a paused player is not taken for the end.
    if (directFrames == 0 && ioData->mBuffers[0].mDataByteSize == 0)
        stopPlaybackOnMainThread();
    return status;
}

// The output unit's entry into the player, which initWithDevice() passed as refCon. Without a
// source the slice is silent and succeeds, so playback goes on waiting for one and neither the
// graph nor the frame count advances. After an error the buffers are cleared, since a failed
// render may have left them partly written.
OSStatus ZEPAudioPlayer::outputCallback(void* refCon, AudioUnitRenderActionFlags* flags,
                                        const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                        AudioBufferList* ioData)
{
    auto* player = static_cast<ZEPAudioPlayer*>(refCon);
    if (!player->mAudioSource.load(std::memory_order_acquire)) {
        *flags |= kAudioUnitRenderAction_OutputIsSilence;
        zeroList(ioData);
        return noErr;
    }
    const OSStatus status = player->inputCallback(flags, timeStamp, bus, frames, ioData);
    if (status != noErr) {
        *flags |= kAudioUnitRenderAction_OutputIsSilence;
        zeroList(ioData);
    }
    return status;
}

OSStatus ZEPAudioPlayer::meteringCallback(void* refCon, AudioUnitRenderActionFlags* flags,
                                          const AudioTimeStamp* timeStamp, UInt32, UInt32 frames,
                                          AudioBufferList* ioData)
{
    auto* player = static_cast<ZEPAudioPlayer*>(refCon);
    // A local copy: if the graph or source changes the count, inputCallback() does not see it, and
    // metered slices are counted at the size asked.
    UInt32 count = frames;
    return player->renderSourceOrGraph(&count, ioData, flags, timeStamp);
}
