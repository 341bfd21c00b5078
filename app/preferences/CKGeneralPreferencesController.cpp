/*
 * Builds the form that ties four modifier pop-ups to four user defaults and keeps one key from
 * serving two actions. The bindings link each pop-up to its default; a pop-up's willPopUp signal
 * then leads to a fresh mask of the stored keys, from which the items to disable are worked out.
 * The mask is not kept up to date in between: it is as recent as the last opening or direct call
 * of updateUsedKeyMasks().
 */
#include "app/preferences/CKGeneralPreferencesController.h"

#include "app/preferences/CKDefaultsBinding.h"
#include "app/preferences/CKModifierPopUpButton.h"
#include "app/shell/ClipdeckApplication.h"
#include "platform/UserDefaults.h"

#include <QFormLayout>
#include <QLabel>

namespace {

// The order must match popUps[] in the constructor, which pairs the two by index; a swap would
// bind a pop-up to another action's default.
const QString kModifierKeys[] = {QStringLiteral("pauseSoundKey"), QStringLiteral("toggleLoopingKey"),
                                 QStringLiteral("stopOnLiftKey"), QStringLiteral("restartOnPressKey")};

} // namespace

CKGeneralPreferencesController::CKGeneralPreferencesController(QWidget* parent)
    : ZEPPreferencesViewController(parent),
      editSoundButton_(new CKModifierPopUpButton(this)),
      toggleLoopingButton_(new CKModifierPopUpButton(this)),
      stopOnLiftButton_(new CKModifierPopUpButton(this)),
      restartOnPressButton_(new CKModifierPopUpButton(this))
{
    auto* form = new QFormLayout(this);
    form->setContentsMargins(24, 20, 24, 20);
    auto* intro = new QLabel(tr("Hold a modifier key while pressing a sound's trigger to:"), this);
    form->addRow(intro);
    form->addRow(tr("Pause the sound:"), editSoundButton_);
    form->addRow(tr("Toggle looping:"), toggleLoopingButton_);
    form->addRow(tr("Toggle stop on lift:"), stopOnLiftButton_);
    form->addRow(tr("Toggle restart on press:"), restartOnPressButton_);

    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    CKModifierPopUpButton* const popUps[] = {editSoundButton_, toggleLoopingButton_, stopOnLiftButton_,
                                             restartOnPressButton_};
    for (int i = 0; i < 4; ++i) {
        CKModifierPopUpButton* popUp = popUps[i];
        CKDefaultsBinding::bindSelectedTag(popUp, defaults, kModifierKeys[i]);
        connect(popUp, &CKModifierPopUpButton::willPopUp, this,
                &CKGeneralPreferencesController::updateMenuForPopupButton);
    }
}

void CKGeneralPreferencesController::updateUsedKeyMasks()
{
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    usedKeysMask_ = 0;
    for (const QString& key : kModifierKeys)
        usedKeysMask_ |= ClipdeckApplication::modifierMaskForKey(defaults.integerForKey(key));
}

void CKGeneralPreferencesController::updateMenuForPopupButton(CKModifierPopUpButton* popUp)
{
    updateUsedKeyMasks();
    const int ownTag = popUp->selectedTag();
    for (int i = 0; i < popUp->count(); ++i) {
        const int tag = popUp->itemData(i).toInt();
        // With pauseSoundKey at 17 and toggleLoopingKey at 20 the mask is 0x120000: the looping
        // pop-up disables Shift (17) but keeps its own Ctrl (20), spared by the ownTag test. None
        // has tag 0 and fails the lower bound, so it stays open to all four; the upper bound keeps
        // the shift within the 32-bit mask.
        const bool usedElsewhere = tag >= 2 && tag < 32 && tag != ownTag && (usedKeysMask_ & (1u << tag));
        popUp->setItemEnabled(i, !usedElsewhere);
    }
}
