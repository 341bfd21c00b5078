/*
 * Holds the state of one cell in the button grid and derives from it what the cell shows and where
 * its parts lie. bindSoundSource attaches a sound; after that the signals connected in
 * observeSound, the soundDid callbacks and setPercentFinished report its progress. They set
 * isStopped_, isPaused_ and isFading_, from which overlay, clock, action button and bar color
 * follow, so the flags must be set before the update methods run. Repaints are requested from the
 * parent view, which may be null.
 */
#include "app/grid/CKClipdeckButtonLayer.h"

#include "app/grid/CKClipdeckButtonLayoutManager.h"
#include "app/grid/CKClipdeckView.h"
#include "app/grid/CKVolumeIndicatorWindow.h"

#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundCachedFileSource.h"
#include "clipdeck/CKSoundSource.h"

#include "platform/UserDefaults.h"
#include "platform/ui/ZEPYUpGeometry.h"

#include <QHash>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

const QString kTriggersLockedKey = QStringLiteral("triggersLocked");

} // namespace

// Index 19 with 8 cells per row gives row 2, column 3; a cellsPerRow of 0 counts as 1.
// columnIndex_ and name_ are computed from rowIndex_, so it must be declared before them in the
// class.
CKClipdeckButtonLayer::CKClipdeckButtonLayer(std::size_t index, std::size_t cellsPerRow, CKClipdeckView* parentView)
    : QObject(nullptr), parentView_(parentView), rowIndex_(uint32_t(index / std::max<std::size_t>(cellsPerRow, 1))),
      columnIndex_(uint32_t(index - std::max<std::size_t>(cellsPerRow, 1) * rowIndex_)),
      name_(QStringLiteral("key-row-%1-col-%2").arg(rowIndex_).arg(columnIndex_)), keyLayer_(this),
      hideIndicatorTimer_(new QTimer(this))
{
    durationFormatter_.setAllowsOneZero(true);
    durationFormatter_.setAlwaysShowMinutes(true);
    sliderLayer_.setAction([this](CKSliderLayer* slider) { updatePlaybackVolume(slider); });
    // The key stays disabled until bindSoundSource brings a sound.
    keyLayer_.setIsDisabled(true);
    connect(&keyLayer_, &CKQwertyKeyLayer::pressedChanged, this, &CKClipdeckButtonLayer::needsDisplay);
    hideIndicatorTimer_->setSingleShot(true);
    connect(hideIndicatorTimer_, &QTimer::timeout, this, &CKClipdeckButtonLayer::hideVolumeIndicator);
    defaultsObservation_ = connect(&UserDefaults::standardUserDefaults(), &UserDefaults::valueChanged, this,
                                   [this](const QString& key) {
                                       // The signal comes for other defaults too; only the trigger
                                       // lock changes what a cell shows.
                                       if (key != kTriggersLockedKey)
                                           return;
                                       updateSliderVisibility();
                                       updateClockAndActionButtonVisibility();
                                       needsDisplay();
                                   });
    updateClockAndActionButtonVisibility();
}

CKClipdeckButtonLayer::~CKClipdeckButtonLayer()
{
    stopObservingSound();
    // The sound may have been given to another cell since, so its back pointer is cleared only
    // while it still names this one.
    if (soundSource_ && soundSource_->cellLayer() == this)
        soundSource_->setCellLayer(nullptr);
}

bool CKClipdeckButtonLayer::triggersLocked() { return UserDefaults::standardUserDefaults().boolForKey(kTriggersLockedKey); }

bool CKClipdeckButtonLayer::soundIsImporting(const CKSoundSource* sound)
{
    // A null sound casts to null and so counts as not importing, which updateProgressBarColor
    // relies on for an empty cell.
    const auto* cached = dynamic_cast<const CKSoundCachedFileSource*>(sound);
    return cached && cached->isImporting();
}

bool CKClipdeckButtonLayer::soundIsPlayingAnywhere(const CKSoundSource* sound)
{
    // Either answer is enough: the sound's own flag or the playback controller's. The sound must
    // not be null.
    return sound->isPlaying() || CKPlaybackController::sharedPlaybackController()->soundIsPlaying(sound);
}

void CKClipdeckButtonLayer::needsDisplay()
{
    // The kept pictures no longer match the cell after a general change, so they are dropped
    // before the view is told, even when there is no view.
    progressPictures_.reset();
    if (parentView_)
        parentView_->cellNeedsDisplay(this);
}

void CKClipdeckButtonLayer::needsDisplayInRect(const QRectF& rect)
{
    progressPictures_.reset();
    if (parentView_)
        parentView_->cellNeedsDisplayInRect(this, rect);
}

// ---- Binding ----

void CKClipdeckButtonLayer::observeSound(CKSoundSource* sound)
{
    // Each change the cell draws brings its own update, then a repaint.
    const auto observe = [this, sound](auto* sender, auto signal, std::function<void()> update) {
        // Each connection is recorded so that stopObservingSound can cut it. The comparison drops
        // a notice from a sound the cell no longer holds, and it stands before update because an
        // update may dereference the sound.
        soundObservations_ << connect(sender, signal, this, [this, sound, update = std::move(update)] {
            if (sound != soundSource_.get())
                return;
            update();
            needsDisplay();
        });
    };
    // Shared by the playing and importing signals, as both can change the bar's color and the
    // overlay.
    const auto playState = [this] {
        updateProgressBarColor();
        updateOverlayLayer();
    };
    observe(sound, &CKSoundSource::appearanceChanged, [this] { invalidateCache(); });
    observe(sound, &CKSoundSource::isPlayingChanged, playState);
    if (auto* cached = dynamic_cast<CKSoundCachedFileSource*>(sound))
        observe(cached, &CKSoundCachedFileSource::importingChanged, [this, cached, playState] {
            // The bar showed the conversion's progress: it goes with the conversion.
            if (!cached->isImporting() && isStopped_) {
                // Only for a stopped sound: if it is playing, the bar already shows playback and
                // must keep its place.
                clearProgressBar();
                updateClockLayer();
            }
            playState();
        });
    observe(sound, &CKSoundSource::playbackVolumeChanged, [this] {
        updateSliderVisibility();
        updateIndicatorWindowByUpdatingSize(false);
    });
    observe(sound, &CKSoundSource::errorChanged, [this] { updateOverlayLayer(); });
    // A load that finished makes the sound playable: the cell shows at full strength.
    observe(sound, &CKSoundSource::isPlayableChanged, [] {});
    // Needs no more than the repaint, since isPaused_ is set by the playback callbacks and not
    // here.
    observe(sound, &CKSoundSource::pausedChanged, [] {});
}

void CKClipdeckButtonLayer::stopObservingSound()
{
    for (const QMetaObject::Connection& connection : std::as_const(soundObservations_))
        disconnect(connection);
    soundObservations_.clear();
}

void CKClipdeckButtonLayer::setSoundSource(CKSoundSource* sound)
{
    // The sound tells its cell of a new name: a refresh.
    if (sound && sound == soundSource_.get()) {
        invalidateCache();
        needsDisplay();
        return;
    }
    // The sound must already be owned by a shared pointer, or shared_from_this throws. Null
    // unbinds the cell.
    bindSoundSource(sound ? sound->shared_from_this() : nullptr);
}

void CKClipdeckButtonLayer::bindSoundSource(const std::shared_ptr<CKSoundSource>& sound)
{
    // The old sound is released while soundSource_ still points to it: first the signals, then the
    // back pointer, then its key.
    if (soundSource_ && soundSource_ != sound) {
        stopObservingSound();
        if (soundSource_->cellLayer() == this)
            soundSource_->setCellLayer(nullptr);
        // Only the key goes: MIDI plays the sounds of boards that are not shown.
        soundSource_->removeTriggers();
    }
    // Has to be taken before the assignment, after which the two would always be equal. Binding
    // the same sound again rereads its state but must not connect its signals a second time.
    const bool sameSound = soundSource_ == sound;
    soundSource_ = sound;
    if (sound) {
        sound->setCellLayer(this);
        if (!sameSound)
            observeSound(sound.get());
    }
    keyLayer_.setIsDisabled(!sound);
    isStopped_ = true;
    isPaused_ = false;
    if (sound) {
        // A sound can already be playing when it gets its cell, so the flags are read from it
        // rather than left at stopped.
        isStopped_ = !soundIsPlayingAnywhere(sound.get());
        isPaused_ = sound->isPaused();
    }
    setSelected(false);
    if (sound) {
        // The key belongs to the cell, not to the sound: whichever sound is bound here takes over
        // the key the cell has now.
        sound->setTriggerKey(keyLayer_.characterValue(), keyLayer_.keyCode());
        sound->resetMIDIListeners();
    }
    updateProgressBarColor();
    // Must come before the clock update, since the time left is computed from percentFinished_. A
    // leftover 0.5 would show half of the new sound's duration.
    clearProgressBar();
    updateSliderVisibility();
    invalidateCache();
    updateClockLayer();
    updateOverlayLayer();
    needsDisplay();
}

void CKClipdeckButtonLayer::setKeyCharacter(const QString& character, quint16 keyCode)
{
    // An unchanged key is still set again when it has no listeners, so that they are put back.
    if (character == keyLayer_.characterValue() && keyCode == keyLayer_.keyCode() && keyLayer_.hasListeners())
        return;
    keyLayer_.setCharacterValue(character, keyCode);
    needsDisplay();
}

// ---- Playback state ----

void CKClipdeckButtonLayer::soundDidPlay(CKSoundSource*)
{
    isStopped_ = false;
    isPaused_ = false;
    // Undoes the disabling done by soundWillFade, unless the triggers are locked.
    sliderLayer_.setEnabled(!triggersLocked());
    updateOverlayLayer();
    updateProgressBarColor();
    updateClockLayer();
    needsDisplay();
}

void CKClipdeckButtonLayer::soundDidPause(CKSoundSource*)
{
    isStopped_ = false;
    isPaused_ = true;
    updateOverlayLayer();
    updateProgressBarColor();
    updateClockLayer();
    needsDisplay();
}

void CKClipdeckButtonLayer::soundWillFade(CKSoundSource*)
{
    // The cell counts as stopped once the fade begins. isFading_ keeps it from counting as idle,
    // so the clock is not replaced by the action button until soundDidStopOnMainThread clears the
    // flag.
    isStopped_ = true;
    isPaused_ = false;
    isFading_ = true;
    sliderLayer_.setEnabled(false);
    overlayContents_ = overlayImage();
    needsDisplay();
}

void CKClipdeckButtonLayer::soundDidStop(CKSoundSource*)
{
    // From another thread the work is queued to the cell's own thread, so the caller returns
    // before the cell has changed.
    if (QThread::currentThread() != thread()) {
        // Through a guarded pointer: a cell gone by then hears nothing.
        QMetaObject::invokeMethod(this, &CKClipdeckButtonLayer::soundDidStopOnMainThread, Qt::QueuedConnection);
        return;
    }
    soundDidStopOnMainThread();
}

void CKClipdeckButtonLayer::soundDidStopOnMainThread()
{
    sliderLayer_.setEnabled(!triggersLocked());
    isStopped_ = true;
    isPaused_ = false;
    isFading_ = false;
    // Reset before the clock update below, so that the clock goes back to the full duration.
    clearProgressBar();
    overlayContents_ = overlayImage();
    // With isStopped_ set, this changes the color only while an import is running.
    updateProgressBarColor();
    hideVolumeIndicatorAfterTimeInterval(0.5);
    updateClockLayer();
    needsDisplay();
}

void CKClipdeckButtonLayer::setPercentFinished(float percent)
{
    // NaN has to be caught first, because clamp compares and would let it through.
    if (std::isnan(percent))
        percent = 0;
    percent = std::clamp(percent, 0.0f, 1.0f);
    const double width = frame_.width();
    // Whole pixels are compared, so small steps cost no repaint. At a width of 200, going from
    // 0.501 to 0.504 stays at pixel 100, while 0.506 reaches 101 and redraws a strip one pixel
    // wide.
    const double oldPixels = std::floor(double(percentFinished_) * width);
    percentFinished_ = percent;
    const double newPixels = std::floor(double(percent) * width);
    // Twenty ticks a second for every playing cell: only what moved is drawn again, the strip
    // the bar's end crossed and the clock's text.
    if (newPixels != oldPixels) {
        // The old width is kept to find the strip between both ends. The minimum and the absolute
        // difference make it work for a bar that shrinks as well as one that grows.
        const double oldBar = progressBarWidth_;
        progressBarWidth_ = std::min(newPixels, width);
        progressNeedsDisplayInRect(
            QRectF(1 + std::min(oldBar, progressBarWidth_), 0, std::abs(progressBarWidth_ - oldBar), frame_.height()));
    }
    if (clockText() != clockString_) {
        const bool clockWasShown = clockShown_, buttonWasShown = actionButtonShown_;
        // Taken before updateClockLayer replaces the text. The union of both frames is redrawn, as
        // the new text may be narrower and would leave parts of the old one standing.
        const QRectF oldClock = clockFrame();
        updateClockLayer();
        if (clockShown_ != clockWasShown || actionButtonShown_ != buttonWasShown)
            needsDisplay();
        else if (clockShown_)
            progressNeedsDisplayInRect(oldClock.united(clockFrame()));
    }
}

void CKClipdeckButtonLayer::clearProgressBar()
{
    // Changes the numbers only and leaves the repaint to the caller.
    percentFinished_ = 0;
    progressBarWidth_ = 0;
}

void CKClipdeckButtonLayer::updateProgressBarColor()
{
    const bool importing = soundIsImporting(soundSource_.get());
    // A stopped sound keeps its last color, but an import uses the bar without playing and so
    // passes. Of the colors below, paused wins over importing.
    if (isStopped_ && !importing)
        return;
    if (isPaused_)
        progressBarColor_ = QColor::fromRgbF(0.637, 0.637, 0.637, 0.5);
    else if (importing)
        progressBarColor_ = QColor::fromRgbF(0.8, 0.5, 0.3, 0.7);
    else
        progressBarColor_ = QColor::fromRgbF(0.0, 0.445, 1.0, 0.5);
    needsDisplay();
}

// ---- What the cell shows ----

QString CKClipdeckButtonLayer::gradientKey() const
{
    if (isDragHovering_)
        return GradientDragHoveringKey;
    // Placed before the selection test, so a sound that is still loading does not look pressed
    // when clicked.
    if (soundSource_ && !soundSource_->isEditorLoaded())
        return GradientNormalKey;
    if (selected_)
        return GradientPressedKey;
    return soundSource_ ? GradientNormalKey : GradientEmptyKey;
}

QStringList CKClipdeckButtonLayer::labelColorKeys()
{
    // The names must match the keys of the table in colorWithKey; one missing there would yield an
    // invalid color.
    return {QStringLiteral("red"),  QStringLiteral("orange"), QStringLiteral("yellow"), QStringLiteral("green"),
            QStringLiteral("blue"), QStringLiteral("purple"), QStringLiteral("gray")};
}

QColor CKClipdeckButtonLayer::colorWithKey(const QString& key)
{
    static const QHash<QString, QColor> colors = {
        {QStringLiteral("red"), QColor::fromRgbF(1.0, 0.4, 0.4)},
        {QStringLiteral("orange"), QColor::fromRgbF(1.0, 0.75, 0.35)},
        {QStringLiteral("yellow"), QColor::fromRgbF(1.0, 1.0, 0.35)},
        {QStringLiteral("green"), QColor::fromRgbF(0.4, 1.0, 0.4)},
        {QStringLiteral("blue"), QColor::fromRgbF(0.6, 0.6, 1.0)},
        {QStringLiteral("purple"), QColor::fromRgbF(0.85, 0.6, 0.85)},
        {QStringLiteral("gray"), QColor::fromRgbF(0.65, 0.65, 0.65)},
    };
    // An unknown name yields an invalid color, which backgroundColor turns into the fallback.
    return colors.value(key);
}

QColor CKClipdeckButtonLayer::backgroundColor() const
{
    const QColor color = soundSource_ ? colorWithKey(soundSource_->backgroundColor()) : QColor();
    return color.isValid() ? color : fallbackColor();
}

double CKClipdeckButtonLayer::opacity() const
{
    return soundSource_ && !soundSource_->isEditorLoaded() ? 0.5 : 1.0;
}

QString CKClipdeckButtonLayer::overlayImage() const
{
    const CKSoundSource* sound = soundSource_.get();
    // A sound that is not loaded has no overlay, except that an error shows even then. The order
    // of the tests below is the order of precedence.
    if (!sound || (!sound->isEditorLoaded() && !sound->error()))
        return {};
    if (sound->error())
        return OverlayAlert;
    if (isPaused_)
        return OverlayPause;
    // Asked before isPlaying, so a playing sound that restarts on a press shows restart and not
    // stop.
    if (sound->restartOnPress())
        return OverlayRestart;
    if (sound->isPlaying())
        return OverlayStop;
    if (!CKPlaybackController::sharedPlaybackController()->canBeginPlayingAnotherSound())
        return {};
    const bool toggling = parentView_ && parentView_->isTogglingLoopGraphic();
    // The comparison works as an exclusive or: while the loop graphic is toggled, a looping sound
    // shows play and one that does not loop shows restart.
    return sound->loops() != toggling ? OverlayRestart : OverlayPlay;
}

void CKClipdeckButtonLayer::updateOverlayLayer()
{
    const QString image = overlayImage();
    // Called on many events, so it repaints only when the picture really changes.
    if (image == overlayContents_)
        return;
    overlayContents_ = image;
    needsDisplay();
}

QString CKClipdeckButtonLayer::clockText() const
{
    const CKSoundSource* sound = soundSource_.get();
    // Never loads the feed: a sound still loading has no duration yet.
    const double duration = sound && sound->isEditorLoaded() ? const_cast<CKSoundSource*>(sound)->duration() : 0.0;
    // The clock shows the time left: an 80 second sound at 0.25 gives 60.
    return durationFormatter_.stringForSeconds((1.0 - double(percentFinished_)) * duration);
}

QString CKClipdeckButtonLayer::displayedText() const
{
    if (!hintText_.isEmpty())
        return hintText_;
    return soundSource_ ? soundSource_->name() : QString();
}

void CKClipdeckButtonLayer::updateClockLayer()
{
    // A hidden clock keeps its old text. It is refreshed by the call below if that call brings the
    // clock into view.
    if (clockShown_)
        clockString_ = clockText();
    updateClockAndActionButtonVisibility();
}

void CKClipdeckButtonLayer::updateClockAndActionButtonVisibility()
{
    const bool idle = isStopped_ && !isPaused_ && !isFading_;
    if (soundSource_) {
        // With a sound, exactly one of clock and action button is shown. Locked triggers show the
        // clock even for an idle sound; an empty cell shows neither.
        const bool showClock = !idle || triggersLocked();
        clockShown_ = showClock;
        actionButtonShown_ = !showClock;
        if (showClock)
            clockString_ = clockText();
    } else {
        clockShown_ = false;
        actionButtonShown_ = false;
    }
}

// ---- Geometry ----

double CKClipdeckButtonLayer::intercellSpacingInBounds(const QRectF& bounds)
{
    // A cell 200 wide gets a spacing of 4; narrow cells stay at 3.
    return std::max(3.0, std::round(bounds.width() / 50.0));
}

QSizeF CKClipdeckButtonLayer::availableSizeInBounds(const QRectF& bounds)
{
    const double s = intercellSpacingInBounds(bounds);
    // What is left after four gaps across and two down: 184 by 92 for a cell of 200 by 100. The
    // rects below divide up this size.
    return QSizeF(bounds.width() - 4 * s, bounds.height() - 2 * s);
}

QRectF CKClipdeckButtonLayer::rectOfTextInBounds(const QRectF& bounds)
{
    const double s = intercellSpacingInBounds(bounds);
    const QSizeF a = availableSizeInBounds(bounds);
    return QRectF(s, s, 2 * a.width() / 3 - s, a.height());
}

QRectF CKClipdeckButtonLayer::rectOfKeyInBounds(const QRectF& bounds)
{
    const double s = intercellSpacingInBounds(bounds);
    const QSizeF a = availableSizeInBounds(bounds);
    // For 200 by 100 the key runs from y 43.2 to 96, one spacing past the end of the menu's area
    // at 39.2.
    return QRectF(2 * a.width() / 3 - s / 2, 2 * s + 2 * (a.height() - s) / 5, 3 * a.width() / 10 - s,
                  3 * (a.height() - s) / 5);
}

QRectF CKClipdeckButtonLayer::rectOfDropDownMenuInBounds(const QRectF& bounds)
{
    const double s = intercellSpacingInBounds(bounds);
    const QSizeF a = availableSizeInBounds(bounds);
    QRectF rect(2 * a.width() / 3 + 2 * s, s, 2 * a.width() / 9 - s, 2 * (a.height() - s) / 5);
    // Cuts the area to a centered square. For 200 by 100 it is 36.89 by 35.2, so the left edge
    // moves by about 0.84 and the width becomes 35.2. The move comes first because it is computed
    // from the uncut width.
    if (rect.width() > rect.height()) {
        rect.moveLeft(rect.x() + (rect.width() - rect.height()) / 2);
        rect.setWidth(rect.height());
    } else if (rect.height() > rect.width()) {
        rect.moveTop(rect.y() + (rect.height() - rect.width()) / 2);
        rect.setHeight(rect.width());
    }
    return rect;
}

QRectF CKClipdeckButtonLayer::rectOfSliderInBounds(const QRectF& bounds)
{
    const double s = intercellSpacingInBounds(bounds);
    const QSizeF a = availableSizeInBounds(bounds);
    // Four gaps plus eight ninths and one ninth of the available width add up to the full width,
    // so the slider ends exactly at the cell's edge.
    return QRectF(4 * s + 8 * a.width() / 9, s, a.width() / 9, a.height());
}

void CKClipdeckButtonLayer::setFrame(const QRectF& frame)
{
    if (frame == frame_)
        return;
    frame_ = frame;
    const QRectF b = bounds();
    textFrame_ = CKIntegralRect(rectOfTextInBounds(b));
    keyLayer_.setFrame(CKIntegralRect(rectOfKeyInBounds(b)));
    dropDownMenuFrame_ = CKIntegralRect(rectOfDropDownMenuInBounds(b));
    sliderLayer_.setFrame(CKIntegralRect(rectOfSliderInBounds(b)));
    // The bar's width is in pixels, so a new frame needs it computed again from the stored
    // fraction.
    progressBarWidth_ = std::min(std::floor(double(percentFinished_) * b.width()), b.width());
    updateClockLayer();
    updateSliderVisibility();
    updateIndicatorWindowByUpdatingSize(true);
    invalidateCache();
}

// Font sizes grow with the cell's height: at 34 the name is 6.5 and the clock 7.2, at 68 they are
// 13 and 14.4.
double CKClipdeckButtonLayer::nameFontSize() const { return frame_.height() / 34.0 * 6.5; }

double CKClipdeckButtonLayer::clockFontSize() const { return frame_.height() / 34.0 * 0.8 * 9.0; }

QSizeF CKClipdeckButtonLayer::clockTextSize() const
{
    // Qt wants a whole pixel size above 0, which a very low cell would otherwise miss.
    const int pixelSize = std::max(1, int(std::lround(clockFontSize())));
    // Two caches in a row: the cell's own, good while text and size stay the same, then the table
    // shared by all cells.
    if (!clockSizeCache_ || clockSizeCache_->text != clockString_ || clockSizeCache_->pixelSize != pixelSize) {
        QFont font;
        font.setBold(true);
        font.setPixelSize(pixelSize);
        // Clocks repeat from cell to cell (sounds of one length show the same times as they
        // play): each text is measured once for every cell, not once a second by each.
        static QHash<QString, QSizeF> measured;
        // The null character keeps font key and text apart, so two different pairs cannot run
        // together into one key.
        const QString key = font.key() + QChar(0) + clockString_;
        auto found = measured.constFind(key);
        if (found == measured.cend()) {
            // Emptying the full table bounds its size. It happens before the insert, so the
            // iterator used below stays valid, and cells keep their own copies of the sizes.
            if (measured.size() >= 1024)
                measured.clear();
            found = measured.insert(key, QFontMetricsF(font).size(Qt::TextSingleLine, clockString_));
        }
        clockSizeCache_ = ClockSizeCache{clockString_, pixelSize, *found};
    }
    return clockSizeCache_->size;
}

QRectF CKClipdeckButtonLayer::clockFrame() const
{
    const QSizeF text = clockTextSize();
    // Set against the right edge: in a cell 200 wide a text of 40 starts at 158, or at 142 when
    // the slider takes its 16.
    const double x = frame_.width() - (text.width() + 2.0) - (sliderIsShowing() ? 16.0 : 0.0);
    return CKIntegralRect(QRectF(x, 2.0, text.width(), text.height()));
}

bool CKClipdeckButtonLayer::pointIsOnPopupButton(const QPointF& point) const
{
    // The frame stays set while the button is hidden, so visibility has to be tested too.
    return actionButtonShown_ && dropDownMenuFrame_.contains(point);
}

bool CKClipdeckButtonLayer::pointIsOnSlider(const QPointF& point) const
{
    return sliderIsShowing() && sliderLayer_.frame().contains(point);
}

// ---- Mouse ----

void CKClipdeckButtonLayer::setSelected(bool selected)
{
    if (selected_ == selected)
        return;
    selected_ = selected;
    needsDisplay();
}

void CKClipdeckButtonLayer::setWaitingForSecondClick(bool waiting)
{
    isWaitingForSecondClick_ = waiting;
    // Only the end of the wait touches the hint; mouseUp sets the text when the wait begins.
    if (!waiting)
        hintText_.clear();
    needsDisplay();
}

void CKClipdeckButtonLayer::mouseDown() { setSelected(true); }

void CKClipdeckButtonLayer::mouseUp()
{
    if (!soundSource_) {
        // An empty cell takes two clicks: the first puts up the hint, the second takes it down and
        // tells the view.
        if (!isWaitingForSecondClick_) {
            isWaitingForSecondClick_ = true;
            hintText_ = tr("Click again to add a sound");
        } else {
            hintText_.clear();
            if (parentView_)
                parentView_->buttonLayerDidReceiveDoubleClick(this);
        }
    }
    stopSelection();
    updateOverlayLayer();
    needsDisplay();
}

void CKClipdeckButtonLayer::stopSelection()
{
    setSelected(false);
    cancelPotentialDrag();
}

void CKClipdeckButtonLayer::startPotentialDrag()
{
    isDragHovering_ = true;
    needsDisplay();
}

void CKClipdeckButtonLayer::cancelPotentialDrag()
{
    if (!isDragHovering_)
        return;
    isDragHovering_ = false;
    needsDisplay();
}

void CKClipdeckButtonLayer::mouseEntered()
{
    // Refreshed on entry because the overlay also depends on the playback controller's room for
    // another sound and on the view's loop toggle, and no signal connected here reports those.
    updateOverlayLayer();
    overlayVisible_ = true;
    needsDisplay();
}

void CKClipdeckButtonLayer::mouseExited()
{
    // A paused sound with an error keeps its overlay after the mouse has left.
    if (!(isPaused_ && soundSource_ && soundSource_->error()))
        overlayVisible_ = false;
    // Leaving the cell ends the wait, so the next click counts as the first again.
    if (isWaitingForSecondClick_)
        setWaitingForSecondClick(false);
    needsDisplay();
}
