/*
 * Deletes a file, a link or a whole folder tree. remove() unlinks anything but a folder directly;
 * a folder goes to emptyFolder(), which recurses through descriptors and leaves the emptied folder
 * for its caller to remove. An entry that has already vanished counts as removed, and the first
 * other failure reaches the caller in errno.
 */
#include "platform/FileTree.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileTree {
namespace {

// Empties the folder open as fd (which it takes and closes): 0, or the first errno.
int emptyFolder(int fd)
{
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        // Saved before close(), which may change errno. A failed fdopendir() has not taken fd
        // over, so it is closed here.
        const int failure = errno;
        ::close(fd);
        return failure;
    }
    int firstFailure = 0;
    const auto failed = [&firstFailure](int failure) {
        if (firstFailure == 0)
            firstFailure = failure;
    };
    // Each pass removes what it can; entries removed under a running readdir may be skipped,
    // so it reads again until a pass finds nothing it could remove.
    for (bool removedSome = true; removedSome;) {
        removedSome = false;
        ::rewinddir(folder);
        errno = 0;
        while (const dirent* entry = ::readdir(folder)) {
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            // Tried without asking the type first: only a refusal that may mean a folder leads on
            // to the recursion.
            if (::unlinkat(::dirfd(folder), name, 0) == 0) {
                removedSome = true;
                continue;
            }
            if (errno != EISDIR && errno != EPERM) { // Linux answers EISDIR for a folder
                if (errno != ENOENT)
                    failed(errno);
                continue;
            }
            // O_NOFOLLOW makes this fail if a link has taken the folder's place since unlinkat()
            // refused it, so the recursion doesn't leave the tree.
            const int inner = ::openat(::dirfd(folder), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner < 0) {
                failed(errno);
                continue;
            }
            if (const int failure = emptyFolder(inner)) {
                failed(failure);
                continue;
            }
            if (::unlinkat(::dirfd(folder), name, AT_REMOVEDIR) == 0)
                removedSome = true;
            else if (errno != ENOENT)
                failed(errno);
        }
        // Checked after the pass, so one stubborn entry doesn't keep its neighbours from being
        // removed.
        if (firstFailure != 0)
            break;
    }
    ::closedir(folder);
    return firstFailure;
}

} // namespace

bool remove(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    struct stat info {};
    // lstat() describes a link itself, so a link to a folder is unlinked below and its target
    // stays.
    if (::lstat(native.constData(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(native.constData()) == 0 || errno == ENOENT;
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    if (const int failure = emptyFolder(fd)) {
        errno = failure;
        return false;
    }
    return ::rmdir(native.constData()) == 0 || errno == ENOENT;
}

bool isLink(const QString& path)
{
    struct stat info {};
    // A link whose target is missing still answers true; a path that can't be examined answers
    // false.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace FileTree
