/*
 * Ties a row's widgets to one sound in both directions. The sound's signals set the play or pause
 * icon and the strength of the name, while clicks go out to the sound or to the shared playback
 * controller. A click does not change the icon itself; that waits for pausedChanged.
 * setSoundSource swaps the watched sound, and since the pointer is guarded, a destroyed sound
 * leaves the row in place with nothing to pause or stop.
 */
#include "app/drawer/CKPlayingSoundView.h"

#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundSource.h"
#include "platform/ui/ZEPImageNamed.h"
#include "platform/ui/ZEPTextAttributes.h"

#include <QApplication>
#include <QLabel>
#include <QToolButton>

#include <algorithm>

namespace {

// The icon is as large as the frame, so the picture is the whole button. Without focus, a click
// does not move the keyboard focus into the row.
QToolButton* imageButton(QWidget* parent, const QRect& frame)
{
    auto* button = new QToolButton(parent);
    button->setGeometry(frame);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(frame.size());
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    return button;
}

QIcon iconOf(const QString& normal, const QString& pressed)
{
    QIcon icon(QPixmap::fromImage(ZEPImageNamed(normal)));
    icon.addPixmap(QPixmap::fromImage(ZEPImageNamed(pressed)), QIcon::Active, QIcon::On);
    return icon;
}

} // namespace

CKPlayingSoundView::CKPlayingSoundView(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setGeometry(frame);
    setFocusPolicy(Qt::NoFocus);
    const int h = frame.height();
    // Centered on the height: in a row 25 high the 17 pixel button starts at y 4. layOutChildren
    // does not touch this button, so it keeps the position given here.
    playPauseButton_ = imageButton(this, QRect(4, (h - 17) / 2, 17, 17));
    soundNameLabel_ = new QLabel(this);
    soundNameLabel_->setFont(ZEPSystemFontOfSize(11));
    QPalette palette = soundNameLabel_->palette();
    palette.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6)); // on the drawer's dark well
    soundNameLabel_->setPalette(palette);
    wireImageView_ = new QLabel(this);
    removeButton_ = imageButton(this, QRect(frame.width() - 21, (h - 17) / 2, 17, 17));
    // The geometry was set before the children existed, so they are placed explicitly instead of
    // waiting for a resize event.
    layOutChildren();
    removeButton_->setIcon(iconOf(QStringLiteral("hud-button-remove"), QStringLiteral("hud-button-remove-press")));
    removeButton_->setToolTip(tr("Stop (Alt: stop all)"));
    // A row without a sound starts with the pause image; setSoundSource replaces it with the
    // sound's real state.
    setPaused(false);

    connect(playPauseButton_, &QToolButton::clicked, this, [this] { playPauseSound(); });
    connect(removeButton_, &QToolButton::clicked, this, [this] { stopSound(QApplication::keyboardModifiers()); });
}

CKPlayingSoundView::~CKPlayingSoundView() = default;

void CKPlayingSoundView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOutChildren();
}

void CKPlayingSoundView::layOutChildren()
{
    const int w = width();
    const int h = height();
    // In a row 200 wide the name runs from 26 to 156, the wiring image starts at 158 and the
    // remove button at 179. Below a width of 70 the name gets no room rather than a negative
    // width.
    soundNameLabel_->setGeometry(26, 0, std::max(0, w - 26 - 44), h);
    wireImageView_->setGeometry(w - 42, (h - 17) / 2, 17, 17);
    removeButton_->setGeometry(w - 21, (h - 17) / 2, 17, 17);
}

void CKPlayingSoundView::setSoundSource(CKSoundSource* sound)
{
    // The old sound's connections go first, also when the new sound is null, or two sounds would
    // drive one row. With null the last name and icon stay on show.
    for (const auto& connection : observations_)
        disconnect(connection);
    observations_.clear();
    soundSource_ = sound;
    if (!sound)
        return;
    observations_ << connect(sound, &CKSoundSource::pausedChanged, this, [this] {
        if (soundSource_)
            setPaused(soundSource_->isPaused());
    });
    observations_ << connect(sound, &CKSoundSource::isPlayingChanged, this, [this] { updatePlaying(); });
    soundNameLabel_->setText(sound->name());
    // The signals report later changes only, so the present state is read once here.
    setPaused(sound->isPaused());
    updatePlaying();
}

void CKPlayingSoundView::updatePlaying()
{
    const bool playing = soundSource_ && soundSource_->isPlaying();
    QPalette palette = soundNameLabel_->palette();
    // Starts from the color already in the palette and changes its alpha alone, so the color set
    // in the constructor has one home.
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(playing ? 1.0f : 0.5f);
    palette.setColor(QPalette::WindowText, color);
    soundNameLabel_->setPalette(palette);
}

void CKPlayingSoundView::setWiringType(const QString& name)
{
    wiringType_ = name;
    wireImageView_->setPixmap(QPixmap::fromImage(ZEPImageNamed(name)));
}

void CKPlayingSoundView::setPaused(bool paused)
{
    if (paused)
        playPauseButton_->setIcon(iconOf(QStringLiteral("hud-button-play"), QStringLiteral("hud-button-play-press")));
    else
        playPauseButton_->setIcon(iconOf(QStringLiteral("hud-button-pause"), QStringLiteral("hud-button-pause-press")));
    // Records the state on show as a dynamic property, since an icon cannot be asked which picture
    // it holds.
    playPauseButton_->setProperty("paused", paused);
}

void CKPlayingSoundView::stopSound(Qt::KeyboardModifiers modifiers)
{
    // Tested before the sound, so Alt works even when this row's sound is gone.
    if (modifiers & Qt::AltModifier)
        CKPlaybackController::sharedPlaybackController()->stopAllSounds(false);
    else if (soundSource_)
        soundSource_->stop();
}

void CKPlayingSoundView::playPauseSound()
{
    if (soundSource_)
        CKPlaybackController::sharedPlaybackController()->pauseSound(soundSource_);
}
