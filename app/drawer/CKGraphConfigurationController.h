#pragma once
// The drawer's "Effects" pane: the master effects chain as a list of rows (CKAudioFilterView,
// one per effect, in chain order), an "Add Effect" pop-up, a presets pop-up ("None", the
// presets, "Custom") with buttons to save the chain as a preset and to delete the selected
// one, and the editor bubble of one effect at a time, opened and closed from its row's info
// button. The board's keys play while the bubble is up (CKBoardKeysForwarder).
//
// The chain's keeper (ZEPAUConfigurationController) does the work: the pane is its delegate,
// asks it to add, remove, load, save and delete, and rebuilds its rows when it announces a
// changed chain. Without a keeper (a program without the effects layer) the pane shows an
// empty chain and offers nothing.
//
// The editor bubble closes on its own info button, another row's (which opens that one), the
// removal of its row, a chain being replaced, scrolling the list, the save sheet, and
// hideAUInfoPanel (the drawer hiding, the main window resizing). Removing a row above it moves
// it up by 40 points. An editor that can be made neither from the effect's own view nor as the
// generic one leaves no row open.
//
// Layout (y-up numbers converted here): the pane is laid out at least 175 wide; background at
// (5, 32, W - 10, H - 55), presets pop-up at (115, 5, W - 175, 22).
//
// Main thread only.

#include "app/drawer/CKAudioFilterView.h"

#include "effects/ZEPAUConfigurationController.h"
#include "effects/ZEPAudioUnitWindowController.h"
#include "effects/ZEPSavePresetSheetController.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <climits>
#include <memory>
#include <vector>

class CKAudioUnitWindowController;
class CKButton;
class CKListContainerView;
class CKNinePartImageView;
class CKShadowLabel;
class QScrollArea;
class ZEPAUEffectsPopUpButton;
class ZEPAudioGraph;
class ZEPAudioGraphNode;
class ZEPPopUpButton;

class CKGraphConfigurationController : public QObject,
                                       public CKAudioFilterViewDelegate,
                                       public ZEPAUConfigurationControllerDelegate,
                                       public ZEPAudioUnitWindowControllerDelegate {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kMinimumLayoutWidth = 175;
    static constexpr int kNoInfoPanel = INT_MAX;
    // How far the open bubble moves up when a row above its own goes.
    static constexpr int kBubbleShiftOnRemoval = 40;
    static inline const QString NoneTitle = QStringLiteral("None");
    static inline const QString CustomTitle = QStringLiteral("Custom");
    static inline const QString UntitledName = QStringLiteral("Untitled");

    // configuration may be null (no effects layer); graph is its chain.
    CKGraphConfigurationController(ZEPAudioGraph* graph, ZEPAUConfigurationController* configuration,
                                   QObject* parent = nullptr);
    ~CKGraphConfigurationController() override;

    QString title() const { return tr("Effects"); }
    ZEPAudioGraph* audioGraph() const { return mAudioGraph; }
    QWidget* view() const { return mView; }

    CKListContainerView* audioUnitsList() const { return mAudioUnitsList; }
    ZEPPopUpButton* presetsPopUp() const { return mPresetsPopUp; }
    ZEPAUEffectsPopUpButton* addEffectPopUp() const { return mAddEffectPopUp; }
    CKButton* addPresetButton() const { return mAddPresetButton; }
    CKButton* deletePresetButton() const { return mDeletePresetButton; }
    CKNinePartImageView* backgroundView() const { return mBackgroundView; }
    QScrollArea* scrollView() const { return mScrollView; }
    CKShadowLabel* effectsLabel() const { return mEffectsLabel; }
    // The row of effect index, or null.
    CKAudioFilterView* rowAtIndex(int index) const;
    // The open bubble's controller, or null; the row it belongs to (kNoInfoPanel: none).
    CKAudioUnitWindowController* audioUnitWindowController() const { return mAudioUnitWindowController.get(); }
    int infoPanelIndex() const { return mInfoPanelIndex; }
    bool presetMenuIsCustom() const { return mPresetMenuIsCustom; }
    // The save sheet while it is (or was last) shown.
    ZEPSavePresetSheetController* savePresetController() const { return mSavePresetController; }

    // Actions of the pop-ups and buttons.
    void addAUEffectFromMenuItem(const QVariantMap& unitKey);
    void showSavePresetSheet();
    void removeCurrentConfiguration();
    void selectConfigurationFromPopup(const QString& name);
    void removeAllAUs();
    void handleSelectCustom();

    void hideAUInfoPanel();
    void markPresetAsCustom();
    void removeAUAtIndex(int index);
    void reloadAUsFromConfiguration();
    void updatePresetsMenu();
    void updatePresetsMenuSelection();
    void updatePresetButtons();
    // The end of the save sheet (1: save).
    void savePresetSheetDidEnd(int returnCode);

    // Rows.
    void audioFilterViewInfoClicked(CKAudioFilterView* row) override;
    void audioFilterNeedsRemove(CKAudioFilterView* row) override;
    // The keeper.
    void didChangeToConfigurationWithName(ZEPAUConfigurationController*, const QString&) override;
    // The bubble.
    void audioUnitEditorClosed(ZEPAudioUnitWindowController*) override {}
    // Shown in an alert while the bubble shows the effect's generic view.
    void audioUnitOwnEditorLeftOut(const Error& why) override;

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void buildView();
    void layOut();
    void configurationChanged();
    bool graphHasNodes() const;
    void validateAddEffectMenu(class QMenu* menu);
    void saveAfterAsking(const QString& name);

    ZEPAudioGraph* mAudioGraph;
    ZEPAUConfigurationController* mConfigurationController;
    QPointer<QWidget> mView;
    CKListContainerView* mAudioUnitsList = nullptr;
    std::vector<std::shared_ptr<ZEPAudioGraphNode>> mAudioUnits;
    bool mAudioUnitsLoaded = false;
    std::shared_ptr<CKAudioUnitWindowController> mAudioUnitWindowController;
    CKShadowLabel* mEffectsLabel = nullptr;
    int mInfoPanelIndex = kNoInfoPanel;
    ZEPPopUpButton* mPresetsPopUp = nullptr;
    ZEPAUEffectsPopUpButton* mAddEffectPopUp = nullptr;
    CKButton* mAddPresetButton = nullptr;
    CKButton* mDeletePresetButton = nullptr;
    QPointer<ZEPSavePresetSheetController> mSavePresetController;
    bool mPresetMenuIsCustom = false;
    CKNinePartImageView* mBackgroundView = nullptr;
    QScrollArea* mScrollView = nullptr;
};
