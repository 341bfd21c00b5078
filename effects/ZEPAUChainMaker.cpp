#include "effects/ZEPAUChainMaker.h"

#include "effects/ZEPAudioUnits.h"

#include "audio/engine/ZEPAudioGraphNode.h"
#include "audio/engine/ZEPAudioUnitUtils.h"
#include "clipdeck/CKPlaybackHost.h"
#include "platform/MainThread.h"
#include "platform/ThreadName.h"
#include "platform/audiounits/AudioComponentRegistry.h"
#include "platform/plugins/LV2Catalogue.h"
#include "platform/plugins/LV2EffectUnit.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

const QString kURI = QStringLiteral("uri");

UInt32 codeOf(const QVariantMap& element, const char* key)
{
    return UInt32(element.value(QLatin1String(key)).toLongLong());
}

// The plug-in of the scan that an element names: by its address, else by its codes.
const LV2PluginInfo* pluginOf(const LV2CatalogueScan& scan, const QVariantMap& element)
{
    const QString uri = element.value(kURI).toString();
    for (const LV2PluginInfo& plugin : scan.effects) {
        if (uri.isEmpty() ? plugin.type == codeOf(element, "type") && plugin.subtype == codeOf(element, "subtype") &&
                                plugin.manufacturer == codeOf(element, "manufacturer")
                          : plugin.uri == uri)
            return &plugin;
    }
    return nullptr;
}

// A kind of unit of the platform's own (not a plug-in).
bool isPlatformKind(const QVariantMap& element)
{
    return element.value(kURI).toString().isEmpty() && codeOf(element, "manufacturer") == kAudioUnitManufacturer_System;
}

// The plug-ins the elements to make name: by their addresses, or (an element saved with its
// codes alone) by their subtypes.
LV2WantedPlugins pluginsNamedBy(const QVariantList& array, const QSet<qsizetype>& skipped)
{
    LV2WantedPlugins named;
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QVariantMap element = array[i].toMap();
        if (skipped.contains(i) || !ZEPAUChainMaker::isUnitElement(element) || isPlatformKind(element))
            continue;
        if (const QString uri = element.value(kURI).toString(); !uri.isEmpty())
            named.uris.insert(uri);
        else
            named.subtypes.insert(codeOf(element, "subtype"));
    }
    return named;
}

// The element's unit with its settings in; null when it cannot be made or refuses them. Only
// the platform's own kinds come from the registry: its plug-in kinds belong to the main
// thread's catalogue.
std::unique_ptr<AudioUnit> makeUnit(const QVariantMap& element, const LV2PluginInfo* plugin,
                                    const std::shared_ptr<LV2World>& world)
{
    std::unique_ptr<AudioUnit> unit;
    if (plugin) {
        unit = LV2EffectUnit::create(*plugin, world);
    } else if (isPlatformKind(element)) {
        unit = AudioComponentRegistry::instantiate(
            {codeOf(element, "type"), codeOf(element, "subtype"), codeOf(element, "manufacturer"), 0, 0});
    }
    if (!unit)
        return nullptr;
    QVariantMap settings = element;
    settings.remove(kZEPAudioGraphNodeBypassKey);
    if (ZEPAudioUnitUtils::setClassInfo(settings, unit.get()) != noErr)
        return nullptr;
    return unit;
}

} // namespace

// What the main thread and one worker share. The worker alone touches the plug-ins it reads.
struct ZEPAUChainMaker::Worker {
    QVariantList array;
    QSet<qsizetype> skippedIndexes;
    std::atomic<bool> dropped{false};

    enum class Stage { Reading, Making, Ended };
    std::mutex mutex;
    std::condition_variable ended;
    Stage stage = Stage::Reading;
    qsizetype making = -1; // the element whose unit is being made
    double since = 0;      // when its making began
    ZEPAUChainCrashGuard::Unfinished effect;
    // The maker's taking of the result; called on the main thread only while not dropped.
    std::function<void(Made)> onTaken;

    void setStage(Stage next)
    {
        std::lock_guard lock(mutex);
        stage = next;
        if (next == Stage::Ended)
            ended.notify_all();
    }
    // False once the worker is dropped: it makes no more effects.
    bool begin(qsizetype index, ZEPAUChainCrashGuard::Unfinished what)
    {
        std::lock_guard lock(mutex);
        if (dropped)
            return false;
        making = index;
        since = TimeSource::currentTime();
        effect = std::move(what);
        return true;
    }
    // Nothing more is heard from the worker; whether it was inside an effect's making then.
    bool drop()
    {
        std::lock_guard lock(mutex);
        dropped = true;
        return making >= 0;
    }
    bool hasEnded()
    {
        std::lock_guard lock(mutex);
        return stage == Stage::Ended;
    }
    void done()
    {
        std::lock_guard lock(mutex);
        making = -1;
    }
};

bool ZEPAUChainMaker::isUnitElement(const QVariantMap& element)
{
    return !element.value(kURI).toString().isEmpty() ||
           (codeOf(element, "type") != 0 && codeOf(element, "subtype") != 0 && codeOf(element, "manufacturer") != 0);
}

ZEPAUChainMaker::ZEPAUChainMaker(QVariantList array, Finished finished, GivenUp givenUp)
    : array_(std::move(array)), onFinished_(std::move(finished)), onGivenUp_(std::move(givenUp))
{
    watch_.setAction([this] { watch(); });
    startWorker();
}

ZEPAUChainMaker::~ZEPAUChainMaker() { stop(); }

void ZEPAUChainMaker::drop()
{
    watch_.stop();
    const std::shared_ptr<Worker> worker = std::move(worker_);
    std::erase_if(dropped_, [](const std::shared_ptr<Worker>& earlier) { return earlier->hasEnded(); });
    if (!worker)
        return;
    // Once dropped, a worker begins no effect: one inside an effect's making now is the only
    // one it may still be in. That effect was not given up: should the program end while it
    // goes on, it is not the effect's doing.
    if (worker->drop())
        ZEPAUChainCrashGuard::forgetUnfinished();
    dropped_.push_back(worker);
}

void ZEPAUChainMaker::stop()
{
    drop();
    // A worker reading the plug-ins stops between two steps, one between effects before the
    // next: neither is left running into the end of the program. One inside an effect's
    // making is not waited for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    for (const std::shared_ptr<Worker>& worker : dropped_) {
        std::unique_lock lock(worker->mutex);
        worker->ended.wait_until(lock, deadline,
                                 [&] { return worker->stage == Worker::Stage::Ended || worker->making >= 0; });
    }
    dropped_.clear();
}

void ZEPAUChainMaker::startWorker()
{
    auto worker = std::make_shared<Worker>();
    worker->array = array_;
    worker->skippedIndexes = givenUpIndexes_;
    worker->onTaken = [this](Made made) { take(std::move(made)); };
    worker_ = worker;
    std::thread(&ZEPAUChainMaker::work, worker).detach();
    watch_.start(kWatchInterval, true);
}

void ZEPAUChainMaker::watch()
{
    const std::shared_ptr<Worker> worker = worker_;
    if (!worker)
        return;
    qsizetype index = -1;
    ZEPAUChainCrashGuard::Unfinished effect;
    {
        std::lock_guard lock(worker->mutex);
        if (worker->making < 0 || TimeSource::currentTime() - worker->since < kMakingLimit)
            return;
        index = worker->making;
        effect = worker->effect;
    }
    // Left to itself: whatever it does from now on stays on its own thread.
    worker->drop();
    worker_.reset();
    ZEPAUChainCrashGuard::forgetUnfinished();
    givenUpIndexes_.insert(index);
    startWorker();
    if (onGivenUp_)
        onGivenUp_(effect);
}

void ZEPAUChainMaker::take(Made made)
{
    worker_.reset();
    watch_.stop();
    if (onFinished_)
        onFinished_(std::move(made));
}

void ZEPAUChainMaker::work(std::shared_ptr<Worker> worker)
{
    ThreadName::setCurrent("chain maker");
    // The chain's own plug-ins alone: whatever else is installed (bundles new since the last
    // start, slow to try) is read by the catalogue once the chain is in place.
    auto scan = std::make_shared<LV2CatalogueScan>(
        LV2Catalogue::scanFor(pluginsNamedBy(worker->array, worker->skippedIndexes), &worker->dropped));
    if (scan->cancelled || worker->dropped) {
        worker->setStage(Worker::Stage::Ended);
        return;
    }
    if (!scan->leftOut.empty()) {
        mainthread::post([leftOut = std::exchange(scan->leftOut, {})] {
            CKPlaybackHost::current().presentError(ZEPAudioUnits::leftOutBundlesError(leftOut));
        });
    }
    worker->setStage(Worker::Stage::Making);
    auto made = std::make_shared<Made>();
    {
        ZEPAUChainCrashGuard guard;
        for (qsizetype i = 0; i < worker->array.size(); ++i) {
            if (worker->dropped)
                break;
            const QVariantMap element = worker->array[i].toMap();
            if (!isUnitElement(element)) {
                made->array.append(element);
                made->units.push_back(nullptr);
                continue;
            }
            if (worker->skippedIndexes.contains(i))
                continue;
            const LV2PluginInfo* plugin = pluginOf(*scan, element);
            const QString uri = plugin ? plugin->uri : element.value(kURI).toString();
            made->array.append(element);
            // The making's start time is set before the note names the effect: whoever sees
            // the note finds the making's time limit already running.
            if (!worker->begin(i, {uri,
                                   plugin ? plugin->componentName() : element.value(QStringLiteral("name")).toString(),
                                   plugin ? plugin->bundlePath : QString(), false}))
                break; // dropped meanwhile: nothing more is noted
            ZEPAUChainCrashGuard::willMake(element, plugin);
            made->units.push_back(makeUnit(element, plugin, scan->world));
            worker->done();
            if (!plugin && !isPlatformKind(element))
                made->notInstalled.append(element);
        }
    }
    if (worker->dropped) {
        // What it made goes with it, here, on the thread that alone used its world.
        made.reset();
        scan.reset();
        worker->setStage(Worker::Stage::Ended);
        return;
    }
    made->scan = std::move(scan);
    worker->setStage(Worker::Stage::Ended);
    // Taken on the main thread unless the maker let go of this worker meanwhile; the maker
    // is reached only while the worker is its own (a dropped worker's maker may be gone).
    mainthread::post([worker, made]() mutable {
        if (!worker->dropped && worker->onTaken)
            worker->onTaken(std::move(*made));
    });
}
