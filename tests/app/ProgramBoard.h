#pragma once
// A board with one sound for a start of the program, and its first cell fired by key as a
// user fires it, for the tests that start the program.

#include "support/JackTestServer.h"
#include "support/TestEnvironment.h"

#include "ProgramWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>

namespace clipdeck::test {

// The board boardName as the first board of the folder, whose first cell (key 1) holds
// source as soundName, in the board's cache folder as an import leaves it. Answers the
// cache file's path.
inline QString writeBoardWithOneSound(const QString& boardsFolder, const QString& boardName, const QString& soundName,
                                      const QString& source)
{
    const QString board = boardsFolder + "/0.clipdeck";
    const QString file = "6F1D1A52-6A34-4C55-9E1B-5C0F1B2E0001-" + soundName + "." + QFileInfo(source).suffix();
    EXPECT_TRUE(QDir().mkpath(board + "/Cache"));
    EXPECT_TRUE(QFile::copy(source, board + "/Cache/" + file));
    QFile document(board + "/Contents.xml");
    EXPECT_TRUE(document.open(QIODevice::WriteOnly));
    document.write(QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<clipdeck uuid="6F1D1A52-6A34-4C55-9E1B-5C0F1B2E0000" formatVersion="2" name="%1">
  <rows>4</rows><columns>8</columns>
  <sounds prerendered="false">
    <sound name="%2" loops="false" restartOnPress="false" uuid="6F1D1A52-6A34-4C55-9E1B-5C0F1B2E0001"
      playbackVolume="1.000" liftBehavior="0" sticky="false" path="Cache/%3" type="cachedFileSound" index="0"/>
  </sounds>
</clipdeck>
)")
                       .arg(boardName, soundName, file)
                       .toUtf8());
    return board + "/Cache/" + file;
}

// Presses (press) until the recorder hears a sample of channel 0 that isHeard accepts, recorded
// after the first press; that sample's index, -1 when none came.
// (The board may still be reading the sound in, or turning it into its lossless cache: the
// cell plays once that is done.)
inline long long pressUntilHeard(const std::function<void()>& press, const JackRecorder& recorder,
                                 const std::function<bool(float)>& isHeard)
{
    const size_t from = recorder.frames();
    const std::vector<float>& left = recorder.channel(0);
    long long start = -1;
    const auto heard = [&] {
        for (size_t i = from; i < recorder.frames() && start < 0; ++i)
            if (isHeard(left[i]))
                start = (long long)i;
        return start >= 0;
    };
    for (int presses = 0; presses < 20 && start < 0; ++presses) {
        press();
        waitUntil(heard, 3000);
    }
    return start;
}

// The same with a key pressed in the board's window.
inline long long pressKey1UntilHeard(const ProgramWindow& board, const JackRecorder& recorder,
                                     const std::function<bool(float)>& isHeard)
{
    return pressUntilHeard([&] { board.key(QStringLiteral("1")); }, recorder, isHeard);
}

inline long long pressKeyUntilHeard(const ProgramWindow& board, const QString& key, const JackRecorder& recorder,
                                    const std::function<bool(float)>& isHeard)
{
    return pressUntilHeard([&] { board.key(key); }, recorder, isHeard);
}

// The window that has the keyboard's focus. (Pressing keys there through ProgramWindow::key
// would set the focus anew: while a message blocks the board, focus set on the board by hand
// stays there, since the window system refuses the program's hand-over to the message as
// older than the change, and a blocked window takes no keys. ProgramWindow::pressKeys leaves
// the focus where it is.)
inline ProgramWindow focusedWindow(const XvfbDisplay& display)
{
    return ProgramWindow(display, runOn(display, "xdotool", {"getwindowfocus"}));
}

} // namespace clipdeck::test
