#include "app/shell/ClipdeckApplication.h"

#include "app/shell/ClipdeckWebAddresses.h"

#include "clipdeck/CKKeyEventDispatch.h"

#include "platform/ApplicationNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/codecs/ReadableFileTypes.h"
#include "platform/keys/ModifierFlags.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QPushButton>
#include <QSessionManager>

#include <cerrno>
#include <cstring>

namespace {

const QString kToggleLoopingKey = QStringLiteral("toggleLoopingKey");
const QString kPauseSoundKey = QStringLiteral("pauseSoundKey");
const QString kStopOnLiftKey = QStringLiteral("stopOnLiftKey");
const QString kRestartOnPressKey = QStringLiteral("restartOnPressKey");
const QString kLastVersionRunKey = QStringLiteral("lastVersionRun");

} // namespace

ClipdeckApplication::ClipdeckApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // Closing the last window quits through terminate(), never behind its back.
    setQuitOnLastWindowClosed(false);
    CKModifierToggles::setShared(this);

    // The desktop session is ending: the same question as a Quit. While the user answers a
    // confirmation, the logout waits (or is cancelled, when the session lets us ask).
    connect(this, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (terminating_)
            return;
        if (!manager.allowsInteraction()) {
            terminateNow(false);
            return;
        }
        terminate(TerminationRequest::SessionEnd);
        if (terminationPending_)
            manager.cancel();
        manager.release();
    });
    // Whatever ended the loop without asking (the session's last word), the will-terminate
    // steps still run.
    connect(this, &QCoreApplication::aboutToQuit, this, [this] {
        if (!terminating_)
            terminateNow(false);
    });
}

ClipdeckApplication::~ClipdeckApplication()
{
    if (CKModifierToggles::shared() == this)
        CKModifierToggles::setShared(nullptr);
}

ClipdeckApplication* ClipdeckApplication::sharedApplication() { return qobject_cast<ClipdeckApplication*>(qApp); }

// Key triggers -------------------------------------------------------------------------------

bool ClipdeckApplication::notify(QObject* receiver, QEvent* event)
{
    // The window system hands each key event to one window (QWindow), which passes it on to
    // its focused widget or open menu: the one place that sees each event once.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && receiver &&
        receiver->isWindowType() &&
        CKKeyEventDispatch::sharedDispatcher().takeKeyEvent(static_cast<QKeyEvent*>(event)))
        return true;
    return QApplication::notify(receiver, event);
}

void ClipdeckApplication::setIsForwardingEvents(bool forwarding)
{
    const bool wasForwarding = isForwardingEvents();
    if (forwarding) {
        if (forwardingHolds_ == 0)
            return; // a holder that let go twice: nothing to let go of
        --forwardingHolds_;
    } else {
        ++forwardingHolds_;
    }
    if (isForwardingEvents() != wasForwarding)
        emit isForwardingEventsChanged(isForwardingEvents());
}

// Modifier toggles ---------------------------------------------------------------------------

uint32_t ClipdeckApplication::modifierMaskForKey(qint64 bitNumber)
{
    return bitNumber >= 1 && bitNumber <= 31 ? uint32_t(1) << bitNumber : 0;
}

void ClipdeckApplication::flip(std::atomic<bool>& flag)
{
    bool value = flag.load();
    while (!flag.compare_exchange_weak(value, !value)) {
    }
}

bool ClipdeckApplication::isToggling(const std::atomic<bool>& sticky, uint32_t mask)
{
    return sticky.load() || (keys::modifierFlags(QGuiApplication::keyboardModifiers()) & mask) != 0;
}

void ClipdeckApplication::readModifierMasks()
{
    for (const QString& key : {kToggleLoopingKey, kPauseSoundKey, kStopOnLiftKey, kRestartOnPressKey})
        modifierDefaultChanged(key);
}

void ClipdeckApplication::modifierDefaultChanged(const QString& key)
{
    const uint32_t mask = modifierMaskForKey(UserDefaults::standardUserDefaults().integerForKey(key));
    if (key == kToggleLoopingKey)
        toggleLoopingKeyMask_ = mask;
    else if (key == kPauseSoundKey)
        pauseSoundKeyMask_ = mask;
    else if (key == kStopOnLiftKey)
        stopOnLiftKeyMask_ = mask;
    else if (key == kRestartOnPressKey)
        restartOnPressKeyMask_ = mask;
}

// Files --------------------------------------------------------------------------------------

QStringList ClipdeckApplication::acceptedFileTypes()
{
    QStringList types{QStringLiteral("mov")};
    for (const QString& extension : ReadableFileTypes::allExtensions()) {
        if (extension != QLatin1String("m4b") && !types.contains(extension))
            types.append(extension);
    }
    const qsizetype m4a = types.indexOf(QStringLiteral("m4a"));
    if (m4a >= 0)
        types.insert(m4a + 1, QStringLiteral("m4b"));
    return types;
}

// Launching ----------------------------------------------------------------------------------

void ClipdeckApplication::finishLaunching()
{
    if (launched_ || terminating_)
        return;
    launched_ = true;
    NotificationCenter::defaultCenter().post(ApplicationDidFinishLaunchingNotification, this);

    altIsBeingHeldDown_ = false;
    togglingLooping_ = togglingStopOnLift_ = togglingRestartOnPress_ = false;
    readModifierMasks();
    connect(&UserDefaults::standardUserDefaults(), &UserDefaults::valueChanged, this,
            &ClipdeckApplication::modifierDefaultChanged);

    ZEPSplashScreen& splash = ZEPSplashScreen::sharedController();
    splash.setDelegate(this);
    splash.setOffersTutorial(!ClipdeckWebAddresses::tutorial().isEmpty());
    splash.setOffersWebSite(!ClipdeckWebAddresses::webSite().isEmpty());
    const auto welcomeAndFinish = [this] {
        if (terminating_)
            return; // a signal ended the program while what comes before the welcome was up
        ZEPSplashScreen::sharedController().runModalIfNeeded(UserDefaults::standardUserDefaults());
        if (terminating_)
            return; // a signal ended the program while the splash screen was up
        setIsForwardingEvents(true); // launching lets go
        if (delegate_)
            delegate_->finishLaunching();
    };
    if (delegate_ && ZEPSplashScreen::isNeeded(UserDefaults::standardUserDefaults()))
        delegate_->applicationWillShowWelcome(this, welcomeAndFinish);
    else
        welcomeAndFinish();
}

void ClipdeckApplication::showSplashScreen()
{
    ZEPSplashScreen& splash = ZEPSplashScreen::sharedController();
    splash.setDelegate(this);
    splash.run();
}

void ClipdeckApplication::launchVideoURL(ZEPSplashScreen* sender)
{
    QDesktopServices::openUrl(ClipdeckWebAddresses::tutorial());
    sender->close();
}

void ClipdeckApplication::launchWebSiteURL(ZEPSplashScreen* sender)
{
    QDesktopServices::openUrl(ClipdeckWebAddresses::webSite());
    sender->close();
}

void ClipdeckApplication::splashScreenDidClose()
{
    UserDefaults::standardUserDefaults().setBool(true, ZEPSplashScreen::OnStartupKey);
}

// Quitting -----------------------------------------------------------------------------------

void ClipdeckApplication::terminate(TerminationRequest request)
{
    if (terminating_) {
        // A signal does not wait for the user to read why the preferences were not saved.
        if (endsAfterAlert_ && request == TerminationRequest::Signal) {
            endsAfterAlert_ = false;
            exit(0);
        }
        return;
    }
    if (terminationPending_ && request != TerminationRequest::Signal)
        return; // the delegate is still asking the user
    const auto reply = delegate_ ? delegate_->applicationShouldTerminate(this, request)
                                 : ClipdeckApplicationDelegate::TerminateNow;
    if (request == TerminationRequest::Signal || reply == ClipdeckApplicationDelegate::TerminateNow) {
        terminateNow(isAskedByUser(request));
        return;
    }
    terminationPending_ = reply == ClipdeckApplicationDelegate::TerminateLater;
    pendingRequest_ = request;
}

void ClipdeckApplication::replyToApplicationShouldTerminate(bool shouldTerminate)
{
    if (!terminationPending_)
        return;
    terminationPending_ = false;
    if (shouldTerminate)
        terminateNow(isAskedByUser(pendingRequest_));
}

bool ClipdeckApplication::isAskedByUser(TerminationRequest request)
{
    // A signal may come from a session or service manager that waits for the end, and a
    // session that ends waits for nobody.
    return request == TerminationRequest::Quit || request == TerminationRequest::CloseWindow;
}

void ClipdeckApplication::terminateNow(bool userAsked)
{
    if (terminating_)
        return;
    terminating_ = true;
    terminationPending_ = false;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QString version = applicationVersion();
    if (!version.isEmpty())
        defaults.setObject(version, kLastVersionRunKey);
    if (delegate_)
        delegate_->applicationWillTerminate(this);
    NotificationCenter::defaultCenter().post(ApplicationWillTerminateNotification, this);
    // The defaults' own thread writes every change; the program ends once the last ones are
    // on disk, or after UserDefaults::kWriteLimit of a disk that holds them back, in all (the
    // store's end waits no longer). A store that could not read its file writes nothing, as
    // the user was told at the start.
    const int failure = defaults.writesHeld() ? 0 : defaults.synchronizeBeforeEnd();
    if (failure != 0 && userAsked && delegate_) {
        endsAfterAlert_ = true;
        delegate_->applicationCouldNotSavePreferences(this, failure, [this] {
            if (endsAfterAlert_) {
                endsAfterAlert_ = false;
                exit(0);
            }
        });
        return;
    }
    if (failure == ETIMEDOUT)
        qWarning("The preferences could not be saved as Clipdeck ended: the disk held them past %lld s",
                 qlonglong(UserDefaults::kWriteLimit.count()));
    else if (failure != 0)
        qWarning("The preferences could not be saved as Clipdeck ended: %s", std::strerror(failure));
    exit(0);
}
