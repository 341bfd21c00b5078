#pragma once
// The main window's footer and drawer: the footer's controls (output device menu, MIDI and
// remote status, Stop All, the lock-triggers and single-sound check boxes, the thumb that
// opens and closes the master output drawer), the drawer, and the rule that ties the
// window's height to its width: the board area is a third of the width high, under it the
// drawer when shown and the footer. A maximised or full-screen window keeps the size the
// window manager gave it: the rule then shapes the board inside it (centred, the rest of the
// board area left empty) instead of resizing the window.
//
// Main thread only. The widgets it makes belong to the window; the drawer's controller is
// its child.

#include "app/controls/CKWindowVerticalResizerThumb.h"

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSizeF>

#include <functional>
#include <memory>

class CKButton;
class CKClipdeckWindow;
class CKLoggingController;
class CKMasterOutputViewController;
class CKPlaybackController;
class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;

class CKFooterController : public QObject, public CKWindowVerticalResizerThumbDelegate {
    Q_OBJECT
public:
    static constexpr float kDrawerHeight = 179;
    static constexpr float kDrawerSnap = 89.5f;
    static constexpr int kMinimumWindowWidth = 926;
    static constexpr float kFooterAllowance = 44;
    static inline const QString ShowingMasterOutputKey = QStringLiteral("isShowingMasterOutput");
    static inline const QString TriggersLockedKey = QStringLiteral("triggersLocked");
    static inline const QString SingleSoundModeKey = QStringLiteral("singleSoundMode");

    // isLaunching: whether the program still launches (the window keeps its height then).
    explicit CKFooterController(std::function<bool()> isLaunching, QObject* parent = nullptr);
    ~CKFooterController() override;

    // Builds the footer's controls and the drawer in window, observes what they show, and
    // sizes the window for the drawer's stored state (absent: shown). Once.
    void setUp(CKClipdeckWindow* window, CKPlaybackController* playback);

    // ---- The window's size ----

    // The size a resize to proposed becomes: while launching the height stays; otherwise
    // width / 3 + the drawer (when shown) + 44; both rounded up.
    QSizeF windowWillResize(const QSizeF& proposed) const;
    static QSizeF ruledWindowSize(const QSizeF& proposed, bool showingDrawer);
    // The window's minimum size for the drawer's state; grows a smaller window to it
    // (top edge kept); with save, stores the drawer's state.
    void updateMasterOutputAndSave(bool save);
    void updateMasterOutput() { updateMasterOutputAndSave(true); }
    QSize minimumWindowSize() const;
    // Whether the window manager sizes the window (maximised or full screen).
    static bool isSizedByWindowManager(const QWidget* window);
    // The largest window size the rule allows inside available (never wider or higher).
    static QSize ruledSizeInside(const QSize& available, bool showingDrawer);
    // The board's margins in the board area for a window of that size: none when the window
    // follows the rule, else what centres the rule's board inside the window.
    static QMargins boardMarginsForWindowSize(const QSize& window, bool showingDrawer);

    // ---- The drawer and its thumb ----

    bool isShowingMasterOutput() const { return isShowingMasterOutput_; }
    void _setShowingMasterOutput(bool showing);
    // Drawer mode (while the thumb drags): the board keeps its height, the drawer takes the
    // change. Resize mode: the board takes it.
    void setAutoresizingMasksToDrawerMode();
    void setAutoresizingMasksToResizeMode();
    // Grows the window by offset (rounded up; shrinks for a negative one), its top edge kept.
    void resizeWindowVerticallyByOffset(float offset);
    // Where the drawer ends up and by how much the window changes for a thumb drag that
    // ended at offset (positive upward).
    struct ThumbFinish {
        bool showing;
        float resizeBy;
    };
    static ThumbFinish thumbFinish(bool showing, float offset);
    static float clampedThumbOffset(bool showing, float offset);

    // CKWindowVerticalResizerThumbDelegate
    void didStartDraggingThumb(CKWindowVerticalResizerThumb* thumb) override;
    float thumbShouldResizeToOffset(CKWindowVerticalResizerThumb* thumb, float dy) override;
    void thumbDidFinishDraggingToOffset(CKWindowVerticalResizerThumb* thumb, float offset) override;

    // ---- The footer's controls ----

    // The output menu: one item per output device (its uid as data), the playing, else the
    // stored, else the default device selected; without devices one disabled item. Changes
    // nothing itself.
    void updateOutputDevicePopUpButton();
    // The user picked the menu's item: the output moves there and "PlaybackOutputDevice"
    // keeps its uid.
    void updateOutputDevice();
    // The device list changed: when the playing device went, everything pauses; the menu is
    // made again.
    void deviceListChanged();
    void updateMIDIClients();
    void updateRemoteStatus();
    // The remote pairing sheet on the window.
    void showRemoteStatus();
    void updateTriggersLockedTooltip();
    void updateSingleSoundModeTooltip();

    static QString midiStatusToolTip(unsigned devices);
    static QString remoteStatusTitle(qsizetype connected, qsizetype pending);
    static QString triggersLockedToolTip(bool locked);
    static QString singleSoundModeToolTip(bool on);

    CKMasterOutputViewController* masterOutputViewController() const { return masterOutputViewController_; }
    // The playback log, made at set-up and kept for the program's life.
    CKLoggingController* loggingController() const { return loggingController_.get(); }
    QComboBox* outputDevicePopUpButton() const { return outputDevicePopUpButton_; }
    QLabel* MIDIDevicesLabel() const { return MIDIDevicesLabel_; }
    QLabel* MIDIDevicesImage() const { return MIDIDevicesImage_; }
    QToolButton* remoteStatusLabel() const { return remoteStatusLabel_; }
    QLabel* remoteStatusImage() const { return remoteStatusImage_; }
    QCheckBox* lockTriggersCheckbox() const { return lockTriggersCheckbox_; }
    QCheckBox* singleSoundModeCheckbox() const { return singleSoundModeCheckbox_; }
    CKButton* stopAllButton() const { return stopAllButton_; }
    CKWindowVerticalResizerThumb* resizerThumb() const { return resizerThumb_; }

private:
    // The window's resizes (the size rule) and the remote picture's clicks.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The window's minimum size with or without the drawer, never beyond its screen.
    QSize minimumWindowSizeShowingDrawer(bool showingDrawer) const;
    // The board's place inside a window the window manager sizes (see above).
    void updateBoardMargins();

    std::function<bool()> isLaunching_;
    QPointer<CKClipdeckWindow> window_;
    CKPlaybackController* playback_ = nullptr;
    CKMasterOutputViewController* masterOutputViewController_ = nullptr;
    std::unique_ptr<CKLoggingController> loggingController_;
    bool isShowingMasterOutput_ = true;
    bool applyingWindowRule_ = false;
    QComboBox* outputDevicePopUpButton_ = nullptr;
    QLabel* MIDIDevicesLabel_ = nullptr;
    QLabel* MIDIDevicesImage_ = nullptr;
    QToolButton* remoteStatusLabel_ = nullptr;
    QLabel* remoteStatusImage_ = nullptr;
    QCheckBox* lockTriggersCheckbox_ = nullptr;
    QCheckBox* singleSoundModeCheckbox_ = nullptr;
    CKButton* stopAllButton_ = nullptr;
    CKWindowVerticalResizerThumb* resizerThumb_ = nullptr;
};
