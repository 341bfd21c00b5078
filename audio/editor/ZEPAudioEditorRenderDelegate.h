#pragma once
// Who plays a feed on a mixer input and must hear, on the render thread, that it has run out.
// Kept apart from the feed's own delegate (the sound, its model) so that the model never
// reaches for the player that plays it.

#include "platform/CoreAudioTypes.h"

class CKAudioFileEditor;

class ZEPAudioEditorRenderDelegate {
public:
    virtual ~ZEPAudioEditorRenderDelegate() = default;
    // The render thread: the feed has run out. The answer becomes the render's status. Must
    // not block, take a lock or allocate.
    virtual OSStatus audioEditorRanOutOfData(CKAudioFileEditor* feed) = 0;
};
