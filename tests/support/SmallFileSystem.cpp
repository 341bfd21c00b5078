#include "support/SmallFileSystem.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace clipdeck::test {
namespace {

QString systemError(const QString& what)
{
    return QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(errno)));
}

QString fillerPath(const QString& folder) { return folder + QStringLiteral("/.filler"); }

} // namespace

SmallFileSystem::SmallFileSystem(const QString& folder, qint64 bytes, Attributes attributes)
    : folder_(QDir(folder).absolutePath())
{
    QDir().mkpath(folder_);
    originalNamespace_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    originalDirectory_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (originalNamespace_ < 0 || originalDirectory_ < 0) {
        error_ = systemError(QStringLiteral("opening the thread's mount namespace"));
        return;
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        error_ = systemError(QStringLiteral("unshare(CLONE_NEWNS)"));
        return;
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        error_ = systemError(QStringLiteral("making the mounts private"));
        return;
    }
    const bool ramfs = attributes == Attributes::None;
    const QByteArray options = ramfs ? QByteArray("mode=0755") : "size=" + QByteArray::number(bytes) + ",mode=0755";
    const char* type = ramfs ? "ramfs" : "tmpfs";
    if (::mount(type, QFile::encodeName(folder_).constData(), type, MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        error_ = systemError(QStringLiteral("mounting a %1").arg(QLatin1String(type)));
        return;
    }
    mounted_ = true;
    active_ = true;
}

SmallFileSystem::~SmallFileSystem()
{
    for (auto it = readOnlyFolders_.crbegin(); it != readOnlyFolders_.crend(); ++it)
        ::umount2(QFile::encodeName(*it).constData(), MNT_DETACH);
    if (mounted_)
        ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    if (originalNamespace_ >= 0) {
        ::setns(originalNamespace_, CLONE_NEWNS);
        ::close(originalNamespace_);
    }
    // Entering a namespace moves the thread to its root folder.
    if (originalDirectory_ >= 0) {
        if (::fchdir(originalDirectory_) != 0)
            std::perror("returning to the working folder");
        ::close(originalDirectory_);
    }
}

bool SmallFileSystem::fill()
{
    const int fd = ::open(QFile::encodeName(fillerPath(folder_)).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC,
                          0644);
    if (fd < 0)
        return false;
    const std::vector<char> block(4096, 'x');
    // Whole blocks until none fits, then single bytes up to the last one.
    for (std::size_t size : {block.size(), std::size_t(1)}) {
        while (::write(fd, block.data(), size) == ssize_t(size)) {
        }
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

void SmallFileSystem::makeRoom() { QFile::remove(fillerPath(folder_)); }

bool SmallFileSystem::setReadOnly(const QString& folder, bool readOnly)
{
    const QByteArray path = QFile::encodeName(QDir(folder).absolutePath());
    if (!readOnly) {
        readOnlyFolders_.removeAll(QDir(folder).absolutePath());
        return ::umount2(path.constData(), MNT_DETACH) == 0;
    }
    if (::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0)
        return false;
    readOnlyFolders_.append(QDir(folder).absolutePath());
    return ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

} // namespace clipdeck::test
