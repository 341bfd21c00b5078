#pragma once
// The animation that opens and closes cut regions in the editor view: every frame it tells
// its listener, so the view redraws on each step of the animation.

#include "platform/ui/ZEPAnimation.h"

class ZEPAudioEditorViewAnimation;

class ZEPAudioEditorViewAnimationListener {
public:
    virtual ~ZEPAudioEditorViewAnimationListener() = default;
    virtual void animationDidTick(ZEPAudioEditorViewAnimation* animation) = 0;
    virtual void animationDidEnd(ZEPAudioEditorViewAnimation* animation) { (void)animation; }
};

class ZEPAudioEditorViewAnimation : public ZEPAnimation, private ZEPAnimationDelegate {
public:
    ZEPAudioEditorViewAnimation(double duration, int curve);

    // Not owned; cleared before the listener goes.
    void setListener(ZEPAudioEditorViewAnimationListener* listener) { mListener = listener; }
    ZEPAudioEditorViewAnimationListener* listener() const { return mListener; }

private:
    void animation(ZEPAnimation* animation, double timerFiredAtTime) override;
    void animationDidEnd(ZEPAnimation* animation) override;

    ZEPAudioEditorViewAnimationListener* mListener = nullptr;
};
