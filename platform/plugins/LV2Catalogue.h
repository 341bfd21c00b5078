#pragma once
// The installed LV2 plugins that can serve as effects, in place of the platform's effect
// components. Read through lilv from the bundles of the standard LV2 folders, or of $LV2_PATH
// when it is set (it replaces the standard folders).
//
// No installed file can take the program down: a bundle is read here only once the scan
// helper (clipdeck-lv2-scan, a process of its own with limits on its stack, memory and time;
// LV2BundleVetting.h) has read all of it and tried each of its effects, and only while it
// stays as it was then. A bundle that crashed the helper, outlasted its time, or was refused
// by it is left out until it changes; each scan answers the bundles it left out, once.
//
// A plugin whose description declares more than kMaxPorts ports, or a port index of kMaxPorts
// or more, is refused before anything is allocated for its ports (lilv sizes its port table
// by the highest index): its bundle is left out.
//
// A plugin is offered as an effect when it processes audio (it has audio inputs and
// outputs), is not an instrument or a generator, fits a stereo chain (two main inputs and
// outputs; one of each, which runs as two instances; or one input and two outputs, fed the
// mix of both channels), and needs no host feature beyond the ones listed by
// providedFeatures().
//
// Identity keeps the shape of the program's unit dictionaries: "type" is 'aufx' for an
// effect, 'aumx' for a mixer and 'aumf' for an effect with a MIDI input; "subtype" and
// "manufacturer" are non-zero 32-bit hashes of the plugin URI and of its author ("Unknown"
// for a plugin without one); the component name is "Author: Name", or the name alone
// without an author (listed under "Unknown Manufacturer"); "uri" names the plugin and wins
// wherever present.
//
// A catalogue may hold every installed plug-in (scan(), reload()) or only some (scanFor():
// those a stored master chain needs, read at once whatever else is installed); one that holds
// only some reads more of the bundles already judged as it is asked for plug-ins (readMore()).
//
// Main thread (or one thread at a time); reload() makes a new catalogue while instances of
// the old one live on.

#include "platform/CoreAudioTypes.h"
#include "platform/plugins/LV2BundleVetting.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

struct LV2World; // the lilv world and host features behind a catalogue
struct LilvPluginImpl;

// A value of a control port with a label of its own (an LV2 scale point).
struct LV2ScalePoint {
    float value = 0.0f;
    QString label;
};

struct LV2ControlPort {
    UInt32 index = 0;
    QString symbol;
    QString name;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    bool toggled = false;
    bool integer = false;
    bool logarithmic = false;
    bool enumeration = false; // only the scale points' values are meant
    QString unitURI;          // the port's unit (an LV2 units URI), empty without one
    QString unitSymbol;       // that unit's sign ("dB"), empty when it has none
    std::vector<LV2ScalePoint> scalePoints; // by ascending value
};

struct LV2PluginInfo {
    enum class Layout {
        Stereo,       // two main inputs, two main outputs
        DualMono,     // one input, one output: one instance per channel
        MonoToStereo, // one input fed (left + right) / 2, two outputs
    };

    QString uri;
    QString name;
    QString author; // empty when the plugin names none
    QString bundlePath; // the folder of the bundle that declares it
    QString classURI;
    UInt32 type = 0;
    UInt32 subtype = 0;
    UInt32 manufacturer = 0;
    UInt32 version = 0;
    Layout layout = Layout::Stereo;
    std::vector<UInt32> audioInputs;     // main inputs, in order
    std::vector<UInt32> audioOutputs;    // main outputs, in order
    std::vector<UInt32> silentInputs;    // side chains and other extra audio or CV inputs
    std::vector<UInt32> discardedOutputs;
    std::vector<UInt32> atomInputs;      // fed an empty event sequence
    std::vector<UInt32> atomOutputs;
    std::vector<LV2ControlPort> controlInputs;
    std::vector<UInt32> controlOutputs;
    int latencyPort = -1;
    UInt32 portCount = 0;

    // "Author: Name"; the name alone without an author.
    QString componentName() const;
    // {"type", "subtype", "manufacturer", "name", "version", "uri"}.
    QVariantMap identity() const;
    const LV2ControlPort* controlInput(UInt32 index) const;
};

// The installed plugins as one scan read them, in a lilv world of the scan's own (worlds
// are not thread-safe): made on any thread, then handed whole to the thread that adopts it.
struct LV2CatalogueScan {
    std::shared_ptr<LV2World> world;
    std::vector<LV2PluginInfo> effects;
    std::vector<LV2LeftOutBundle> leftOut; // the bundles this scan left out (newly)
    bool cancelled = false; // stopped early: effects is incomplete
    bool partial = false;   // of some plug-ins only (scanFor)
};

// The plug-ins a read of some alone is for (LV2Catalogue::scanFor): named by URI, or by their
// subtype code alone (a saved element without its URI: the code is the hash of the URI).
struct LV2WantedPlugins {
    QSet<QString> uris;
    QSet<UInt32> subtypes;

    bool wants(const QString& uri) const;
    // Whether each of them is among these URIs (of plug-ins declared).
    bool allAmong(const QSet<QString>& declared) const;
};

class LV2Catalogue {
public:
    // The catalogue of this process, read on first use.
    static LV2Catalogue& shared();
    // Makes a finished scan the shared catalogue's plugins; a catalogue not made yet is made
    // from it, without reading the plugins again. A partial scan is taken only while the
    // catalogue holds only some plug-ins (or is not made yet): never in place of a whole one.
    // Whether it was taken.
    static bool adoptShared(LV2CatalogueScan scan);
    // Whether the shared catalogue was made yet.
    static bool hasShared();

    // A catalogue of a finished scan's plug-ins (the shared one is made so).
    explicit LV2Catalogue(LV2CatalogueScan scan);

    const std::vector<LV2PluginInfo>& effects() const { return effects_; }
    // Whether it holds every installed plug-in (else those of a partial scan).
    bool isWhole() const { return !partial_; }
    // Null when no offered plugin matches.
    const LV2PluginInfo* effectWithURI(const QString& uri) const;
    const LV2PluginInfo* effectWithCodes(UInt32 type, UInt32 subtype, UInt32 manufacturer) const;

    // The most ports a plugin may declare; every port index lies below it.
    static constexpr UInt32 kMaxPorts = 4096;

    // Reads the installed plugins again.
    void reload();
    // Has the bundles that changed tried by the scan helper, then reads the installed
    // plugins of the bundles that may be read into a new world; any thread (scans take
    // turns), the catalogue untouched. It stops between steps once *cancel is set.
    static LV2CatalogueScan scan(const std::atomic<bool>* cancel = nullptr);
    // The same for the wanted plug-ins alone, whatever else is installed: reads the bundles
    // that declare one of them and those that hold specifications or ontologies (the classes
    // and units the descriptions refer to), and of their plug-ins the wanted ones. Only those
    // bundles are tried (where they changed) and read. Which they are, it learns from what
    // each bundle's manifest declares, kept for the bundle as it is (LV2BundleVerdicts.h: the
    // trials keep it of the bundles they judge, and this what the helper listed). When the
    // bundles judged usable, as they are, declare every wanted plug-in, nothing else installed
    // is looked at (a bundle new since that declares one of them too is read by the
    // catalogue's read of everything); else the helper first lists the bundles where it is not
    // kept. Without tryChanged, it neither starts the helper nor waits for another scan: it
    // reads only bundles judged usable as they are. The result is partial.
    static LV2CatalogueScan scanFor(const LV2WantedPlugins& wanted, const std::atomic<bool>* cancel = nullptr,
                                    bool tryChanged = true);
    // While the catalogue holds only some plug-ins: reads those of its bundles again with those
    // of the wanted plug-ins (scanFor without trying: a few bundles, no helper, no wait for a
    // scan under way) and takes them when that finds any wanted. A plug-in new or changed
    // since it was judged is not found until a whole scan is adopted. Main thread; true when it
    // found one.
    bool readMore(const LV2WantedPlugins& wanted);
    // Takes a finished scan's plugins as the catalogue's (instances of the old ones live on),
    // and keeps the bundles it left out until they are taken.
    void adopt(LV2CatalogueScan scan);
    // The bundles the scans adopted since the last call left out.
    std::vector<LV2LeftOutBundle> takeLeftOutBundles();
    // Leaves the bundle out from now until it changes, for reason (any thread).
    static void leaveOutBundle(const QString& bundlePath, const QString& reason);

    // What the catalogue knows of one plugin of world: nullopt when it is no effect we can
    // run, or (with *refusal set) when its description is out of range.
    static std::optional<LV2PluginInfo> readPlugin(LV2World& world, const LilvPluginImpl* plugin, QString* refusal);

    // The host features we give plugins (LV2 feature URIs).
    static QStringList providedFeatures();

    // A non-zero 32-bit hash of text (FNV-1a; 0 becomes 1).
    static UInt32 identityHash(const QString& text);

    std::shared_ptr<LV2World> world() const { return world_; }

private:
    std::shared_ptr<LV2World> world_;
    std::vector<LV2PluginInfo> effects_;
    std::vector<LV2LeftOutBundle> leftOut_;
    bool partial_ = false;
};
