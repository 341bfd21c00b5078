/*
 * Builds the drawer strip on demand and keeps its three panes and the dividers placed for the
 * current width. When there is no drawer yet, view() runs loadView, which makes the panes through
 * their getters, hands their widgets to the background and installs an event filter; after that a
 * resize of the background leads to updateFrames. mView is a QPointer, so it clears itself when a
 * parent deletes the drawer. The chosen output device is kept here too and passed on to the output
 * player.
 */
#include "app/drawer/CKMasterOutputViewController.h"

#include "app/drawer/CKGraphConfigurationController.h"
#include "app/drawer/CKMasterControlsViewController.h"
#include "app/controls/CKMasterOutputBackgroundView.h"
#include "app/drawer/CKNowPlayingViewController.h"

#include "effects/ZEPAUConfigurationController.h"

#include "clipdeck/CKPlaybackController.h"
#include "platform/ui/ZEPImageNamed.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kMargin = 5;
constexpr int kChrome = 40;

// The label takes the image's own size, and loadView reads that width back to advance along the
// strip. Mouse events pass through to what lies beneath.
QLabel* imageView(const QString& name, int x, QWidget* parent)
{
    const QImage image = ZEPImageNamed(name);
    auto* view = new QLabel(parent);
    view->setPixmap(QPixmap::fromImage(image));
    view->setGeometry(x, 0, image.width(), image.height());
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    return view;
}

} // namespace

CKMasterOutputViewController::CKMasterOutputViewController(QObject* parent) : QObject(parent) {}

CKMasterOutputViewController::~CKMasterOutputViewController()
{
    // A drawer placed in a window is deleted by its Qt parent. One without a parent is deleted
    // here, along with the widgets inside it.
    if (mView && !mView->parent())
        delete mView;
}

CKMasterControlsViewController* CKMasterOutputViewController::masterControlsVC()
{
    if (!mMasterControlsVC)
        mMasterControlsVC = new CKMasterControlsViewController;
    return mMasterControlsVC;
}

CKNowPlayingViewController* CKMasterOutputViewController::nowPlayingVC()
{
    if (!mNowPlayingVC)
        mNowPlayingVC = new CKNowPlayingViewController;
    return mNowPlayingVC;
}

CKGraphConfigurationController* CKMasterOutputViewController::graphConfigurationVC()
{
    // The cast gives null for a missing keeper or one of another type, which the effects pane
    // accepts. The pane's controller is a child of this object, whereas its view goes to the
    // background.
    if (!mGraphConfigurationVC) {
        CKPlaybackController* playback = CKPlaybackController::sharedPlaybackController();
        // The chain's keeper of the effects layer; a program without it has a plain chain.
        auto* keeper = dynamic_cast<ZEPAUConfigurationController*>(playback->configurationController());
        mGraphConfigurationVC = new CKGraphConfigurationController(playback->audioGraph(), keeper, this);
    }
    return mGraphConfigurationVC;
}

// Panes from left to right, each made on first request. An index other than 0 or 1 gives the
// effects pane.
QWidget* CKMasterOutputViewController::paneView(int index)
{
    switch (index) {
    case 0: return masterControlsVC();
    case 1: return nowPlayingVC();
    default: return graphConfigurationVC()->view();
    }
}

QWidget* CKMasterOutputViewController::view()
{
    if (!mView)
        loadView();
    return mView;
}

void CKMasterOutputViewController::loadView()
{
    auto* background = new CKMasterOutputBackgroundView(QRect(0, 0, 0, kDrawerHeight));
    background->setObjectName(QStringLiteral("CKMasterOutputView"));
    background->setLeftImage(ZEPImageNamed(QStringLiteral("drawer-bg-left")));
    background->setCenterImage(ZEPImageNamed(QStringLiteral("drawer-bg")));
    background->setRightImage(ZEPImageNamed(QStringLiteral("drawer-bg-right")));
    background->setFocusPolicy(Qt::NoFocus);

    // This pass sets the panes side by side at their own widths to add up the strip's natural
    // width; updateFrames then divides that width anew.
    int x = kMargin;
    mDividerViews[0] = imageView(QStringLiteral("drawer-bolts"), x, background);
    x += mDividerViews[0]->width();
    for (int pane = 0; pane < 3; ++pane) {
        QWidget* view = paneView(pane);
        view->setParent(background);
        view->move(x, 0);
        x += view->width();
        if (pane < 2) {
            mDividerViews[pane + 1] = imageView(QStringLiteral("drawer-boltswithdivider"), x, background);
            x += mDividerViews[pane + 1]->width();
        }
    }
    mDividerViews[3] = imageView(QStringLiteral("drawer-bolts"), x, background);
    const int width = x + mDividerViews[3]->width() + kMargin;
    // mView is set first because the event filter and updateFrames both test it. The filter goes
    // in after the resize, so the frames are placed by the direct call.
    mView = background;
    background->resize(width, kDrawerHeight);
    background->installEventFilter(this);
    updateFrames();
}

bool CKMasterOutputViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mView && event->type() == QEvent::Resize)
        updateFrames();
    return QObject::eventFilter(watched, event);
}

// A drawer 953 wide with a master pane of 214 leaves 699; half is 349.5, which lround takes up to
// 350 for each shared pane.
int CKMasterOutputViewController::sharedPaneWidth(int drawerWidth, int masterWidth)
{
    return int(std::lround((drawerWidth - kChrome - masterWidth) * 0.5));
}

void CKMasterOutputViewController::updateFrames()
{
    if (!mView)
        return;
    const int W = mView->width();
    const int H = mView->height();
    const int D = ZEPImageNamed(QStringLiteral("drawer-boltswithdivider")).width();
    int x = 0;
    const int masterWidth = paneView(0)->width();
    const int shared = sharedPaneWidth(W, masterWidth);
    for (int pane = 0; pane < 3; ++pane) {
        QWidget* view = paneView(pane);
        const int width = pane == 0 ? masterWidth : shared;
        view->setGeometry(x, 0, width, H);
        x += width;
        // This is the image to the right of the pane: after a master pane of 214 it sits at x 214,
        // and the next pane starts one divider width further on. After the last pane it is the
        // closing bolts.
        QLabel* divider = mDividerViews[pane + 1];
        divider->move(x, divider->y());
        if (pane < 2)
            x += D;
    }
}

void CKMasterOutputViewController::setAudioOutputDevice(const QString& uid, const QString& name)
{
    mAudioOutputDevice = {uid, name};
    if (!uid.isEmpty())
        CKPlaybackController::sharedPlaybackController()->outputAudioPlayer()->setDeviceUID(uid);
}

QWidget* CKMasterOutputViewController::_showInWindow()
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(tr("Master Output"));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the window the drawer's parent, so closing the window deletes the drawer as
    // well.
    layout->addWidget(view());
    window->setGeometry(50, 50, 953, kDrawerHeight);
    window->show();
    window->raise();
    return window;
}
