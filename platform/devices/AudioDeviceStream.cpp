/*
 * Runs one audio device in one direction and moves 44100 Hz stereo float audio between it and a
 * caller's procedure. start() picks the device, opens it through a JACK client or RtAudio, sizes
 * the buffers, makes a converter if the rates differ, and only then lets callbacks begin. Both
 * kinds of callback meet in slice(), which renders output or delivers input on the device's
 * thread. That thread works on the Engine that start() installed, so the stream has to be closed
 * before the Engine is freed. Control and device threads otherwise share atomics for volume,
 * underruns, the last error and the running state.
 */
#include "platform/devices/AudioDeviceStream.h"

#include "platform/ThreadName.h"
#include "platform/ThreadPriority.h"
#include "platform/devices/JackStreamClient.h"

#include <rtaudio/RtAudio.h>
#include <samplerate.h>

#include <QtGlobal>

#include <algorithm>
#include <pthread.h>
#include <cstring>
#include <time.h>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The rate the render and capture procedures work at; a converter is made only when the device's
// actual rate differs from it.
constexpr UInt32 kPlaybackRate = 44100;
// A request to RtAudio only, which may settle on another size; a JACK stream takes the server's
// size instead.
constexpr UInt32 kRequestedBufferFrames = 512;
// Frames the converter pulls from the render procedure at a time.
constexpr UInt32 kConverterChunk = 256;

// Turns the name stored in AudioHardwareDevice::api back into the enum; the device list filled it
// from RtAudio::getApiName(), so the two match.
RtAudio::Api apiNamed(const QString& name)
{
    return RtAudio::getCompiledApiByName(name.toStdString());
}

// Nanoseconds on the monotonic clock, which setting the wall clock does not move: 3 s and 5 ns
// give 3000000005.
UInt64 hostTimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return UInt64(now.tv_sec) * 1000000000ull + UInt64(now.tv_nsec);
}

// Shared by all streams in the process, hence atomic: it can be set while device threads are
// reading it.
std::atomic<const AudioDeviceSliceObserver*> g_sliceObserver{nullptr};

// Prefers 44100 so that no converter is needed, then the device's preferred rate, then the first
// listed. With rates {48000, 96000} and a preferred rate of 0 the result is 48000; a device with
// no known rates is tried at 44100.
UInt32 chooseRate(const AudioHardwareDevice& device)
{
    const auto& rates = device.sampleRates;
    if (std::find(rates.begin(), rates.end(), kPlaybackRate) != rates.end())
        return kPlaybackRate;
    if (device.preferredSampleRate)
        return device.preferredSampleRate;
    return rates.empty() ? kPlaybackRate : rates.front();
}

} // namespace

// What exists only while a device is open. start() fills it completely before the first callback,
// and exactly one of audio and jack is set.
struct AudioDeviceStream::Engine {
    std::unique_ptr<RtAudio> audio;      // every system but JACK
    std::unique_ptr<JackStreamClient> jack;
    UInt32 channels = 2;          // channels open on the device (1 or 2)
    UInt32 maxFrames = 0;         // largest device slice the scratch buffers hold
    SRC_STATE* converter = nullptr;
    double ratio = 1.0;           // output rate / input rate of the converter
    std::vector<float> left, right;     // planar audio at 44100 Hz
    std::vector<float> interleavedIn;   // converter input
    std::vector<float> interleavedOut;  // converter output
    AudioTimeStamp timeStamp;

    // The converter is a C handle, so nothing else frees it; src_delete() accepts both the
    // callback and the plain kind that start() makes.
    ~Engine()
    {
        if (converter)
            src_delete(converter);
    }
};

AudioDeviceStream::AudioDeviceStream(Direction direction) : direction_(direction) {}

// The callbacks hold a raw pointer to this object, so the device is closed before any member goes
// away.
AudioDeviceStream::~AudioDeviceStream() { stop(); }

// The device's thread reads both fields without synchronisation, so the pair has to be in place
// before start().
void AudioDeviceStream::setRenderProc(AudioDeviceRenderProc proc, void* refCon)
{
    renderProc_ = proc;
    renderRefCon_ = refCon;
}

// As with setRenderProc(), the pair has to be set before start(). With no procedure set, captured
// audio is dropped.
void AudioDeviceStream::setCaptureProc(AudioDeviceCaptureProc proc, void* refCon)
{
    captureProc_ = proc;
    captureRefCon_ = refCon;
}

// Device 0 skips the liveness check because it stands for whatever the default is at start(). When
// a running stream has to move, the result is that of the new start(), and the new choice stays
// even if that start fails.
OSStatus AudioDeviceStream::setDevice(AudioObjectID device)
{
    if (device != 0 && !AudioHardware::shared().isAlive(device))
        return kAudioHardwareBadDeviceError;
    if (device == device_)
        return noErr;
    device_ = device;
    // A stream that runs on that device already (it found it as the default) plays on.
    if (!isRunning() || device == runningDevice_)
        return noErr;
    stop();
    return start();
}

// Builds the Engine in a local pointer, so a failure before the hand-over leaves engine_ null and
// the stream stopped. Later failures go through closeEngine().
OSStatus AudioDeviceStream::start()
{
    if (isRunning())
        return noErr;
    if (engine_)
        stop(); // what is left of a stream whose device went away
    // Traces of the previous run are cleared first; a deviceGone_ left set would make errorText()
    // hide any new message.
    errorText_.clear();
    startRefusalMayPass_ = false;
    deviceGone_.store(false);
    AudioHardware& hardware = AudioHardware::shared();
    const bool output = direction_ == Direction::Output;
    // Returns the id together with the device, because the error text below depends on it: 0 means
    // there is no default, anything else a device that is missing. A device without channels in
    // this direction counts as missing.
    const auto chosen = [&] {
        const AudioObjectID id = device_ ? device_ : output ? hardware.defaultOutputDevice() : hardware.defaultInputDevice();
        auto found = hardware.device(id);
        if (found && (output ? found->outputChannels : found->inputChannels) == 0)
            found.reset();
        return std::pair(id, found);
    };
    auto [id, device] = chosen();
    if (!device) {
        // The list is read again only every so often: a device that has just come (a sound
        // server started a moment ago) may not be in it yet.
        hardware.refresh();
        std::tie(id, device) = chosen();
    }
    if (!device) {
        errorText_ = id == 0 && output ? AudioHardware::noOutputDeviceExplanation()
                     : id == 0         ? QStringLiteral("No audio input device was found.")
                                       : QStringLiteral("The audio device is no longer available.");
        return kAudioHardwareBadDeviceError;
    }

    auto engine = std::make_unique<Engine>();
    const UInt32 available = output ? device->outputChannels : device->inputChannels;
    // At least 1, since chosen() refuses a device with no channels here; a device with eight is
    // opened with 2.
    engine->channels = std::min<UInt32>(2, available);
    deviceUID_ = device->uid;
    runningDevice_ = id;
    // JACK devices bypass RtAudio. The server sets both rate and slice size, so chooseRate() and
    // kRequestedBufferFrames play no part here.
    if (device->api == QLatin1String(RtAudio::getApiName(RtAudio::UNIX_JACK).c_str())) {
        engine->jack = std::make_unique<JackStreamClient>();
        constexpr int kTriesWhenRetrying = 4;
        // Only opens the client. Processing begins with activate() further down, once engine_ is
        // in place.
        if (!engine->jack->open(kClientName, output, engine->channels,
                                {&AudioDeviceStream::jackProcess, &AudioDeviceStream::deviceWentAway, this},
                                retriesRefusals_ ? kTriesWhenRetrying : 1)) {
            startRefusalMayPass_ = engine->jack->refusalMayPass();
            errorText_ = QStringLiteral("The audio device \"%1\" could not be opened: %2")
                             .arg(device->uid, engine->jack->errorText());
            return kAudioUnitErr_FailedInitialization;
        }
        deviceRate_ = engine->jack->sampleRate();
        bufferFrames_ = engine->jack->bufferFrames();
    } else try {
        engine->audio = std::make_unique<RtAudio>(apiNamed(device->api));
        engine->audio->showWarnings(false);
        // Device numbers change as devices come and go: find ours by name now.
        unsigned index = engine->audio->getDeviceCount();
        for (unsigned i = 0; i < engine->audio->getDeviceCount(); ++i) {
            if (QString::fromStdString(engine->audio->getDeviceInfo(i).name) == device->name) {
                index = i;
                break;
            }
        }
        if (index == engine->audio->getDeviceCount()) {
            errorText_ = QStringLiteral("The audio device \"%1\" is no longer available.").arg(device->uid);
            return kAudioHardwareBadDeviceError;
        }
        RtAudio::StreamParameters parameters;
        parameters.deviceId = index;
        parameters.nChannels = engine->channels;
        RtAudio::StreamOptions options;
        // callback() relies on the non-interleaved flag: it finds the second channel one whole
        // block after the first.
        options.flags = RTAUDIO_NONINTERLEAVED | RTAUDIO_SCHEDULE_REALTIME;
        options.streamName = kClientName;
        unsigned bufferFrames = kRequestedBufferFrames;
        const UInt32 rate = chooseRate(*device);
        // Just one direction is opened and the other is null. bufferFrames goes in as a wish and
        // comes back as the size in use, which is why it is stored only after the call.
        engine->audio->openStream(output ? &parameters : nullptr, output ? nullptr : &parameters, RTAUDIO_FLOAT32,
                                  rate, &bufferFrames, &AudioDeviceStream::callback, this, &options);
        deviceRate_ = engine->audio->getStreamSampleRate();
        bufferFrames_ = bufferFrames;
    } catch (const RtAudioError& error) {
        errorText_ = QStringLiteral("The audio device \"%1\" could not be opened: %2")
                         .arg(device->uid, QString::fromStdString(error.getMessage()));
        return kAudioUnitErr_FailedInitialization;
    }

    // Scratch space for the largest slice the device hands us, and a converter when the
    // device does not run at the playback rate. All allocation happens here, not later.
    engine->maxFrames = std::max<UInt32>(bufferFrames_, kConverterChunk) * 4;
    // Twice maxFrames, because pullForConverter() renders into the second half of left and right.
    // A 512-frame device gives maxFrames 2048 and 4096 planar frames; the interleaved buffers hold
    // 8192 floats for the same frames in two channels.
    const size_t planarFrames = std::max<size_t>(engine->maxFrames, kConverterChunk) * 2;
    engine->left.assign(planarFrames, 0.0f);
    engine->right.assign(planarFrames, 0.0f);
    engine->interleavedIn.assign(planarFrames * 2, 0.0f);
    engine->interleavedOut.assign(planarFrames * 2, 0.0f);
    engine->timeStamp.mFlags = kAudioTimeStampSampleTimeValid | kAudioTimeStampHostTimeValid;
    if (deviceRate_ != kPlaybackRate) {
        int error = 0;
        // Output rate over input rate, so the direction turns it round. For a 48000 Hz device it
        // is about 1.088 for output and 0.91875 for input.
        engine->ratio = output ? double(deviceRate_) / kPlaybackRate : double(kPlaybackRate) / deviceRate_;
        // Output uses the pulling interface: the device asks for a fixed number of frames, and the
        // converter fetches as much input as that takes. Input arrives at the device's pace and is
        // pushed through src_process() instead.
        engine->converter = output ? src_callback_new(
                                         [](void* self, float** data) {
                                             return static_cast<AudioDeviceStream*>(self)->pullForConverter(data);
                                         },
                                         SRC_SINC_FASTEST, 2, &error, this)
                                   : src_new(SRC_SINC_FASTEST, 2, &error);
        if (!engine->converter) {
            if (engine->audio)
                engine->audio->closeStream();
            errorText_ = QStringLiteral("The sample-rate converter could not be made: %1").arg(src_strerror(error));
            return kAudioUnitErr_FailedInitialization;
        }
    }
    // Must come before activate() and startStream(): the first callback may arrive before those
    // return, and it dereferences engine_.
    engine_ = std::move(engine);
    // Reset before the device starts, so that an underrun in the very first slice is kept.
    underruns_ = 0;
    lastError_ = 0;
    if (engine_->jack && !engine_->jack->activate(device->name, output)) {
        // The text is fetched before closeEngine(), which destroys the client that holds it.
        errorText_ = QStringLiteral("The audio device \"%1\" could not be started: %2")
                         .arg(device->uid, engine_->jack->errorText());
        closeEngine();
        return kAudioHardwareNotRunningError;
    }
    // Does nothing on the JACK path, where audio is null and activate() has already started the
    // stream.
    try {
        if (engine_->audio)
            engine_->audio->startStream();
    } catch (const RtAudioError& error) {
        errorText_ = QStringLiteral("The audio device \"%1\" could not be started: %2")
                         .arg(device->uid, QString::fromStdString(error.getMessage()));
        closeEngine();
        return kAudioHardwareNotRunningError;
    }
    running_ = true;
    return noErr;
}

// The sound server's thread sets only a flag, as a QString must not be written there while another
// thread reads it; the sentence is put together here on request.
QString AudioDeviceStream::errorText() const
{
    if (deviceGone_.load())
        return QStringLiteral("The audio device \"%1\" went away: its sound server quit.").arg(deviceUID_);
    return errorText_;
}

// Tests engine_ rather than running_, because a stream whose server quit is no longer running but
// still has an Engine to close. deviceGone_ is left alone, so errorText() keeps its explanation
// until the next start().
OSStatus AudioDeviceStream::stop()
{
    if (!engine_)
        return noErr;
    running_ = false;
    closeEngine();
    deviceRate_ = 0;
    return noErr;
}

// Needs a non-null engine_. The device is closed before the reset, since its callbacks use the
// Engine's buffers and converter.
void AudioDeviceStream::closeEngine()
{
    if (engine_->jack) {
        engine_->jack->close();
        engine_.reset();
        return;
    }
    // Errors are logged and go no further: the destructor comes through here, and an exception
    // leaving it would end the program.
    try {
        if (engine_->audio->isStreamRunning())
            engine_->audio->abortStream(); // stopStream() can hang on JACK; aborting does not
        if (engine_->audio->isStreamOpen())
            engine_->audio->closeStream();
    } catch (const RtAudioError& error) {
        qWarning("AudioDeviceStream: closing the device failed: %s", error.what());
    }
    engine_.reset();
}

void AudioDeviceStream::setSliceObserver(const AudioDeviceSliceObserver* observer) { g_sliceObserver.store(observer); }

// Adapts RtAudio's single block to an array of channel pointers. With 512 frames in stereo,
// channel 1 starts at out + 512; in mono both entries point to the same samples. The direction
// that was not opened has a null buffer and is passed on as null.
int AudioDeviceStream::callback(void* output, void* input, unsigned frames, double, unsigned status, void* self)
{
    // RtAudio hands non-interleaved buffers: channel 1 follows channel 0.
    auto* stream = static_cast<AudioDeviceStream*>(self);
    const UInt32 channels = stream->engine_->channels;
    auto* out = static_cast<float*>(output);
    auto* in = static_cast<float*>(input);
    float* outputs[2] = {out, out && channels == 2 ? out + frames : out};
    float* inputs[2] = {in, in && channels == 2 ? in + frames : in};
    stream->slice(out ? outputs : nullptr, in ? inputs : nullptr, frames,
                  status & (RTAUDIO_OUTPUT_UNDERFLOW | RTAUDIO_INPUT_OVERFLOW));
    // Zero tells RtAudio to keep the stream going; other values would end it.
    return 0;
}

// The client has one set of channels, so the stream's direction decides whether they are to be
// filled or read.
void AudioDeviceStream::jackProcess(void* self, float* const* channels, unsigned frames, bool underrun)
{
    auto* stream = static_cast<AudioDeviceStream*>(self);
    const bool output = stream->direction_ == Direction::Output;
    stream->slice(output ? channels : nullptr, output ? nullptr : channels, frames, underrun);
}

void AudioDeviceStream::deviceWentAway(void* self)
{
    // On a thread of the sound server's: only flags, and a wake-up for the device list.
    auto* stream = static_cast<AudioDeviceStream*>(self);
    // Set before running_ is cleared, so whoever sees the stream stopped also finds the reason in
    // errorText(). The Engine stays until stop() or the next start() on the control thread.
    stream->deviceGone_.store(true);
    stream->running_.store(false);
    AudioHardware::shared().deviceEnded(stream->runningDevice_);
}

void AudioDeviceStream::slice(float* const* outputs, float* const* inputs, unsigned frames, bool underrun)
{
    // A sound server may cancel its client's thread, at any instruction, when the client
    // deactivates (JACK does): never in the middle of a slice, where the unwinding would meet
    // code that must not throw and end the program. A cancellation asked for meanwhile takes
    // effect as the slice ends.
    int cancelState = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
    // Loaded once, so begin() and end() go to the same observer even if it is replaced during the
    // slice.
    const AudioDeviceSliceObserver* observer = g_sliceObserver.load(std::memory_order_acquire);
    if (observer)
        observer->begin();
    // Helper threads stay below this one (platform/ThreadPriority.h).
    ThreadPriority::noteAudioThread();
    // The sound server's thread, which it leaves unnamed, is ours to tell apart.
    ThreadName::setCurrentOnce("render");
    if (underrun) {
        // Relaxed order is enough: the count and the error are independent values, and no other
        // data is published through them.
        underruns_.fetch_add(1, std::memory_order_relaxed);
        lastError_.store(kAudioDeviceProcessorOverloadError, std::memory_order_relaxed);
    }
    if (outputs)
        renderOutput(outputs, frames);
    if (inputs)
        deliverInput(inputs, frames);
    if (observer)
        observer->end();
    // Puts back the state found on entry rather than enabling cancellation outright, so a thread
    // that had it disabled keeps it so.
    pthread_setcancelstate(cancelState, nullptr);
}

namespace {

// Calls the render procedure for frames into left/right; silence on failure.
OSStatus renderInto(AudioDeviceRenderProc proc, void* refCon, AudioTimeStamp& timeStamp, float* left, float* right,
                    UInt32 frames)
{
    StackAudioBufferList<2> list;
    // One channel per buffer, sized in bytes at 4 per float sample: 512 frames make 2048.
    list.mBuffers[0] = {1, frames * 4, left};
    list.mBuffers[1] = {1, frames * 4, right};
    AudioUnitRenderActionFlags flags = 0;
    timeStamp.mHostTime = hostTimeNow();
    OSStatus status = proc ? proc(refCon, &flags, &timeStamp, frames, list.list()) : noErr;
    // A missing procedure, an error and the silence flag all end in zeros, so stale samples in the
    // buffers are not played.
    if (!proc || status != noErr || (flags & kAudioUnitRenderAction_OutputIsSilence)) {
        std::memset(left, 0, frames * 4);
        std::memset(right, 0, frames * 4);
    } else {
        // A producer that delivered less leaves the rest of the slice silent.
        for (UInt32 b = 0; b < 2; ++b) {
            // The procedure may lower mDataByteSize. If it reports 1024 of 2048 bytes, the last
            // 1024 are zeroed; the minimum keeps a larger report from making the remaining length
            // wrap round.
            const UInt32 delivered = std::min(list.mBuffers[b].mDataByteSize, frames * 4);
            std::memset(static_cast<char*>(b == 0 ? static_cast<void*>(left) : right) + delivered, 0,
                        frames * 4 - delivered);
        }
    }
    // Advances after a failure too, so the sample time keeps step with the frames played, silent
    // ones included.
    timeStamp.mSampleTime += frames;
    return status;
}

} // namespace

void AudioDeviceStream::renderOutput(float* const* output, unsigned frames)
{
    Engine& engine = *engine_;
    const float gain = volume_.load(std::memory_order_relaxed);
    // With matching rate and two channels the procedure writes straight into the device's buffers;
    // every other case goes through the scratch buffers.
    if (!engine.converter && engine.channels == 2) {
        renderInto(renderProc_, renderRefCon_, engine.timeStamp, output[0], output[1], frames);
    } else {
        unsigned done = 0;
        while (done < frames) {
            // A slice larger than the scratch space is done in parts: with maxFrames 2048, 5000
            // frames become 2048, 2048 and 904.
            const unsigned chunk = std::min<unsigned>(frames - done, engine.maxFrames);
            float* left = engine.left.data();
            float* right = engine.right.data();
            if (engine.converter) {
                float* out = engine.interleavedOut.data();
                // Calls pullForConverter() on this same thread as often as it needs input. A short
                // or failed read counts as fewer frames, and the fills below silence the rest of
                // the chunk.
                const long made = src_callback_read(engine.converter, engine.ratio, chunk, out);
                const unsigned produced = made > 0 ? unsigned(made) : 0;
                for (unsigned i = 0; i < produced; ++i) {
                    left[i] = out[2 * i];
                    right[i] = out[2 * i + 1];
                }
                std::fill(left + produced, left + chunk, 0.0f);
                std::fill(right + produced, right + chunk, 0.0f);
            } else {
                renderInto(renderProc_, renderRefCon_, engine.timeStamp, left, right, chunk);
            }
            if (engine.channels == 2) {
                std::memcpy(output[0] + done, left, chunk * 4);
                std::memcpy(output[1] + done, right, chunk * 4);
            } else {
                // Mono takes the mean of both sides, so 0.8 and 0.4 give 0.6, and two sides within
                // full scale cannot add up beyond it.
                for (unsigned i = 0; i < chunk; ++i)
                    output[0][done + i] = 0.5f * (left[i] + right[i]);
            }
            done += chunk;
        }
    }
    if (gain != 1.0f) {
        // Goes by the opened channels, not by two: for a mono RtAudio stream output[1] is the same
        // memory as output[0], and the gain would be applied twice.
        for (UInt32 c = 0; c < engine.channels; ++c) {
            for (unsigned i = 0; i < frames; ++i)
                output[c][i] *= gain;
        }
    }
}

// Runs inside src_callback_read(). Each call renders 256 frames however large the device slice is,
// and the converter keeps what it does not use yet: 512 frames at 48000 Hz use about 470, so
// roughly two calls.
long AudioDeviceStream::pullForConverter(float** data)
{
    Engine& engine = *engine_;
    float* left = engine.left.data() + engine.maxFrames; // the second half: free while converting
    float* right = engine.right.data() + engine.maxFrames;
    renderInto(renderProc_, renderRefCon_, engine.timeStamp, left, right, kConverterChunk);
    float* interleaved = engine.interleavedIn.data();
    for (UInt32 i = 0; i < kConverterChunk; ++i) {
        interleaved[2 * i] = left[i];
        interleaved[2 * i + 1] = right[i];
    }
    *data = interleaved;
    // A full chunk even when the procedure failed and the audio is silence; returning 0 would tell
    // the converter that its input has ended.
    return kConverterChunk;
}

// Brings each part of the slice to 44100 Hz stereo in the scratch buffers, then hands it to the
// capture procedure, which can therefore be called more than once per slice.
void AudioDeviceStream::deliverInput(const float* const* input, unsigned frames)
{
    Engine& engine = *engine_;
    if (!captureProc_)
        return;
    unsigned done = 0;
    while (done < frames) {
        const unsigned chunk = std::min<unsigned>(frames - done, engine.maxFrames);
        const float* inLeft = input[0] + done;
        // A mono device is heard on both sides: the right channel reads the same samples as the
        // left.
        const float* inRight = engine.channels == 2 ? input[1] + done : inLeft;
        float* left = engine.left.data();
        float* right = engine.right.data();
        unsigned produced = chunk;
        if (engine.converter) {
            float* interleaved = engine.interleavedIn.data();
            for (unsigned i = 0; i < chunk; ++i) {
                interleaved[2 * i] = inLeft[i];
                interleaved[2 * i + 1] = inRight[i];
            }
            // Zeroed, which leaves end_of_input at 0: more audio follows, and the converter
            // carries its filter state into the next chunk.
            SRC_DATA conversion{};
            conversion.data_in = interleaved;
            conversion.input_frames = chunk;
            conversion.data_out = engine.interleavedOut.data();
            conversion.output_frames = long(engine.interleavedOut.size() / 2);
            conversion.src_ratio = engine.ratio;
            src_process(engine.converter, &conversion);
            // Varies from call to call: 512 frames at 48000 Hz correspond to 470.4, and the first
            // calls can give less while the filter fills.
            produced = unsigned(conversion.output_frames_gen);
            for (unsigned i = 0; i < produced; ++i) {
                left[i] = conversion.data_out[2 * i];
                right[i] = conversion.data_out[2 * i + 1];
            }
        } else {
            std::memcpy(left, inLeft, chunk * 4);
            std::memcpy(right, inRight, chunk * 4);
        }
        // The converter may take input and give nothing back yet; the procedure is then not
        // called, and the sample time stands still.
        if (produced > 0) {
            StackAudioBufferList<2> list;
            list.mBuffers[0] = {1, produced * 4, left};
            list.mBuffers[1] = {1, produced * 4, right};
            engine.timeStamp.mHostTime = hostTimeNow();
            captureProc_(captureRefCon_, &engine.timeStamp, produced, list.list());
            // Counts the frames delivered at 44100 Hz, not those the device captured, so
            // successive stamps join without a gap.
            engine.timeStamp.mSampleTime += produced;
        }
        done += chunk;
    }
}
