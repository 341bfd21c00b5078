// A JACK client is opened only where a server may answer: each kind of server's file counts,
// and none where none is there.
#include "platform/midi/JackServerPresence.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* what;
    const char* file; // made in the folder, "" for none; a name ending in / is a folder
    const char* server;
    bool promiscuous;
    bool pipeWireLibrary;
    bool mayAnswer;
};

} // namespace

TEST(JackServerPresence, OnlyAServersOwnFileOrAPromiscuousServerLetsAClientBeOpened)
{
    const Case cases[] = {
        {"nothing there", "", "default", false, false, false},
        {"JACK 2's socket", "shm/jack_default_1000_0", "default", false, false, true},
        {"another server's socket", "shm/jack_other_1000_0", "default", false, false, false},
        {"another user's socket", "shm/jack_default_0_0", "default", false, false, false},
        {"the named server's socket", "shm/jack_clipdeck-7_1000_0", "clipdeck-7", false, false, true},
        {"JACK 1's folder", "shm/jack-1000/default/", "default", false, false, true},
        {"PipeWire's socket, PipeWire's library", "run/pipewire-0", "default", false, true, true},
        {"PipeWire's socket, JACK's own library", "run/pipewire-0", "default", false, false, false},
        {"PipeWire's library, no PipeWire", "", "default", false, true, false},
        {"a promiscuous server", "", "default", true, false, true},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(QDir(folder.path()).mkpath("shm") && QDir(folder.path()).mkpath("run"));
        const QString file = folder.path() + "/" + c.file;
        if (file.endsWith('/'))
            ASSERT_TRUE(QDir().mkpath(file));
        else if (*c.file)
            ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
        JackServerPlaces places;
        places.shmFolder = (folder.path() + "/shm").toStdString();
        places.runtimeFolder = (folder.path() + "/run").toStdString();
        places.serverName = c.server;
        places.uid = 1000;
        places.promiscuous = c.promiscuous;
        places.pipeWireLibrary = c.pipeWireLibrary;
        EXPECT_EQ(jackServerMayAnswer(places), c.mayAnswer) << c.what;
    }
}

TEST(JackServerPresence, ThisProcessLooksForTheServerItsEnvironmentNames)
{
    qputenv("JACK_DEFAULT_SERVER", "clipdeck-presence");
    EXPECT_EQ(JackServerPlaces::current().serverName, "clipdeck-presence");
    qunsetenv("JACK_DEFAULT_SERVER");
    EXPECT_EQ(JackServerPlaces::current().serverName, "default");
    EXPECT_EQ(JackServerPlaces::current().shmFolder, "/dev/shm");
    EXPECT_FALSE(JackServerPlaces::current().pipeWireLibrary) << "the tests link JACK's own library";
}
