/*
 * Shows the progress of an export or an unpacking in a sheet that opens and closes through the
 * shared sheet presenter. Because the presenter may keep it waiting, three flags track it: begun_
 * for what the owner asked, inPresenter_ for what the presenter still holds, and endWhenOpened_
 * for a dismissal that came too early. Cancel and Escape only tell the delegate; the owner ends
 * the sheet with dismiss(). Content may arrive from other threads through setInfo(), which passes
 * it to the main thread.
 */
#include "app/archives/CKExportController.h"

#include "app/shell/CKSheetPresenter.h"

#include "platform/MainThread.h"
#include "platform/ui/ZEPImageNamed.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kIconSize = 64;
// The bar counts in whole numbers, so a fraction is spread over this many steps.
constexpr int kProgressSteps = 1000;

} // namespace

CKExportController::CKExportController(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("exportSheet"));
    setWindowTitle(tr("Clipdeck"));
    iconView_ = new QLabel(this);
    iconView_->setFixedSize(kIconSize, kIconSize);
    iconView_->setAlignment(Qt::AlignCenter);
    nameLabel_ = new QLabel(this);
    nameLabel_->setObjectName(QStringLiteral("nameLabel"));
    QFont bold = nameLabel_->font();
    bold.setBold(true);
    nameLabel_->setFont(bold);
    fileLabel_ = new QLabel(this);
    fileLabel_->setObjectName(QStringLiteral("fileLabel"));
    progressBar_ = new QProgressBar(this);
    progressBar_->setRange(0, kProgressSteps);
    progressBar_->setTextVisible(false);
    progressBar_->setMinimumWidth(320);
    cancelButton_ = new QPushButton(tr("Cancel"), this);
    // Keeps Return from pressing Cancel by accident.
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, &CKExportController::cancel);

    auto* layout = new QGridLayout(this);
    // Its contents' size, fixed: a window manager draws no resize handle under it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setHorizontalSpacing(16);
    layout->addWidget(iconView_, 0, 0, 3, 1, Qt::AlignTop);
    layout->addWidget(nameLabel_, 0, 1);
    layout->addWidget(progressBar_, 1, 1);
    layout->addWidget(fileLabel_, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons, 3, 0, 1, 2);

    // A sheet dismissed while it waited can be ended only once the presenter has opened it, which
    // happens here.
    connect(&CKSheetPresenter::shared(), &CKSheetPresenter::sheetDidBegin, this, [this](QDialog* sheet) {
        if (sheet == this && endWhenOpened_) {
            endWhenOpened_ = false;
            done(QDialog::Accepted);
        }
    });
}

CKExportController::~CKExportController()
{
    message_.clear();
    title_.clear();
    icon_.clear();
}

void CKExportController::beginSheetModalForWindow(QObject* window)
{
    // Cleared even when already begun, so an earlier dismissal cannot close a sheet that is wanted
    // again.
    endWhenOpened_ = false;
    if (begun_)
        return;
    begun_ = true;
    // Its place in the queue is still held, and queuing it again would enter it twice.
    if (inPresenter_)
        return; // dismissed and begun again while it still waited
    inPresenter_ = true;
    QPointer<CKExportController> self(this);
    CKSheetPresenter::shared().beginSheet(
        this, qobject_cast<QWidget*>(window),
        [self](int) {
            // Runs when the sheet has closed; until then a new begin does not queue it again.
            if (self)
                self->inPresenter_ = false;
        },
        false);
}

void CKExportController::dismiss()
{
    // Makes a second dismissal harmless, as when the export's report and the end of its thread
    // both ask for it.
    if (!begun_)
        return;
    begun_ = false;
    // done() is for the sheet now open; one still waiting is marked to end on opening.
    if (CKSheetPresenter::shared().currentSheet() == this)
        done(QDialog::Accepted);
    else
        endWhenOpened_ = true;
    hide();
}

void CKExportController::cancel()
{
    if (delegate_)
        delegate_->exportControllerDidCancel(this);
}

// QDialog's own reject() would close the sheet while the work still runs.
void CKExportController::reject() { cancel(); }

void CKExportController::setInfo(const QVariantMap& info)
{
    if (mainthread::isMainThread()) {
        applyInfo(info);
        return;
    }
    // The sheet may be deleted before the posted call runs.
    QPointer<CKExportController> self(this);
    mainthread::post([self, info] {
        if (self)
            self->applyInfo(info);
    });
}

void CKExportController::applyInfo(const QVariantMap& info)
{
    // A missing key leaves its property unchanged, so a map with progress alone keeps the title
    // and message.
    if (info.contains(TitleKey))
        setTitle(info.value(TitleKey).toString());
    if (info.contains(MessageKey))
        setMessage(info.value(MessageKey).toString());
    if (info.contains(ProgressKey))
        setProgress(float(info.value(ProgressKey).toDouble()));
    if (info.contains(IconKey))
        setIcon(info.value(IconKey).toString());
}

QVariantMap CKExportController::info() const
{
    QVariantMap info;
    // Tests for null, not empty: a title set to "" is still listed.
    if (!title_.isNull())
        info.insert(TitleKey, title_);
    if (!message_.isNull())
        info.insert(MessageKey, message_);
    info.insert(ProgressKey, double(progress_));
    if (!icon_.isNull())
        info.insert(IconKey, icon_);
    return info;
}

void CKExportController::setTitle(const QString& title)
{
    title_ = title;
    nameLabel_->setText(title);
}

void CKExportController::setMessage(const QString& message)
{
    // A repeated message emits no signal. The null test lets a first empty message through, since
    // a null and an empty string compare equal.
    if (message == message_ && !message_.isNull())
        return;
    message_ = message;
    fileLabel_->setText(message);
    emit messageChanged(message);
}

void CKExportController::setProgress(float progress)
{
    progress_ = progress;
    // progress_ keeps the value as given while the bar gets a limited one: 0.25 sets 250, 1.2 sets
    // 1000, and NaN or infinity sets 0.
    const float clamped = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
    progressBar_->setValue(int(std::lround(clamped * kProgressSteps)));
}

void CKExportController::setIcon(const QString& imageName)
{
    icon_ = imageName;
    const QImage image = ZEPImageNamed(imageName);
    // An unknown image clears the icon. Others are fitted into the square without distortion: 128
    // by 64 becomes 64 by 32.
    iconView_->setPixmap(image.isNull() ? QPixmap()
                                        : QPixmap::fromImage(image).scaled(kIconSize, kIconSize, Qt::KeepAspectRatio,
                                                                           Qt::SmoothTransformation));
}
