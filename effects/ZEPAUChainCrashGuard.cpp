#include "effects/ZEPAUChainCrashGuard.h"

#include "clipdeck/CKFileWriter.h"
#include "platform/OwnFile.h"
#include "platform/PropertyList.h"
#include "platform/RegularFile.h"
#include "platform/StandardPaths.h"
#include "platform/plugins/LV2BundleFolders.h"
#include "platform/plugins/LV2BundleVerdicts.h"
#include "platform/plugins/LV2Catalogue.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const QString kURI = QStringLiteral("uri");
const QString kName = QStringLiteral("name");
const QString kBundle = QStringLiteral("bundle");
const QString kStage = QStringLiteral("stage");
const QString kEarlier = QStringLiteral("earlier");
const QString kRunning = QStringLiteral("running");
constexpr qint64 kMaximumNoteBytes = 64 << 10;

// The note's file is shared by the threads that make chains: one writes or removes it at a
// time, and the guard whose effect it names last is the one that removes it.
std::mutex gNoteMutex;
const ZEPAUChainCrashGuard* gNoteWriter = nullptr;
thread_local ZEPAUChainCrashGuard* tGuard = nullptr;

QVariantMap noteOf(const QVariantMap& element, const LV2PluginInfo* plugin)
{
    QVariantMap note{{kURI, element.value(kURI).toString()}, {kName, element.value(kName).toString()}};
    if (plugin) {
        note.insert(kURI, plugin->uri);
        note.insert(kName, plugin->componentName());
        note.insert(kBundle, plugin->bundlePath);
    }
    return note;
}

QByteArray serialized(const QVariant& note)
{
    return PropertyList::serialize(note, PropertyList::Format::XML).value_or(QByteArray());
}

// Whether what lstat found is a note the program wrote: a regular file of this user's that no
// other name shares. A link (even to a file of the user's), a folder, a pipe or a file linked
// in from elsewhere is not.
bool isOwnNote(const struct stat& info)
{
    return S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == ::geteuid();
}

// Makes way at path for a note of ours: anything else there is set aside, told as the program's
// other own files are (OwnFile). True when nothing stands there now, or a note of ours does.
bool makeWayForNote(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT;
    if (isOwnNote(info))
        return true;
    const RegularFile::Kind kind = S_ISLNK(info.st_mode) || S_ISREG(info.st_mode) ? RegularFile::Kind::Other
                                                                                  : RegularFile::kindOf(path);
    return OwnFile::setAside(path, kind);
}

// A descriptor of the note of ours at path, opened with flags (never through a link, never
// waiting), or -1: anything else there is set aside first.
int openNote(const QString& path, int flags)
{
    if (!makeWayForNote(path))
        return -1;
    const int fd =
        ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0)
        return -1;
    struct stat info {};
    const int status = ::fstat(fd, &info) == 0 && isOwnNote(info) ? ::fcntl(fd, F_GETFL) : -1;
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The note at path, read only from a note the program wrote, without waiting: anything else in
// its place is set aside (and told), and no note was there.
std::optional<QVariant> readNote(const QString& path)
{
    const int fd = openNote(path, O_RDONLY);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    return PropertyList::parse(file.read(kMaximumNoteBytes)).value_or(QVariant()); // unreadable, but there
}

std::optional<QVariant> readAndRemove(const QString& path)
{
    std::optional<QVariant> note = readNote(path);
    if (note)
        QFile::remove(path);
    return note;
}

ZEPAUChainCrashGuard::Unfinished unfinishedOf(const QVariantMap& entries)
{
    ZEPAUChainCrashGuard::Unfinished unfinished{entries.value(kURI).toString(), entries.value(kName).toString(),
                                               entries.value(kBundle).toString(),
                                               entries.value(kStage).toString() == kRunning,
                                               entries.value(kEarlier).toBool()};
    if (unfinished.name.isEmpty())
        unfinished.name = unfinished.uri.isEmpty() ? QStringLiteral("an unknown effect") : unfinished.uri;
    return unfinished;
}

// Whether the bundle is left out as it is now: a verdict against it for its present stamp. The
// verdicts' file is replaced whole when written, so it is read without waiting for a scan.
bool bundleIsLeftOut(const QString& bundlePath)
{
    if (bundlePath.isEmpty())
        return false;
    const QString path = QDir::cleanPath(bundlePath);
    const std::optional<LV2BundleVerdict> verdict =
        LV2BundleVerdicts(LV2BundleVerdicts::defaultPath()).verdictOn({path, LV2BundleFolders::stampOf(path)});
    return verdict && !verdict->usable;
}

} // namespace

QString ZEPAUChainCrashGuard::path() { return StandardPaths::preferencesFolder() + QLatin1Char('/') + FileName; }

QString ZEPAUChainCrashGuard::heldBackPath()
{
    return StandardPaths::preferencesFolder() + QLatin1Char('/') + HeldBackFileName;
}

std::optional<ZEPAUChainCrashGuard::Unfinished> ZEPAUChainCrashGuard::takeUnfinished()
{
    std::lock_guard lock(gNoteMutex);
    const std::optional<QVariant> note = readAndRemove(path());
    if (!note)
        return std::nullopt;
    // A note is proof enough that a chain was in the making, even one that cannot be read.
    return unfinishedOf(note->toMap());
}

std::shared_ptr<const CrashNote> ZEPAUChainCrashGuard::runNote(const LV2PluginInfo& plugin)
{
    QVariantMap note = noteOf({}, &plugin);
    note.insert(kStage, kRunning);
    return std::make_shared<const CrashNote>(FileName, serialized(note));
}

void ZEPAUChainCrashGuard::willMake(const QVariantMap& element)
{
    const QString uri = element.value(kURI).toString();
    willMake(element, uri.isEmpty() ? nullptr : LV2Catalogue::shared().effectWithURI(uri));
}

void ZEPAUChainCrashGuard::willMake(const QVariantMap& element, const LV2PluginInfo* plugin)
{
    if (!tGuard)
        return;
    const QByteArray data = serialized(noteOf(element, plugin));
    std::lock_guard lock(gNoteMutex);
    QDir().mkpath(StandardPaths::preferencesFolder());
    const int fd = data.isEmpty() ? -1 : openNote(path(), O_WRONLY | O_CREAT | O_TRUNC);
    if (fd >= 0) {
        AtomicFile::writeAll(fd, data.constData(), std::size_t(data.size()));
        ::close(fd);
    }
    gNoteWriter = tGuard;
}

void ZEPAUChainCrashGuard::forgetUnfinished()
{
    std::lock_guard lock(gNoteMutex);
    QFile::remove(path());
    gNoteWriter = nullptr;
}

int ZEPAUChainCrashGuard::holdBack(const Unfinished& effect)
{
    QVariantList kept;
    {
        if (const std::optional<QVariant> stored = readNote(heldBackPath()))
            kept = stored->toList();
    }
    kept.append(QVariantMap{{kURI, effect.uri}, {kName, effect.name}, {kBundle, effect.bundlePath}});
    // Whole or not at all: a disk that fills up midway keeps the effects held back before.
    const QByteArray data = serialized(kept);
    if (data.isEmpty())
        return EINVAL;
    const int failure = CKFileWriter::makeFolder(StandardPaths::preferencesFolder());
    return failure != 0 ? failure : CKFileWriter::writeAtomically(heldBackPath(), data, CKFileWriter::Flush::No);
}

std::vector<ZEPAUChainCrashGuard::Unfinished> ZEPAUChainCrashGuard::takeHeldBack()
{
    std::vector<Unfinished> heldBack;
    QVariantList kept;
    const std::optional<QVariant> stored = readAndRemove(heldBackPath());
    for (const QVariant& entry : stored ? stored->toList() : QVariantList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        const Unfinished effect = unfinishedOf(entry.toMap());
        // The last run's are left out from this start on (their bundles now); an earlier one
        // stays left out only while its bundle is, unchanged. Once is enough for each.
        if ((effect.earlier && !bundleIsLeftOut(effect.bundlePath)) ||
            std::any_of(heldBack.begin(), heldBack.end(), [&](const Unfinished& e) { return e.uri == effect.uri; }))
            continue;
        heldBack.push_back(effect);
        if (!effect.bundlePath.isEmpty()) {
            kept.append(
                QVariantMap{{kURI, effect.uri}, {kName, effect.name}, {kBundle, effect.bundlePath}, {kEarlier, true}});
        }
    }
    // Not kept (the disk refuses them): the next start makes those effects again.
    const QByteArray data = kept.isEmpty() ? QByteArray() : serialized(kept);
    if (!data.isEmpty() && CKFileWriter::makeFolder(StandardPaths::preferencesFolder()) == 0)
        CKFileWriter::writeAtomically(heldBackPath(), data, CKFileWriter::Flush::No);
    return heldBack;
}

ZEPAUChainCrashGuard::ZEPAUChainCrashGuard() : previous_(std::exchange(tGuard, this)) {}

ZEPAUChainCrashGuard::~ZEPAUChainCrashGuard()
{
    tGuard = previous_;
    std::lock_guard lock(gNoteMutex);
    if (gNoteWriter != this)
        return;
    gNoteWriter = nullptr;
    QFile::remove(path());
}
