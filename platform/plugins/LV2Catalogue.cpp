#include "platform/plugins/LV2Catalogue.h"

#include "platform/plugins/LV2BundleVerdicts.h"
#include "platform/plugins/LV2ParserStack.h"
#include "platform/plugins/LV2World.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <lv2/state/state.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace {

QString text(const LilvNode* node) { return node ? QString::fromUtf8(lilv_node_as_string(node)) : QString(); }

QString takeText(LilvNode* node)
{
    QString result = text(node);
    lilv_node_free(node);
    return result;
}

int takeInt(LilvNode* node)
{
    const int value = node && lilv_node_is_int(node) ? lilv_node_as_int(node) : 0;
    lilv_node_free(node);
    return value;
}

bool isInstrumentOrGenerator(const QString& classURI)
{
    return classURI.endsWith("#InstrumentPlugin") || classURI.endsWith("#GeneratorPlugin") ||
           classURI.endsWith("#OscillatorPlugin") || classURI.endsWith("#ConstantPlugin");
}

// The port's unit and the unit's sign, where the plugin gives them.
void readUnit(LV2World& world, const LilvPlugin* plugin, const LilvPort* port, LV2ControlPort& control)
{
    LilvNodes* units = lilv_port_get_value(plugin, port, world.unitsUnit);
    if (units && lilv_nodes_size(units) > 0) {
        const LilvNode* unit = lilv_nodes_get_first(units);
        if (lilv_node_is_uri(unit))
            control.unitURI = text(unit);
        control.unitSymbol = takeText(lilv_world_get(world.world, unit, world.unitsSymbol, nullptr));
    }
    lilv_nodes_free(units);
}

void readScalePoints(const LilvPlugin* plugin, const LilvPort* port, LV2ControlPort& control)
{
    LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
    LILV_FOREACH (scale_points, it, points) {
        const LilvScalePoint* point = lilv_scale_points_get(points, it);
        const LilvNode* value = lilv_scale_point_get_value(point);
        if (!lilv_node_is_float(value) && !lilv_node_is_int(value))
            continue;
        control.scalePoints.push_back({lilv_node_as_float(value), text(lilv_scale_point_get_label(point))});
    }
    lilv_scale_points_free(points);
    std::stable_sort(control.scalePoints.begin(), control.scalePoints.end(),
                     [](const LV2ScalePoint& a, const LV2ScalePoint& b) { return a.value < b.value; });
}

// Fills info's ports; false when the plugin cannot run in a stereo chain.
bool readPorts(LV2World& world, const LilvPlugin* plugin, LV2PluginInfo& info)
{
    info.portCount = lilv_plugin_get_num_ports(plugin);
    std::vector<float> minimum(info.portCount), maximum(info.portCount), defaults(info.portCount);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), defaults.data());
    bool midiInput = false;
    for (UInt32 index = 0; index < info.portCount; ++index) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        const bool input = lilv_port_is_a(plugin, port, world.inputPort);
        const bool output = lilv_port_is_a(plugin, port, world.outputPort);
        if (lilv_port_is_a(plugin, port, world.audioPort)) {
            const bool extra = lilv_port_has_property(plugin, port, world.sideChain);
            if (input)
                (extra ? info.silentInputs : info.audioInputs).push_back(index);
            else if (output)
                (extra ? info.discardedOutputs : info.audioOutputs).push_back(index);
        } else if (lilv_port_is_a(plugin, port, world.cvPort)) {
            (input ? info.silentInputs : info.discardedOutputs).push_back(index);
        } else if (lilv_port_is_a(plugin, port, world.controlPort)) {
            if (output) {
                info.controlOutputs.push_back(index);
                continue;
            }
            LV2ControlPort control;
            control.index = index;
            control.symbol = text(lilv_port_get_symbol(plugin, port));
            control.name = takeText(lilv_port_get_name(plugin, port));
            control.minimum = std::isnan(minimum[index]) ? 0.0f : minimum[index];
            control.maximum = std::isnan(maximum[index]) ? 1.0f : maximum[index];
            control.defaultValue = std::isnan(defaults[index]) ? control.minimum : defaults[index];
            control.toggled = lilv_port_has_property(plugin, port, world.toggled);
            control.integer = lilv_port_has_property(plugin, port, world.integer);
            control.logarithmic = lilv_port_has_property(plugin, port, world.logarithmic);
            control.enumeration = lilv_port_has_property(plugin, port, world.enumeration);
            readUnit(world, plugin, port, control);
            readScalePoints(plugin, port, control);
            info.controlInputs.push_back(control);
        } else if (lilv_port_is_a(plugin, port, world.atomPort)) {
            if (input) {
                info.atomInputs.push_back(index);
                midiInput = midiInput || lilv_port_supports_event(plugin, port, world.midiEvent);
            } else {
                info.atomOutputs.push_back(index);
            }
        } else if (!lilv_port_has_property(plugin, port, world.connectionOptional)) {
            return false; // a port type we cannot feed
        }
    }
    const size_t ins = info.audioInputs.size(), outs = info.audioOutputs.size();
    if (ins == 2 && outs == 2)
        info.layout = LV2PluginInfo::Layout::Stereo;
    else if (ins == 1 && outs == 1)
        info.layout = LV2PluginInfo::Layout::DualMono;
    else if (ins == 1 && outs == 2)
        info.layout = LV2PluginInfo::Layout::MonoToStereo;
    else
        return false;
    if (lilv_plugin_has_latency(plugin))
        info.latencyPort = int(lilv_plugin_get_latency_port_index(plugin));
    info.type = info.classURI.endsWith("#MixerPlugin") ? FourCC("aumx") : midiInput ? FourCC("aumf") : FourCC("aufx");
    return true;
}

// Why the plugin's ports are out of range (empty when they are not), asked of the model
// itself: lilv would size its port table by the highest index first.
QString portRangeRefusal(LV2World& world, const LilvPlugin* plugin)
{
    LilvNodes* ports = lilv_world_find_nodes(world.world, lilv_plugin_get_uri(plugin), world.port, nullptr);
    QString refusal;
    const unsigned count = lilv_nodes_size(ports);
    if (count > LV2Catalogue::kMaxPorts)
        refusal = QStringLiteral("Its plug-in <%1> declares %2 ports; Clipdeck takes at most %3.")
                      .arg(text(lilv_plugin_get_uri(plugin)))
                      .arg(count)
                      .arg(LV2Catalogue::kMaxPorts);
    LILV_FOREACH (nodes, it, ports) {
        if (!refusal.isEmpty())
            break;
        LilvNodes* indices = lilv_world_find_nodes(world.world, lilv_nodes_get(ports, it), world.portIndex, nullptr);
        LILV_FOREACH (nodes, at, indices) {
            const LilvNode* index = lilv_nodes_get(indices, at);
            // lilv reads the index as an int: a text that is none is refused by lilv itself.
            if (lilv_node_is_int(index) &&
                (lilv_node_as_int(index) < 0 || lilv_node_as_int(index) >= int(LV2Catalogue::kMaxPorts)))
                refusal = QStringLiteral("Its plug-in <%1> declares a port index of %2; Clipdeck takes indices 0 to %3.")
                              .arg(text(lilv_plugin_get_uri(plugin)), text(index))
                              .arg(LV2Catalogue::kMaxPorts - 1);
        }
        lilv_nodes_free(indices);
    }
    lilv_nodes_free(ports);
    return refusal;
}

QString bundlePathOf(const LilvPlugin* plugin)
{
    char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_bundle_uri(plugin)), nullptr);
    const QString result = path ? QDir::cleanPath(QFile::decodeName(path)) : QString();
    lilv_free(path);
    return result;
}

bool needsOnlyProvidedFeatures(const LilvPlugin* plugin)
{
    const QStringList provided = LV2Catalogue::providedFeatures();
    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    bool ok = true;
    LILV_FOREACH (nodes, it, required) {
        if (!provided.contains(text(lilv_nodes_get(required, it))))
            ok = false;
    }
    lilv_nodes_free(required);
    return ok;
}

} // namespace

QString LV2PluginInfo::componentName() const { return author.isEmpty() ? name : author + ": " + name; }

QVariantMap LV2PluginInfo::identity() const
{
    return {{"type", qlonglong(type)},
            {"subtype", qlonglong(subtype)},
            {"manufacturer", qlonglong(manufacturer)},
            {"name", componentName()},
            {"version", qlonglong(version)},
            {"uri", uri}};
}

const LV2ControlPort* LV2PluginInfo::controlInput(UInt32 index) const
{
    for (const auto& port : controlInputs) {
        if (port.index == index)
            return &port;
    }
    return nullptr;
}

namespace {

std::unique_ptr<LV2Catalogue>& sharedCatalogue()
{
    static std::unique_ptr<LV2Catalogue> catalogue;
    return catalogue;
}

} // namespace

LV2Catalogue& LV2Catalogue::shared()
{
    std::unique_ptr<LV2Catalogue>& catalogue = sharedCatalogue();
    if (!catalogue)
        catalogue.reset(new LV2Catalogue(scan()));
    return *catalogue;
}

bool LV2Catalogue::adoptShared(LV2CatalogueScan scan)
{
    std::unique_ptr<LV2Catalogue>& catalogue = sharedCatalogue();
    if (!catalogue)
        catalogue.reset(new LV2Catalogue(std::move(scan)));
    else if (!scan.partial || !catalogue->isWhole())
        catalogue->adopt(std::move(scan));
    else
        return false;
    return true;
}

bool LV2Catalogue::hasShared() { return sharedCatalogue() != nullptr; }

LV2Catalogue::LV2Catalogue(LV2CatalogueScan scan) { adopt(std::move(scan)); }

QStringList LV2Catalogue::providedFeatures()
{
    return {LV2_URID__map,
            LV2_URID__unmap,
            LV2_LOG__log,
            LV2_OPTIONS__options,
            LV2_BUF_SIZE__boundedBlockLength,
            LV2_CORE__inPlaceBroken,
            LV2_CORE__isLive,
            LV2_CORE__hardRTCapable,
            LV2_STATE__loadDefaultState};
}

UInt32 LV2Catalogue::identityHash(const QString& text)
{
    UInt32 hash = 2166136261u;
    for (char byte : text.toUtf8()) {
        hash ^= UInt8(byte);
        hash *= 16777619u;
    }
    return hash ? hash : 1;
}

void LV2Catalogue::reload() { adopt(scan()); }

void LV2Catalogue::adopt(LV2CatalogueScan scan)
{
    world_ = std::move(scan.world);
    effects_ = std::move(scan.effects);
    leftOut_.insert(leftOut_.end(), scan.leftOut.begin(), scan.leftOut.end());
    partial_ = scan.partial;
}

bool LV2Catalogue::readMore(const LV2WantedPlugins& wanted)
{
    if (isWhole())
        return false;
    LV2WantedPlugins more = wanted;
    QSet<QString> held;
    for (const LV2PluginInfo& plugin : effects_)
        held.insert(plugin.uri);
    more.uris.unite(held);
    LV2CatalogueScan read = scanFor(more, nullptr, false);
    if (std::none_of(read.effects.begin(), read.effects.end(),
                     [&](const LV2PluginInfo& plugin) { return !held.contains(plugin.uri); }))
        return false;
    adopt(std::move(read));
    return true;
}

bool LV2WantedPlugins::wants(const QString& uri) const
{
    return uris.contains(uri) || (!subtypes.isEmpty() && subtypes.contains(LV2Catalogue::identityHash(uri)));
}

bool LV2WantedPlugins::allAmong(const QSet<QString>& declared) const
{
    QSet<UInt32> declaredSubtypes;
    for (const QString& uri : declared)
        declaredSubtypes.insert(LV2Catalogue::identityHash(uri));
    return declared.contains(uris) && declaredSubtypes.contains(subtypes);
}

std::vector<LV2LeftOutBundle> LV2Catalogue::takeLeftOutBundles() { return std::exchange(leftOut_, {}); }

namespace {

// Scans and the verdicts they keep take turns.
std::mutex& verdictsMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

void LV2Catalogue::leaveOutBundle(const QString& bundlePath, const QString& reason)
{
    std::lock_guard lock(verdictsMutex());
    LV2BundleVerdicts verdicts(LV2BundleVerdicts::defaultPath());
    verdicts.record(QDir::cleanPath(bundlePath), {LV2BundleFolders::stampOf(bundlePath), false, reason});
    verdicts.save();
}

std::optional<LV2PluginInfo> LV2Catalogue::readPlugin(LV2World& world, const LilvPluginImpl* lilvPlugin,
                                                      QString* refusal)
{
    const auto* plugin = reinterpret_cast<const LilvPlugin*>(lilvPlugin);
    LV2PluginInfo info;
    info.uri = text(lilv_plugin_get_uri(plugin));
    info.name = takeText(lilv_plugin_get_name(plugin)); // reads the plugin's description
    if (const QString outOfRange = portRangeRefusal(world, plugin); !outOfRange.isEmpty()) {
        if (refusal)
            *refusal = outOfRange;
        return std::nullopt;
    }
    info.author = takeText(lilv_plugin_get_author_name(plugin));
    info.bundlePath = bundlePathOf(plugin);
    info.classURI = text(lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin)));
    if (isInstrumentOrGenerator(info.classURI) || !needsOnlyProvidedFeatures(plugin) || !readPorts(world, plugin, info))
        return std::nullopt;
    info.subtype = identityHash(info.uri);
    // A plugin without an author keeps the code it always had, which stored chains and
    // filter lists may hold.
    info.manufacturer = identityHash(info.author.isEmpty() ? QStringLiteral("Unknown") : info.author);
    const LilvNode* uri = lilv_plugin_get_uri(plugin);
    const int minor = takeInt(lilv_world_get(world.world, uri, world.minorVersion, nullptr));
    const int micro = takeInt(lilv_world_get(world.world, uri, world.microVersion, nullptr));
    info.version = (UInt32(minor) << 16) | (UInt32(micro & 0xFF) << 8);
    return info;
}

namespace {

// What the manifests of the installed bundles declare, as kept for them; with listing, also as
// the helper lists it now for the others. Bundles left out need none: they are never read.
// listed: those the helper listed.
std::map<QString, LV2BundleDeclarations> declarationsOf(const LV2BundleVerdicts& verdicts,
                                                       const std::vector<LV2Bundle>& installed, bool listing,
                                                       const std::atomic<bool>* cancel,
                                                       std::map<QString, LV2BundleDeclarations>* listed)
{
    std::map<QString, LV2BundleDeclarations> declared;
    std::vector<LV2Bundle> unknown;
    for (const LV2Bundle& bundle : installed) {
        const std::optional<LV2BundleVerdict> verdict = verdicts.verdictOn(bundle);
        if (const std::optional<LV2BundleDeclarations> known = verdicts.declarationsOf(bundle))
            declared[bundle.path] = *known;
        else if (!verdict || verdict->usable)
            unknown.push_back(bundle);
    }
    if (listing && !unknown.empty()) {
        *listed = LV2BundleVetting::listDeclarations(unknown, cancel);
        declared.insert(listed->begin(), listed->end());
    }
    return declared;
}

// Whether a read of the wanted plug-ins needs a bundle that declares these. Every specification
// (and ontology) is read, as a read of everything reads them: lilv takes a plug-in's class, and a
// unit's sign, from all of them.
bool isNeeded(const LV2BundleDeclarations& declarations, const LV2WantedPlugins& wanted)
{
    return !declarations.specifications.isEmpty() ||
           std::any_of(declarations.plugins.begin(), declarations.plugins.end(),
                       [&](const QString& uri) { return wanted.wants(uri); });
}

// The bundles a read of the wanted plug-ins needs, found by what the bundles judged usable were
// kept as declaring, in the order lilv would read them; nullopt unless they declare every
// wanted plug-in and are all installed as they were judged. (A bundle new or changed since, that
// declares one of them too, is read by the catalogue's read of everything.)
std::optional<QStringList> readableKnown(const LV2BundleVerdicts& verdicts, const LV2WantedPlugins& wanted)
{
    QStringList folders = LV2BundleFolders::searchPath();
    for (QString& folder : folders)
        folder = QDir::cleanPath(folder);
    std::vector<std::pair<qsizetype, QString>> needed; // (search folder, path)
    QSet<QString> plugins;
    for (const auto& [judged, declarations] : verdicts.usableDeclared()) {
        if (!isNeeded(declarations, wanted))
            continue;
        const qsizetype folder = folders.indexOf(QFileInfo(judged.path).path());
        if (folder < 0 || LV2BundleFolders::stampOf(judged.path) != judged.stamp ||
            !QFileInfo(judged.path + QStringLiteral("/manifest.ttl")).isFile())
            return std::nullopt;
        needed.emplace_back(folder, judged.path);
        plugins.unite(QSet<QString>(declarations.plugins.begin(), declarations.plugins.end()));
    }
    if (!wanted.allAmong(plugins))
        return std::nullopt;
    std::sort(needed.begin(), needed.end());
    QStringList readable;
    for (const auto& [folder, path] : needed)
        readable.append(path);
    return readable;
}

// Tries the bundles that changed among these (which keeps what they declare), keeps what the
// helper listed of the installed ones, and stores both; the bundles left out newly.
std::vector<LV2LeftOutBundle> judge(LV2BundleVerdicts& verdicts, const std::vector<LV2Bundle>& bundles,
                                    const std::vector<LV2Bundle>& installed,
                                    const std::map<QString, LV2BundleDeclarations>& listed,
                                    const std::atomic<bool>* cancel)
{
    std::vector<LV2LeftOutBundle> leftOut = LV2BundleVetting::vetChangedBundles(verdicts, bundles, cancel);
    for (const LV2Bundle& bundle : installed) {
        if (const auto found = listed.find(bundle.path); found != listed.end())
            verdicts.declare(bundle, found->second);
    }
    if (verdicts.changed() && !verdicts.save())
        qWarning("The verdicts on the plug-in bundles could not be stored in %s", qPrintable(LV2BundleVerdicts::defaultPath()));
    return leftOut;
}

// The bundles among these that may be read: judged usable, and as they were judged (one that
// changed since waits for the next scan).
QStringList readableOf(const LV2BundleVerdicts& verdicts, const std::vector<LV2Bundle>& bundles)
{
    QStringList readable;
    for (const LV2Bundle& bundle : bundles) {
        if (verdicts.isUsable(bundle) && LV2BundleFolders::stampOf(bundle.path) == bundle.stamp)
            readable.append(bundle.path);
    }
    return readable;
}

// Reads the bundles into the scan's world, and the plug-ins wanted (all without wanted) into its
// effects, on a stack of the reading's own.
void read(LV2CatalogueScan& result, const QStringList& readable, const std::function<bool(const QString&)>& wanted,
          const std::atomic<bool>* cancel)
{
    const auto reading = [&] {
        result.world = std::make_shared<LV2World>(readable);
        const LilvPlugins* plugins = lilv_world_get_all_plugins(result.world->world);
        LILV_FOREACH (plugins, it, plugins) {
            if (cancel && cancel->load()) {
                result.cancelled = true;
                return;
            }
            const auto* plugin = lilv_plugins_get(plugins, it);
            if (wanted && !wanted(text(lilv_plugin_get_uri(plugin))))
                continue;
            if (std::optional<LV2PluginInfo> info = LV2Catalogue::readPlugin(
                    *result.world, reinterpret_cast<const LilvPluginImpl*>(plugin), nullptr))
                result.effects.push_back(std::move(*info));
        }
    };
    if (cancel && cancel->load())
        result.cancelled = true;
    else if (!LV2ParserStack::run(LV2ParserStack::kHostBytes, reading))
        result.world = std::make_shared<LV2World>(QStringList()); // no thread to read on: an empty catalogue
}

} // namespace

LV2CatalogueScan LV2Catalogue::scan(const std::atomic<bool>* cancel)
{
    std::lock_guard lock(verdictsMutex());
    LV2CatalogueScan result;
    const std::vector<LV2Bundle> installed = LV2BundleFolders::installed();
    LV2BundleVerdicts verdicts(LV2BundleVerdicts::defaultPath());
    verdicts.keepOnly(installed);
    // The trials keep what the bundles they judge declare, for the partial scans of later starts.
    result.leftOut = judge(verdicts, installed, installed, {}, cancel);
    read(result, readableOf(verdicts, installed), nullptr, cancel);
    return result;
}

LV2CatalogueScan LV2Catalogue::scanFor(const LV2WantedPlugins& wanted, const std::atomic<bool>* cancel,
                                       bool tryChanged)
{
    // Without trying, only the stored verdicts are read: no scan under way is waited for.
    std::unique_lock lock(verdictsMutex(), std::defer_lock);
    if (tryChanged)
        lock.lock();
    LV2CatalogueScan result;
    result.partial = true;
    LV2BundleVerdicts verdicts(LV2BundleVerdicts::defaultPath());
    // Most starts: the bundles kept as declaring the wanted plug-ins are there as they were
    // judged, and nothing else installed is looked at. Else every bundle is, and the helper
    // lists what those new or changed since declare.
    std::optional<QStringList> readable = readableKnown(verdicts, wanted);
    if (!readable) {
        const std::vector<LV2Bundle> installed = LV2BundleFolders::installed();
        if (tryChanged)
            verdicts.keepOnly(installed);
        std::map<QString, LV2BundleDeclarations> listed;
        const std::map<QString, LV2BundleDeclarations> declared =
            declarationsOf(verdicts, installed, tryChanged, cancel, &listed);
        std::vector<LV2Bundle> needed;
        for (const LV2Bundle& bundle : installed) {
            if (const auto found = declared.find(bundle.path); found != declared.end() && isNeeded(found->second, wanted))
                needed.push_back(bundle);
        }
        if (tryChanged)
            result.leftOut = judge(verdicts, needed, installed, listed, cancel);
        readable = readableOf(verdicts, needed);
    }
    read(result, *readable, [&](const QString& uri) { return wanted.wants(uri); }, cancel);
    return result;
}

const LV2PluginInfo* LV2Catalogue::effectWithURI(const QString& uri) const
{
    auto it = std::find_if(effects_.begin(), effects_.end(), [&](const LV2PluginInfo& i) { return i.uri == uri; });
    return it == effects_.end() ? nullptr : &*it;
}

const LV2PluginInfo* LV2Catalogue::effectWithCodes(UInt32 type, UInt32 subtype, UInt32 manufacturer) const
{
    auto it = std::find_if(effects_.begin(), effects_.end(), [&](const LV2PluginInfo& i) {
        return i.type == type && i.subtype == subtype && i.manufacturer == manufacturer;
    });
    return it == effects_.end() ? nullptr : &*it;
}
