#pragma once
// Where the local socket of the one program on a boards folder goes (CKSingleInstance), by one
// rule that every start follows: the temporary folder (TMPDIR, else /tmp), where it always was;
// then the user's runtime folder (XDG_RUNTIME_DIR); then a folder of the user's own under /tmp,
// made for it. A place is passed over where no socket can be: its path longer than a socket's
// may be, a temporary folder that is no folder or named by no absolute path (a start from
// elsewhere would read it as another place), and for the other two a folder that is not the
// user's alone (anyone else could listen there in the program's place). The program listens
// at the first place that takes its socket; a later start knocks at each in the same order, so
// the two meet wherever the first one found room.
//
// Any thread; no shared state.

#include <QList>
#include <QString>

#include <sys/un.h>

namespace CKInstanceSocketPlaces {

// The longest path a socket may have: what the system's address holds before its closing zero
// (107 bytes), less the byte Qt keeps free in every name for the leading zero of a socket that
// has no file (so a path of 107 bytes fails in Qt's listen and connect alike).
constexpr qsizetype kLongestPath = qsizetype(sizeof(sockaddr_un::sun_path)) - 2;

// What the places are found from: the program's environment, or a test's.
struct Environment {
    QString temporary; // TMPDIR as set; empty where it is not
    QString runtime;   // XDG_RUNTIME_DIR as set; empty where it is not
    QString shared = QStringLiteral("/tmp"); // where the folder of the user's own goes
    // The program's own.
    static Environment current();
};

struct Place {
    enum class Kind { Temporary, Runtime, UsersOwn };
    Kind kind = Kind::Temporary;
    QString folder;
    QString path; // of the socket, in folder
    bool named = true; // by its variable (the temporary folder is /tmp where TMPDIR is not set)
    // How the user is told of the folder: its path and what names it ("TMPDIR").
    QString describe() const;
};

// The places of a socket called name, in the order every start tries them.
QList<Place> places(const QString& name, const Environment& environment);

// Why no socket of the program's can be at place, as a clause ("it is a regular file, not a
// folder"); empty where one can. makeFolder: the folder of the user's own is made where it is
// missing (by the program that listens; a later start only looks).
QString problemWith(const Place& place, bool makeFolder);

// Whether path is a socket of the user's: one of anyone else's is no program of theirs.
bool isUsersSocket(const QString& path);

} // namespace CKInstanceSocketPlaces
