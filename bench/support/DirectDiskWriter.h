#pragma once
// A writer that keeps the disk busy as a copy, a backup or a recording beside the program
// does: threads of its own write megabyte blocks with direct I/O (past the page cache, as
// `dd oflag=direct bs=1M` does), one after the other, each thread into a new file of its own
// in folder. The file system gives each block its place as it comes, as for any new file (a
// file written over in place would cost it nothing: a virtual disk may take such writes at
// the speed of memory); every `fileBytes` the file is emptied and written anew, so that the
// disk never fills. The files go with the writer.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace clipdeck::bench {

class DirectDiskWriter {
public:
    static constexpr std::size_t kBlockBytes = 1 << 20;

    DirectDiskWriter(const QString& folder, int threads = 1, off_t fileBytes = off_t(1) << 30)
    {
        for (int t = 0; t < threads; ++t) {
            const QByteArray path = QFile::encodeName(folder + QStringLiteral("/disk-writer-%1").arg(t));
            paths_.push_back(path);
            const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_DIRECT | O_CLOEXEC, 0644);
            if (fd < 0) {
                error_ = errno;
                break;
            }
            threads_.emplace_back([this, fd, fileBytes] { write(fd, fileBytes); });
        }
    }
    ~DirectDiskWriter()
    {
        running_.store(false);
        for (std::thread& thread : threads_)
            thread.join();
        for (const QByteArray& path : paths_)
            ::unlink(path.constData());
    }
    DirectDiskWriter(const DirectDiskWriter&) = delete;
    DirectDiskWriter& operator=(const DirectDiskWriter&) = delete;

    // The errno of the first failure to open or write (EINVAL: the file system takes no
    // direct I/O), 0 while all goes well.
    int error() const { return error_.load(); }
    // Megabytes written so far.
    long long megabytes() const { return blocks_.load(); }

private:
    void write(int fd, off_t fileBytes)
    {
        void* block = nullptr;
        // Direct I/O wants its buffer aligned to the device's blocks; a page covers them all.
        if (::posix_memalign(&block, 4096, kBlockBytes) != 0) {
            error_ = ENOMEM;
            ::close(fd);
            return;
        }
        std::memset(block, 0, kBlockBytes);
        for (off_t at = 0; running_.load();) {
            const ssize_t written = ::pwrite(fd, block, kBlockBytes, at);
            if (written < 0 && errno == EINTR)
                continue;
            if (written != ssize_t(kBlockBytes)) {
                int expected = 0;
                error_.compare_exchange_strong(expected, written < 0 ? errno : EIO);
                break;
            }
            blocks_.fetch_add(1);
            at += off_t(kBlockBytes);
            if (at >= fileBytes) {
                ::ftruncate(fd, 0);
                at = 0;
            }
        }
        std::free(block);
        ::close(fd);
    }

    std::vector<QByteArray> paths_;
    std::vector<std::thread> threads_;
    std::atomic<bool> running_{true};
    std::atomic<int> error_{0};
    std::atomic<long long> blocks_{0};
};

} // namespace clipdeck::bench
