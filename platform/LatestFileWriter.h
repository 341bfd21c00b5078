#pragma once
// Writes the newest state of one file on a thread of its own, so that whoever changes the
// state never waits on the disk: changed() asks for a write and returns at once; the thread
// then takes the state as it stands (contents()) and replaces the file whole with it
// (platform/AtomicFile.h, flushed to the disk before the rename), so a kill or a crash
// leaves the old file or the new one. Changes made while a write runs are written together
// by the next one.
//
// A write that fails is tried again with the next change, or when waitUntilWritten() asks;
// failed() hears of it once per cause: again only with another errno, or after a write that
// succeeded.
//
// Threads: changed(), waitUntilWritten() and lastError() from any thread. contents() and
// failed() are called on the writer's thread, never after the writer is destroyed; failed()
// must hand what it tells to the thread that needs it. Destroying the writer waits for the
// writes asked for, up to a limit; past it the write under way is left to finish on its own.
// A wait made just before the end (waitUntilWrittenBeforeEnd()) counts in that limit: the two
// together never wait longer than that wait's own limit, so a disk that holds a write is
// waited for once, not twice.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class LatestFileWriter {
public:
    // path: the file; threadName: the writer thread's name (platform/ThreadName.h).
    // contents: the bytes of the state as it stands, nothing when it cannot be written (the
    // file is then left as it is, and the write fails with EINVAL); failed: a write's errno.
    // limitAtEnd: how long the writer's end waits for the writes asked for. write: how the
    // bytes replace the file, 0 or an errno (AtomicFile::write, flushed, unless a test holds
    // or fails the disk itself); called on the writer's thread, possibly past the writer's end.
    using WriteFunction = std::function<int(const QString& path, const QByteArray& data)>;
    LatestFileWriter(const QString& path, const char* threadName, std::function<std::optional<QByteArray>()> contents,
                     std::function<void(int errorNumber)> failed, std::chrono::milliseconds limitAtEnd,
                     WriteFunction write = {});
    ~LatestFileWriter();
    LatestFileWriter(const LatestFileWriter&) = delete;
    LatestFileWriter& operator=(const LatestFileWriter&) = delete;

    // The state changed: it is written soon. Never blocks on the disk.
    void changed();
    // Waits until the state as it stood at the call is written, up to limit (a failed write
    // is tried once more first). True when it is; true at once when nothing was ever asked.
    bool waitUntilWritten(std::chrono::milliseconds limit);
    // The last wait before the writer's end (a program's quit): as waitUntilWritten(), and the
    // end then waits for later changes only until limit has passed since this call. 0 when
    // the state is written; else the errno of the write that failed, ETIMEDOUT when the disk
    // held the write past limit.
    int waitUntilWrittenBeforeEnd(std::chrono::milliseconds limit);
    // The errno of the last write, 0 when it succeeded (or none was made).
    int lastError() const;

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);
    // Waits for the state as it stands to be written, up to limit: 0, or why it is not.
    int waitFor(std::chrono::milliseconds limit);

    std::shared_ptr<State> state_;
    std::chrono::milliseconds limitAtEnd_;
};
