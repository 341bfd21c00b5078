#pragma once
// A start of the real program on a test display, with a recorder on the board's output and
// the cell menu's Edit, for the tests that drive the editor sheet of the started program.
// The program is killed when the start goes (a test that failed half-way leaves none).

#include "support/JackTestServer.h"
#include "support/TestEnvironment.h"

#include "ProgramRun.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace clipdeck::test {

class ProgramStart {
public:
    static inline const QString BoardTitle = QStringLiteral("Clipdeck - Show");
    static inline const QString SheetTitle = QStringLiteral("Edit Sound");
    static inline const QString ProgramClass = QStringLiteral("clipdeck");

    // Starts the program of run on display; the board's window titled BoardTitle once it is
    // up, its output recorded (up to a minute).
    ProgramStart(const XvfbDisplay& display, ProgramRun& run)
        : display_(display), run_(run), board_(startOn(display, run))
    {
        EXPECT_TRUE(board_.exists()) << run.errors().toStdString();
        EXPECT_TRUE(recorder_.connect(30000));
    }
    ~ProgramStart()
    {
        if (run_.process().state() != QProcess::NotRunning)
            run_.endWith(SIGKILL);
    }
    ProgramStart(const ProgramStart&) = delete;
    ProgramStart& operator=(const ProgramStart&) = delete;

    bool started() const { return board_.exists(); }
    const ProgramWindow& board() const { return board_; }
    const JackRecorder& recorder() const { return recorder_; }
    ProgramRun& run() { return run_; }

    // The cell menu's Edit on cell 0; the sheet once it is up (no window when it never came).
    ProgramWindow editFromTheCellMenu()
    {
        // The pop-up button of cell 0, at the program's first-start window size: the grid's
        // first column below the menu bar and the tab strip, the button under the key label.
        // Until the board has read the sound in, the cell shows no button: it is clicked again.
        std::optional<ProgramWindow> menu;
        for (int click = 0; click < 20 && !(menu && menu->exists()); ++click) {
            board_.click(QPoint(87, 100));
            menu.emplace(ProgramWindow::waitForPopup(display_, ProgramClass, board_, 3000));
        }
        EXPECT_TRUE(menu->exists()) << "the cell menu did not open";
        if (!menu->exists())
            return *menu;
        // Its first item is Edit.
        menu->click(QPoint(menu->geometry().width() / 3, 10));
        const ProgramWindow sheet = ProgramWindow::waitFor(display_, SheetTitle);
        EXPECT_TRUE(sheet.exists()) << "the sheet did not open: " << run_.errors().toStdString();
        return sheet;
    }

private:
    static ProgramWindow startOn(const XvfbDisplay& display, ProgramRun& run)
    {
        run.setVariable("DISPLAY", display.name());
        run.setVariable("QT_QPA_PLATFORM", "xcb");
        run.start();
        return ProgramWindow::waitFor(display, BoardTitle);
    }

    const XvfbDisplay& display_;
    ProgramRun& run_;
    const ProgramWindow board_;
    // The program's audio client: JACK numbers its name ("Clipdeck-01") when the program's
    // MIDI client, which bears the same name, came first (a MIDI device was there at the start).
    JackRecorder recorder_{QStringLiteral("Clipdeck(-[0-9]+)?"), size_t(60 * 44100)};
};

} // namespace clipdeck::test
