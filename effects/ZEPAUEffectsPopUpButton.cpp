/*
 * Turns the catalogue's units into menu actions and sends the key of the chosen one as a signal.
 * Each rebuild starts from an emptied menu, reads the catalogue afresh and passes units through
 * one filter, whether they go into submenus or straight into the menu. A catalogue notification or
 * a change of types triggers a rebuild; mouse and keys only open the menu as last built.
 */
#include "effects/ZEPAUEffectsPopUpButton.h"

#include "effects/ZEPAudioUnits.h"

#include "platform/NotificationCenter.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>

ZEPAUEffectsPopUpButton::ZEPAUEffectsPopUpButton(const QRect& frame, QWidget* parent, ZEPAudioUnits* catalogue)
    : ZEPPopUpButton(frame, parent), mCatalogue(catalogue ? catalogue : &ZEPAudioUnits::sharedAudioUnits()),
      mAudioUnitTypes{qlonglong(FourCC("aufx")), qlonglong(FourCC("aufc")), qlonglong(FourCC("aumf"))}
{
    updateMenu();
    NotificationCenter::defaultCenter().addObserver(this, ZEPAUEffectsUpdatedNotification, nullptr,
                                                    [this](const Notification&) { updateMenu(); });
}

// The observer's lambda holds this, so it must be gone before the object is.
ZEPAUEffectsPopUpButton::~ZEPAUEffectsPopUpButton() { NotificationCenter::defaultCenter().removeObserver(this); }

void ZEPAUEffectsPopUpButton::setAudioUnitTypes(const QVariantList& types)
{
    mAudioUnitTypes = types;
    updateMenu();
}

QAction* ZEPAUEffectsPopUpButton::itemForUnit(const QVariantMap& unit, QObject* parent)
{
    const QVariantMap key = ZEPAudioUnits::keyOfUnit(unit);
    // The type is looked up alone, but a filter entry must equal the whole key: another unit of
    // the same maker and type stays offered.
    if (!mAudioUnitTypes.contains(key.value(QStringLiteral("type"))) || mFilteredUnits.contains(key))
        return nullptr;
    // The parent owns the action, so it goes when its submenu is deleted or the flat menu is
    // cleared.
    auto* item = new QAction(unit.value(QStringLiteral("name")).toString(), parent);
    item->setData(key);
    connect(item, &QAction::triggered, this, [this, key] { emit effectChosen(key); });
    return item;
}

void ZEPAUEffectsPopUpButton::updateMenu()
{
    QMenu* items = menu();
    // Later: the menu may be open when a scan ends.
    for (QMenu* submenu : items->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        submenu->deleteLater();
    items->clear();
    const bool loaded = mCatalogue->isLoaded();
    // A value given to setHierarchical lasts only until a rebuild with a loaded catalogue: one
    // group gives false, two give true.
    if (loaded)
        mHierarchical = mCatalogue->hierarchicalUnits().size() > 1;
    addItemWithTitle(loaded ? AddEffectTitle : LoadingTitle);
    if (!mPullsDown)
        items->addSeparator();
    if (loaded && mHierarchical) {
        const QVariantMap& groups = mCatalogue->hierarchicalUnits();
        QStringList makers = groups.keys();
        // Map keys come in case-sensitive order, "Zeta" before "alpha"; this puts "alpha" first.
        std::stable_sort(makers.begin(), makers.end(), [](const QString& a, const QString& b) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        });
        for (const QString& maker : makers) {
            auto* submenu = new QMenu(maker, items);
            for (const QVariant& unit : groups.value(maker).toList()) {
                if (QAction* item = itemForUnit(unit.toMap(), submenu))
                    submenu->addAction(item);
            }
            // A maker whose units were all refused gets no entry; its submenu was never shown, so
            // it can be deleted at once.
            if (submenu->isEmpty())
                delete submenu;
            else
                items->addMenu(submenu);
        }
    } else if (loaded) {
        for (const QVariant& unit : mCatalogue->flatUnits()) {
            if (QAction* item = itemForUnit(unit.toMap(), items))
                items->addAction(item);
        }
    }
    selectItemAtIndex(0);
}

void ZEPAUEffectsPopUpButton::popUpMenu()
{
    if (isEnabled())
        menu()->popup(mapToGlobal(QPoint(0, height())));
}

void ZEPAUEffectsPopUpButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        popUpMenu();
}

void ZEPAUEffectsPopUpButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Down)
        popUpMenu();
    else
        ZEPPopUpButton::keyPressEvent(event);
}
