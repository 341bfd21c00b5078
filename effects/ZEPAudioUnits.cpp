#include "effects/ZEPAudioUnits.h"

#include "clipdeck/CKFileWriter.h"
#include "clipdeck/CKPlaybackHost.h"

#include "platform/ApplicationNotifications.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/OwnFile.h"
#include "platform/PropertyList.h"
#include "platform/StandardPaths.h"
#include "platform/audiounits/AudioComponentRegistry.h"
#include "platform/plugins/LV2Catalogue.h"
#include "platform/plugins/LV2EffectUnit.h"
#include "platform/ThreadName.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace {

const QString kName = QStringLiteral("name");
const QString kComponentName = QStringLiteral("componentName");
const QString kType = QStringLiteral("type");
const QString kSubtype = QStringLiteral("subtype");
const QString kManufacturer = QStringLiteral("manufacturer");

// The kinds scanned, in the order listed.
constexpr UInt32 kScannedTypes[] = {FourCC("aufx"), FourCC("aufc"), FourCC("aumf"), FourCC("aumx"), FourCC("aupn")};

void sortByName(QVariantList& units)
{
    std::stable_sort(units.begin(), units.end(), [](const QVariant& a, const QVariant& b) {
        return QString::compare(a.toMap().value(kName).toString(), b.toMap().value(kName).toString(),
                                Qt::CaseInsensitive) < 0;
    });
}

bool isCode(const QVariant& value)
{
    bool ok = false;
    const qlonglong code = value.toLongLong(&ok);
    return ok && code >= 0 && code <= qlonglong(UINT32_MAX);
}

// What the cache holds and nothing else: under a maker's name, the units of that maker.
bool isCacheGroup(const QString&, const QVariant& group)
{
    if (group.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList units = group.toList();
    return std::all_of(units.cbegin(), units.cend(), [](const QVariant& unit) {
        return OwnFile::isDictionaryWithin(unit, {kComponentName, kType, kSubtype, kManufacturer, kName});
    });
}

// What the filter list holds: the codes of a unit left out, by either of their names.
bool isFilter(const QString&, const QVariant& filter)
{
    return OwnFile::isDictionaryWithin(filter, {kManufacturer, kType, kSubtype, QStringLiteral("componentManufacturer"),
                                                QStringLiteral("componentType"), QStringLiteral("componentSubType")});
}

// The catalogue's own files are written at launch on the main thread, where sounds may
// already play: atomically, but not flushed to the disk (a flush waits behind every other
// write queued for it). After a crash the previous file or the new one stands, and a cache
// is made again at the next scan anyway.
// A link in a list's place is written through only to a list of the same kind (or to nothing),
// anything else set aside (and told).
bool writeListOnMainThread(const QVariant& value, const QString& path, const OwnFile::IsOwnEntry& isOwnEntry)
{
    const std::optional<QByteArray> data = PropertyList::serialize(value, PropertyList::Format::XML);
    if (!data || CKFileWriter::makeFolder(QFileInfo(path).path()) != 0)
        return false;
    const QString place =
        OwnFile::placeForWriting(path, OwnFile::propertyListOf(QMetaType::Type(value.typeId()), isOwnEntry));
    return !place.isEmpty() && CKFileWriter::writeAtomically(place, *data, CKFileWriter::Flush::No) == 0;
}

// The entries of a cache group that hold a name and the three codes.
QVariantList soundEntries(const QVariant& group)
{
    QVariantList entries;
    for (const QVariant& entry : group.toList()) {
        const QVariantMap unit = entry.toMap();
        if (entry.typeId() == QMetaType::QVariantMap && unit.value(kName).typeId() == QMetaType::QString &&
            isCode(unit.value(kType)) && isCode(unit.value(kSubtype)) && isCode(unit.value(kManufacturer)))
            entries.append(unit);
    }
    return entries;
}

} // namespace

ZEPAudioUnits& ZEPAudioUnits::sharedAudioUnits()
{
    // Never destroyed: a scan still running when the program ends is stopped at the end
    // (or at the latest with the application object, before the event loop it reports to).
    static ZEPAudioUnits* shared = nullptr;
    if (!shared) {
        shared = new ZEPAudioUnits;
        NotificationCenter::defaultCenter().addObserver(shared, ApplicationWillTerminateNotification, nullptr,
                                                        [](const Notification&) { shared->stop(); });
        qAddPostRoutine([] { shared->stop(); });
    }
    return *shared;
}

ZEPAudioUnits::ZEPAudioUnits() = default;

ZEPAudioUnits::~ZEPAudioUnits() { stop(); }

QVariantMap ZEPAudioUnits::keyOfUnit(const QVariantMap& unit)
{
    return {{kManufacturer, unit.value(kManufacturer).toLongLong()},
            {kType, unit.value(kType).toLongLong()},
            {kSubtype, unit.value(kSubtype).toLongLong()}};
}

void ZEPAudioUnits::setFilteredUnits(const QVariantList& units)
{
    QVariantList keys;
    for (const QVariant& element : units) {
        const QVariantMap entry = element.toMap();
        QVariant manufacturer = entry.value(kManufacturer), type = entry.value(kType), subtype = entry.value(kSubtype);
        if (!manufacturer.isValid() || !type.isValid() || !subtype.isValid()) {
            manufacturer = entry.value(QStringLiteral("componentManufacturer"));
            type = entry.value(QStringLiteral("componentType"));
            subtype = entry.value(QStringLiteral("componentSubType"));
        }
        if (!isCode(manufacturer) || !isCode(type) || !isCode(subtype))
            continue;
        keys.append(QVariantMap{{kManufacturer, manufacturer.toLongLong()},
                                {kType, type.toLongLong()},
                                {kSubtype, subtype.toLongLong()}});
    }
    mFilteredUnits = keys;
}

void ZEPAudioUnits::setAutosavePath(const QString& path)
{
    mAutoSavePath = path;
    if (mHierarchicalUnits.isEmpty() && !path.isEmpty())
        load();
}

void ZEPAudioUnits::load()
{
    // A list of the program's own: anything but a regular file in its place is set aside (and
    // told), and a list is made anew there.
    OwnFile::makeWay(mAutoSavePath);
    const std::optional<QVariant> cache = PropertyList::readFromFile(mAutoSavePath);
    if (!cache || cache->typeId() != QMetaType::QVariantMap)
        return;
    QVariantMap hierarchical;
    const QVariantMap groups = cache->toMap();
    for (auto it = groups.begin(); it != groups.end(); ++it)
        hierarchical.insert(it.key(), soundEntries(it.value()));
    setLists(hierarchical);
    mIsLoaded = true;
}

void ZEPAudioUnits::setLists(QVariantMap hierarchical)
{
    QVariantList flat;
    for (const QVariant& group : std::as_const(hierarchical)) {
        for (const QVariant& entry : group.toList()) {
            QVariantMap unit = entry.toMap();
            if (unit.contains(kComponentName))
                unit.insert(kName, unit.value(kComponentName));
            flat.append(unit);
        }
    }
    sortByName(flat);
    mHierarchicalUnits = std::move(hierarchical);
    mFlatUnits = std::move(flat);
}

bool ZEPAudioUnits::save() const
{
    return !mAutoSavePath.isEmpty() && writeListOnMainThread(mHierarchicalUnits, mAutoSavePath, isCacheGroup);
}

void ZEPAudioUnits::reloadThreaded()
{
    if (mIsLoading)
        return;
    mIsLoading = true;
    if (mScanThread.joinable())
        mScanThread.join(); // a finished scan's thread, ended or about to
    mCancel = false;
    ++mScansStarted;
    const quint64 generation = ++mScanGeneration;
    // Made here, on the main thread, which alone reads it: the result is dropped there if this
    // object is gone by then.
    const QPointer<ZEPAudioUnits> self(this);
    mScanThread = std::thread([this, self, generation] {
        ThreadName::setCurrent("plugin scan");
        auto scan = std::make_shared<LV2CatalogueScan>(LV2Catalogue::scan(&mCancel));
        if (scan->cancelled)
            return;
        // Never waited for. Through the main thread's own queue, whose hand-over the thread
        // checker sees.
        mainthread::post([self, scan, generation] {
            if (self)
                self->finishedLoading(*scan, generation);
        });
    });
}

void ZEPAudioUnits::stop()
{
    mCancel = true;
    if (mScanThread.joinable())
        mScanThread.join();
    mIsLoading = false;
    mHoldsScan = false;
}

void ZEPAudioUnits::holdScan()
{
    if (mIsLoading)
        return;
    mIsLoading = true;
    mHoldsScan = true;
}

void ZEPAudioUnits::releaseScan()
{
    if (!mHoldsScan)
        return;
    mHoldsScan = false;
    mIsLoading = false;
    reloadThreaded();
}

void ZEPAudioUnits::finishedLoading(LV2CatalogueScan& scan, quint64 generation)
{
    if (!mIsLoading || generation != mScanGeneration)
        return; // stopped after the worker handed its result over
    LV2Catalogue::adoptShared(std::move(scan));
    tellLeftOutBundles(LV2Catalogue::shared().takeLeftOutBundles());
    LV2EffectUnit::registerEffects();
    QVariantMap hierarchical;
    QVariantList flat;
    for (const UInt32 type : kScannedTypes)
        listComponentsOfType(type, hierarchical, flat);
    mHierarchicalUnits = hierarchical;
    mFlatUnits = flat;
    save();
    mIsLoaded = true;
    mIsLoading = false;
    NotificationCenter::defaultCenter().post(ZEPAUEffectsUpdatedNotification);
}

void ZEPAudioUnits::listComponentsOfType(UInt32 type, QVariantMap& hierarchical, QVariantList& flat) const
{
    const AudioComponentDescription query{type, 0, 0, componentFlag(), componentFlag()};
    for (const AudioComponentInfo& component : AudioComponentRegistry::find(query)) {
        const AudioComponentDescription& d = component.description;
        const QString componentName = component.name.isEmpty() ? UnknownName : component.name;
        const qsizetype colon = componentName.indexOf(QLatin1Char(':'));
        // "Maker: Unit": the blank after the colon is not part of either name.
        const QString manufacturerName = colon < 0 ? UnknownManufacturer : componentName.left(colon).trimmed();
        const QString shortName = colon < 0 ? componentName : componentName.mid(colon + 1).trimmed();
        // A maker's group is there even when all its units are filtered.
        QVariantList group = hierarchical.value(manufacturerName).toList();
        QVariantMap unit{{kComponentName, componentName},
                         {kType, qlonglong(d.componentType)},
                         {kSubtype, qlonglong(d.componentSubType)},
                         {kManufacturer, qlonglong(d.componentManufacturer)}};
        if (!mFilteredUnits.contains(keyOfUnit(unit))) {
            unit.insert(kName, shortName);
            group.append(unit);
            unit.insert(kName, componentName);
            flat.append(unit);
        }
        sortByName(group);
        hierarchical.insert(manufacturerName, group);
    }
    sortByName(flat);
}

Error ZEPAudioUnits::leftOutBundlesError(const std::vector<LV2LeftOutBundle>& bundles)
{
    QStringList lines;
    for (const LV2LeftOutBundle& bundle : bundles)
        lines.append(QStringLiteral("\u201c%1\u201d (%2): %3")
                         .arg(QFileInfo(bundle.path).fileName(), bundle.path, bundle.reason));
    return Error(QStringLiteral("ZEPAudioUnits"), kLeftOutBundlesError, LeftOutBundlesDescription,
                 QStringLiteral("These plug-in bundles are left out until they change:\n\n%1").arg(lines.join(QStringLiteral("\n\n"))));
}

Error ZEPAudioUnits::effectNotAddedError(const QVariantMap& unit) const
{
    const QString name = unit.value(QStringLiteral("name")).toString();
    const QString reason =
        isLoading() ? QStringLiteral("Clipdeck is still reading the plug-ins installed or changed since it last read "
                                     "them. Choose the effect again once they are read, in a few seconds.")
                    : QStringLiteral("Its plug-in could not be made: it may have been removed or changed since the "
                                     "menu was made.");
    return Error(QStringLiteral("ZEPAudioUnits"), kEffectNotAddedError,
                 QStringLiteral("The effect \u201c%1\u201d could not be added.").arg(name), reason);
}

void ZEPAudioUnits::tellLeftOutBundles(const std::vector<LV2LeftOutBundle>& bundles)
{
    if (!bundles.empty())
        CKPlaybackHost::current().presentError(leftOutBundlesError(bundles));
}

// Launch ----------------------------------------------------------------------------------------

QVariantList ZEPAudioUnits::launchFilterList()
{
    QVariantList filters;
    QFile resource(DefaultFilteredUnitsResource);
    if (resource.open(QIODevice::ReadOnly)) {
        if (const std::optional<QVariant> defaults = PropertyList::parse(resource.readAll()))
            filters = defaults->toList();
    }
    const QString userFile = StandardPaths::preferencesFolder() + QLatin1Char('/') + FilterFileName;
    OwnFile::makeWay(userFile);
    const std::optional<QVariant> user = PropertyList::readFromFile(userFile);
    if (user && user->typeId() == QMetaType::QVariantList) {
        filters += user->toList();
    } else {
        const QVariantList fresh{QVariantMap{{QStringLiteral("componentManufacturer"), 0},
                                             {QStringLiteral("componentType"), 0},
                                             {QStringLiteral("componentSubType"), 0}}};
        writeListOnMainThread(fresh, userFile, isFilter);
        filters += fresh;
    }
    return filters;
}

void ZEPAudioUnits::setUpAtLaunch(ZEPAudioUnits& units)
{
    units.setFilteredUnits(launchFilterList());
    units.setAutosavePath(StandardPaths::preferencesFolder() + QLatin1Char('/') + CacheFileName);
    units.reloadThreaded();
}
