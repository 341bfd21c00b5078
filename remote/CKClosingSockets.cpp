#include "remote/CKClosingSockets.h"

#include "platform/runloop/RunLoop.h"
#include "remote/AsyncSocket.h"

#include <algorithm>

CKClosingSockets& CKClosingSockets::shared()
{
    static CKClosingSockets* sockets = new CKClosingSockets;
    return *sockets;
}

CKClosingSockets::CKClosingSockets()
{
    theDeadlineTimer.setAction([this] { closeOverdue(); });
}

CKClosingSockets::~CKClosingSockets()
{
    theDeadlineTimer.stop();
    const std::vector<Closing> sockets = std::move(theSockets);
    for (const Closing& closing : sockets) {
        closing.socket->setDelegate(nullptr);
        closing.socket->disconnect();
    }
}

void CKClosingSockets::close(const std::shared_ptr<AsyncSocket>& socket, const QByteArray& lastMessage)
{
    socket->setDelegate(this);
    socket->addRunLoopMode(FinishingMode);
    socket->writeData(lastMessage, -1, 0);
    socket->disconnectAfterWriting();
    if (socket->isDisconnected())
        return; // the write could not even be queued: the socket has already gone
    theSockets.push_back(Closing{socket, TimeSource::currentTime() + kWriteLimit});
    scheduleNextDeadline();
}

void CKClosingSockets::finishAll()
{
    closeOverdue();
    while (!theSockets.empty()) {
        // Timers do not fire in the private mode: each run ends by the next deadline, which
        // is then served here.
        const bool served = RunLoop::main().runMode(FinishingMode, nextDeadline());
        closeOverdue();
        if (!served) {
            closeOverdue(TimeSource::currentTime() + kWriteLimit); // nothing left that could write
            break;
        }
    }
}

void CKClosingSockets::onSocketDidDisconnect(AsyncSocket& sock)
{
    // The callback keeps sock alive for its own length: it may leave the list here.
    std::erase_if(theSockets, [&](const Closing& closing) { return closing.socket.get() == &sock; });
    scheduleNextDeadline();
}

void CKClosingSockets::closeOverdue() { closeOverdue(TimeSource::currentTime()); }

void CKClosingSockets::closeOverdue(double now)
{
    std::vector<std::shared_ptr<AsyncSocket>> overdue;
    std::erase_if(theSockets, [&](const Closing& closing) {
        if (closing.deadline > now)
            return false;
        overdue.push_back(closing.socket);
        return true;
    });
    for (const std::shared_ptr<AsyncSocket>& socket : overdue) {
        socket->setDelegate(nullptr);
        socket->disconnect();
    }
    scheduleNextDeadline();
}

double CKClosingSockets::nextDeadline() const
{
    const auto next = std::min_element(theSockets.begin(), theSockets.end(),
                                        [](const Closing& a, const Closing& b) { return a.deadline < b.deadline; });
    return next->deadline;
}

void CKClosingSockets::scheduleNextDeadline()
{
    if (theSockets.empty())
        theDeadlineTimer.stop();
    else
        theDeadlineTimer.start(nextDeadline() - TimeSource::currentTime());
}
