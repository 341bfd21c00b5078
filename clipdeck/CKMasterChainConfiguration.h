#pragma once
// The keeper of the master effects chain, as the playback controller meets it: it makes the
// chain the output player runs, keeps it across launches (presets, the unsaved chain) and,
// at launch, starts the catalogue of installed effects. The effects layer implements it and
// installs its maker at start-up (installMaker); the playback controller makes one in its
// set-up on the "Presets" folder. Until a maker is installed (programs and tests without the
// effects layer) make() gives a plain empty chain that keeps nothing.
//
// Threads: main thread.

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class ZEPAudioGraph;
class ZEPAudioPlayer;

class CKMasterChainConfiguration {
public:
    // Where presets are kept: the folder "Presets" of the program's data folder (the effects
    // layer writes and reads them).
    static QString presetsFolder();

    virtual ~CKMasterChainConfiguration() = default;

    // The master chain; made on first use, never null afterwards.
    virtual std::shared_ptr<ZEPAudioGraph> sharedAudioGraph() = 0;
    ZEPAudioGraph* audioGraph() { return sharedAudioGraph().get(); }
    // The output player that runs the chain (paused while the chain is replaced); not owned.
    virtual void setPlayer(ZEPAudioPlayer* player) = 0;
    // Reads the selected chain again from where it is stored and applies it.
    virtual void resetGraphNodes() = 0;
    // Launching has ended: the catalogue of installed effects is set up and rescanned.
    virtual void didFinishLaunching() {}

    // Whether the chain set up for the output is in place: not while the stored chain is
    // still being made at the start. Meanwhile a press waits (CKPressHandler), so that no
    // sound reaches the output without the chain the user set up.
    virtual bool isChainInPlace() const { return true; }
    // Calls then on the main thread once the chain is in place (at once when it is now);
    // each call is made once, in the order they came.
    void whenChainIsInPlace(std::function<void()> then);

    using Maker = std::function<std::unique_ptr<CKMasterChainConfiguration>(const QString& presetsFolder)>;
    // Installs the maker of the program's keeper (an empty maker removes it).
    static void installMaker(Maker maker);
    // A keeper over the presets folder: the installed maker's, else a plain chain.
    static std::unique_ptr<CKMasterChainConfiguration> make(const QString& presetsFolder);

protected:
    // The chain has come into place: the calls waiting for it are made (none while a chain
    // is still being made).
    void chainCameIntoPlace();

private:
    std::vector<std::function<void()>> awaitingChain_;
};
