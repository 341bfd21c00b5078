#pragma once
// The hardware output unit ('auou' 'ahal'), in place of the system's device output unit: a
// unit whose output bus is an audio device. Its input bus 0 takes any linear PCM stereo
// format (a render callback or a connected unit feeds it) and is converted, when it differs,
// to the device side's format (44100 Hz non-interleaved float stereo; the device stream
// converts further when the device runs at another rate).
//
// 'auou' 'def ' is the same unit made to follow the default output device.
//
// Properties beyond the unit's own: kAudioOutputUnitProperty_CurrentDevice (UInt32 device id
// of platform/devices/AudioHardware, global scope; 0 = the default device), IsRunning, and
// LastRenderError (an underrun reported by the device since the last read, then 0).
// Parameter kHALOutputParam_Volume (global scope): the output gain, 0..1.
//
// Threads: control calls on the main thread; the device's thread renders. start() reports
// why it failed through startErrorText().
//
// A unit made after setOpensDevicesAside(true) (the program's, whose main thread takes
// presses) never waits on a sound system: its start, stop and change of device are done in
// turn on the "audio output" thread. start() then answers at once as though the device had
// started (isRunning() is true while the start is under way, and a press meanwhile plays
// as soon as the device does), and the start's own answer comes a moment later on the
// main thread, to the handler set with setStartAnswered(). stop() returns once no render of
// the unit can begin any more; the device is let go aside.

#include "platform/audiounits/FormatConverterUnit.h"
#include "platform/devices/AudioDeviceStream.h"

#include <chrono>
#include <functional>
#include <memory>

class CallbackGate;

constexpr AudioUnitParameterID kHALOutputParam_Volume = 14;

class HardwareOutputUnit : public FormatConverterUnit {
public:
    explicit HardwareOutputUnit(bool followsDefaultDevice = false);
    ~HardwareOutputUnit() override;

    // Registers 'auou' 'ahal' 'appl' and 'auou' 'def ' 'appl' with the component registry;
    // safe to call any number of times.
    static void registerComponents();

    // Whether units made from now on work with their devices aside (above); main thread.
    static void setOpensDevicesAside(bool aside);
    // Waits, for at most limit, until the device work asked for so far is done: true when it
    // is. The program's end gives its last stop this long to let go of the device cleanly.
    static bool waitForDeviceWork(std::chrono::milliseconds limit);

    OSStatus start() override;
    OSStatus stop() override;
    bool isRunning() const override;
    QString startErrorText() const { return mStartErrorText; }
    // Whether start() waits on a JACK server that refused it (AudioDeviceStream.h); a unit
    // that works aside always asks again, on its own thread.
    void setRetriesRefusals(bool retries);
    bool startRefusalMayPass() const { return mStartRefusalMayPass; }
    bool opensDeviceAside() const { return mAside; }
    // Main thread: a start (or a move to another device) asked aside has not answered yet.
    // The unit counts as running meanwhile (isRunning()), though nothing renders yet.
    bool isStarting() const { return mWanted.load() && mStartAwaited.load() != 0; }
    // Main thread: told how each start of a unit working aside ended (noErr or why not),
    // unless a stop or another start came first; startErrorText() and startRefusalMayPass()
    // say it then.
    void setStartAnswered(std::function<void(OSStatus)> handler) { mStartAnswered = std::move(handler); }
    // The device the stream plays on now (the resolved default when following it).
    AudioObjectID currentDevice() const;

    OSStatus getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue* outValue) const override;
    OSStatus setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                          AudioUnitParameterValue value) override;
    OSStatus getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, void* outData,
                         UInt32* ioDataSize) const override;
    OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element, const void* data,
                         UInt32 dataSize) override;

protected:
    OSStatus validateStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                  const AudioStreamBasicDescription& format) const override;

private:
    struct StartAnswer {
        OSStatus status = noErr;
        QString errorText;
        bool refusalMayPass = false;
    };
    static OSStatus renderDevice(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                                 UInt32 frames, AudioBufferList* ioData);
    // Runs work on the stream: on the audio output thread when working aside, else at once.
    void withStream(std::function<void(AudioDeviceStream&)> work);
    // Closes the gate the running stream renders through: no render of the unit begins from
    // here on. Answers the gate, for freeing once the stream has stopped.
    CallbackGate* closeRenderGate();
    // Brings the stream up by work, on the audio output thread when working aside: answers
    // work's status then, or at once.
    OSStatus bringUp(std::function<OSStatus(AudioDeviceStream&)> work);
    void startAnswered(unsigned request, const StartAnswer& answer);

    // The stream lives as long as the work queued for it: it may outlive the unit.
    std::shared_ptr<AudioDeviceStream> mStream = std::make_shared<AudioDeviceStream>(AudioDeviceStream::Direction::Output);
    // The unit for answers posted back to the main thread; cleared as the unit goes.
    std::shared_ptr<HardwareOutputUnit*> mSelf = std::make_shared<HardwareOutputUnit*>(this);
    const bool mAside;
    CallbackGate* mRenderGate = nullptr; // open while started
    AudioObjectID mDevice = 0;           // as asked for; 0 = the default
    std::atomic<bool> mWanted{false};    // started, not stopped since
    std::atomic<unsigned> mStartAwaited{0}; // the request of a start under way aside, 0 when none
    unsigned mRequests = 0;
    QString mStartErrorText;
    bool mStartRefusalMayPass = false;
    std::function<void(OSStatus)> mStartAnswered;
};
