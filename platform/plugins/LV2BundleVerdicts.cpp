/*
 * Keeps two tables keyed by bundle path, one of verdicts and one of declarations, in which an
 * entry counts only for a bundle with the same stamp. The constructor fills both from one property
 * list and save() merges them back into it, one dictionary per path. That dictionary has room for
 * a single stamp, so record() and declare() each drop what the other table holds for the path
 * under a different stamp. Alterations set a flag that save() does not reset; when to write is
 * left to the caller.
 */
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
const QString kSpecifications = QStringLiteral("specifications");

// Both integer types pass; a string or a double does not, even one that toLongLong() could
// convert.
bool isInteger(const QVariant& value) { return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int; }

// What the file holds and nothing else: under a bundle's path, its stamp, and a verdict's fields
// or what it declares, or both.
bool isVerdict(const QString&, const QVariant& entry)
{
    // toMap() gives an empty map for a value that is no dictionary, so such an entry fails the
    // tests for the stamp's fields. An entry with a stamp and "specifications" alone fails too: it
    // needs "usable" or "plugins".
    const QVariantMap fields = entry.toMap();
    return OwnFile::isDictionaryWithin(entry, {kModified, kSize, kUsable, kReason, kPlugins, kSpecifications})
        && fields.contains(kModified) && fields.contains(kSize)
        && (fields.contains(kUsable) || fields.contains(kPlugins));
}

// The URIs of the list; nullopt when it is none, or holds anything else.
std::optional<QStringList> readURIs(const QVariant& list)
{
    // A missing key arrives as an invalid QVariant and gives nullopt here, whereas an empty list
    // passes and gives an empty QStringList: "not known" stays apart from "declares none".
    if (list.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList uris;
    for (const QVariant& uri : list.toList()) {
        if (uri.typeId() != QMetaType::QString)
            return std::nullopt;
        uris.append(uri.toString());
    }
    return uris;
}

// The declarations an entry keeps; none when it keeps none (or not as written).
std::optional<LV2BundleDeclarations> readDeclarations(const QVariantMap& entry)
{
    // Both lists are needed: with only one of them kept, the declarations count as unknown rather
    // than as half known.
    const std::optional<QStringList> plugins = readURIs(entry.value(kPlugins));
    const std::optional<QStringList> specifications = readURIs(entry.value(kSpecifications));
    if (!plugins || !specifications)
        return std::nullopt;
    return LV2BundleDeclarations{*plugins, *specifications};
}

} // namespace

QString LV2BundleVerdicts::defaultPath() { return StandardPaths::preferencesFolder() + QLatin1Char('/') + FileName; }

LV2BundleVerdicts::LV2BundleVerdicts(QString path) : path_(std::move(path))
{
    // Every early return from here on leaves both tables empty. The read below is capped as well,
    // in case the file grows after its size was checked.
    QFile file(path_);
    if (!OwnFile::openForReading(file) || file.size() > kMaximumFileBytes)
        return;
    const std::optional<QVariant> stored = PropertyList::parse(file.read(kMaximumFileBytes));
    if (!stored || stored->typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap bundles = stored->toMap();
    for (auto it = bundles.begin(); it != bundles.end(); ++it) {
        const QVariantMap entry = it.value().toMap();
        // An entry without a whole stamp could never be matched to a bundle, so it is skipped and
        // the others are still read.
        if (!isInteger(entry.value(kModified)) || !isInteger(entry.value(kSize)))
            continue;
        const LV2BundleStamp stamp{entry.value(kModified).toLongLong(), entry.value(kSize).toLongLong()};
        // Taken before "usable" is looked at, because a bundle may have been listed without ever
        // being judged.
        if (const std::optional<LV2BundleDeclarations> declarations = readDeclarations(entry))
            declarations_.insert(it.key(), {stamp, *declarations});
        if (entry.value(kUsable).typeId() != QMetaType::Bool)
            continue;
        verdicts_.insert(it.key(), {stamp, entry.value(kUsable).toBool(), entry.value(kReason).toString()});
    }
}

std::optional<LV2BundleVerdict> LV2BundleVerdicts::verdictOn(const LV2Bundle& bundle) const
{
    const auto found = verdicts_.constFind(bundle.path);
    // An entry with an old stamp stays in the table, merely unanswered, until it is replaced or
    // removed.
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
    // An equal verdict returns before changed_ is set, so recording what is known already gives no
    // cause to write the file.
    const auto found = verdicts_.constFind(bundlePath);
    if (found != verdicts_.constEnd() && *found == verdict)
        return;
    verdicts_.insert(bundlePath, verdict);
    // What it declared as it was before is no more.
    if (const auto declared = declarations_.constFind(bundlePath);
        declared != declarations_.constEnd() && declared->stamp != verdict.stamp)
        declarations_.erase(declared);
    changed_ = true;
}

std::optional<LV2BundleDeclarations> LV2BundleVerdicts::declarationsOf(const LV2Bundle& bundle) const
{
    const auto found = declarations_.constFind(bundle.path);
    if (found == declarations_.constEnd() || found->stamp != bundle.stamp)
        return std::nullopt;
    return found->declarations;
}

void LV2BundleVerdicts::declare(const LV2Bundle& bundle, const LV2BundleDeclarations& declarations)
{
    // An unknown or outdated declaration is nullopt, which is unequal even to empty lists, so a
    // bundle that declares nothing is still recorded as such.
    if (declarationsOf(bundle) == declarations)
        return;
    // A verdict on the bundle as it was before is no more.
    if (const auto judged = verdicts_.constFind(bundle.path);
        judged != verdicts_.constEnd() && judged->stamp != bundle.stamp)
        verdicts_.erase(judged);
    declarations_.insert(bundle.path, {bundle.stamp, declarations});
    changed_ = true;
}

std::vector<std::pair<LV2Bundle, LV2BundleDeclarations>> LV2BundleVerdicts::usableDeclared() const
{
    std::vector<std::pair<LV2Bundle, LV2BundleDeclarations>> bundles;
    for (auto it = verdicts_.begin(); it != verdicts_.end(); ++it) {
        const auto declared = declarations_.constFind(it.key());
        // The stamps are compared because the two entries are stored separately. The result
        // follows the hash's order, which is not sorted and may differ between runs.
        if (it->usable && declared != declarations_.constEnd() && declared->stamp == it->stamp)
            bundles.emplace_back(LV2Bundle{it.key(), it->stamp}, declared->declarations);
    }
    return bundles;
}

void LV2BundleVerdicts::keepOnly(const std::vector<LV2Bundle>& installed)
{
    QSet<QString> paths;
    for (const LV2Bundle& bundle : installed)
        paths.insert(bundle.path);
    const auto keepInstalled = [&](auto& byPath) {
        // The removal stands on the left of the "or" so that it runs even when changed_ is already
        // true; the other way round, the second table would not be cleaned after the first had
        // lost an entry.
        changed_ = byPath.removeIf([&](const auto& entry) { return !paths.contains(entry.key()); }) > 0 || changed_;
    };
    keepInstalled(verdicts_);
    keepInstalled(declarations_);
}

bool LV2BundleVerdicts::save() const
{
    QVariantMap bundles;
    for (auto it = verdicts_.begin(); it != verdicts_.end(); ++it) {
        QVariantMap entry{{kModified, it->stamp.modified}, {kSize, it->stamp.size}, {kUsable, it->usable}};
        if (!it->usable)
            entry.insert(kReason, it->reason);
        bundles.insert(it.key(), entry);
    }
    // Both are of the bundle as it is, where it has both (record() and declare() see to it).
    for (auto it = declarations_.begin(); it != declarations_.end(); ++it) {
        // A bundle with a verdict has its dictionary extended, stamp and verdict included. One
        // with declarations alone starts from its own stamp and gets no "usable", which the
        // constructor reads back as not judged.
        QVariantMap entry = bundles.value(it.key(), QVariantMap{{kModified, it->stamp.modified}, {kSize, it->stamp.size}})
                                .toMap();
        entry.insert(kPlugins, it->declarations.plugins);
        entry.insert(kSpecifications, it->declarations.specifications);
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
