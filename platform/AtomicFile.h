#pragma once
// Files replaced whole, so that a failure is never silent and never costs what was on disk:
// the bytes go to a temporary file beside the target ("<target's name>.XXXXXX", six letters
// or digits, the name cut where the two would pass the file system's limit), are flushed to
// the disk when asked, and only then is the temporary renamed to the target. On any failure
// the temporary is removed, a previous file at the target stays as it was, and the cause is
// answered as an errno (ENOSPC for a full disk, EROFS or EACCES for a folder that cannot be
// written, ENOTDIR when a plain file stands where a folder should be, ...). The file replaced
// is let go on a thread of its own, which waits for the disk to free its blocks where the
// disk is mounted to discard them: the caller does not.
//
// A write that the program's end cut short (a crash or a kill before its rename) leaves its
// temporary beside the target, complete or not; at start they are settled by
// settleTemporaries(). A write holds a lock on its temporary (flock) until it is done, and a
// settling leaves a locked temporary alone: another process writing into the folder (the
// running program, while a second start hands its files over) keeps its write.
//
// Any thread; blocking.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>

namespace AtomicFile {

// Writes all of bytes to fd, through interruptions; 0, or the errno of the failure.
int writeAll(int fd, const char* bytes, std::size_t size);

// Runs fill on a new temporary beside path (0, or the errno of its failure), flushes it to
// the disk when asked and renames it to path; 0, or the errno of the failure.
int replace(const QString& path, bool flush, const std::function<int(int fd)>& fill);

// Writes data to path that way.
int write(const QString& path, const QByteArray& data, bool flush);

// The targets in folder that have temporaries beside them, the target's name ending in
// suffix (empty: any).
QStringList targetsWithTemporaries(const QString& folder, const QString& suffix = {});

// When the target is there, its temporaries go. When it is not, the newest temporary that
// isWhole accepts becomes the target, and the others go. True when one became the target.
bool settleTemporaries(const QString& target, const std::function<bool(const QString& temporary)>& isWhole);

} // namespace AtomicFile
