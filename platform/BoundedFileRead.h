#pragma once
// Reading a whole file that comes from outside (a side file of a sound, a preset, a cache of
// ours), with a bound on its size: the file is measured before anything is read, and no more
// than the bound is ever read, so a huge or sparse file costs neither memory nor time, and
// one that grows while it is read is refused too. Only regular files are read (RegularFile): a
// named pipe or a device in a file's place would block the reader or never end.
//
// Any thread; no shared state.

#include "platform/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace BoundedFileRead {

// The contents of the file at path, or nothing (with *error set) when it cannot be opened,
// is not a regular file, or holds more than limit bytes.
std::optional<QByteArray> readFile(const QString& path, qint64 limit, Error* error = nullptr);

// The domain of the errors of this module; codes are those below.
inline const QString ErrorDomain = QStringLiteral("BoundedFileRead");
enum ErrorCode { Unreadable = 1, NotAFile = 2, TooLarge = 3 };
// The key of an Unreadable error's userInfo that holds the errno of the failure.
inline const QString ErrnoKey = QStringLiteral("errno");

// "8 MB", "512 KB", "100 bytes": a limit as the errors say it.
QString sizeText(qint64 bytes);

} // namespace BoundedFileRead
