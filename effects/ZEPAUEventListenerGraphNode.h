#pragma once
// The node class of the master effects chain: a graph node that listens to every parameter
// of its unit and, on a change, calls its action with itself, so that the keeper of the chain
// hears any parameter edit (and turns the selection custom). The listener hears changes made
// through AUParameterSet or announced with AUParameterListenerNotify; every editor of the
// chain sets parameters that way. Changes are coalesced to one call per 0.25 s per parameter.
//
// A listener that cannot be registered leaves its status in getError() and the node works
// on without it.
//
// Threads: main thread (made by the graph there; the listener calls there).

#include "audio/engine/ZEPAudioGraphNode.h"
#include "platform/audiounits/AUParameterListener.h"

#include <QObject>
#include <QPointer>

#include <functional>

class ZEPAUEventListenerGraphNode : public ZEPAudioGraphNode {
public:
    using Action = std::function<void(ZEPAUEventListenerGraphNode* node)>;

    ZEPAUEventListenerGraphNode(AUNode node, AUGraph* graph);
    ~ZEPAUEventListenerGraphNode() override;

    // Calls the action with the node when a target (still alive) and an action are set.
    void handleAUEvent();

    // The target is not owned: once it is destroyed the action is no longer called.
    QObject* target() const { return mTarget.data(); }
    void setTarget(QObject* target) { mTarget = target; }
    const Action& action() const { return mAction; }
    void setAction(Action action) { mAction = std::move(action); }

private:
    static void eventCallback(void* refCon, void* object, const AudioUnitEvent* event, UInt64 hostTime,
                              AudioUnitParameterValue value);

    AUEventListenerRef mEventListener = nullptr;
    QPointer<QObject> mTarget;
    Action mAction;
};
