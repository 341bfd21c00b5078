#pragma once
// What the editor tests share: the plugins they open, a unit made from one, a delegate that
// records what the controllers tell it, a parameter listener of the test's own, and an
// offline render of a unit.

#include "effects/ZEPAudioUnitWindowController.h"
#include "platform/audiounits/AUParameterListener.h"
#include "platform/plugins/LV2Catalogue.h"
#include "platform/plugins/LV2EffectUnit.h"
#include "platform/plugins/LV2TestPlugins.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace clipdeck::test {

// How long a test waits for a window, a fade or a plugin's idle tick to bring a state: only
// a bound for a loaded machine, where a plugin's own UI can take seconds to draw.
inline constexpr int kLoadedWait = 60000;

inline constexpr const char* kMdaOverdriveURI = "http://drobilla.net/plugins/mda/Overdrive";
// Its only UI is a Gtk one.
inline constexpr const char* kScopeURI = "http://lv2plug.in/plugins/eg-scope#Stereo";
// A stereo equaliser with an X11 UI (drawn with OpenGL).
inline constexpr const char* kThreeBandEQURI = "http://distrho.sf.net/plugins/3BandEQ";

// A unit of an offered effect; null (with a failure) when it is not offered.
inline std::unique_ptr<LV2EffectUnit> makeEffect(const char* uri)
{
    const LV2PluginInfo* info = LV2Catalogue::shared().effectWithURI(QString::fromUtf8(uri));
    EXPECT_TRUE(info) << uri << " is not offered";
    return info ? LV2EffectUnit::create(*info) : nullptr;
}

struct RecordingDelegate : ZEPAudioUnitWindowControllerDelegate {
    void audioUnitWindowWillResizeToSize(QWidget* window, QSize size) override
    {
        resizedWindow = window;
        sizes.push_back(size);
    }
    void audioUnitEditorClosed(ZEPAudioUnitWindowController* controller) override
    {
        closedControllers.push_back(controller);
        closedOnThread = QThread::currentThread();
    }
    QWidget* resizedWindow = nullptr;
    std::vector<QSize> sizes;
    std::vector<ZEPAudioUnitWindowController*> closedControllers;
    QThread* closedOnThread = nullptr;
};

// A listener on every parameter of a unit that notes the values it hears and when.
struct ParameterListener {
    explicit ParameterListener(AudioUnit* unit, Float32 interval = 0.05f)
    {
        AUListenerCreate(&ParameterListener::heard, this, interval, &listener);
        for (AudioUnitParameterID id : unit->parameterList(kAudioUnitScope_Global)) {
            const AudioUnitParameter parameter{unit, id, kAudioUnitScope_Global, 0};
            AUListenerAddParameter(listener, this, &parameter);
        }
    }
    ~ParameterListener() { AUListenerDispose(listener); }
    static void heard(void* refCon, void*, const AudioUnitParameter* parameter, AudioUnitParameterValue value)
    {
        auto* self = static_cast<ParameterListener*>(refCon);
        self->lastID = parameter->mParameterID;
        self->lastValue = value;
        ++self->count;
    }
    AUParameterListenerRef listener = nullptr;
    int count = 0;
    AudioUnitParameterID lastID = 0;
    float lastValue = 0;
};

// Renders a unit offline from a steady tone and gives back the left channel.
struct OfflineRender {
    explicit OfflineRender(AudioUnit* unit) : unit(unit)
    {
        const AudioStreamBasicDescription format = AudioUnitCanonicalFormat(2);
        unit->setStreamFormat(kAudioUnitScope_Input, 0, format);
        unit->setStreamFormat(kAudioUnitScope_Output, 0, format);
        unit->setRenderCallback(0, {&feed, this});
        EXPECT_EQ(unit->initialize(), noErr);
    }
    static OSStatus feed(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                         AudioBufferList* ioData)
    {
        auto* self = static_cast<OfflineRender*>(refCon);
        for (UInt32 b = 0; b < ioData->mNumberBuffers; ++b) {
            auto* samples = static_cast<Float32*>(ioData->mBuffers[b].mData);
            for (UInt32 i = 0; i < frames; ++i)
                samples[i] = 0.3f * float(((self->next + i) / 50) % 2 ? 1 : -1);
            ioData->mBuffers[b].mDataByteSize = frames * 4;
        }
        self->next += frames;
        return noErr;
    }
    std::vector<Float32> render(UInt32 frames = 1024)
    {
        std::vector<Float32> left(frames), right(frames);
        StackAudioBufferList<2> list;
        list.mNumberBuffers = 2;
        list.mBuffers[0] = AudioBuffer{1, frames * 4, left.data()};
        list.mBuffers[1] = AudioBuffer{1, frames * 4, right.data()};
        AudioTimeStamp time;
        time.mFlags = kAudioTimeStampSampleTimeValid;
        AudioUnitRenderActionFlags flags = 0;
        EXPECT_EQ(unit->render(&flags, &time, 0, frames, list.list()), noErr);
        return left;
    }
    AudioUnit* unit;
    UInt64 next = 0;
};

} // namespace clipdeck::test
