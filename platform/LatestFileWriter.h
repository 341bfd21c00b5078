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
    // limitAtEnd: how long the writer's end waits for the writes asked for.
    LatestFileWriter(const QString& path, const char* threadName, std::function<std::optional<QByteArray>()> contents,
                     std::function<void(int errorNumber)> failed, std::chrono::milliseconds limitAtEnd);
    ~LatestFileWriter();
    LatestFileWriter(const LatestFileWriter&) = delete;
    LatestFileWriter& operator=(const LatestFileWriter&) = delete;

    // The state changed: it is written soon. Never blocks on the disk.
    void changed();
    // Waits until the state as it stood at the call is written, up to limit (a failed write
    // is tried once more first). True when it is; true at once when nothing was ever asked.
    bool waitUntilWritten(std::chrono::milliseconds limit);
    // The errno of the last write, 0 when it succeeded (or none was made).
    int lastError() const;

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::chrono::milliseconds limitAtEnd_;
};
