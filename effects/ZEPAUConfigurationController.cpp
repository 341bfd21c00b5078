#include "effects/ZEPAUConfigurationController.h"

#include "effects/ZEPAUChainCrashGuard.h"
#include "effects/ZEPAUCrashNotes.h"
#include "effects/ZEPAUEventListenerGraphNode.h"
#include "effects/ZEPAudioUnits.h"

#include "audio/engine/ZEPAudioPlayer.h"
#include "clipdeck/CKFileWriter.h"
#include "clipdeck/CKPlaybackHost.h"
#include "platform/ApplicationNotifications.h"
#include "platform/KeyedArchive.h"
#include "platform/NotificationCenter.h"
#include "platform/StandardPaths.h"
#include "platform/UserDefaults.h"
#include "platform/audiounits/AudioComponentRegistry.h"
#include "platform/plugins/LV2Catalogue.h"
#include "platform/plugins/LV2EffectUnit.h"

#include <QDir>
#include <QPointer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iterator>
#include <utility>

namespace {

constexpr UInt32 kMaxRequestFrames = 32768;
// The menu's own entries: a preset of either name would stand for them.
const QStringList kReservedNames{QStringLiteral("None"), QStringLiteral("Custom")};
constexpr qsizetype kMaximumFileNameBytes = 255;

QVariantList reversed(QVariantList list)
{
    std::reverse(list.begin(), list.end());
    return list;
}

Error presetLoadError(const QString& failureReason)
{
    return Error(kZEPAudioGraphErrorDomain, ZEPAUConfigurationController::kPresetLoadErrorCode,
                 ZEPAUConfigurationController::PresetLoadErrorDescription, failureReason);
}

UInt32 codeOf(const QVariantMap& entry, const char* key, const char* alternativeKey)
{
    const QVariant value = entry.contains(QLatin1String(alternativeKey)) ? entry.value(QLatin1String(alternativeKey))
                                                                         : entry.value(QLatin1String(key));
    return UInt32(value.toLongLong());
}

// Whether the unit a stored entry names can be made here at all: a plugin the catalogue
// offers, or a kind of unit the registry knows.
bool isInstalled(const QVariantMap& entry)
{
    const QString uri = entry.value(QStringLiteral("uri")).toString();
    if (!uri.isEmpty())
        return LV2EffectUnit::componentDescriptionForURI(uri, nullptr);
    LV2EffectUnit::registerEffectsOnce();
    const AudioComponentDescription kind{codeOf(entry, "type", "componentType"),
                                         codeOf(entry, "subtype", "componentSubType"),
                                         codeOf(entry, "manufacturer", "componentManufacturer"), 0, 0};
    return kind.componentType != 0 && !AudioComponentRegistry::find(kind).isEmpty();
}

// A stored entry as the user knows it: its name and the plugin's address, whichever it has. The
// name is the catalogue's for an effect it offers; a stored one is the name of the effect's
// settings, "Untitled" (no name of the effect at all) until the user named them.
QString describeUnit(const QVariantMap& entry)
{
    const QString uri = entry.value(QStringLiteral("uri")).toString();
    const LV2PluginInfo* offered =
        !uri.isEmpty() && LV2Catalogue::hasShared() ? LV2Catalogue::shared().effectWithURI(uri) : nullptr;
    QString name = offered ? offered->componentName() : entry.value(QStringLiteral("name")).toString();
    if (name == QLatin1String("Untitled"))
        name.clear();
    if (!name.isEmpty() && !uri.isEmpty())
        return QStringLiteral("\u201c%1\u201d (%2)").arg(name, uri);
    if (!name.isEmpty())
        return QStringLiteral("\u201c%1\u201d").arg(name);
    if (!uri.isEmpty())
        return uri;
    return QStringLiteral("the effect of codes %1, %2, %3")
        .arg(codeOf(entry, "type", "componentType"))
        .arg(codeOf(entry, "subtype", "componentSubType"))
        .arg(codeOf(entry, "manufacturer", "componentManufacturer"));
}

// An effect given up at an earlier start, as it was named then, with its bundle.
QString describeGivenUp(const ZEPAUChainCrashGuard::Unfinished& effect)
{
    QString line = QStringLiteral("\u201c%1\u201d").arg(effect.name);
    if (!effect.bundlePath.isEmpty())
        line += QStringLiteral(" (plug-in bundle %1)").arg(effect.bundlePath);
    return line;
}

// Why effects of a preset did not load: how many, then which were given up at an earlier
// start (their bundles left out since), which are not among the effects here and which are but
// could not be started.
QString failedUnitsReason(const QVariantList& failed, qsizetype units,
                          const std::vector<ZEPAUChainCrashGuard::Unfinished>& givenUp,
                          const std::function<bool(const QVariantMap&)>& installed = isInstalled)
{
    QString reason;
    if (failed.size() == 1)
        reason = QStringLiteral("One effect of this preset could not be loaded.");
    else if (failed.size() == units)
        reason = QStringLiteral("No effects of this preset could be loaded.");
    else
        reason = QStringLiteral("%1 effects of this preset could not be loaded.").arg(failed.size());
    QStringList leftOut, missing, refused;
    for (const QVariant& entry : failed) {
        const QString uri = entry.toMap().value(QStringLiteral("uri")).toString();
        const auto given = std::find_if(givenUp.begin(), givenUp.end(), [&](const auto& e) { return e.uri == uri; });
        if (!uri.isEmpty() && given != givenUp.end())
            leftOut.append(describeGivenUp(*given));
        else
            (installed(entry.toMap()) ? refused : missing).append(describeUnit(entry.toMap()));
    }
    if (!leftOut.isEmpty())
        reason += QStringLiteral(" Not made within %1 seconds at an earlier start, and left out until their plug-in "
                                 "bundles change: %2.")
                      .arg(QString::number(ZEPAUChainMaker::kMakingLimit), leftOut.join(QStringLiteral(", ")));
    if (!missing.isEmpty())
        reason += QStringLiteral(" Not among the installed effects: %1.").arg(missing.join(QStringLiteral(", ")));
    if (!refused.isEmpty())
        reason += QStringLiteral(" Installed, but could not be started with the preset's settings: %1.")
                      .arg(refused.join(QStringLiteral(", ")));
    return reason;
}

// Why a preset could not be written, for the error of a failed save.
QString saveFailureReason(int errorNumber, const QString& folder, const QString& file)
{
    const QString name = QDir::toNativeSeparators(folder);
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("The disk holding the presets folder \u201c%1\u201d is full.").arg(name);
    case EROFS:
        return QStringLiteral("The presets folder \u201c%1\u201d is on a disk that can only be read.").arg(name);
    case EACCES:
    case EPERM:
        return QStringLiteral("Clipdeck is not allowed to write into the presets folder \u201c%1\u201d.").arg(name);
    case ENOTDIR:
        return QStringLiteral("A file stands where the presets folder \u201c%1\u201d should be.").arg(name);
    case EISDIR:
        return QStringLiteral("A folder stands where the preset\u2019s file \u201c%1\u201d should be.")
            .arg(QDir::toNativeSeparators(file));
    default:
        return QStringLiteral("The presets folder \u201c%1\u201d could not be written: %2.")
            .arg(name, QString::fromLocal8Bit(std::strerror(errorNumber)));
    }
}

qsizetype unitCount(const QVariantList& array)
{
    return std::count_if(array.begin(), array.end(),
                         [](const QVariant& entry) { return !entry.toMap().contains(kZEPAudioGraphIsEnabledKey); });
}

// A preset's list: nothing but dictionaries.
bool isChainList(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList list = value.toList();
    return std::all_of(list.begin(), list.end(),
                       [](const QVariant& entry) { return entry.typeId() == QMetaType::QVariantMap; });
}

} // namespace

std::unique_ptr<ZEPAUConfigurationController> ZEPAUConfigurationController::create(const QString& directory,
                                                                                  Making making)
{
    std::unique_ptr<ZEPAUConfigurationController> controller(new ZEPAUConfigurationController);
    controller->mFolderPath = QFileInfo(directory).absoluteFilePath();
    // A folder that cannot be made now costs neither the selection nor the custom chain: both
    // live in the defaults. A save tries the folder again, and says why it failed.
    if (CKFileWriter::makeFolder(directory) == 0) {
        controller->mFileRef = ZEPFileRef::fileRefWithPath(directory);
        if (!controller->mFileRef || !QFileInfo(directory).isDir())
            return nullptr;
    }
    ZEPAUCrashNotes::install();
    controller->mGivenUp = ZEPAUChainCrashGuard::takeHeldBack();
    if (const std::optional<ZEPAUChainCrashGuard::Unfinished> unfinished = ZEPAUChainCrashGuard::takeUnfinished()) {
        controller->holdBackStoredChain(*unfinished);
        controller->leaveOutEffectsGivenUp(controller->mGivenUp);
    } else {
        controller->leaveOutEffectsGivenUp(controller->mGivenUp);
        QStringList leftOut;
        for (const ZEPAUChainCrashGuard::Unfinished& effect : controller->mGivenUp)
            leftOut.append(effect.uri);
        controller->loadConfigurationFromDefaults(making, leftOut);
    }
    ZEPAUConfigurationController* observer = controller.get();
    NotificationCenter::defaultCenter().addObserver(observer, ApplicationWillTerminateNotification, nullptr,
                                                    [observer](const Notification&) { observer->onQuit(); });
    controller->mObservesTermination = true;
    return controller;
}

ZEPAUConfigurationController::~ZEPAUConfigurationController()
{
    if (mObservesTermination)
        NotificationCenter::defaultCenter().removeObserver(this);
    if (mAudioGraph && mAudioGraph->delegate() == this)
        mAudioGraph->setDelegate(nullptr);
}

void ZEPAUConfigurationController::installAsMasterChainMaker()
{
    CKMasterChainConfiguration::installMaker([](const QString& folder) -> std::unique_ptr<CKMasterChainConfiguration> {
        return create(folder, Making::InTheBackground);
    });
}

std::shared_ptr<ZEPAudioGraph> ZEPAUConfigurationController::sharedAudioGraph()
{
    if (!mAudioGraph) {
        OSStatus status = noErr;
        std::shared_ptr<ZEPAudioGraph> graph = ZEPAudioGraph::create(&status);
        if (!graph)
            qFatal("The master effects chain could not be built (status %d).", int(status));
        graph->setTracksOutOfData(false);
        // Every node of the chain hears its unit's parameters from the moment it is made: the
        // graph makes its nodes again whenever its list changes, and a node made without the
        // action would let parameter edits go unheard (and unstored).
        graph->setGraphNodeClass([self = QPointer<ZEPAUConfigurationController>(this)](AUNode node, AUGraph* graph) {
            auto made = std::make_shared<ZEPAUEventListenerGraphNode>(node, graph);
            if (self)
                self->listenTo(*made);
            return std::shared_ptr<ZEPAudioGraphNode>(std::move(made));
        });
        graph->setDelegate(this);
        graph->setMaxRequestFrames(kMaxRequestFrames);
        mAudioGraph = std::move(graph);
        if (!mLoading && !mStoredChainHeldBack)
            loadConfigurationWithName(mSelectedPresetName);
    }
    return mAudioGraph;
}

// Presets -------------------------------------------------------------------------------------

bool ZEPAUConfigurationController::isAcceptablePresetName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/')) ||
        name.contains(QChar(0)) || kReservedNames.contains(name))
        return false;
    // The file's whole name must fit the file system's limit.
    return (name + QLatin1Char('.') + FileExtension).toUtf8().size() <= kMaximumFileNameBytes;
}

QString ZEPAUConfigurationController::pathWithName(const QString& name) const
{
    if (mFolderPath.isEmpty() || !isAcceptablePresetName(name))
        return QString();
    return mFolderPath + QLatin1Char('/') + name + QLatin1Char('.') + FileExtension;
}

bool ZEPAUConfigurationController::configurationExistsWithName(const QString& name) const
{
    const QString path = pathWithName(name);
    return !path.isEmpty() && QFileInfo(path).exists() && !QFileInfo(path).isDir();
}

QStringList ZEPAUConfigurationController::configurationNames() const
{
    QStringList names;
    if (mFolderPath.isEmpty())
        return names;
    const QString suffix = QLatin1Char('.') + FileExtension;
    // As the folder lists them: users' stored order is the folder's, not ours.
    const QStringList entries = QDir(mFolderPath).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& entry : entries) {
        if (entry.endsWith(suffix) && entry.size() > suffix.size())
            names.append(entry.left(entry.size() - suffix.size()));
    }
    return names;
}

bool ZEPAUConfigurationController::removeCurrentConfiguration()
{
    if (mSelectedPresetName.isEmpty())
        return false;
    const QString path = pathWithName(mSelectedPresetName);
    return !path.isEmpty() && QFile::remove(path);
}

Error ZEPAUConfigurationController::chainHeldBackError(const QString& unfinishedName, const QString& unfinishedBundle,
                                                     bool running)
{
    QString reason = (running ? QStringLiteral("Clipdeck ended while the effect \u201c%1\u201d of the chain ran. The "
                                               "chain is kept as it was saved.")
                              : QStringLiteral("Clipdeck ended while it was making the effect \u201c%1\u201d of the "
                                               "chain. The chain is kept as it was saved."))
                         .arg(unfinishedName);
    if (!unfinishedBundle.isEmpty())
        reason += QStringLiteral(" The next start plays it without \u201c%1\u201d, which is left out until its "
                                 "plug-in bundle (%2) changes.")
                      .arg(unfinishedName, unfinishedBundle);
    return Error(kZEPAudioGraphErrorDomain, kPresetLoadErrorCode, ChainHeldBackDescription, reason);
}

void ZEPAUConfigurationController::holdBackStoredChain(const ZEPAUChainCrashGuard::Unfinished& unfinished)
{
    mStoredChainHeldBack = true;
    mSelectedPresetName.clear();
    audioGraph(); // an empty chain: a graph made while the stored chain is held back loads nothing
    if (!unfinished.bundlePath.isEmpty())
        LV2Catalogue::leaveOutBundle(unfinished.bundlePath,
                                     (unfinished.running ? QStringLiteral("Clipdeck ended while its effect \u201c%1\u201d "
                                                                          "ran in the effects chain.")
                                                         : QStringLiteral("Clipdeck ended while it was making its effect "
                                                                          "\u201c%1\u201d for the effects chain."))
                                         .arg(unfinished.name));
    report(chainHeldBackError(unfinished.name, unfinished.bundlePath, unfinished.running), nullptr);
}

Error ZEPAUConfigurationController::effectsLeftOutError(const std::vector<ZEPAUChainCrashGuard::Unfinished>& effects,
                                                        bool notMadeNow, int notKept)
{
    QStringList lines;
    for (const ZEPAUChainCrashGuard::Unfinished& effect : effects)
        lines.append(describeGivenUp(effect));
    const auto earlier = size_t(std::count_if(effects.begin(), effects.end(), [](const auto& e) { return e.earlier; }));
    QString when = QStringLiteral("the last start or an earlier one");
    if (earlier == 0)
        when = QStringLiteral("the last start");
    else if (earlier == effects.size())
        when = QStringLiteral("an earlier start");
    const QString seconds = QString::number(ZEPAUChainMaker::kMakingLimit);
    const QString nextStart =
        notKept == 0
            ? QStringLiteral("From the next start they are left out until their plug-in bundles change.")
            : QStringLiteral("They could not be noted in the folder “%1” (%2), so the next start tries them "
                             "again.")
                  .arg(QDir::toNativeSeparators(StandardPaths::preferencesFolder()),
                       QString::fromLocal8Bit(std::strerror(notKept)));
    const QString reason =
        notMadeNow
            ? QStringLiteral("These effects were not made within %1 seconds, and the chain plays without them: %2. "
                             "Sounds pressed while it was made played once the rest of the chain was in, if that was within "
                             "3 seconds of their press (the others were let go). %3 The "
                             "chain keeps them in their places, with their settings.")
                  .arg(seconds, lines.join(QStringLiteral(", ")), nextStart)
            : QStringLiteral("These effects were not made within %1 seconds at %2, and are left out until their "
                             "plug-in bundles change: %3. The chain plays without them and keeps them in their "
                             "places, with their settings.")
                  .arg(seconds, when, lines.join(QStringLiteral(", ")));
    return Error(kZEPAudioGraphErrorDomain, kPresetLoadErrorCode, EffectsLeftOutDescription, reason);
}

void ZEPAUConfigurationController::leaveOutEffectsGivenUp(const std::vector<ZEPAUChainCrashGuard::Unfinished>& effects)
{
    // Those given up before the last start are left out already: they are named when the
    // chain that is made lacks them.
    std::vector<ZEPAUChainCrashGuard::Unfinished> lastRun;
    std::copy_if(effects.begin(), effects.end(), std::back_inserter(lastRun), [](const auto& e) { return !e.earlier; });
    if (lastRun.empty())
        return;
    for (const ZEPAUChainCrashGuard::Unfinished& effect : lastRun) {
        if (!effect.bundlePath.isEmpty())
            LV2Catalogue::leaveOutBundle(effect.bundlePath,
                                         QStringLiteral("Its effect \u201c%1\u201d was not made within %2 seconds for "
                                                        "the effects chain.")
                                             .arg(effect.name, QString::number(ZEPAUChainMaker::kMakingLimit)));
    }
    report(effectsLeftOutError(lastRun, false), nullptr);
}

void ZEPAUConfigurationController::setPresetName(const QString& name)
{
    // A chosen preset (or "None") replaces a chain held back, or one still being made; only a
    // custom chain keeps it.
    if (!name.isEmpty()) {
        mStoredChainHeldBack = false;
        dropChainMaking();
        mUnmadeEffects.clear();
    }
    mSelectedPresetName = name;
    saveConfigurationToDefaults();
    mAutosave.changed();
    if (mDelegate)
        mDelegate->didChangeToConfigurationWithName(this, name);
    emit selectionChanged(name);
}

void ZEPAUConfigurationController::markAsCustom()
{
    // The chain first, then the selection: a kill between the two writes finds the preset
    // still selected, never "no preset" with a custom chain older than this one.
    if (!mSelectedPresetName.isEmpty() && !mStoredChainHeldBack)
        saveCurrentConfigurationWithName(QString());
    setPresetName(QString());
}

void ZEPAUConfigurationController::saveConfigurationToDefaults()
{
    if (mStoredChainHeldBack)
        return;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    if (mSelectedPresetName.isEmpty())
        defaults.removeObjectForKey(SelectedPresetKey);
    else
        defaults.setObject(mSelectedPresetName, SelectedPresetKey);
}

void ZEPAUConfigurationController::loadConfigurationFromDefaults(Making making, const QStringList& leftOut)
{
    mSelectedPresetName.clear();
    loadConfiguration(UserDefaults::standardUserDefaults().stringForKey(SelectedPresetKey), nullptr, false, making,
                      leftOut);
}

void ZEPAUConfigurationController::onQuit()
{
    mAutosave.cancel();
    writeChangedChain();
    if (mChainMaker)
        mChainMaker->stop();
    mCatalogueScanHeld = false; // the catalogue stops at the end too
}

void ZEPAUConfigurationController::saveCustomConfigurationToDefaults()
{
    if (mStoredChainHeldBack)
        return;
    if (!mSelectedPresetName.isEmpty())
        UserDefaults::standardUserDefaults().removeObjectForKey(CustomChainKey);
    else
        saveCurrentConfigurationWithName(QString());
}

void ZEPAUConfigurationController::writeChangedChain()
{
    // The chain as loaded stands in the defaults already, in the words it was stored in.
    const bool asLoaded = mSelectedPresetName.isEmpty() && mChainAsLoaded && arrayToStore() == *mChainAsLoaded;
    if (!asLoaded)
        saveCustomConfigurationToDefaults();
}

void ZEPAUConfigurationController::resetGraphNodes()
{
    // Made again from what is stored, the chain would try the effects it left out: on this
    // thread, one given up at this start could hold the program for good.
    if (mStoredChainHeldBack || mStoredChainLacksEffects)
        return;
    const QString name = mSelectedPresetName;
    mSelectedPresetName.clear();
    loadConfiguration(name, nullptr, true);
}

void ZEPAUConfigurationController::didFinishLaunching()
{
    ZEPAudioUnits& units = ZEPAudioUnits::sharedAudioUnits();
    // The catalogue reads every installed plug-in once the stored chain is in place: the
    // chain's read of its own never waits behind that.
    if (isMakingStoredChain())
        units.holdScan();
    ZEPAudioUnits::setUpAtLaunch(units); // no scan of its own while it is held
    mCatalogueScanHeld = units.holdsScan();
}

void ZEPAUConfigurationController::report(const Error& error, Error* out) const
{
    if (out)
        *out = error;
    CKPlaybackHost::current().presentError(error);
}

std::optional<QVariantList> ZEPAUConfigurationController::readStoredArray(const QString& name,
                                                                          Error* unreadable) const
{
    if (name.isEmpty()) {
        const QVariant custom = UserDefaults::standardUserDefaults().objectForKey(CustomChainKey);
        if (!isChainList(custom))
            return std::nullopt;
        return custom.toList();
    }
    if (!configurationExistsWithName(name))
        return std::nullopt;
    Error error;
    const std::optional<QVariant> root = KeyedArchive::unarchiveObjectWithFile(pathWithName(name), &error);
    if (!root || !isChainList(*root)) {
        *unreadable = presetLoadError(QStringLiteral("The preset \"%1\" is damaged or not a preset: %2")
                                          .arg(name, root ? QStringLiteral("it holds no list of effects.")
                                                          : error.description()));
        return std::nullopt;
    }
    return root->toList();
}

bool ZEPAUConfigurationController::loadConfiguration(const QString& name, Error* error, bool rebuilding,
                                                     Making making, const QStringList& leftOut)
{
    if (!name.isEmpty() && name == mSelectedPresetName)
        return true;
    Error unreadable;
    const std::optional<QVariantList> stored = readStoredArray(name, &unreadable);
    if (unreadable) {
        report(unreadable, error);
        return false;
    }
    setPresetName(name);
    mLoading = true;
    NotificationCenter::defaultCenter().post(kZEPAUConfigurationWillChangeNotification, audioGraph());
    mLoading = false;
    // Stored last node first: reversed, the nodes stand in chain order after the enabled entry.
    std::optional<QVariantList> array = stored ? reversed(*stored) : mNodeArray;
    if (mDelegate)
        array = mDelegate->willLoadArrayOfGraphNodes(this, std::move(array));
    if (!array)
        return true;
    const QVariantList asStored = *array;
    // Effects left out (named already) are not made; the chain's writes keep them (asStored).
    std::vector<ZEPAUChainCrashGuard::Unfinished> earlierLeftOut;
    mStoredChainLacksEffects = array->removeIf([&](const QVariant& element) {
        const QString uri = element.toMap().value(QStringLiteral("uri")).toString();
        if (uri.isEmpty() || !leftOut.contains(uri))
            return false;
        const auto sameURI = [&](const ZEPAUChainCrashGuard::Unfinished& e) { return e.uri == uri; };
        const auto given = std::find_if(mGivenUp.begin(), mGivenUp.end(), sameURI);
        if (given != mGivenUp.end() && given->earlier &&
            std::none_of(earlierLeftOut.begin(), earlierLeftOut.end(), sameURI))
            earlierLeftOut.push_back(*given);
        return true;
    }) > 0;
    if (!earlierLeftOut.empty())
        report(effectsLeftOutError(earlierLeftOut, false), nullptr);
    if (making == Making::InTheBackground &&
        std::any_of(array->begin(), array->end(),
                    [](const QVariant& element) { return ZEPAUChainMaker::isUnitElement(element.toMap()); })) {
        startChainMaking(*array, asStored, name);
        return true;
    }
    Error failure;
    const bool made = applyChain(*array, asStored, &failure);
    // Only the custom chain read from the defaults is there as loaded.
    mChainAsLoaded.reset();
    if (name.isEmpty() && stored)
        mChainAsLoaded = arrayToStore();
    if (made) {
        updateNodeArray();
        return true;
    }
    return reportLoadFailure(name, failure, error, rebuilding);
}

bool ZEPAUConfigurationController::reportLoadFailure(const QString& name, const Error& failure, Error* error,
                                                     bool rebuilding)
{
    if (failure) {
        // The same chain made again (the output's start rebuilds the one loaded before it)
        // fails as it did: one message says so.
        const bool toldBefore =
            rebuilding && mToldFailurePreset == name && mToldFailureReason == failure.localizedFailureReason;
        mToldFailurePreset = name;
        mToldFailureReason = failure.localizedFailureReason;
        if (!toldBefore)
            report(failure, error);
        else if (error)
            *error = failure;
        return false;
    }
    mToldFailureReason.clear();
    return true;
}

bool ZEPAUConfigurationController::applyChain(const QVariantList& array, const QVariantList& stored, Error* error)
{
    dropChainMaking();
    mNodeArray = array;
    ZEPAudioGraph* graph = audioGraph();
    Error graphError;
    // An output paused by the user stays paused: only one that plays is paused around the change.
    const bool pause = mPlayer && mPlayer->isPlaying() && !mPlayer->isPaused();
    if (pause)
        mPlayer->pause();
    {
        const ZEPAUChainCrashGuard guard;
        graph->setWithArray(array, &graphError);
    }
    if (pause)
        mPlayer->resume();
    const QVariantList failed = graphError.userInfo.value(kZEPAudioGraphAudioUnitsFailedToLoadKey).toList();
    keepUnmadeEffects(stored, ZEPAUUnmadeEffects::without(array, failed));
    bool result = true;
    if (!failed.isEmpty()) {
        if (error)
            *error = presetLoadError(failedUnitsReason(failed, unitCount(array), mGivenUp));
        result = false;
    }
    updateNodeArray();
    NotificationCenter::defaultCenter().post(kZEPAUConfigurationDidChangeNotification, graph);
    return result;
}

void ZEPAUConfigurationController::keepUnmadeEffects(const QVariantList& stored, const QVariantList& made)
{
    std::vector<AUNode> nodes;
    for (const auto& node : audioGraph()->nodes())
        nodes.push_back(node->node());
    mUnmadeEffects.keep(stored, made, nodes);
}

QVariantList ZEPAUConfigurationController::arrayToStore()
{
    ZEPAudioGraph* graph = audioGraph();
    std::vector<std::shared_ptr<ZEPAudioGraphNode>> nodes = graph->nodes();
    if (!nodes.empty() && mDelegate)
        nodes = mDelegate->willSaveArrayOfGraphNodes(this, std::move(nodes));
    QVariantList chain;
    std::vector<AUNode> chainNodes;
    for (const auto& node : nodes) {
        const QVariantMap properties = node->serializableProperties();
        if (!properties.isEmpty()) {
            chain.append(properties);
            chainNodes.push_back(node->node());
        }
    }
    mUnmadeEffects.placeInto(chain, chainNodes);
    QVariantList array = reversed(std::move(chain));
    array.append(QVariantMap{{kZEPAudioGraphIsEnabledKey, graph->enabled()}});
    return array;
}

bool ZEPAUConfigurationController::saveCurrentConfigurationWithName(const QString& name, Error* error)
{
    if (name.isEmpty()) {
        UserDefaults::standardUserDefaults().setObject(arrayToStore(), CustomChainKey);
        mChainAsLoaded.reset(); // the defaults no longer hold the chain as it was loaded
        return true;
    }
    const QString path = pathWithName(name);
    if (path.isEmpty())
        return false;
    const std::optional<QByteArray> archive = KeyedArchive::archivedDataWithRootObject(arrayToStore());
    int failure = archive ? CKFileWriter::makeFolder(mFolderPath) : EINVAL;
    if (failure == 0)
        failure = CKFileWriter::writeAtomically(path, *archive, CKFileWriter::Flush::No);
    if (failure != 0) {
        // The chain and the selection stay as they were: an unsaved chain is still stored
        // as the custom one.
        report(Error(Error::POSIXDomain, failure, QStringLiteral("The preset \"%1\" could not be saved.").arg(name),
                     saveFailureReason(failure, mFolderPath, path)),
               error);
        return false;
    }
    if (!mFileRef)
        mFileRef = ZEPFileRef::fileRefWithPath(mFolderPath);
    // The chain stays as it is under its new name, the effects it could not make with it.
    const ZEPAUUnmadeEffects unmade = mUnmadeEffects;
    setPresetName(name);
    mUnmadeEffects = unmade;
    return loadConfigurationWithName(name, error);
}

// The chain -----------------------------------------------------------------------------------

bool ZEPAUConfigurationController::canAddAudioUnit(const QVariantMap& unit)
{
    const QVariant type = unit.value(QStringLiteral("type"));
    if (type.toLongLong() != qlonglong(FourCC("aufc")))
        return true;
    for (const auto& node : audioGraph()->nodes()) {
        if (node->properties().value(QStringLiteral("type")) == type)
            return false;
    }
    return true;
}

std::shared_ptr<ZEPAudioGraphNode> ZEPAUConfigurationController::addNodeWithDictionary(const QVariantMap& unit)
{
    if (!canAddAudioUnit(unit))
        return nullptr;
    mStoredChainHeldBack = false; // the user builds a chain of their own
    dropChainMaking();
    std::shared_ptr<ZEPAudioGraphNode> node = audioGraph()->addNodeWithDictionary(unit);
    if (!node)
        return nullptr;
    updateNodeArray();
    markAsCustom();
    return node;
}

void ZEPAUConfigurationController::updateNodeArray()
{
    ZEPAudioGraph* graph = audioGraph();
    mNodeArray = graph->serializableArray();
    for (const auto& node : graph->nodes()) {
        if (auto* listening = dynamic_cast<ZEPAUEventListenerGraphNode*>(node.get()))
            listenTo(*listening);
    }
}

void ZEPAUConfigurationController::listenTo(ZEPAUEventListenerGraphNode& node)
{
    node.setTarget(this);
    node.setAction([this](ZEPAUEventListenerGraphNode*) { markAsCustom(); });
}

void ZEPAUConfigurationController::audioGraphUpdated(ZEPAudioGraph* graph)
{
    mAutosave.changed(); // an effect added, removed or moved, from whatever view
    NotificationCenter::defaultCenter().post(kZEPAUConfigurationDidChangeNotification, graph);
}

void ZEPAUConfigurationController::audioGraphWillMakeUnit(ZEPAudioGraph*, const QVariantMap& element)
{
    ZEPAUChainCrashGuard::willMake(element);
}

void ZEPAUConfigurationController::audioGraphAddsUnit(ZEPAudioGraph*, AudioUnit* unit)
{
    if (auto* effect = dynamic_cast<LV2EffectUnit*>(unit))
        effect->setRunNote(ZEPAUChainCrashGuard::runNote(effect->plugin()));
}

// Making in the background ------------------------------------------------------------------------

void ZEPAUConfigurationController::startChainMaking(const QVariantList& array, const QVariantList& stored,
                                                   const QString& name)
{
    mNodeArray = array;
    mStoredChainInMaking = stored;
    mUnmadeEffects.clear();
    mStoredChainHeldBack = true; // nothing of the chain is stored until it is made
    mChainMaker = std::make_unique<ZEPAUChainMaker>(
        array, [this, name](ZEPAUChainMaker::Made made) { chainMade(name, std::move(made)); },
        [this](const ZEPAUChainCrashGuard::Unfinished& effect) { effectGivenUp(effect); });
}

void ZEPAUConfigurationController::chainMade(const QString& name, ZEPAUChainMaker::Made made)
{
    // The chain's plug-ins are the catalogue's until it has read them all: what the main
    // thread makes of them (the output's start makes the chain again) reads nothing anew.
    if (made.scan && LV2Catalogue::adoptShared(std::move(*made.scan)))
        LV2EffectUnit::registerEffects();
    if (std::exchange(mCatalogueScanHeld, false))
        ZEPAudioUnits::sharedAudioUnits().releaseScan();
    ZEPAudioGraph* graph = audioGraph();
    // No plug-in code runs here and a render takes the new chain whole: sounds that play
    // already (the board answers from the start) go on without a pause.
    Error graphError;
    graph->setWithMadeUnits(made.array, std::move(made.units), &graphError);
    const QVariantList failed = graphError.userInfo.value(kZEPAudioGraphAudioUnitsFailedToLoadKey).toList();
    keepUnmadeEffects(std::exchange(mStoredChainInMaking, {}), ZEPAUUnmadeEffects::without(made.array, failed));
    mStoredChainHeldBack = false; // the effects not made are kept for the chain's writes
    updateNodeArray();
    mChainAsLoaded.reset();
    if (name.isEmpty())
        mChainAsLoaded = arrayToStore();
    NotificationCenter::defaultCenter().post(kZEPAUConfigurationDidChangeNotification, graph);
    if (mDelegate)
        mDelegate->didChangeToConfigurationWithName(this, mSelectedPresetName);
    // The presses that waited for the chain play through it now.
    chainCameIntoPlace();
    if (failed.isEmpty())
        return;
    const QVariantList notInstalled = made.notInstalled;
    const auto installed = [&](const QVariantMap& entry) { return !notInstalled.contains(entry); };
    reportLoadFailure(name, presetLoadError(failedUnitsReason(failed, unitCount(made.array), mGivenUp, installed)),
                      nullptr, false);
}

void ZEPAUConfigurationController::effectGivenUp(const ZEPAUChainCrashGuard::Unfinished& effect)
{
    const int notKept = ZEPAUChainCrashGuard::holdBack(effect);
    mStoredChainLacksEffects = true;
    report(effectsLeftOutError({effect}, true, notKept), nullptr);
}

void ZEPAUConfigurationController::dropChainMaking()
{
    if (mChainMaker && mChainMaker->isMaking()) {
        mChainMaker->drop();
        // The chain that replaces it is in place once the caller has made it: the presses that
        // waited are made then.
        QMetaObject::invokeMethod(this, [this] { chainCameIntoPlace(); }, Qt::QueuedConnection);
    } else if (mChainMaker) {
        mChainMaker->drop();
    }
    // The catalogue waited for the chain: it reads the plug-ins now.
    if (std::exchange(mCatalogueScanHeld, false))
        ZEPAudioUnits::sharedAudioUnits().releaseScan();
}
