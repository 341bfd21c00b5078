#pragma once
// Every error a user sees. While launching, before the window shows, an error waits for it
// (tried again every kErrorRetryInterval); once launched, with the window away, it is an
// application-modal alert instead of a sheet.
//
// Main thread, but for presentError(), which hops there first (and drops the error when the
// presenter has gone by then).

#include "platform/Error.h"
#include "platform/OwnFile.h"
#include "platform/UserDefaults.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class CKClipdeck;

class CKErrorPresenter : public QObject {
    Q_OBJECT
public:
    // How often an error waiting for the window is tried again while launching.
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
    // The alert of an error (logged once by presentError()), or its next try.
    void showError(const Error& error);

    ClipdecksFunction clipdecks_;
    QPointer<QWidget> window_;
    bool isLaunching_ = true;
};
