/*
 * Finds a plugin's X11 editor through lilv, opens it through suil and keeps its controls and the
 * unit's parameters in step. The editor's calls arrive at the static callbacks of Impl, which get
 * the Impl back as their handle; values flow the other way only when idle() is called. Both
 * directions share the map of last seen values, which decides what still has to be sent. create()
 * picks the UI and fills in the features before any code of the editor runs, because the editor
 * may call back while it is being made.
 */
#include "platform/plugins/LV2PluginUI.h"

#include "platform/audiounits/AUParameterListener.h"
#include "platform/plugins/LV2EffectUnit.h"
#include "platform/plugins/LV2World.h"

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <suil/suil.h>
#include <xcb/xcb.h>

#include <dlfcn.h>

#include <limits>
#include <map>
#include <vector>

namespace {

// Lets a Node free itself on every way out of a function. It is for nodes made here with
// lilv_new_uri; nodes that a lilv collection owns stay plain pointers.
struct NodeDeleter {
    void operator()(LilvNode* node) const { lilv_node_free(node); }
};
using Node = std::unique_ptr<LilvNode, NodeDeleter>;

QString filePath(const LilvNode* uri)
{
    // The parsed path is an allocation of lilv's, so it is copied and then released with
    // lilv_free. A URI that is no file URI gives null, which becomes an empty path.
    char* path = lilv_file_uri_parse(lilv_node_as_uri(uri), nullptr);
    const QString result = QString::fromUtf8(path ? path : "");
    lilv_free(path);
    return result;
}

// A UI of the plugin that suil embeds natively in an X11 window: what hosting it takes,
// copied out while lilv's collection of UIs lives. The collection owns its UIs and their
// nodes, and frees them with itself.
struct FoundUI {
    // An empty uri means that nothing was found; exists() tests only this field.
    QByteArray uri;
    QByteArray typeURI;
    QByteArray bundlePath;
    QByteArray binaryPath;
    bool exists() const { return !uri.isEmpty(); }
};

QStringList requiredFeaturesOf(LilvWorld* world, const LilvUI* ui)
{
    const LilvNode* uri = lilv_ui_get_uri(ui);
    // A UI's description may sit in a file of its own that the manifest only refers to. Without
    // loading it first, the query below could miss required features and let an unsuitable UI
    // through.
    lilv_world_load_resource(world, uri);
    Node required(lilv_new_uri(world, LV2_CORE__requiredFeature));
    QStringList features;
    LilvNodes* nodes = lilv_world_find_nodes(world, uri, required.get(), nullptr);
    LILV_FOREACH (nodes, i, nodes)
        features << QString::fromUtf8(lilv_node_as_uri(lilv_nodes_get(nodes, i)));
    lilv_nodes_free(nodes);
    return features;
}

// Takes the first UI, in lilv's order, that suil supports and that needs nothing we lack. A null
// plugin, which is what a failed lookup gives, yields an empty result.
FoundUI findUsableUI(LilvWorld* world, const LilvPlugin* plugin)
{
    FoundUI found;
    if (!plugin)
        return found;
    Node hostType(lilv_new_uri(world, LV2PluginUI::kHostTypeURI));
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    LILV_FOREACH (uis, i, uis) {
        const LilvUI* ui = lilv_uis_get(uis, i);
        const LilvNode* type = nullptr;
        if (!lilv_ui_is_supported(ui, suil_ui_supported, hostType.get(), &type) || !type)
            continue;
        const QString typeURI = QString::fromUtf8(lilv_node_as_uri(type));
        if (LV2PluginUI::uiIsUsable(typeURI, requiredFeaturesOf(world, ui))) {
            // Each value is copied into a byte array here, while the nodes it comes from still
            // exist.
            found = {lilv_node_as_uri(lilv_ui_get_uri(ui)), typeURI.toUtf8(),
                     filePath(lilv_ui_get_bundle_uri(ui)).toUtf8(), filePath(lilv_ui_get_binary_uri(ui)).toUtf8()};
            break;
        }
    }
    lilv_uis_free(uis); // every UI and node of it goes: nothing of them may be used after
    return found;
}

const LilvPlugin* lilvPlugin(LilvWorld* world, const QString& uri)
{
    Node node(lilv_new_uri(world, uri.toUtf8().constData()));
    return lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node.get());
}

} // namespace

// The feature and option structs below point at other members of this same object, so it must keep
// its address once they are filled in. It lives on the heap, and handing over the unique_ptr moves
// only the pointer.
struct LV2PluginUI::Impl {
    LV2EffectUnit* unit = nullptr;
    // Keeps the lilv world and its URID table alive for as long as the UI may use the map and
    // unmap features taken from it.
    std::shared_ptr<LV2World> world;
    std::function<void(QSize)> onResize;
    SuilHost* host = nullptr;
    SuilInstance* instance = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    QSize requestedSize;
    // Per control port: the value the UI last saw (or wrote).
    std::map<UInt32, float> seen;

    float sampleRate = LV2World::kSampleRate;
    int32_t minBlock = 1, maxBlock = LV2World::kMaxBlockLength;
    std::vector<LV2_Options_Option> options;
    LV2UI_Resize resize{};
    LV2_Feature mapF{}, unmapF{}, optionsF{}, parentF{}, resizeF{}, idleF{};
    std::vector<const LV2_Feature*> features;
    std::shared_ptr<const CrashNote> crashNote;

    ~Impl()
    {
        // The destructor's body runs before any member is destroyed, so the UI can still use its
        // features while it is freed. The instance goes before the host whose callbacks it was
        // made with.
        const CrashNote::Scope inTheUI(crashNote.get());
        if (instance)
            suil_instance_free(instance);
        if (host)
            suil_host_free(host);
    }

    static void write(SuilController controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto* self = static_cast<Impl*>(controller);
        // Protocol 0 means a plain float, so anything else is dropped before the buffer is read.
        // The map has no entries until create() has made the instance, so a write during the UI's
        // construction is dropped too.
        if (protocol != 0 || size != sizeof(float) || !self->seen.count(port))
            return;
        const float value = *static_cast<const float*>(buffer);
        if (!self->unit->plugin().controlInput(port))
            return; // outputs are the plugin's to write
        // Noted before the parameter is set, so that the next idle() finds the same value on both
        // sides and does not echo the UI's own change back to it.
        self->seen[port] = value;
        const AudioUnitParameter parameter{self->unit, port, kAudioUnitScope_Global, 0};
        AUParameterSet(nullptr, self, &parameter, value, 0);
    }

    static uint32_t portIndex(SuilController controller, const char* symbol)
    {
        const auto* self = static_cast<Impl*>(controller);
        // Only control inputs are searched; the symbol of any other port gives the invalid index.
        for (const LV2ControlPort& port : self->unit->plugin().controlInputs)
            if (port.symbol == QLatin1String(symbol))
                return port.index;
        return LV2UI_INVALID_PORT_INDEX;
    }

    static int uiResize(LV2UI_Feature_Handle handle, int width, int height)
    {
        auto* self = static_cast<Impl*>(handle);
        if (width <= 0 || height <= 0)
            return 1;
        // Stored before the callback, so that size() already gives the new size when the callback
        // asks. A UI may request a size while it is being made, in which case the callback runs
        // before create() has returned.
        self->requestedSize = QSize(width, height);
        if (self->onResize)
            self->onResize(self->requestedSize);
        return 0;
    }

    float currentValue(UInt32 port) const
    {
        // Inputs are read from the unit's parameters, which others may set as well; any other port
        // is read as a control output of the last render.
        if (unit->plugin().controlInput(port)) {
            AudioUnitParameterValue value = 0;
            unit->getParameter(port, kAudioUnitScope_Global, 0, &value);
            return value;
        }
        return unit->controlOutput(port);
    }
};

QStringList LV2PluginUI::providedFeatures()
{
    // Must match the features array built in create(): a URI listed only here would admit a UI
    // that then does not get what it requires.
    return {LV2_URID__map, LV2_URID__unmap, LV2_OPTIONS__options, LV2_UI__parent, LV2_UI__resize,
            LV2_UI__idleInterface};
}

bool LV2PluginUI::uiIsUsable(const QString& typeURI, const QStringList& requiredFeatures)
{
    // 1: suil embeds this type in an X11 window without a toolkit wrapper.
    if (suil_ui_supported(kHostTypeURI, typeURI.toUtf8().constData()) != 1)
        return false;
    const QStringList provided = providedFeatures();
    // One missing feature is enough to refuse: a UI that requires ui:parent and instance-access
    // passes the first and fails on the second.
    for (const QString& feature : requiredFeatures)
        if (!provided.contains(feature))
            return false;
    return true;
}

QString LV2PluginUI::usableUIURI(const LV2PluginInfo& plugin)
{
    LilvWorld* world = LV2Catalogue::shared().world()->world;
    return QString::fromUtf8(findUsableUI(world, lilvPlugin(world, plugin.uri)).uri);
}

// Works in two stages: choosing the UI and preparing its features, then loading its library and
// making the instance. On a failure in either, the Impl goes out of scope and its destructor frees
// whatever had been made by then.
std::unique_ptr<LV2PluginUI> LV2PluginUI::create(LV2EffectUnit* unit, uintptr_t parentWindow,
                                                 std::function<void(QSize)> onResize, QString* error,
                                                 std::shared_ptr<const CrashNote> crashNote)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return nullptr;
    };
    if (!unit || !parentWindow)
        return fail(QStringLiteral("No effect or no window to show its editor in."));
    auto impl = std::make_unique<Impl>();
    impl->unit = unit;
    impl->world = LV2Catalogue::shared().world();
    impl->onResize = std::move(onResize);
    impl->crashNote = std::move(crashNote);
    LilvWorld* world = impl->world->world;
    const LV2PluginInfo& plugin = unit->plugin();
    const FoundUI found = findUsableUI(world, lilvPlugin(world, plugin.uri));
    if (!found.exists())
        return fail(QStringLiteral("The effect \"%1\" has no editor of its own that can be shown here.").arg(plugin.name));

    LV2World& lv2 = *impl->world;
    const LV2_URID floatType = lv2.urid(LV2_ATOM__Float), intType = lv2.urid(LV2_ATOM__Int);
    // The entries hold addresses of Impl's own fields, not values, and the zeroed entry ends the
    // list. The vector must not change size after optionsF has taken its data pointer below.
    impl->options = {
        {LV2_OPTIONS_INSTANCE, 0, lv2.urid(LV2_PARAMETERS__sampleRate), sizeof(float), floatType, &impl->sampleRate},
        {LV2_OPTIONS_INSTANCE, 0, lv2.urid(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), intType, &impl->minBlock},
        {LV2_OPTIONS_INSTANCE, 0, lv2.urid(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType, &impl->maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    impl->resize = {impl.get(), &Impl::uiResize};
    impl->mapF = {LV2_URID__map, lv2.map()};
    impl->unmapF = {LV2_URID__unmap, lv2.unmap()};
    impl->optionsF = {LV2_OPTIONS__options, impl->options.data()};
    impl->parentF = {LV2_UI__parent, reinterpret_cast<void*>(parentWindow)};
    impl->resizeF = {LV2_UI__resize, &impl->resize};
    // Carries no data: its presence alone tells the UI that the host will call its idle function.
    impl->idleF = {LV2_UI__idleInterface, nullptr};
    impl->features = {&impl->mapF, &impl->unmapF, &impl->optionsF, &impl->parentF, &impl->resizeF, &impl->idleF,
                      nullptr};

    // From here on the UI's own code runs (its library's constructors first).
    const CrashNote::Scope inTheUI(impl->crashNote.get());
    // A UI library stays loaded once opened: toolkits inside such libraries leave threads,
    // exit handlers and X11 callbacks behind that would run into unmapped code.
    if (!dlopen(found.binaryPath.constData(), RTLD_NOW | RTLD_NODELETE))
        return fail(QStringLiteral("The editor of the effect \"%1\" could not be loaded: %2")
                        .arg(plugin.name, QString::fromUtf8(dlerror())));
    // The two nulls are the subscribe and unsubscribe callbacks, so the UI cannot ask for further
    // port notifications. The Impl passed as controller below is what write() and portIndex() cast
    // back.
    impl->host = suil_host_new(&Impl::write, &Impl::portIndex, nullptr, nullptr);
    const QByteArray pluginURI = plugin.uri.toUtf8();
    impl->instance = suil_instance_new(impl->host, impl.get(), kHostTypeURI, pluginURI.constData(),
                                       found.uri.constData(), found.typeURI.constData(), found.bundlePath.constData(),
                                       found.binaryPath.constData(), impl->features.data());
    if (!impl->instance)
        return fail(QStringLiteral("The editor of the effect \"%1\" could not be opened.").arg(plugin.name));
    // Null when the UI offers no idle interface; idle() then only sends port values.
    impl->idleInterface =
        static_cast<const LV2UI_Idle_Interface*>(suil_instance_extension_data(impl->instance, LV2_UI__idleInterface));
    // The UI starts from what the plugin holds now.
    for (const LV2ControlPort& port : plugin.controlInputs)
        impl->seen[port.index] = std::numeric_limits<float>::quiet_NaN();
    // Outputs need entries too, since idle() visits only the ports in this map.
    for (UInt32 port : plugin.controlOutputs)
        impl->seen[port] = std::numeric_limits<float>::quiet_NaN();
    auto ui = std::unique_ptr<LV2PluginUI>(new LV2PluginUI(std::move(impl)));
    return ui;
}

LV2PluginUI::LV2PluginUI(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Defined here because Impl is only declared in the header, and its unique_ptr needs the complete
// type to delete it.
LV2PluginUI::~LV2PluginUI() = default;

uintptr_t LV2PluginUI::window() const
{
    // For an X11 UI the widget suil returns is the window id itself carried in a pointer, not an
    // address to follow.
    return reinterpret_cast<uintptr_t>(suil_instance_get_widget(impl_->instance));
}

QSize LV2PluginUI::size() const
{
    // A default QSize is -1 by -1 and so not valid, and uiResize() stores only positive sizes;
    // this therefore tells whether the UI ever asked.
    if (impl_->requestedSize.isValid())
        return impl_->requestedSize;
    // A UI that never asked: the size its window has on the X server.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    QSize result;
    if (!xcb_connection_has_error(connection)) {
        xcb_get_geometry_reply_t* reply =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, xcb_drawable_t(window())), nullptr);
        // No reply, for instance because the window is gone, leaves the result an invalid size.
        if (reply)
            result = QSize(reply->width, reply->height);
        free(reply);
    }
    // Also needed after a failed connect, since xcb returns an object to release even then.
    xcb_disconnect(connection);
    return result;
}

void LV2PluginUI::portWrite(UInt32 port, float value)
{
    // Goes through the same checks as a write by the UI, so a port that is not a control input is
    // ignored.
    Impl::write(impl_.get(), port, sizeof(float), 0, &value);
}

int LV2PluginUI::requestSize(QSize size) { return Impl::uiResize(impl_.get(), size.width(), size.height()); }

float LV2PluginUI::valueSentToUI(UInt32 port) const
{
    const auto found = impl_->seen.find(port);
    // A port without an entry gives NaN as well, so NaN does not show that the port exists.
    return found == impl_->seen.end() ? std::numeric_limits<float>::quiet_NaN() : found->second;
}

bool LV2PluginUI::idle()
{
    const CrashNote::Scope inTheUI(impl_->crashNote.get());
    for (auto& [port, seen] : impl_->seen) {
        const float value = impl_->currentValue(port);
        // The NaN put in by create() equals nothing, so the first tick sends every port. With an
        // input at 0.5, that tick sends 0.5 and stores it; the next compares 0.5 with 0.5 and
        // sends nothing.
        if (value == seen)
            continue;
        // Stored before the UI is told: if the UI answers the event with a write of its own, that
        // newer value stays in the map instead of being overwritten.
        seen = value;
        suil_instance_port_event(impl_->instance, port, sizeof(float), 0, &value);
    }
    // The UI's idle function returns non-zero once its window was closed, which becomes false
    // here.
    if (impl_->idleInterface)
        return impl_->idleInterface->idle(suil_instance_get_handle(impl_->instance)) == 0;
    return true;
}
