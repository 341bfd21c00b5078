#include "platform/plugins/LV2BundleVerdicts.h"

#include "platform/AtomicFile.h"
#include "platform/OwnFile.h"
#include "platform/PropertyList.h"
#include "platform/StandardPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QVariantMap>

namespace {

const QString kModified = QStringLiteral("modified");
const QString kSize = QStringLiteral("size");
const QString kUsable = QStringLiteral("usable");
const QString kReason = QStringLiteral("reason");
const QString kPlugins = QStringLiteral("plugins");
const QString kSpecification = QStringLiteral("specification");

bool isInteger(const QVariant& value) { return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int; }

// What the file holds and nothing else: under a bundle's path, a verdict's fields.
bool isVerdict(const QString&, const QVariant& entry)
{
    const QVariantMap fields = entry.toMap();
    return OwnFile::isDictionaryWithin(entry, {kModified, kSize, kUsable, kReason, kPlugins, kSpecification})
        && fields.contains(kModified) && fields.contains(kSize) && fields.contains(kUsable);
}

// The declarations an entry keeps; none when it keeps none (or not as written).
std::optional<LV2BundleDeclarations> readDeclarations(const QVariantMap& entry)
{
    const QVariant plugins = entry.value(kPlugins);
    if (plugins.typeId() != QMetaType::QVariantList || entry.value(kSpecification).typeId() != QMetaType::Bool)
        return std::nullopt;
    LV2BundleDeclarations declarations{{}, entry.value(kSpecification).toBool()};
    for (const QVariant& uri : plugins.toList()) {
        if (uri.typeId() != QMetaType::QString)
            return std::nullopt;
        declarations.plugins.append(uri.toString());
    }
    return declarations;
}

} // namespace

QString LV2BundleVerdicts::defaultPath() { return StandardPaths::preferencesFolder() + QLatin1Char('/') + FileName; }

LV2BundleVerdicts::LV2BundleVerdicts(QString path) : path_(std::move(path))
{
    QFile file(path_);
    if (!OwnFile::openForReading(file) || file.size() > kMaximumFileBytes)
        return;
    const std::optional<QVariant> stored = PropertyList::parse(file.read(kMaximumFileBytes));
    if (!stored || stored->typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap bundles = stored->toMap();
    for (auto it = bundles.begin(); it != bundles.end(); ++it) {
        const QVariantMap entry = it.value().toMap();
        if (!isInteger(entry.value(kModified)) || !isInteger(entry.value(kSize)) ||
            entry.value(kUsable).typeId() != QMetaType::Bool)
            continue;
        verdicts_.insert(it.key(), {{entry.value(kModified).toLongLong(), entry.value(kSize).toLongLong()},
                                    entry.value(kUsable).toBool(),
                                    entry.value(kReason).toString()});
        if (const std::optional<LV2BundleDeclarations> declarations = readDeclarations(entry))
            declarations_.insert(it.key(), *declarations);
    }
}

std::optional<LV2BundleVerdict> LV2BundleVerdicts::verdictOn(const LV2Bundle& bundle) const
{
    const auto found = verdicts_.constFind(bundle.path);
    if (found == verdicts_.constEnd() || found->stamp != bundle.stamp)
        return std::nullopt;
    return *found;
}

bool LV2BundleVerdicts::isUsable(const LV2Bundle& bundle) const
{
    const std::optional<LV2BundleVerdict> verdict = verdictOn(bundle);
    return verdict && verdict->usable;
}

void LV2BundleVerdicts::record(const QString& bundlePath, const LV2BundleVerdict& verdict)
{
    const auto found = verdicts_.constFind(bundlePath);
    if (found != verdicts_.constEnd() && *found == verdict)
        return;
    verdicts_.insert(bundlePath, verdict);
    declarations_.remove(bundlePath); // of the bundle as it was judged before
    changed_ = true;
}

std::optional<LV2BundleDeclarations> LV2BundleVerdicts::declarationsOf(const LV2Bundle& bundle) const
{
    const auto found = declarations_.constFind(bundle.path);
    if (found == declarations_.constEnd() || !verdictOn(bundle))
        return std::nullopt;
    return *found;
}

void LV2BundleVerdicts::declare(const LV2Bundle& bundle, const LV2BundleDeclarations& declarations)
{
    if (!verdictOn(bundle) || declarationsOf(bundle) == declarations)
        return;
    declarations_.insert(bundle.path, declarations);
    changed_ = true;
}

void LV2BundleVerdicts::keepOnly(const std::vector<LV2Bundle>& installed)
{
    QSet<QString> paths;
    for (const LV2Bundle& bundle : installed)
        paths.insert(bundle.path);
    for (auto it = verdicts_.begin(); it != verdicts_.end();) {
        if (paths.contains(it.key())) {
            ++it;
        } else {
            declarations_.remove(it.key());
            it = verdicts_.erase(it);
            changed_ = true;
        }
    }
}

bool LV2BundleVerdicts::save() const
{
    QVariantMap bundles;
    for (auto it = verdicts_.begin(); it != verdicts_.end(); ++it) {
        QVariantMap entry{{kModified, it->stamp.modified}, {kSize, it->stamp.size}, {kUsable, it->usable}};
        if (!it->usable)
            entry.insert(kReason, it->reason);
        if (const auto declarations = declarations_.constFind(it.key()); declarations != declarations_.constEnd()) {
            entry.insert(kPlugins, declarations->plugins);
            entry.insert(kSpecification, declarations->specification);
        }
        bundles.insert(it.key(), entry);
    }
    const std::optional<QByteArray> data = PropertyList::serialize(bundles, PropertyList::Format::XML);
    if (!data || !QDir().mkpath(QFileInfo(path_).path()))
        return false;
    // A file of the program's own: a link is written through only to verdicts (or to nothing),
    // anything else in its place set aside (and told). Not flushed: the verdicts are made again
    // when lost.
    const QString place = OwnFile::placeForWriting(path_, OwnFile::propertyListOf(QMetaType::QVariantMap, isVerdict));
    return !place.isEmpty() && AtomicFile::write(place, *data, false) == 0;
}
