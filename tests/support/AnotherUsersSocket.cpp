/*
 * Binds a Unix socket as root, then forks a process that turns into the user nobody, listens on
 * the socket and answers connections. That process tells the test about each ended connection with
 * one byte on a pipe, and the reading side adds these bytes up when a count is asked for. The
 * constructor returns only after the listening byte has arrived or something has failed; on
 * failure process_ stays or becomes -1 and error_ says why.
 */
#include "support/AnotherUsersSocket.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace clipdeck::test {
namespace {

// What the listening process writes to the test: it listens; a connection ended with nothing
// sent over it; one over which something was sent.
constexpr char kListening = 'L', kConnection = 'C', kMessage = 'M';

QString systemError(const char* what) { return QStringLiteral("%1: %2").arg(what, std::strerror(errno)); }

// Leaves room for the terminating zero: with Linux's 108-byte sun_path, a path of 107 bytes fits
// and one of 108 is refused.
bool addressOf(const QString& path, sockaddr_un* address)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.size() >= qsizetype(sizeof address->sun_path))
        return false;
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

// The listening process, forked: only system calls from here on. It becomes the user (each of
// these calls changes only its own thread, its only one), listens, and answers each connection.
[[noreturn]] void listenAs(uid_t user, gid_t group, int listener, int reports)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The order matters. Groups go first, because once the user is no longer root the process may
    // not change them. listen comes last, because Linux records the credentials a connecting peer
    // sees for this socket at that call, and they have to be nobody's.
    if (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, group, group, group) != 0
        || ::syscall(SYS_setresuid, user, user, user) != 0 || ::listen(listener, 16) != 0)
        ::_exit(2);
    ::write(reports, &kListening, 1);
    // Connections are served one at a time: while one peer keeps its end open, the next waits in
    // the queue and nothing further is reported.
    for (;;) {
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) {
            if (errno == EINTR)
                continue;
            ::_exit(3);
        }
        // The receipt a program of ours gives, then whatever comes until the other end closes.
        ::send(connection, "K", 1, MSG_NOSIGNAL);
        bool sent = false;
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::read(connection, buffer, sizeof buffer);
            // An interrupted read is tried again; end of file or another error ends the
            // connection, which is still reported by what came before.
            if (count > 0)
                sent = true;
            else if (count == 0 || errno != EINTR)
                break;
        }
        ::close(connection);
        ::write(reports, sent ? &kMessage : &kConnection, 1);
    }
}

} // namespace

AnotherUsersSocket::AnotherUsersSocket(const QString& path, File file) : path_(path)
{
    if (::geteuid() != 0) {
        error_ = QStringLiteral("only root may listen as another user");
        return;
    }
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* nobody = nullptr;
    // A missing user is no error to getpwnam_r: it returns 0 and leaves the result null, hence
    // both checks. The lookup happens before the fork because the child keeps to system calls.
    if (::getpwnam_r("nobody", &entry, buffer.data(), buffer.size(), &nobody) != 0 || !nobody) {
        error_ = QStringLiteral("there is no user \"nobody\"");
        return;
    }
    sockaddr_un address;
    if (!addressOf(path, &address)) {
        error_ = QStringLiteral("the path is too long for a socket: %1").arg(path);
        return;
    }
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error_ = systemError("making the socket");
        if (listener >= 0)
            ::close(listener);
        return;
    }
    // bind made the file as root's, so File::Ours needs no step here: nobody then listens behind a
    // file that root owns.
    if (file == File::Theirs && ::chown(address.sun_path, nobody->pw_uid, nobody->pw_gid) != 0) {
        error_ = systemError("giving the socket to nobody");
        ::close(listener);
        return;
    }
    int reports[2];
    if (::pipe2(reports, O_CLOEXEC) != 0) {
        error_ = systemError("making a pipe");
        ::close(listener);
        return;
    }
    const pid_t process = ::fork();
    if (process == 0) {
        ::close(reports[0]);
        listenAs(nobody->pw_uid, nobody->pw_gid, listener, reports[1]);
    }
    ::close(listener);
    ::close(reports[1]);
    // Stored before the fork's result is checked, so the destructor closes it in either case. With
    // the parent's write end closed, a child that exits early gives end of file, and the wait
    // below fails at once instead of after 30 seconds.
    reports_ = reports[0];
    if (process < 0) {
        error_ = systemError("starting the listening process");
        return;
    }
    process_ = process;
    char said = 0;
    pollfd readable{reports_, POLLIN, 0};
    if (::poll(&readable, 1, 30000) != 1 || ::read(reports_, &said, 1) != 1 || said != kListening) {
        error_ = QStringLiteral("the process of nobody did not listen");
        ::kill(process_, SIGKILL);
        ::waitpid(process_, nullptr, 0);
        // The child is already reaped, so the destructor must not signal or wait for its id again.
        process_ = -1;
    }
}

AnotherUsersSocket::~AnotherUsersSocket()
{
    if (process_ > 0) {
        ::kill(process_, SIGKILL);
        while (::waitpid(process_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (reports_ >= 0)
        ::close(reports_);
}

void AnotherUsersSocket::readReports(int timeoutMs)
{
    pollfd readable{reports_, POLLIN, 0};
    while (reports_ >= 0 && ::poll(&readable, 1, timeoutMs) == 1) {
        char said[64];
        const ssize_t count = ::read(reports_, said, sizeof said);
        // End of file stays readable for poll, so without this return a dead process would keep
        // the loop spinning.
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i) {
            // A kMessage byte counts in both totals: reading "CMC" adds 3 connections and 1
            // message.
            connections_ += said[i] == kConnection || said[i] == kMessage;
            messages_ += said[i] == kMessage;
        }
        // Only the first poll may wait; later rounds just drain what is already in the pipe.
        timeoutMs = 0;
    }
}

int AnotherUsersSocket::connections()
{
    readReports();
    return connections_;
}

int AnotherUsersSocket::messages()
{
    readReports();
    return messages_;
}

bool AnotherUsersSocket::settle()
{
    readReports();
    const int before = connections_;
    sockaddr_un address;
    const int knock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool knocked = knock >= 0 && addressOf(path_, &address)
                         && ::connect(knock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    // connect succeeds once the connection is queued, before it is accepted, so closing right away
    // still leaves the process a connection to accept and report.
    if (knock >= 0)
        ::close(knock);
    if (!knocked)
        return false;
    // The process answers connections one after another: once the knock is told, every
    // connection before it was.
    QDeadlineTimer deadline(30000);
    while (connections_ == before && !deadline.hasExpired())
        readReports(int(deadline.remainingTime()));
    if (connections_ == before)
        return false;
    // Only this count is lowered: the knock sends nothing, so it is reported as kConnection and
    // never entered messages_.
    --connections_;
    return true;
}

} // namespace clipdeck::test
