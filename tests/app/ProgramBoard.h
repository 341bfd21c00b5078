#pragma once
// Boards of sounds for a start of the program, and a cell fired by key as a user fires it,
// for the tests that start the program.

#include "support/JackTestServer.h"
#include "support/TestEnvironment.h"

#include "ProgramWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace clipdeck::test {

// A sound of a board written for a start of the program: its cell, name and audio file,
// the note of MIDI channel 1 that fires it (none when below 0), whether it loops and whether
// it stops when its key is let go.
struct ProgramSound {
    int cell = 0;
    QString name;
    QString source;
    int note = -1;
    bool loops = false;
    bool stopsOnRelease = false;
};

// The uuid of a sound written by writeBoard() (of the board itself for cell -1).
inline QString programSoundUuid(int boardIndex, int cell)
{
    return QStringLiteral("6F1D1A52-6A34-4C55-9E1B-5C0F1B2E%1").arg(boardIndex * 256 + cell + 1, 4, 16, QLatin1Char('0')).toUpper();
}

// The board boardName as board folder boardIndex of the boards folder, holding the sounds
// given, each in the board's cache folder as an import leaves it. Answers the cache files' paths.
inline QStringList writeBoard(const QString& boardsFolder, int boardIndex, const QString& boardName,
                              const std::vector<ProgramSound>& sounds)
{
    const QString board = boardsFolder + QStringLiteral("/%1.clipdeck").arg(boardIndex);
    EXPECT_TRUE(QDir().mkpath(board + "/Cache"));
    QString elements;
    QStringList cached;
    for (const ProgramSound& sound : sounds) {
        const QString uuid = programSoundUuid(boardIndex, sound.cell);
        const QString file = uuid + "-" + sound.name + "." + QFileInfo(sound.source).suffix();
        EXPECT_TRUE(QFile::copy(sound.source, board + "/Cache/" + file));
        cached << board + "/Cache/" + file;
        const QString binding = sound.note < 0 ? QString()
                                               : QStringLiteral(R"( MIDIEventType="144" MIDIChannel="0" MIDIButtonID="%1")").arg(sound.note);
        elements += QStringLiteral(R"(
    <sound name="%1" loops="%6" restartOnPress="false" uuid="%2"%3
      playbackVolume="1.000" liftBehavior="%7" sticky="false" path="Cache/%4" type="cachedFileSound" index="%5"/>)")
                        .arg(sound.name, uuid, binding, file)
                        .arg(sound.cell)
                        .arg(sound.loops ? QStringLiteral("true") : QStringLiteral("false"))
                        .arg(sound.stopsOnRelease ? 2 : 0);
    }
    QFile document(board + "/Contents.xml");
    EXPECT_TRUE(document.open(QIODevice::WriteOnly));
    document.write(QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<clipdeck uuid="%1" formatVersion="2" name="%2">
  <rows>4</rows><columns>8</columns>
  <sounds prerendered="false">%3
  </sounds>
</clipdeck>
)")
                       .arg(programSoundUuid(boardIndex, -1), boardName, elements)
                       .toUtf8());
    return cached;
}

// The board boardName as the first board of the folder, whose first cell (key 1) holds
// source as soundName, in the board's cache folder as an import leaves it. Answers the
// cache file's path.
inline QString writeBoardWithOneSound(const QString& boardsFolder, const QString& boardName, const QString& soundName,
                                      const QString& source)
{
    return writeBoard(boardsFolder, 0, boardName, {{0, soundName, source}}).value(0);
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
