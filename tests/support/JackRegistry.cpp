#include "support/JackRegistry.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/sem.h>
#include <unistd.h>

namespace clipdeck::test {
namespace {

// The registry's header: magic, protocol, type, size, header length and entry length, then
// the slots, each a process id and a name; the slot's size follows from the header length.
constexpr uint32_t Magic = 0x4a41434b; // "JACK"
constexpr qsizetype SlotsOffset = 24;
constexpr key_t SemaphoreKey = 0x282929;

struct Layout {
    qsizetype slotSize = 0;
};

bool readLayout(const QByteArray& header, Layout* layout)
{
    if (header.size() < SlotsOffset)
        return false;
    uint32_t magic = 0, headerLength = 0;
    std::memcpy(&magic, header.constData(), sizeof magic);
    std::memcpy(&headerLength, header.constData() + 16, sizeof headerLength);
    if (magic != Magic || headerLength <= SlotsOffset)
        return false;
    const qsizetype slotSize = (qsizetype(headerLength) - SlotsOffset) / JackRegistrySlotCount;
    if (slotSize <= qsizetype(sizeof(int32_t)) || slotSize > 4096)
        return false;
    layout->slotSize = slotSize;
    return header.size() >= SlotsOffset + slotSize * JackRegistrySlotCount;
}

// The server's own name out of the registry's "jack-<uid>:<name>:".
QString serverName(const QString& registered)
{
    const qsizetype colon = registered.indexOf(u':');
    QString name = colon < 0 ? registered : registered.mid(colon + 1);
    if (name.endsWith(u':'))
        name.chop(1);
    return name;
}

struct Slot {
    int index = 0;
    JackRegistrySlot taken;
};

// The taken slots, with the server's own name.
std::vector<Slot> slotsOf(const QByteArray& header, const Layout& layout)
{
    std::vector<Slot> found;
    for (int i = 0; i < JackRegistrySlotCount; ++i) {
        const char* slot = header.constData() + SlotsOffset + i * layout.slotSize;
        int32_t pid = 0;
        std::memcpy(&pid, slot, sizeof pid);
        if (pid == 0)
            continue;
        const char* name = slot + sizeof pid;
        const size_t length = strnlen(name, size_t(layout.slotSize) - sizeof pid);
        found.push_back({i, {pid, serverName(QString::fromLocal8Bit(name, qsizetype(length)))}});
    }
    return found;
}

bool processIsGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

// JACK's own lock of the registry, taken as its servers take it (undone if we die holding it).
class RegistryLock {
public:
    RegistryLock()
    {
        semaphore_ = semget(SemaphoreKey, 1, 0);
        if (semaphore_ < 0)
            return;
        sembuf take{0, -1, SEM_UNDO};
        const timespec bound{5, 0};
        held_ = semtimedop(semaphore_, &take, 1, &bound) == 0;
    }
    ~RegistryLock()
    {
        if (!held_)
            return;
        sembuf give{0, 1, SEM_UNDO};
        semop(semaphore_, &give, 1);
    }
    bool held() const { return held_; }

private:
    int semaphore_ = -1;
    bool held_ = false;
};

} // namespace

QString jackRegistryPath() { return QStringLiteral("/dev/shm/jack-shm-registry"); }

std::vector<JackRegistrySlot> jackRegistrySlots(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray header = file.read(SlotsOffset + 4096 * JackRegistrySlotCount);
    Layout layout;
    if (!readLayout(header, &layout))
        return {};
    std::vector<JackRegistrySlot> taken;
    for (const Slot& slot : slotsOf(header, layout))
        taken.push_back(slot.taken);
    return taken;
}

int freeDeadJackRegistrySlots(const QString& path, const QString& namePrefix)
{
    const int descriptor = open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0)
        return 0;
    int freed = 0;
    RegistryLock lock;
    QByteArray header(SlotsOffset + 4096 * JackRegistrySlotCount, '\0');
    const ssize_t got = lock.held() ? pread(descriptor, header.data(), size_t(header.size()), 0) : -1;
    Layout layout;
    if (got > 0 && readLayout(header.left(got), &layout)) {
        const QByteArray empty(layout.slotSize, '\0');
        for (const Slot& slot : slotsOf(header, layout)) {
            if (!slot.taken.name.startsWith(namePrefix) || !processIsGone(slot.taken.pid))
                continue;
            const off_t offset = SlotsOffset + slot.index * layout.slotSize;
            if (pwrite(descriptor, empty.constData(), size_t(empty.size()), offset) == empty.size())
                ++freed;
        }
    }
    close(descriptor);
    return freed;
}

QString describeJackRegistrySlots(const std::vector<JackRegistrySlot>& taken)
{
    QStringList said;
    for (const JackRegistrySlot& slot : taken)
        said << QStringLiteral("%1 (pid %2%3)").arg(slot.name).arg(slot.pid).arg(processIsGone(slot.pid) ? ", gone" : "");
    return said.join(QStringLiteral(", "));
}

} // namespace clipdeck::test
