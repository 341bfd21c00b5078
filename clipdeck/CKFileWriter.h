#pragma once
// Writes files of a board so that a failure is never silent and never costs what was on
// disk: the bytes go to a temporary file beside the target, are flushed to the disk, and
// only then is the temporary renamed to the target. On any failure the temporary is
// removed, a previous file at the target stays as it was, and the cause is answered as an
// errno (ENOSPC for a full disk, EROFS or EACCES for a folder that cannot be written,
// ENOTDIR when a plain file stands where a folder should be, ...).
//
// Any thread; blocking. A board's document is a few kilobytes and is written on the main
// thread; a sound file can be hundreds of megabytes and is copied on a worker.

#include <QByteArray>
#include <QString>

namespace CKFileWriter {

// Makes folder (and its parents) when missing; 0, or the errno of the failure.
int makeFolder(const QString& folder);
// Writes data to path atomically (see above); 0, or the errno of the failure.
int writeAtomically(const QString& path, const QByteArray& data);
// Copies the file at from to path atomically; 0, or the errno of the failure.
int copyAtomically(const QString& from, const QString& path);

} // namespace CKFileWriter
