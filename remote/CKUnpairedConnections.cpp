#include "remote/CKUnpairedConnections.h"

#include <algorithm>

CKUnpairedConnections::Unpaired* CKUnpairedConnections::find(CKConnectionID connection)
{
    const auto it = std::find_if(theConnections.begin(), theConnections.end(),
                                 [&](const Unpaired& each) { return each.connection == connection; });
    return it == theConnections.end() ? nullptr : &*it;
}

bool CKUnpairedConnections::contains(CKConnectionID connection) const
{
    return const_cast<CKUnpairedConnections*>(this)->find(connection) != nullptr;
}

std::size_t CKUnpairedConnections::strangers() const
{
    return std::size_t(std::count_if(theConnections.begin(), theConnections.end(),
                                     [](const Unpaired& each) { return !each.waiting; }));
}

bool CKUnpairedConnections::accepted(CKConnectionID connection, double now)
{
    if (strangers() >= kMaximumStrangers)
        return false;
    theConnections.push_back(Unpaired{connection, now});
    return true;
}

void CKUnpairedConnections::introduced(CKConnectionID connection)
{
    if (Unpaired* unpaired = find(connection))
        unpaired->introduced = true;
}

void CKUnpairedConnections::setWaiting(CKConnectionID connection, bool waiting)
{
    if (Unpaired* unpaired = find(connection))
        unpaired->waiting = waiting;
}

void CKUnpairedConnections::forget(CKConnectionID connection)
{
    std::erase_if(theConnections, [&](const Unpaired& each) { return each.connection == connection; });
}

std::vector<CKUnpairedConnections::Overdue> CKUnpairedConnections::takeOverdue(double now)
{
    std::vector<Overdue> overdue;
    std::erase_if(theConnections, [&](const Unpaired& each) {
        if (now - each.acceptedAt < kPairingLimit)
            return false;
        overdue.push_back(Overdue{each.connection, each.introduced});
        return true;
    });
    return overdue;
}
