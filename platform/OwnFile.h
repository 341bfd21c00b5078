#pragma once
// The program's own files (its lock, its preferences and the temporaries of its writes, the
// notes and lists it keeps beside them, its log): opened without waiting and only as regular
// files, as files from outside are (RegularFile). Anything else found at one's path (a named
// pipe, whose open waits for a writer; a socket; a device, which an open may act on) is never
// opened: it is set aside within its folder, under its name with "-skipped" (and a number when
// that is taken: nothing set aside before is replaced), so that the program's own file can be
// made there, and noted for the program to tell the user (takeNoted()). One that cannot be
// moved stays where it is, noted once, and the program goes on without that file. A folder in
// a file's place is left to the caller (whatever it writes there fails, and is told as such).
//
// Any thread. The handler set by setNoticeHandler() is called on the thread that noted.

#include "platform/RegularFile.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <sys/types.h>

class QFile;

namespace OwnFile {

// Something that stood where a file of the program's own goes.
struct SetAside {
    QString path;                                 // where it stood
    RegularFile::Kind kind = RegularFile::Kind::Other; // what it is
    QString keptAs;                               // its name in the same folder now; empty: it could not be moved
    int error = 0;                                // why it could not be moved (errno)
    QString reason;                               // why it was set aside, where its kind does not say (a clause)

    bool operator==(const SetAside&) const = default;
};

// Moves what stands at path (a file, a link, a pipe...) to a free name beside it: its name with
// "-skipped", then "-skipped-2" and on. Its new name; empty, with errno set, when it could not
// be moved. Notes nothing: for files the caller tells of itself.
QString moveAside(const QString& path);

// Sets aside what stands at path, found to be of kind, and notes it (once per path, where it
// cannot be moved). reason, when given, says why in place of the kind ("it is a named pipe, not
// a regular file"). True when the path is free now.
bool setAside(const QString& path, RegularFile::Kind kind, const QString& reason = {});

// Makes way at path for a regular file of the program's own: true when a regular file or
// nothing is there (anything else set aside, see above); false for a folder, or something that
// could not be set aside.
bool makeWay(const QString& path);

// Whether the regular file at path is one of the kind the program writes under that name (it
// reads it without waiting, as RegularFile opens files).
using IsOfKind = std::function<bool(const QString& path)>;

// Whether an entry is one a list of the program's own writes: for a dictionary, each key with
// its value; for an array, each element (its key empty). Each list says which are its own: a
// file that holds any other (another program's settings, another list of ours) is not that list.
using IsOwnEntry = std::function<bool(const QString& key, const QVariant& value)>;

// Of the kind of one of the program's lists: a property list whose root is of type root and
// whose every entry is its own, or an empty file (made, never written).
IsOfKind propertyListOf(QMetaType::Type root, IsOwnEntry isOwnEntry);
// Whether value is such a list.
bool isListOf(const QVariant& value, QMetaType::Type root, const IsOwnEntry& isOwnEntry);
// Whether value is a dictionary whose keys are all among keys (an entry's own fields).
bool isDictionaryWithin(const QVariant& value, const QStringList& keys);

// The one rule for a link at a file of the program's own, the preferences' own: a link is
// written through only where every link on the way is the user's own (a link another user put
// in a folder others can write leads where that user chose), to a regular file of the file's
// kind (isOfKind), or to nothing (the file is made there), in a folder that is there and can be
// written. Where it leads: the file it leads to, or path itself when path is no link; empty,
// with *why saying why (a clause), where it may not be written through: another user's link,
// to a file of the user's that is not of that kind, to something that is no regular file,
// round in a loop, or into a folder that is not there or cannot be written.
QString writableThrough(const QString& path, const IsOfKind& isOfKind, QString* why = nullptr);
// Whether path, when it is a link, and every link it leads through are the user's own (lstat's
// owner is the process's user). True for no link.
bool linksAreOwn(const QString& path);

// Where a write of the program's own file at path goes, under that rule: a link is written
// through where it may be (a file the user keeps elsewhere, linked here, stays theirs and the
// link stays a link); else it is set aside and told, and the file is made in its place, the
// file it leads to untouched. A folder or anything else but a regular file at path is set aside
// and told too. Empty when what stands there could not be set aside (another user's link in a
// folder where only its owner may move it, such as /tmp): told, and nothing is to be written
// for that file.
QString placeForWriting(const QString& path, const IsOfKind& isOfKind);

// A descriptor of the regular file at path, open for reading (as RegularFile::openForReading),
// or -1 with errno set; anything else there is set aside first.
int openForReading(const QString& path);
// The same on a QFile (by its fileName()), which then closes the descriptor.
bool openForReading(QFile& file);
// A descriptor of the regular file at path, opened for writing with flags (O_WRONLY or O_RDWR
// and O_CREAT, O_TRUNC, O_APPEND as wanted; close-on-exec always) and mode for a new file, or
// -1 with errno set: anything else there is set aside first, and the open never waits (EINVAL
// for what took the path's place meanwhile). The descriptor blocks again as usual.
int openForWriting(const QString& path, int flags, mode_t mode = 0644);

// What was set aside, or could not be, since the last call; oldest first.
QList<SetAside> takeNoted();
// Called each time something is noted (null: nobody); the program tells the user from it.
void setNoticeHandler(std::function<void()> handler);

// What the user is told of it, in a sentence: where it stood, what it is, where it went.
QString describe(const SetAside& setAside);

} // namespace OwnFile
