#pragma once
// The remote server's connections that are not paired (yet): how many there may be, and how
// long each may stay so. A connection is unpaired from its accept until the remote is paired
// on it; while it waits for its passcode to be typed it is "waiting" (at most three are, the
// server controller sees to that), otherwise a "stranger".
//  - At most kMaximumStrangers strangers at once: one more is refused at its accept.
//  - Every unpaired connection is overdue kPairingLimit seconds after its accept, whatever it
//    sent meanwhile: it can never hold a place for longer.
// Times are seconds on TimeSource's clock, given by the caller. Main thread; a plain value.

#include "remote/CKRemoteTerminalDelegate.h"

#include <vector>

class CKUnpairedConnections {
public:
    static constexpr std::size_t kMaximumStrangers = 8;
    static constexpr double kPairingLimit = 30.0;

    struct Overdue {
        CKConnectionID connection;
        // It sent a connect message ("ConnectRequest" or "ConnectVerify").
        bool introduced;
    };

    // A new connection: true when it may stay, false when the strangers are too many.
    bool accepted(CKConnectionID connection, double now);
    // It sent a connect message.
    void introduced(CKConnectionID connection);
    // It waits for its passcode (true) or no longer does (false).
    void setWaiting(CKConnectionID connection, bool waiting);
    // It is paired, or closed: no longer counted.
    void forget(CKConnectionID connection);
    // The connections kPairingLimit seconds old or older at now, forgotten here.
    std::vector<Overdue> takeOverdue(double now);

    bool contains(CKConnectionID connection) const;
    std::size_t count() const { return theConnections.size(); }
    std::size_t strangers() const;

private:
    struct Unpaired {
        CKConnectionID connection;
        double acceptedAt;
        bool introduced = false;
        bool waiting = false;
    };
    Unpaired* find(CKConnectionID connection);

    std::vector<Unpaired> theConnections;
};
