/*
 * Turns errors into alerts, logs them and hands the button chosen back to the error's recovery.
 * Both forms of presentError() go through showError(), which either shows the alert or puts the
 * error in a waiting list that a timer empties through showError() again. Errors with a cause also
 * have an entry in a map, which must exist before showError() runs and whose removal withdraws
 * them. The other reports build their alerts themselves where they must not wait for the window or
 * need buttons or behaviour of their own.
 */
#include "app/shell/CKErrorPresenter.h"

#include "app/shell/CKAlert.h"
#include "app/shell/CKSheetPresenter.h"
#include "app/shell/ClipdeckApplication.h"
#include "app/shell/ClipdeckWebAddresses.h"

#include "clipdeck/CKClipdeck.h"
#include "platform/MainThread.h"
#include "platform/TimeSource.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace {

void logError(const Error& error)
{
    qWarning("%s %s", qPrintable(error.description()), qPrintable(error.localizedFailureReason));
}

// The answer to an alert, as the error's recovery option it chose.
void offerRecovery(const Error& error, int returnCode)
{
    // The first button's code gives option 0 and the code after it option 1. A code below the
    // first button's is raised to 0, so it counts as the first option.
    if (error.recoveryAttempter)
        error.recoveryAttempter(std::max(returnCode - CKAlert::FirstButtonReturn, 0));
}

} // namespace

CKErrorPresenter::CKErrorPresenter(ClipdecksFunction clipdecks, QObject* parent)
    : QObject(parent), clipdecks_(std::move(clipdecks))
{
    windowWait_.setAction([this] {
        // Goes on waiting only while both hold: launching has not ended and no window is visible.
        // Launching that ends without a window releases the errors too.
        if (isLaunching_ && !(window_ && window_->isVisible()))
            return;
        // Stopped before the errors are shown: showError() queues whatever comes while the wait is
        // active, so they would all go back into the list.
        windowWait_.stop();
        // The list is moved out first, so an error added to the member during the loop cannot
        // disturb the iteration.
        for (const auto& [error, cause] : std::exchange(waitingForWindow_, {}))
            showError(error, cause);
    });
}

void CKErrorPresenter::presentError(const Error& error)
{
    // Logging is left to the posted call, so an error from another thread is still logged once.
    if (!mainthread::isMainThread()) {
        QPointer<CKErrorPresenter> self(this);
        mainthread::post([self, error] {
            if (self)
                self->presentError(error);
        });
        return;
    }
    logError(error);
    showError(error);
}

void CKErrorPresenter::presentError(const Error& error, const QString& cause)
{
    // The null entry marks the cause as standing before it has an alert. showError() looks for the
    // key, not the pointer, so null does not read as withdrawn.
    standing_[cause] = nullptr;
    logError(error);
    showError(error, cause);
}

void CKErrorPresenter::withdrawError(const QString& cause)
{
    // The entry holds null while its error waits or once its alert is gone, and deleting null does
    // nothing. Erasing the entry is what makes showError() drop an error still in the waiting
    // list.
    const auto found = standing_.find(cause);
    if (found == standing_.end())
        return;
    // Deleted, the sheet ends (or no longer waits) as one cancelled: the next one shows.
    delete found->second.data();
    standing_.erase(found);
}

void CKErrorPresenter::showError(const Error& error, const QString& cause)
{
    // An empty cause skips this check, as errors without a cause have no entry in the map.
    if (!cause.isEmpty() && !standing_.count(cause))
        return; // withdrawn before it could show
    // Holds its own copy of the error, since the alert is answered after this call has returned.
    const auto recover = [error](int returnCode) { offerRecovery(error, returnCode); };
    const bool onWindow = window_ && window_->isVisible();
    // An active wait queues the error even if the window has just become visible, which keeps it
    // behind those that came earlier. Once launching is over and no wait runs, a missing window no
    // longer delays anything: the alert then begins with no window.
    if ((!onWindow && isLaunching_) || windowWait_.isActive()) {
        // The window is not there yet: it will be, or launching ends. The errors waiting for
        // it show in the order they came, before one that comes once it is there.
        waitingForWindow_.push_back({error, cause});
        // One wait serves the whole list, so later errors only join it.
        if (!windowWait_.isActive())
            windowWait_.start(kErrorRetryInterval, true);
        return;
    }
    CKAlert* alert = CKAlert::alertWithError(error);
    if (!cause.isEmpty())
        standing_[cause] = alert;
    CKSheetPresenter::shared().beginSheet(alert, onWindow ? window_.data() : nullptr, recover);
}

void CKErrorPresenter::presentSoundError(const Error& error)
{
    logError(error);
    CKAlert* alert = CKAlert::alertWithError(error);
    alert->setObjectName(QStringLiteral("soundErrorAlert"));
    // The flags are passed along because setParent() with a parent alone would clear the window
    // flags and embed the alert in the window as a child widget.
    alert->setParent(window_, alert->windowFlags() | Qt::Dialog);
    alert->setWindowModality(Qt::NonModal);
    alert->setAttribute(Qt::WA_ShowWithoutActivating);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // The alert's own returnCode() is read, not the signal's argument, as offerRecovery() counts
    // from the first button's code. Deletion on close is deferred, so the alert still exists here.
    connect(alert, &QDialog::finished, alert, [alert, error](int) { offerRecovery(error, alert->returnCode()); });
    alert->show();
}

void CKErrorPresenter::reportUnwritableDataFolder(const Error& error)
{
    const QList<std::shared_ptr<CKClipdeck>> clipdecks = clipdecks_();
    for (const std::shared_ptr<CKClipdeck>& clipdeck : clipdecks)
        clipdeck->setSaveFailureTold(error.code);
    presentError(error);
}

void CKErrorPresenter::reportPreferencesSaveFailure(int errorNumber, const QString& folder)
{
    presentError(Error(Error::POSIXDomain, errorNumber, tr("Clipdeck's preferences could not be saved."),
                       CKClipdeck::saveFailureReason(errorNumber, folder) + u' '
                           + tr("Your settings are kept while Clipdeck runs, and saved with your next change once "
                                "this is solved.")));
}

void CKErrorPresenter::presentAtOnce(const Error& error, std::function<void()> done)
{
    logError(error);
    // Does not go through showError(), which would hold the error back until the window shows or
    // launching ends.
    CKSheetPresenter::shared().beginSheet(CKAlert::alertWithError(error), nullptr,
                                          [this, error, done = std::move(done)](int returnCode) {
                                              // Recovery runs before done is queued, so whatever
                                              // done starts comes after it.
                                              offerRecovery(error, returnCode);
                                              // Past the sheet's end: what follows may run a
                                              // window of its own (the welcome, modal).
                                              QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
                                          });
}

Error CKErrorPresenter::unreadablePreferencesError(const UserDefaults::UnreadFile& unread, const QString& path)
{
    const QFileInfo file(path);
    // One arg() call fills in all three values, so a file name that contains "%2" is not taken for
    // a marker.
    QString reason = tr("The preferences file \u201c%1\u201d in \u201c%2\u201d could not be used: %3.")
                         .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath()), unread.problem);
    // Three outcomes: a file kept under a new name is named; a damaged one without such a name is
    // said to have resisted moving and to stay; any other is only said to stay.
    if (!unread.keptAs.isEmpty()) {
        reason += u' ' + tr("Clipdeck starts with its standard settings; the file is kept as \u201c%1\u201d in the "
                            "same folder.")
                             .arg(unread.keptAs);
    } else {
        if (unread.damaged)
            reason += u' ' + tr("It could not be moved away.");
        reason += u' ' + tr("Clipdeck starts with its standard settings and leaves the file as it is: changes to "
                            "the settings are kept while Clipdeck runs, but not saved.");
    }
    return Error(QStringLiteral("UserDefaults"), 1, tr("Clipdeck's preferences could not be read."), reason);
}

void CKErrorPresenter::reportSetAsideOwnFiles(const QList<OwnFile::SetAside>& setAside)
{
    if (setAside.isEmpty())
        return;
    QStringList lines;
    for (const OwnFile::SetAside& file : setAside)
        lines << OwnFile::describe(file);
    // Everything goes into one error, a line for each thing: three of them give three lines under
    // the plural title.
    presentError(Error(QStringLiteral("OwnFile"), 1,
                       setAside.size() == 1 ? tr("Something stood in place of a file of Clipdeck\u2019s own.")
                                            : tr("Some things stood in place of files of Clipdeck\u2019s own."),
                       lines.join(QLatin1Char('\n'))));
}

void CKErrorPresenter::reportPreferencesLostAtQuit(int errorNumber, const QString& folder, std::function<void()> ended)
{
    // A timeout gets a text of its own that names the time limit; other error numbers are worded
    // as the boards' save failures are.
    const QString cause =
        errorNumber == ETIMEDOUT
            ? tr("The disk holding its folder \u201c%1\u201d did not finish writing them within %2 seconds.")
                  .arg(QDir::toNativeSeparators(folder))
                  .arg(UserDefaults::kWriteLimit.count())
            : CKClipdeck::saveFailureReason(errorNumber, folder);
    const Error error(Error::POSIXDomain, errorNumber, tr("Clipdeck's preferences could not be saved."),
                      cause + u' ' + tr("The settings changed since they were last saved are lost."));
    logError(error);
    // Built from a message rather than from the error, so that its button reads "Quit".
    CKAlert* alert = CKAlert::alertWithMessage(error.localizedDescription, tr("Quit"), QString(), QString(),
                                               error.localizedFailureReason);
    // Whatever the answer, ended runs, so the quit that waits for it can go on.
    CKSheetPresenter::shared().beginSheet(alert, window_ && window_->isVisible() ? window_.data() : nullptr,
                                          [ended = std::move(ended)](int) { ended(); });
}

void CKErrorPresenter::reportUnloadableClipdecks(const Error& error)
{
    logError(error);
    CKAlert* alert = CKAlert::alertWithError(error);
    alert->setAlertStyle(CKAlert::Style::Critical);
    const QUrl support = ClipdeckWebAddresses::supportPage();
    if (!support.isEmpty())
        alert->setInformativeText(tr("Please visit %1 for help.").arg(support.toString()));
    // The answer's code is not looked at: any answer opens the support page, if there is one, and
    // then asks the application to quit.
    CKSheetPresenter::shared().beginSheet(alert, nullptr, [support](int) {
        if (!support.isEmpty())
            QDesktopServices::openUrl(support);
        if (ClipdeckApplication* application = ClipdeckApplication::sharedApplication())
            application->terminate(TerminationRequest::Quit);
    });
}
