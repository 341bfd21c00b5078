/*
 * Presents an LV2 effect as an AudioUnit and enters the catalogue's effects in the component
 * registry. Parameter, property and settings calls are translated for the LV2EffectInstance the
 * unit owns, with LV2 port numbers serving as parameter IDs. Rendering pulls the input into the
 * caller's buffers and processes it in place. mPluginMutex keeps rendering apart from restoring
 * and resetting: the control side waits for it, while the render call only tries it and lets the
 * input through when it is taken. A reset is only noted when asked for and carried out at the next
 * initialize.
 */
#include "platform/plugins/LV2EffectUnit.h"

#include "platform/audiounits/AudioComponentRegistry.h"
#include "platform/plugins/LV2World.h"

#include <QHash>
#include <QVariantMap>

#include <lv2/units/units.h>

#include <algorithm>

namespace {

// The three codes identify a kind, and sameKind() compares just these; the last two fields stay
// zero.
AudioComponentDescription descriptionOf(const LV2PluginInfo& plugin)
{
    return AudioComponentDescription{plugin.type, plugin.subtype, plugin.manufacturer, 0, 0};
}

bool sameKind(const AudioComponentDescription& a, const AudioComponentDescription& b)
{
    return a.componentType == b.componentType && a.componentSubType == b.componentSubType &&
           a.componentManufacturer == b.componentManufacturer;
}

// The unit code of an LV2 unit; the generic unit for units without a code of their own.
AudioUnitParameterUnit parameterUnitForURI(const QString& uri)
{
    // Built on the first call and kept. The generic result for an unlisted URI matters to
    // getParameterInfo(), which then looks for a better fit.
    static const QHash<QString, AudioUnitParameterUnit> units{
        {LV2_UNITS__db, kAudioUnitParameterUnit_Decibels},
        {LV2_UNITS__hz, kAudioUnitParameterUnit_Hertz},
        {LV2_UNITS__s, kAudioUnitParameterUnit_Seconds},
        {LV2_UNITS__ms, kAudioUnitParameterUnit_Milliseconds},
        {LV2_UNITS__frame, kAudioUnitParameterUnit_SampleFrames},
        {LV2_UNITS__pc, kAudioUnitParameterUnit_Percent},
        {LV2_UNITS__cent, kAudioUnitParameterUnit_Cents},
        {LV2_UNITS__semitone12TET, kAudioUnitParameterUnit_RelativeSemiTones},
        {LV2_UNITS__midiNote, kAudioUnitParameterUnit_MIDINoteNumber},
        {LV2_UNITS__oct, kAudioUnitParameterUnit_Octaves},
        {LV2_UNITS__bpm, kAudioUnitParameterUnit_BPM},
        {LV2_UNITS__beat, kAudioUnitParameterUnit_Beats},
        {LV2_UNITS__degree, kAudioUnitParameterUnit_Degrees},
        {LV2_UNITS__coef, kAudioUnitParameterUnit_LinearGain},
    };
    return units.value(uri, kAudioUnitParameterUnit_Generic);
}

// The kinds this layer registered, so that a reload can take back those that went away.
std::vector<AudioComponentDescription>& registeredKinds()
{
    static std::vector<AudioComponentDescription> kinds;
    return kinds;
}

} // namespace

std::unique_ptr<LV2EffectUnit> LV2EffectUnit::create(const LV2PluginInfo& plugin, QString* error)
{
    return create(plugin, LV2Catalogue::shared().world(), error);
}

std::unique_ptr<LV2EffectUnit> LV2EffectUnit::create(const LV2PluginInfo& plugin, std::shared_ptr<LV2World> world,
                                                     QString* error)
{
    // On failure the instance has already filled in *error, so null is simply passed on.
    std::unique_ptr<LV2EffectInstance> effect = LV2EffectInstance::create(plugin, std::move(world), error);
    if (!effect)
        return nullptr;
    // Plugins report their latency from run(): a zero-frame run makes it known at once.
    effect->refreshControlOutputs();
    return std::unique_ptr<LV2EffectUnit>(new LV2EffectUnit(std::move(effect)));
}

// The base class is initialised before mEffect, so effect still holds the instance when its
// description is read; the move comes afterwards.
LV2EffectUnit::LV2EffectUnit(std::unique_ptr<LV2EffectInstance> effect)
    : AudioUnit(descriptionOf(effect->plugin()), 1, 1), mEffect(std::move(effect))
{
}

LV2EffectUnit::~LV2EffectUnit() = default;

// Brings the registry in line with the catalogue and may be called again after each catalogue
// read. Current effects are registered first, and only then are kinds withdrawn that are no longer
// offered.
void LV2EffectUnit::registerEffects()
{
    std::vector<AudioComponentDescription> offered;
    for (const LV2PluginInfo& plugin : LV2Catalogue::shared().effects()) {
        const AudioComponentDescription description = descriptionOf(plugin);
        // The factory keeps the URI, not the catalogue entry, which a reload replaces.
        const QString uri = plugin.uri;
        AudioComponentRegistry::registerComponent(description, plugin.componentName(),
                                                  [uri]() -> std::unique_ptr<AudioUnit> {
                                                      // Looked up when a unit is made, not when it is
                                                      // registered. An effect that has left the catalogue
                                                      // by then gives null.
                                                      const LV2PluginInfo* info =
                                                          LV2Catalogue::shared().effectWithURI(uri);
                                                      return info ? LV2EffectUnit::create(*info) : nullptr;
                                                  });
        offered.push_back(description);
    }
    // Compares the previous list with the new one: if A and B were registered and B and C are
    // offered now, only A is withdrawn. The stored list is replaced after this loop, which still
    // reads it.
    for (const AudioComponentDescription& previous : registeredKinds()) {
        if (std::none_of(offered.begin(), offered.end(), [&](const auto& d) { return sameKind(d, previous); }))
            AudioComponentRegistry::unregisterComponent(previous);
    }
    registeredKinds() = std::move(offered);
}

// Only the first call registers. Code that makes the catalogue read more must call
// registerEffects() itself, as the two lookups below do.
void LV2EffectUnit::registerEffectsOnce()
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        registerEffects();
    }
}

bool LV2EffectUnit::componentDescriptionForURI(const QString& uri, AudioComponentDescription* outDescription)
{
    registerEffectsOnce();
    LV2Catalogue& catalogue = LV2Catalogue::shared();
    const LV2PluginInfo* plugin = catalogue.effectWithURI(uri);
    // Only a URI the catalogue does not know yet causes a further read. When that brings
    // something, the effects are registered anew before the second lookup, so a description handed
    // out here has its component in the registry.
    if (!plugin && catalogue.readMore({{uri}, {}})) {
        registerEffects();
        plugin = catalogue.effectWithURI(uri);
    }
    if (!plugin)
        return false;
    if (outDescription)
        *outDescription = descriptionOf(*plugin);
    return true;
}

// Does nothing when the catalogue is whole or already has an effect with all three codes.
// Otherwise it asks for more by subtype alone, and registers again only if the read reports
// success.
void LV2EffectUnit::readKindWhereMissing(const AudioComponentDescription& kind)
{
    registerEffectsOnce();
    LV2Catalogue& catalogue = LV2Catalogue::shared();
    if (catalogue.isWhole() ||
        catalogue.effectWithCodes(kind.componentType, kind.componentSubType, kind.componentManufacturer))
        return;
    if (catalogue.readMore({{}, {kind.componentSubType}}))
        registerEffects();
}

// The gate for the parameter calls below: a parameter exists only in the global scope, on element
// 0, and its ID must be the port number of a control input.
bool LV2EffectUnit::isOwnParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element) const
{
    return scope == kAudioUnitScope_Global && element == 0 && plugin().controlInput(id) != nullptr;
}

OSStatus LV2EffectUnit::getParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                     AudioUnitParameterValue* outValue) const
{
    if (!outValue)
        return kAudio_ParamError;
    if (!isOwnParameter(id, scope, element))
        return kAudioUnitErr_InvalidParameter;
    *outValue = mEffect->parameter(id);
    return noErr;
}

OSStatus LV2EffectUnit::setParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                     AudioUnitParameterValue value)
{
    if (!isOwnParameter(id, scope, element))
        return kAudioUnitErr_InvalidParameter;
    // The instance clamps the value, and the call still reports success: on a port from -60 to 0,
    // a request for 12 stores 0. No lock is needed, since the value is an atomic that the next
    // block picks up.
    mEffect->setParameter(id, value);
    return noErr;
}

// The IDs are port numbers, so they may start above 0 and have gaps, such as 4, 5 and 9. Scopes
// other than global give an empty list.
std::vector<AudioUnitParameterID> LV2EffectUnit::parameterList(AudioUnitScope scope) const
{
    std::vector<AudioUnitParameterID> ids;
    if (scope == kAudioUnitScope_Global) {
        for (const LV2ControlPort& port : plugin().controlInputs)
            ids.push_back(port.index);
    }
    return ids;
}

OSStatus LV2EffectUnit::getParameterInfo(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                                        AudioUnitParameterInfo* outInfo) const
{
    if (!outInfo)
        return kAudio_ParamError;
    if (!isOwnParameter(id, scope, element))
        return kAudioUnitErr_InvalidParameter;
    const LV2ControlPort& port = *plugin().controlInput(id);
    // Filled in locally and moved out at the end, so *outInfo is untouched when a check above
    // fails.
    AudioUnitParameterInfo info;
    info.name = port.name;
    info.minValue = port.minimum;
    info.maxValue = port.maximum;
    info.defaultValue = port.defaultValue;
    info.unitName = port.unitSymbol;
    info.unit = parameterUnitForURI(port.unitURI);
    // Only a unit left generic is refined. A toggled port becomes Boolean, and one with a unit URI
    // or symbol of its own becomes a custom unit shown by unitName. A toggled port in hertz stays
    // Hertz and gets just the toggled flag below.
    if (info.unit == kAudioUnitParameterUnit_Generic && port.toggled)
        info.unit = kAudioUnitParameterUnit_Boolean;
    else if (info.unit == kAudioUnitParameterUnit_Generic && (!port.unitURI.isEmpty() || !port.unitSymbol.isEmpty()))
        info.unit = kAudioUnitParameterUnit_CustomUnit;
    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
    if (port.toggled)
        info.flags |= kAudioUnitParameterFlag_IsToggled;
    if (port.integer)
        info.flags |= kAudioUnitParameterFlag_IsInteger;
    if (port.enumeration)
        info.flags |= kAudioUnitParameterFlag_IsEnumeration;
    if (port.logarithmic)
        info.flags |= kAudioUnitParameterFlag_DisplayLogarithmic;
    for (const LV2ScalePoint& point : port.scalePoints)
        info.valueNames.append({point.value, point.label});
    if (!info.valueNames.isEmpty())
        info.flags |= kAudioUnitParameterFlag_ValuesHaveStrings;
    *outInfo = std::move(info);
    return noErr;
}

OSStatus LV2EffectUnit::getProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    void* outData, UInt32* ioDataSize) const
{
    switch (id) {
    case kAudioUnitProperty_BypassEffect:
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        return answerProperty(UInt32(mEffect->bypass() ? 1 : 0), outData, ioDataSize);
    case kAudioUnitProperty_Latency:
        if (scope != kAudioUnitScope_Global)
            return kAudioUnitErr_InvalidScope;
        // The unit reports latency in seconds while the plugin counts frames: at a rate of 48000,
        // 480 frames give 0.01. Converting before the division avoids an integer result of 0.
        return answerProperty(Float64(mEffect->latencyFrames()) / Float64(LV2World::kSampleRate), outData,
                              ioDataSize);
    default:
        return AudioUnit::getProperty(id, scope, element, outData, ioDataSize);
    }
}

OSStatus LV2EffectUnit::setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    const void* data, UInt32 dataSize)
{
    if (id != kAudioUnitProperty_BypassEffect)
        return AudioUnit::setProperty(id, scope, element, data, dataSize);
    if (scope != kAudioUnitScope_Global)
        return kAudioUnitErr_InvalidScope;
    // Any nonzero value switches bypass on, and getProperty() reads it back as 1. Data that
    // takeProperty() refuses leaves the bypass as it was.
    UInt32 bypass = 0;
    if (!takeProperty(bypass, data, dataSize))
        return kAudioUnitErr_InvalidPropertyValue;
    mEffect->setBypass(bypass != 0);
    return noErr;
}

OSStatus LV2EffectUnit::getClassInfo(QVariant* outClassInfo) const
{
    if (!outClassInfo)
        return kAudio_ParamError;
    // The identity comes first, and the preset name and the plugin's state text are added under
    // the keys that setClassInfo() reads back.
    QVariantMap info = plugin().identity();
    AUPreset preset;
    AudioUnit::getPresentPreset(&preset);
    info.insert(QStringLiteral("name"), preset.presetName);
    info.insert(QStringLiteral("data"), mEffect->saveState());
    *outClassInfo = info;
    return noErr;
}

// The checks run from the outside in: the map itself, the effect it belongs to, then the type of
// its data. The preset name is set last, so refused settings do not change it.
OSStatus LV2EffectUnit::setClassInfo(const QVariant& classInfo)
{
    if (classInfo.typeId() != QMetaType::QVariantMap)
        return kAudioUnitErr_InvalidPropertyValue;
    const QVariantMap info = classInfo.toMap();
    const QString uri = info.value(QStringLiteral("uri")).toString();
    if (!uri.isEmpty()) {
        if (uri != plugin().uri)
            return kAudioUnitErr_InvalidPropertyValue;
    } else {
        // The codes are compared only when the settings carry no URI; a URI decides alone. A
        // missing code reads as 0 and so fails against any nonzero code.
        const AudioComponentDescription& own = componentDescription();
        if (info.value(QStringLiteral("type")).toLongLong() != qlonglong(own.componentType) ||
            info.value(QStringLiteral("subtype")).toLongLong() != qlonglong(own.componentSubType) ||
            info.value(QStringLiteral("manufacturer")).toLongLong() != qlonglong(own.componentManufacturer))
            return kAudioUnitErr_InvalidPropertyValue;
    }
    const auto data = info.find(QStringLiteral("data"));
    if (data != info.end()) {
        // Settings saved elsewhere carry other data (bytes): refused, never guessed at.
        if (data->typeId() != QMetaType::QString)
            return kAudioUnitErr_InvalidPropertyValue;
        // Waits for a render in progress to finish. Renders that start during the restore find the
        // mutex taken and pass their input through.
        std::lock_guard lock(mPluginMutex);
        if (!mEffect->restoreState(data->toString()))
            return kAudioUnitErr_InvalidPropertyValue;
    }
    // A negative preset number marks a user preset, as opposed to a factory one.
    if (info.contains(QStringLiteral("name")))
        AudioUnit::setPresentPreset(AUPreset{-1, info.value(QStringLiteral("name")).toString()});
    return noErr;
}

OSStatus LV2EffectUnit::validateStreamFormat(AudioUnitScope scope, AudioUnitElement element,
                                             const AudioStreamBasicDescription& format) const
{
    if (const OSStatus status = AudioUnit::validateStreamFormat(scope, element, format))
        return status;
    // Both flags must be set, hence the comparison with the whole mask: interleaved float has only
    // one of them and is refused, although a plain nonzero test would let it in.
    const AudioFormatFlags required = kAudioFormatFlagIsFloat | kAudioFormatFlagIsNonInterleaved;
    // The plugin was made for its rate; it runs on one or two channels.
    if ((format.mFormatFlags & required) != required || (format.mFormatFlags & kAudioFormatFlagIsBigEndian) ||
        format.mBitsPerChannel != 32 || format.mChannelsPerFrame > 2 ||
        format.mSampleRate != Float64(LV2World::kSampleRate))
        return kAudioUnitErr_FormatNotSupported;
    return noErr;
}

OSStatus LV2EffectUnit::initializeUnit()
{
    // renderBus() works in place on one buffer list, so input and output need the same channel
    // count. Returning here leaves a wanted reset pending for the next attempt.
    if (inputFormat(0).mChannelsPerFrame != outputFormat(0).mChannelsPerFrame)
        return kAudioUnitErr_FormatNotSupported;
    // Allocated here so that the render call need not allocate. It takes the second output channel
    // of a mono render, up to the largest slice.
    mMonoScratch.assign(maxFramesPerSlice(), 0.0f);
    // exchange() reads and clears the request in one step, so several requests lead to one reset
    // and a request made during it is kept for the next initialize.
    if (mResetWanted.exchange(false)) {
        std::lock_guard lock(mPluginMutex);
        mEffect->reset();
    }
    return noErr;
}

// Nothing to release: the plugin stays active and the scratch buffer is assigned anew at the next
// initialize.
void LV2EffectUnit::uninitializeUnit() {}

void LV2EffectUnit::resetState()
{
    // Reactivation is no render-thread work: it waits for the next initialize, which the
    // control thread makes (a graph resets its units by uninitialising them around it).
    mResetWanted.store(true);
}

OSStatus LV2EffectUnit::renderBus(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& timeStamp,
                                  UInt32, UInt32 frames, AudioBufferList* ioData)
{
    if (const OSStatus status = pullInput(0, ioActionFlags, timeStamp, frames, ioData))
        return status;
    // try_to_lock keeps the render thread from waiting. The input is already in ioData at this
    // point, so returning early plays it unprocessed.
    std::unique_lock lock(mPluginMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return noErr; // the control thread is restoring the plugin: the input passes
    const UInt32 channels = std::min(ioData->mNumberBuffers, outputFormat(0).mChannelsPerFrame);
    if (channels == 0)
        return noErr;
    // A named object, so it lasts until the function returns and spans the process() calls below.
    const CrashNote::Scope running(mRunNote.get());
    auto* left = static_cast<Float32*>(ioData->mBuffers[0].mData);
    if (channels >= 2) {
        auto* right = static_cast<Float32*>(ioData->mBuffers[1].mData);
        mEffect->process(left, right, left, right, frames);
    } else {
        // A mono stream feeds both plugin inputs, and the two outputs are averaged: 0.6 and 0.2
        // give 0.4. Under bypass both outputs are copies of the input, so the average gives the
        // input back unchanged.
        Float32* other = mMonoScratch.data();
        mEffect->process(left, left, left, other, frames);
        for (UInt32 i = 0; i < frames; ++i)
            left[i] = 0.5f * (left[i] + other[i]);
    }
    // Sets the size to what was rendered: 512 frames make 2048 bytes per channel.
    for (UInt32 c = 0; c < channels; ++c)
        ioData->mBuffers[c].mDataByteSize = frames * UInt32(sizeof(Float32));
    // An effect may sound after its input fell silent (a delay's tail).
    if (!mEffect->bypass())
        ioActionFlags &= ~kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
}
