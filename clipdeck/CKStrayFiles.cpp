#include "clipdeck/CKStrayFiles.h"

#include "platform/OperationQueue.h"
#include "platform/StandardPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The strays of one board's load; folder follows its board's renames (empty: it went), and
// moves counts them.
struct Batch {
    QString folder;
    uint64_t moves = 0;
};

struct Strays {
    Strays() : queue(QStringLiteral("stray files")) { queue.setThreadPriority(0.25f); }
    // Held only to read or change the batches' folders, never across disk work: a rename of
    // a board folder on the main thread never waits for a move to the Trash.
    std::mutex lock;
    // Told of every move of a batch's folder: a worker that found the folder missing waits
    // here for the move that took it away.
    std::condition_variable moved;
    std::vector<std::shared_ptr<Batch>> batches; // those with moves still queued
    OperationQueue queue;
};

Strays& strays()
{
    // Never freed: its worker may still move files when the program ends.
    static auto* shared = new Strays;
    return *shared;
}

std::pair<QString, uint64_t> whereIs(const Batch& batch)
{
    std::lock_guard guard(strays().lock);
    return {batch.folder, batch.moves};
}

// A board's folder is renamed on disk before its batches are told: one found missing is
// waited for until they are, for a while. False if it did not move.
bool waitForMoveAfter(const Batch& batch, uint64_t moves)
{
    std::unique_lock guard(strays().lock);
    return strays().moved.wait_for(guard, std::chrono::seconds(2), [&] { return batch.moves != moves; });
}

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

// Takes the strays of one batch to the Trash, one by one, on the worker.
//
// The batch's folder is opened as a directory once, at a moment it is known to be the
// board's own (its moves count unchanged around the open); that handle follows the folder
// wherever its board is renamed, and each stray is renamed from it straight into the Trash
// (the user's, on the same disk; where the Trash is on another disk, the move goes by the
// folder's path as the system gives it then). So whatever folder the board's old path names
// by then (another board's, after a renumbering), no file of another board is ever moved, and
// the main thread's renames never wait for a move.
class Mover {
public:
    explicit Mover(std::shared_ptr<Batch> batch) : batch_(std::move(batch)) {}
    ~Mover()
    {
        for (const int fd : {folder_, trashFiles_, trashInfo_}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    Mover(const Mover&) = delete;
    Mover& operator=(const Mover&) = delete;

    // False once the board went (or its folder cannot be opened): nothing more is moved.
    bool open()
    {
        for (;;) {
            const auto [folder, moves] = whereIs(*batch_);
            if (folder.isEmpty())
                return false;
            const int opened = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (opened < 0 && errno == ENOENT && waitForMoveAfter(*batch_, moves))
                continue;
            if (whereIs(*batch_).second == moves) {
                folder_ = opened;
                if (opened < 0)
                    qWarning("Could not open %s to move its stray files to the Trash", qPrintable(folder));
                else
                    openTrash();
                return opened >= 0;
            }
            // Moved while opened: what was opened may not be the board's.
            if (opened >= 0)
                ::close(opened);
        }
    }

    bool isFolder(const QString& relativePath) const
    {
        struct stat info {};
        return ::fstatat(folder_, encoded(relativePath).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISDIR(info.st_mode);
    }

    // The files below the folder at relativePath, relative to the batch's folder.
    QStringList filesBelow(const QString& relativePath) const
    {
        QStringList files;
        const QString folder = handlePath();
        QDirIterator it(folder + relativePath, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.startsWith(folder))
                files.append(path.mid(folder.size()));
        }
        return files;
    }

    // False once the board went.
    bool moveToTrash(const QString& relativePath)
    {
        if (whereIs(*batch_).first.isEmpty())
            return false;
        // Where the folder is now, as the system knows it: what the Trash notes as its place.
        const QString folder = QFile::symLinkTarget(handlePath().chopped(1));
        const QString original = folder + "/" + relativePath;
        const bool moved = !folder.isEmpty() && (trashFiles_ >= 0 ? moveIntoTrash(relativePath, original)
                                                                  : StandardPaths::movePathToTrash(original));
        if (!moved)
            qWarning("Could not move the stray file %s to the Trash", qPrintable(original));
        return true;
    }

private:
    QString handlePath() const { return QStringLiteral("/proc/self/fd/%1/").arg(folder_); }

    // The user's Trash, when it is on the folder's disk.
    void openTrash()
    {
        const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
        if (!QDir().mkpath(trash + "/files") || !QDir().mkpath(trash + "/info"))
            return;
        struct stat folder {};
        struct stat files {};
        if (::fstat(folder_, &folder) != 0 || ::stat(encoded(trash + "/files").constData(), &files) != 0 ||
            folder.st_dev != files.st_dev)
            return;
        trashFiles_ = ::open(encoded(trash + "/files").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        trashInfo_ = ::open(encoded(trash + "/info").constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (trashFiles_ < 0 || trashInfo_ < 0) {
            for (int* fd : {&trashFiles_, &trashInfo_}) {
                if (*fd >= 0)
                    ::close(std::exchange(*fd, -1));
            }
        }
    }

    // The file renamed into the Trash under a name free there, its note beside.
    bool moveIntoTrash(const QString& relativePath, const QString& original)
    {
        const QFileInfo name(relativePath);
        const QByteArray note = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(original, "/") + "\nDeletionDate=" +
                                QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + "\n";
        for (int number = 1; number < 10000; ++number) {
            const QString trashed = number == 1 ? name.fileName()
                                                : QStringLiteral("%1 %2%3").arg(name.completeBaseName()).arg(number).arg(
                                                      name.suffix().isEmpty() ? QString() : "." + name.suffix());
            const QByteArray infoName = encoded(trashed + ".trashinfo");
            const int info = ::openat(trashInfo_, infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (info < 0) {
                if (errno == EEXIST)
                    continue;
                return false;
            }
            const bool noted = ::write(info, note.constData(), size_t(note.size())) == note.size();
            ::close(info);
            if (noted && renameUnlessTaken(encoded(relativePath), encoded(trashed)))
                return true;
            const int failure = errno;
            ::unlinkat(trashInfo_, infoName.constData(), 0);
            if (!noted || failure != EEXIST)
                return false;
        }
        return false;
    }

    // The file renamed into the Trash; EEXIST when the name is taken there.
    bool renameUnlessTaken(const QByteArray& from, const QByteArray& to) const
    {
        if (::renameat2(folder_, from.constData(), trashFiles_, to.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno != EINVAL)
            return false;
        // A file system that cannot refuse to replace: the name looked at first.
        struct stat taken {};
        if (::fstatat(trashFiles_, to.constData(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
            errno = EEXIST;
            return false;
        }
        return ::renameat(folder_, from.constData(), trashFiles_, to.constData()) == 0;
    }

    std::shared_ptr<Batch> batch_;
    int folder_ = -1;
    int trashFiles_ = -1;
    int trashInfo_ = -1;
};

} // namespace

namespace CKStrayFiles {

void moveToTrash(const QString& folder, const QStringList& relativePaths)
{
    if (relativePaths.isEmpty())
        return;
    qWarning("Moving %lld stray files of %s to the Trash", qlonglong(relativePaths.size()), qPrintable(folder));
    auto batch = std::make_shared<Batch>(Batch{QDir::cleanPath(folder)});
    {
        std::lock_guard guard(strays().lock);
        strays().batches.push_back(batch);
    }
    strays().queue.addOperationWithBlock([batch, relativePaths] {
        {
            Mover mover(batch);
            if (mover.open()) {
                for (const QString& relativePath : relativePaths) {
                    bool going = true;
                    if (mover.isFolder(relativePath)) {
                        for (const QString& file : mover.filesBelow(relativePath)) {
                            if (!(going = mover.moveToTrash(file)))
                                break;
                        }
                    } else {
                        going = mover.moveToTrash(relativePath);
                    }
                    if (!going)
                        break;
                }
            }
        }
        std::lock_guard guard(strays().lock);
        std::erase(strays().batches, batch);
    });
}

void folderMoved(const QString& from, const QString& to)
{
    const QString moved = QDir::cleanPath(from);
    std::lock_guard guard(strays().lock);
    for (const std::shared_ptr<Batch>& batch : strays().batches) {
        if (batch->folder != moved && !batch->folder.startsWith(moved + u'/'))
            continue;
        batch->folder = to.isEmpty() ? QString() : QDir::cleanPath(to) + batch->folder.mid(moved.size());
        ++batch->moves;
    }
    strays().moved.notify_all();
}

void waitUntilDone() { strays().queue.waitUntilAllOperationsAreFinished(); }

} // namespace CKStrayFiles
