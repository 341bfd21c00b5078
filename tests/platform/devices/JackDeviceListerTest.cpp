// The JACK lister tells a server that is gone from one that is there but refuses our client:
// the first is a listing without devices (the program takes JACK's outputs as gone), the
// second no answer (the devices known stay, and the program's output with them).
#include "platform/devices/JackClientOpening.h"
#include "platform/devices/JackDeviceLister.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A server's socket as JACK's library looks for it, under a name of the test's own; each kind
// stands for what a server leaves there.
class ServerSocket {
public:
    enum Kind {
        None,     // no server was ever started
        Left,     // a killed server's socket: nothing listens on it
        Refusing, // a live server that hangs up on every client it is asked for
    };

    ServerSocket(const std::string& server, Kind kind)
        : path_("/dev/shm/jack_" + server + "_" + std::to_string(getuid()) + "_0")
    {
        ::unlink(path_.c_str());
        if (kind == None)
            return;
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 16) == 0;
        if (kind == Left) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        answering_ = std::thread([this] {
            while (!stop_) {
                pollfd watched{fd_, POLLIN, 0};
                if (::poll(&watched, 1, 50) > 0) {
                    const int client = ::accept(fd_, nullptr, nullptr);
                    if (client >= 0) {
                        ++accepted_; // counted before the client can see the hang-up
                        ::close(client);
                    }
                }
            }
        });
    }
    ~ServerSocket()
    {
        stop_ = true;
        if (answering_.joinable())
            answering_.join();
        if (fd_ >= 0)
            ::close(fd_);
        ::unlink(path_.c_str());
    }
    bool ready(Kind kind) const { return kind == None || bound_; }
    // The connections a refusing server has hung up on.
    int accepted() const { return accepted_.load(); }

private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread answering_;
};

// Points libjack at a server name of the test's own while it lives.
class DefaultServerName {
public:
    explicit DefaultServerName(const std::string& name)
    {
        if (const char* before = std::getenv("JACK_DEFAULT_SERVER"))
            kept_ = before;
        ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    }
    ~DefaultServerName()
    {
        if (kept_)
            ::setenv("JACK_DEFAULT_SERVER", kept_->c_str(), 1);
        else
            ::unsetenv("JACK_DEFAULT_SERVER");
    }

private:
    std::optional<std::string> kept_;
};

} // namespace

TEST(JackClientOpening, ARefusalOfAServerThatIsThereIsTriedAgainAndNoServerIsAnsweredAtOnce)
{
    const struct {
        jack_status_t status;
        bool mayPass;
    } statuses[] = {
        {jack_status_t(JackFailure | JackServerError), true}, // a loaded server gave up on the newcomer
        {JackFailure, true},
        {jack_status_t(JackFailure | JackServerFailed), false}, // nothing listens on its socket
        {jack_status_t(JackFailure | JackNameNotUnique), false},
        {jack_status_t(JackFailure | JackInvalidOption), false},
        {jack_status_t(JackFailure | JackVersionError), false},
    };
    for (const auto& s : statuses)
        EXPECT_EQ(jackRefusalMayPass(s.status), s.mayPass) << std::hex << unsigned(s.status);

    const std::string server = "clipdeck-opening-" + std::to_string(getpid());
    const DefaultServerName named(server);
    {
        const ServerSocket refusing(server, ServerSocket::Refusing);
        ASSERT_TRUE(refusing.ready(ServerSocket::Refusing));
        jack_status_t status{};
        ASSERT_EQ(openJackClient("opening", JackNullOption, &status, nullptr, 1), nullptr);
        EXPECT_TRUE(jackRefusalMayPass(status)) << std::hex << unsigned(status);
        const int perTry = refusing.accepted();
        ASSERT_GT(perTry, 0);
        EXPECT_EQ(openJackClient("opening", JackNullOption, &status, nullptr, 3), nullptr);
        EXPECT_EQ(refusing.accepted(), perTry * 4);
    }
    {
        const ServerSocket none(server, ServerSocket::None);
        jack_status_t status{};
        EXPECT_EQ(openJackClient("opening", JackNullOption, &status, nullptr, 3), nullptr);
        EXPECT_TRUE(status & JackServerFailed) << std::hex << unsigned(status);
    }
}

TEST(JackDeviceLister, AServerThatIsGoneListsNoDevicesAndOneThatRefusesUsGivesNoAnswer)
{
    const std::string server = "clipdeck-lister-" + std::to_string(getpid());
    const DefaultServerName named(server);
    const struct {
        const char* what;
        ServerSocket::Kind kind;
        bool answers;
    } cases[] = {
        {"no server", ServerSocket::None, true},
        {"a killed server's socket", ServerSocket::Left, true},
        {"a server that refuses our client", ServerSocket::Refusing, false},
    };
    for (const auto& c : cases) {
        const ServerSocket socket(server, c.kind);
        ASSERT_TRUE(socket.ready(c.kind)) << c.what;
        // The lister ends by itself (no answer is not a hang that the program kills).
        QProcess lister;
        lister.start(QString::fromStdString(jackDeviceListerPath()), {});
        ASSERT_TRUE(lister.waitForFinished(60000)) << c.what;
        EXPECT_EQ(lister.exitStatus(), QProcess::NormalExit) << c.what;
        const std::optional<DeviceListing> listing = parseListing(lister.readAllStandardOutput().toStdString());
        EXPECT_EQ(listing.has_value(), c.answers) << c.what;
        if (listing) {
            EXPECT_EQ(listing->count, 0u) << c.what;
            EXPECT_TRUE(listing->devices.empty()) << c.what;
        }
    }
}
