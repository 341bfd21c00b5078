#include "effects/ZEPSavePresetSheetController.h"

#include "effects/ZEPAUConfigurationController.h"

#include "platform/keys/BlockedWindowFocus.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

ZEPSavePresetSheetController::ZEPSavePresetSheetController(QWidget* parent)
    : QDialog(parent), mNameField(new QLineEdit(this))
{
    setWindowTitle(tr("Save Preset"));
    setWindowModality(Qt::WindowModal);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    mOKButton = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &ZEPSavePresetSheetController::ok);
    connect(buttons, &QDialogButtonBox::rejected, this, &ZEPSavePresetSheetController::cancel);
    connect(mNameField, &QLineEdit::textEdited, this, &ZEPSavePresetSheetController::nameEdited);
    connect(this, &QDialog::finished, this, [this] { keys::endFocusHandOverTo(windowHandle()); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Save the effects as a preset named:"), this));
    layout->addWidget(mNameField);
    layout->addWidget(buttons);
    setSaveName(QString());
}

void ZEPSavePresetSheetController::setSaveName(const QString& name)
{
    if (mNameField->text() != name)
        mNameField->setText(name);
    nameEdited(name);
}

void ZEPSavePresetSheetController::nameEdited(const QString& name)
{
    mSaveName = name;
    mOKButton->setEnabled(ZEPAUConfigurationController::isAcceptablePresetName(name));
}

void ZEPSavePresetSheetController::beginSheet()
{
    // The name proposed is all selected: typing replaces it.
    mNameField->selectAll();
    mNameField->setFocus(Qt::OtherFocusReason);
    open();
    // A click on the window under it leaves the typing with its field all the same.
    keys::handFocusOfBlockedWindowsTo(windowHandle());
}

void ZEPSavePresetSheetController::ok()
{
    if (mOKButton->isEnabled())
        done(kOKCode);
}

void ZEPSavePresetSheetController::cancel() { done(kCancelCode); }
