#include "platform/LatestFileWriter.h"

#include "platform/AtomicFile.h"
#include "platform/ThreadName.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

// What the writer's thread shares with the writer; the thread keeps it past the writer when
// the writer's end gives up waiting for it.
struct LatestFileWriter::State {
    QString path;
    std::string threadName;
    std::function<std::optional<QByteArray>()> contents;
    std::function<void(int)> failed;
    WriteFunction write;

    std::mutex mutex;
    std::condition_variable wake;     // a write is asked for, or the end
    std::condition_variable attempts; // a write ended, or the thread did
    quint64 asked = 0;                // changes asked for, counted
    quint64 attempted = 0;            // the count of the last write that ended
    int error = 0;                    // that write's errno
    int told = 0;                     // the cause failed() last heard of
    bool stopping = false;
    bool ended = false;
    // Set by the wait made just before the end: the end waits no longer than this.
    std::optional<std::chrono::steady_clock::time_point> endBy;
    std::thread thread;

    // Held while contents() or failed() runs: the writer's end takes it to call neither again.
    std::mutex callbacks;
    bool abandoned = false;
};

LatestFileWriter::LatestFileWriter(const QString& path, const char* threadName,
                                   std::function<std::optional<QByteArray>()> contents,
                                   std::function<void(int)> failed, std::chrono::milliseconds limitAtEnd,
                                   WriteFunction write)
    : state_(std::make_shared<State>()), limitAtEnd_(limitAtEnd)
{
    state_->path = path;
    state_->threadName = threadName;
    state_->contents = std::move(contents);
    state_->failed = std::move(failed);
    state_->write = write ? std::move(write) : [](const QString& file, const QByteArray& data) {
        return AtomicFile::write(file, data, true);
    };
    state_->thread = std::thread(run, state_);
}

LatestFileWriter::~LatestFileWriter()
{
    bool ended = false;
    {
        std::unique_lock lock(state_->mutex);
        state_->stopping = true;
        state_->wake.notify_one();
        auto deadline = std::chrono::steady_clock::now() + limitAtEnd_;
        if (state_->endBy)
            deadline = std::min(deadline, *state_->endBy);
        ended = state_->attempts.wait_until(lock, deadline, [&] { return state_->ended; });
    }
    if (ended) {
        state_->thread.join();
        return;
    }
    // The disk holds the write past the limit: it finishes (or not) on its own, and calls
    // back into nothing that is gone.
    {
        std::lock_guard callbacks(state_->callbacks);
        state_->abandoned = true;
    }
    state_->thread.detach();
}

void LatestFileWriter::changed()
{
    std::lock_guard lock(state_->mutex);
    ++state_->asked;
    state_->wake.notify_one();
}

bool LatestFileWriter::waitUntilWritten(std::chrono::milliseconds limit) { return waitFor(limit) == 0; }

int LatestFileWriter::waitUntilWrittenBeforeEnd(std::chrono::milliseconds limit)
{
    {
        std::lock_guard lock(state_->mutex);
        state_->endBy = std::chrono::steady_clock::now() + limit;
    }
    return waitFor(limit);
}

int LatestFileWriter::waitFor(std::chrono::milliseconds limit)
{
    std::unique_lock lock(state_->mutex);
    if (state_->asked == 0)
        return 0;
    // A state whose write failed is asked for again: it may go through now.
    if (state_->error != 0 && state_->attempted == state_->asked) {
        ++state_->asked;
        state_->wake.notify_one();
    }
    const quint64 wanted = state_->asked;
    const bool attempted = state_->attempts.wait_for(lock, limit, [&] {
        return state_->attempted >= wanted || state_->ended;
    });
    if (state_->attempted >= wanted)
        return state_->error;
    return attempted ? ECANCELED : ETIMEDOUT;
}

int LatestFileWriter::lastError() const
{
    std::lock_guard lock(state_->mutex);
    return state_->error;
}

void LatestFileWriter::run(const std::shared_ptr<State>& state)
{
    ThreadName::setCurrent(state->threadName.c_str());
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->stopping || state->asked > state->attempted; });
        if (state->asked <= state->attempted)
            break; // stopping, with everything asked for written or tried
        const quint64 writing = state->asked;
        lock.unlock();
        int failure = ECANCELED;
        std::optional<QByteArray> data;
        bool abandoned = false;
        {
            std::lock_guard callbacks(state->callbacks);
            abandoned = state->abandoned;
            if (!abandoned)
                data = state->contents();
        }
        if (!abandoned && !data) {
            failure = EINVAL;
        } else if (!abandoned) {
            // The folder made again when it went since (a file standing there is the cause told).
            QDir().mkpath(QFileInfo(state->path).absolutePath());
            failure = state->write(state->path, *data);
        }
        lock.lock();
        const bool tell = failure != 0 && failure != state->told && !abandoned;
        state->told = failure;
        // Told before a wait for this write ends: whoever waited finds it told.
        if (tell) {
            lock.unlock();
            {
                std::lock_guard callbacks(state->callbacks);
                if (!state->abandoned)
                    state->failed(failure);
            }
            lock.lock();
        }
        state->attempted = writing;
        state->error = failure;
        state->attempts.notify_all();
        if (abandoned)
            break;
    }
    state->ended = true;
    state->attempts.notify_all();
}
