#include "platform/UserDefaults.h"

#include "platform/AtomicFile.h"
#include "platform/BoundedFileRead.h"
#include "platform/LatestFileWriter.h"
#include "platform/OwnFile.h"
#include "platform/PropertyList.h"
#include "platform/RegularFile.h"
#include "platform/StandardPaths.h"
#include "platform/ValueRanges.h"
#include "platform/VariantValues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/stat.h>

namespace {

struct RangeTable {
    std::mutex mutex;
    std::map<QString, UserDefaults::Range> ranges;
};

RangeTable& rangeTable()
{
    static RangeTable table;
    return table;
}

// What a preferences file holds, or what keeps it from being read.
struct StoredFile {
    std::optional<QVariantMap> values; // none for no file (a new store); nothing for a file not read
    QString problem;
    bool damaged = false; // its contents are at fault, not its access: it may be set aside
    bool misplaced = false; // a link that may not be written through: it may be set aside
};

StoredFile found(const QVariantMap& values) { return {values, QString(), false}; }
StoredFile notRead(const QString& problem, bool damaged) { return {std::nullopt, problem, damaged}; }

// What the store writes: a property list of settings. Its keys are every part of the program's
// own, and earlier versions' too: no list of them holds for ever, and a file of the user's own
// settings linked here is not to be set aside for a key a later version dropped.
bool isSettingsFile(const QString& path)
{
    const std::optional<QVariant> value = PropertyList::readFromFile(path);
    return value && value->typeId() == QMetaType::QVariantMap;
}

// A link at the preferences that another user made, or that leads to no regular file, keeps the
// one rule of the program's own files: a link of the user's own is written through to nothing
// where the file can be made there (read as no file yet), and any other is set aside (another
// user's, a link into a folder not mounted, to a folder, round in a loop). Nothing when the
// user's own link leads to a regular file, which is read.
std::optional<StoredFile> linkNotReadThrough(const QString& path, const QFileInfo& info)
{
    if (!info.isSymLink())
        return std::nullopt;
    const RegularFile::Kind kind = RegularFile::kindOf(path);
    const bool own = OwnFile::linksAreOwn(path);
    if (kind == RegularFile::Kind::Regular && own)
        return std::nullopt;
    QString why;
    if (!OwnFile::writableThrough(path, isSettingsFile, &why).isEmpty())
        return found(QVariantMap());
    if (!own) {
        StoredFile misplaced = notRead(why, false);
        misplaced.misplaced = true;
        return misplaced;
    }
    struct stat followed {};
    const int failure = ::stat(QFile::encodeName(path).constData(), &followed) == 0 ? 0 : errno;
    const QString target = QDir::toNativeSeparators(AtomicFile::linkedFile(path));
    const QString problem =
        failure != 0 ? QStringLiteral("it is a link to \u201c%1\u201d, which cannot be opened (%2)")
                           .arg(target, QString::fromLocal8Bit(std::strerror(failure)))
                     : QStringLiteral("it is a link to \u201c%1\u201d, which is %2").arg(target, RegularFile::describe(kind));
    StoredFile misplaced = notRead(problem, false);
    misplaced.misplaced = true;
    return misplaced;
}

// The preferences as the file at from holds them: the preferences file, or the temporary of its
// last write where that could not take the file's missing name.
StoredFile readStoredFile(const QString& from)
{
    const QFileInfo info(from);
    if (!info.exists() && !info.isSymLink())
        return found(QVariantMap());
    if (std::optional<StoredFile> linked = linkNotReadThrough(from, info))
        return *linked;
    Error error;
    const std::optional<QByteArray> data = BoundedFileRead::readFile(from, PropertyList::kMaximumDataSize, &error);
    if (!data) {
        switch (error.code) {
        case BoundedFileRead::TooLarge: {
            const QString limit = BoundedFileRead::sizeText(PropertyList::kMaximumDataSize);
            return notRead(QStringLiteral("it is larger than %1").arg(limit), true);
        }
        case BoundedFileRead::NotAFile:
            return notRead(QStringLiteral("it is not a file"), false);
        default: {
            const int errorNumber = error.userInfo.value(BoundedFileRead::ErrnoKey).toInt();
            if (errorNumber == ENOENT && !info.isSymLink())
                return found(QVariantMap()); // gone since it was looked at
            const QString cause = QString::fromLocal8Bit(std::strerror(errorNumber));
            if (info.isSymLink())
                return notRead(QStringLiteral("it is a link to \u201c%1\u201d, which cannot be opened (%2)")
                                   .arg(info.symLinkTarget(), cause),
                               false);
            return notRead(QStringLiteral("it cannot be opened (%1)").arg(cause), false);
        }
        }
    }
    // Never one of ours: every write is whole and on the disk before it replaces the file.
    if (data->isEmpty())
        return notRead(QStringLiteral("it is empty"), true);
    const std::optional<QVariant> value = PropertyList::parse(*data);
    if (!value)
        return notRead(QStringLiteral("it is cut short or damaged"), true);
    if (value->typeId() != QMetaType::QVariantMap)
        return notRead(QStringLiteral("it holds no settings"), true);
    return found(value->toMap());
}

} // namespace

UserDefaults& UserDefaults::standardUserDefaults()
{
    static UserDefaults defaults(StandardPaths::preferencesFolder() + "/" + BundleIdentifier + ".plist");
    return defaults;
}

UserDefaults::UserDefaults(const QString& path, QObject* parent) : QObject(parent), path_(path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A write that the last run's end cut short: its temporary goes, or becomes the file when
    // there was none yet and the temporary is whole. (A file that is a link is written where it
    // leads, its temporaries with it.)
    unfinishedWrite_ = AtomicFile::settleTemporaries(
        OwnFile::linksAreOwn(path) ? AtomicFile::linkedFile(path) : path, isSettingsFile);
    // Before anything can write: a file that cannot be read is moved away whole, or else
    // written over by nothing. The only whole copy of the last write, kept beside a missing
    // file, holds the settings.
    const bool fromKept = unfinishedWrite_.outcome == AtomicFile::Settled::Kept && !QFileInfo::exists(path);
    const StoredFile stored = readStoredFile(fromKept ? unfinishedWrite_.kept : path);
    if (stored.values) {
        values_ = *stored.values;
    } else {
        const bool movable = stored.damaged || stored.misplaced;
        unreadFile_ = UnreadFile{stored.problem, movable ? OwnFile::moveAside(path) : QString(), stored.damaged};
        if (unreadFile_->keptAs.isEmpty()) {
            qWarning("The preferences file %s could not be read (%s): it is left as it is, and nothing is saved "
                     "over it", qPrintable(path), qPrintable(stored.problem));
            return; // no writer: writes are held
        }
        qWarning("The preferences file %s could not be read (%s): it is kept as %s", qPrintable(path),
                 qPrintable(stored.problem), qPrintable(unreadFile_->keptAs));
    }
    writer_ = std::make_unique<LatestFileWriter>(
        path, "defaults-write", [this] { return fileContents(); },
        [this](int errorNumber) {
            QMetaObject::invokeMethod(this, [this, errorNumber] { emit saveFailed(errorNumber); }, Qt::QueuedConnection);
        },
        kWriteLimit,
        // Through a link (a preferences file kept in a folder of the user's own, linked here),
        // the file it leads to is replaced: the link stays a link.
        [](const QString& file, const QByteArray& data) {
            return AtomicFile::write(AtomicFile::linkedFile(file), data, true);
        });
}

UserDefaults::~UserDefaults() = default;

void UserDefaults::registerRange(const QString& key, const Range& range)
{
    RangeTable& table = rangeTable();
    std::lock_guard lock(table.mutex);
    table.ranges.insert_or_assign(key, range);
}

std::optional<UserDefaults::Range> UserDefaults::rangeForKey(const QString& key)
{
    RangeTable& table = rangeTable();
    std::lock_guard lock(table.mutex);
    const auto it = table.ranges.find(key);
    return it == table.ranges.end() ? std::nullopt : std::optional<Range>(it->second);
}

std::optional<double> UserDefaults::valueInRange(const QString& key, const QVariant& value)
{
    const std::optional<Range> range = rangeForKey(key);
    if (!range || !value.isValid())
        return std::nullopt;
    bool ok = false;
    const double number = variant::doubleValue(value, &ok);
    if (!ok)
        return std::nullopt;
    const std::optional<double> clamped = clampedFinite(number, range->minimum, range->maximum);
    if (clamped && range->accepts && !range->accepts(*clamped))
        return std::nullopt;
    return clamped;
}

std::optional<QVariant> UserDefaults::storedValueOutOfRange(const QString& key) const
{
    QVariant stored;
    {
        std::lock_guard lock(valuesMutex_);
        stored = values_.value(key);
    }
    const std::optional<Range> range = rangeForKey(key);
    if (!range || !stored.isValid())
        return std::nullopt;
    bool ok = false;
    const double number = variant::doubleValue(stored, &ok);
    const std::optional<double> taken = valueInRange(key, stored);
    if (ok && taken && *taken == number)
        return std::nullopt;
    return stored;
}

void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    {
        std::lock_guard lock(registeredMutex_);
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
            registered_.insert(it.key(), it.value());
    }
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        bool stored = false;
        {
            std::lock_guard lock(valuesMutex_);
            stored = values_.contains(it.key());
        }
        if (!stored)
            emit valueChanged(it.key());
    }
}

QVariantMap UserDefaults::registeredDefaults() const
{
    std::lock_guard lock(registeredMutex_);
    return registered_;
}

QVariant UserDefaults::objectForKey(const QString& key) const
{
    QVariant stored;
    {
        std::lock_guard lock(valuesMutex_);
        stored = values_.value(key);
    }
    const bool ranged = rangeForKey(key).has_value();
    if (!ranged && stored.isValid())
        return stored;
    if (ranged) {
        if (const std::optional<double> value = valueInRange(key, stored))
            return *value;
    }
    QVariant registered;
    {
        std::lock_guard lock(registeredMutex_);
        registered = registered_.value(key);
    }
    if (!ranged)
        return registered;
    const std::optional<double> value = valueInRange(key, registered);
    return value ? QVariant(*value) : QVariant();
}

QString UserDefaults::stringForKey(const QString& key) const { return variant::stringValue(objectForKey(key)); }

bool UserDefaults::boolForKey(const QString& key) const { return variant::boolValue(objectForKey(key)); }

qint64 UserDefaults::integerForKey(const QString& key) const { return variant::integerValue(objectForKey(key)); }

double UserDefaults::doubleForKey(const QString& key) const { return variant::doubleValue(objectForKey(key)); }

QVariantList UserDefaults::arrayForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QVariantList ? value.toList() : QVariantList();
}

QVariantMap UserDefaults::dictionaryForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
}

QByteArray UserDefaults::dataForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    return value.typeId() == QMetaType::QByteArray ? value.toByteArray() : QByteArray();
}

void UserDefaults::setObject(const QVariant& value, const QString& key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    if (rangeForKey(key)) {
        const std::optional<double> number = valueInRange(key, value);
        if (!number) {
            qWarning("Preference %s refused: %s is not a finite number", qPrintable(key),
                     qPrintable(variant::stringValue(value)));
            return;
        }
        storeValue(key, *number);
    } else {
        storeValue(key, value);
    }
    emit valueChanged(key);
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    {
        std::lock_guard lock(valuesMutex_);
        if (!values_.contains(key))
            return;
        values_.remove(key);
    }
    changed();
    emit valueChanged(key);
}

void UserDefaults::storeValue(const QString& key, const QVariant& value)
{
    {
        std::lock_guard lock(valuesMutex_);
        values_.insert(key, value);
    }
    changed();
}

void UserDefaults::changed()
{
    if (writer_)
        writer_->changed();
    else
        heldChanges_ = true;
}

bool UserDefaults::synchronize() { return writer_ ? writer_->waitUntilWritten(kWriteLimit) : !heldChanges_; }

int UserDefaults::synchronizeBeforeEnd()
{
    if (!writer_)
        return heldChanges_ ? ECANCELED : 0;
    return writer_->waitUntilWrittenBeforeEnd(kWriteLimit);
}

QString UserDefaults::filePath() const { return path_; }

std::optional<QByteArray> UserDefaults::fileContents() const
{
    // Made under the lock rather than from a shared copy: the copy's sharing is counted
    // inside Qt, where the thread checkers cannot see it, and a file of preferences takes
    // well under a millisecond to make.
    std::lock_guard lock(valuesMutex_);
    return PropertyList::serialize(values_, PropertyList::Format::XML);
}
