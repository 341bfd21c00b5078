// The master side of the playback controller: gain and pan on the board mixer's output, the
// pause of everything, ducking, and the remote commands that reach them.
#include "clipdeck/CKPlaybackController.h"

#include "audio/engine/ZEPAudioGraph.h"
#include "clipdeck/CKPlaybackHost.h"
#include "clipdeck/CKPlaybackSettings.h"
#include "platform/UserDefaults.h"
#include "platform/ValueRanges.h"

#include <cmath>

using namespace CKPlaybackSettings;

void CKPlaybackController::didFinishLaunching()
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QVariant pan = defaults.objectForKey(OutputPanKey);
    setOutputPan(pan.isValid() ? defaults.floatForKey(OutputPanKey) : 0.0f);
    // The program stores only levels within the range: one out of it comes of an edited or
    // damaged file, and is refused whole rather than taken as its nearest end (-3 taken as 0
    // started the show mute without a word). The standard level takes its place, and is told.
    if (const std::optional<QVariant> refused = defaults.storedValueOutOfRange(OutputGainKey)) {
        defaults.setFloat(kMaximumLevel, OutputGainKey);
        CKPlaybackHost::current().presentError(refusedOutputGainError(*refused));
    }
    const QVariant gain = defaults.objectForKey(OutputGainKey);
    setOutputGain(gain.isValid() ? defaults.floatForKey(OutputGainKey) : 1.0f);
    mConfigurationController->didFinishLaunching();
}

// Pause ------------------------------------------------------------------------------------

bool CKPlaybackController::paused() const { return mOutputPlayer->isRunning() && mOutputPlayer->isPaused(); }

void CKPlaybackController::setPaused(bool paused)
{
    onMainThread([this, paused] {
        const bool was = this->paused();
        mPauseWanted = paused;
        mOutputPlayer->setPaused(paused);
        pauseAllSounds();
        const bool now = this->paused();
        if (was != now)
            didChangeValueForKey(QStringLiteral("paused"), was, now, &CKPlaybackController::pausedChanged);
    });
}

void CKPlaybackController::pauseAllSounds()
{
    onMainThread([this] {
        // The player's own flag, not paused(): a pause asked for while the output is away
        // (its device gone) silences the sounds too, and holds when the output comes back.
        if (mOutputPlayer->isPaused()) {
            mOutputPlayer->pause();
            pauseAllFaders();
            mMixer->stop();
            audioGraph()->reset();
        } else {
            mMixer->start();
            mOutputPlayer->resume();
            resumeAllFaders();
        }
    });
}

// Gain and pan -----------------------------------------------------------------------------

bool CKPlaybackController::changeMasterValue(float& field, float value, const QString& defaultsKey)
{
    if (value == field)
        return false;
    field = value;
    updateMixerWithGain(mOutputGain, mOutputPan);
    UserDefaults::standardUserDefaults().setFloat(value, defaultsKey);
    return true;
}

void CKPlaybackController::setOutputGain(float gain)
{
    // Whoever asks (a remote, a command, a stored file), the speakers get no more than full
    // scale: a value out of the range is its nearest end, NaN and infinities are refused.
    const std::optional<float> taken = clampedFinite(gain, kMinimumLevel, kMaximumLevel);
    const float old = mOutputGain;
    if (!taken || !changeMasterValue(mOutputGain, *taken, OutputGainKey))
        return;
    didChangeValueForKey(QStringLiteral("outputGain"), old, *taken, &CKPlaybackController::outputGainChanged);
    didChangeValueForKey(QStringLiteral("masterVolume"), old, *taken);
}

void CKPlaybackController::setOutputPan(float pan)
{
    const std::optional<float> taken = clampedFinite(pan, kMinimumPan, kMaximumPan);
    const float old = mOutputPan;
    if (taken && changeMasterValue(mOutputPan, *taken, OutputPanKey))
        didChangeValueForKey(QStringLiteral("outputPan"), old, *taken, &CKPlaybackController::outputPanChanged);
}

void CKPlaybackController::updateMixerWithGain(float gain, float pan)
{
    const float level = gain * mDuckingLevel;
    const float left = pan > 0 ? level * (1.0f - pan) : level;
    const float right = pan < 0 ? level * (1.0f + pan) : level;
    setOutputVolumeOnMixer(mMixer.get(), left, right);
}

void CKPlaybackController::setOutputVolumeOnMixer(ZEPAudioMixer* mixer, float left, float right)
{
    CKEditorFaderAnimation::setOutputVolumeOfMixer(mixer, left, right);
}

// Ducking ----------------------------------------------------------------------------------

void CKPlaybackController::setDucked(bool ducked)
{
    onMainThread([this, ducked] {
        if (ducked == mDucked)
            return;
        mDucked = ducked;
        startDuckingFade(ducked ? UserDefaults::standardUserDefaults().floatForKey(DuckingVolumeKey) : 1.0f);
        didChangeValueForKey(QStringLiteral("ducked"), !ducked, ducked, &CKPlaybackController::duckedChanged);
    });
}

void CKPlaybackController::cancelDucking()
{
    mDuckingFader.reset();
    setDuckingLevel(1.0f);
    if (mDucked) {
        mDucked = false;
        didChangeValueForKey(QStringLiteral("ducked"), true, false, &CKPlaybackController::duckedChanged);
    }
}

void CKPlaybackController::startDuckingFade(float target)
{
    // A fade under way turns around from where the clock has brought it, not from its last
    // step; the way back takes as long as the way there took.
    const float from = mDuckingFader ? mDuckingFader->currentVolume() : mDuckingLevel;
    mDuckingFader.reset();
    const float ducked = UserDefaults::standardUserDefaults().floatForKey(DuckingVolumeKey);
    const float span = std::fabs(1.0f - ducked);
    const double fullTime = UserDefaults::standardUserDefaults().doubleForKey(DuckingDurationKey);
    const double time = span > 0 ? fullTime * std::fabs(target - from) / span : 0.0;
    if (time < kShortestFade) {
        setDuckingLevel(target);
        return;
    }
    mDuckingFader = std::make_unique<CKEditorFaderAnimation>(nullptr, mMixer.get(), time);
    mDuckingFader->setStartVolume(from);
    mDuckingFader->setEndVolume(target);
    mDuckingFader->setAction([this](double level) { setDuckingLevel(float(level)); });
    mDuckingFader->setDelegate(this);
    if (!paused())
        mDuckingFader->startAnimation();
}

void CKPlaybackController::setDuckingLevel(float level)
{
    mDuckingLevel = level;
    updateMixerWithGain(mOutputGain, mOutputPan);
}

// Remote commands --------------------------------------------------------------------------

void CKPlaybackController::handleSysExPause(bool paused) { setPaused(paused); }

void CKPlaybackController::handleSysExDuck(bool ducked) { setDucked(ducked); }

void CKPlaybackController::handleSysExStop()
{
    onMainThread([this] { stopAllSounds(true); });
}

void CKPlaybackController::handleSysExVolume(float volume)
{
    onMainThread([this, volume] { setOutputGain(volume); });
}
