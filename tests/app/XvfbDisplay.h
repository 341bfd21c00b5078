#pragma once
// A display of the test's own (Xvfb) for the tests that start the real program on it.

#include "support/TestEnvironment.h"

#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

#include <unistd.h>

namespace clipdeck::test {

// A display of the test's own, under a number it names: Xvfb then takes that number's lock
// before it makes a socket, and a number another server holds makes it end at once. (Left
// to pick a free number itself, Xvfb tries numbers from 0 up, and displays of suites run
// side by side on one machine became unreachable while another suite's server started.)
// Each program tries numbers from its own place in a range no other server here uses.
// The server does not reset when its last client leaves: the test's probes (xwininfo) come
// and go, and a reset drops a client that connected while it ran, before it was answered
// (the program then found no display).
class XvfbDisplay {
public:
    // A screen of the size given (1280 x 1024 unless asked).
    explicit XvfbDisplay(QSize screen = QSize(1280, 1024))
    {
        const QString geometry = QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height());
        const int first = 200 + int(getpid() % 600);
        for (int attempt = 0; attempt < 20 && name_.isEmpty(); ++attempt) {
            const QByteArray number = QByteArray::number(first + attempt);
            server_.start(QStringLiteral("Xvfb"), {":" + QString::fromLatin1(number), "-displayfd", "1", "-screen", "0",
                                                   geometry, "-nolisten", "tcp", "-noreset"});
            waitUntil([&] { return server_.canReadLine() || server_.state() == QProcess::NotRunning; }, 20000);
            if (server_.readLine().trimmed() == number)
                name_ = QStringLiteral(":") + QString::fromLatin1(number);
            if (name_.isEmpty() || !waitUntil([&] { return answers(); }, 10000)) {
                name_.clear();
                stop();
            }
        }
    }
    ~XvfbDisplay() { stop(); }
    QString name() const { return name_; }

    // The titles of the windows on the display.
    QStringList windowTitles() const
    {
        QProcess tree;
        tree.start(QStringLiteral("xwininfo"), {"-display", name_, "-root", "-tree"});
        tree.waitForFinished(5000);
        QStringList titles;
        for (const QString& line : QString::fromUtf8(tree.readAllStandardOutput()).split('\n')) {
            const qsizetype open = line.indexOf('"'), close = line.indexOf('"', open + 1);
            if (open >= 0 && close > open)
                titles << line.mid(open + 1, close - open - 1);
        }
        return titles;
    }

private:
    bool answers() const
    {
        QProcess root;
        root.start(QStringLiteral("xwininfo"), {"-display", name_, "-root"});
        return root.waitForFinished(5000) && root.exitStatus() == QProcess::NormalExit && root.exitCode() == 0;
    }
    void stop()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        server_.terminate();
        // A server still setting up can miss the signal: it is killed instead.
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }

    QProcess server_;
    QString name_;
};

} // namespace clipdeck::test
