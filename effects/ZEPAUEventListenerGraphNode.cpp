/*
 * Forwards events of the node's audio unit to a settable action. The constructor registers a
 * static callback with the node itself as refCon, the callback passes no detail of what changed,
 * and the destructor disposes of the listener before the node is gone.
 */
#include "effects/ZEPAUEventListenerGraphNode.h"

#include "audio/engine/ZEPAudioUnitUtils.h"

ZEPAUEventListenerGraphNode::ZEPAUEventListenerGraphNode(AUNode node, AUGraph* graph)
    : ZEPAudioGraphNode(node, graph)
{
    AudioUnit* unit = audioUnit();
    if (!unit)
        return;
    const OSStatus status =
        ZEPAudioUnitUtils::registerAUEventListenerProcForAllProperties(&eventCallback, unit, &mEventListener, this);
    if (status != noErr)
        setError(status);
}

ZEPAUEventListenerGraphNode::~ZEPAUEventListenerGraphNode()
{
    // Cleared first, so that an error found after this can only come from disposing of the
    // listener.
    setError(noErr);
    if (mEventListener) {
        if (const OSStatus status = AUListenerDispose(mEventListener))
            setError(status);
        mEventListener = nullptr;
    }
    mTarget = nullptr;
    mAction = nullptr;
}

void ZEPAUEventListenerGraphNode::eventCallback(void* refCon, void*, const AudioUnitEvent*, UInt64,
                                                AudioUnitParameterValue)
{
    static_cast<ZEPAUEventListenerGraphNode*>(refCon)->handleAUEvent();
}

void ZEPAUEventListenerGraphNode::handleAUEvent()
{
    if (mTarget && mAction)
        mAction(this);
}
