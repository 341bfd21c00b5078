/*
 * Shows and drives the gain, pan, pause and ducking of the shared playback controller, which holds
 * the values themselves. A user's move goes from a control through an action method to a
 * forwarding setter; the controller's signals come back through the methods that redraw sliders,
 * buttons and meters. isLocalVolumeChange is raised around the pane's own gain and pan writes, so
 * the handlers can tell them from changes made elsewhere. mPlaybackRunning and mPolling gate the
 * meters: the poll is switched on when playback runs and is not paused.
 */
#include "app/drawer/CKMasterControlsViewController.h"

#include "app/controls/CKBigButtonCell.h"
#include "app/controls/CKButton.h"
#include "app/controls/CKDrawerSlider.h"
#include "app/controls/ZEPAudioMeter.h"

#include "clipdeck/CKPlaybackController.h"
#include "platform/TimeSource.h"
#include "platform/UserDefaults.h"
#include "platform/ValueTransformer.h"
#include "platform/ui/ZEPImageNamed.h"

#include <QWheelEvent>

#include <cmath>

namespace {

const QString kDuckingVolumeKey = QStringLiteral("duckingVolume");

CKButton* bigButton(QWidget* parent, const QRect& frame)
{
    auto cell = std::make_unique<CKBigButtonCell>();
    cell->setNormalStateName(QStringLiteral("bigbutton-normal"));
    cell->setPressedStateName(QStringLiteral("bigbutton-press"));
    auto* button = new CKButton(frame, parent, std::move(cell));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Without a transformer of this name the value is rounded here: 0.25 gives "25%". The last percent
// sign has no digit after it, so arg() leaves it in the text.
QString percentage(float value)
{
    if (auto transformer = ValueTransformer::valueTransformerForName(QStringLiteral("CKPercentageTransformerNoPrecision")))
        return transformer->transformedValue(value).toString();
    return QStringLiteral("%1%").arg(qRound(value * 100));
}

} // namespace

CKMasterControlsViewController::CKMasterControlsViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CKMasterControlsViewController"));
    resize(kWidth, 179);
    setFocusPolicy(Qt::NoFocus);

    // Ranges and start values are set before the signals are connected, so building the sliders
    // cannot write to the playback controller.
    mGainSlider = new CKDrawerSlider(QRect(16, 26, 22, 130), this);
    mGainSlider->setMinValue(0.0);
    mGainSlider->setMaxValue(1.0);
    mGainSlider->setDoubleValue(1.0);
    mPanSlider = new CKDrawerSlider(QRect(44, 26, 22, 130), this);
    mPanSlider->setMinValue(-1.0);
    mPanSlider->setMaxValue(1.0);
    mPanSlider->setDoubleValue(0.0);
    mLeftMeter = new ZEPAudioMeter(QRect(78, 36, 10, 100), this);
    mRightMeter = new ZEPAudioMeter(QRect(92, 36, 10, 100), this);
    // What each control is, for the pointer and for screen readers.
    const struct {
        QWidget* control;
        QString name, description;
    } descriptions[] = {
        {mGainSlider, tr("Master Volume"), tr("The volume of everything Clipdeck plays")},
        {mPanSlider, tr("Master Pan"), tr("Moves everything Clipdeck plays to the left (up) or right (down)")},
        {mLeftMeter, tr("Output Level, Left"), tr("The level of the left channel of the output")},
        {mRightMeter, tr("Output Level, Right"), tr("The level of the right channel of the output")},
    };
    for (const auto& [control, name, description] : descriptions) {
        control->setToolTip(name);
        control->setAccessibleName(name);
        control->setAccessibleDescription(description);
    }
    mPauseAllButton = bigButton(this, QRect(112, 30, 88, 52));
    mDuckAudioButton = bigButton(this, QRect(112, 100, 88, 52));

    connect(mGainSlider, &CKDrawerSlider::sliderMoved, this, [this] { updateSliderGain(); });
    connect(mPanSlider, &CKDrawerSlider::sliderMoved, this, [this] { updatePan(); });
    connect(mPauseAllButton, &QAbstractButton::clicked, this, [this] { pauseAllSounds(); });
    connect(mDuckAudioButton, &QAbstractButton::clicked, this, [this] { duckVolume(); });

    // The playback controller is shared and can outlive this pane; passing this as the context
    // ends each connection with the pane.
    CKPlaybackController* playback = controller();
    connect(playback, &CKPlaybackController::progressUpdated, this, [this] {
        if (mPolling)
            updateProgressAndLevels();
    });
    connect(playback, &CKPlaybackController::playbackStarted, this, &CKMasterControlsViewController::playbackStarted);
    connect(playback, &CKPlaybackController::playbackStopped, this, &CKMasterControlsViewController::playbackStopped);
    // A gain written through setOutputGain below returns early, because updateSliderGain ends the
    // ducking itself. A gain from elsewhere ends it here and then moves the slider.
    connect(playback, &CKPlaybackController::outputGainChanged, this, [this] {
        if (isLocalVolumeChange)
            return;
        controller()->cancelDucking();
        updateSliders();
    });
    // Unlike the gain, a pan set with the pane's own slider leaves the ducking alone, and the
    // sliders are refreshed either way.
    connect(playback, &CKPlaybackController::outputPanChanged, this, [this] {
        if (!isLocalVolumeChange)
            controller()->cancelDucking();
        updateSliders();
    });
    connect(playback, &CKPlaybackController::duckedChanged, this, [this] { updateDuckingButton(); });
    connect(playback, &CKPlaybackController::pausedChanged, this, [this] {
        updatePauseAllButton();
        updatePausingState();
    });
    connect(&UserDefaults::standardUserDefaults(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kDuckingVolumeKey)
            updateDuckingButton();
    });

    // The signals tell of changes only, so the present state is fetched once. If sound is already
    // playing, its start signal has passed and is made up for here.
    updateSliders();
    updateDuckingButton();
    updatePauseAllButton();
    if (playback->isPlaying())
        playbackStarted();
}

CKPlaybackController* CKMasterControlsViewController::controller() const
{
    return CKPlaybackController::sharedPlaybackController();
}

// Forwarded values -------------------------------------------------------------------------

float CKMasterControlsViewController::outputGain() const { return controller()->outputGain(); }

// The flag covers just the signals delivered during the setter call. One delivered later, as by a
// queued connection, would count as a change from elsewhere and end the ducking.
void CKMasterControlsViewController::setOutputGain(float gain)
{
    isLocalVolumeChange = true;
    controller()->setOutputGain(gain);
    isLocalVolumeChange = false;
}

// Slider and controller run in opposite directions: a slider at 0.4 is written as -0.4 and read
// back as 0.4. Reading and writing must both negate, or updateSliders would throw the slider to
// the other side.
float CKMasterControlsViewController::outputPan() const { return -controller()->outputPan(); }

void CKMasterControlsViewController::setOutputPan(float pan)
{
    isLocalVolumeChange = true;
    controller()->setOutputPan(-pan);
    isLocalVolumeChange = false;
}

bool CKMasterControlsViewController::paused() const { return controller()->paused(); }

void CKMasterControlsViewController::setPaused(bool paused)
{
    if (paused != controller()->paused())
        controller()->setPaused(paused);
}

bool CKMasterControlsViewController::ducked() const { return controller()->ducked(); }

void CKMasterControlsViewController::setDucked(bool ducked) { controller()->setDucked(ducked); }

// Actions ----------------------------------------------------------------------------------

void CKMasterControlsViewController::updateSliderGain()
{
    setOutputGain(float(mGainSlider->doubleValue()));
    // The hand on the slider takes over: the ducking ends where it is, without a fade back.
    controller()->cancelDucking();
    updateDuckingButton();
}

// Values at or beyond the zone's edge pass unchanged, while 0.05 becomes 0. updatePan writes that
// 0 back to the slider, so small wheel steps start from the centre again and would never add up;
// the count is what lets them out. Of five quick steps one way, the first four return 0 and the
// fifth returns 0.1 or -0.1 by its sign. A mouse drag has no wheel event and leaves the zone by
// position alone.
float CKMasterControlsViewController::snappedPan(float p, const QWheelEvent* wheel)
{
    if (!(p > -kPanDeadZone && p < kPanDeadZone))
        return p;
    if (wheel) {
        const double now = TimeSource::currentTime();
        const auto delta = float(CKDrawerSlider::verticalDeltaOf(*wheel));
        // A zero time stamp means no wheel step has been seen in the zone yet, so the first is not
        // taken as late. A gap of exactly one second still passes. A late step clears the count
        // without being counted, so five more must follow it.
        const bool gapTooLong = mLastScrollPanTimeStamp > 0 && now - mLastScrollPanTimeStamp > kScrollStepGap;
        if (gapTooLong) {
            mScrollWheelEventCount = 0;
        } else if (delta * mScrollWheelDirection < 0) {
            // A step against the stored direction is not counted either. With the direction at 0
            // the product above is 0, so the next step, whichever way it goes, begins a new count.
            mScrollWheelEventCount = 0;
            mScrollWheelDirection = 0;
        } else {
            ++mScrollWheelEventCount;
            mScrollWheelDirection = delta;
        }
        // Steps that cleared the count are stamped too: the gap runs from the latest wheel step
        // inside the zone, not from the last one counted.
        mLastScrollPanTimeStamp = now;
        if (mScrollWheelEventCount >= kScrollStepsToLeaveCentre) {
            mScrollWheelEventCount = 0;
            return delta > 0 ? kPanDeadZone : -kPanDeadZone;
        }
    }
    return 0;
}

void CKMasterControlsViewController::updatePan()
{
    const float p = snappedPan(float(mPanSlider->doubleValue()), mPanSlider->currentScrollEvent());
    // The snapped value goes back to the slider with its signals blocked, so that setting it
    // cannot run this method again from within.
    const QSignalBlocker quiet(mPanSlider);
    mPanSlider->setDoubleValue(p);
    setOutputPan(p);
}

void CKMasterControlsViewController::duckVolume() { setDucked(!ducked()); }

void CKMasterControlsViewController::pauseAllSounds()
{
    setPaused(!controller()->paused());
    updatePauseAllButton();
    updatePausingState();
}

// Levels -----------------------------------------------------------------------------------

void CKMasterControlsViewController::playbackStarted()
{
    mPlaybackRunning = true;
    controller()->outputAudioPlayer()->setLevelsEnabled(true);
    // A start while paused leaves the poll off; mPlaybackRunning then lets updatePausingState
    // switch it on at the resume.
    if (!paused())
        startProgressUpdates();
    updatePauseAllButton();
}

void CKMasterControlsViewController::playbackStopped()
{
    // With the poll off no later tick would clear the meters, and they would go on showing the
    // last level.
    zeroMeters();
    stopProgressUpdates();
    // Nothing reads the output's levels until the next start: measuring the silence would
    // keep the output's mixer working every cycle after the last sound stopped.
    controller()->outputAudioPlayer()->setLevelsEnabled(false);
    mPlaybackRunning = false;
    updatePauseAllButton();
}

void CKMasterControlsViewController::startProgressUpdates() { mPolling = true; }

void CKMasterControlsViewController::stopProgressUpdates() { mPolling = false; }

void CKMasterControlsViewController::zeroMeters()
{
    for (ZEPAudioMeter* meter : {mLeftMeter, mRightMeter}) {
        meter->setFloatValue(0);
        meter->setPeakValue(0);
    }
}

void CKMasterControlsViewController::updateProgressAndLevels()
{
    CKPlaybackController* playback = controller();
    // A tick that finds nothing playing leaves the meters to playbackStopped. One that finds a
    // pause zeroes them, even if it comes before the pause signal is handled.
    if (!playback->isPlaying())
        return;
    if (playback->paused()) {
        zeroMeters();
        return;
    }
    const ZEPAudioPlayer* player = playback->outputAudioPlayer();
    mLeftMeter->setFloatValue(player->leftLevel());
    mLeftMeter->setPeakValue(player->leftPeakLevel());
    mRightMeter->setFloatValue(player->rightLevel());
    mRightMeter->setPeakValue(player->rightPeakLevel());
}

void CKMasterControlsViewController::updatePausingState()
{
    if (paused()) {
        stopProgressUpdates();
        zeroMeters();
    } else if (mPlaybackRunning) {
        startProgressUpdates();
    }
}

// Showing the state ------------------------------------------------------------------------

void CKMasterControlsViewController::updateSliders()
{
    // A slider moved from code must not pass for the user's hand: the value would be written back,
    // and for the gain the ducking would end.
    const QSignalBlocker quietGain(mGainSlider);
    const QSignalBlocker quietPan(mPanSlider);
    mGainSlider->setDoubleValue(outputGain());
    mPanSlider->setDoubleValue(outputPan());
}

void CKMasterControlsViewController::updateDuckingButton()
{
    const bool isDucked = ducked();
    if (isDucked) {
        mDuckAudioButton->setTitle(tr("Un-Duck"));
    } else {
        QString title = tr("Duck");
        const QVariant volume = UserDefaults::standardUserDefaults().objectForKey(kDuckingVolumeKey);
        if (volume.isValid())
            title = QStringLiteral("%1 (%2)").arg(title, percentage(volume.toFloat()));
        mDuckAudioButton->setTitle(title);
    }
    // The imageName property remembers the icon in place, so an image is loaded and set only when
    // the ducked state has flipped. The first call finds it empty and picks by state; a name other
    // than these two is left as it is.
    const QString shown = mDuckAudioButton->property("imageName").toString();
    QString next = shown;
    if (shown.isEmpty())
        next = isDucked ? QStringLiteral("bigbutton-icon-normal") : QStringLiteral("bigbutton-icon-duck");
    else if (isDucked && shown == QLatin1String("bigbutton-icon-duck"))
        next = QStringLiteral("bigbutton-icon-normal");
    else if (!isDucked && shown == QLatin1String("bigbutton-icon-normal"))
        next = QStringLiteral("bigbutton-icon-duck");
    if (next != shown) {
        mDuckAudioButton->setImage(ZEPImageNamed(next));
        mDuckAudioButton->setProperty("imageName", next);
    }
}

void CKMasterControlsViewController::updatePauseAllButton()
{
    const bool isPaused = paused();
    // The text and icon name what a click will do, not the present state.
    mPauseAllButton->setTitle(isPaused ? tr("Resume All") : tr("Pause All"));
    const QString name = isPaused ? QStringLiteral("bigbutton-icon-play") : QStringLiteral("bigbutton-icon-pause");
    mPauseAllButton->setImage(ZEPImageNamed(name));
    mPauseAllButton->setProperty("imageName", name);
}
