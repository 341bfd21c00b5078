#pragma once
// A JACK server's socket as JACK's library looks for it, under a server name of the test's
// own, standing for what a server leaves there (none, a killed one's, one that hangs up on
// every client), and the default server name pointed at it: for tests of how our openings
// of JACK clients meet a server that is gone or refuses them, without a server.

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace clipdeck::test {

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

} // namespace clipdeck::test
