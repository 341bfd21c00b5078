#pragma once
// A test display that behaves as a desktop's where keys are held down: a window manager
// (openbox) manages the windows and hands them the keyboard, and the server repeats a held key
// as desktops have it (after 660 ms, 25 times a second). Tests that need it say so with
// CLIPDECK_REQUIRE_SERVER(session.ready(), ...): under CI=true they fail without it.

#include "support/TestEnvironment.h"

#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>

namespace clipdeck::test {

class DesktopSession {
public:
    explicit DesktopSession(const XvfbDisplay& display) : display_(display)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DISPLAY", display.name());
        windowManager_.setProcessEnvironment(environment);
        windowManager_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        windowManager_.start(QStringLiteral("openbox"), {"--sm-disable"});
        if (!windowManager_.waitForStarted(10000)) {
            failure_ = QStringLiteral("openbox could not start: ") + windowManager_.errorString();
            return;
        }
        // A window manager that manages the screen names itself on the root window.
        if (!waitUntil([&] { return managesTheScreen() || windowManager_.state() == QProcess::NotRunning; }) ||
            !managesTheScreen()) {
            failure_ = QStringLiteral("openbox did not take the screen");
            return;
        }
        runOn(display, "xset", {"r", "on"});
        runOn(display, "xset", {"r", "rate", "660", "25"});
        const QString settings = runOn(display, "xset", {"q"});
        static const QRegularExpression repeating(QStringLiteral("auto repeat:\\s+on"));
        static const QRegularExpression rate(QStringLiteral("auto repeat delay:\\s+660\\s+repeat rate:\\s+25"));
        if (!repeating.match(settings).hasMatch() || !rate.match(settings).hasMatch())
            failure_ = QStringLiteral("the server's auto-repeat could not be set: ") + settings;
    }
    ~DesktopSession()
    {
        if (windowManager_.state() == QProcess::NotRunning)
            return;
        windowManager_.terminate();
        if (!windowManager_.waitForFinished(5000)) {
            windowManager_.kill();
            windowManager_.waitForFinished(5000);
        }
    }
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    bool ready() const { return failure_.isEmpty(); }
    QString failure() const { return failure_; }

private:
    bool managesTheScreen() const
    {
        return runOn(display_, "xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id #");
    }

    const XvfbDisplay& display_;
    QProcess windowManager_;
    QString failure_;
};

} // namespace clipdeck::test
