/*
 * Keeps the row of tabs, decides which of them fit, and paints them with the divider line behind.
 * Adding, removing or a new delegate asks for a queued layout, while selecting and resizing lay
 * out at once; both end in updateLayerFrames(), which sets the folded count, the frames and the
 * selection marks. Positions and boards share one numbering, except that the last tab shown may
 * carry an override index naming a folded board, so code going from a tab to its board passes
 * through overridenIndexForIndex(). Layers belong to tabs_, and other pointers to them must be
 * dropped before an entry is erased.
 */
#include "app/tabs/CKTabBarView.h"

#include "app/tabs/CKDumbButton.h"
#include "app/shell/CKMenuPopUp.h"
#include "app/shell/CKPathExtensions.h"
#include "app/tabs/CKTabBarLayer.h"

#include "platform/ui/PartImages.h"
#include "platform/ui/ZEPImageNamed.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {
constexpr qreal kAddButtonSize = 20;
} // namespace

CKTabBarView::CKTabBarView(const QRect& frame, QWidget* parent) : ZEPView(frame, parent)
{
    setObjectName(QStringLiteral("CKTabBarView"));
    addButton_ = new CKDumbButton(QRect(), this);
    addButton_->setObjectName(QStringLiteral("addButton"));
    addButton_->setImage(ZEPImageNamed(QStringLiteral("tab-add")));
    addButton_->setAlternateImage(ZEPImageNamed(QStringLiteral("tab-add-press")));
    addButton_->setToolTip(tr("New Clipdeck"));
    connect(addButton_, &QAbstractButton::clicked, this, [this] {
        if (delegate_)
            delegate_->tabBarDidClickNewButton(this);
    });
    // Placed before the first layout because availableWidth() subtracts the button's actual width.
    layoutAddButton();
    updateNewButton();
    dragUpdateTimer_.setAction([this] { dragUpdateTick(); });
    setAcceptDrops(true);
    // Without tracking, Qt sends moves only while a button is held, which is what the drag code
    // expects.
    setMouseTracking(false);
}

CKTabBarView::~CKTabBarView()
{
    // Layers must not call back into a half-destroyed bar.
    for (Tab& tab : tabs_)
        tab.layer->setParentView(nullptr);
}

void CKTabBarView::setDelegate(CKTabBarDelegate* delegate)
{
    delegate_ = delegate;
    // Whether a tab can be added and which tabs show a close button are the delegate's answers, so
    // a new delegate means asking both again.
    updateNewButton();
    setLayersNeedUpdate(true);
}

// Tabs ---------------------------------------------------------------------------------------

void CKTabBarView::addTabWithName(const QString& name)
{
    auto layer = std::make_unique<CKTabBarLayer>();
    layer->setParentView(this);
    layer->setName(name);
    layer->setZPosition(0);
    layer->setContentsScale(devicePixelRatioF());
    tabs_.push_back(Tab{{{NameKey, name}}, std::move(layer)});

    oldTabWidth_ = 0;
    const qsizetype position = numberOfTabs() - 1;
    // selectedIndex_ is 0 while the bar is empty, so the first tab, at position 0, already matches
    // it. Setting kNotFound first keeps selectTabAtIndexNoOverride() from returning early for an
    // unchanged selection.
    if (position == selectedIndex_) {
        // The first tab of an empty bar: announce it as a new selection.
        selectedIndex_ = kNotFound;
        selectTabAtIndex(position);
    }
    // Queued, so several tabs added in a row share one layout.
    setLayersNeedUpdate(true);
    updateNewButton();
}

void CKTabBarView::removeTabAtIndex(qsizetype index)
{
    if (index < 0 || index >= numberOfTabs())
        return;
    CKTabBarLayer* layer = tabs_[size_t(index)].layer.get();
    // dragLayer_ and dragHoveringTab_ are plain pointers into tabs_; both are released before the
    // erase below destroys the layer. The hovering one goes through its setter, which also tells
    // the layer the drag left and stops the update timer.
    if (dragLayer_ == layer)
        dragLayer_ = nullptr;
    if (dragHoveringTab_ == layer)
        setDragHoveringTab(nullptr);
    // Ends the rename while the position still exists, so the typed name is stored and the
    // delegate hears of it with a valid index.
    if (isEditing() && editingIndex_ == index)
        endEditingName(true);
    tabs_.erase(tabs_.begin() + index);
    update();

    // Tabs standing for boards behind the removed one follow them; one standing for the
    // removed board stands for itself again.
    for (qsizetype position = 0; position < numberOfTabs(); ++position) {
        CKTabBarLayer* tab = tabs_[size_t(position)].layer.get();
        // With board 2 removed, a tab standing for 4 now stands for 3, and one standing for 2 goes
        // back to its own name.
        if (tab->overrideTabIndex() > index) {
            tab->setOverrideTabIndex(tab->overrideTabIndex() - 1);
        } else if (tab->overrideTabIndex() == index) {
            tab->setOverrideTabIndex(-1);
            tab->setName(nameAtIndex(position));
        }
    }

    if (index == selectedIndex_) {
        // If the last board was selected, its left neighbour takes over: removing 2 of 0 to 2
        // selects 1. Removing the sole tab passes -1, which the selection ignores, so
        // selectedIndex_ stays 0 for the next first tab.
        selectTabAtIndex(index < numberOfTabs() ? index : numberOfTabs() - 1);
    } else if (selectedIndex_ != kNotFound && index < selectedIndex_) {
        --selectedIndex_; // the same board stays selected
    }
    setLayersNeedUpdate(true);
    updateNewButton();
}

void CKTabBarView::removeAllTabs()
{
    // Taking tabs from the front walks the selection down to 0: with 2 selected of three tabs it
    // becomes 1, then 0, and stays there, as addTabWithName() expects of an empty bar.
    while (numberOfTabs() > 0)
        removeTabAtIndex(0);
}

void CKTabBarView::setName(const QString& name, qsizetype atIndex)
{
    if (atIndex < 0 || atIndex >= numberOfTabs())
        return;
    // The info map holds the position's own name, and the layer the name it shows. If tab 3 stands
    // for board 5, renaming 5 relabels layers 3 and 5, while renaming 3 changes just the map until
    // tab 3 stands for itself again.
    tabs_[size_t(atIndex)].info.insert(NameKey, name);
    for (qsizetype position = 0; position < numberOfTabs(); ++position) {
        CKTabBarLayer* tab = tabs_[size_t(position)].layer.get();
        const bool standsForIt = tab->overrideTabIndex() == atIndex
                                 || (position == atIndex && tab->overrideTabIndex() < 0);
        if (standsForIt)
            tab->setName(name);
    }
}

QString CKTabBarView::nameAtIndex(qsizetype index) const
{
    if (index < 0 || index >= numberOfTabs())
        return {};
    return tabs_[size_t(index)].info.value(NameKey).toString();
}

CKTabBarLayer* CKTabBarView::tabAtIndex(qsizetype index) const
{
    if (index < 0 || index >= numberOfTabs())
        return nullptr;
    // The bar keeps ownership; the pointer is good until that tab is removed.
    return tabs_[size_t(index)].layer.get();
}

qsizetype CKTabBarView::indexOfTab(const CKTabBarLayer* tab) const
{
    for (qsizetype position = 0; position < numberOfTabs(); ++position) {
        if (tabs_[size_t(position)].layer.get() == tab)
            return position;
    }
    return kNotFound;
}

// Selection ----------------------------------------------------------------------------------

void CKTabBarView::selectTab(CKTabBarLayer* tab)
{
    const qsizetype position = indexOfTab(tab);
    // A null tab or one of another bar is not found and leaves the selection alone.
    if (position != kNotFound)
        selectTabAtIndex(position);
}

void CKTabBarView::selectTabAtIndex(qsizetype position)
{
    selectTabAtIndexNoOverride(overridenIndexForIndex(position));
}

void CKTabBarView::selectTabAtIndexNoOverride(qsizetype position)
{
    // An unchanged position returns here, so the delegate hears of real changes only. kNotFound
    // falls out by the range check.
    if (position < 0 || position >= numberOfTabs() || position == selectedIndex_)
        return;
    // Null when nothing was selected, because kNotFound lies beyond the tabs.
    if (CKTabBarLayer* old = tabAtIndex(selectedIndex_))
        old->setSelected(false);
    selectedIndex_ = position;
    tabAtIndex(position)->setSelected(true);
    updateLayerFrames();
    if (delegate_)
        delegate_->tabBarSelectionDidChange(this);
}

qsizetype CKTabBarView::overridenIndexForIndex(qsizetype position) const
{
    if (position == kNotFound)
        return kNotFound;
    const CKTabBarLayer* tab = tabAtIndex(position);
    if (!tab || tab->overrideTabIndex() < 0)
        return position;
    return tab->overrideTabIndex();
}

// Geometry -----------------------------------------------------------------------------------

qreal CKTabBarView::availableWidth() const
{
    // Room for tabs between the margins and the add button, less one more margin as a gap before
    // the button. A bar 600 wide with margin 8 and a button of 20 has 600 - 20 - 16 - 8 = 556.
    qreal available = width() - addButton_->width() - 2 * margin_;
    if (visibleTabs() >= 1)
        available -= margin_;
    return available;
}

qreal CKTabBarView::tabWidth() const
{
    if (visibleTabs() <= 0)
        return kMaximumTabWidth;
    // Shares the room among the visible tabs, within 150 to 200. In 556, two tabs get 200 each and
    // three get about 185.3; four would get 139 and are held at 150, which makes
    // updateLayerFrames() fold one.
    return std::clamp(availableWidth() / qreal(visibleTabs()), kMinimumTabWidth, kMaximumTabWidth);
}

QRectF CKTabBarView::rectOfTabAtIndex(qsizetype index) const
{
    const qreal width = tabWidth();
    return QRectF(margin_ + qreal(index) * width, 0, width, kTabHeight);
}

qsizetype CKTabBarView::indexAtPoint(const QPointF& point) const
{
    const qreal x = point.x() - margin_;
    if (x <= 0)
        return -1;
    // Folded tabs count here too, so a caller that wants a tab on show also compares the result
    // with visibleTabs(). With margin 8 and tabs 150 wide, x = 160 gives 152 / 150, position 1.
    const qsizetype position = qsizetype(x / tabWidth());
    return position < numberOfTabs() ? position : -1;
}

bool CKTabBarView::tabExistsAtPoint(const QPointF& point) const
{
    return point.x() > 0 && point.x() < qreal(numberOfTabs()) * tabWidth() && point.y() > 0 && point.y() < height();
}

void CKTabBarView::setLayersNeedUpdate(bool needsUpdate)
{
    // A request already pending is enough; repeated ones queue nothing more.
    if (layersNeedUpdate_ == needsUpdate)
        return;
    layersNeedUpdate_ = needsUpdate;
    if (needsUpdate) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Checked again because a direct updateLayerFrames() or a cancel may have cleared
                // the flag since this was queued.
                if (layersNeedUpdate_)
                    updateLayerFrames();
            },
            Qt::QueuedConnection);
    }
}

void CKTabBarView::updateLayerFrames()
{
    // Cleared even under the resize lock, so a request that arrives then is used up; releasing the
    // lock does not lay out by itself.
    layersNeedUpdate_ = false;
    if (internalResizeLock_)
        return;
    // Must be zero before measuring, since tabWidth() and availableWidth() depend on the visible
    // count. Four tabs in 556 measure 150 each, 600 together; 556 / 150 lets three fit and one
    // folds. From then on tabWidth() shares the room among three, about 185.3 each.
    numberOfHiddenTabs_ = 0;
    const qsizetype count = numberOfTabs();
    if (count > 0) {
        qreal width = tabWidth();
        if (availableWidth() < qreal(count) * width) {
            // At least one tab shows: it holds the menu of the others.
            const qsizetype fitting = std::max<qsizetype>(1, qsizetype(std::floor(availableWidth() / width)));
            numberOfHiddenTabs_ = count - std::min(fitting, count);
        }
        oldTabWidth_ = tabWidth();
    }

    // Position of the last tab shown: 4 - 1 - 1 = 2 when one of four is folded, -1 in an empty
    // bar.
    const qsizetype last = count - 1 - numberOfHiddenTabs_;
    const bool folding = numberOfHiddenTabs_ > 0;
    for (qsizetype position = 0; position < count; ++position) {
        CKTabBarLayer* tab = tabs_[size_t(position)].layer.get();
        tab->setDropDownMenuButtonVisible(false);
        tab->setHidden(position >= count - numberOfHiddenTabs_);
        tab->setSelected(position == selectedIndex_);
        if (position == last) {
            if (folding)
                tab->setDropDownMenuButtonVisible(true);
            if (folding && selectedIndex_ != kNotFound && selectedIndex_ >= last) {
                // The last tab shown stands for the selected board, folded away.
                tab->setSelected(true);
                tab->setName(nameAtIndex(selectedIndex_));
                tab->setOverrideTabIndex(int(selectedIndex_));
            }
        } else if (tab->overrideTabIndex() >= 0) {
            tab->setOverrideTabIndex(-1);
            tab->setName(nameAtIndex(position));
        }
        // A tab being dragged is left where the pointer holds it; mouseMoveEvent() sets its frame.
        if (tab != dragLayer_ || !dragDidStart_)
            tab->setFrame(rectOfTabAtIndex(position));
        tab->setCloseVisible(delegate_ && delegate_->tabBarShouldShowCloseButtonAtIndex(this, position));
    }
    layoutAddButton();
    // The tabs may have moved or changed width, and an open name field has to stay over its tab.
    placeTextField();
    update();
    emit layoutDidChange();
}

void CKTabBarView::updateNewButton()
{
    addButton_->setEnabled(delegate_ && delegate_->tabBarCanAddTab(this));
}

void CKTabBarView::layoutAddButton()
{
    const QRectF frame(width() - kAddButtonSize - 2, 0, kAddButtonSize, kTabHeight + 1);
    addButton_->setGeometry(convertRectToQt(frame).toRect());
}

void CKTabBarView::moveTabAtIndex(qsizetype from, qsizetype to)
{
    if (from == to)
        return;
    // Slides one tab into the other's slot, then swaps the two entries, names and layers together;
    // tabs between them stay put. The tab that was at to gets no frame here, because it is the
    // dragged one and follows the pointer. Both positions must be valid.
    tabs_[size_t(from)].layer->setFrame(rectOfTabAtIndex(to), true);
    std::swap(tabs_[size_t(from)], tabs_[size_t(to)]);
}

// Overflow menu ------------------------------------------------------------------------------

QMenu* CKTabBarView::popupMenu()
{
    auto* menu = new QMenu(QString(), this);
    menu->setObjectName(QStringLiteral("tabOverflowMenu"));
    // Starts at the last tab shown, because its own board is out of sight while it stands for a
    // folded one. With three of four tabs showing, the menu lists 2 and 3, under their own names.
    for (qsizetype position = std::max<qsizetype>(visibleTabs() - 1, 0); position < numberOfTabs(); ++position) {
        QAction* item = menu->addAction(nameAtIndex(position));
        item->setData(qlonglong(position));
        item->setCheckable(true);
        item->setChecked(position == selectedIndex_);
        connect(item, &QAction::triggered, this, [this, position] { selectTabFromMenu(position); });
    }
    return menu;
}

// Menu positions are boards already. Going through the override would turn item 2 into board 3
// whenever tab 2 stands for 3.
void CKTabBarView::selectTabFromMenu(qsizetype position) { selectTabAtIndexNoOverride(position); }

// Drawing ------------------------------------------------------------------------------------

void CKTabBarView::drawRect(QPainter& painter, const QRectF&)
{
    // The window moved to a screen of another pixel density: tabs draw at its scale.
    if (!tabs_.empty() && tabs_.front().layer->contentsScale() != devicePixelRatioF())
        updateBackingScale();
    const QImage divider = ZEPImageNamed(QStringLiteral("tabdividerline"));
    if (!divider.isNull())
        drawImageInRect(painter, divider, QRectF(0, 0, width(), ZEPImageSize(divider).height()));

    // Layers are painted in order of z, so a dragged tab, raised to 10, covers its neighbours at
    // 0. The stable sort keeps board order among equals.
    std::vector<CKTabBarLayer*> shown;
    for (const Tab& tab : tabs_) {
        if (!tab.layer->isHidden())
            shown.push_back(tab.layer.get());
    }
    std::stable_sort(shown.begin(), shown.end(),
                     [](const CKTabBarLayer* a, const CKTabBarLayer* b) { return a->zPosition() < b->zPosition(); });
    for (const CKTabBarLayer* tab : shown) {
        const QImage contents = tab->contents();
        if (!contents.isNull())
            drawImageInRect(painter, contents, tab->presentationFrame());
    }
}

void CKTabBarView::resizeEvent(QResizeEvent* event)
{
    ZEPView::resizeEvent(event);
    // Laid out at once rather than queued, so the tabs already fit the new width when the bar next
    // paints.
    updateLayerFrames();
}

void CKTabBarView::updateBackingScale()
{
    // Sets the same scale on every layer, which is why drawRect() need compare only the first one.
    for (Tab& tab : tabs_)
        tab.layer->setContentsScale(devicePixelRatioF());
}
