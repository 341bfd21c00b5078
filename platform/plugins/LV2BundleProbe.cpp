#include "platform/plugins/LV2BundleProbe.h"

#include "platform/plugins/LV2Catalogue.h"
#include "platform/plugins/LV2EffectInstance.h"
#include "platform/plugins/LV2ParserStack.h"
#include "platform/plugins/LV2World.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>

#include <serd/serd.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CLIPDECK_PROBE_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CLIPDECK_PROBE_SANITIZED 1
#endif

namespace {

constexpr int kChannel = 3;
constexpr int kMaxFilesRead = 10000;
constexpr UInt32 kTrialFrames = 256;

void say(const QByteArray& line)
{
    const QByteArray text = line + '\n';
    qsizetype written = 0;
    while (written < text.size()) {
        const ssize_t now = write(kChannel, text.constData() + written, size_t(text.size() - written));
        if (now <= 0)
            return;
        written += now;
    }
}

QByteArray number(qsizetype i) { return QByteArray::number(i); }

SerdStatus quietly(void*, const SerdError*) { return SERD_SUCCESS; }

// Reads every Turtle file of the bundle on its own, so that a file no reader survives is
// met here, before any world holds it (links are not followed into folders).
void parseTurtleFiles(const QString& bundle)
{
    QDirIterator files(bundle, {QStringLiteral("*.ttl")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    for (int count = 0; count < kMaxFilesRead && files.hasNext(); ++count) {
        const QByteArray path = QFile::encodeName(files.next());
        SerdReader* reader = serd_reader_new(SERD_TURTLE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        serd_reader_set_error_sink(reader, &quietly, nullptr);
        serd_reader_read_file(reader, reinterpret_cast<const uint8_t*>(path.constData()));
        serd_reader_free(reader);
    }
}

QString filePath(const LilvNode* uri)
{
    if (!uri)
        return {};
    char* path = lilv_file_uri_parse(lilv_node_as_uri(uri), nullptr);
    const QString result = path ? QDir::cleanPath(QFile::decodeName(path)) : QString();
    lilv_free(path);
    return result;
}

// Loads what the program may load of the effect later: its editors' descriptions, its
// library, an instance run on silence. Empty, or why its bundle is not to be read.
QString tryEffect(const std::shared_ptr<LV2World>& world, const LilvPlugin* plugin, const LV2PluginInfo& info)
{
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    LILV_FOREACH (uis, it, uis)
        lilv_world_load_resource(world->world, lilv_ui_get_uri(lilv_uis_get(uis, it)));
    lilv_uis_free(uis);

    const QString library = filePath(lilv_plugin_get_library_uri(plugin));
    // Never unloaded: the process ends soon, and a library may leave threads behind.
    if (!dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
        return QStringLiteral("The library of its plug-in <%1> cannot be loaded: %2")
            .arg(info.uri, QString::fromUtf8(dlerror()));
    QString error;
    std::unique_ptr<LV2EffectInstance> effect = LV2EffectInstance::create(info, world, &error);
    if (!effect)
        return QStringLiteral("Its plug-in <%1> cannot be made: %2").arg(info.uri, error);
    std::vector<float> left(kTrialFrames, 0.0f), right(kTrialFrames, 0.0f);
    effect->process(left.data(), right.data(), left.data(), right.data(), kTrialFrames);
    return {};
}

// What a manifest declares, as lilv takes it from there: the subjects typed lv2:Plugin, and
// those typed lv2:Specification or owl:Ontology (whose descriptions lilv loads with every
// world that holds the bundle).
struct Declarations {
    SerdEnv* env = nullptr;
    std::vector<QByteArray> plugins;
    std::vector<QByteArray> specifications;
};

SerdStatus onBase(void* handle, const SerdNode* uri)
{
    return serd_env_set_base_uri(static_cast<Declarations*>(handle)->env, uri);
}

SerdStatus onPrefix(void* handle, const SerdNode* name, const SerdNode* uri)
{
    return serd_env_set_prefix(static_cast<Declarations*>(handle)->env, name, uri);
}

SerdStatus onStatement(void* handle, SerdStatementFlags, const SerdNode*, const SerdNode* subject,
                       const SerdNode* predicate, const SerdNode* object, const SerdNode*, const SerdNode*)
{
    auto* declarations = static_cast<Declarations*>(handle);
    const auto expanded = [&](const SerdNode* node) {
        SerdNode full = serd_env_expand_node(declarations->env, node);
        const QByteArray text = full.buf ? QByteArray(reinterpret_cast<const char*>(full.buf), qsizetype(full.n_bytes))
                                         : QByteArray();
        serd_node_free(&full);
        return text;
    };
    if (expanded(predicate) != LILV_NS_RDF "type")
        return SERD_SUCCESS;
    const QByteArray type = expanded(object);
    const bool specification = type == LV2_CORE__Specification || type == "http://www.w3.org/2002/07/owl#Ontology";
    std::vector<QByteArray>* declared = specification               ? &declarations->specifications
                                        : type == LV2_CORE__Plugin ? &declarations->plugins
                                                                   : nullptr;
    const QByteArray uri = declared && subject->type != SERD_BLANK ? expanded(subject) : QByteArray();
    if (!uri.isEmpty() && std::find(declared->begin(), declared->end(), uri) == declared->end())
        declared->push_back(uri);
    return SERD_SUCCESS;
}

// Says what the manifest of bundle i declares, read alone: what a bundle declares is its own,
// whatever the others hold.
void sayDeclarations(qsizetype i, const QString& bundle)
{
    const QByteArray manifest = QFile::encodeName(bundle + QStringLiteral("/manifest.ttl"));
    SerdNode base = serd_node_new_file_uri(reinterpret_cast<const uint8_t*>(manifest.constData()), nullptr, nullptr, true);
    Declarations declarations;
    declarations.env = serd_env_new(&base);
    SerdReader* reader = serd_reader_new(SERD_TURTLE, &declarations, nullptr, &onBase, &onPrefix, &onStatement, nullptr);
    serd_reader_set_error_sink(reader, &quietly, nullptr);
    serd_reader_read_file(reader, reinterpret_cast<const uint8_t*>(manifest.constData()));
    serd_reader_free(reader);
    serd_env_free(declarations.env);
    serd_node_free(&base);
    for (const QByteArray& uri : declarations.plugins)
        say("declares " + number(i) + ' ' + uri);
    for (const QByteArray& uri : declarations.specifications)
        say("specification " + number(i) + ' ' + uri);
    say("declared " + number(i));
}

void listDeclarations(const std::vector<QString>& bundles)
{
    for (size_t i = 0; i < bundles.size(); ++i) {
        say("load " + number(qsizetype(i)));
        sayDeclarations(qsizetype(i), bundles[i]);
    }
    say("done");
}

void probe(const std::vector<QString>& bundles, const std::vector<bool>& tried)
{
    for (size_t i = 0; i < bundles.size(); ++i) {
        if (!tried[i])
            continue;
        say("parse " + number(qsizetype(i)));
        parseTurtleFiles(bundles[i]);
        sayDeclarations(qsizetype(i), bundles[i]);
    }
    const QStringList paths(bundles.begin(), bundles.end());
    auto world = std::make_shared<LV2World>(paths, [&](qsizetype step) {
        say(step < paths.size() ? "load " + number(step) : QByteArray("world"));
    });
    QSet<qsizetype> refused;
    const LilvPlugins* plugins = lilv_world_get_all_plugins(world->world);
    LILV_FOREACH (plugins, it, plugins) {
        const LilvPlugin* plugin = lilv_plugins_get(plugins, it);
        const qsizetype bundle = paths.indexOf(filePath(lilv_plugin_get_bundle_uri(plugin)));
        if (bundle < 0 || !tried[size_t(bundle)] || refused.contains(bundle))
            continue;
        say("plugin " + number(bundle) + ' ' + lilv_node_as_uri(lilv_plugin_get_uri(plugin)));
        QString refusal;
        const std::optional<LV2PluginInfo> info =
            LV2Catalogue::readPlugin(*world, reinterpret_cast<const LilvPluginImpl*>(plugin), &refusal);
        if (refusal.isEmpty() && info)
            refusal = tryEffect(world, plugin, *info);
        if (!refusal.isEmpty()) {
            refused.insert(bundle);
            say("refuse " + number(bundle) + ' ' + refusal.toUtf8());
        }
    }
    say("done");
}

void limitThisProcess()
{
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); // a crash here is expected: no core dump of it
    prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0); // nobody waits for it once its parent is gone
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
#ifndef CLIPDECK_PROBE_SANITIZED
    const rlimit addressSpace{LV2BundleProbe::kAddressSpaceBytes, LV2BundleProbe::kAddressSpaceBytes};
    setrlimit(RLIMIT_AS, &addressSpace);
#endif
}

} // namespace

void LV2BundleProbe::run(int argc, char** argv)
{
    limitThisProcess();
    std::vector<QString> bundles;
    std::vector<bool> tried;
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        const bool toTry = argument.startsWith("try:");
        const bool toList = argument.startsWith("list:");
        if (!toTry && !toList && !argument.startsWith("read:"))
            continue;
        bundles.push_back(QDir::cleanPath(QFile::decodeName(argument.mid(argument.indexOf(':') + 1))));
        tried.push_back(toTry);
        listing = listing || toList;
    }
    LV2ParserStack::run(LV2ParserStack::kProbeBytes, [&] {
        if (listing)
            listDeclarations(bundles);
        else
            probe(bundles, tried);
    });
    // Straight out: no exit handlers or destructors of the libraries it loaded.
    _exit(0);
}
