/*
 * Loads a list of bundles into one lilv world and builds the nodes and host features that its
 * users share. The constructor goes from lilv data to nodes to features, since the options can be
 * filled in only once the URID map works. The feature structs point into this object, so it must
 * stay in place and outlive everything they were handed to. Only the URID table changes
 * afterwards, and a mutex guards it.
 */
#include "platform/plugins/LV2World.h"

#include <lv2/parameters/parameters.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/units/units.h>

#include <cstdarg>

LV2World::LV2World(const QStringList& bundles, const std::function<void(qsizetype)>& beforeStep)
{
    world = lilv_world_new();
    for (qsizetype i = 0; i < bundles.size(); ++i) {
        // Announced before the work, so the last number heard names the step in progress. Two
        // bundles give 0, 1 and then 2 for the specifications.
        if (beforeStep)
            beforeStep(i);
        // The closing slash marks the URI as a folder; without it, relative names in the manifest
        // would resolve against the parent folder.
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, (bundles[i] + QLatin1Char('/')).toUtf8().constData());
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
    }
    if (beforeStep)
        beforeStep(bundles.size());
    // Comes after the loop because lilv looks for specifications among the manifests already
    // loaded.
    lilv_world_load_specifications(world);
    lilv_world_load_plugin_classes(world);

    audioPort = lilv_new_uri(world, LV2_CORE__AudioPort);
    controlPort = lilv_new_uri(world, LV2_CORE__ControlPort);
    cvPort = lilv_new_uri(world, LV2_CORE__CVPort);
    atomPort = lilv_new_uri(world, LV2_ATOM__AtomPort);
    inputPort = lilv_new_uri(world, LV2_CORE__InputPort);
    outputPort = lilv_new_uri(world, LV2_CORE__OutputPort);
    sideChain = lilv_new_uri(world, LV2_CORE_PREFIX "isSideChain");
    connectionOptional = lilv_new_uri(world, LV2_CORE__connectionOptional);
    toggled = lilv_new_uri(world, LV2_CORE__toggled);
    integer = lilv_new_uri(world, LV2_CORE__integer);
    logarithmic = lilv_new_uri(world, "http://lv2plug.in/ns/ext/port-props#logarithmic");
    enumeration = lilv_new_uri(world, LV2_CORE__enumeration);
    unitsUnit = lilv_new_uri(world, LV2_UNITS__unit);
    unitsSymbol = lilv_new_uri(world, LV2_UNITS__symbol);
    midiEvent = lilv_new_uri(world, LV2_MIDI__MidiEvent);
    atomSupports = lilv_new_uri(world, LV2_ATOM__supports);
    minorVersion = lilv_new_uri(world, LV2_CORE__minorVersion);
    microVersion = lilv_new_uri(world, LV2_CORE__microVersion);
    stateState = lilv_new_uri(world, LV2_STATE__state);
    port = lilv_new_uri(world, LV2_CORE__port);
    portIndex = lilv_new_uri(world, LV2_CORE__index);

    // Has to be set before the options below, whose urid() calls go through this struct.
    mapFeature = {this, &LV2World::mapURI};
    unmapFeature = {this, &LV2World::unmapURID};
    logFeature = {this, &LV2World::logPrintf, &LV2World::logVPrintf};
    options = {
        {LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), urid(LV2_ATOM__Int), &minBlockLength},
        {LV2_OPTIONS_INSTANCE, 0, urid(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), urid(LV2_ATOM__Int), &maxBlockLength},
        {LV2_OPTIONS_INSTANCE, 0, urid(LV2_PARAMETERS__sampleRate), sizeof(float), urid(LV2_ATOM__Float), &sampleRate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    mapF = {LV2_URID__map, &mapFeature};
    unmapF = {LV2_URID__unmap, &unmapFeature};
    logF = {LV2_LOG__log, &logFeature};
    // Points into the options vector, which must not be changed from here on.
    optionsF = {LV2_OPTIONS__options, options.data()};
    boundedF = {LV2_BUF_SIZE__boundedBlockLength, nullptr};
    inPlaceBrokenF = {LV2_CORE__inPlaceBroken, nullptr};
    loadDefaultStateF = {LV2_STATE__loadDefaultState, nullptr};
    featureList = {&mapF, &unmapF, &logF, &optionsF, &boundedF, &inPlaceBrokenF, &loadDefaultStateF, nullptr};
}

LV2World::~LV2World()
{
    // The nodes belong to the world, so they are freed before it.
    for (LilvNode* node : {audioPort, controlPort, cvPort, atomPort, inputPort, outputPort, sideChain,
                           connectionOptional, toggled, integer, logarithmic, enumeration, unitsUnit, unitsSymbol, midiEvent, atomSupports, minorVersion,
                           microVersion, stateState, port, portIndex})
        lilv_node_free(node);
    lilv_world_free(world);
}

LV2_URID LV2World::mapURI(LV2_URID_Map_Handle handle, const char* uri)
{
    auto* self = static_cast<LV2World*>(handle);
    std::lock_guard lock(self->uridMutex);
    auto it = self->uris.find(uri);
    if (it != self->uris.end())
        return it->second;
    self->names.emplace_back(uri);
    // Ids are positions counted from 1, because 0 means no URID in LV2. The third distinct URI
    // gets 3 and is found again at names[2]; a repeated URI returns its earlier id above.
    const auto id = LV2_URID(self->names.size());
    self->uris.emplace(uri, id);
    return id;
}

const char* LV2World::unmapURID(LV2_URID_Unmap_Handle handle, LV2_URID urid)
{
    auto* self = static_cast<LV2World*>(handle);
    std::lock_guard lock(self->uridMutex);
    // The range is tested first, as 0 would wrap around in the subtraction. Unknown ids give null.
    return urid >= 1 && urid <= self->names.size() ? self->names[urid - 1].c_str() : nullptr;
}

// Plugins may log from their run call: messages are dropped, never printed there.
int LV2World::logPrintf(LV2_Log_Handle, LV2_URID, const char*, ...) { return 0; }
int LV2World::logVPrintf(LV2_Log_Handle, LV2_URID, const char*, va_list) { return 0; }
