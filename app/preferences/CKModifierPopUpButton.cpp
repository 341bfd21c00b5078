/*
 * Fills a combo box with items whose data is a modifier bit number and announces each opening
 * before the list is shown.
 */
#include "app/preferences/CKModifierPopUpButton.h"

#include <QStandardItemModel>

CKModifierPopUpButton::CKModifierPopUpButton(QWidget* parent) : QComboBox(parent)
{
    // The program's command key is Ctrl, its control key Super, its option key Alt.
    addItem(tr("None"), 0);
    addItem(tr("Shift"), 17);
    addItem(tr("Super"), 18);
    addItem(tr("Alt"), 19);
    addItem(tr("Ctrl"), 20);
}

int CKModifierPopUpButton::selectedTag() const { return currentIndex() < 0 ? 0 : currentData().toInt(); }

bool CKModifierPopUpButton::isItemEnabled(int index) const
{
    // Single items can be switched only through the standard item model a QComboBox starts with;
    // under another kind of model each item reads as disabled and setItemEnabled() does nothing.
    const auto* items = qobject_cast<const QStandardItemModel*>(model());
    return items && items->item(index) && items->item(index)->isEnabled();
}

void CKModifierPopUpButton::setItemEnabled(int index, bool enabled)
{
    if (auto* items = qobject_cast<QStandardItemModel*>(model()); items && items->item(index))
        items->item(index)->setEnabled(enabled);
}

void CKModifierPopUpButton::showPopup()
{
    // Must precede the base call, so that a directly connected slot has switched the items before
    // the list appears.
    emit willPopUp(this);
    QComboBox::showPopup();
}
