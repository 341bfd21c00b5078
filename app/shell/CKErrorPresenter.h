#pragma once
// Every error a user sees. While launching, before the window shows, an error waits for it
// (looked at every kErrorRetryInterval), and the errors that waited show in the order they
// came; once launched, with the window away, it is an application-modal alert instead of a
// sheet.
//
// Main thread, but for presentError(), which hops there first (and drops the error when the
// presenter has gone by then).

#include "platform/Error.h"
#include "platform/OwnFile.h"
#include "platform/TimeSource.h"
#include "platform/UserDefaults.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <utility>
#include <vector>
#include <memory>

class CKClipdeck;

class CKErrorPresenter : public QObject {
    Q_OBJECT
public:
    // How often the errors waiting for the window look for it while launching.
    static constexpr double kErrorRetryInterval = 0.2;
    // The boards told of a save failure that stands for theirs (reportUnwritableDataFolder()).
    using ClipdecksFunction = std::function<QList<std::shared_ptr<CKClipdeck>>()>;

    explicit CKErrorPresenter(ClipdecksFunction clipdecks, QObject* parent = nullptr);

    // The main window errors show on as sheets.
    void setWindow(QWidget* window) { window_ = window; }
    // True until launching ends (the window shows then).
    void setLaunching(bool launching) { isLaunching_ = launching; }

    // Logs the error and shows it: a sheet on the main window (it takes no text, so the
    // board's keys go on playing while it stands; CKSheetPresenter.h).
    void presentError(const Error& error);
    // An error that stands only while its cause does: shown as presentError() shows it, and
    // taken away by withdrawError(cause), shown or still waiting to be (the output that could
    // not play, which plays after all). Main thread.
    void presentError(const Error& error, const QString& cause);
    void withdrawError(const QString& cause);
    // A pressed sound's error: an alert beside the main window that neither takes the focus
    // nor blocks the window, so the show goes on while it stands, by key and by mouse. Its
    // recovery options are offered as a sheet's are.
    void presentSoundError(const Error& error);
    // The boards folder cannot be read: a critical alert (with the support page when the
    // build names one, which then opens), then the program ends. Nothing is saved.
    void reportUnloadableClipdecks(const Error& error);
    // The boards folder cannot be written (found at start-up): the error shows once the
    // window is up, and stands for the boards' own save failures of the same cause.
    void reportUnwritableDataFolder(const Error& error);
    // A write of the preferences file in folder failed with errorNumber (UserDefaults tells
    // each cause once): the changes stay in memory and go with the next change.
    void reportPreferencesSaveFailure(int errorNumber, const QString& folder);
    // The preferences file at path could not be read at the start (UserDefaults::unreadFile()):
    // where it went, or that it stays and nothing is saved over it, as the start tells it once.
    static Error unreadablePreferencesError(const UserDefaults::UnreadFile& unread, const QString& path);
    // An error to be read before the start shows anything more (the welcome window): an alert
    // of its own at once, window or not. done is called, from the event loop, once it is
    // answered.
    void presentAtOnce(const Error& error, std::function<void()> done);
    // Things found in place of files of the program's own (a named pipe where its lock or a
    // temporary goes) and set aside, or left where they are (platform/OwnFile.h): one alert
    // names each.
    void reportSetAsideOwnFiles(const QList<OwnFile::SetAside>& setAside);
    // The preferences' last write failed as the program ends (errorNumber; ETIMEDOUT for a
    // disk that held it past UserDefaults::kWriteLimit): an alert says what is lost, and
    // ended runs once it is answered.
    void reportPreferencesLostAtQuit(int errorNumber, const QString& folder, std::function<void()> ended);

private:
    // The alert of an error (logged once by presentError()), or its next try; cause: what it
    // stands for (empty: it stands until answered).
    void showError(const Error& error, const QString& cause = {});

    ClipdecksFunction clipdecks_;
    QPointer<QWidget> window_;
    bool isLaunching_ = true;
    // The causes of errors presented to stand while they do, and their alerts once made.
    std::map<QString, QPointer<QDialog>> standing_;
    // Errors that came before the window showed, in order, and the wait for it.
    std::vector<std::pair<Error, QString>> waitingForWindow_;
    Timer windowWait_;
};
