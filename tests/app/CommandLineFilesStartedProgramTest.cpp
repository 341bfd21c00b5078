// Files named on the command line of a start of the program, which was not running, as a
// file manager's "Open with" starts it: the sound files go onto the board shown from its
// first free cell once that board shows (after the welcome window of a first start), in the
// order named, and those that cannot be taken are named in a message.
#include "app/windows/ZEPSplashScreen.h"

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
