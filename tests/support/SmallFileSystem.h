#pragma once
// A file system of its own, small enough to fill (a tmpfs of a few hundred kilobytes),
// mounted over a folder for as long as the object lives: a full disk and a read-only folder
// for real, not faked behind the code's back. The calling thread (the test's main thread,
// which is Qt's) moves into a mount namespace of its own, made private first, so nothing
// mounted here reaches the machine; that thread and the threads it starts meanwhile see the
// mounts, threads started earlier do not. Needs CAP_SYS_ADMIN (root).

#include <QString>
#include <QStringList>

// In a test body: in CI (CI=true) a file system that cannot be mounted is a failure;
// elsewhere (not root) the test skips.
#define REQUIRE_SMALL_FILE_SYSTEM(fs)                                                                           \
    do {                                                                                                         \
        if (!(fs).isActive()) {                                                                                  \
            if (qgetenv("CI") == "true")                                                                         \
                FAIL() << "no small file system: " << (fs).error().toStdString();                               \
            GTEST_SKIP() << "no small file system (needs root): " << (fs).error().toStdString();                \
        }                                                                                                        \
    } while (false)

namespace clipdeck::test {

class SmallFileSystem {
public:
    // Whether the file system keeps user extended attributes: a tmpfs does from Linux 6.6 on, a
    // ramfs (which knows no size: bytes is ignored) never does, on any kernel.
    enum class Attributes { AsTmpfsKeeps, None };
    // Mounts an empty tmpfs of bytes (or a ramfs) over folder (made when missing).
    explicit SmallFileSystem(const QString& folder, qint64 bytes = 512 * 1024,
                             Attributes attributes = Attributes::AsTmpfsKeeps);
    // Unmounts everything mounted here and returns the thread to the namespace it came from.
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool isActive() const { return active_; }
    QString error() const { return error_; }

    // Fills the file system to its last byte with one file; makeRoom() removes it again.
    bool fill();
    void makeRoom();
    // Makes a folder on it read-only (a read-only bind mount of the folder over itself), or
    // writable again.
    bool setReadOnly(const QString& folder, bool readOnly);

private:
    QString folder_;
    QStringList readOnlyFolders_;
    int originalNamespace_ = -1;
    int originalDirectory_ = -1;
    bool mounted_ = false;
    bool active_ = false;
    QString error_;
};

} // namespace clipdeck::test
