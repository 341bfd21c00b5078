#pragma once
// A start of the real program (CLIPDECK_PROGRAM) as a child process, with a home of its own,
// for the tests that start the program as a user does.

#include "app/windows/ZEPSplashScreen.h"

#include "platform/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace clipdeck::test {

// The program of this build, or the one CLIPDECK_PROGRAM names when the tests are run against
// another build of it (the release build, as the README's run command makes it).
inline QString programPath()
{
    const QString chosen = qEnvironmentVariable("CLIPDECK_PROGRAM");
    return chosen.isEmpty() ? QStringLiteral(CLIPDECK_PROGRAM) : chosen;
}

// Whether ALSA lists a sound card (a start then finds a sound device).
inline bool machineHasSoundCards()
{
    QFile cards("/proc/asound/cards");
    if (!cards.open(QIODevice::ReadOnly))
        return false;
    const QByteArray list = cards.readAll().trimmed();
    return !list.isEmpty() && !list.contains("no soundcards");
}

// A start of the program with a home (and so boards and defaults) of its own.
class ProgramRun {
public:
    explicit ProgramRun(const QString& home) : home_(home)
    {
        environment_ = QProcessEnvironment::systemEnvironment();
        environment_.insert("HOME", home);
        environment_.insert("XDG_CONFIG_HOME", home + "/.config");
        environment_.insert("XDG_DATA_HOME", home + "/.local/share");
        environment_.insert("XDG_STATE_HOME", home + "/.local/state");
        environment_.insert("XDG_CACHE_HOME", home + "/.cache");
        environment_.insert("JACK_NO_START_SERVER", "1");
        // The splash screen has been closed once: it does not hold the window back.
        defaults().setBool(true, ZEPSplashScreen::OnStartupKey);
        defaults().synchronize();
    }

    void setVariable(const QString& name, const QString& value) { environment_.insert(name, value); }
    UserDefaults& defaults()
    {
        if (!defaults_)
            defaults_ = std::make_unique<UserDefaults>(defaultsFile());
        return *defaults_;
    }
    // The defaults as the program left them.
    UserDefaults storedDefaults() const { return UserDefaults(defaultsFile()); }
    // The file of the defaults, which the program replaces whole at each change: it may be read
    // while the program runs (a store made on it may not, as it settles the program's writes).
    QString defaultsFile() const { return home_ + "/.config/Clipdeck/com.corvanesw.clipdeck.plist"; }
    QString boardsFolder() const { return home_ + "/.local/share/Clipdeck"; }

    QProcess& start(const QStringList& arguments = {}) { return startThrough({}, arguments); }
    // Starts the program as the last argument of wrapper (a command and its arguments).
    QProcess& startThrough(const QStringList& wrapper, const QStringList& arguments = {})
    {
        process_.setProcessEnvironment(environment_);
        process_.setWorkingDirectory(home_);
        if (wrapper.isEmpty())
            process_.start(programPath(), arguments);
        else
            process_.start(wrapper.first(), wrapper.mid(1) + QStringList{programPath()} + arguments);
        process_.waitForStarted(10000);
        return process_;
    }
    QProcess& process() { return process_; }
    QString errors()
    {
        errors_ += QString::fromUtf8(process_.readAllStandardError());
        return errors_;
    }
    // Sends the signal and waits for the program to end. A sanitizer build checks the whole
    // heap for leaks as it ends, which on a loaded two-core machine has taken over a minute.
    bool endWith(int signalNumber)
    {
        ::kill(pid_t(process_.processId()), signalNumber);
        if (waitUntil([&] { return process_.state() == QProcess::NotRunning; }, 240000))
            return true;
        printThreadsOf(long(process_.processId()));
        fprintf(stderr, "What the program wrote to its standard error:\n%s\n", qPrintable(errors().right(8000)));
        return false;
    }

private:
    QString home_;
    QProcessEnvironment environment_;
    std::unique_ptr<UserDefaults> defaults_;
    QProcess process_;
    QString errors_;
};

} // namespace clipdeck::test
