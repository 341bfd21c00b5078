// The cell's volume: its slider, the wheel, glides of a fader, and the percent bubble.
#include "app/grid/CKClipdeckButtonLayer.h"

#include "app/grid/CKClipdeckView.h"
#include "app/grid/CKVolumeIndicatorWindow.h"

#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundSource.h"

#include "platform/UserDefaults.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

// Loads the bound sound's volume into the slider, and locks the slider while triggers are locked
// or the cell is fading.
void CKClipdeckButtonLayer::updateSliderVisibility()
{
    // The sound's own volume: the slider never shows a value the sound does not play at.
    if (soundSource_)
        sliderLayer_.setAction({});
    // The action goes back on only after the value is set: with none attached, loading the value
    // cannot run updatePlaybackVolume and write to the sound.
    if (soundSource_) {
        sliderLayer_.setDoubleValue(soundSource_->playbackVolume());
        sliderLayer_.setAction([this](CKSliderLayer* slider) { updatePlaybackVolume(slider); });
    }
    sliderLayer_.setEnabled(!triggersLocked() && !isFading_);
    needsDisplay();
}

void CKClipdeckButtonLayer::updatePlaybackVolume(CKSliderLayer* slider)
{
    if (soundSource_)
        soundSource_->setPlaybackVolume(float(slider->doubleValue()));
    updateIndicatorWindowByUpdatingSize(false);
}

// Moves the slider, not the sound: the volume gets there through the slider's action,
// updatePlaybackVolume. One step is a hundredth, so 0.50 becomes 0.51. A glide in progress wins
// over the wheel.
void CKClipdeckButtonLayer::scrollWheel(double deltaY)
{
    if (!soundSource_ || soundSource_->fader() || triggersLocked())
        return;
    sliderLayer_.setDoubleValue(sliderLayer_.doubleValue() + deltaY / 100.0);
    shouldShowVolumeIndicator_ = true;
    updateIndicatorWindowByUpdatingSize(false);
    hideVolumeIndicatorAfterTimeInterval(0.5);
}

// Points are y-up, so higher means louder. With the frame at y 100 and 80 high, a point at y 140
// gives 40 / 80 = 0.5 above the minimum; points below or above the frame give the two ends.
double CKClipdeckButtonLayer::doubleValueForSliderAtPoint(const QPointF& point) const
{
    const double offset = point.y() - frame_.y();
    if (offset < 0)
        return sliderLayer_.minValue();
    if (offset > frame_.height())
        return sliderLayer_.maxValue();
    return offset / frame_.height() + sliderLayer_.minValue();
}

void CKClipdeckButtonLayer::sliderDidStartDragging(const QPointF& point)
{
    if (!sliderLayer_.enabled() || !soundSource_)
        return;
    shouldShowVolumeIndicator_ = true;
    const QPointF inCell = point - frame_.topLeft();
    // A press beside the knob of a playing sound glides there over half a second instead of
    // jumping. On the knob, or with the sound silent, the value is set at once.
    if (!sliderLayer_.pointIsOnSliderHandle(inCell) && soundSource_->isPlaying()) {
        setVolume(float(doubleValueForSliderAtPoint(point)), true);
        return;
    }
    const double value = doubleValueForSliderAtPoint(point);
    setVolume(float(value), false);
    sliderLayer_.setDoubleValue(value);
}

void CKClipdeckButtonLayer::sliderDraggedToPoint(const QPointF& point)
{
    if (!sliderLayer_.enabled() || !soundSource_)
        return;
    const double value = doubleValueForSliderAtPoint(point);
    // A drag takes over from a glide still running: setVolume without animation stops and drops
    // the fader, which would otherwise go on changing the volume under the pointer.
    if (soundSource_->fader())
        setVolume(float(value), false);
    sliderLayer_.setDoubleValue(value);
    updateIndicatorWindowByUpdatingSize(false);
}

void CKClipdeckButtonLayer::sliderDidFinishDragging() { hideVolumeIndicatorAfterTimeInterval(0.5); }

// Sets the volume at once or by a fader, which is handed to the sound. A fader already running is
// replaced either way, so a sound has one at most.
void CKClipdeckButtonLayer::setVolume(float volume, bool animate)
{
    CKSoundSource* sound = soundSource_.get();
    if (!sound)
        return;
    float start = sound->playbackVolume();
    if (CKEditorFaderAnimation* running = sound->fader()) {
        running->stopAnimation();
        // The new glide sets out from where the old one had got to, not from its target, so the
        // volume does not jump. This has to be read before setFader(nullptr) lets go of the fader.
        start = running->currentVolume();
        sound->setFader(nullptr);
    }
    if (animate) {
        CKPlaybackController* controller = CKPlaybackController::sharedPlaybackController();
        auto fader = std::make_unique<CKEditorFaderAnimation>(sound, controller->audioMixer(), 0.5);
        fader->setAction([sound](double value) { sound->setPlaybackVolumeNumber(value); });
        fader->setDelegate(this);
        fader->setStartVolume(start);
        fader->setEndVolume(volume);
        // The plain pointer is taken before the move, which leaves fader empty.
        CKEditorFaderAnimation* started = fader.get();
        sound->setFader(std::move(fader));
        started->startAnimation();
    } else {
        sound->setPlaybackVolume(volume);
    }
    updateIndicatorWindowByUpdatingSize(false);
}

void CKClipdeckButtonLayer::animationDidEnd(CKEditorFaderAnimation* fader)
{
    CKSoundSource* sound = fader->soundSource();
    // Only the glide that ended goes: a newer one may run already.
    if (sound && sound->fader() == fader)
        sound->setFader(nullptr);
    hideVolumeIndicatorAfterTimeInterval(0.5);
}

void CKClipdeckButtonLayer::hideVolumeIndicatorAfterTimeInterval(double seconds)
{
    // Starting a running timer restarts it: wheel steps less than 500 ms apart keep the bubble up,
    // and it goes half a second after the last.
    hideIndicatorTimer_->start(int(seconds * 1000));
}

void CKClipdeckButtonLayer::cancelHideVolumeIndicator() { hideIndicatorTimer_->stop(); }

void CKClipdeckButtonLayer::hideVolumeIndicator()
{
    // The bubble stays through a glide; animationDidEnd starts the timer again when the glide is
    // over.
    if (soundSource_ && soundSource_->fader())
        return;
    shouldShowVolumeIndicator_ = false;
    updateIndicatorWindowByUpdatingSize(false);
}

CKVolumeIndicatorWindow* CKClipdeckButtonLayer::indicatorWindow() const { return indicatorWindow_.get(); }

namespace {

// The x just past the rightmost screen: two screens side by side, 1920 and 1280 wide from x 0,
// give 3200. With no screens the result is so large that the bubble never flips.
double maxScreenX()
{
    QRect all;
    for (const QScreen* screen : QGuiApplication::screens())
        all = all.united(screen->geometry());
    return all.isEmpty() ? 1e9 : double(all.x() + all.width());
}

} // namespace

// Creates, places and fills the bubble, or starts its fade once shouldShowVolumeIndicator_ is off.
// Callers set that flag first.
void CKClipdeckButtonLayer::updateIndicatorWindowByUpdatingSize(bool updateSize)
{
    if (!shouldShowVolumeIndicator_ && indicatorWindow_) {
        fadeOutVolumeIndicatorWindow();
        return;
    }
    if (!soundSource_ || !shouldShowVolumeIndicator_ || !parentView_)
        return;
    // A bubble caught fading out is brought back rather than made a second time.
    if (indicatorWindow_ && (indicatorWindow_->isFadingOut() || soundSource_->fader()))
        indicatorWindow_->showFully();

    // The knob, its top 85 %, in screen coordinates (y down).
    QRectF knob = sliderLayer_.frameOfSliderHandle().translated(frame_.topLeft());
    // In y-up coordinates raising y cuts off the bottom: a knob at y 100, 20 high, becomes y 103,
    // 17 high.
    knob.setY(knob.y() + 0.15 * knob.height());
    knob.setHeight(0.85 * sliderLayer_.frameOfSliderHandle().height());
    const QRect onScreen = parentView_->screenRectOfViewRect(knob);

    const int width = CKVolumeIndicatorWindow::kWidth, height = CKVolumeIndicatorWindow::kHeight;
    const double midY = onScreen.y() + onScreen.height() / 2.0;
    int y = int(std::lround(midY - height / 2.0));
    int x = onScreen.x() + onScreen.width() + 3;
    bool flipped = false;
    // The bubble stands right of the knob unless it would pass the last screen's edge; then it
    // goes to the left, mirrored.
    if (maxScreenX() < x + width) {
        x = onScreen.x() - 4 - width;
        flipped = true;
    }
    if (!indicatorWindow_) {
        indicatorWindow_ = std::make_unique<CKVolumeIndicatorWindow>(parentView_->window());
        indicatorWindow_->setGeometry(x, y, width, height);
        indicatorWindow_->setFlippedHorizontally(flipped);
        indicatorWindow_->fadeIn();
    }
    indicatorWindow_->setFlippedHorizontally(flipped);
    indicatorWindow_->setPercentage(sliderLayer_.doubleValue());
    if (updateSize)
        indicatorWindow_->setGeometry(x, y, width, height);
    else
        indicatorWindow_->move(x, y);
}

void CKClipdeckButtonLayer::fadeOutVolumeIndicatorWindow()
{
    // A fade already under way is left to finish, so repeated calls do not start it over.
    if (!indicatorWindow_ || indicatorWindow_->isFadingOut())
        return;
    indicatorWindow_->fadeOut([this, window = indicatorWindow_.get()] {
        // Only the bubble that faded goes.
        if (indicatorWindow_.get() == window)
            indicatorWindow_.reset();
    });
}
