#include "clipdeck/CKMasterChainConfiguration.h"

#include "audio/engine/ZEPAudioGraph.h"
#include "platform/StandardPaths.h"

#include <QtGlobal>

#include <utility>

namespace {

CKMasterChainConfiguration::Maker& installedMaker()
{
    static CKMasterChainConfiguration::Maker maker;
    return maker;
}

// The chain of a program without the effects layer: empty, and forgotten at the end.
class PlainMasterChain : public CKMasterChainConfiguration {
public:
    std::shared_ptr<ZEPAudioGraph> sharedAudioGraph() override
    {
        if (!mGraph) {
            OSStatus status = noErr;
            mGraph = ZEPAudioGraph::create(&status);
            if (!mGraph)
                qFatal("The master effects chain could not be built (status %d).", int(status));
            mGraph->setTracksOutOfData(false);
        }
        return mGraph;
    }
    void setPlayer(ZEPAudioPlayer*) override {}
    void resetGraphNodes() override {}

private:
    std::shared_ptr<ZEPAudioGraph> mGraph;
};

} // namespace

QString CKMasterChainConfiguration::presetsFolder()
{
    return StandardPaths::applicationSupportFolder() + QStringLiteral("/Presets");
}

void CKMasterChainConfiguration::whenChainIsInPlace(std::function<void()> then)
{
    if (isChainInPlace())
        then();
    else
        awaitingChain_.push_back(std::move(then));
}

void CKMasterChainConfiguration::chainCameIntoPlace()
{
    if (!isChainInPlace())
        return;
    // Taken first: a call may ask to wait again (a making started meanwhile).
    for (const std::function<void()>& then : std::exchange(awaitingChain_, {}))
        then();
}

void CKMasterChainConfiguration::installMaker(Maker maker) { installedMaker() = std::move(maker); }

std::unique_ptr<CKMasterChainConfiguration> CKMasterChainConfiguration::make(const QString& presetsFolder)
{
    if (const Maker& maker = installedMaker()) {
        if (std::unique_ptr<CKMasterChainConfiguration> made = maker(presetsFolder))
            return made;
    }
    return std::make_unique<PlainMasterChain>();
}
