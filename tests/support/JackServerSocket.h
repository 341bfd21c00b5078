#pragma once
// A JACK server's socket as JACK's library looks for it, under a server name of the test's
// own, standing for what a server leaves there (none, a killed one's, one that hangs up on
// every client, one that never answers), and the default server name pointed at it: for
// tests of how our openings of JACK clients meet a server that is gone or refuses them,
// without a server, or with a running one whose socket is set aside for a while.

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
        Silent,   // a live server that keeps every client waiting for its answer
    };

    // The socket's path for that server.
    static std::string pathFor(const std::string& server)
    {
        return "/dev/shm/jack_" + server + "_" + std::to_string(getuid()) + "_0";
    }

    ServerSocket(const std::string& server, Kind kind) : path_(pathFor(server))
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
        answering_ = std::thread([this, kind] {
            std::vector<int> held;
            while (!stop_) {
                pollfd watched{fd_, POLLIN, 0};
                if (::poll(&watched, 1, 50) > 0) {
                    const int client = ::accept(fd_, nullptr, nullptr);
                    if (client < 0)
                        continue;
                    ucred peer{};
                    socklen_t length = sizeof peer;
                    ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &length);
                    {
                        // Counted before the client can see the hang-up.
                        std::lock_guard lock(mutex_);
                        ++acceptedFrom_[peer.pid];
                    }
                    ++accepted_;
                    if (kind == Silent)
                        held.push_back(client);
                    else
                        ::close(client);
                }
            }
            for (const int client : held)
                ::close(client);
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
    // The connections a refusing server has hung up on, or a silent one holds (until it goes).
    int accepted() const { return accepted_.load(); }
    // Those of the process of that id.
    int acceptedFrom(pid_t process) const
    {
        std::lock_guard lock(mutex_);
        const auto found = acceptedFrom_.find(process);
        return found == acceptedFrom_.end() ? 0 : found->second;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    mutable std::mutex mutex_;
    std::map<pid_t, int> acceptedFrom_;
    std::thread answering_;
};

// A running server's socket moved aside while this lives, and a socket of the kind given in
// its place: the server's clients keep what they have, and clients opened meanwhile meet the
// socket put there. The server's own socket is put back as this goes.
class ServerSocketInPlaceOf {
public:
    ServerSocketInPlaceOf(const std::string& server, ServerSocket::Kind kind)
        : path_(ServerSocket::pathFor(server)), aside_(path_ + ".aside"),
          movedAside_(::rename(path_.c_str(), aside_.c_str()) == 0), socket_(std::in_place, server, kind)
    {
    }
    ~ServerSocketInPlaceOf()
    {
        socket_.reset();
        if (movedAside_)
            ::rename(aside_.c_str(), path_.c_str());
    }
    bool ready(ServerSocket::Kind kind) const { return movedAside_ && socket_->ready(kind); }
    const ServerSocket& socket() const { return *socket_; }

private:
    std::string path_, aside_;
    bool movedAside_;
    std::optional<ServerSocket> socket_;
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
