#include "platform/CrashNote.h"

#include "platform/OwnFile.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kSignalCount = std::size(CrashNote::kSignals);

// The folder's descriptor, -1 before install().
std::atomic<int> gFolder{-1};
std::mutex gInstallMutex;
QString gFolderPath;
struct sigaction gPrevious[kSignalCount];

// The note of the innermost scope of this thread. Initial-exec: the variable lives in the
// program's own block of thread storage, which a signal handler may read without the dynamic
// loader's help.
__attribute__((tls_model("initial-exec"))) thread_local std::atomic<const CrashNote*> tRunning{nullptr};

int slotOf(int signal)
{
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (CrashNote::kSignals[i] == signal)
            return int(i);
    }
    return -1;
}

bool writeAll(int descriptor, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

bool writeInto(int folder, const char* fileName, const QByteArray& contents)
{
    // Never through a link, nor into a file another name shares: the note would overwrite
    // what it leads to. Their name goes (only the name: what it leads to stays as it is).
    struct stat found {};
    if (::fstatat(folder, fileName, &found, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISLNK(found.st_mode) || (S_ISREG(found.st_mode) && found.st_nlink > 1)))
        ::unlinkat(folder, fileName, 0);
    // Never waiting, and only into a regular file: a named pipe in the note's place would hold
    // the crash (and the program) for good.
    const int file = ::openat(folder, fileName,
                              O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
    if (file < 0)
        return false;
    struct stat info {};
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(file);
        return false;
    }
    const bool written = writeAll(file, contents.constData(), size_t(contents.size()));
    ::close(file);
    return written;
}

} // namespace

// The handler, a friend of the note so that it reads the prepared bytes directly.
struct CrashNoteHandler {
    static void onFatalSignal(int signal, siginfo_t* info, void* context)
    {
        const int saved = errno;
        const CrashNote* note = tRunning.exchange(nullptr, std::memory_order_relaxed);
        const int folder = gFolder.load(std::memory_order_relaxed);
        if (note && folder >= 0)
            writeInto(folder, note->fileName_.constData(), note->contents_);
        errno = saved;
        // On to what handled the signal before: a handler of its own (a sanitizer's), or the
        // default action, put back for the signal to meet again.
        const int slot = slotOf(signal);
        if (slot < 0)
            return;
        const struct sigaction& previous = gPrevious[slot];
        if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
            previous.sa_sigaction(signal, info, context);
            return;
        }
        if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(signal);
            return;
        }
        ::sigaction(signal, &previous, nullptr);
        // A fault happens again when the handler returns; a signal that was sent is sent again.
        if (!info || info->si_code <= 0)
            ::raise(signal);
    }
};

CrashNote::CrashNote(const QString& fileName, QByteArray contents)
    : fileName_(QFile::encodeName(fileName)), contents_(std::move(contents))
{
}

bool CrashNote::install(const QString& folder)
{
    std::lock_guard lock(gInstallMutex);
    const int opened = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0)
        return false;
    const int before = gFolder.exchange(opened);
    if (before >= 0)
        ::close(before);
    gFolderPath = folder;
    static bool handlersInstalled = false;
    if (!handlersInstalled) {
        handlersInstalled = true;
        struct sigaction action = {};
        action.sa_sigaction = &CrashNoteHandler::onFatalSignal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kSignalCount; ++i)
            ::sigaction(kSignals[i], &action, &gPrevious[i]);
    }
    return true;
}

QString CrashNote::folder()
{
    std::lock_guard lock(gInstallMutex);
    return gFolderPath;
}

bool CrashNote::writeNow() const
{
    const int folder = gFolder.load();
    if (folder < 0)
        return false;
    // Anything but a regular file in the note's place is set aside first (and told), so that
    // a crash can leave its note.
    OwnFile::makeWay(CrashNote::folder() + QLatin1Char('/') + fileName());
    return writeInto(folder, fileName_.constData(), contents_);
}

void CrashNote::remove() const
{
    const int folder = gFolder.load();
    if (folder >= 0)
        ::unlinkat(folder, fileName_.constData(), 0);
}

// Only this thread's own handler reads the note besides the thread: plain stores do.
CrashNote::Scope::Scope(const CrashNote* note) noexcept : previous_(tRunning.load(std::memory_order_relaxed))
{
    tRunning.store(note, std::memory_order_release);
}

CrashNote::Scope::~Scope() { tRunning.store(previous_, std::memory_order_release); }
