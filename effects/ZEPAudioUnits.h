#pragma once
// The catalogue of the installed units that can serve as effects: read at once from a cache
// file, rescanned on a worker thread at every launch, filtered by a list of units never to
// offer, and announced by "ZEPAUEffectsUpdatedNotification" (no object, main thread) after
// each scan.
//
// A unit entry is a dictionary: "name", "componentName" (the whole "Maker: Unit" name),
// "type", "subtype", "manufacturer". The hierarchical form groups entries by maker (the text
// before the first ':'; "Unknown Manufacturer" without one) with "name" the text after it,
// spaces kept; the flat form has the whole name as "name". Both are sorted by name,
// case-insensitively. The cache file (an XML property list, written atomically after each
// scan) holds the hierarchical form.
//
// A scan: the worker reads the installed plugins into a lilv world of its own and hands the
// plain result to the main thread, which makes it the shared plugin catalogue, registers
// the effect kinds again and lists the registered kinds of the types 'aufx', 'aufc', 'aumf',
// 'aumx', 'aupn' in that order (the platform's own units among them). A filtered unit goes
// at the next scan; the cache is not filtered when read.
//
// The bundles a scan left out (LV2Catalogue.h), and those the catalogue's first use at start
// left out, are named to the user once, in one message, when the scan's result is taken.
//
// Its scan can be held back while the stored master chain is made at launch, so that the
// chain's read of its own plug-ins never waits behind it: holdScan() starts none, releaseScan()
// starts it once the chain is in place (or its making dropped).
//
// Threads: main thread, but for the worker. The worker never waits for the main thread;
// isLoading() is set on the main thread before it starts (or while a scan is held back), so
// scans never overlap. stop() (and destruction) cancels and joins a running scan, and gives up
// one held back; its result is dropped.

#include "platform/Error.h"
#include "platform/audiounits/AudioUnitTypes.h"
#include "platform/plugins/LV2BundleVetting.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <thread>
#include <vector>

struct LV2CatalogueScan;

inline const QString ZEPAUEffectsUpdatedNotification = QStringLiteral("ZEPAUEffectsUpdatedNotification");

class ZEPAudioUnits : public QObject {
    Q_OBJECT
public:
    static inline const QString CacheFileName = QStringLiteral("com.corvanesw.clipdeck.au_cache.plist");
    static inline const QString FilterFileName = QStringLiteral("com.corvanesw.au_filtered.plist");
    static inline const QString DefaultFilteredUnitsResource = QStringLiteral(":/effects/DefaultFilteredAUs.plist");
    static inline const QString UnknownName = QStringLiteral("Unknown Name");
    static inline const QString UnknownManufacturer = QStringLiteral("Unknown Manufacturer");
    static inline const QString LeftOutBundlesDescription = QStringLiteral("Some plug-ins were left out.");
    static constexpr qint64 kLeftOutBundlesError = 1;
    static constexpr qint64 kEffectNotAddedError = 2;

    // The program's catalogue, made on first use (main thread); stopped at the end of the program.
    static ZEPAudioUnits& sharedAudioUnits();

    ZEPAudioUnits();
    ~ZEPAudioUnits() override;

    // The launch set-up: the filter list from the resource "DefaultFilteredAUs" and the user's
    // filter file (written with one all-zero entry when it cannot be read), the cache in the
    // Preferences folder, then a scan.
    static void setUpAtLaunch(ZEPAudioUnits& units);
    // The filter list of the resource and the user's file, the resource's first.
    static QVariantList launchFilterList();

    // Filter keys {"manufacturer", "type", "subtype"} from entries named so or
    // "componentManufacturer", "componentType", "componentSubType"; other entries are
    // dropped. Later scans apply it.
    void setFilteredUnits(const QVariantList& units);
    const QVariantList& filteredUnits() const { return mFilteredUnits; }

    // Keeps the cache path; reads it when nothing is listed yet.
    void setAutosavePath(const QString& path);
    QString autosavePath() const { return mAutoSavePath; }
    // Reads the cache; a missing or damaged one changes nothing.
    void load();
    // Writes the hierarchical list to the cache.
    bool save() const;

    // Starts a scan on a worker unless one runs (or is awaited).
    void reloadThreaded();
    // Cancels and joins a running scan.
    void stop();
    // Holds its next scan back (reloadThreaded() starts none) until releaseScan(); nothing
    // when a scan runs already.
    void holdScan();
    bool holdsScan() const { return mHoldsScan; }
    // Starts the scan held back (nothing unless one is).
    void releaseScan();
    // How many scans it started itself.
    int scansStarted() const { return mScansStarted; }

    bool isLoaded() const { return mIsLoaded; }
    bool isLoading() const { return mIsLoading; }
    const QVariantList& flatUnits() const { return mFlatUnits; }
    const QVariantMap& hierarchicalUnits() const { return mHierarchicalUnits; }
    static UInt32 componentFlag() { return 0; }

    // The filter key of an entry.
    static QVariantMap keyOfUnit(const QVariantMap& unit);
    // The one message that names the bundles left out, each with its folder and why.
    static Error leftOutBundlesError(const std::vector<LV2LeftOutBundle>& bundles);
    // Why the effect chosen (a unit dictionary of the menu) was not added to the chain: while
    // the plug-ins are still read, those installed or changed since the last read are not
    // ready yet.
    Error effectNotAddedError(const QVariantMap& unit) const;

private:
    // Main thread: takes a scan's result and lists the registry.
    void finishedLoading(LV2CatalogueScan& scan, quint64 generation);
    void listComponentsOfType(UInt32 type, QVariantMap& hierarchical, QVariantList& flat) const;
    void setLists(QVariantMap hierarchical);
    static void tellLeftOutBundles(const std::vector<LV2LeftOutBundle>& bundles);

    bool mIsLoading = false;
    bool mIsLoaded = false;
    QVariantMap mHierarchicalUnits;
    QVariantList mFlatUnits;
    QVariantList mFilteredUnits;
    QString mAutoSavePath;
    std::thread mScanThread;
    std::atomic<bool> mCancel{false};
    // Counts the scans started: a result that arrives for an older one is dropped.
    quint64 mScanGeneration = 0;
    bool mHoldsScan = false;
    int mScansStarted = 0;
};
