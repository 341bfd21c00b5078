/*
 * Keeps a list of audio nodes and a list of what feeds their inputs, and turns both into live,
 * linked units when the graph is opened. The records outlive the units: edits to a closed graph
 * touch just the lists, and open() makes the units and replays the recorded feeds onto them. Edits
 * to an open graph also go straight to the units. The state climbs from open to initialised to
 * running, and close() walks back down through stop() and uninitialize(), which return at once
 * when there is nothing to undo.
 */
#include "platform/audiounits/AUGraph.h"

#include "platform/audiounits/AudioComponentRegistry.h"
#include "platform/audiounits/AudioUnit.h"

#include <algorithm>

AUGraph::AUGraph() = default;

AUGraph::~AUGraph() { close(); }

AUGraph::Node* AUGraph::findNode(AUNode id)
{
    // The pointer goes into the mNodes vector, so it holds only until a node is added or removed.
    for (Node& node : mNodes) {
        if (node.id == id)
            return &node;
    }
    return nullptr;
}

const AUGraph::Node* AUGraph::findNode(AUNode id) const { return const_cast<AUGraph*>(this)->findNode(id); }

OSStatus AUGraph::addNode(const AudioComponentDescription& description, AUNode* outNode)
{
    if (!outNode)
        return kAudio_ParamError;
    // Checked even while the graph is closed, so an unknown kind is refused here instead of making
    // a later open() fail.
    if (AudioComponentRegistry::find(description).isEmpty())
        return kAudioComponentErr_NotFound;
    Node node{mNextNode, description, nullptr};
    if (mOpen) {
        OSStatus status = noErr;
        node.unit = AudioComponentRegistry::instantiate(description, &status);
        if (!node.unit)
            return status;
    }
    // The id is used up only once nothing can be refused any more. Ids start at 1, which leaves 0
    // free to mark a callback as the source.
    ++mNextNode;
    *outNode = node.id;
    mNodes.push_back(std::move(node));
    return noErr;
}

OSStatus AUGraph::addNode(std::unique_ptr<AudioUnit> unit, AUNode* outNode)
{
    if (!outNode || !unit)
        return kAudio_ParamError;
    // The graph owns the unit from the call on, so a refusal here frees it. After a close() the
    // node keeps only the description, and the next open() makes its unit from the registry.
    if (!mOpen)
        return kAudioUnitErr_CannotDoInCurrentContext;
    const AudioComponentDescription description = unit->componentDescription();
    *outNode = mNextNode++;
    mNodes.push_back(Node{*outNode, description, std::move(unit)});
    return noErr;
}

OSStatus AUGraph::removeNode(AUNode id)
{
    auto it = std::find_if(mNodes.begin(), mNodes.end(), [&](const Node& node) { return node.id == id; });
    if (it == mNodes.end())
        return kAUGraphErr_NodeNotFound;
    // Feeds go first, while the node is still in the list: detach() looks up the destination by id
    // and uses the result unchecked. Erasing feeds leaves the node iterator valid, since it
    // belongs to the other vector.
    for (auto interaction = mInteractions.begin(); interaction != mInteractions.end();) {
        if (interaction->destination == id || interaction->source == id) {
            detach(*interaction);
            interaction = mInteractions.erase(interaction);
        } else {
            ++interaction;
        }
    }
    if (it->unit) {
        it->unit->stop();
        it->unit->uninitialize();
    }
    mNodes.erase(it);
    return noErr;
}

OSStatus AUGraph::getIndNode(UInt32 index, AUNode* outNode) const
{
    if (!outNode)
        return kAudio_ParamError;
    // The index is a position, not an id: nodes stand in the order added, and removing one moves
    // the later ones down. With ids 1, 2 and 3, removing 1 makes index 0 answer 2.
    if (index >= mNodes.size())
        return kAUGraphErr_NodeNotFound;
    *outNode = mNodes[index].id;
    return noErr;
}

OSStatus AUGraph::nodeInfo(AUNode id, AudioComponentDescription* outDescription, AudioUnit** outUnit) const
{
    const Node* node = findNode(id);
    if (!node)
        return kAUGraphErr_NodeNotFound;
    if (outDescription)
        *outDescription = node->description;
    // The graph keeps ownership; the pointer is dead after close() or removeNode().
    if (outUnit)
        *outUnit = node->unit.get();
    return noErr;
}

OSStatus AUGraph::open()
{
    if (mOpen)
        return noErr;
    // All or nothing: if one unit cannot be made, those made before it are freed and the graph
    // stays closed.
    for (Node& node : mNodes) {
        OSStatus status = noErr;
        node.unit = AudioComponentRegistry::instantiate(node.description, &status);
        if (!node.unit) {
            for (Node& made : mNodes)
                made.unit.reset();
            return status;
        }
    }
    // Set before the feeds are applied, because close() does nothing on a graph that is not marked
    // open and could not clean up after a failed feed.
    mOpen = true;
    for (const Interaction& interaction : mInteractions) {
        if (const OSStatus status = apply(interaction)) {
            close();
            return status;
        }
    }
    return noErr;
}

OSStatus AUGraph::close()
{
    if (!mOpen)
        return noErr;
    stop();
    uninitialize();
    // Detach inputs before freeing units, so no unit is left pointing at a freed one.
    for (const Interaction& interaction : mInteractions)
        detach(interaction);
    for (Node& node : mNodes)
        node.unit.reset();
    mOpen = false;
    return noErr;
}

OSStatus AUGraph::initialize()
{
    if (mInitialized)
        return noErr;
    if (const OSStatus status = open())
        return status;
    // When a unit fails, the ones before it are uninitialised again: a failure at index 2 undoes 1
    // and 0's work, in the order 0, 1. The graph stays open.
    for (size_t i = 0; i < mNodes.size(); ++i) {
        if (const OSStatus status = mNodes[i].unit->initialize()) {
            for (size_t done = 0; done < i; ++done)
                mNodes[done].unit->uninitialize();
            return status;
        }
    }
    mInitialized = true;
    return noErr;
}

OSStatus AUGraph::uninitialize()
{
    if (!mInitialized)
        return noErr;
    // Output units must stop pulling before the units behind them lose their initialised state.
    stop();
    for (Node& node : mNodes)
        node.unit->uninitialize();
    mInitialized = false;
    return noErr;
}

OSStatus AUGraph::start()
{
    if (!mInitialized)
        return kAudioUnitErr_Uninitialized;
    bool hasOutput = false;
    // Only output units are started; the others do their work when pulled.
    for (Node& node : mNodes) {
        if (node.description.componentType != kAudioUnitType_Output)
            continue;
        hasOutput = true;
        if (const OSStatus status = node.unit->start())
            return status;
    }
    if (!hasOutput)
        return kAUGraphErr_OutputNodeErr;
    mRunning = true;
    return noErr;
}

OSStatus AUGraph::stop()
{
    if (!mRunning)
        return noErr;
    for (Node& node : mNodes) {
        if (node.description.componentType == kAudioUnitType_Output)
            node.unit->stop();
    }
    mRunning = false;
    return noErr;
}

OSStatus AUGraph::apply(const Interaction& interaction)
{
    // Needs an open graph and existing nodes, as neither lookup is checked. addInteraction()
    // verifies the ids, and removeNode() drops the feeds of a node along with it.
    AudioUnit* destination = findNode(interaction.destination)->unit.get();
    if (interaction.source == 0)
        return destination->setRenderCallback(interaction.destinationInput, interaction.callback);
    AudioUnitConnection connection{findNode(interaction.source)->unit.get(), interaction.sourceOutput,
                                   interaction.destinationInput};
    return destination->setInputConnection(connection);
}

OSStatus AUGraph::detach(const Interaction& interaction)
{
    // A closed graph has no units, so there is only the record to change, which is left to the
    // caller. A null source clears the input, whether a node or a callback fed it.
    if (!mOpen)
        return noErr;
    return findNode(interaction.destination)
        ->unit->setInputConnection(AudioUnitConnection{nullptr, 0, interaction.destinationInput});
}

OSStatus AUGraph::addInteraction(const Interaction& interaction)
{
    const Node* destination = findNode(interaction.destination);
    if (!destination || (interaction.source != 0 && !findNode(interaction.source)))
        return kAUGraphErr_NodeNotFound;
    if (interaction.source == interaction.destination)
        return kAUGraphErr_InvalidConnection;
    // The unit is tried before the record changes, so a refused feed leaves the list as it was.
    if (mOpen) {
        if (const OSStatus status = apply(interaction))
            return status;
    }
    // One input has one feed, and the newest wins. If node 1 feeds input 0 of node 3 and node 2 is
    // then connected there, only the record with source 2 remains.
    std::erase_if(mInteractions, [&](const Interaction& existing) {
        return existing.destination == interaction.destination &&
               existing.destinationInput == interaction.destinationInput;
    });
    mInteractions.push_back(interaction);
    return noErr;
}

OSStatus AUGraph::connectNodeInput(AUNode source, UInt32 sourceOutput, AUNode destination, UInt32 destinationInput)
{
    // Source 0 would otherwise pass as a callback record, with an empty callback.
    if (source == 0)
        return kAUGraphErr_NodeNotFound;
    return addInteraction(Interaction{destination, destinationInput, source, sourceOutput, {}});
}

OSStatus AUGraph::setNodeInputCallback(AUNode destination, UInt32 destinationInput,
                                       const AURenderCallbackStruct& callback)
{
    // A null proc clears the input, and that includes a connection from another node.
    if (!callback.inputProc)
        return disconnectNodeInput(destination, destinationInput);
    return addInteraction(Interaction{destination, destinationInput, 0, 0, callback});
}

OSStatus AUGraph::disconnectNodeInput(AUNode destination, UInt32 destinationInput)
{
    if (!findNode(destination))
        return kAUGraphErr_NodeNotFound;
    auto it = std::find_if(mInteractions.begin(), mInteractions.end(), [&](const Interaction& interaction) {
        return interaction.destination == destination && interaction.destinationInput == destinationInput;
    });
    // An input that nothing feeds counts as already disconnected.
    if (it == mInteractions.end())
        return noErr;
    detach(*it);
    mInteractions.erase(it);
    return noErr;
}

OSStatus AUGraph::clearConnections()
{
    for (const Interaction& interaction : mInteractions)
        detach(interaction);
    mInteractions.clear();
    return noErr;
}

OSStatus AUGraph::update(bool* outIsUpdated)
{
    if (outIsUpdated)
        *outIsUpdated = true;
    return noErr;
}
