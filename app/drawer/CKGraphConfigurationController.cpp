/*
 * Runs the drawer's effects pane: a list with a row for each node of the audio graph, a menu that
 * adds effects, a menu of stored presets with save and delete buttons, and a bubble holding one
 * row's editor. The graph is the source; mAudioUnits is the copy the rows were made from, and row
 * positions, mAudioUnits and mInfoPanelIndex have to stay in step. Edits go to the graph or the
 * configuration controller, and a reload then rebuilds the rows if the nodes differ. Notifications
 * and the delegate callback bring in changes, some of them handled a turn of the event loop later.
 */
#include "app/drawer/CKGraphConfigurationController.h"

#include "app/shell/CKBoardKeysForwarder.h"
#include "app/controls/CKButton.h"
#include "app/controls/CKButtonCell.h"
#include "app/controls/CKDrawerListContainerView.h"
#include "app/controls/CKDrawerScroller.h"
#include "app/controls/CKNinePartImageView.h"
#include "app/controls/CKShadowLabel.h"
#include "app/shell/ClipdeckApplication.h"

#include "audio/engine/ZEPAudioGraph.h"
#include "audio/engine/ZEPAudioGraphNode.h"
#include "clipdeck/CKPlaybackHost.h"
#include "effects/CKAudioUnitWindowController.h"
#include "effects/CKResizingAttachedWindow.h"
#include "effects/ZEPAUEffectsPopUpButton.h"
#include "effects/ZEPAudioUnits.h"
#include "effects/ZEPSavePresetSheetController.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/PartImages.h"
#include "platform/ui/ZEPImageButton.h"
#include "platform/ui/ZEPImageNamed.h"
#include "platform/ui/ZEPPopUpButton.h"
#include "platform/ui/ZEPTextAttributes.h"

#include <QEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace {

// Starting height of the pane, equal to CKFooterController::kDrawerHeight; layOut() works from the
// view's actual height afterwards.
constexpr int kPaneHeight = 179;
constexpr int kButtonSize = 22;
const QSize kEditorViewSize(320, 240);

// The drawer's pop-up look: three-part images of the pop-up's size, a light small title.
void stylePopUp(ZEPPopUpButton* popUp)
{
    // The images are made at the pop-up's own size, so an empty frame has nothing to build.
    if (popUp->width() < 1 || popUp->height() < 1)
        return;
    const QRectF bounds(0, 0, popUp->width(), popUp->height());
    auto threeParts = [&bounds](const QString& suffix) {
        return ThreePartImage(bounds, ZEPImageNamed(QStringLiteral("drawer-popupmenu-leftcap") + suffix),
                              ZEPImageNamed(QStringLiteral("drawer-popupmenu-tile") + suffix),
                              ZEPImageNamed(QStringLiteral("drawer-popupmenu-rightcap") + suffix), false,
                              QPainter::CompositionMode_SourceOver, 1.0, false);
    };
    // The cap sizes are taken from the plain images and serve the disabled look as well.
    popUp->setLeftCapSize(ZEPImageSize(ZEPImageNamed(QStringLiteral("drawer-popupmenu-leftcap"))));
    popUp->setRightCapSize(ZEPImageSize(ZEPImageNamed(QStringLiteral("drawer-popupmenu-rightcap"))));
    popUp->setEnabledImage(threeParts(QString()));
    popUp->setDisabledImage(threeParts(QStringLiteral("-disabled")));
    popUp->setTitleAttributes(ZEPTextAttributes{ZEPSystemFontOfSize(11), QColor::fromRgbF(0.9f, 0.9f, 0.9f, 1.0f),
                                                ZEPShadow{QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.75f), QPointF(0, 1), 1}});
}

CKButton* familyButton(const QString& image, const QString& toolTip, QWidget* parent)
{
    // The cell gets a base image name plus suffixes for its pressed and disabled looks. The button
    // takes the cell over through std::move, so all of its settings are made before that.
    auto cell = std::make_unique<CKButtonCell>();
    cell->setFullName(image);
    cell->setPressedSuffix(QStringLiteral("-click"));
    cell->setDisabledSuffix(QStringLiteral("-disable"));
    auto* button = new CKButton(QRect(0, 0, kButtonSize, kButtonSize), parent, std::move(cell));
    button->setToolTip(toolTip);
    return button;
}

// A y-up frame inside a view of height, as Qt's y-down one.
QRect fromYUp(int x, int y, int width, int height, int viewHeight)
{
    // For example, y 5 and height 22 in a view 179 high give a top edge of 179 - 5 - 22 = 152.
    return QRect(x, viewHeight - y - height, width, height);
}

} // namespace

CKGraphConfigurationController::CKGraphConfigurationController(ZEPAudioGraph* graph,
                                                               ZEPAUConfigurationController* configuration,
                                                               QObject* parent)
    : QObject(parent), mAudioGraph(graph), mConfigurationController(configuration)
{
    if (mConfigurationController)
        mConfigurationController->setDelegate(this);
    // Has to come before the reload and the menu update, which both work on the widgets made here.
    buildView();
    reloadAUsFromConfiguration();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // The bubble shows the editor of a unit in the chain, so it is closed before the chain
    // changes.
    center.addObserver(this, kZEPAUConfigurationWillChangeNotification, nullptr,
                       [this](const Notification&) { hideAUInfoPanel(); });
    center.addObserver(this, kZEPAUConfigurationDidChangeNotification, nullptr,
                       [this](const Notification&) { configurationChanged(); });
    // Runs after the reload because markPresetAsCustom(), which it may call, looks at mAudioUnits.
    updatePresetsMenu();
}

// The view belongs to the drawer it was put in; one never put anywhere goes with us.
CKGraphConfigurationController::~CKGraphConfigurationController()
{
    // Unregistered first, so that no notification handler runs on a controller being torn down.
    NotificationCenter::defaultCenter().removeObserver(this);
    hideAUInfoPanel();
    // Cleared just while it still points here; a delegate set by someone else since then is kept.
    if (mConfigurationController && mConfigurationController->delegate() == this)
        mConfigurationController->setDelegate(nullptr);
    if (mView && !mView->parent())
        delete mView;
}

void CKGraphConfigurationController::buildView()
{
    // Made without a parent: whoever places it in a window becomes its owner, and until then the
    // destructor is responsible for it.
    auto* view = new QWidget;
    mView = view;
    view->setObjectName(QStringLiteral("CKGraphConfigurationView"));
    view->setFocusPolicy(Qt::NoFocus);

    mEffectsLabel = new CKShadowLabel(title(), view);
    mEffectsLabel->setFont(ZEPSystemFontOfSize(11));
    mEffectsLabel->setStyleSheet(QStringLiteral("color: #e6e6e6"));
    mEffectsLabel->setShadow(ZEPShadow{QColor(0, 0, 0, 255), QPointF(0, 1), 1.0});

    mBackgroundView = new CKNinePartImageView(QRect(), view);
    mBackgroundView->setBaseName(QStringLiteral("drawer-tableview"));
    mScrollView = new QScrollArea(mBackgroundView);
    mScrollView->setFrameShape(QFrame::NoFrame);
    // The scroll area does not size the list, so layOut() has to set its width.
    mScrollView->setWidgetResizable(false);
    mScrollView->setFocusPolicy(Qt::NoFocus);
    mScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mScrollView->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // The scroll area takes ownership of the bar. It has to be in place before the connections
    // below, which ask for the current vertical bar.
    mScrollView->setVerticalScrollBar(new CKDrawerScroller);
    mAudioUnitsList = new CKDrawerListContainerView(QRect(0, 0, 200, 100));
    mAudioUnitsList->setObjectName(QStringLiteral("audioUnitsList"));
    mScrollView->setWidget(mAudioUnitsList);
    // A bubble points at its row: scrolling the list leaves it pointing elsewhere.
    connect(mScrollView->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this] { hideAUInfoPanel(); });
    // actionTriggered reports what the user does with the bar; valueChanged also reports moves
    // made by code, or by a range that shrank below the current value.
    connect(mScrollView->verticalScrollBar(), &QAbstractSlider::valueChanged, this, [this] { hideAUInfoPanel(); });

    mAddEffectPopUp = new ZEPAUEffectsPopUpButton(QRect(0, 0, 100, 22), view);
    mAddEffectPopUp->setObjectName(QStringLiteral("addEffectPopUp"));
    connect(mAddEffectPopUp, &ZEPAUEffectsPopUpButton::effectChosen, this,
            &CKGraphConfigurationController::addAUEffectFromMenuItem);
    // What may be added is worked out anew each time the menu opens, so the item states cannot go
    // stale as the chain changes.
    connect(mAddEffectPopUp->menu(), &QMenu::aboutToShow, this,
            [this] { validateAddEffectMenu(mAddEffectPopUp->menu()); });

    mPresetsPopUp = new ZEPPopUpButton(QRect(0, 0, 100, 22), view);
    mPresetsPopUp->setObjectName(QStringLiteral("presetsPopUp"));
    // By default QMenu merges neighbouring separators and hides those at its ends; with this off,
    // the ones updatePresetsMenu() adds are all shown.
    mPresetsPopUp->menu()->setSeparatorsCollapsible(false);
    mAddPresetButton =
        familyButton(QStringLiteral("drawer-buttonfamily-add"), tr("Save the chain as a preset"), view);
    mDeletePresetButton =
        familyButton(QStringLiteral("drawer-buttonfamily-remove"), tr("Delete the selected preset"), view);
    connect(mAddPresetButton, &QAbstractButton::clicked, this, &CKGraphConfigurationController::showSavePresetSheet);
    connect(mDeletePresetButton, &QAbstractButton::clicked, this,
            &CKGraphConfigurationController::removeCurrentConfiguration);

    view->installEventFilter(this);
    view->resize(kWidth, kPaneHeight);
    // Qt holds back the resize event of a widget not yet shown, so the filter would not lay the
    // pane out at this point.
    layOut();
}

bool CKGraphConfigurationController::eventFilter(QObject* watched, QEvent* event)
{
    // The view already has its new size when this event arrives. The event is not consumed: the
    // base class's result is returned either way.
    if (watched == mView && event->type() == QEvent::Resize)
        layOut();
    return QObject::eventFilter(watched, event);
}

void CKGraphConfigurationController::layOut()
{
    // A narrower view is laid out as if it had the minimum width, and its right end is cut off.
    // This keeps the widths computed from W below from shrinking any further.
    const int W = std::max(mView->width(), kMinimumLayoutWidth);
    const int H = mView->height();
    // Leaves 23 at the top for the label and 32 at the bottom for the controls: at a height of 179
    // the background is 124 high and starts at y 23.
    const QRect background = fromYUp(5, 32, W - 10, H - 55, H);
    mBackgroundView->setGeometry(background);
    mEffectsLabel->setGeometry(10, 10, background.width(), 18);
    // These coordinates are relative to the background, the scroll view's parent, and inset it by
    // 4 on each side.
    mScrollView->setGeometry(4, 4, background.width() - 8, background.height() - 8);
    // Only the width follows the viewport here; the list keeps its height, with a floor of 1.
    mAudioUnitsList->resize(mScrollView->viewport()->width(), std::max(mAudioUnitsList->height(), 1));
    mAddEffectPopUp->setGeometry(fromYUp(10, 5, 100, 22, H));
    // At W = 300 the bottom row reads: effects 10 to 110, presets 115 to 240, save 243 to 265,
    // delete 267 to 289. The presets menu is the part that takes up a change of width.
    mPresetsPopUp->setGeometry(fromYUp(115, 5, W - 175, 22, H));
    mAddPresetButton->setGeometry(fromYUp(W - 57, 5, kButtonSize, kButtonSize, H));
    mDeletePresetButton->setGeometry(fromYUp(W - 33, 5, kButtonSize, kButtonSize, H));
    // Styling comes after the frames are set, since the images are drawn at each pop-up's current
    // size.
    stylePopUp(mPresetsPopUp);
    stylePopUp(mAddEffectPopUp);
}

CKAudioFilterView* CKGraphConfigurationController::rowAtIndex(int index) const
{
    // Out-of-range indexes give null, as does a row of another type through the cast below.
    if (index < 0 || index >= mAudioUnitsList->numberOfRows())
        return nullptr;
    return qobject_cast<CKAudioFilterView*>(mAudioUnitsList->rowAtIndex(index));
}

// The chain's effects, the output node left out.
bool CKGraphConfigurationController::graphHasNodes() const { return mAudioGraph && !mAudioGraph->nodes().empty(); }

// ---- Adding and removing ----

void CKGraphConfigurationController::validateAddEffectMenu(QMenu* menu)
{
    // Submenus are handled by recursion. An item whose data holds no unit description keeps the
    // state it has.
    for (QAction* item : menu->actions()) {
        if (item->menu())
            validateAddEffectMenu(item->menu());
        const QVariantMap unit = item->data().toMap();
        // Without a configuration controller the effect items are all disabled.
        if (!unit.isEmpty())
            item->setEnabled(mConfigurationController && mConfigurationController->canAddAudioUnit(unit));
    }
}

void CKGraphConfigurationController::addAUEffectFromMenuItem(const QVariantMap& unitKey)
{
    if (!mConfigurationController)
        return;
    std::shared_ptr<ZEPAudioGraphNode> node = mConfigurationController->addNodeWithDictionary(unitKey);
    if (!node) {
        // Never silent: the menu may offer a plug-in not read yet, or one that changed since.
        CKPlaybackHost::current().presentError(ZEPAudioUnits::sharedAudioUnits().effectNotAddedError(unitKey));
        return;
    }
    // The node and its row are appended together, which keeps both lists in step. A later reload
    // that finds the same nodes in the graph then leaves the rows as they are.
    mAudioUnits.push_back(node);
    auto* row = new CKAudioFilterView(mAudioUnitsList->defaultRowFrame());
    row->setAudioFilter(node);
    row->setDelegate(this);
    mAudioUnitsList->addRow(row);
    // The pop-up serves as a command menu, so it returns to its first item instead of resting on
    // the effect just added.
    mAddEffectPopUp->selectItemAtIndex(0);
    updatePresetButtons();
}

void CKGraphConfigurationController::audioFilterNeedsRemove(CKAudioFilterView* row)
{
    // The position is looked up first because the reload in configurationChanged() may take all
    // rows off the list, this one included; do not use row after that. Marking as custom comes
    // last, since it chooses the menu item by whether mAudioUnits is empty.
    removeAUAtIndex(mAudioUnitsList->indexOfRow(row));
    configurationChanged();
    markPresetAsCustom();
}

void CKGraphConfigurationController::removeAUAtIndex(int index)
{
    // Takes the node out of the graph and keeps the bubble matched to its row. It does not touch
    // mAudioUnits or the rows itself: callers follow up with configurationChanged(). Negative
    // indexes are ignored, which also makes the size_t casts below valid.
    if (index < 0)
        return;
    if (index == mInfoPanelIndex) {
        hideAUInfoPanel();
    } else if (mInfoPanelIndex != kNoInfoPanel && mInfoPanelIndex > index) {
        // With the bubble open on row 3, removing row 1 turns its index into 2, and the bubble
        // shifts vertically with its row while staying on the same side. An index other than
        // kNoInfoPanel implies that a window controller exists.
        --mInfoPanelIndex;
        if (CKResizingAttachedWindow* bubble = mAudioUnitWindowController->bubbleWindow())
            bubble->setPoint(bubble->point() + QPointF(0, kBubbleShiftOnRemoval), bubble->side());
    }
    if (size_t(index) < mAudioUnits.size() && mAudioGraph)
        mAudioGraph->removeNode(mAudioUnits[size_t(index)]->node());
    // Called once the graph has lost the node, so the configuration controller works from the
    // shortened chain.
    if (mConfigurationController)
        mConfigurationController->updateNodeArray();
}

void CKGraphConfigurationController::removeAllAUs()
{
    // Counting down, 2, 1, 0 for three effects, keeps the remaining indexes valid even if a reload
    // shortens mAudioUnits along the way.
    for (int index = int(mAudioUnits.size()) - 1; index >= 0; --index)
        removeAUAtIndex(index);
    configurationChanged();
    if (mConfigurationController) {
        // Remembered as the selection "None": no such file, so it loads as an empty chain.
        mConfigurationController->setPresetName(QStringLiteral("None"));
        mConfigurationController->updateNodeArray();
    }
}

void CKGraphConfigurationController::configurationChanged()
{
    reloadAUsFromConfiguration();
    // Needed although the reload refreshes the buttons too: it returns early when the nodes are
    // unchanged.
    updatePresetButtons();
}

void CKGraphConfigurationController::reloadAUsFromConfiguration()
{
    std::vector<std::shared_ptr<ZEPAudioGraphNode>> nodes;
    if (mAudioGraph)
        nodes = mAudioGraph->nodes();
    // Compares the node pointers in order, so an added, removed, replaced or moved node rebuilds
    // the list while a changed setting inside a node does not. mAudioUnitsLoaded lets the first
    // call through even when both sides are empty.
    if (mAudioUnitsLoaded && nodes == mAudioUnits)
        return;
    mAudioUnitsLoaded = true;
    mAudioUnits = std::move(nodes);
    // Painting is held off while the rows are swapped, so the half-filled list is not drawn; it
    // has to be switched on again below.
    mView->setUpdatesEnabled(false);
    mAudioUnitsList->removeAllRows();
    for (const std::shared_ptr<ZEPAudioGraphNode>& node : mAudioUnits) {
        auto* row = new CKAudioFilterView(mAudioUnitsList->defaultRowFrame());
        row->setAudioFilter(node);
        row->setDelegate(this);
        mAudioUnitsList->addRow(row);
    }
    mAudioUnitsList->ohNoGCCSeemsToHaveComeDownWithACaseOfStupid();
    mAudioUnitsList->readjustEverything();
    mView->setUpdatesEnabled(true);
    updatePresetButtons();
}

// ---- The editor bubble ----

void CKGraphConfigurationController::audioFilterViewInfoClicked(CKAudioFilterView* row)
{
    // The info button works as a toggle: a click on the row whose bubble is open closes it, a
    // click on another row moves the bubble there.
    const int index = mAudioUnitsList->indexOfRow(row);
    if (index < 0 || size_t(index) >= mAudioUnits.size())
        return;
    if (index == mInfoPanelIndex) {
        hideAUInfoPanel();
        return;
    }
    // Closing resets mInfoPanelIndex, so the new index is stored after this call.
    hideAUInfoPanel();
    mInfoPanelIndex = index;
    // Just right of the info button's bottom-left corner, 18 below it (y-up, in the window).
    QWidget* window = row->window();
    QWidget* button = row->infoButton();
    const QPoint bottomLeft = button->mapTo(window, QPoint(0, button->height()));
    // For a button corner at (200, 500) in a window 700 high, the anchor is (210, 182).
    const QPointF anchor(bottomLeft.x() + 10, window->height() - bottomLeft.y() - 18);
    AudioUnit* unit = mAudioUnits[size_t(index)]->audioUnit();
    mAudioUnitWindowController = CKAudioUnitWindowController::create(unit, false, this, kEditorViewSize, window, anchor);
    // Second attempt with the flag turned on, made only when the first one returned no controller.
    if (!mAudioUnitWindowController)
        mAudioUnitWindowController = CKAudioUnitWindowController::create(unit, true, this, kEditorViewSize, window, anchor);
    if (!mAudioUnitWindowController) {
        // Nothing to show: the next click on this row opens again rather than "closing".
        mInfoPanelIndex = kNoInfoPanel;
        return;
    }
    mAudioUnitWindowController->showWindow();
    // The bubble takes the keyboard when it shows: the board's keys still play from it.
    CKBoardKeysForwarder::shared().watch(mAudioUnitWindowController->bubbleWindow());
}

void CKGraphConfigurationController::audioUnitOwnEditorLeftOut(const Error& why)
{
    // Reports the error and changes no state; whether a bubble opens is still decided in
    // audioFilterViewInfoClicked().
    CKPlaybackHost::current().presentError(why);
}

void CKGraphConfigurationController::hideAUInfoPanel()
{
    // Moving the pointer into a local empties the member before close() runs, so a nested call
    // finds nothing to close a second time, while the local keeps the controller alive until
    // close() returns. Calling this with no bubble open is harmless.
    if (std::shared_ptr<CKAudioUnitWindowController> controller = std::move(mAudioUnitWindowController))
        controller->close(false);
    mAudioUnitWindowController.reset();
    mInfoPanelIndex = kNoInfoPanel;
}

// ---- Presets ----

void CKGraphConfigurationController::updatePresetsMenu()
{
    // Rebuilds the menu as None, a separator, the stored names, a separator if there were names,
    // and Custom. The selection is the item with the stored name, else None for an empty chain,
    // else Custom.
    const QString selected = mConfigurationController ? mConfigurationController->selectedPresetName() : QString();
    QMenu* menu = mPresetsPopUp->menu();
    menu->clear();
    QAction* chosen = nullptr;
    QAction* none = mPresetsPopUp->addItemWithTitle(tr("None"));
    connect(none, &QAction::triggered, this, &CKGraphConfigurationController::removeAllAUs);
    // A stored chain still being made is empty for now, but it is the selection all the same:
    // marked custom, its name would be lost when it comes in.
    const bool making = mConfigurationController && mConfigurationController->isMakingStoredChain();
    if (!graphHasNodes() && !making) {
        // The menu holds just None at this point, so either index markPresetAsCustom() can compute
        // is 0.
        markPresetAsCustom();
        chosen = none;
    }
    menu->addSeparator();
    const QStringList names = mConfigurationController ? mConfigurationController->configurationNames() : QStringList();
    for (const QString& name : names) {
        QAction* item = mPresetsPopUp->addItemWithTitle(name);
        // The name is captured by value, so the handler does not depend on the item's position or
        // on the names list.
        connect(item, &QAction::triggered, this, [this, name] { selectConfigurationFromPopup(name); });
        if (name == selected)
            chosen = item;
    }
    // None and the first separator make two entries, so three or more means at least one preset
    // was listed; without presets a second separator would sit right beside the first.
    if (menu->actions().size() >= 3)
        menu->addSeparator();
    QAction* custom = mPresetsPopUp->addItemWithTitle(tr("Custom"));
    connect(custom, &QAction::triggered, this, &CKGraphConfigurationController::handleSelectCustom);
    // Cannot be picked by the user: it names the state of a chain that matches no stored preset,
    // and is selected from code.
    custom->setEnabled(false);
    // Has to be recorded before the fallback below fills chosen in; the save button depends on it.
    mPresetMenuIsCustom = !chosen;
    if (!chosen)
        chosen = custom;
    // Positions count separators. With presets A and B, None is 0, A is 2, B is 3 and Custom is 5.
    mPresetsPopUp->selectItemAtIndex(int(menu->actions().indexOf(chosen)));
    mPresetsPopUp->setEnabled(true);
    updatePresetButtons();
}

namespace {

int indexOfItemTitled(ZEPPopUpButton* popUp, const QString& title)
{
    // The index returned counts separators, as selectItemAtIndex() is used here, but a separator
    // itself never matches. The first item with the title wins; -1 means there is none.
    const QList<QAction*> items = popUp->menu()->actions();
    for (int index = 0; index < items.size(); ++index) {
        if (!items[index]->isSeparator() && items[index]->text() == title)
            return index;
    }
    return -1;
}

} // namespace

void CKGraphConfigurationController::updatePresetsMenuSelection()
{
    // Moves the selection without rebuilding the menu. A non-empty preset name selects its item;
    // an empty one stands for an unsaved chain, shown as Custom when the graph has nodes and as
    // None otherwise. The flag ends up true only for Custom.
    mPresetMenuIsCustom = false;
    const QString selected = mConfigurationController ? mConfigurationController->selectedPresetName() : QString();
    if (!selected.isEmpty()) {
        mPresetsPopUp->selectItemAtIndex(indexOfItemTitled(mPresetsPopUp, selected));
    } else {
        if (mAudioGraph)
            mAudioGraph->markDirty();
        if (graphHasNodes()) {
            mPresetsPopUp->selectItemAtIndex(indexOfItemTitled(mPresetsPopUp, tr("Custom")));
            mPresetMenuIsCustom = true;
        } else {
            mPresetsPopUp->selectItemAtIndex(indexOfItemTitled(mPresetsPopUp, tr("None")));
        }
    }
    updatePresetButtons();
}

void CKGraphConfigurationController::markPresetAsCustom()
{
    // Relies on the order updatePresetsMenu() builds: None is first and Custom last. mAudioUnits
    // has to be up to date, so callers that changed the graph reload before calling this.
    mPresetsPopUp->selectItemAtIndex(mAudioUnits.empty() ? 0 : mPresetsPopUp->numberOfItems() - 1);
    if (mConfigurationController)
        mConfigurationController->markAsCustom();
    updatePresetButtons();
}

void CKGraphConfigurationController::updatePresetButtons()
{
    // Saving is offered for a chain that has effects and is not a stored preset.
    mAddPresetButton->setEnabled(graphHasNodes() && mPresetMenuIsCustom);
    const QString title = mPresetsPopUp->titleOfSelectedItem();
    // A preset is recognised by not being one of the two fixed titles, so these strings have to
    // stay the same as those updatePresetsMenu() adds.
    mDeletePresetButton->setEnabled(!title.isEmpty() && title != tr("None") && title != tr("Custom"));
}

void CKGraphConfigurationController::handleSelectCustom()
{
    markPresetAsCustom();
    // markPresetAsCustom() selects None when there are no effects, so Custom is selected
    // explicitly afterwards.
    mPresetsPopUp->selectItemAtIndex(indexOfItemTitled(mPresetsPopUp, tr("Custom")));
}

void CKGraphConfigurationController::selectConfigurationFromPopup(const QString& name)
{
    if (!mConfigurationController)
        return;
    mConfigurationController->loadConfigurationWithName(name);
    // The reload waits until control is back in the event loop, after the menu's handler has
    // finished. With this object as context, Qt drops the call if the controller is destroyed
    // first.
    QTimer::singleShot(0, this, &CKGraphConfigurationController::reloadAUsFromConfiguration);
}

void CKGraphConfigurationController::didChangeToConfigurationWithName(ZEPAUConfigurationController*, const QString&)
{
    // Put off so that a callback arriving while updatePresetsMenu() is still filling the menu
    // looks for its item in the finished one. The name passed in is not used: the selection is
    // read when the timer fires.
    QTimer::singleShot(0, this, &CKGraphConfigurationController::updatePresetsMenuSelection);
}

void CKGraphConfigurationController::showSavePresetSheet()
{
    // The sheet is made once and reused, which also keeps its finished signal from being connected
    // twice. Its parent is the window the view is in at the first use.
    if (!mSavePresetController) {
        mSavePresetController = new ZEPSavePresetSheetController(mView->window());
        connect(mSavePresetController, &QDialog::finished, this, &CKGraphConfigurationController::savePresetSheetDidEnd);
    }
    hideAUInfoPanel();
    // Reset on each opening, because the reused sheet would otherwise still hold the last name.
    mSavePresetController->setSaveName(UntitledName);
    // Typing goes to the sheet, not to the board's keys.
    if (ClipdeckApplication* application = ClipdeckApplication::sharedApplication())
        application->setIsForwardingEvents(false);
    mSavePresetController->beginSheet();
}

void CKGraphConfigurationController::savePresetSheetDidEnd(int returnCode)
{
    // showSavePresetSheet() turned key forwarding off, so each way out of this method has to turn
    // it on again, or the board would stay deaf to its keys.
    auto forwardAgain = [] {
        if (ClipdeckApplication* application = ClipdeckApplication::sharedApplication())
            application->setIsForwardingEvents(true);
    };
    if (returnCode != ZEPSavePresetSheetController::kOKCode || !mConfigurationController) {
        forwardAgain();
        return;
    }
    const QString name = mSavePresetController->saveName();
    if (!mConfigurationController->configurationExistsWithName(name)) {
        mConfigurationController->saveCurrentConfigurationWithName(name);
        // Rebuilt so that the new name is listed.
        updatePresetsMenu();
        forwardAgain();
        return;
    }
    auto* question = new QMessageBox(QMessageBox::Warning, tr("Replace preset?"), tr("Replace preset?"),
                                     QMessageBox::NoButton, mView->window());
    question->setObjectName(QStringLiteral("ReplacePresetQuestion"));
    question->setInformativeText(tr("A preset with that name already exists.  Are you sure you want to replace it?"));
    QPushButton* cancel = question->addButton(tr("Cancel"), QMessageBox::RejectRole);
    QAbstractButton* replace = question->addButton(tr("Replace"), QMessageBox::AcceptRole);
    // Cancel answers both Return and Escape, so replacing a stored preset takes a deliberate
    // choice.
    question->setDefaultButton(cancel);
    question->setEscapeButton(cancel);
    question->setWindowModality(Qt::WindowModal);
    question->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the rest of the work waits in this handler. It holds its own
    // copies of name and forwardAgain, and keys go back to the board only after the question is
    // answered, whatever the answer.
    connect(question, &QMessageBox::finished, this, [this, question, replace, name, forwardAgain] {
        if (question->clickedButton() == replace && mConfigurationController)
            mConfigurationController->saveCurrentConfigurationWithName(name);
        updatePresetsMenu();
        forwardAgain();
    });
    question->open();
}

void CKGraphConfigurationController::removeCurrentConfiguration()
{
    // When nothing was removed, the menu and buttons are left as they were.
    if (!mConfigurationController || !mConfigurationController->removeCurrentConfiguration())
        return;
    markPresetAsCustom();
    mConfigurationController->markAsCustom();
    // Rebuilt after the chain is marked custom, so that the menu reads the new selection and drops
    // the removed name.
    updatePresetsMenu();
    updatePresetButtons();
}
