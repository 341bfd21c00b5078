#include "app/shell/CKSheetPresenter.h"

#include "app/shell/CKAlert.h"
#include "app/shell/ClipdeckApplication.h"

#include "clipdeck/CKKeyEventDispatch.h"
#include "platform/keys/BlockedWindowFocus.h"

#include <QFileDialog>
#include <QKeyEvent>

#include <algorithm>

CKSheetPresenter& CKSheetPresenter::shared()
{
    static CKSheetPresenter presenter;
    return presenter;
}

void CKSheetPresenter::beginSheet(QDialog* sheet, QWidget* window, DidEnd didEnd, bool deleteWhenDone)
{
    if (!sheet)
        return;
    waiting_.push_back(Entry{sheet, window, std::move(didEnd), deleteWhenDone, false, {}});
    openNext();
}

void CKSheetPresenter::openNext()
{
    while (!current_.sheet && !waiting_.empty()) {
        Entry entry = std::move(waiting_.front());
        waiting_.pop_front();
        if (!entry.sheet)
            continue; // deleted while it waited
        if (!entry.sheet->isWindow() || entry.sheet->parentWidget() != entry.window)
            entry.sheet->setParent(entry.window, entry.sheet->windowFlags() | Qt::Dialog);
        entry.holdsKeys = takesTyping(entry.sheet);
        current_ = entry;
        ClipdeckApplication* application = ClipdeckApplication::sharedApplication();
        if (application && entry.holdsKeys)
            application->setIsForwardingEvents(false);
        QDialog* sheet = entry.sheet;
        if (!entry.holdsKeys)
            sheet->installEventFilter(this);
        currentSheet_ = sheet;
        connect(sheet, &QDialog::finished, this, [this, sheet](int result) { sheetFinished(sheet, result, false); });
        // A sheet deleted while it shows ends as cancelled, so key triggers come back.
        connect(sheet, &QObject::destroyed, this, [this, sheet] { sheetFinished(sheet, QDialog::Rejected, true); });
        if (entry.window && entry.window->isVisible()) {
            sheet->open(); // window-modal
        } else {
            sheet->setWindowModality(Qt::ApplicationModal);
            sheet->setResult(0);
            sheet->show();
        }
        sheet->raise();
        sheet->activateWindow();
        // A click on the window under it leaves the keyboard with it all the same: with an
        // alert's buttons and the board's keys, or with a name sheet's field.
        current_.handle = sheet->windowHandle();
        keys::handFocusOfBlockedWindowsTo(current_.handle);
        emit sheetDidBegin(sheet);
    }
}

void CKSheetPresenter::sheetFinished(QDialog* sheet, int result, bool deleted)
{
    if (currentSheet_ != sheet)
        return;
    const bool alive = !deleted;
    if (alive) {
        disconnect(sheet, nullptr, this, nullptr);
        sheet->removeEventFilter(this);
    }
    Entry ended = std::move(current_);
    current_ = Entry{};
    currentSheet_ = nullptr;
    keys::endFocusHandOverTo(ended.handle);
    const CKAlert* alert = alive ? qobject_cast<const CKAlert*>(sheet) : nullptr;
    const int returnCode = alert ? alert->returnCode() : result;
    if (ended.didEnd)
        ended.didEnd(returnCode);
    if (alive)
        emit sheetDidEnd(sheet, returnCode);
    openNext();
    // This sheet's hold on key triggers goes last, so sheets that follow leave no gap.
    ClipdeckApplication* application = ClipdeckApplication::sharedApplication();
    if (application && ended.holdsKeys)
        application->setIsForwardingEvents(true);
    if (alive && ended.deleteWhenDone)
        sheet->deleteLater();
}

bool CKSheetPresenter::takesTyping(const QDialog* sheet)
{
    // A native file panel has no widgets of ours to look at.
    if (qobject_cast<const QFileDialog*>(sheet))
        return true;
    // Every widget that takes typed text (line edits, editable text views, spin boxes,
    // editable combo boxes through their line edit) takes input methods; buttons, labels and
    // read-only text do not.
    const QList<QWidget*> widgets = sheet->findChildren<QWidget*>();
    return std::any_of(widgets.begin(), widgets.end(),
                       [](const QWidget* widget) { return widget->testAttribute(Qt::WA_InputMethodEnabled); });
}

bool CKSheetPresenter::eventFilter(QObject* watched, QEvent* event)
{
    // Only what the sheet's own widgets left alone arrives here (a button takes Space, the
    // sheet Return and Escape after this filter, and the dispatcher wants grid keys only);
    // another holder, such as a name field under the sheet, still keeps the keys back.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const ClipdeckApplication* application = ClipdeckApplication::sharedApplication();
        if (CKKeyEventDispatch::sharedDispatcher().handleWindowEvent(
                event, application && application->isForwardingEvents()))
            return true;
    }
    return QObject::eventFilter(watched, event);
}
