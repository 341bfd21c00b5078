#include "platform/devices/HardwareOutputUnit.h"

#include "platform/CallbackGate.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/audiounits/AudioComponentRegistry.h"

#include <algorithm>
#include <future>
#include <mutex>

namespace {

std::atomic<bool> g_opensDevicesAside{false};

// Opens, starts, stops and closes of devices, one after another. Never destroyed: at the
// program's end it may still be inside a call of a sound server that does not answer.
OperationQueue& audioOutputQueue()
{
    static OperationQueue* queue = new OperationQueue(QStringLiteral("audio output"));
    return *queue;
}

AudioComponentDescription describe(bool followsDefault)
{
    return {kAudioUnitType_Output, followsDefault ? kAudioUnitSubType_DefaultOutput : kAudioUnitSubType_HALOutput,
            kAudioUnitManufacturer_System, 0, 0};
}

} // namespace

HardwareOutputUnit::HardwareOutputUnit(bool followsDefaultDevice)
    : FormatConverterUnit(describe(followsDefaultDevice), kRenderQuality_Medium), mAside(g_opensDevicesAside.load())
{
    setMaxFramesPerSlice(8192);
    // Aside, waiting on a server that refused the stream for a moment costs the main thread nothing.
    mStream->setRetriesRefusals(true);
}

HardwareOutputUnit::~HardwareOutputUnit()
{
    *mSelf = nullptr;
    stop();
}

void HardwareOutputUnit::setOpensDevicesAside(bool aside) { g_opensDevicesAside.store(aside); }

bool HardwareOutputUnit::waitForDeviceWork(std::chrono::milliseconds limit)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    audioOutputQueue().addOperationWithBlock([done] { done->set_value(); });
    return finished.wait_for(limit) == std::future_status::ready;
}

void HardwareOutputUnit::withStream(std::function<void(AudioDeviceStream&)> work)
{
    if (!mAside) {
        work(*mStream);
        return;
    }
    audioOutputQueue().addOperationWithBlock([stream = mStream, work = std::move(work)] { work(*stream); });
}

void HardwareOutputUnit::setRetriesRefusals(bool retries)
{
    if (!mAside)
        mStream->setRetriesRefusals(retries);
}

bool HardwareOutputUnit::isRunning() const
{
    return mWanted.load() && (mStartAwaited.load() != 0 || mStream->isRunning());
}

CallbackGate* HardwareOutputUnit::closeRenderGate()
{
    CallbackGate* gate = std::exchange(mRenderGate, nullptr);
    if (gate)
        gate->close(); // waits for a render under way: one slice at most
    return gate;
}

void HardwareOutputUnit::registerComponents()
{
    static std::once_flag once;
    std::call_once(once, [] {
        AudioComponentRegistry::registerComponent(describe(false), QStringLiteral("Clipdeck: Device Output"),
                                                  [] { return std::make_unique<HardwareOutputUnit>(false); });
        AudioComponentRegistry::registerComponent(describe(true), QStringLiteral("Clipdeck: Default Output"),
                                                  [] { return std::make_unique<HardwareOutputUnit>(true); });
    });
}

OSStatus HardwareOutputUnit::start()
{
    if (!isInitialized())
        return kAudioUnitErr_Uninitialized;
    if (isRunning())
        return noErr;
    // What is left of a stream whose device went away renders nothing more through its gate,
    // which is freed once the stream has let go of its device.
    CallbackGate* left = closeRenderGate();
    mRenderGate = CallbackGate::open(this);
    mWanted = true;
    return bringUp([gate = mRenderGate, left](AudioDeviceStream& stream) {
        stream.stop();
        CallbackGate::release(left);
        stream.setRenderProc(&HardwareOutputUnit::renderDevice, gate);
        return stream.start();
    });
}

OSStatus HardwareOutputUnit::bringUp(std::function<OSStatus(AudioDeviceStream&)> work)
{
    const unsigned request = ++mRequests;
    mStartAwaited = mAside ? request : 0;
    StartAnswer answer;
    withStream([work = std::move(work), request, self = mSelf, aside = mAside, &answer](AudioDeviceStream& stream) {
        StartAnswer made;
        made.status = work(stream);
        made.errorText = made.status ? stream.errorText() : QString();
        made.refusalMayPass = stream.startRefusalMayPass();
        if (!aside) {
            answer = made;
            return;
        }
        mainthread::post([self, request, made] {
            if (HardwareOutputUnit* unit = *self)
                unit->startAnswered(request, made);
        });
    });
    if (mAside)
        return noErr;
    mStartErrorText = answer.errorText;
    mStartRefusalMayPass = answer.refusalMayPass;
    return answer.status;
}

void HardwareOutputUnit::startAnswered(unsigned request, const StartAnswer& answer)
{
    if (request != mStartAwaited.load())
        return; // a stop or another start came since
    mStartErrorText = answer.errorText;
    mStartRefusalMayPass = answer.refusalMayPass;
    mStartAwaited = 0;
    if (mStartAnswered)
        mStartAnswered(answer.status);
}

OSStatus HardwareOutputUnit::stop()
{
    mWanted = false;
    mStartAwaited = 0;
    ++mRequests;
    withStream([gate = closeRenderGate()](AudioDeviceStream& stream) {
        stream.stop();
        CallbackGate::release(gate);
    });
    return noErr;
}

AudioObjectID HardwareOutputUnit::currentDevice() const
{
    return mDevice ? mDevice : AudioHardware::shared().defaultOutputDevice();
}

OSStatus HardwareOutputUnit::renderDevice(void* refCon, AudioUnitRenderActionFlags* flags,
                                          const AudioTimeStamp* timeStamp, UInt32 frames, AudioBufferList* ioData)
{
    // A stopped unit renders nothing more, though its stream may still run a moment.
    CallbackGate::Pass pass(refCon);
    auto* unit = pass.target<HardwareOutputUnit>();
    if (!unit) {
        *flags |= kAudioUnitRenderAction_OutputIsSilence;
        return noErr;
    }
    // The device may ask for more than one slice: render it slice by slice into place.
    const UInt32 slice = unit->maxFramesPerSlice();
    AudioTimeStamp time = *timeStamp;
    UInt32 done = 0;
    OSStatus status = noErr;
    while (done < frames && status == noErr) {
        const UInt32 chunk = std::min(frames - done, slice);
        StackAudioBufferList<2> part;
        part.mNumberBuffers = std::min<UInt32>(ioData->mNumberBuffers, 2);
        for (UInt32 b = 0; b < part.mNumberBuffers; ++b)
            part.mBuffers[b] = {1, chunk * 4, static_cast<float*>(ioData->mBuffers[b].mData) + done};
        status = unit->render(flags, &time, 0, chunk, part.list());
        time.mSampleTime += chunk;
        done += chunk;
    }
    return status;
}

OSStatus HardwareOutputUnit::getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                          AudioUnitParameterValue* outValue) const
{
    if (id == kHALOutputParam_Volume && scope == kAudioUnitScope_Global) {
        *outValue = mStream->volume();
        return noErr;
    }
    return FormatConverterUnit::getParameter(id, scope, element, outValue);
}

OSStatus HardwareOutputUnit::setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                          AudioUnitParameterValue value)
{
    if (id == kHALOutputParam_Volume && scope == kAudioUnitScope_Global) {
        mStream->setVolume(std::clamp(value, 0.0f, 1.0f));
        return noErr;
    }
    return FormatConverterUnit::setParameter(id, scope, element, value);
}

OSStatus HardwareOutputUnit::getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                         void* outData, UInt32* ioDataSize) const
{
    switch (id) {
    case kAudioOutputUnitProperty_CurrentDevice:
        return answerProperty(UInt32(currentDevice()), outData, ioDataSize);
    case kAudioOutputUnitProperty_IsRunning:
        return answerProperty(UInt32(isRunning() ? 1 : 0), outData, ioDataSize);
    case kAudioUnitProperty_LastRenderError:
        return answerProperty(OSStatus(outData ? mStream->takeLastRenderError() : noErr), outData, ioDataSize);
    default:
        return FormatConverterUnit::getProperty(id, scope, element, outData, ioDataSize);
    }
}

OSStatus HardwareOutputUnit::setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                         const void* data, UInt32 dataSize)
{
    if (id == kAudioOutputUnitProperty_CurrentDevice) {
        UInt32 device = 0;
        if (!takeProperty(device, data, dataSize))
            return kAudioUnitErr_InvalidPropertyValue;
        if (device != 0 && !AudioHardware::shared().isAlive(device))
            return kAudioHardwareBadDeviceError;
        if (device == mDevice)
            return noErr;
        mDevice = device;
        // A stopped unit, or one whose device went away, starts there at its next start.
        if (!isRunning()) {
            withStream([device](AudioDeviceStream& stream) { stream.setDevice(device); });
            return noErr;
        }
        // A running unit (or one starting) moves, and is answered as a start is: its stream
        // starts again on the new device, unless it already runs there (it found that device
        // as the default). A stream that is not running then (its start failed) says so.
        return bringUp([device](AudioDeviceStream& stream) {
            const OSStatus status = stream.setDevice(device);
            return status == noErr && !stream.isRunning() ? OSStatus(kAudioHardwareNotRunningError) : status;
        });
    }
    return FormatConverterUnit::setProperty(id, scope, element, data, dataSize);
}

OSStatus HardwareOutputUnit::validateStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                                  const AudioStreamBasicDescription& format) const
{
    // The device side speaks the playback format; the stream converts from there.
    if (scope == kAudioUnitScope_Output)
        return AudioUnitFormatsEqual(format, AudioUnitCanonicalFormat(2)) ? noErr : kAudioUnitErr_FormatNotSupported;
    return FormatConverterUnit::validateStreamFormat(scope, element, format);
}
