#pragma once
// The program's windows on a test display, driven as a user drives them: through the window
// system (xdotool), by title, keys, clicks and drags at points of the window.

#include "support/TestEnvironment.h"

#include "XvfbDisplay.h"

#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <vector>

namespace clipdeck::test {

// Runs a program on the display; its standard output.
inline QString runOn(const XvfbDisplay& display, const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display.name());
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class ProgramWindow {
public:
    ProgramWindow(const XvfbDisplay& display, QString id) : display_(display), id_(std::move(id)) {}

    // The first visible window titled exactly title, once it is there (empty id when it never came).
    static ProgramWindow waitFor(const XvfbDisplay& display, const QString& title, int timeoutMs = 60000)
    {
        QStringList ids;
        waitUntil(
            [&] {
                ids = visibleIds(display, title);
                return !ids.isEmpty();
            },
            timeoutMs);
        return ProgramWindow(display, ids.value(0));
    }
    // The ids of the visible windows titled exactly title.
    static QStringList visibleIds(const XvfbDisplay& display, const QString& title)
    {
        return runOn(display, "xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"})
            .split('\n', Qt::SkipEmptyParts);
    }
    // The visible windows of a program by its class (WM_CLASS), also those that bear its name
    // only in the newer title property, as its open menus do.
    static std::vector<ProgramWindow> visibleOfClass(const XvfbDisplay& display, const QString& className)
    {
        std::vector<ProgramWindow> windows;
        for (const QString& id : runOn(display, "xdotool", {"search", "--onlyvisible", "--class", "^" + className + "$"})
                                     .split('\n', Qt::SkipEmptyParts))
            windows.emplace_back(display, id);
        return windows;
    }
    // The visible windows of a program's class, as ` <id> "<title>"` each: what showed, for a
    // failure's message.
    static QString describeVisibleOfClass(const XvfbDisplay& display, const QString& className)
    {
        QString shown;
        for (const ProgramWindow& window : visibleOfClass(display, className))
            shown += QStringLiteral(" %1 \"%2\"").arg(window.id(), window.title());
        return shown;
    }
    // Keys to whatever holds the keyboard now, as an open menu that grabbed it.
    static void pressKeys(const XvfbDisplay& display, const QStringList& names)
    {
        runOn(display, "xdotool", QStringList{"key"} + names);
    }

    // A visible window of the program's class (its resource name, as "clipdeck") other than
    // owner: a pop-up menu the owner opened, once it is there. Menus carry no name xdotool
    // matches, so they are found by their class.
    static ProgramWindow waitForPopup(const XvfbDisplay& display, const QString& className, const ProgramWindow& owner,
                                      int timeoutMs = 60000)
    {
        QString id;
        waitUntil(
            [&] {
                const QStringList ids = runOn(display, "xdotool", {"search", "--onlyvisible", "--classname", "^" + className + "$"})
                                            .split('\n', Qt::SkipEmptyParts);
                for (const QString& candidate : ids)
                    if (candidate != owner.id())
                        id = candidate;
                return !id.isEmpty();
            },
            timeoutMs);
        return ProgramWindow(display, id);
    }
    // Whether no visible window titled exactly title is left (false when one still is after timeoutMs).
    static bool waitUntilGone(const XvfbDisplay& display, const QString& title, int timeoutMs = 60000)
    {
        return waitUntil(
            [&] { return visibleIds(display, title).isEmpty(); },
            timeoutMs);
    }

    bool exists() const { return !id_.isEmpty(); }
    const QString& id() const { return id_; }
    const XvfbDisplay& display() const { return display_; }
    QString title() const { return runOn(display_, "xdotool", {"getwindowname", id_}); }

    // The window's frame on the screen.
    QRect geometry() const
    {
        QRect frame;
        for (const QString& line : runOn(display_, "xdotool", {"getwindowgeometry", "--shell", id_}).split('\n')) {
            const QString name = line.section('=', 0, 0), value = line.section('=', 1);
            if (name == "X")
                frame.moveLeft(value.toInt());
            else if (name == "Y")
                frame.moveTop(value.toInt());
            else if (name == "WIDTH")
                frame.setWidth(value.toInt());
            else if (name == "HEIGHT")
                frame.setHeight(value.toInt());
        }
        return frame;
    }

    // A key (xdotool's names: "1", "Return", "BackSpace"), typed into the window with the focus on it.
    void key(const QString& name) const
    {
        focus();
        runOn(display_, "xdotool", {"key", "--window", id_, name});
    }
    // Text typed into the window with the focus on it.
    void type(const QString& text) const
    {
        focus();
        runOn(display_, "xdotool", {"type", "--window", id_, text});
    }
    // A click of button (1 left, 3 right) at a point of the window.
    void click(QPoint at, int button = 1) const
    {
        moveTo(at);
        runOn(display_, "xdotool", {"click", QString::number(button)});
    }
    // The pointer to a point of the window (straight there, over nothing between). A
    // synchronous move waits for the pointer to move: one that is already there (a repeated
    // click) is first moved aside by a pixel.
    void moveTo(QPoint at) const
    {
        runOn(display_, "xdotool", {"mousemove", "--window", id_, QString::number(at.x() + 1), QString::number(at.y())});
        runOn(display_, "xdotool", {"mousemove", "--window", id_, "--sync", QString::number(at.x()), QString::number(at.y())});
    }
    // A left-button drag between two points of the window, in steps a view sees as moves.
    void drag(QPoint from, QPoint to) const
    {
        moveTo(from);
        runOn(display_, "xdotool", {"mousedown", "1"});
        for (int step = 1; step <= 8; ++step)
            moveTo(from + (to - from) * step / 8);
        runOn(display_, "xdotool", {"mouseup", "1"});
    }

private:
    void focus() const { runOn(display_, "xdotool", {"windowfocus", "--sync", id_}); }

    const XvfbDisplay& display_;
    QString id_;
};

} // namespace clipdeck::test
