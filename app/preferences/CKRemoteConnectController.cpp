/*
 * Lists pending and connected clients and pairs a pending one by a passcode typed one digit per
 * field. A status notification from the server leads to reloadData() and then
 * resetTableSelection(), which selects the first pending client and opens the fields. Each edit
 * reaches controlTextDidChange(), which moves the focus on until no field is empty and then sends
 * the number for the selected client. Row numbers index listOfAllClientNames() directly, so the
 * code relies on pending clients coming first there. selectingRow_ silences the table's selection
 * signal while code, not the user, changes the selection.
 */
#include "app/preferences/CKRemoteConnectController.h"

#include "clipdeck/CKClipdeckHost.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/ZEPImageNamed.h"
#include "remote/CKServerController.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kDigitPointSize = 38;

QLabel* imageView(const QString& imageName, QWidget* parent)
{
    auto* view = new QLabel(parent);
    view->setPixmap(QPixmap::fromImage(ZEPImageNamed(imageName)));
    view->setAlignment(Qt::AlignCenter);
    return view;
}

} // namespace

CKRemoteConnectController::CKRemoteConnectController(CKServerController* server, QWidget* parent)
    : QDialog(parent),
      server_(server ? server : CKServerController::sharedSyncController()),
      titleField_(new QLabel(tr("Clipdeck Remote"), this)),
      addressNoticeField_(new QLabel(this)),
      defaultButton_(new QPushButton(tr("Done"), this)),
      tableView_(new QTableWidget(0, 2, this)),
      validImage_(imageView(QStringLiteral("remote-passcode-valid"), this)),
      invalidImage_(imageView(QStringLiteral("remote-passcode-invalid"), this))
{
    setWindowTitle(tr("Clipdeck Remote"));

    const QStringList identifiers = {StatusColumn, NameColumn};
    const QStringList headers = {tr("Status"), tr("Name")};
    for (int column = 0; column < 2; ++column) {
        auto* header = new QTableWidgetItem(headers[column]);
        // reloadData() reads this identifier back to decide what a cell shows, so the cell
        // contents follow the header item and not the column number.
        header->setData(Qt::UserRole, identifiers[column]);
        tableView_->setHorizontalHeaderItem(column, header);
    }
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_->verticalHeader()->hide();
    tableView_->horizontalHeader()->setStretchLastSection(true);
    tableView_->setColumnWidth(0, 110);
    tableView_->setMinimumHeight(130);
    // A selection cleared by the user arrives as row -1, which disables the digit fields.
    connect(tableView_, &QTableWidget::itemSelectionChanged, this, [this] {
        if (!selectingRow_)
            tableViewShouldSelectRow(selectedRow());
    });

    auto* digitRow = new QHBoxLayout;
    digitRow->addStretch();
    // Digits only: a letter never reaches the field.
    auto* digitOnly = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]")), this);
    for (std::size_t i = 0; i < digits_.size(); ++i) {
        QLabel* well = imageView(QStringLiteral("remote-digitwell"), this);
        // Gives the well its final size at once, without waiting for a layout pass; the field's
        // geometry, 4 pixels in from each edge, is computed from that size below.
        well->setFixedSize(well->pixmap().size());
        auto* field = new QLineEdit(well);
        field->setMaxLength(1);
        field->setValidator(digitOnly);
        field->setAlignment(Qt::AlignCenter);
        field->setFrame(false);
        field->setAttribute(Qt::WA_MacShowFocusRect, false);
        field->setStyleSheet(QStringLiteral("background: transparent;"));
        field->setGeometry(well->rect().adjusted(4, 4, -4, -4));
        // textEdited is emitted for the user's typing but not for clear(), so emptyDigits() does
        // not set off controlTextDidChange().
        connect(field, &QLineEdit::textEdited, this, [this, field] { controlTextDidChange(field); });
        digits_[i] = field;
        digitWells_[i] = well;
        digitRow->addWidget(well);
    }
    digitRow->addSpacing(8);
    digitRow->addWidget(validImage_);
    digitRow->addWidget(invalidImage_);
    digitRow->addStretch();

    auto* hint = new QLabel(tr("To pair a Remote, select it and enter the passcode it shows."), this);
    hint->setWordWrap(true);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(defaultButton_);
    defaultButton_->setDefault(true);
    // The button closes the dialog the same way whether it reads Done or Cancel. Pairing happens
    // as soon as the server accepts the digits, so nothing waits for this click.
    connect(defaultButton_, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    // Its contents' size, fixed: a window manager draws no resize handle under it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->addWidget(titleField_);
    addressNoticeField_->setWordWrap(true);
    addressNoticeField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(addressNoticeField_);
    layout->addWidget(tableView_);
    layout->addWidget(hint);
    layout->addLayout(digitRow);
    layout->addLayout(buttonRow);

    // What the window does once built.
    QFont titleFont = titleField_->font();
    titleFont.setBold(true);
    titleField_->setFont(titleFont);
    validImage_->hide();
    invalidImage_->hide();
    for (QLineEdit* field : digits_) {
        QFont font = field->font();
        font.setBold(true);
        font.setPointSize(kDigitPointSize);
        field->setFont(font);
    }
    // Both calls enable, disable or empty the digit fields, so they must follow the loop that
    // creates them.
    reloadData();
    resetTableSelection();

    // Registered last, so a status change finds the table and the fields complete.
    NotificationCenter::defaultCenter().addObserver(this, CKServerController::StatusChangeNotification, nullptr,
                                                    [this](const Notification&) { remoteStatusChanged(); });
}

// The observer's callback holds this, so it has to leave the centre before the dialog is gone.
CKRemoteConnectController::~CKRemoteConnectController() { NotificationCenter::defaultCenter().removeObserver(this); }

// Table ------------------------------------------------------------------------------------

int CKRemoteConnectController::numberOfRowsInTableView()
{
    // Counting has a side effect: once no client is pending, there is nobody to enter a passcode
    // for and the digit fields are disabled.
    const qsizetype pending = server_->listOfPendingClientNames().size();
    if (pending == 0)
        setPasscodeDigitsEnabled(false);
    return int(pending + server_->listOfActiveClientNames().size());
}

QVariant CKRemoteConnectController::objectValueForTableColumn(const QString& identifier, int row) const
{
    const QStringList names = server_->listOfAllClientNames();
    if (row < 0 || row >= names.size())
        return {};
    // With two pending clients and one active, rows 0 and 1 read Pending and row 2 reads
    // Connected. A row out of range gave an invalid QVariant above, which becomes an empty cell.
    if (identifier == StatusColumn)
        return row < server_->listOfPendingClientNames().size() ? tr("Pending") : tr("Connected");
    if (identifier == NameColumn)
        return names.at(row);
    return {};
}

// Accepts each row, so a connected client can be selected too, but only a pending one gets enabled
// fields. The digits are emptied first, so that those typed for one client are not sent for
// another.
bool CKRemoteConnectController::tableViewShouldSelectRow(int row)
{
    emptyDigits();
    setPasscodeDigitsEnabled(row >= 0 && row < server_->listOfPendingClientNames().size());
    return true;
}

void CKRemoteConnectController::reloadData()
{
    const QString notice = server_->addressNotice();
    addressNoticeField_->setText(notice);
    addressNoticeField_->setVisible(!notice.isEmpty());
    // Clearing the selection and resizing the table can emit itemSelectionChanged, which would
    // empty the digits and switch the fields in the middle of the rebuild.
    selectingRow_ = true;
    const int rows = numberOfRowsInTableView();
    tableView_->clearSelection();
    tableView_->setRowCount(rows);
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < 2; ++column) {
            const QString identifier = tableView_->horizontalHeaderItem(column)->data(Qt::UserRole).toString();
            tableView_->setItem(row, column, new QTableWidgetItem(objectValueForTableColumn(identifier, row).toString()));
        }
    selectingRow_ = false;
}

int CKRemoteConnectController::selectedRow() const
{
    // With single selection of whole rows there is at most one range, and its top row is the
    // selected one.
    const QList<QTableWidgetSelectionRange> ranges = tableView_->selectedRanges();
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

void CKRemoteConnectController::resetTableSelection()
{
    if (!server_->listOfPendingClientNames().isEmpty()) {
        // With the signal silenced, tableViewShouldSelectRow() does not run, so its two steps,
        // enabling the fields and emptying them, are done by hand below.
        selectingRow_ = true;
        tableView_->clearSelection();
        tableView_->selectRow(0);
        selectingRow_ = false;
        setPasscodeDigitsEnabled(true);
        emptyDigits();
    } else {
        setPasscodeDigitsEnabled(false);
        defaultButton_->setFocus(Qt::OtherFocusReason);
    }
}

void CKRemoteConnectController::remoteStatusChanged()
{
    // The rebuild drops the selection, so one has to be made anew afterwards: the first pending
    // client, with empty digits.
    reloadData();
    resetTableSelection();
}

// Digits -----------------------------------------------------------------------------------

void CKRemoteConnectController::setPasscodeDigitsEnabled(bool enabled)
{
    for (std::size_t i = 0; i < digits_.size(); ++i) {
        digits_[i]->setEnabled(enabled);
        digitWells_[i]->setEnabled(enabled);
    }
    // Focus comes after enabling because Qt ignores setFocus() on a disabled widget.
    if (enabled)
        digits_[0]->setFocus(Qt::OtherFocusReason);
}

void CKRemoteConnectController::clearPasscodeDigits()
{
    validImage_->hide();
    invalidImage_->hide();
    emptyDigits();
}

// Leaves the two marks alone, unlike clearPasscodeDigits(), so the mark of an accepted passcode
// stays visible once its digits are gone.
void CKRemoteConnectController::emptyDigits()
{
    for (QLineEdit* field : digits_)
        field->clear();
}

void CKRemoteConnectController::advanceDigit(QLineEdit* field)
{
    // From the first digit on the button offers Cancel, until controlTextDidChange() puts Done
    // back.
    defaultButton_->setText(tr("Cancel"));
    const auto at = std::find(digits_.begin(), digits_.end(), field);
    if (at == digits_.end())
        return;
    // The last field wraps round to the first, so that after a refusal typing can simply go on
    // from the start. The test above must come first, as std::next() past the end is undefined.
    QLineEdit* next = std::next(at) == digits_.end() ? digits_.front() : *std::next(at);
    next->setFocus(Qt::OtherFocusReason);
    // A digit typed into a field that holds one replaces it.
    next->selectAll();
}

// The fields can be filled in any order: what triggers sending is that none is empty, not that the
// last one was typed. After a refusal the digits stay, so each one typed over them sends the whole
// passcode again.
void CKRemoteConnectController::controlTextDidChange(QLineEdit* field)
{
    const QString text = field->text();
    if (text.isEmpty()) {
        // Deleting one digit of several keeps Cancel; Done returns only when the last remaining
        // one is removed.
        if (std::all_of(digits_.begin(), digits_.end(), [](const QLineEdit* digit) { return digit->text().isEmpty(); }))
            defaultButton_->setText(tr("Done"));
        return;
    }
    if (!text.front().isDigit())
        return;
    if (std::any_of(digits_.begin(), digits_.end(), [](const QLineEdit* digit) { return digit->text().isEmpty(); })) {
        advanceDigit(field);
        return;
    }
    // The digits are joined from the first field to the last and sent as a number, so leading
    // zeros vanish: 0, 0, 4, 2 arrives as 42.
    QString passcode;
    for (const QLineEdit* digit : digits_)
        passcode += digit->text();
    const QStringList names = server_->listOfAllClientNames();
    const int row = selectedRow();
    // Without a selected client there is nobody to pair, and the digits stay as typed.
    if (row < 0 || row >= names.size())
        return;
    if (server_->clientName(names.at(row), QVariant(passcode.toLongLong()))) {
        invalidImage_->hide();
        validImage_->show();
        defaultButton_->setText(tr("Done"));
        // Pairing changes which clients are pending, so the table is rebuilt and the next pending
        // client, if there is one, is selected for a new entry.
        emptyDigits();
        reloadData();
        resetTableSelection();
    } else {
        // Beeps only when the invalid mark is not up yet. As the digits are typed over after a
        // refusal, each further refusal would otherwise sound again; an accepted passcode hides
        // the mark and so arms the beep anew.
        if (invalidImage_->isHidden())
            CKClipdeckHost::current().beep();
        validImage_->hide();
        invalidImage_->show();
        advanceDigit(field);
    }
}
