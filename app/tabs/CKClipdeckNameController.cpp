#include "app/tabs/CKClipdeckNameController.h"

#include "app/shell/CKSheetPresenter.h"
#include "clipdeck/CKMirroredValues.h"
#include "platform/ui/LengthLimitValidator.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CKClipdeckNameController::CKClipdeckNameController(QWidget* parent)
    : QDialog(parent), nameTextField_(new QLineEdit(this))
{
    setObjectName(QStringLiteral("CKClipdeckName"));
    setWindowTitle(tr("Clipdeck Name"));
    auto* layout = new QVBoxLayout(this);
    // Its contents' size, fixed: a window manager draws no resize handle under it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(20, 18, 20, 14);
    layout->setSpacing(10);
    layout->addWidget(new QLabel(tr("Name of the clipdeck:"), this));
    nameTextField_->setObjectName(QStringLiteral("nameTextField"));
    nameTextField_->setMinimumWidth(280);
    // No more than a board's name holds: the field cuts what goes past it.
    auto* lengthLimit = new LengthLimitValidator(CKMirroredValues::kMaximumTextLength, nameTextField_);
    nameTextField_->setValidator(lengthLimit);
    layout->addWidget(nameTextField_);
    // Shown only while the name was cut or cannot be taken, saying which.
    nameMessage_ = new QLabel(this);
    nameMessage_->setObjectName(QStringLiteral("nameMessage"));
    nameMessage_->setWordWrap(true);
    nameMessage_->setMaximumWidth(280);
    nameMessage_->setStyleSheet(QStringLiteral("color: #b00000;"));
    nameMessage_->hide();
    layout->addWidget(nameMessage_);
    auto* buttons = new QDialogButtonBox(this);
    okButton_ = buttons->addButton(QDialogButtonBox::Ok);
    cancelButton_ = buttons->addButton(QDialogButtonBox::Cancel);
    okButton_->setDefault(true);
    layout->addWidget(buttons);
    connect(okButton_, &QPushButton::clicked, this, &CKClipdeckNameController::ok);
    connect(cancelButton_, &QPushButton::clicked, this, &CKClipdeckNameController::cancel);
    connect(lengthLimit, &LengthLimitValidator::textCut, this, [this] { nameWasCut_ = true; });
    connect(nameTextField_, &QLineEdit::textEdited, this, [this](const QString& name) {
        showNameState(name);
        nameWasCut_ = false;
    });
}

void CKClipdeckNameController::showNameState(const QString& name)
{
    // A name the board would refuse is never taken silently: OK waits for one it takes.
    const CKMirroredValues::NameCheck check = CKMirroredValues::checkName(name.trimmed(), nameWasCut_);
    nameMessage_->setText(check.message);
    nameMessage_->setVisible(!check.message.isEmpty());
    okButton_->setEnabled(check.refusal.isEmpty());
}

void CKClipdeckNameController::presentForWindow(QWidget* window, const QString& name,
                                                CKClipdeckNameControllerDelegate* delegate)
{
    delegate_ = delegate;
    nameTextField_->setText(name);
    nameWasCut_ = false;
    showNameState(name);
    nameTextField_->selectAll();
    nameTextField_->setFocus(Qt::OtherFocusReason);
    CKSheetPresenter::shared().beginSheet(
        this, window, [this](int returnCode) { sheetDidEnd(returnCode); }, false);
}

void CKClipdeckNameController::sheetDidEnd(int returnCode)
{
    // Anything but OK (also the sheet going away with its window) leaves the name alone.
    if (returnCode != OKReturn || !delegate_)
        return;
    const QString name = nameTextField_->text().trimmed();
    if (!name.isEmpty() && CKMirroredValues::isTextThatTravels(name))
        delegate_->nameController(this, name);
}
