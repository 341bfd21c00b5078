// The fader on a manual clock: the level of a step and what the mixer input gets with
// normalisation, progress that follows the clock (late steps, halts, resumes), the volume
// put back when a fade goes; and the master side built on it: ducking that turns around
// from where its real elapsed time brought it, the un-ducked gain kept in the defaults, and
// gain and pan that do nothing when they do not change.
#include "clipdeck/CKEditorFaderAnimation.h"

#include "PlaybackTestSupport.h"
#include "audio/editor/CKAudioFileEditor.h"
#include "audio/engine/ZEPAudioMixer.h"
#include "audio/engine/ZEPCanonicalFormats.h"
#include "clipdeck/CKPlaybackController.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace clipdeck::test;

namespace {

// A sound whose feed sits on input 2 of a mixer of its own, as if it played there.
struct FadingSound {
    FadingSound()
    {
        ZEPAudioMixer::create(4, 1, 4096, ZEPPlaybackFormat()).swap(mixer);
        made = makeSound(files.ramp(4410), &board);
        made.sound->editor()->setMixerInput(2);
    }
    ~FadingSound() { made.sound->editor()->setMixerInput(-1); }
    void setNormalisation(float factor)
    {
        CKAudioFileEditor* feed = made.sound->editor();
        feed->setAppliesNormalization(true);
        feed->setSamplesNativeMax(0.5f, 0);
        feed->setNormalizedMax(0.5f * factor, 0);
    }
    float input() const { return mixer->volumeForInput(2); }

    SoundFiles files;
    TestBoard board;
    std::unique_ptr<ZEPAudioMixer> mixer;
    TestSound made;
};

class EndCounter : public CKEditorFaderAnimationDelegate {
public:
    void animationDidEnd(CKEditorFaderAnimation* animation) override
    {
        ++ends;
        if (owned.get() == animation)
            owned.reset(); // the delegate may destroy the animation it is told of
    }
    int ends = 0;
    std::unique_ptr<CKEditorFaderAnimation> owned;
};

} // namespace

TEST(CKEditorFaderAnimation, aStepSetsTheLevelAndTheInputTimesTheNormalisationFactor)
{
    FadingSound fading;
    const struct {
        float start, end;
        double progress;
        float factor;
        float level, input;
    } cases[] = {
        {0.8f, 0.0f, 0.25, 1.0f, 0.6f, 0.6f},
        {0.8f, 0.0f, 0.25, 1.5f, 0.6f, 0.9f},
        {0.2f, 1.0f, 0.5, 1.0f, 0.6f, 0.6f},
        {0.8f, 0.0f, 1.0, 2.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        fading.setNormalisation(c.factor);
        CKEditorFaderAnimation fader(fading.made.sound.get(), fading.mixer.get(), 2.0);
        fader.setStartVolume(c.start);
        fader.setEndVolume(c.end);
        double told = -1;
        fader.setAction([&](double volume) { told = volume; });
        fader.setCurrentProgress(c.progress);
        EXPECT_FLOAT_EQ(fader.currentVolume(), c.level);
        EXPECT_FLOAT_EQ(float(told), c.level);
        EXPECT_FLOAT_EQ(fading.input(), c.input);
    }
    // Without an action nobody is told; a feed off the mixer is left alone.
    fading.made.sound->editor()->setMixerInput(-1);
    fading.mixer->setVolumeForInput(0.123f, 2);
    CKEditorFaderAnimation fader(fading.made.sound.get(), fading.mixer.get(), 2.0);
    fader.setCurrentProgress(0.5);
    EXPECT_FLOAT_EQ(fading.input(), 0.123f);
}

TEST(CKEditorFaderAnimation, progressFollowsTheClockThroughLateStepsHaltsAndResumes)
{
    ManualTimeSource clock;
    FadingSound fading;
    EndCounter delegate;
    delegate.owned = std::make_unique<CKEditorFaderAnimation>(fading.made.sound.get(), fading.mixer.get(), 1.0);
    CKEditorFaderAnimation* fader = delegate.owned.get();
    fader->setDelegate(&delegate);
    fader->setStartVolume(1.0f);
    fader->startAnimation();
    EXPECT_FLOAT_EQ(fading.input(), 1.0f); // the start applies at once

    clock.advance(0.41); // the last step came at 0.4; the ramp stands where the clock says
    EXPECT_NEAR(fader->currentProgress(), 0.41, 1e-9);
    EXPECT_NEAR(fading.input(), 0.6f, 1e-4f);
    fader->stopAnimation();
    clock.advance(5.0);
    EXPECT_NEAR(fader->currentProgress(), 0.41, 1e-9);
    fader->startAnimation();
    EXPECT_NEAR(fading.input(), 0.59f, 1e-4f);
    clock.advance(0.09 + 1e-6);
    EXPECT_NEAR(fader->currentProgress(), 0.5, 1e-5);
    EXPECT_EQ(delegate.ends, 0);
    clock.advance(1.0);
    EXPECT_EQ(delegate.ends, 1);
    EXPECT_FALSE(delegate.owned);
    EXPECT_FLOAT_EQ(fading.input(), 0.0f);
}

TEST(CKEditorFaderAnimation, aHaltedFadeThatGoesPutsTheSoundsVolumeBack)
{
    ManualTimeSource clock;
    FadingSound fading;
    CKSoundSource* sound = fading.made.sound.get();
    sound->setPlaybackVolume(0.8f);
    auto fader = std::make_unique<CKEditorFaderAnimation>(sound, fading.mixer.get(), 1.0);
    EXPECT_FLOAT_EQ(fader->startVolume(), 0.8f);
    fader->setAction([sound](double volume) { sound->setPlaybackVolumeNumber(volume); });
    fader->setResetWhenDone(true);
    fader->startAnimation();
    clock.advance(0.5);
    EXPECT_NEAR(sound->playbackVolume(), 0.4f, 1e-4f);
    fader->stopAnimation();
    fader.reset();
    EXPECT_FLOAT_EQ(sound->playbackVolume(), 0.8f);
    EXPECT_FLOAT_EQ(fading.input(), 0.8f);
    EXPECT_FLOAT_EQ(sound->editor()->playbackVolume(), 0.8f);
}

namespace {

float leftOutput(CKPlaybackController* controller)
{
    return CKEditorFaderAnimation::outputVolumeOfMixer(controller->audioMixer());
}

void registerMasterDefaults()
{
    UserDefaults::standardUserDefaults().registerDefaults(
        {{"duckingDuration", 1.0}, {"duckingVolume", double(0.33f)}, {"fadeOutDuration", 0.0}});
}

// The shared playback controller and the defaults outlive each test of the process: each
// test starts from them as a process of its own would, not ducked, at gain 1 and pan 0 with
// nothing stored.
class CKPlaybackControllerMaster : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerMasterDefaults();
        CKPlaybackController* controller = CKPlaybackController::sharedPlaybackController();
        if (controller->ducked()) {
            ManualTimeSource clock;
            controller->setDucked(false);
            clock.advance(5);
            ASSERT_FLOAT_EQ(controller->duckingLevel(), 1.0f);
        }
        controller->setOutputGain(1.0f);
        controller->setOutputPan(0.0f);
        UserDefaults& defaults = UserDefaults::standardUserDefaults();
        defaults.removeObjectForKey(QStringLiteral("outputGain"));
        defaults.removeObjectForKey(QStringLiteral("outputPan"));
    }
};

} // namespace

TEST_F(CKPlaybackControllerMaster, turningDuckingOverMidFadeReturnsFromTheLevelItsElapsedTimeGave)
{
    ManualTimeSource clock;
    registerMasterDefaults();
    CKPlaybackController* controller = CKPlaybackController::sharedPlaybackController();
    controller->setOutputGain(0.8f);
    controller->setDucked(true);
    EXPECT_TRUE(controller->ducked());
    EXPECT_FLOAT_EQ(leftOutput(controller), 0.8f);
    clock.advance(0.41); // steps came at 0.4; 0.41 s of the fade have passed
    const float reached = 1.0f - (1.0f - 0.33f) * 0.41f;
    controller->setDucked(false);
    EXPECT_NEAR(controller->duckingLevel(), reached, 1e-5f);
    EXPECT_NEAR(leftOutput(controller), 0.8f * reached, 1e-5f);
    clock.advance(0.2); // halfway back: the way back takes the 0.41 s the way there took
    EXPECT_NEAR(controller->duckingLevel(), reached + (1.0f - reached) * 0.2f / 0.41f, 1e-2f);
    clock.advance(0.25); // the end comes with the first step after it
    EXPECT_FLOAT_EQ(controller->duckingLevel(), 1.0f);
    EXPECT_FLOAT_EQ(leftOutput(controller), 0.8f);
}

TEST_F(CKPlaybackControllerMaster, theDefaultsKeepTheUnduckedGainWhileDuckedAndAtQuit)
{
    ManualTimeSource clock;
    registerMasterDefaults();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    CKPlaybackController* controller = CKPlaybackController::sharedPlaybackController();
    controller->setOutputGain(0.8f);
    controller->setDucked(true);
    clock.advance(1.1);
    EXPECT_FLOAT_EQ(leftOutput(controller), 0.8f * 0.33f);
    EXPECT_FLOAT_EQ(controller->masterVolume(), 0.8f);
    EXPECT_FLOAT_EQ(defaults.floatForKey("outputGain"), 0.8f);
    controller->setOutputGain(0.5f); // a new gain while ducked is heard ducked and kept whole
    EXPECT_FLOAT_EQ(leftOutput(controller), 0.5f * 0.33f);
    controller->willTerminate();
    EXPECT_FLOAT_EQ(defaults.floatForKey("outputGain"), 0.5f);
}

TEST_F(CKPlaybackControllerMaster, anUnchangedGainOrPanTouchesNeitherTheMixerNorTheDefaults)
{
    CKPlaybackController* controller = CKPlaybackController::sharedPlaybackController();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    controller->setOutputPan(-0.25f);
    controller->setOutputGain(0.7f);
    EXPECT_FLOAT_EQ(defaults.floatForKey("outputPan"), -0.25f);
    EXPECT_FLOAT_EQ(defaults.floatForKey("outputGain"), 0.7f);
    int writes = 0;
    // Goes with the test: the defaults outlive it, and the next test's writes must not reach
    // this frame's counter.
    QObject counting;
    QObject::connect(&defaults, &UserDefaults::valueChanged, &counting, [&](const QString&) { ++writes; });
    // Behind the controller's back: a call to the mixer would show.
    controller->audioMixer()->setVolumeForElement(0.123f, 0xFFFF0000);
    controller->setOutputGain(0.7f);
    controller->setOutputPan(-0.25f);
    controller->setMasterVolume(0.7f);
    EXPECT_FLOAT_EQ(leftOutput(controller), 0.123f);
    EXPECT_EQ(writes, 0);
    controller->setOutputGain(0.6f);
    EXPECT_FLOAT_EQ(leftOutput(controller), 0.6f);
    EXPECT_EQ(writes, 1);
}

TEST_F(CKPlaybackControllerMaster, atLaunchTheStoredPanAndGainReachTheMixer)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    CKPlaybackController* controller = CKPlaybackController::sharedPlaybackController();
    controller->didFinishLaunching(); // nothing stored: gain 1, pan 0
    EXPECT_FLOAT_EQ(controller->outputGain(), 1.0f);
    EXPECT_FLOAT_EQ(controller->outputPan(), 0.0f);
    defaults.setFloat(0.5f, "outputPan");
    defaults.setFloat(0.6f, "outputGain");
    controller->didFinishLaunching();
    EXPECT_FLOAT_EQ(controller->outputGain(), 0.6f);
    EXPECT_FLOAT_EQ(controller->outputPan(), 0.5f);
    EXPECT_FLOAT_EQ(leftOutput(controller), 0.3f);
}

// Every way the master gain and pan are set (the setter, a MIDI controller, the remote's
// system-exclusive volume, the value stored for the next launch): the controller holds a
// value in range, the mixer gets no more than full scale, and the ducking settings in the
// defaults hold theirs. NaN and infinities change nothing.
TEST_F(CKPlaybackControllerMaster, everyEntryHoldsGainPanAndDuckingInRange)
{
    CKPlaybackController* controller = CKPlaybackController::sharedPlaybackController();
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float given;
        float gain; // from 0.5
        float pan;  // from -0.25
    } cases[] = {{1e9f, 1.0f, 1.0f}, {-3.0f, 0.0f, -1.0f}, {nan, 0.5f, -0.25f}, {inf, 0.5f, -0.25f},
                 {-inf, 0.5f, -0.25f}, {0.3f, 0.3f, 0.3f}};
    const struct {
        const char* name;
        std::function<void(float)> setGain, setPan;
    } entries[] = {
        {"setter", [&](float v) { controller->setOutputGain(v); }, [&](float v) { controller->setOutputPan(v); }},
        {"key-value", [&](float v) { controller->setValueForKey("masterVolume", v); },
         [&](float v) { controller->setValueForKey("outputPan", v); }},
        {"MIDI controller", [&](float v) { controller->updateGainFromMIDI(v); },
         [&](float v) { controller->updatePanFromMIDI(v); }},
        {"system-exclusive", [&](float v) { controller->handleSysExVolume(v); },
         [&](float v) { controller->setOutputPan(v); }},
        {"stored for the launch",
         [&](float v) { defaults.setFloat(v, "outputGain"); controller->didFinishLaunching(); },
         [&](float v) { defaults.setFloat(v, "outputPan"); controller->didFinishLaunching(); }},
    };
    for (const auto& entry : entries) {
        for (const auto& row : cases) {
            SCOPED_TRACE(testing::Message() << entry.name << ", " << row.given);
            controller->setOutputGain(0.5f);
            controller->setOutputPan(-0.25f);
            entry.setGain(row.given);
            entry.setPan(row.given);
            EXPECT_FLOAT_EQ(controller->masterVolume(), row.gain);
            EXPECT_FLOAT_EQ(controller->outputPan(), row.pan);
            EXPECT_LE(leftOutput(controller), 1.0f);
            EXPECT_FLOAT_EQ(defaults.floatForKey("outputGain"), row.gain);
            EXPECT_FLOAT_EQ(defaults.floatForKey("outputPan"), row.pan);
        }
    }

    const struct {
        const char* key;
        double given, held; // from the registered default
    } settings[] = {
        {"duckingVolume", 1e9, 1.0}, {"duckingVolume", -3, 0.0}, {"duckingVolume", double(nan), double(0.33f)},
        {"duckingDuration", 1e9, 10.0}, {"duckingDuration", -1, 0.0}, {"duckingDuration", double(inf), 1.0},
        {"fadeOutDuration", -5, 0.0}, {"fadeOutDuration", double(nan), 0.0},
    };
    registerMasterDefaults();
    for (const auto& row : settings) {
        SCOPED_TRACE(testing::Message() << row.key << " " << row.given);
        defaults.removeObjectForKey(row.key);
        defaults.setDouble(row.given, row.key);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(row.key), row.held);
    }
    defaults.removeObjectForKey("duckingVolume");
    defaults.removeObjectForKey("duckingDuration");
    defaults.removeObjectForKey("fadeOutDuration");
}
