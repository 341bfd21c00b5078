#pragma once
// Where the local socket of the one program on a boards folder goes (CKSingleInstance): at the
// first of the program's temporary places (platform/TemporaryPlaces.h) that can hold it, a
// place being passed over also where the socket's path would be longer than a socket's may be,
// or where anything but a socket of the user's stands at it (another user's socket is never
// replaced: a later start would not knock there, and that user keeps it). The program listens
// at the first place that takes its socket; a later start knocks at each in the same order, so
// the two meet wherever the first one found room.
//
// Any thread; no shared state.

#include "platform/TemporaryPlaces.h"

#include <QList>
#include <QString>

#include <sys/un.h>

namespace CKInstanceSocketPlaces {

// The longest path a socket may have: what the system's address holds before its closing zero
// (107 bytes), less the byte Qt keeps free in every name for the leading zero of a socket that
// has no file (so a path of 107 bytes fails in Qt's listen and connect alike).
constexpr qsizetype kLongestPath = qsizetype(sizeof(sockaddr_un::sun_path)) - 2;

using Environment = TemporaryPlaces::Environment;

struct Place : TemporaryPlaces::Place {
    QString path; // of the socket, in folder
};

// The places of a socket called name, in the order every start tries them.
QList<Place> places(const QString& name, const Environment& environment);

// Why no socket of the program's can be at place, as a clause ("it is a regular file, not a
// folder"); empty where one can. makeFolder: the folder of the user's own is made where it is
// missing (by the program that listens; a later start only looks).
QString problemWith(const Place& place, bool makeFolder);

// What stands at path where the program would listen, as such a clause ("a socket of the user
// “nobody” stands where Clipdeck’s socket would be"); empty where nothing does, or a socket of
// the user's (a dead program's, once the lock is held).
QString whatStandsAt(const QString& path);

// Whether path is a socket of the user's: one of anyone else's is no program of theirs.
bool isUsersSocket(const QString& path);

} // namespace CKInstanceSocketPlaces
