#pragma once
// A lock file that keeps one program to a folder: taken by holding an exclusive flock() on a
// regular file of the program's own, which the system lets go when the holder ends however it
// ends, so a lock nobody holds is stale whatever it says. Every look and open goes by the one
// descriptor, never by the path again: nothing else at the path (a folder, a link, a named
// pipe, a device, a file that cannot be opened) is ever followed, opened for long or written;
// it is told as odd (oddKind(), oddReason()) for the caller to set aside (platform/OwnFile.h).
// The file holds the holder's process id, the application's name and the host's name, each
// on a line, as earlier versions wrote it.
//
// Any thread; one object per lock; blocking on nothing but a small write.

#include "platform/RegularFile.h"

#include <QString>

class LockFile {
public:
    explicit LockFile(const QString& path);
    // Lets the lock go (the file goes first, while still held).
    ~LockFile();
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    enum class Outcome {
        Taken,  // this object holds the lock now
        Held,   // another holds it (holderProcess())
        Odd,    // something that is no lock of ours stands there (oddKind(), oddReason())
        Failed, // no lock file can be made there (error())
    };
    // Tries once; never waits.
    Outcome tryLock();

    QString path() const { return path_; }
    // Held: the process the holder wrote, 0 when it wrote none.
    qint64 holderProcess() const { return holder_; }
    // Odd: what stands there, and why it is no lock (a clause, as OwnFile::describe() ends).
    RegularFile::Kind oddKind() const { return oddKind_; }
    QString oddReason() const { return oddReason_; }
    // Failed: the errno.
    int error() const { return error_; }

private:
    Outcome takeNew();
    Outcome takeExisting();
    Outcome odd(RegularFile::Kind kind, const QString& reason = {});
    Outcome failed(int errorNumber);
    // Writes who holds the lock into fd, which holds it.
    bool writeHolder(int fd);

    QString path_;
    int fd_ = -1;
    qint64 holder_ = 0;
    RegularFile::Kind oddKind_ = RegularFile::Kind::Other;
    QString oddReason_;
    int error_ = 0;
};
