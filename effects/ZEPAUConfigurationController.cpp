#include "effects/ZEPAUConfigurationController.h"

#include "effects/ZEPAUChainCrashGuard.h"
#include "effects/ZEPAUEventListenerGraphNode.h"
#include "effects/ZEPAudioUnits.h"

#include "audio/engine/ZEPAudioPlayer.h"
#include "clipdeck/CKPlaybackHost.h"
#include "platform/ApplicationNotifications.h"
#include "platform/KeyedArchive.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/plugins/LV2Catalogue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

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

std::unique_ptr<ZEPAUConfigurationController> ZEPAUConfigurationController::create(const QString& directory)
{
    std::unique_ptr<ZEPAUConfigurationController> controller(new ZEPAUConfigurationController);
    if (!QDir().mkpath(directory))
        return controller;
    controller->mFileRef = ZEPFileRef::fileRefWithPath(directory);
    if (!controller->mFileRef || !QFileInfo(directory).isDir())
        return nullptr;
    if (const std::optional<ZEPAUChainCrashGuard::Unfinished> unfinished = ZEPAUChainCrashGuard::takeUnfinished())
        controller->holdBackStoredChain(unfinished->name, unfinished->bundlePath);
    else
        controller->loadConfigurationFromDefaults();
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
    CKMasterChainConfiguration::installMaker(
        [](const QString& folder) -> std::unique_ptr<CKMasterChainConfiguration> { return create(folder); });
}

std::shared_ptr<ZEPAudioGraph> ZEPAUConfigurationController::sharedAudioGraph()
{
    if (!mAudioGraph) {
        OSStatus status = noErr;
        std::shared_ptr<ZEPAudioGraph> graph = ZEPAudioGraph::create(&status);
        if (!graph)
            qFatal("The master effects chain could not be built (status %d).", int(status));
        graph->setTracksOutOfData(false);
        graph->setGraphNodeClass(ZEPAudioGraphNode::nodeClass<ZEPAUEventListenerGraphNode>());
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
    if (!mFileRef || !isAcceptablePresetName(name))
        return QString();
    return mFileRef->path() + QLatin1Char('/') + name + QLatin1Char('.') + FileExtension;
}

bool ZEPAUConfigurationController::configurationExistsWithName(const QString& name) const
{
    const QString path = pathWithName(name);
    return !path.isEmpty() && QFileInfo(path).exists() && !QFileInfo(path).isDir();
}

QStringList ZEPAUConfigurationController::configurationNames() const
{
    QStringList names;
    if (!mFileRef)
        return names;
    const QString suffix = QLatin1Char('.') + FileExtension;
    // As the folder lists them: users' stored order is the folder's, not ours.
    const QStringList entries = QDir(mFileRef->path()).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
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

Error ZEPAUConfigurationController::chainHeldBackError(const QString& unfinishedName, const QString& unfinishedBundle)
{
    QString reason = QStringLiteral("Clipdeck ended while it was making the effect \u201c%1\u201d of the chain. The chain "
                                    "is kept as it was saved.")
                         .arg(unfinishedName);
    if (!unfinishedBundle.isEmpty())
        reason += QStringLiteral(" The next start plays it without \u201c%1\u201d, which is left out until its "
                                 "plug-in bundle (%2) changes.")
                      .arg(unfinishedName, unfinishedBundle);
    return Error(kZEPAudioGraphErrorDomain, kPresetLoadErrorCode, ChainHeldBackDescription, reason);
}

void ZEPAUConfigurationController::holdBackStoredChain(const QString& unfinishedName, const QString& unfinishedBundle)
{
    mStoredChainHeldBack = true;
    mSelectedPresetName.clear();
    audioGraph(); // an empty chain: a graph made while the stored chain is held back loads nothing
    if (!unfinishedBundle.isEmpty())
        LV2Catalogue::leaveOutBundle(unfinishedBundle, QStringLiteral("Clipdeck ended while it was making its effect "
                                                                      "\u201c%1\u201d for the effects chain.")
                                                           .arg(unfinishedName));
    report(chainHeldBackError(unfinishedName, unfinishedBundle), nullptr);
}

void ZEPAUConfigurationController::setPresetName(const QString& name)
{
    // A chosen preset (or "None") replaces a chain held back; only a custom chain keeps it.
    if (!name.isEmpty())
        mStoredChainHeldBack = false;
    mSelectedPresetName = name;
    saveConfigurationToDefaults();
    if (mDelegate)
        mDelegate->didChangeToConfigurationWithName(this, name);
    emit selectionChanged(name);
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
    defaults.synchronize();
}

void ZEPAUConfigurationController::loadConfigurationFromDefaults()
{
    mSelectedPresetName.clear();
    loadConfigurationWithName(UserDefaults::standardUserDefaults().stringForKey(SelectedPresetKey));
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

void ZEPAUConfigurationController::resetGraphNodes()
{
    if (mStoredChainHeldBack)
        return;
    const QString name = mSelectedPresetName;
    mSelectedPresetName.clear();
    loadConfigurationWithName(name);
}

void ZEPAUConfigurationController::didFinishLaunching() { ZEPAudioUnits::setUpAtLaunch(ZEPAudioUnits::sharedAudioUnits()); }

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

bool ZEPAUConfigurationController::loadConfigurationWithName(const QString& name, Error* error)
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
    Error failure;
    if (setArrayOfNodes(*array, &failure)) {
        updateNodeArray();
        return true;
    }
    if (failure) {
        report(failure, error);
        return false;
    }
    return true;
}

bool ZEPAUConfigurationController::setArrayOfNodes(const QVariantList& array, Error* error)
{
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
    bool result = true;
    if (!failed.isEmpty()) {
        const qsizetype units = std::count_if(array.begin(), array.end(), [](const QVariant& entry) {
            return !entry.toMap().contains(kZEPAudioGraphIsEnabledKey);
        });
        QString reason;
        if (failed.size() == 1)
            reason = QStringLiteral("One Audio Unit from this preset could not be loaded for an unknown reason.");
        else if (failed.size() == units)
            reason = QStringLiteral("No Audio Units from this preset could be loaded for an unknown reason.");
        else
            reason = QStringLiteral("%1 Audio Units from this preset could not be loaded.").arg(failed.size());
        if (error)
            *error = presetLoadError(reason);
        result = false;
    }
    updateNodeArray();
    NotificationCenter::defaultCenter().post(kZEPAUConfigurationDidChangeNotification, graph);
    return result;
}

QVariantList ZEPAUConfigurationController::arrayToStore()
{
    ZEPAudioGraph* graph = audioGraph();
    std::vector<std::shared_ptr<ZEPAudioGraphNode>> nodes = graph->nodes();
    if (!nodes.empty() && mDelegate)
        nodes = mDelegate->willSaveArrayOfGraphNodes(this, std::move(nodes));
    QVariantList array;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        const QVariantMap properties = (*it)->serializableProperties();
        if (!properties.isEmpty())
            array.append(properties);
    }
    array.append(QVariantMap{{kZEPAudioGraphIsEnabledKey, graph->enabled()}});
    return array;
}

bool ZEPAUConfigurationController::saveCurrentConfigurationWithName(const QString& name, Error* error)
{
    if (name.isEmpty()) {
        UserDefaults::standardUserDefaults().setObject(arrayToStore(), CustomChainKey);
        return true;
    }
    const QString path = pathWithName(name);
    if (path.isEmpty())
        return false;
    Error writeError;
    if (!KeyedArchive::archiveRootObjectToFile(arrayToStore(), path, &writeError)) {
        Error failure(writeError.domain, writeError.code,
                      QStringLiteral("The preset \"%1\" could not be saved.").arg(name),
                      QStringLiteral("%1 could not be written: %2").arg(path, writeError.description()));
        report(failure, error);
        return false;
    }
    setPresetName(name);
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
        if (auto* listening = dynamic_cast<ZEPAUEventListenerGraphNode*>(node.get())) {
            listening->setTarget(this);
            listening->setAction([this](ZEPAUEventListenerGraphNode*) { markAsCustom(); });
        }
    }
}

void ZEPAUConfigurationController::audioGraphUpdated(ZEPAudioGraph* graph)
{
    NotificationCenter::defaultCenter().post(kZEPAUConfigurationDidChangeNotification, graph);
}

void ZEPAUConfigurationController::audioGraphWillMakeUnit(ZEPAudioGraph*, const QVariantMap& element)
{
    ZEPAUChainCrashGuard::willMake(element);
}
