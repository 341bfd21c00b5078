/*
 * Runs audio through a chain of effect units that ends in a generic output unit. Edits on the
 * control side change a map of links and then publish an immutable snapshot of the chain; a render
 * swaps the snapshot in under a lock it only tries for, and the main thread later frees what the
 * old one used. Sound is pulled backwards: the output unit asks its input callback, which renders
 * the unit before it, until the front of the chain reads from the input source. A chain can be
 * saved as a list of dictionaries and rebuilt from it as a single edit.
 */
#include "audio/engine/ZEPAudioGraph.h"

#include "audio/engine/ZEPAudioBufferList.h"
#include "audio/engine/ZEPAudioUnitUtils.h"
#include "audio/engine/ZEPCanonicalFormats.h"
#include "audio/engine/ZEPRealtimeAudioCopy.h"
#include "platform/MainThread.h"
#include "platform/plugins/LV2EffectUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

// An immutable snapshot of the chain: what one render pulls, front first, output last.
struct ZEPAudioGraph::Chain {
    UInt64 graphId = 0;
    // Counts up by one with each published snapshot. Once a snapshot of at least a removed node's
    // generation is adopted, that node can be freed.
    UInt64 generation = 0;
    std::vector<AUNode> nodes;
    // Runs parallel to nodes: units[i] belongs to nodes[i], so a render finds its units without
    // asking the graph.
    std::vector<AudioUnit*> units;
    bool frontPullsInput = false; // the first node carries the graph's input
    Chain* next = nullptr;        // in the retired stack
};

// The refCon of a node's input callback.
struct ZEPAudioGraph::NodeSlot {
    // The unit's callback holds the address of this slot, so slots live behind unique_ptr in
    // mSlots and do not move when that map changes.
    ZEPAudioGraph* graph;
    AUNode node;
    bool removed = false; // out of the chain, waiting until no render can use it
};

namespace {

// Upper limit on the buffers of a render: renderFrames() refuses more, since the pulling list is
// allocated with this many.
constexpr UInt32 kPullingBuffers = 4;
constexpr UInt32 kPrerollSlice = 512;
constexpr UInt32 kDefaultMaxRequestFrames = 32768;

const AudioComponentDescription kGenericOutput{kAudioUnitType_Output, kAudioUnitSubType_GenericOutput,
                                               kAudioUnitManufacturer_System, 0, 0};

// The graphs alive, by id, so that calls queued for the main thread never reach a graph
// that is gone.
std::mutex gLiveGraphsMutex;
// The caller must hold gLiveGraphsMutex. The map is built on first use, so it is ready even for a
// graph made during static initialisation.
std::unordered_map<UInt64, ZEPAudioGraph*>& liveGraphs()
{
    static std::unordered_map<UInt64, ZEPAudioGraph*> graphs;
    return graphs;
}
std::atomic<UInt64> gNextGraphId{1};

template <typename ChainT>
void freeChainList(ChainT* chain)
{
    // exchange() reads the next pointer before the chain that holds it is deleted.
    while (chain) {
        delete std::exchange(chain, chain->next);
    }
}

// Zeroes each buffer of list from its byte size up to bytes and sets its size to bytes.
void fillUpTo(AudioBufferList* list, UInt32 bytes)
{
    // With 1024 bytes present and 4096 wanted, the last 3072 are zeroed. A buffer without memory
    // only has its size set.
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
        AudioBuffer& buffer = list->mBuffers[i];
        if (buffer.mData && buffer.mDataByteSize < bytes)
            std::memset(static_cast<UInt8*>(buffer.mData) + buffer.mDataByteSize, 0, bytes - buffer.mDataByteSize);
        buffer.mDataByteSize = bytes;
    }
}

UInt32 codeOf(const QVariantMap& dictionary, const QString& key)
{
    // A missing key gives 0, which callers take as no code. Going through a signed 64-bit value
    // keeps codes that were stored as negative 32-bit numbers: -1 comes back as 0xFFFFFFFF.
    return UInt32(dictionary.value(key).toLongLong());
}

// Closes a batch of edits: the chain is published once, when the outermost batch ends.
class EditBatch {
public:
    // Holds references to the graph's counter and flag, so a batch must end before the graph does.
    // Batches may nest.
    EditBatch(int& depth, bool& commitWanted, std::function<void()> commit)
        : mDepth(depth), mCommitWanted(commitWanted), mCommit(std::move(commit))
    {
        ++mDepth;
    }
    ~EditBatch()
    {
        // The depth drops before mCommit runs; otherwise commit() would still see an open batch
        // and only note the wish again. Without a wanted commit nothing is published.
        if (--mDepth == 0 && std::exchange(mCommitWanted, false))
            mCommit();
    }

private:
    int& mDepth;
    bool& mCommitWanted;
    std::function<void()> mCommit;
};

} // namespace

ZEPAudioGraph::ZEPAudioGraph() : mId(gNextGraphId.fetch_add(1)), mAudioDescription(ZEPPlaybackFormat())
{
    std::lock_guard lock(gLiveGraphsMutex);
    // From here on a queued chainsAdopted() call can find this graph by its id.
    liveGraphs()[mId] = this;
}

std::unique_ptr<ZEPAudioGraph> ZEPAudioGraph::create(OSStatus* outStatus)
{
    std::unique_ptr<ZEPAudioGraph> graph(new ZEPAudioGraph());
    // A graph that fails to build is destroyed here, and the caller gets null along with the
    // status.
    const OSStatus status = graph->build();
    if (outStatus)
        *outStatus = status;
    return status == noErr ? std::move(graph) : nullptr;
}

OSStatus ZEPAudioGraph::build()
{
    mPullingBufferList = ZEPCreateEmptyAudioBufferList(kPullingBuffers);
    if (!mPullingBufferList)
        return kAudio_MemFullError;
    mGraph = std::make_unique<AUGraph>();
    if (const OSStatus status = mGraph->addNode(kGenericOutput, &mOutputNode))
        return status;
    if (const OSStatus status = mGraph->open())
        return status;
    if (const OSStatus status = mGraph->initialize())
        return status;
    // The unit is fetched only after open() and initialize(). The steps below and isRunning() rely
    // on this pointer.
    mGraph->nodeInfo(mOutputNode, nullptr, &mOutputUnit);
    if (!mOutputUnit)
        return kAUGraphErr_InvalidAudioUnit;
    auto slot = std::make_unique<NodeSlot>(NodeSlot{this, mOutputNode});
    if (const OSStatus status = mGraph->setNodeInputCallback(mOutputNode, 0, {&stageInputCallback, slot.get()}))
        return status;
    mSlots[mOutputNode] = std::move(slot);
    // In an empty chain the output node is also the front, so the input feeds it directly.
    mFrontNode = mOutputNode;
    if (const OSStatus status = setMaxRequestFrames(kDefaultMaxRequestFrames))
        return status;
    // Read back from the unit, so that the frame size used by the renders is the one really in
    // force.
    if (const OSStatus status = mOutputUnit->getStreamFormat(kAudioUnitScope_Output, 0, &mAudioDescription))
        return status;
    mBytesPerFrame.store(mAudioDescription.mBytesPerFrame);
    // Publishes the first snapshot. It needs the front node and the output unit, hence its place
    // after both.
    if (const OSStatus status = updateCallback())
        return status;
    setOutOfData(false);
    setTracksOutOfData(true);
    mEnabled.store(true);
    return noErr;
}

ZEPAudioGraph::~ZEPAudioGraph()
{
    {
        std::lock_guard lock(gLiveGraphsMutex);
        // Goes first, so that an announcement still queued for the main thread finds no graph and
        // does nothing.
        liveGraphs().erase(mId);
    }
    freeChainList(mPendingChain.exchange(nullptr));
    freeChainList(mRetiredChains.exchange(nullptr));
    freeChainList(mCurrentChain);
    mGraph.reset(); // stops, uninitialises and frees every unit
    ZEPFreeEmptyAudioBufferList(mPullingBufferList);
}

// Model of the chain -------------------------------------------------------------------

bool ZEPAudioGraph::hasNode(AUNode node) const
{
    const auto it = mSlots.find(node);
    // A removed node keeps its slot for a while but no longer counts, so it cannot be linked or
    // removed again.
    return it != mSlots.end() && !it->second->removed;
}

AUNode ZEPAudioGraph::upstreamOf(AUNode node) const
{
    const auto it = mUpstream.find(node);
    // mUpstream maps a node to the node that feeds it; 0 means it has no feeding node.
    return it == mUpstream.end() ? 0 : it->second;
}

AUNode ZEPAudioGraph::downstreamOf(AUNode node) const
{
    // The map is keyed by destination only, so the reverse question needs a search through its
    // links.
    for (const auto& [destination, source] : mUpstream) {
        if (source == node)
            return destination;
    }
    return 0;
}

std::vector<AUNode> ZEPAudioGraph::chainOrder() const
{
    // Walks from the output back to the front and then reverses: with A feeding B feeding the
    // output, it collects output, B, A and returns A, B, output. Nodes not linked to the output do
    // not appear.
    std::vector<AUNode> order{mOutputNode};
    AUNode node = mOutputNode;
    while (order.size() <= mSlots.size()) { // a cycle ends the walk
        const AUNode source = upstreamOf(node);
        if (source == 0 || source == node)
            break;
        order.push_back(source);
        node = source;
    }
    std::reverse(order.begin(), order.end());
    return order;
}

OSStatus ZEPAudioGraph::commit()
{
    // Inside a batch only the wish is noted; the outermost EditBatch calls again when it ends.
    if (mBatchDepth > 0) {
        mCommitWanted = true;
        return noErr;
    }
    auto chain = std::make_unique<Chain>();
    chain->graphId = mId;
    // Raised before use, so this snapshot gets exactly the number removeNode() foresaw as
    // mPublishedGeneration + 1.
    chain->generation = ++mPublishedGeneration;
    chain->nodes = chainOrder();
    // Units are looked up here, on the editing side, so that the render only follows ready
    // pointers.
    for (const AUNode node : chain->nodes) {
        AudioUnit* unit = nullptr;
        mGraph->nodeInfo(node, nullptr, &unit);
        chain->units.push_back(unit);
    }
    chain->frontPullsInput = mInputNode != 0 && chain->nodes.front() == mInputNode;
    // A snapshot still pending was never seen by a render: it is replaced.
    freeChainList(mPendingChain.exchange(chain.release(), std::memory_order_acq_rel));
    // While running, the next render that gets the lock adopts the snapshot and the main thread
    // cleans up. When stopped no render is to be counted on, so the caller adopts and frees at
    // once, without telling the delegate.
    if (isRunning()) {
        mPendingGraphUpdate = true;
        return noErr;
    }
    return adoptNow();
}

OSStatus ZEPAudioGraph::adoptNow()
{
    {
        // Held only for the swap; the freeing that follows would otherwise keep renders from the
        // effects longer than needed.
        std::lock_guard lock(mRenderMutex);
        takePendingChain(false);
    }
    freeRetiredChains();
    return freeRemovedNodes();
}

// Takes the whole stack in one exchange, so a render may push another retired chain at the same
// moment without either side losing an entry.
void ZEPAudioGraph::freeRetiredChains() { freeChainList(mRetiredChains.exchange(nullptr, std::memory_order_acq_rel)); }

OSStatus ZEPAudioGraph::removeFromGraph(AUNode node)
{
    OSStatus status = noErr;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        status = mGraph->removeNode(node);
        if (status == noErr)
            break;
    }
    // The slot goes after the node, because the unit's input callback holds its address until
    // then.
    mSlots.erase(node);
    return status;
}

OSStatus ZEPAudioGraph::freeRemovedNodes()
{
    // A node removed while generation 7 is the latest waits for 8: it stays while 7 is adopted and
    // goes once 8 or a later one is, for then no snapshot in use names it.
    const UInt64 adopted = mAdoptedGeneration.load(std::memory_order_acquire);
    OSStatus result = noErr;
    for (auto it = mNodesAwaitingRemoval.begin(); it != mNodesAwaitingRemoval.end();) {
        if (it->second > adopted) {
            ++it;
            continue;
        }
        const OSStatus status = removeFromGraph(it->first);
        // The first error is the one reported; the remaining nodes are still taken out.
        if (result == noErr)
            result = status;
        it = mNodesAwaitingRemoval.erase(it);
    }
    return result;
}

// Runs from the main thread's queue. It is given an id rather than a pointer, since the graph may
// have been destroyed after the call was queued.
void ZEPAudioGraph::chainsAdopted(void*, intptr_t graphId)
{
    ZEPAudioGraph* graph = nullptr;
    {
        // Only the lookup is locked: didAdoptChains() calls the delegate, which could create or
        // destroy a graph and would then need this same mutex.
        std::lock_guard lock(gLiveGraphsMutex);
        const auto it = liveGraphs().find(UInt64(graphId));
        if (it != liveGraphs().end())
            graph = it->second;
    }
    if (graph)
        graph->didAdoptChains();
}

void ZEPAudioGraph::didAdoptChains()
{
    freeRetiredChains();
    freeRemovedNodes();
    // A newer snapshot may have been published meanwhile; the update then still counts as pending.
    if (!mPendingChain.load())
        mPendingGraphUpdate = false;
    markDirty();
    if (mDelegate)
        mDelegate->audioGraphUpdated(this);
}

OSStatus ZEPAudioGraph::updateCallback()
{
    AudioUnit* unit = nullptr;
    if (const OSStatus status = ZEPAudioUnitUtils::getAudioUnit(&unit, mFrontNode, mGraph.get()))
        return status;
    if (!unit)
        return kAUGraphErr_InvalidAudioUnit;
    // Edits cut links and may clear mInputNode on the way, so they end here, where the input is
    // tied to the current front again and the result is published.
    mInputNode = mFrontNode;
    return commit();
}

// Control --------------------------------------------------------------------------------

bool ZEPAudioGraph::isRunning() const { return mOutputUnit && mOutputUnit->isRunning(); }

OSStatus ZEPAudioGraph::start()
{
    if (isRunning())
        stop();
    // Clears what the effects still hold from earlier playing, such as echoes, before the first
    // new render.
    reset();
    if (const OSStatus status = mGraph->start())
        return status;
    // Without this, renders would go on reporting the end of data reached by the previous run.
    setOutOfData(false);
    return noErr;
}

OSStatus ZEPAudioGraph::stop()
{
    OSStatus status = noErr;
    // Asks again while the unit still reports running, up to kMaxAttempts times, and gives up at
    // the first error.
    for (int attempt = 0; attempt < kMaxAttempts && isRunning(); ++attempt) {
        status = mGraph->stop();
        if (status != noErr)
            break;
    }
    // Edits no render took up any more: adopted now, and announced as a render would.
    std::lock_guard lock(mRenderMutex);
    takePendingChain(true);
    return status;
}

OSStatus ZEPAudioGraph::reset()
{
    OSStatus result = noErr;
    // While this is held renderFrames() fails to get the lock and passes the input on unprocessed,
    // so no unit runs while it is being reinitialised.
    std::lock_guard lock(mRenderMutex);
    for (const AUNode node : chainOrder()) {
        AudioUnit* unit = nullptr;
        if (node == mOutputNode || mGraph->nodeInfo(node, nullptr, &unit) != noErr || !unit)
            continue;
        // Effects clear their state when reinitialised, never on the render thread.
        const bool initialized = unit->isInitialized();
        if (initialized)
            unit->uninitialize();
        unit->reset();
        if (initialized) {
            // A unit that fails to come back does not stop the loop; the first such status is
            // returned at the end.
            if (const OSStatus status = unit->initialize(); status != noErr && result == noErr)
                result = status;
        }
    }
    return result;
}

OSStatus ZEPAudioGraph::setMaxRequestFrames(UInt32 maxRequestFrames)
{
    // Stored first, because joinNode() gives this value to units that are added later.
    mMaxRenderSlice.store(maxRequestFrames);
    std::lock_guard lock(mRenderMutex);
    for (UInt32 index = 0; index < mGraph->nodeCount(); ++index) {
        AUNode node = 0;
        AudioUnit* unit = nullptr;
        if (mGraph->getIndNode(index, &node) != noErr || mGraph->nodeInfo(node, nullptr, &unit) != noErr || !unit)
            continue;
        OSStatus status = ZEPAudioUnitUtils::setMaxRenderSlice(maxRequestFrames, unit);
        // An initialised unit refuses the change, so it is taken down, set and brought up again.
        // If it refuses even then, its own limit is stored instead, the unit is initialised all
        // the same, and the call still returns noErr.
        if (status == kAudioUnitErr_Initialized) {
            if (const OSStatus uninitialized = unit->uninitialize())
                return uninitialized;
            status = ZEPAudioUnitUtils::setMaxRenderSlice(maxRequestFrames, unit);
            if (status != noErr)
                mMaxRenderSlice.store(unit->maxFramesPerSlice());
            if (const OSStatus initialized = unit->initialize())
                return initialized;
        } else if (status != noErr) {
            mMaxRenderSlice.store(unit->maxFramesPerSlice());
        }
    }
    return noErr;
}

OSStatus ZEPAudioGraph::setAudioDescription(const AudioStreamBasicDescription& description)
{
    {
        std::lock_guard lock(mRenderMutex);
        // Formats are changed on uninitialised units, input and output side alike, for the nodes
        // outside the chain as well. Renders pass the input through meanwhile, as the lock is
        // held.
        mGraph->uninitialize();
        for (UInt32 index = 0; index < mGraph->nodeCount(); ++index) {
            AUNode node = 0;
            AudioUnit* unit = nullptr;
            if (const OSStatus status = mGraph->getIndNode(index, &node))
                return status;
            if (const OSStatus status = mGraph->nodeInfo(node, nullptr, &unit))
                return status;
            if (const OSStatus status = unit->setStreamFormat(kAudioUnitScope_Input, 0, description))
                return status;
            if (const OSStatus status = unit->setStreamFormat(kAudioUnitScope_Output, 0, description))
                return status;
        }
        if (const OSStatus status = mGraph->initialize())
            return status;
        // Taken from the output unit rather than from the argument, so that mBytesPerFrame matches
        // what the renders will use.
        if (const OSStatus status = mOutputUnit->getStreamFormat(kAudioUnitScope_Output, 0, &mAudioDescription))
            return status;
        mBytesPerFrame.store(mAudioDescription.mBytesPerFrame);
    }
    // Comes after the lock is released, since a stopped graph takes the render lock again in
    // adoptNow().
    return updateCallback();
}

OSStatus ZEPAudioGraph::getAudioDescription(AudioStreamBasicDescription* description)
{
    if (!description)
        return kAudio_ParamError;
    *description = mAudioDescription;
    return noErr;
}

void ZEPAudioGraph::setBuffersRealtimeAudio(bool buffersRealtimeAudio)
{
    // The copy is made on first use and kept when the feature is switched off, because a render
    // may still be holding the pointer. The release store pairs with the acquire load in
    // renderFrames(), so a render sees it fully built.
    if (buffersRealtimeAudio && !mRealtimeCopyOwner) {
        mRealtimeCopyOwner = std::make_unique<ZEPRealtimeAudioCopy>(std::max<UInt32>(mAudioDescription.mChannelsPerFrame, 1),
                                                                    kRealtimeAudioBufferListSize);
        mRealtimeCopy.store(mRealtimeCopyOwner.get(), std::memory_order_release);
    }
    mBuffersRealtimeAudio.store(buffersRealtimeAudio);
}

bool ZEPAudioGraph::buffersRealtimeAudio() const { return mBuffersRealtimeAudio.load() && mRealtimeCopyOwner; }

const AudioBufferList* ZEPAudioGraph::realtimeAudioBufferList()
{
    // Null until buffering has been switched on once; after switching off, the last copy stays
    // readable.
    return mRealtimeCopyOwner ? mRealtimeCopyOwner->latest() : nullptr;
}

UInt32 ZEPAudioGraph::internalMaxRequestFrames()
{
    // The chain can take no more than its narrowest unit. The output unit is not counted, as
    // nodes() leaves it out, and an empty chain gives 0.
    const auto chain = nodes();
    if (chain.empty())
        return 0;
    UInt32 smallest = 0x40000000;
    for (const auto& node : chain)
        smallest = std::min(smallest, node->maxRequestFrames());
    return smallest;
}

// Edits ----------------------------------------------------------------------------------

OSStatus ZEPAudioGraph::addUnitNode(const AudioComponentDescription& description, AUNode* outNode)
{
    *outNode = 0;
    AUNode node = 0;
    // *outNode stays 0 unless the node also passes joinNode(), so a non-zero value means a usable
    // unit.
    if (const OSStatus status = mGraph->addNode(description, &node))
        return status;
    return joinNode(node, outNode);
}

OSStatus ZEPAudioGraph::addUnitNode(std::unique_ptr<AudioUnit> unit, AUNode* outNode)
{
    *outNode = 0;
    AUNode node = 0;
    if (const OSStatus status = mGraph->addNode(std::move(unit), &node))
        return status;
    return joinNode(node, outNode);
}

// Makes a node fit for the chain without linking it: it is heard only after moveNode() or a link
// followed by a commit.
OSStatus ZEPAudioGraph::joinNode(AUNode node, AUNode* outNode)
{
    AudioUnit* unit = nullptr;
    mGraph->nodeInfo(node, nullptr, &unit);
    auto slot = std::make_unique<NodeSlot>(NodeSlot{this, node});
    OSStatus status = mGraph->setNodeInputCallback(node, 0, {&stageInputCallback, slot.get()});
    // Stored even when the callback was refused; removeFromGraph() below erases it again.
    mSlots[node] = std::move(slot);
    if (status == noErr && mGraph->isInitialized()) {
        // The slice and both formats are set before initialize(), since an initialised unit can
        // refuse a new slice. A unit that will not take the graph's slice lowers the stored value
        // to its own limit.
        if (ZEPAudioUnitUtils::setMaxRenderSlice(mMaxRenderSlice.load(), unit) != noErr)
            mMaxRenderSlice.store(unit->maxFramesPerSlice());
        status = unit->setStreamFormat(kAudioUnitScope_Input, 0, mAudioDescription);
        if (status == noErr)
            status = unit->setStreamFormat(kAudioUnitScope_Output, 0, mAudioDescription);
        if (status == noErr)
            status = unit->initialize();
    }
    if (status != noErr) {
        // A unit that cannot join the chain leaves the graph again (it was never in a snapshot).
        removeFromGraph(node);
        return status;
    }
    *outNode = node;
    markDirty();
    if (mDelegate)
        mDelegate->audioGraphAddsUnit(this, unit);
    return noErr;
}

OSStatus ZEPAudioGraph::addNode(AUNode* outNode, UInt32 type, UInt32 subtype, UInt32 manufacturer)
{
    if (!outNode)
        return kAudio_ParamError;
    // The effects must be registered before the graph can make a unit from their codes.
    LV2EffectUnit::registerEffectsOnce();
    return addUnitNode(AudioComponentDescription{type, subtype, manufacturer, 0, 0}, outNode);
}

// Three spellings are read, in this order: a plug-in URI, the keys beginning with "component",
// then the short keys. Only the URI lookup can answer false; unknown or zero codes pass through
// here and show up when the node is added.
bool ZEPAudioGraph::componentDescriptionFor(const QVariantMap& dictionary,
                                            AudioComponentDescription* description) const
{
    const QString uri = dictionary.value(QStringLiteral("uri")).toString();
    if (!uri.isEmpty())
        return LV2EffectUnit::componentDescriptionForURI(uri, description);
    if (codeOf(dictionary, QStringLiteral("componentType")) != 0)
        *description = {codeOf(dictionary, QStringLiteral("componentType")),
                        codeOf(dictionary, QStringLiteral("componentSubType")),
                        codeOf(dictionary, QStringLiteral("componentManufacturer")), 0, 0};
    else
        *description = {codeOf(dictionary, QStringLiteral("type")), codeOf(dictionary, QStringLiteral("subtype")),
                        codeOf(dictionary, QStringLiteral("manufacturer")), 0, 0};
    // Only descriptions of the system manufacturer need the whole set of effects registered; for
    // others just the described one is looked at.
    if (description->componentManufacturer == kAudioUnitManufacturer_System)
        LV2EffectUnit::registerEffectsOnce();
    else
        LV2EffectUnit::readKindWhereMissing(*description);
    return true;
}

std::shared_ptr<ZEPAudioGraphNode> ZEPAudioGraph::addNodeWithDictionary(const QVariantMap& dictionary)
{
    AudioComponentDescription description;
    if (!componentDescriptionFor(dictionary, &description))
        return nullptr;
    AUNode node = 0;
    if (addUnitNode(description, &node) != noErr)
        return nullptr;
    // Settings go in before the unit joins the chain, so no render runs it meanwhile.
    if (dictionary.contains(QStringLiteral("data"))) {
        AudioUnit* unit = nullptr;
        mGraph->nodeInfo(node, nullptr, &unit);
        ZEPAudioUnitUtils::setClassInfo(dictionary, unit);
    }
    // In front of the output means at the end of the effects. This call also publishes the chain.
    moveNode(node, mOutputNode);
    return graphNodeClass()(node, mGraph.get());
}

OSStatus ZEPAudioGraph::connectNode(AUNode source, AUNode toNode)
{
    if (!hasNode(source) || !hasNode(toNode))
        return kAUGraphErr_NodeNotFound;
    // The output is the end of the chain and can never feed another node.
    if (source == toNode || source == mOutputNode)
        return kAUGraphErr_InvalidConnection;
    // Changes the model only; renders notice nothing until commit(). A previous feeder of toNode
    // is replaced.
    mUpstream[toNode] = source;
    markDirty();
    return noErr;
}

OSStatus ZEPAudioGraph::removeConnection(AUNode node)
{
    if (!hasNode(node))
        return kAUGraphErr_NodeNotFound;
    // Cuts what feeds the node, not what the node feeds. To detach the far side, call it for the
    // downstream node.
    mUpstream.erase(node);
    if (mInputNode == node)
        mInputNode = 0;
    markDirty();
    return noErr;
}

OSStatus ZEPAudioGraph::moveZEPNode(ZEPAudioGraphNode* node, ZEPAudioGraphNode* beforeZEPNode)
{
    if (!node || !beforeZEPNode)
        return kAudio_ParamError;
    return moveNode(node->node(), beforeZEPNode->node());
}

OSStatus ZEPAudioGraph::moveNode(AUNode node, AUNode beforeNode)
{
    if (!hasNode(node) || !hasNode(beforeNode))
        return kAUGraphErr_NodeNotFound;
    if (node == beforeNode)
        return noErr;
    if (node == mOutputNode)
        return kAUGraphErr_InvalidConnection;
    // The neighbours are read before any link is cut, as the calls below erase them. Moving C
    // before A in A, B, C, output: C, the output and A lose their feeders, C feeds A, B feeds the
    // output, and the order becomes C, A, B, output.
    const AUNode upstream = upstreamOf(node);
    const AUNode downstream = downstreamOf(node);
    if (downstream == beforeNode)
        return noErr; // there already
    const AUNode beforeUpstream = upstreamOf(beforeNode);
    if (upstream || downstream || mInputNode == node)
        removeConnection(node);
    if (downstream)
        removeConnection(downstream);
    removeConnection(beforeNode);
    connectNode(node, beforeNode);
    // Whatever fed beforeNode now feeds the moved node, which closes the gap at the new place; the
    // next link closes it at the old one.
    if (beforeUpstream)
        connectNode(beforeUpstream, node);
    if (upstream && downstream)
        connectNode(upstream, downstream);
    // A node placed before the front becomes the front. When the front itself moves away, the node
    // it fed takes over: in A, B, output, moving A before the output leaves B in front.
    if (mFrontNode == beforeNode)
        mFrontNode = node;
    else if (mFrontNode == node)
        mFrontNode = downstream;
    markDirty();
    return updateCallback();
}

OSStatus ZEPAudioGraph::removeNode(AUNode node)
{
    if (node == mOutputNode)
        return kAUGraphErr_InvalidConnection;
    if (!hasNode(node))
        return kAUGraphErr_NodeNotFound;
    // Removing B from A, B, C, output leaves A feeding C. Both neighbours are read first, since
    // the cuts below erase the links.
    const AUNode upstream = upstreamOf(node);
    const AUNode downstream = downstreamOf(node);
    if (downstream)
        removeConnection(downstream);
    removeConnection(node);
    if (upstream && downstream)
        connectNode(upstream, downstream);
    // Only the front hands its place on; a node outside the chain leaves the front alone.
    if (node == mFrontNode)
        mFrontNode = downstream ? downstream : mOutputNode;
    // The slot and the unit stay alive for now: a render may be inside the old snapshot and still
    // call back with the slot's address.
    mSlots[node]->removed = true;
    // The next snapshot is the first without this node. In a batch several removals note the same
    // number, which fits because the batch publishes only once.
    mNodesAwaitingRemoval.emplace_back(node, mPublishedGeneration + 1);
    markDirty();
    return updateCallback();
}

OSStatus ZEPAudioGraph::removeAllNodes()
{
    // One snapshot for the whole removal, and none yet when a caller has a batch open around this.
    EditBatch batch(mBatchDepth, mCommitWanted, [this] { commit(); });
    // The list is fetched again after each removal, since removeNode() marks it out of date. Nodes
    // that are not linked into the chain are not reached.
    for (auto chain = nodes(); !chain.empty(); chain = nodes()) {
        if (const OSStatus status = removeNode(chain.front()->node()))
            return status;
    }
    return noErr;
}

// Nodes waiting to be freed are still in the graph and are subtracted. The output node is counted.
SInt32 ZEPAudioGraph::nodeCount() const { return SInt32(mGraph->nodeCount() - mNodesAwaitingRemoval.size()); }

ZEPAudioGraphNodeClass ZEPAudioGraph::graphNodeClass()
{
    if (!mGraphNodeClass)
        mGraphNodeClass = ZEPAudioGraphNode::nodeClass<ZEPAudioGraphNode>();
    return mGraphNodeClass;
}

std::shared_ptr<ZEPAudioGraphNode> ZEPAudioGraph::outputZEPNode() { return graphNodeClass()(mOutputNode, mGraph.get()); }

std::vector<std::shared_ptr<ZEPAudioGraphNode>> ZEPAudioGraph::nodes()
{
    // Until an edit marks the content dirty, callers get the same node objects again.
    if (!mContentDirty)
        return mContentArray;
    mContentArray.clear();
    const ZEPAudioGraphNodeClass nodeClass = graphNodeClass();
    for (const AUNode node : chainOrder()) {
        if (node != mOutputNode)
            mContentArray.push_back(nodeClass(node, mGraph.get()));
    }
    mContentDirty = false;
    return mContentArray;
}

// Saved form -----------------------------------------------------------------------------

QVariantList ZEPAudioGraph::serializableArray()
{
    // Entries run from front to end, and a dictionary with only the enabled flag closes the list.
    // loadElement() skips that one and updateEnabledStateWithArray() looks for it in last place.
    QVariantList array;
    for (const auto& node : nodes()) {
        const QVariantMap properties = node->serializableProperties();
        if (!properties.isEmpty())
            array.append(properties);
    }
    array.append(QVariantMap{{kZEPAudioGraphIsEnabledKey, enabled()}});
    return array;
}

// Places one saved effect at the front of the chain. False means that it could not be made or
// refused its settings; an entry without a URI and without a full set of codes is passed over and
// counts as success.
bool ZEPAudioGraph::loadElement(const QVariantMap& saved, std::unique_ptr<AudioUnit>* made)
{
    QVariantMap element = saved;
    const bool hasURI = !element.value(QStringLiteral("uri")).toString().isEmpty();
    if (!hasURI && (codeOf(element, QStringLiteral("type")) == 0 || codeOf(element, QStringLiteral("subtype")) == 0 ||
                    codeOf(element, QStringLiteral("manufacturer")) == 0))
        return true; // not an effect (the closing dictionary)
    // Taken out of the element before the settings reach the unit: bypass belongs to the node and
    // is applied at the end.
    const bool bypass = element.take(kZEPAudioGraphNodeBypassKey).toBool();
    AUNode node = 0;
    if (made) {
        // Made elsewhere with its settings in: it joins as it is.
        if (!*made || addUnitNode(std::move(*made), &node) != noErr)
            return false;
    } else {
        // Described first: a plug-in its catalogue has not read yet is read then, and the
        // note of its making names its bundle.
        AudioComponentDescription description;
        if (!componentDescriptionFor(element, &description))
            return false;
        if (mDelegate)
            mDelegate->audioGraphWillMakeUnit(this, saved);
        if (addNode(&node, description.componentType, description.componentSubType,
                    description.componentManufacturer) != noErr)
            return false;
        AudioUnit* unit = nullptr;
        mGraph->nodeInfo(node, nullptr, &unit);
        // Settings the unit refuses (another platform's, damaged) count as a failed load.
        if (ZEPAudioUnitUtils::setClassInfo(element, unit) != noErr) {
            // The node was joined but never linked, so it can leave at once without waiting for a
            // render.
            removeFromGraph(node);
            return false;
        }
    }
    // Always before the current front, which is why the array must be loaded from its last entry
    // to its first.
    moveNode(node, mFrontNode);
    graphNodeClass()(node, mGraph.get())->setBypass(bypass);
    return true;
}

bool ZEPAudioGraph::setWithArray(const QVariantList& array, Error* error) { return replaceChain(array, nullptr, error); }

bool ZEPAudioGraph::setWithMadeUnits(const QVariantList& array, std::vector<std::unique_ptr<AudioUnit>> units,
                                     Error* error)
{
    // Gives every array entry a unit slot. Slots added here are null, and an effect with a null
    // slot counts as failed.
    units.resize(size_t(array.size()));
    return replaceChain(array, &units, error);
}

bool ZEPAudioGraph::replaceChain(const QVariantList& array, std::vector<std::unique_ptr<AudioUnit>>* made,
                                 Error* error)
{
    QVariantList failed;
    OSStatus status = noErr;
    {
        // Replaced as one edit: a render hears the old chain or the new one, nothing between.
        EditBatch batch(mBatchDepth, mCommitWanted, [this] { commit(); });
        // The old chain goes first, which makes the output node the front again for the units
        // loaded next.
        status = removeAllNodes();
        if (status == noErr) {
            // Runs backwards because each effect lands in front of the one before: for A, B, C,
            // first C is placed, then B before it, then A. prepend() keeps the failed entries in
            // saved order all the same.
            for (qsizetype i = array.size() - 1; i >= 0; --i) {
                if (!loadElement(array[i].toMap(), made ? &(*made)[size_t(i)] : nullptr))
                    failed.prepend(array[i]);
            }
        }
        updateEnabledStateWithArray(array);
    }
    if (status != noErr) {
        setError(error, Error::fromOSStatus(status, QStringLiteral("The effects could not be replaced.")));
        return false;
    }
    // The batch has ended by now, so the effects that did load are already published, even when
    // false is returned for the others.
    if (failed.isEmpty())
        return true;
    QStringList names;
    for (const QVariant& element : failed) {
        const QVariantMap map = element.toMap();
        names.append(map.value(QStringLiteral("uri"), map.value(QStringLiteral("name"))).toString());
    }
    Error failure(kZEPAudioGraphErrorDomain, kZEPUnitsFailedToLoadError,
                  QStringLiteral("Some effects could not be loaded."),
                  QStringLiteral("These effects are not installed here or refused their settings: %1.")
                      .arg(names.join(QStringLiteral(", "))));
    failure.userInfo.insert(kZEPAudioGraphAudioUnitsFailedToLoadKey, failed);
    setError(error, failure);
    return false;
}

void ZEPAudioGraph::updateEnabledStateWithArray(const QVariantList& array)
{
    if (array.isEmpty())
        return;
    const QVariantMap last = array.last().toMap();
    // Without the flag in the last entry the enabled state stays as it was.
    if (last.contains(kZEPAudioGraphIsEnabledKey))
        setEnabled(last.value(kZEPAudioGraphIsEnabledKey).toBool());
}

// Pushes as many frames through the chain as its effects delay the sound, and throws the result
// away, so that what is heard next starts without that gap. The graph must be running: otherwise
// renderFrames() gives silence and pulls nothing.
void ZEPAudioGraph::preroll()
{
    Float64 seconds = 0;
    for (const auto& node : nodes())
        seconds += node->latency();
    // Rounded, not truncated: latencies are whole frames, and their sum in seconds may fall
    // a hair short of the frame count.
    const SInt64 total = std::llround(seconds * mAudioDescription.mSampleRate);
    if (total <= 0)
        return;
    AudioBufferList* scratch = ZEPCreateAudioBufferListForASBD(mAudioDescription, kPrerollSlice);
    if (!scratch)
        return;
    AudioTimeStamp time;
    // Time counts up to zero: with 1200 frames of latency the slices are 512, 512 and 176 frames,
    // starting at -1200, -688 and -176.
    time.mSampleTime = Float64(-total);
    time.mFlags = kAudioTimeStampSampleTimeValid;
    for (SInt64 remaining = total; remaining > 0;) {
        UInt32 frames = UInt32(std::min<SInt64>(remaining, kPrerollSlice));
        // Set anew for each slice, as rendering rewrites the sizes and the last slice may be
        // shorter.
        for (UInt32 i = 0; i < scratch->mNumberBuffers; ++i)
            scratch->mBuffers[i].mDataByteSize = frames * mAudioDescription.mBytesPerFrame;
        AudioUnitRenderActionFlags flags = 0;
        if (renderFrames(&frames, scratch, &flags, &time, this) != noErr || frames == 0)
            break;
        time.mSampleTime += frames;
        remaining -= frames;
    }
    ZEPDisposeAudioBufferList(scratch);
}

// Render ---------------------------------------------------------------------------------

void ZEPAudioGraph::takePendingChain(bool announce)
{
    // The caller holds mRenderMutex, which guards mCurrentChain. Taking the pointer out leaves
    // null, so a snapshot is adopted once only.
    Chain* next = mPendingChain.exchange(nullptr, std::memory_order_acq_rel);
    if (next) {
        if (Chain* previous = std::exchange(mCurrentChain, next)) {
            previous->next = mRetiredChains.load(std::memory_order_relaxed);
            // On failure the exchange reloads previous->next with the present top of the stack, so
            // the empty loop body simply tries again. The old chain is pushed rather than deleted,
            // because freeing memory has no place in a render.
            while (!mRetiredChains.compare_exchange_weak(previous->next, previous, std::memory_order_acq_rel)) {
            }
        }
        // Stored after the swap and with release order: whoever reads this number knows that older
        // chains are out of use.
        mAdoptedGeneration.store(next->generation, std::memory_order_release);
        mAnnouncementPending = mAnnouncementPending || announce;
    }
    // A full queue only delays the news to a later render.
    if (mAnnouncementPending && announce && mainthread::postRealtime(&chainsAdopted, nullptr, intptr_t(mId)))
        mAnnouncementPending = false;
}

OSStatus ZEPAudioGraph::renderFrames(UInt32* frames, AudioBufferList* ioData, AudioUnitRenderActionFlags* renderFlags,
                                     const AudioTimeStamp* timeStamp, void*)
{
    AudioUnitRenderActionFlags localFlags = 0;
    if (!renderFlags)
        renderFlags = &localFlags;
    AudioTimeStamp time;
    if (timeStamp)
        time = *timeStamp;
    // Never waits: while the control thread holds the lock the input passes unprocessed.
    std::unique_lock lock(mRenderMutex, std::try_to_lock);
    // Done before the end-of-data test, so edits are taken up even when there is nothing left to
    // play.
    if (lock.owns_lock())
        takePendingChain(true);
    if (isOutOfData()) {
        *frames = 0;
        return kZEPAudioSourceEndOfData;
    }
    if (!ioData || ioData->mNumberBuffers > kPullingBuffers)
        return kAudio_ParamError;
    // A stopped graph gives silence and leaves the source where it is.
    if (!isRunning()) {
        ZEPRenderSilence(ioData, renderFlags);
        return noErr;
    }
    OSStatus result = noErr;
    // Without the lock another thread may be reinitialising the units, so they are not touched;
    // the same direct path serves a disabled graph.
    if (mEnabled.load() && lock.owns_lock())
        result = mOutputUnit->render(renderFlags, &time, 0, *frames, ioData);
    else
        result = renderInput(renderFlags, &time, *frames, ioData);
    // A gap in the chain is heard as silence and is not reported as an error to the caller.
    if (result == kAudioUnitErr_NoConnection) {
        result = noErr;
        ZEPZeroAudioBufferList(ioData);
    }
    // Slices too large for the copy are left out of it.
    if (mBuffersRealtimeAudio.load(std::memory_order_relaxed) &&
        ioData->mBuffers[0].mDataByteSize < kRealtimeAudioBufferListSize) {
        if (ZEPRealtimeAudioCopy* copy = mRealtimeCopy.load(std::memory_order_acquire))
            copy->write(ioData);
    }
    return result;
}

OSStatus ZEPAudioGraph::stageInputCallback(void* refCon, AudioUnitRenderActionFlags* flags,
                                           const AudioTimeStamp* timeStamp, UInt32, UInt32 frames,
                                           AudioBufferList* ioData)
{
    const auto* slot = static_cast<const NodeSlot*>(refCon);
    return slot->graph->renderStageInput(slot->node, flags, timeStamp, frames, ioData);
}

OSStatus ZEPAudioGraph::renderStageInput(AUNode node, AudioUnitRenderActionFlags* flags,
                                         const AudioTimeStamp* timeStamp, UInt32 frames, AudioBufferList* ioData)
{
    // Runs inside a render, under the render lock: mCurrentChain is this render's snapshot.
    const Chain* chain = mCurrentChain;
    if (!chain)
        return kAudioUnitErr_NoConnection;
    // A node missing from this snapshot, because it was removed or is not yet linked, has nothing
    // to pull.
    const auto it = std::find(chain->nodes.begin(), chain->nodes.end(), node);
    if (it == chain->nodes.end())
        return kAudioUnitErr_NoConnection;
    const size_t index = size_t(it - chain->nodes.begin());
    // For A, B, output: the output has index 2 and renders B, B asks here again and renders A, and
    // A, at index 0, reads the graph's input.
    if (index == 0)
        return chain->frontPullsInput ? renderInput(flags, timeStamp, frames, ioData) : kAudioUnitErr_NoConnection;
    return chain->units[index - 1]->render(flags, timeStamp, 0, frames, ioData);
}

// Fills the slice from the source in as many pulls as it takes. It returns noErr even at the end
// of the data: the last slice is padded with silence, and the next renderFrames() reports the end.
OSStatus ZEPAudioGraph::renderInput(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 frames,
                                    AudioBufferList* ioData)
{
    const UInt32 bytesPerFrame = mBytesPerFrame.load(std::memory_order_relaxed);
    const UInt32 wanted = frames * bytesPerFrame;
    // From here on the byte sizes serve as the write position, growing with each pull.
    for (UInt32 i = 0; i < ioData->mNumberBuffers; ++i)
        ioData->mBuffers[i].mDataByteSize = 0;
    ZEPAudioSource* source = mInputSource.load(std::memory_order_acquire);
    if (!source) {
        fillUpTo(ioData, wanted);
        *flags |= kAudioUnitRenderAction_OutputIsSilence;
        return noErr;
    }
    AudioBufferList* pulling = mPullingBufferList;
    pulling->mNumberBuffers = std::min(ioData->mNumberBuffers, kPullingBuffers);
    AudioTimeStamp time = *timeStamp;
    UInt32 remaining = frames;
    while (remaining > 0 && !isOutOfData()) {
        const UInt32 room = remaining * bytesPerFrame;
        // The pulling list points straight into ioData behind what is already there, so nothing is
        // copied. With 1024 frames of 4 bytes and a first pull of 600, the second one starts at
        // byte 2400 with room for 1696.
        for (UInt32 i = 0; i < pulling->mNumberBuffers; ++i) {
            const AudioBuffer& target = ioData->mBuffers[i];
            pulling->mBuffers[i] = AudioBuffer{target.mNumberChannels, room,
                                               static_cast<UInt8*>(target.mData) + target.mDataByteSize};
        }
        UInt32 delivered = remaining;
        const OSStatus status = source->renderFrames(&delivered, pulling, flags, &time, this);
        // A source that claims more than was asked for must not make remaining wrap below zero.
        delivered = std::min(delivered, remaining);
        const bool empty = pulling->mBuffers[0].mDataByteSize == 0;
        if (delivered > 0 && !empty) {
            for (UInt32 i = 0; i < pulling->mNumberBuffers; ++i)
                ioData->mBuffers[i].mDataByteSize += std::min(pulling->mBuffers[i].mDataByteSize, room);
        }
        // An error other than "no data yet" ends the data. With noErr and no frames it ends only
        // if the first buffer is empty too.
        if (status != noErr || delivered == 0) {
            // "No data yet" is no end: the rest of this slice is silence, and pulls go on.
            if (status != kZEPAudioSourceNoDataYet && (status != noErr || empty))
                setOutOfData(true);
            break;
        }
        remaining -= delivered;
        time.mSampleTime += delivered;
    }
    // Covers whatever the source left open, so the units downstream get full-sized buffers.
    fillUpTo(ioData, wanted);
    return noErr;
}
