#include "platform/UserDefaults.h"

#include "platform/AtomicFile.h"
#include "platform/LatestFileWriter.h"
#include "platform/PropertyList.h"
#include "platform/StandardPaths.h"
#include "platform/ValueRanges.h"
#include "platform/VariantValues.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include <map>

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

// The values a preferences file holds: none for a file that is not there or is empty (a new
// store); nothing for one that cannot be read or holds no dictionary.
std::optional<QVariantMap> valuesInFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0)
        return QVariantMap();
    const std::optional<QVariant> value = PropertyList::readFromFile(path);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value->toMap();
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
    // there was none yet and the temporary is whole.
    unfinishedWrite_ = AtomicFile::settleTemporaries(path, [](const QString& temporary) {
        const std::optional<QVariant> value = PropertyList::readFromFile(temporary);
        return value && value->typeId() == QMetaType::QVariantMap;
    });
    if (const std::optional<QVariantMap> stored = valuesInFile(path))
        values_ = *stored;
    else
        qWarning("The preferences file %s could not be read: the registered defaults stand until a change replaces it",
                 qPrintable(path));
    writer_ = std::make_unique<LatestFileWriter>(
        path, "defaults-write", [this] { return fileContents(); },
        [this](int errorNumber) {
            QMetaObject::invokeMethod(this, [this, errorNumber] { emit saveFailed(errorNumber); }, Qt::QueuedConnection);
        },
        kWriteLimit);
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
    writer_->changed();
    emit valueChanged(key);
}

void UserDefaults::storeValue(const QString& key, const QVariant& value)
{
    {
        std::lock_guard lock(valuesMutex_);
        values_.insert(key, value);
    }
    writer_->changed();
}

bool UserDefaults::synchronize() { return writer_->waitUntilWritten(kWriteLimit); }

QString UserDefaults::filePath() const { return path_; }

std::optional<QByteArray> UserDefaults::fileContents() const
{
    // Made under the lock rather than from a shared copy: the copy's sharing is counted
    // inside Qt, where the thread checkers cannot see it, and a file of preferences takes
    // well under a millisecond to make.
    std::lock_guard lock(valuesMutex_);
    return PropertyList::serialize(values_, PropertyList::Format::XML);
}
