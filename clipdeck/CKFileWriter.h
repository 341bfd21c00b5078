#pragma once
// Writes files of a board so that a failure is never silent and never costs what was on
// disk: the bytes go to a temporary file beside the target, are flushed to the disk, and
// only then is the temporary renamed to the target. On any failure the temporary is
// removed, a previous file at the target stays as it was, and the cause is answered as an
// errno (ENOSPC for a full disk, EROFS or EACCES for a folder that cannot be written,
// ENOTDIR when a plain file stands where a folder should be, ...).
//
// Any thread; blocking. A board's document is a few kilobytes and is written on the main
// thread, without waiting for the disk (a flush there waits behind every other write queued
// for the disk, a large copy's too: a press would wait that long); the rename still leaves
// either the old or the new document after a crash of the program, and a full disk shows at
// the write, where the file system reserves its blocks. A sound file can be hundreds of
// megabytes and is copied, and flushed, on a worker.

#include "platform/AtomicFile.h"

#include <QByteArray>
#include <QString>

namespace CKFileWriter {

// Makes folder (and its parents) when missing; 0, or the errno of the failure.
int makeFolder(const QString& folder);
enum class Flush { ToDisk, No };
// Writes data to path atomically (see above), flushed to the disk before the rename when
// asked; 0, or the errno of the failure.
int writeAtomically(const QString& path, const QByteArray& data, Flush flush = Flush::ToDisk);
// Copies the file at from to path atomically; 0, or the errno of the failure (EINVAL when from
// is no regular file, which is never opened: see RegularFile).
int copyAtomically(const QString& from, const QString& path);
// Copies the file at from to a new file at path (EEXIST when there is one), flushed to the
// disk unless asked not to, with no temporary of its own: for a file that is itself a
// temporary. On failure nothing is left at path; 0, or the errno of the failure (EINVAL as
// above).
int copyToNewFile(const QString& from, const QString& path, Flush flush = Flush::ToDisk);
// The same from what is left to read of source, a descriptor the caller opened (and checked,
// see RegularFile) and still owns: a failure here is the new file's.
int copyToNewFile(int source, const QString& path, Flush flush = Flush::ToDisk);

// A write that the program's end cut short (a crash or a kill before its rename) leaves its
// temporary beside the target; where no write runs (at start) they are settled (see
// platform/AtomicFile.h).
using AtomicFile::settleTemporaries;
using AtomicFile::targetsWithTemporaries;

} // namespace CKFileWriter
