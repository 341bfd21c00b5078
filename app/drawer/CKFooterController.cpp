/*
 * Runs the window's footer and the drawer below the board, and keeps the window's height tied to
 * its width. setUp builds the controls and connects them; from then on user defaults, MIDI, remote
 * and device signals refresh the matching control. Window resizes arrive through eventFilter,
 * which queues a correction to the size rule, while thumb drags arrive as delegate calls: start,
 * offset, finish. Both paths read isShowingMasterOutput_, so a change of drawer state has to set
 * it before the layout and the minimum size are worked out again. applyingWindowRule_ marks
 * resizes the controller makes itself, so that the filter does not answer them.
 */
#include "app/drawer/CKFooterController.h"

#include "app/controls/CKButton.h"
#include "app/controls/CKButtonCell.h"
#include "app/shell/CKClipdeckWindow.h"
#include "app/drawer/CKFooterPopUpButton.h"
#include "app/drawer/CKGraphConfigurationController.h"
#include "app/drawer/CKMasterControlsViewController.h"
#include "app/drawer/CKMasterOutputViewController.h"
#include "clipdeck/CKLoggingController.h"
#include "app/preferences/CKRemoteConnectController.h"
#include "remote/CKServerController.h"
#include "app/shell/CKSheetPresenter.h"

#include "clipdeck/CKPlaybackController.h"
#include "midi/ZEPMIDIClient.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ZEPImageNamed.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScreen>
#include <QStandardItemModel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// addItem stores its user data under Qt::UserRole, so findData and currentData have to look there
// for the device uid.
constexpr int kUidRole = Qt::UserRole;

QLabel* iconLabel(const QString& imageName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(QPixmap::fromImage(ZEPImageNamed(imageName)));
    // An effect belongs to one widget, so each icon gets its own; setOpacity finds it again
    // through graphicsEffect().
    label->setGraphicsEffect(new QGraphicsOpacityEffect(label));
    return label;
}

void setOpacity(QWidget* widget, double opacity)
{
    // A widget without an opacity effect is left as it is.
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect()))
        effect->setOpacity(opacity);
}

// The central widget's layout has to be a QVBoxLayout: the callers use the result directly.
QVBoxLayout* windowLayout(CKClipdeckWindow* window)
{
    return qobject_cast<QVBoxLayout*>(window->centralWidget()->layout());
}

} // namespace

CKFooterController::CKFooterController(std::function<bool()> isLaunching, QObject* parent)
    : QObject(parent), isLaunching_(std::move(isLaunching))
{
}

// The observer added in setUp captures this, so it has to be gone before the controller is. Qt
// ends the signal connections by itself.
CKFooterController::~CKFooterController() { NotificationCenter::defaultCenter().removeObserver(this); }

// Size rule ----------------------------------------------------------------------------------

QSizeF CKFooterController::ruledWindowSize(const QSizeF& proposed, bool showingDrawer)
{
    // The proposed height is ignored; the width alone decides. A width of 900 gives 900 / 3 = 300,
    // plus the footer allowance and, with the drawer open, the drawer's height. Fractions round
    // up, so the board is not short of a pixel.
    const double w = proposed.width();
    const double h = w / 3 + (showingDrawer ? kDrawerHeight : 0) + kFooterAllowance;
    return QSizeF(std::ceil(w), std::ceil(h));
}

QSizeF CKFooterController::windowWillResize(const QSizeF& proposed) const
{
    // Each resize closes the effects pane's plugin editor bubble.
    if (masterOutputViewController_)
        masterOutputViewController_->graphConfigurationVC()->hideAUInfoPanel();
    // During launch the proposed size is kept, merely rounded up to whole pixels. An empty
    // isLaunching_ counts as not launching.
    if (isLaunching_ && isLaunching_())
        return QSizeF(std::ceil(proposed.width()), std::ceil(proposed.height()));
    return ruledWindowSize(proposed, isShowingMasterOutput_);
}

bool CKFooterController::isSizedByWindowManager(const QWidget* window)
{
    // Other window states, such as minimised, do not count here.
    return window && (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
}

// Finds the largest size obeying the rule that fits into the available one;
// boardMarginsForWindowSize centres the board with it.
QSize CKFooterController::ruledSizeInside(const QSize& available, bool showingDrawer)
{
    const double allowance = (showingDrawer ? kDrawerHeight : 0) + kFooterAllowance;
    // The rule solved for the width: 300 pixels of height left after the allowance permit a width
    // of 900. If the allowance alone uses up the height, this is 0, the loop does not run and the
    // result is empty.
    const double widest = std::floor(3 * std::max(0.0, available.height() - allowance));
    // The first width normally fits; further steps down are needed just when rounding lifts the
    // ruled height above what is available.
    for (int width = int(std::min<double>(available.width(), widest)); width > 0; --width) {
        const QSize ruled = ruledWindowSize(QSizeF(width, 0), showingDrawer).toSize();
        if (ruled.height() <= available.height())
            return ruled;
    }
    return QSize(0, 0);
}

QMargins CKFooterController::boardMarginsForWindowSize(const QSize& window, bool showingDrawer)
{
    const QSize ruled = ruledSizeInside(window, showingDrawer);
    if (ruled.isEmpty())
        return {};
    // The spare pixels are split in two, an odd one going to the right or bottom: 5 spare columns
    // become 2 on the left and 3 on the right.
    const int spareWidth = window.width() - ruled.width();
    const int spareHeight = window.height() - ruled.height();
    return QMargins(spareWidth / 2, spareHeight / 2, spareWidth - spareWidth / 2, spareHeight - spareHeight / 2);
}

void CKFooterController::updateBoardMargins()
{
    if (!window_ || !window_->gridArea()->layout())
        return;
    // A window in its normal state gets zero margins, which also clears those left from when it
    // was maximised or full screen.
    const QMargins margins = isSizedByWindowManager(window_)
                                 ? boardMarginsForWindowSize(window_->size(), isShowingMasterOutput_)
                                 : QMargins();
    window_->gridArea()->layout()->setContentsMargins(margins);
}

QSize CKFooterController::minimumWindowSize() const { return minimumWindowSizeShowingDrawer(isShowingMasterOutput_); }

QSize CKFooterController::minimumWindowSizeShowingDrawer(bool showingDrawer) const
{
    // Never wider than the screen offers: a window the screen cannot hold runs off it.
    const QScreen* screen = window_ ? window_->screen() : nullptr;
    // Without a window there is no screen to ask, and Qt's largest widget size stands for no
    // limit.
    const QSize available = screen ? screen->availableGeometry().size() : QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const int width = std::min(kMinimumWindowWidth, available.width());
    // The closed minimum is a third of the width, without the footer allowance: a width of 600
    // gives 200. The same branch serves when there is no window yet.
    if (!showingDrawer || !window_)
        return QSize(width, int(std::ceil(width / 3.0))).boundedTo(available);
    // A maximised window's proportions are the screen's: the board's inside it count.
    const QSize current = isSizedByWindowManager(window_) ? ruledSizeInside(window_->size(), true) : window_->size();
    // The open minimum keeps the current proportions: for a 1200 by 800 window and a minimum width
    // of 600 the height is 600 * 800 / 1200 = 400. The lower bound of 1 prevents a division by
    // zero when ruledSizeInside found no fitting size.
    return QSize(width, int(std::ceil(double(width) * current.height() / std::max(1, current.width()))))
        .boundedTo(available);
}

// Brings the window's minimum in line with the current drawer state and, if asked, stores that
// state. Call it after the state and the window's size have settled, since the open minimum is
// derived from both.
void CKFooterController::updateMasterOutputAndSave(bool save)
{
    if (!window_)
        return;
    const QSize minimum = minimumWindowSize();
    window_->setMinimumSize(minimum);
    const QSize current = window_->size();
    // expandedTo enlarges just the side that is too short. applyingWindowRule_ is not set here, so
    // a change of width can still be answered by the event filter.
    if (current.width() < minimum.width() || current.height() < minimum.height())
        window_->resize(current.expandedTo(minimum)); // Qt keeps the top edge
    if (save)
        UserDefaults::standardUserDefaults().setBool(isShowingMasterOutput_, ShowingMasterOutputKey);
}

// A user's resize is answered by one queued resize to the rule when the width changed; our
// own resize to the rule then finds nothing to change, so it never loops. The rule is taken
// when the queued resize runs: the drawer may have opened or closed in between.
bool CKFooterController::eventFilter(QObject* watched, QEvent* event)
{
    // The remote picture opens the pairing sheet too: with no remote its count is hidden,
    // and the picture is all there is to click.
    if (event->type() == QEvent::MouseButtonRelease && watched == remoteStatusImage_) {
        showRemoteStatus();
        return true;
    }
    // The margins depend on the window's state as well as its size, so a state change has to
    // refresh them too.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange) && watched == window_)
        updateBoardMargins();
    // A maximised or full-screen window is the window manager's to size.
    if (event->type() == QEvent::Resize && watched == window_ && !applyingWindowRule_ &&
        !isSizedByWindowManager(window_) && !(resizerThumb_ && resizerThumb_->isDragging())) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        // The first resize of a widget carries an invalid old size and is skipped. A change of
        // height alone is left alone too, so the drawer can open and close without the rule
        // stepping in.
        if (resize->oldSize().isValid() && resize->oldSize().width() != resize->size().width()) {
            // More than a test: windowWillResize also closes the plugin editor bubble, even if the
            // size already obeys the rule and nothing is queued.
            if (windowWillResize(QSizeF(resize->size())).toSize() != resize->size()) {
                // The window may be destroyed before the timer fires; the QPointer is then null
                // and the call returns.
                QPointer<CKClipdeckWindow> window = window_;
                // A zero timer waits until the current event has been handled, so the window is
                // not resized from within its own resize event. With this as context, the call is
                // dropped if the controller goes first.
                QTimer::singleShot(0, this, [this, window] {
                    // The window may have been maximised since the resize was queued.
                    if (!window || isSizedByWindowManager(window))
                        return;
                    const QSize ruled = windowWillResize(QSizeF(window->size())).toSize();
                    if (ruled == window->size())
                        return;
                    // A visible window gets its resize event inside resize(), so the flag is
                    // needed just around that call.
                    applyingWindowRule_ = true;
                    window->resize(ruled);
                    applyingWindowRule_ = false;
                });
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

// The drawer ---------------------------------------------------------------------------------

void CKFooterController::_setShowingMasterOutput(bool showing)
{
    // Changes the state in memory and closes the bubble, nothing more. The caller has to follow
    // with the window's height, the layout mode and, where wanted, the stored setting.
    isShowingMasterOutput_ = showing;
    if (masterOutputViewController_)
        masterOutputViewController_->graphConfigurationVC()->hideAUInfoPanel();
}

// Layout for the time of a drag: the board is pinned at its current height and the drawer area
// takes up each change in the window's height. setAutoresizingMasksToResizeMode undoes it.
void CKFooterController::setAutoresizingMasksToDrawerMode()
{
    if (!window_)
        return;
    QVBoxLayout* layout = windowLayout(window_);
    QWidget* grid = window_->gridArea();
    QWidget* drawer = window_->drawerArea();
    grid->setFixedHeight(grid->height());
    layout->setStretchFactor(grid, 0);
    drawer->setMinimumHeight(0);
    drawer->setMaximumHeight(QWIDGETSIZE_MAX);
    layout->setStretchFactor(drawer, 1);
}

// Layout outside a drag: the board stretches and the drawer area has a fixed height, full or 0.
// Set isShowingMasterOutput_ first, as both the drawer height and the margins are read from it.
void CKFooterController::setAutoresizingMasksToResizeMode()
{
    if (!window_)
        return;
    QVBoxLayout* layout = windowLayout(window_);
    QWidget* grid = window_->gridArea();
    QWidget* drawer = window_->drawerArea();
    // setFixedHeight set both limits in drawer mode, so both have to be lifted before the board
    // can stretch again.
    grid->setMinimumHeight(0);
    grid->setMaximumHeight(QWIDGETSIZE_MAX);
    grid->setMinimumWidth(0);
    layout->setStretchFactor(grid, 1);
    layout->setStretchFactor(drawer, 0);
    drawer->setFixedHeight(isShowingMasterOutput_ ? int(kDrawerHeight) : 0);
    updateBoardMargins();
}

void CKFooterController::resizeWindowVerticallyByOffset(float offset)
{
    // A maximised or full-screen window keeps its size: the board gives the drawer its room.
    if (!window_ || isSizedByWindowManager(window_))
        return;
    QRect frame = window_->geometry();
    // A positive offset makes the window taller. The top edge, the left edge and the width stay,
    // so the bottom edge moves. Rounding is upward: 10.2 adds 11, while -10.2 removes 10.
    frame.setHeight(frame.height() + int(std::ceil(offset)));
    applyingWindowRule_ = true;
    window_->setGeometry(frame);
    applyingWindowRule_ = false;
}

// The sign depends on the state at the start of the drag: positive offsets shrink a window with an
// open drawer, negative ones enlarge a window with a closed one. Neither goes beyond one drawer
// height.
float CKFooterController::clampedThumbOffset(bool showing, float offset)
{
    return showing ? std::clamp(offset, 0.0f, kDrawerHeight) : std::clamp(offset, -kDrawerHeight, 0.0f);
}

// Decides how a drag ends and how much height is still to be added or removed, given that the drag
// has already changed the window by the offset. An offset of 0, a thumb released where it was
// pressed, toggles the drawer.
CKFooterController::ThumbFinish CKFooterController::thumbFinish(bool showing, float offset)
{
    if (showing) {
        // Past the snap distance the drawer closes and the window loses the rest. Were the drawer
        // 200 high and the drag past the snap at 150, that is 150 - 200 = -50. At 0 the whole
        // height goes.
        if (offset > kDrawerSnap || offset == 0)
            return {false, offset - kDrawerHeight};
        // Too short a drag: the drawer stays open and the height taken is given back.
        return {true, offset};
    }
    // The mirror case: past the snap the drawer opens and the window gains what is still lacking.
    // With the same 200, an offset of -150 adds 200 - 150 = 50.
    if (offset < -kDrawerSnap || offset == 0)
        return {true, kDrawerHeight - std::fabs(offset)};
    // The offset is negative here, so the window shrinks back by what the drag had added.
    return {false, offset};
}

void CKFooterController::didStartDraggingThumb(CKWindowVerticalResizerThumb*)
{
    // The drag may take the window down to the drawer's closed height; the minimum for the
    // state it ends in follows when it ends.
    if (window_)
        window_->setMinimumSize(minimumWindowSizeShowingDrawer(false));
    setAutoresizingMasksToDrawerMode();
}

float CKFooterController::thumbShouldResizeToOffset(CKWindowVerticalResizerThumb*, float dy)
{
    // isShowingMasterOutput_ does not change until the drag finishes, so the whole drag is clamped
    // to one side.
    return clampedThumbOffset(isShowingMasterOutput_, dy);
}

void CKFooterController::thumbDidFinishDraggingToOffset(CKWindowVerticalResizerThumb*, float offset)
{
    // The order matters. The finish is worked out from the old state, before it is replaced. The
    // window is resized while the board is still pinned, so the drawer takes the change; resize
    // mode then reads the new state, and the minimum comes last because it depends on the final
    // size.
    const ThumbFinish finish = thumbFinish(isShowingMasterOutput_, offset);
    _setShowingMasterOutput(finish.showing);
    resizeWindowVerticallyByOffset(finish.resizeBy);
    setAutoresizingMasksToResizeMode();
    updateMasterOutput();
}

// Output device ------------------------------------------------------------------------------

void CKFooterController::updateOutputDevicePopUpButton()
{
    if (!outputDevicePopUpButton_)
        return;
    // The choice falls through three steps: the device playback reports, the stored one if it is
    // present now, then the system's default.
    QString chosen = playback_->outputDeviceUID();
    if (chosen.isEmpty()) {
        const QString stored = UserDefaults::standardUserDefaults().stringForKey(CKPlaybackController::OutputDeviceKey);
        if (CKPlaybackController::isDevicePresent(stored))
            chosen = stored;
    }
    if (chosen.isEmpty())
        chosen = CKPlaybackController::defaultOutputDeviceUID();

    // Clearing and refilling changes the current index several times; the blocker keeps that from
    // being signalled.
    const QSignalBlocker quiet(outputDevicePopUpButton_);
    outputDevicePopUpButton_->clear();
    outputDevicePopUpButton_->setToolTip(tr("Output devices"));
    for (const CKPlaybackController::OutputDeviceInfo& device : CKPlaybackController::outputDevices()) {
        // A device without a uid could not be selected later, since updateOutputDevice ignores an
        // empty one.
        if (device.uid.isEmpty())
            continue;
        outputDevicePopUpButton_->addItem(device.name, device.uid);
    }
    if (outputDevicePopUpButton_->count() == 0) {
        // The placeholder carries no uid, so updateOutputDevice returns early on it as well.
        outputDevicePopUpButton_->addItem(tr("No Output Device"));
        if (auto* model = qobject_cast<QStandardItemModel*>(outputDevicePopUpButton_->model()))
            model->item(0)->setEnabled(false);
        return;
    }
    const int index = outputDevicePopUpButton_->findData(chosen, kUidRole);
    // findData answers -1 for a device that is not in the list; the first entry is then shown,
    // without switching playback to it.
    outputDevicePopUpButton_->setCurrentIndex(std::max(index, 0));
}

void CKFooterController::updateOutputDevice()
{
    if (!outputDevicePopUpButton_)
        return;
    const QString uid = outputDevicePopUpButton_->currentData(kUidRole).toString();
    if (uid.isEmpty())
        return;
    // The drawer hears of the device after playback has accepted it.
    if (!playback_->setOutputDeviceUID(uid)) // stores the uid under "PlaybackOutputDevice"
        return;
    if (masterOutputViewController_)
        masterOutputViewController_->setAudioOutputDevice(uid, outputDevicePopUpButton_->currentText());
}

void CKFooterController::deviceListChanged()
{
    // Sounds are paused if playback's own device is gone and they are not paused yet. Other
    // devices coming or going just rebuild the list.
    if (playback_ && playback_->outputDeviceIsGone() && masterOutputViewController_) {
        CKMasterControlsViewController* controls = masterOutputViewController_->masterControlsVC();
        if (!controls->paused())
            controls->pauseAllSounds();
    }
    updateOutputDevicePopUpButton();
}

// Status texts -------------------------------------------------------------------------------

QString CKFooterController::midiStatusToolTip(unsigned devices)
{
    if (devices == 0)
        return tr("No MIDI devices connected");
    if (devices == 1)
        return tr("1 MIDI device connected");
    return tr("%1 MIDI devices connected").arg(devices);
}

// Two connected and one pending give "2 Connected, 1 Pending"; a count of zero is left out
// together with the comma. With both at zero the text is empty and updateRemoteStatus hides the
// button.
QString CKFooterController::remoteStatusTitle(qsizetype connected, qsizetype pending)
{
    QString title;
    if (connected > 0)
        title += tr("%1 Connected").arg(connected);
    if (connected > 0 && pending > 0)
        title += QStringLiteral(", ");
    if (pending > 0)
        title += tr("%1 Pending").arg(pending);
    return title;
}

// The text names what a click will do, not the current state: locked triggers show "Unlock
// Triggers".
QString CKFooterController::triggersLockedToolTip(bool locked) { return locked ? tr("Unlock Triggers") : tr("Lock Triggers"); }

QString CKFooterController::singleSoundModeToolTip(bool on)
{
    return on ? tr("Disable Single Sound Mode") : tr("Enable Single Sound Mode");
}

void CKFooterController::updateMIDIClients()
{
    if (!MIDIDevicesLabel_)
        return;
    const unsigned devices = ZEPMIDIClient::sharedMIDIClient()->numberOfDevices();
    const QString tip = midiStatusToolTip(devices);
    // With no devices the number disappears and the picture is dimmed to half; the picture has the
    // tool tip too, so the status can still be read there.
    MIDIDevicesLabel_->setText(devices == 0 ? QString() : QString::number(devices));
    MIDIDevicesLabel_->setVisible(devices > 0);
    MIDIDevicesLabel_->setToolTip(tip);
    MIDIDevicesImage_->setToolTip(tip);
    setOpacity(MIDIDevicesImage_, devices > 0 ? 1.0 : 0.5);
}

void CKFooterController::updateRemoteStatus()
{
    if (!remoteStatusLabel_)
        return;
    const CKServerController* server = CKServerController::sharedSyncController();
    const qsizetype connected = server->listOfActiveClientNames().size();
    const qsizetype pending = server->listOfPendingClientNames().size();
    remoteStatusLabel_->setText(remoteStatusTitle(connected, pending));
    const QString tip = tr("Click to show Remote status");
    remoteStatusLabel_->setToolTip(tip);
    remoteStatusImage_->setToolTip(tip);
    const bool none = connected == 0 && pending == 0;
    setOpacity(remoteStatusImage_, none ? 0.5 : 1.0);
    remoteStatusLabel_->setVisible(!none);
}

void CKFooterController::showRemoteStatus()
{
    if (!window_)
        return;
    CKSheetPresenter::shared().beginSheet(new CKRemoteConnectController, window_, {});
}

void CKFooterController::updateTriggersLockedTooltip()
{
    if (lockTriggersCheckbox_)
        lockTriggersCheckbox_->setToolTip(
            triggersLockedToolTip(UserDefaults::standardUserDefaults().boolForKey(TriggersLockedKey)));
}

void CKFooterController::updateSingleSoundModeTooltip()
{
    if (singleSoundModeCheckbox_)
        singleSoundModeCheckbox_->setToolTip(
            singleSoundModeToolTip(UserDefaults::standardUserDefaults().boolForKey(SingleSoundModeKey)));
}

// Set-up -------------------------------------------------------------------------------------

namespace {

// Ties a check box to a boolean default in both directions. Both connections have the box as
// context and end with it.
QCheckBox* defaultsCheckBox(const QString& title, const QString& key, QWidget* parent)
{
    auto* box = new QCheckBox(title, parent);
    box->setFocusPolicy(Qt::NoFocus);
    box->setChecked(UserDefaults::standardUserDefaults().boolForKey(key));
    QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) {
        UserDefaults::standardUserDefaults().setBool(on, key);
    });
    QObject::connect(&UserDefaults::standardUserDefaults(), &UserDefaults::valueChanged, box, [box, key](const QString& changed) {
        if (changed == key) {
            // The box is following the default here, so its toggled signal is held back; otherwise
            // the same value would be written to the defaults again.
            const QSignalBlocker quiet(box);
            box->setChecked(UserDefaults::standardUserDefaults().boolForKey(key));
        }
    });
    return box;
}

} // namespace

// Run this once, with both pointers valid: a widget accepts a single layout, and a second run
// would connect the signals twice. playback is kept as a plain reference for later clicks and has
// to remain usable as long as they can arrive.
void CKFooterController::setUp(CKClipdeckWindow* window, CKPlaybackController* playback)
{
    window_ = window;
    playback_ = playback;
    QWidget* footer = window_->footerArea();
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(8, 2, 4, 2);
    row->setSpacing(8);

    outputDevicePopUpButton_ = new CKFooterPopUpButton(footer);
    outputDevicePopUpButton_->setObjectName(QStringLiteral("outputDevicePopUpButton"));
    outputDevicePopUpButton_->setMinimumWidth(180);
    // activated is sent when the user picks an entry, not when code sets the index, so rebuilding
    // the list does not switch devices.
    connect(outputDevicePopUpButton_, &QComboBox::activated, this, [this] { updateOutputDevice(); });
    row->addWidget(outputDevicePopUpButton_);

    MIDIDevicesImage_ = iconLabel(QStringLiteral("footer-midi"), footer);
    MIDIDevicesLabel_ = new QLabel(footer);
    row->addWidget(MIDIDevicesImage_);
    row->addWidget(MIDIDevicesLabel_);
    remoteStatusImage_ = iconLabel(QStringLiteral("footer-remote"), footer);
    // A QLabel has no clicked signal, so its mouse releases are caught in eventFilter.
    remoteStatusImage_->installEventFilter(this);
    remoteStatusLabel_ = new QToolButton(footer);
    remoteStatusLabel_->setAutoRaise(true);
    remoteStatusLabel_->setFocusPolicy(Qt::NoFocus);
    connect(remoteStatusLabel_, &QToolButton::clicked, this, [this] { showRemoteStatus(); });
    row->addWidget(remoteStatusImage_);
    row->addWidget(remoteStatusLabel_);
    // The stretch takes the spare width and pushes the controls added after it to the right.
    row->addStretch(1);

    stopAllButton_ = new CKButton(QRect(0, 0, 80, 22), footer);
    stopAllButton_->setObjectName(QStringLiteral("stopAllButton"));
    stopAllButton_->setFixedSize(80, 22);
    stopAllButton_->cell()->setFooterButtonLook();
    stopAllButton_->setTitle(tr("Stop All"));
    stopAllButton_->setFocusPolicy(Qt::NoFocus);
    connect(stopAllButton_, &QAbstractButton::clicked, this, [this] { playback_->stopAllSounds(false); });
    row->addWidget(stopAllButton_);

    lockTriggersCheckbox_ = defaultsCheckBox(tr("Lock"), TriggersLockedKey, footer);
    singleSoundModeCheckbox_ = defaultsCheckBox(tr("Single"), SingleSoundModeKey, footer);
    row->addWidget(lockTriggersCheckbox_);
    row->addWidget(singleSoundModeCheckbox_);

    resizerThumb_ = new CKWindowVerticalResizerThumb(QRect(0, 0, 20, 20), footer);
    resizerThumb_->setObjectName(QStringLiteral("resizerThumb"));
    resizerThumb_->setImage(ZEPImageNamed(QStringLiteral("footer-thumb")));
    resizerThumb_->setFixedSize(20, 20);
    resizerThumb_->setDelegate(this);
    row->addWidget(resizerThumb_);

    // The drawer.
    masterOutputViewController_ = new CKMasterOutputViewController(this);
    QWidget* drawerArea = window_->drawerArea();
    auto* drawerLayout = new QVBoxLayout(drawerArea);
    drawerLayout->setContentsMargins(0, 0, 0, 0);
    QWidget* drawer = masterOutputViewController_->view();
    drawer->setMinimumWidth(0);
    drawerLayout->addWidget(drawer, 0, Qt::AlignTop);
    // The view keeps its full height whatever the height of the area around it, so its controls
    // are not squeezed while the drawer is dragged.
    drawer->setFixedHeight(int(kDrawerHeight));

    // The playback log follows its defaults from here on.
    loggingController_ = std::make_unique<CKLoggingController>();

    // Observers.
    connect(&UserDefaults::standardUserDefaults(), &UserDefaults::valueChanged, this, [this](const QString& key) {
        // Just the tool tips are refreshed here; the check boxes follow their defaults through
        // their own connections.
        if (key == TriggersLockedKey)
            updateTriggersLockedTooltip();
        else if (key == SingleSoundModeKey)
            updateSingleSoundModeTooltip();
    });
    // Counted on the MIDI polling thread.
    connect(ZEPMIDIClient::sharedMIDIClient(), &ZEPMIDIClient::numberOfDevicesChanged, this,
            [this] { updateMIDIClients(); }, Qt::QueuedConnection);
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, CKServerController::StatusChangeNotification, nullptr,
                       [this](const Notification&) { updateRemoteStatus(); });
    connect(playback_, &CKPlaybackController::outputDevicesChanged, this, &CKFooterController::deviceListChanged);
    window_->installEventFilter(this);

    // The signals above report later changes, so the first contents are filled in by hand.
    updateOutputDevicePopUpButton();
    updateMIDIClients();
    updateRemoteStatus();
    updateTriggersLockedTooltip();
    updateSingleSoundModeTooltip();

    // The drawer's stored state (absent: shown); a hidden one shrinks the window at once.
    const QVariant stored = UserDefaults::standardUserDefaults().objectForKey(ShowingMasterOutputKey);
    const bool showing = !stored.isValid() || stored.toBool();
    // The window first takes the open size at its present width, whatever the stored state. For a
    // hidden drawer one drawer height is then removed, which lands on the closed rule. The state
    // is set before resize mode, which fixes the drawer area's height from it.
    window_->resize(ruledWindowSize(QSizeF(window_->width(), 0), true).toSize());
    _setShowingMasterOutput(showing);
    if (!showing)
        resizeWindowVerticallyByOffset(-kDrawerHeight);
    setAutoresizingMasksToResizeMode();
}
