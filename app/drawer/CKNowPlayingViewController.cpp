/*
 * Keeps two lists in step: the rows of the list widget and mPlayingSounds, where the same index
 * must name the same sound. The playback controller's signals drive it: soundBeganPlaying adds to
 * both lists, and soundFinishedPlaying and a sound's destroyed signal both end in removeEntryAt,
 * which takes the entry out of both. The child widgets have no layout manager, so resizeEvent
 * places them by hand.
 */
#include "app/drawer/CKNowPlayingViewController.h"

#include "app/controls/CKDrawerListContainerView.h"
#include "app/controls/CKDrawerScroller.h"
#include "app/controls/CKNinePartImageView.h"
#include "app/drawer/CKPlayingSoundView.h"
#include "app/controls/CKShadowLabel.h"

#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundSource.h"
#include "platform/ui/ZEPTextAttributes.h"

#include <QScrollArea>

#include <algorithm>

CKNowPlayingViewController::CKNowPlayingViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CKNowPlayingViewController"));
    setFocusPolicy(Qt::NoFocus);

    mNowPlayingLabel = new CKShadowLabel(title(), this);
    mNowPlayingLabel->setFont(ZEPSystemFontOfSize(11));
    mNowPlayingLabel->setStyleSheet(QStringLiteral("color: #e6e6e6"));
    mNowPlayingLabel->setShadow(ZEPShadow{QColor(0, 0, 0, 255), QPointF(0, 1), 1.0});
    mBackgroundView = new CKNinePartImageView(QRect(), this);

    // The scroll area is a child of the background view, so resizeEvent gives its geometry in that
    // view's coordinates, not the pane's.
    mScrollArea = new QScrollArea(mBackgroundView);
    mScrollArea->setFrameShape(QFrame::NoFrame);
    mScrollArea->setWidgetResizable(false);
    mScrollArea->setFocusPolicy(Qt::NoFocus);
    mScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mScrollArea->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    mScroller = new CKDrawerScroller;
    mScrollArea->setVerticalScrollBar(mScroller);
    mSoundList = new CKDrawerListContainerView(QRect(0, 0, 200, 100));
    mScrollArea->setWidget(mSoundList);

    // Comes after the children are made, because resizeEvent uses them without a null check.
    resize(kWidth, 179);

    CKPlaybackController* playback = CKPlaybackController::sharedPlaybackController();
    // The signal's shared pointer is not kept. The pane holds a QPointer instead, so a row never
    // keeps its sound alive.
    connect(playback, &CKPlaybackController::soundBeganPlaying, this,
            [this](const std::shared_ptr<CKSoundSource>& sound) { soundBeganPlaying(sound.get()); });
    connect(playback, &CKPlaybackController::soundFinishedPlaying, this,
            &CKNowPlayingViewController::soundFinishedPlaying);
}

CKNowPlayingViewController::~CKNowPlayingViewController() = default;

std::vector<CKSoundSource*> CKNowPlayingViewController::playingSounds() const
{
    std::vector<CKSoundSource*> sounds;
    for (const auto& sound : mPlayingSounds)
        sounds.push_back(sound);
    return sounds;
}

void CKNowPlayingViewController::soundBeganPlaying(CKSoundSource* sound)
{
    if (!sound)
        return;
    auto* row = new CKPlayingSoundView(mSoundList->defaultRowFrame());
    row->setSoundSource(sound);
    mSoundList->addRow(row);
    mPlayingSounds.emplace_back(sound);
    // A sound deleted while it plays (its board went) takes its row along.
    connect(sound, &QObject::destroyed, this, [this, row] {
        // Looks up the row rather than the sound: QObject clears its QPointers before it emits
        // destroyed, so the entry in mPlayingSounds already reads null.
        const int index = mSoundList->indexOfRow(row);
        if (index != CKListContainerView::kNotFound)
            removeEntryAt(index);
    });
}

void CKNowPlayingViewController::soundFinishedPlaying(const CKSoundSource* sound)
{
    // Compares addresses without dereferencing the argument. A sound that has no entry is ignored.
    const auto found = std::find_if(mPlayingSounds.begin(), mPlayingSounds.end(),
                                    [sound](const QPointer<CKSoundSource>& entry) { return entry.data() == sound; });
    if (found != mPlayingSounds.end())
        removeEntryAt(found - mPlayingSounds.begin());
}

void CKNowPlayingViewController::removeEntryAt(qsizetype index)
{
    // Null when the call comes from the destroyed signal. Otherwise the connection must go with
    // the row, or each replay of the same sound would leave one more behind.
    if (CKSoundSource* sound = mPlayingSounds[size_t(index)])
        disconnect(sound, &QObject::destroyed, this, nullptr);
    mPlayingSounds.erase(mPlayingSounds.begin() + index);
    mSoundList->removeRowAtIndex(int(index));
}

void CKNowPlayingViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // At the initial 320 by 179 the well is 310 by 124: 32 pixels stay free above it for the label
    // and 23 below. The scroll area inside is then 302 by 116.
    const QRect background(5, 32, width() - 10, height() - 55);
    mBackgroundView->setGeometry(background);
    mNowPlayingLabel->setGeometry(10, 10, background.width(), 18);
    mScrollArea->setGeometry(4, 4, background.width() - 8, background.height() - 8);
    // Since the scroll area does not resize its widget, the list's width is matched to the
    // viewport here. The list keeps its own height, at least 1.
    mSoundList->resize(mScrollArea->viewport()->width(), std::max(mSoundList->height(), 1));
}
