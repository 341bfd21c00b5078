#pragma once
// What the editor view tells the editor sheet's controller. Not owned by the view; a
// receiver clears itself (or outlives the view).

#include "platform/CoreAudioTypes.h"

class ZEPAudioEditorView;
class ZEPAudioEditorScroller;

class ZEPAudioEditorViewDelegate {
public:
    virtual ~ZEPAudioEditorViewDelegate() = default;
    virtual void editorViewDidUpdatePlaybackLocation(ZEPAudioEditorView*, SInt64 location) { (void)location; }
    virtual void editorViewDidUpdateMarkers(ZEPAudioEditorView*) {}
    virtual void editorViewDidUpdateRegions(ZEPAudioEditorView*) {}
    virtual void editorViewDidUpdateNormalization(ZEPAudioEditorView*) {}
    // An edit changed the waveform: the overview's values want computing again.
    virtual void editorViewDidEditSamples(ZEPAudioEditorView*) {}
    // Playback updates stopped: the edited length may read differently now.
    virtual void durationChanged(ZEPAudioEditorView*) {}
    // The space key: the sheet plays or pauses.
    virtual void play(ZEPAudioEditorView*) {}
};

// The peak cache's build, on the main thread.
class ZEPAudioEditorViewSampleUpdateDelegate {
public:
    virtual ~ZEPAudioEditorViewSampleUpdateDelegate() = default;
    virtual void editorViewDidBeginSampleUpdate(ZEPAudioEditorView*) {}
    // Every 0.2 s while it builds.
    virtual void editorViewDidUpdateSamples(ZEPAudioEditorView*) {}
    virtual void editorViewDidFinishSampleUpdate(ZEPAudioEditorView*) {}
};

class ZEPAudioEditorScrollerDelegate {
public:
    virtual ~ZEPAudioEditorScrollerDelegate() = default;
    virtual void scrollerChanged(ZEPAudioEditorScroller* scroller) = 0;
};
