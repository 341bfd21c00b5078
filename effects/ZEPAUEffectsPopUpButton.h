#pragma once
// The "Add Effect" pop-up: its menu offers the catalogue's units (ZEPAudioUnits) of the
// pop-up's types, grouped in one submenu per maker when the catalogue has more than one
// maker group, else flat. Before the catalogue has anything ("Loading...") no units are
// offered. The menu is built again after every scan. Choosing a unit sends effectChosen
// with its key {"manufacturer", "type", "subtype"}, what the chain's addNodeWithDictionary
// takes.
//
// The menu opens as a plain menu (submenus need it) below the button. Main thread only.

#include "platform/ui/ZEPPopUpButton.h"

#include <QVariantList>
#include <QVariantMap>

class ZEPAudioUnits;

class ZEPAUEffectsPopUpButton : public ZEPPopUpButton {
    Q_OBJECT
public:
    static inline const QString AddEffectTitle = QStringLiteral("Add Effect");
    static inline const QString LoadingTitle = QStringLiteral("Loading...");

    // Offers the units of catalogue (the shared one when null) of the types 'aufx', 'aufc'
    // and 'aumf' (mixers and panners are not effects of a chain).
    explicit ZEPAUEffectsPopUpButton(const QRect& frame, QWidget* parent = nullptr, ZEPAudioUnits* catalogue = nullptr);
    ~ZEPAUEffectsPopUpButton() override;

    // Builds the menu from the catalogue (named apart from QWidget::update, a repaint).
    void updateMenu();

    void setAudioUnitTypes(const QVariantList& types);
    const QVariantList& audioUnitTypes() const { return mAudioUnitTypes; }
    // Keys left out of the menu (from the next updateMenu()).
    void setFilteredUnits(const QVariantList& units) { mFilteredUnits = units; }
    const QVariantList& filteredUnits() const { return mFilteredUnits; }
    bool isHierarchical() const { return mHierarchical; }
    void setHierarchical(bool hierarchical) { mHierarchical = hierarchical; }
    // A pull-down shows its title item only; a pop-up separates it from the units.
    bool pullsDown() const { return mPullsDown; }
    void setPullsDown(bool pullsDown) { mPullsDown = pullsDown; }

    // The open menu opens where the button is.
    void popUpMenu();

signals:
    void effectChosen(const QVariantMap& unitKey);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The unit's item, or null when its type is not offered or it is filtered.
    QAction* itemForUnit(const QVariantMap& unit, QObject* parent);

    ZEPAudioUnits* mCatalogue;
    QVariantList mFilteredUnits;
    QVariantList mAudioUnitTypes;
    bool mHierarchical = false;
    bool mPullsDown = false;
};
