#pragma once
// The keeper of the master effects chain. It makes the one chain (ZEPAudioGraph) that the
// output player runs, stores named chains ("presets") as files in a preset folder, keeps in
// the user defaults which preset is selected ("ZEPAUConfiguration") and, when none is, the
// unsaved ("custom") chain itself ("ZEPAUConfigurationCustom"). Any edit of the chain through
// it, and any parameter change of one of its units, turns the selection custom.
//
// The custom chain is written soon after each change (ZEPAUChainAutosave: within 1.2 s, once
// per burst), and at the end of the program, so that a kill or a crash loses at most the last
// moments of it: its effects, their order, their bypass and every parameter. What is written
// is what the end of the program writes: the chain with no preset selected, else nothing (the
// custom default removed). A chain that turns custom from a named preset is written at once,
// before the selection changes, so that the defaults never pair "no preset" with an older
// chain. Changes are heard from the chain's adoption of an edit (audioGraphUpdated), from
// every change of the selection and from the units' parameter listeners
// (ZEPAUEventListenerGraphNode), on the main thread; the render thread is never asked.
//
// A preset is the file "<name>.auconfiguration" in the folder: a keyed archive of one list,
// the nodes' saved dictionaries from the LAST node of the chain to the first, then
// {"ZEPAudioGraphIsEnabled": enabled}; loading reverses it. The custom default holds the same
// list as a property list. Names are the folder's entries with that extension, unsorted.
//
// The effects of a loaded chain that could not be made (not installed, their settings refused,
// left out as given up) stay in it as stored, in their places (ZEPAUUnmadeEffects): every write
// of the chain, custom or under a name, keeps them, until a preset (or "None") is chosen or a
// chain is set in its place.
//
// Names are checked before a path is made from them (isAcceptablePresetName): a name that
// would leave the folder, hide, be too long for a file or stand for one of the menu's own
// entries ("None", "Custom") is refused.
//
// Failures: a preset that exists but cannot be read, and units that could not be made, give
// the error of code -1337 ("Preset could not be loaded"), shown through the playback host;
// its reason names the effects given up at an earlier start (their bundles left out since),
// those that are not among the installed effects and those that are but could not be
// started. For an unreadable file nothing changes; for missing units the name is selected and
// the units that loaded stay. A preset that cannot be written (its
// folder cannot be made, the disk is full or read-only) is reported with that cause; the
// chain and the selection stay as they were, so an unsaved chain is still kept as the
// custom one.
//
// Notifications (NotificationCenter, object: the graph): "kZEPAUConfigurationWillChangeNotification"
// before a chain is replaced, "kZEPAUConfigurationDidChangeNotification" after it was and after
// the graph applied edits while running.
//
// A start after a run that ended while making the stored chain's effects, or while one of them
// ran (ZEPAUChainCrashGuard), plays without that chain and says which effect it was; the
// effect's bundle is left out until it changes. The stored chain stays as it was saved:
// nothing of the chain is written to the defaults until the user chooses a preset or adds an
// effect.
//
// The program's keeper makes the stored chain in the background (Making::InTheBackground,
// ZEPAUChainMaker), and the chain is stored as it was saved until it is made. Until then the
// chain is not in place (isChainInPlace): presses wait for it, up to their limit, and play as
// soon as it is, so that no sound is heard without it. An effect not made in time is left out and named, the
// chain (made again without it) plays without it, and the next start leaves its bundle out,
// names it again and plays the chain without it, as do the starts after it while its bundle
// stays as it was; meanwhile every change of the chain is written with the effect in its
// place, as one not installed (ZEPAUUnmadeEffects), and such a chain is not made again by
// resetGraphNodes. A chain the user chooses or edits while the stored one is being made
// replaces it.
//
// Threads: main thread. The output player is paused while the chain is replaced on this thread
// (not while a chain made in the background joins: no plug-in code runs then).

#include "clipdeck/CKLeftovers.h"
#include "clipdeck/CKMasterChainConfiguration.h"
#include "effects/ZEPAUChainAutosave.h"
#include "effects/ZEPAUChainCrashGuard.h"
#include "effects/ZEPAUChainMaker.h"
#include "effects/ZEPAUUnmadeEffects.h"

#include "audio/engine/ZEPAudioGraph.h"
#include "platform/Error.h"
#include "platform/ZEPFileRef.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class ZEPAudioPlayer;
class ZEPAUConfigurationController;
class ZEPAUEventListenerGraphNode;

inline const QString kZEPAUConfigurationWillChangeNotification =
    QStringLiteral("kZEPAUConfigurationWillChangeNotification");
inline const QString kZEPAUConfigurationDidChangeNotification =
    QStringLiteral("kZEPAUConfigurationDidChangeNotification");

// What the owner of the controller may change or hear; each call has a neutral default.
class ZEPAUConfigurationControllerDelegate {
public:
    virtual ~ZEPAUConfigurationControllerDelegate() = default;
    // The nodes about to be saved (chain order); returns those to save.
    virtual std::vector<std::shared_ptr<ZEPAudioGraphNode>>
    willSaveArrayOfGraphNodes(ZEPAUConfigurationController*, std::vector<std::shared_ptr<ZEPAudioGraphNode>> nodes)
    {
        return nodes;
    }
    // The list about to be applied (enabled entry first, then the nodes in chain order);
    // returns the list to apply (nullopt: apply nothing).
    virtual std::optional<QVariantList> willLoadArrayOfGraphNodes(ZEPAUConfigurationController*,
                                                                  std::optional<QVariantList> array)
    {
        return array;
    }
    // After every change of the selection (an empty name: custom), and when the stored chain
    // made in the background comes in under its name.
    virtual void didChangeToConfigurationWithName(ZEPAUConfigurationController*, const QString&) {}
};

class ZEPAUConfigurationController : public QObject,
                                     public CKMasterChainConfiguration,
                                     public ZEPAudioGraphDelegate {
    Q_OBJECT
public:
    static inline const QString SelectedPresetKey = QStringLiteral("ZEPAUConfiguration");
    static inline const QString CustomChainKey = QStringLiteral("ZEPAUConfigurationCustom");
    static inline const QString FileExtension = QStringLiteral("auconfiguration");
    // The code and description of a preset that could not be loaded.
    static constexpr qint64 kPresetLoadErrorCode = -1337;
    static inline const QString PresetLoadErrorDescription = QStringLiteral("Preset could not be loaded");
    static inline const QString ChainHeldBackDescription = QStringLiteral("The effects chain was left out at this start.");
    static inline const QString EffectsLeftOutDescription = QStringLiteral("Effects were left out of the effects chain.");

    // How the stored chain is made at the start: at once (on the calling thread), or by a
    // worker while the output plays without effects.
    enum class Making { Now, InTheBackground };

    // Creates the folder (with the folders above it) and loads the selected preset, or the
    // custom chain; observes the end of the program. A folder that cannot be created is
    // tried again at each save (which reports why it failed); the defaults are read and
    // written all the same. Null when the folder, once made, cannot be referred to.
    static std::unique_ptr<ZEPAUConfigurationController> create(const QString& configurationDirectory,
                                                                 Making making = Making::Now);
    ~ZEPAUConfigurationController() override;

    // Installs create() as the maker of the program's master-chain keeper, making the stored
    // chain in the background.
    static void installAsMasterChainMaker();

    // The chain; made on first use (then the selected preset is loaded into it).
    ZEPAudioGraph* audioGraph() { return sharedAudioGraph().get(); }
    std::shared_ptr<ZEPAudioGraph> sharedAudioGraph() override;
    void setAudioGraph(std::shared_ptr<ZEPAudioGraph> graph) { mAudioGraph = std::move(graph); }

    ZEPAudioPlayer* player() const { return mPlayer; }
    void setPlayer(ZEPAudioPlayer* player) override { mPlayer = player; }
    ZEPAUConfigurationControllerDelegate* delegate() const { return mDelegate; }
    void setDelegate(ZEPAUConfigurationControllerDelegate* delegate) { mDelegate = delegate; }

    // Applies the named preset (an empty name: the custom chain from the defaults). The name
    // already selected does nothing and answers true. False when the preset could not be
    // read or some of its units not made (the error goes to *error when asked, and is shown).
    bool loadConfigurationWithName(const QString& name, Error* error = nullptr)
    {
        return loadConfiguration(name, error, false);
    }
    // Stores the chain under the name and selects it (an empty name: the custom default).
    // False, nothing changed, for a refused name; false, reported, when it cannot be written.
    bool saveCurrentConfigurationWithName(const QString& name, Error* error = nullptr);
    // Replaces the chain (pausing a playing output around it); false with the -1337 error
    // when units could not be made (those that could stay, and those that could not are kept
    // for the chain's writes).
    bool setArrayOfNodes(const QVariantList& array, Error* error = nullptr) { return applyChain(array, array, error); }

    QStringList configurationNames() const;
    bool configurationExistsWithName(const QString& name) const;
    // The preset's file; empty for an empty or refused name, or without a folder.
    QString pathWithName(const QString& name) const;
    // Deletes the selected preset's file (the selection stays); false when none is selected
    // or the file could not be deleted.
    bool removeCurrentConfiguration();
    // Empty: custom.
    const QString& selectedPresetName() const { return mSelectedPresetName; }
    void setPresetName(const QString& name);
    // The chain as it is now is the custom one (it is stored at once when a preset was
    // selected, then soon after each change).
    void markAsCustom();
    // Reads the selected preset again from storage, even though it is selected. A failure
    // the last load of the same preset already told is not told again.
    void resetGraphNodes() override;

    // A chain holds at most one format converter ('aufc').
    bool canAddAudioUnit(const QVariantMap& unit);
    // Appends a unit ("uri", or "type", "subtype", "manufacturer") and turns custom; null
    // when it is refused or cannot be made.
    std::shared_ptr<ZEPAudioGraphNode> addNodeWithDictionary(const QVariantMap& unit);
    void updateNodeArray();
    const QVariantList& nodeArray() const { return mNodeArray; }

    // Loads the selected preset, or the custom chain, without the effects of leftOut (URIs).
    void loadConfigurationFromDefaults(Making making = Making::Now, const QStringList& leftOut = {});
    void saveConfigurationToDefaults();
    void saveCustomConfigurationToDefaults();
    // Stores the custom chain (unless it is held back, or still as loaded) and stops a making
    // of the stored one.
    void onQuit();
    // A write of the custom chain is due (see above).
    bool isChainWriteDue() const { return mAutosave.isDue(); }

    // The catalogue's launch set-up (ZEPAudioUnits::setUpAtLaunch). While the stored chain is
    // being made, the catalogue's read of every plug-in waits until it is in place (or its
    // making dropped); until that read ends, the catalogue holds the chain's plug-ins.
    void didFinishLaunching() override;

    // A name a preset may have (see above).
    static bool isAcceptablePresetName(const QString& name);
    // At start, before the chain is read (ZEPAUConfigurationLeftovers.cpp): removes the
    // temporaries of presets whose saves were cut short in folder (CKFileWriter.h); one that
    // holds the only whole copy (a new preset's save, cut short) becomes the preset. Answers
    // a line for the user for each preset whose save did not finish, and for each one whose
    // copy no start can put back (a long name, on a disk without extended attributes).
    static QList<CKLeftover> removeLeftoversOfEarlierRuns(const QString& folder);

    void audioGraphUpdated(ZEPAudioGraph* graph) override;
    // The autosave's write: the custom chain unless it is still the one loaded (a load
    // never rewrites what is stored, nor drops from it an effect that could not be made).
    void writeChangedChain();
    void audioGraphWillMakeUnit(ZEPAudioGraph* graph, const QVariantMap& element) override;
    // Gives an effect joining the chain its crash note (ZEPAUChainCrashGuard::runNote).
    void audioGraphAddsUnit(ZEPAudioGraph* graph, AudioUnit* unit) override;

    // The stored chain is being made in the background.
    bool isMakingStoredChain() const { return mChainMaker && mChainMaker->isMaking(); }
    // Presses wait while the stored chain is being made: the output plays no sound without it.
    bool isChainInPlace() const override { return !isMakingStoredChain(); }

    // The stored chain was held back at this start (see above), and nothing replaced it yet.
    bool holdsBackStoredChain() const { return mStoredChainHeldBack; }
    // What the start that holds it back says: the effect it was making (or that ran, when
    // running) and that effect's bundle (empty when it has none).
    static Error chainHeldBackError(const QString& unfinishedName, const QString& unfinishedBundle,
                                    bool running = false);
    // What is said of effects left out of the chain: given up at this start (notMadeNow), or
    // at the last one. notKept: the errno of a hold-back for the next start that failed.
    static Error effectsLeftOutError(const std::vector<ZEPAUChainCrashGuard::Unfinished>& effects, bool notMadeNow,
                                     int notKept = 0);

signals:
    // After every change of the selection (empty: custom).
    void selectionChanged(const QString& name);

private:
    ZEPAUConfigurationController() = default;
    // The list stored under name (empty name: the custom default), in stored order; nullopt
    // when there is none. An unreadable preset file gives *unreadable.
    std::optional<QVariantList> readStoredArray(const QString& name, Error* unreadable) const;
    QVariantList arrayToStore();
    void report(const Error& error, Error* out) const;
    // setArrayOfNodes(array); stored: the chain as stored (array, and the effects left out of
    // it), whose effects not made are kept.
    bool applyChain(const QVariantList& array, const QVariantList& stored, Error* error);
    // Keeps the effects of stored that were not made (made: the elements that were, in order).
    void keepUnmadeEffects(const QVariantList& stored, const QVariantList& made);
    // rebuilding: the selection is made again as it was (see resetGraphNodes).
    // leftOut: effects (URIs) of the chain not to make (they were named already).
    bool loadConfiguration(const QString& name, Error* error, bool rebuilding, Making making = Making::Now,
                           const QStringList& leftOut = {});
    // Starts with an empty chain in place of the stored one, whose effect ended the last run.
    void holdBackStoredChain(const ZEPAUChainCrashGuard::Unfinished& unfinished);
    // Leaves out the bundles of the effects the last run gave up, and names them (those given up
    // before are named by the load of a chain that holds them). The chain this start makes
    // leaves out the elements of them all.
    void leaveOutEffectsGivenUp(const std::vector<ZEPAUChainCrashGuard::Unfinished>& effects);
    // Replaces the chain with array's units; the stored chain is kept until they are in.
    // stored: the chain as stored (array, and the effects left out of it).
    void startChainMaking(const QVariantList& array, const QVariantList& stored, const QString& name);
    void chainMade(const QString& name, ZEPAUChainMaker::Made made);
    void effectGivenUp(const ZEPAUChainCrashGuard::Unfinished& effect);
    // A parameter change of the node's unit turns the chain custom (and is stored).
    void listenTo(ZEPAUEventListenerGraphNode& node);
    // A chain the user chooses or edits replaces the one being made.
    void dropChainMaking();
    // Says why units of the chain failed, once per preset and cause when rebuilding.
    bool reportLoadFailure(const QString& name, const Error& failure, Error* error, bool rebuilding);

    ZEPAudioPlayer* mPlayer = nullptr;
    std::shared_ptr<ZEPAudioGraph> mAudioGraph;
    // The preset folder; its reference once it exists (it may not be made yet).
    QString mFolderPath;
    std::optional<ZEPFileRef> mFileRef;
    QString mSelectedPresetName;
    QVariantList mNodeArray;
    ZEPAUConfigurationControllerDelegate* mDelegate = nullptr;
    bool mObservesTermination = false;
    // A load is under way: the graph it makes loads nothing of its own.
    bool mLoading = false;
    bool mStoredChainHeldBack = false;
    std::unique_ptr<ZEPAUChainMaker> mChainMaker;
    // The catalogue's read of the plug-ins waits for the stored chain's making.
    bool mCatalogueScanHeld = false;
    // The chain made leaves out effects of the stored one (given up): it is not made again.
    bool mStoredChainLacksEffects = false;
    // The effects given up at earlier starts whose bundles are left out (ZEPAUChainCrashGuard).
    std::vector<ZEPAUChainCrashGuard::Unfinished> mGivenUp;
    // The load failure last told, with the preset it came from (empty name: custom).
    QString mToldFailurePreset, mToldFailureReason;
    // The custom chain as it stood once loaded from the defaults, while they still hold it as
    // it was read: a start writes nothing back until the user changes it.
    std::optional<QVariantList> mChainAsLoaded;
    // The effects of the loaded chain that were not made, kept for its writes.
    ZEPAUUnmadeEffects mUnmadeEffects;
    // The chain being made in the background, as stored.
    QVariantList mStoredChainInMaking;
    // Writes the custom chain soon after a change.
    ZEPAUChainAutosave mAutosave{[this] { writeChangedChain(); }};
};
