#pragma once
// Opening a file named from outside (a sound, a board's document, an archive, a preset) only
// when it is a regular file. Whatever else may stand at a path blocks or never ends: an open of
// a named pipe waits for a writer, a read of a device or a socket may wait for ever. Links are
// followed.
//
// kindOf() only looks (stat), which answers at once whatever the path names. openForReading()
// looks first, so that nothing else is ever opened (an open of a device may act on it), then
// opens without waiting (O_NONBLOCK) and looks again at what it opened: a file swapped for a
// pipe between the look and the open is refused too. The descriptor it gives blocks again as
// usual.
//
// Any thread; no shared state.

#include <QIODevice>
#include <QString>

#include <sys/types.h>

class QFile;

namespace RegularFile {

enum class Kind {
    Regular,
    Missing, // nothing there, or nothing that may be looked at (a folder on the way not searchable)
    Folder,
    NamedPipe,
    Socket,
    Device, // a character or block device
    Link,   // a symbolic link itself, where a file of the program's own must be no link
    Other,
};

// What the path names, its links followed.
Kind kindOf(const QString& path);
// What a file of that mode (stat's st_mode; lstat's tells a link as Link) is.
Kind kindOfMode(mode_t mode);
// A named pipe, socket, device or anything else that is no regular file or folder: what must
// never be opened as a file.
inline bool isSpecial(Kind kind) { return kind != Kind::Regular && kind != Kind::Missing && kind != Kind::Folder; }
// What a user is told the path is, as a clause's end: "a named pipe", "a folder"...
QString describe(Kind kind);
// Why what kindOf() found is no regular file, as a clause: "it is a named pipe, not a regular
// file"; empty for a regular file.
QString whyNotRegular(Kind kind);

// A descriptor of the regular file at path, open for reading (close-on-exec), or -1 with errno
// set: from the look or the open, or EINVAL for anything but a regular file. *kind, when given,
// tells what the path named (Missing where it could not be opened at all).
int openForReading(const QString& path, Kind* kind = nullptr);
// Why openForReading() just failed, given the kind it told: the system's reason (errno) where
// the path could not be opened, else the clause whyNotRegular() says. Called at once.
QString whyNotOpened(Kind kind);
// Opens file (by its fileName()) so, for reading; the QFile closes the descriptor. False, with
// the file left closed and errno set, for anything but a regular file that opens.
bool openForReading(QFile& file, Kind* kind = nullptr);
// Opens file so for reading and writing (a file the program wrote and now mends in place).
bool openForUpdating(QFile& file);
// The two above, by the access wanted (O_RDONLY or O_RDWR; a QFile's open mode).
int openRegular(const QString& path, int access, Kind* kind = nullptr);
bool openRegular(QFile& file, QIODevice::OpenMode mode, Kind* kind = nullptr);
// Opens as openForReading() does; where it fails, *why says why as a clause ("it is a named
// pipe, not a regular file", "it is not there", "it cannot be read (Permission denied)") and
// *kind tells what was found: Missing only where nothing is there (a file that may not be
// read is Regular).
int openForReading(const QString& path, Kind* kind, QString* why);
// Why the path cannot be read as a regular file, that clause; empty when it opens (it is
// closed at once).
QString whyNotReadable(const QString& path, Kind* kind = nullptr);

// A test's seam at the moment a file is looked at: called (on the looking thread) with the
// path's bytes before each look of kindOf() and openForReading(), looked false, and after a
// look that found a regular file, looked true; a test swaps what stands at the path between
// the look and what follows it (an open), where timing alone would rarely meet that moment.
// None unless set; set it before the work it watches starts and clear it after.
using LookWatcher = void (*)(const QByteArray& path, bool looked);
void setLookWatcher(LookWatcher watcher);

} // namespace RegularFile
