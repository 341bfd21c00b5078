#pragma once
// Where the program puts what it keeps only while it runs (the socket of the one program, an
// archive being unpacked), by one rule: the temporary folder (TMPDIR, else /tmp), where such
// things always went; then the user's runtime folder (XDG_RUNTIME_DIR); then a folder of the
// user's own under /tmp, made for them. A place is passed over where nothing of the program's
// can go: a temporary folder that is no folder, is named by no absolute path (a start from
// elsewhere would read it as another place) or cannot be written, and for the other two a
// folder that is not the user's alone (anyone else could swap what the program puts there).
// Every user of the rule tries the places in the same order, so a later start finds what an
// earlier one left wherever that one found room.
//
// Any thread; no shared state.

#include <QList>
#include <QString>

#include <sys/types.h>
#include <utility>

namespace TemporaryPlaces {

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
    bool named = true; // by its variable (the temporary folder is /tmp where TMPDIR is not set)
    // How the user is told of the folder: its path and what names it ("TMPDIR").
    QString describe() const;
};

// The places, in the order every user of them tries them.
QList<Place> places(const Environment& environment);

// Why nothing of the program's can go in place's folder, as a clause ("it is a regular file,
// not a folder"); empty where something can. makeFolder: the folder of the user's own is made
// where it is missing (by whoever puts something there; one that only looks does not).
QString problemWith(const Place& place, bool makeFolder);

// Why no place took a thing of the program's, as sentences for the user: each place tried
// and what stopped it there ("The temporary folder “/x” that TMPDIR names cannot hold it: it
// does not exist. Nor can the folder “/tmp/clipdeck-0”: it belongs to the user “nobody”.").
QString whyNoPlace(const QList<std::pair<Place, QString>>& refused);

// The user of that id as a clause names them: "the user “nobody”", or "the user 1234" where
// the system has no name for them.
QString user(uid_t id);

} // namespace TemporaryPlaces
