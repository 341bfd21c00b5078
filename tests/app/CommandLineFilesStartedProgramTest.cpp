// Files named on the command line of a start of the program, which was not running, as a
// file manager's "Open with" starts it: the sound files go onto the board shown from its
// first free cell once that board shows (after the welcome window of a first start), in the
// order named, and those that cannot be taken are named in a message. What is no regular
// file is named and never opened, on the command line as in a later start's hand-over.
#include "app/windows/ZEPSplashScreen.h"

#include "support/SpecialFiles.h"
#include "support/TestEnvironment.h"

#include "../clipdeck/BoardTestSupport.h"
#include "ProgramBoard.h"
#include "ProgramRun.h"
#include "ProgramWindow.h"
#include "XvfbDisplay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QXmlStreamReader>

#include <cstdio>

#include <gtest/gtest.h>

using namespace clipdeck::test;

namespace {

// The names of the sounds the board's document holds, by cell.
QMap<int, QString> soundsOfBoard(const QString& boardFolder)
{
    QFile file(boardFolder + "/Contents.xml");
    QMap<int, QString> sounds;
    if (!file.open(QIODevice::ReadOnly))
        return sounds;
    QXmlStreamReader document(&file);
    while (!document.atEnd()) {
        if (document.readNext() == QXmlStreamReader::StartElement && document.name() == QLatin1String("sound"))
            sounds.insert(document.attributes().value("index").toInt(), document.attributes().value("name").toString());
    }
    return sounds;
}

QString describe(const QMap<int, QString>& sounds)
{
    QStringList cells;
    for (auto sound = sounds.cbegin(); sound != sounds.cend(); ++sound)
        cells << QStringLiteral("%1: %2").arg(sound.key()).arg(sound.value());
    return cells.join(", ");
}

} // namespace

TEST(CommandLineFiles, SoundFilesNamedToAStartGoOntoTheShownBoardFromItsFirstFreeCellAndTheRestAreNamed)
{
    XvfbDisplay display;
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    TempFolder sources;
    const QString intro = makeLosslessRamp(sources, "intro.m4a", 4410);
    const QStringList wavs{makeWAV(sources, "Applause.wav", 4410), makeWAV(sources, "Thunder.wav", 4410)};
    const struct {
        const char* what;
        bool firstStart; // a fresh home: no board, and the welcome window first
        QString boardTitle;
        QMap<int, QString> sounds;
    } cases[] = {
        {"an existing board", false, "Clipdeck - Show", {{0, "Intro"}, {1, "Applause"}, {2, "Thunder"}}},
        {"a fresh home", true, "Clipdeck - My Clipdeck", {{0, "Applause"}, {1, "Thunder"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder home;
        ProgramRun run(home.path());
        if (c.firstStart) {
            run.defaults().setBool(false, ZEPSplashScreen::OnStartupKey);
            run.defaults().synchronize();
        } else {
            writeBoardWithOneSound(run.boardsFolder(), "Show", "Intro", intro);
        }
        // Named from the folder the program starts in (the home), as a shell names them.
        ASSERT_TRUE(QDir(home.path()).mkpath("Sounds"));
        for (const QString& wav : wavs)
            ASSERT_TRUE(QFile::copy(wav, home.file("Sounds/" + QFileInfo(wav).fileName())));
        BoardsFolder::touch(home.file("Sounds/Broken.wav"), "not a sound at all");
        run.setVariable("DISPLAY", display.name());
        run.setVariable("QT_QPA_PLATFORM", "xcb");
        run.setVariable("JACK_DEFAULT_SERVER", QStringLiteral("clipdeck-nobody-%1").arg(getpid()));
        run.setVariable("PULSE_SERVER", "unix:" + home.file("no-pulse-here"));
        run.start({"Sounds/Applause.wav", "Sounds/Thunder.wav", "Sounds/Broken.wav", "Sounds/Gone.wav"});

        if (c.firstStart) {
            const ProgramWindow welcome = ProgramWindow::waitFor(display, "Clipdeck");
            ASSERT_TRUE(welcome.exists()) << run.errors().toStdString();
            welcome.key("Return"); // its Close
        }
        ASSERT_TRUE(ProgramWindow::waitFor(display, c.boardTitle).exists()) << run.errors().toStdString();
        const QString boardFolder = run.boardsFolder() + "/0.clipdeck";
        QMap<int, QString> sounds;
        EXPECT_TRUE(waitUntil([&] { return (sounds = soundsOfBoard(boardFolder)) == c.sounds; }, 60000))
            << "the board holds " << describe(sounds).toStdString() << "\n"
            << run.errors().toStdString();
        // What was not taken is named: the file that is no sound by the import, the one that
        // is not there by the start.
        EXPECT_TRUE(waitUntil([&] { return run.errors().contains("Broken.wav"); })) << run.errors().toStdString();
        EXPECT_TRUE(waitUntil([&] { return run.errors().contains("These files were not found.\n \u2022 Gone.wav"); }))
            << run.errors().toStdString();
        ASSERT_TRUE(run.endWith(SIGTERM));
    }
}

// A named pipe among the files: its open would hold the main thread until something wrote to
// it, where no key, click or signal gets through. A socket, a device, a link to a pipe and a
// folder that holds no file are named with it, and so are a pipe and an empty folder inside a
// folder named, in the message that says the rest went on; the files beside them and a
// folder's sounds go in; a later start hands one more pipe over, and a name that is no UTF-8
// (as its bytes, told written out, not as a file not found), told the same way, and the
// program still ends on SIGTERM.
TEST(CommandLineFiles, WhatIsNoRegularFileIsNamedUnopenedTheRestGoInAndTheProgramStillEndsOnSIGTERM)
{
    TempFolder sources, home;
    const QString intro = makeLosslessRamp(sources, "intro.m4a", 4410);
    ProgramRun run(home.path());
    writeBoardWithOneSound(run.boardsFolder(), "Show", "Intro", intro);
    ASSERT_TRUE(QDir(home.path()).mkpath("Sounds"));
    ASSERT_TRUE(QDir(home.path()).mkpath("Cues"));
    ASSERT_TRUE(QDir(home.path()).mkpath("Empty"));
    ASSERT_TRUE(QDir(home.path()).mkpath("Cues/Nothing"));
    makeSpecialFile(SpecialFile::NamedPipe, home.file("Cues/pipe.wav"));
    for (const char* name : {"Sounds/Applause.wav", "Sounds/Thunder.wav", "Cues/Bell.wav", "Sounds/Gong.wav"})
        ASSERT_TRUE(QFile::copy(makeWAV(sources, QFileInfo(name).fileName(), 4410), home.file(name)));
    const struct {
        SpecialFile kind;
        const char* name;
    } specials[] = {{SpecialFile::NamedPipe, "pipe.wav"},
                    {SpecialFile::Socket, "socket.wav"},
                    {SpecialFile::Device, "device.wav"},
                    {SpecialFile::LinkToNamedPipe, "piped.wav"}};
    QStringList arguments{"Sounds/Applause.wav"};
    QStringList said;
    for (const auto& special : specials) {
        makeSpecialFile(special.kind, home.file(QStringLiteral("Sounds/") + special.name));
        arguments << QStringLiteral("Sounds/") + special.name;
        said << QStringLiteral(" \u2022 %1: %2").arg(special.name, specialFileSaid(special.kind));
    }
    arguments << "Sounds/Thunder.wav" << "Empty" << "Cues";
    const auto startProgram = [&](ProgramRun& program, const QStringList& named) {
        program.setVariable("QT_QPA_PLATFORM", "offscreen");
        program.setVariable("JACK_DEFAULT_SERVER", QStringLiteral("clipdeck-nobody-%1").arg(getpid()));
        program.setVariable("PULSE_SERVER", "unix:" + home.file("no-pulse-here"));
        program.start(named);
    };
    startProgram(run, arguments);

    said << " \u2022 Cues/pipe.wav: a named pipe";
    const QString message = "Some sound files were not added. These are not regular files, which Clipdeck does not "
                            "open.\n" + said.join(u'\n') + "\nThese folders hold no files.\n \u2022 Empty\n \u2022 Cues/Nothing";
    EXPECT_TRUE(waitUntil([&] { return run.errors().contains(message); }, 120000)) << run.errors().toStdString();
    const QString boardFolder = run.boardsFolder() + "/0.clipdeck";
    const QMap<int, QString> named{{0, "Intro"}, {1, "Applause"}, {2, "Thunder"}, {3, "Bell"}};
    QMap<int, QString> sounds;
    EXPECT_TRUE(waitUntil([&] { return (sounds = soundsOfBoard(boardFolder)) == named; }, 60000))
        << "the board holds " << describe(sounds).toStdString() << "\n" << run.errors().toStdString();

    // A later start hands its files over to this one, which takes them the same way. The
    // name in Latin-1 is passed by a shell, as its bytes.
    makeSpecialFile(SpecialFile::NamedPipe, home.file("Sounds/later.wav"));
    FILE* latin1 = std::fopen((QFile::encodeName(home.path()) + "/Sounds/caf\xE9.wav").constData(), "w");
    ASSERT_NE(latin1, nullptr);
    std::fclose(latin1);
    ProgramRun later(home.path());
    later.setVariable("QT_QPA_PLATFORM", "offscreen");
    later.setVariable("JACK_DEFAULT_SERVER", QStringLiteral("clipdeck-nobody-%1").arg(getpid()));
    later.setVariable("PULSE_SERVER", "unix:" + home.file("no-pulse-here"));
    later.startThrough({"/bin/sh", "-c", "exec \"$0\" \"$@\" \"$(printf 'Sounds/caf\\351.wav')\""},
                       {"Sounds/later.wav", "Sounds/Gong.wav"});
    EXPECT_TRUE(waitUntil([&] { return later.process().state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(later.process().exitCode(), 0) << later.errors().toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            return run.errors().contains("Some sound files were not added. These names are not UTF-8: Clipdeck cannot "
                                         "open the files they name.\n \u2022 caf\\xE9.wav\nThese are not regular files, "
                                         "which Clipdeck does not open.\n \u2022 later.wav: a named pipe");
        },
        60000))
        << run.errors().toStdString();
    QMap<int, QString> withGong = named;
    withGong.insert(4, "Gong");
    EXPECT_TRUE(waitUntil([&] { return (sounds = soundsOfBoard(boardFolder)) == withGong; }, 60000))
        << "the board holds " << describe(sounds).toStdString() << "\n" << run.errors().toStdString();

    ASSERT_TRUE(run.endWith(SIGTERM)) << run.errors().toStdString();
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process().exitCode(), 0) << run.errors().toStdString();
}
