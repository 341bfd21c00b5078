#include "platform/UserDefaults.h"

#include "platform/PropertyList.h"
#include "platform/StandardPaths.h"
#include "platform/ValueRanges.h"
#include "platform/VariantValues.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>

#include <map>

namespace {

bool readPropertyListSettings(QIODevice& device, QSettings::SettingsMap& map)
{
    const QByteArray data = device.readAll();
    if (data.isEmpty())
        return true; // a new, empty store
    auto value = PropertyList::parse(data);
    if (!value || value->typeId() != QMetaType::QVariantMap)
        return false;
    map = value->toMap();
    return true;
}

bool writePropertyListSettings(QIODevice& device, const QSettings::SettingsMap& map)
{
    auto data = PropertyList::serialize(QVariantMap(map), PropertyList::Format::XML);
    return data && device.write(*data) == data->size();
}

struct RangeTable {
    std::mutex mutex;
    std::map<QString, UserDefaults::Range> ranges;
};

RangeTable& rangeTable()
{
    static RangeTable table;
    return table;
}

QSettings::Format propertyListFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("plist"), readPropertyListSettings, writePropertyListSettings);
    return format;
}

} // namespace

UserDefaults& UserDefaults::standardUserDefaults()
{
    static UserDefaults defaults(StandardPaths::preferencesFolder() + "/" + BundleIdentifier + ".plist");
    return defaults;
}

UserDefaults::UserDefaults(const QString& path, QObject* parent) : QObject(parent)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    settings_ = std::make_unique<QSettings>(path, propertyListFormat());
    settings_->setFallbacksEnabled(false);
}

UserDefaults::~UserDefaults()
{
    settings_->sync();
}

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
        if (!settings_->contains(it.key()))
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
    const QVariant stored = settings_->value(key);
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
        settings_->setValue(key, *number);
    } else {
        settings_->setValue(key, value);
    }
    emit valueChanged(key);
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    if (!settings_->contains(key))
        return;
    settings_->remove(key);
    emit valueChanged(key);
}

bool UserDefaults::synchronize()
{
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

QString UserDefaults::filePath() const { return settings_->fileName(); }
