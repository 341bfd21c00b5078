#pragma once
// Sockets on their way out: each says its last message (the reason a remote is closed) and
// closes once that message and the writes queued before it have gone, or after kWriteLimit
// seconds (on TimeSource's clock) when the peer does not read, whichever comes first. The
// main loop runs on meanwhile: a remote that stopped reading costs the program nothing.
//
// A socket handed here belongs to no one else: its reads are no longer delivered and its
// close is reported to nobody. The program's one instance (shared()) outlives the servers, so
// switching the remote service off does not cut the last messages short; at the end of the
// program finishAll() gives them their last chance. Destroying an instance closes every
// socket it still holds at once.
//
// Main thread only.

#include "platform/TimeSource.h"
#include "remote/AsyncSocketDelegate.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class AsyncSocket;

class CKClosingSockets : public AsyncSocketDelegate {
public:
    // Longest wait for the last message, in seconds.
    static constexpr double kWriteLimit = 2.0;
    // The private run-loop mode in which finishAll() serves the closing sockets alone.
    static inline const QString FinishingMode = QStringLiteral("CKClosingSockets");

    // The program's instance, made on first use and never destroyed.
    static CKClosingSockets& shared();

    CKClosingSockets();
    ~CKClosingSockets() override;
    CKClosingSockets(const CKClosingSockets&) = delete;
    CKClosingSockets& operator=(const CKClosingSockets&) = delete;

    // Queues lastMessage on socket (after what it already has queued) and closes it once
    // written or at the limit. Returns at once.
    void close(const std::shared_ptr<AsyncSocket>& socket, const QByteArray& lastMessage);
    // For the end of the program, when no loop will run again: runs the loop in FinishingMode
    // (only these sockets are served) until every socket has closed or its deadline passed.
    void finishAll();
    // How many are still waiting to close.
    std::size_t count() const { return theSockets.size(); }

    // AsyncSocketDelegate
    void onSocketDidDisconnect(AsyncSocket& sock) override;

private:
    struct Closing {
        std::shared_ptr<AsyncSocket> socket;
        double deadline;
    };
    // Closes the sockets whose deadline is at or before now and waits for the next one.
    void closeOverdue();
    void closeOverdue(double now);
    // The earliest deadline (some socket must be waiting).
    double nextDeadline() const;
    void scheduleNextDeadline();

    std::vector<Closing> theSockets;
    Timer theDeadlineTimer;
};
