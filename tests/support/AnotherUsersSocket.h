#pragma once
// A socket of another user's, listening: a process of the user "nobody" (forked from the test,
// which runs as root) listens at a path and answers every connection as a program of ours
// would, with its one byte of receipt, and tells the test of each connection and whether
// anything was sent over it. So a test proves that nothing of ours reached it.
//
// Main thread of the test.

#include <QString>

#include <sys/types.h>

// In a test body: in CI (CI=true, run as root) a socket that cannot be made is a failure;
// elsewhere (not root) the test skips.
#define REQUIRE_ANOTHER_USERS_SOCKET(socket)                                                                    \
    do {                                                                                                         \
        if (!(socket).isListening()) {                                                                           \
            if (qgetenv("CI") == "true")                                                                         \
                FAIL() << "no socket of another user: " << (socket).error().toStdString();                      \
            GTEST_SKIP() << "no socket of another user (needs root): " << (socket).error().toStdString();       \
        }                                                                                                        \
    } while (false)

namespace clipdeck::test {

class AnotherUsersSocket {
public:
    // The file of the socket is the listening user's, or this user's (as one swapped in under
    // the path of a socket of this user's would be).
    enum class File { Theirs, Ours };
    explicit AnotherUsersSocket(const QString& path, File file = File::Theirs);
    // Ends the listening process; the socket's file stays.
    ~AnotherUsersSocket();
    AnotherUsersSocket(const AnotherUsersSocket&) = delete;
    AnotherUsersSocket& operator=(const AnotherUsersSocket&) = delete;

    bool isListening() const { return process_ > 0; }
    QString error() const { return error_; }

    // The connections it has had so far, once each has ended; and of them, those over which
    // anything was sent. Every connection made before settle() is counted once it returns:
    // it knocks itself and waits for that knock to be told.
    int connections();
    int messages();
    bool settle();

private:
    // Counts what the process has told; waits up to timeoutMs for a first report.
    void readReports(int timeoutMs = 0);

    QString path_;
    pid_t process_ = -1;
    int reports_ = -1;
    int connections_ = 0;
    int messages_ = 0;
    QString error_;
};

} // namespace clipdeck::test
