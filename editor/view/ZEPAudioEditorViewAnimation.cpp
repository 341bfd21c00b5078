/*
 * The object acts as its own delegate, so what the base animation reports goes on to the listener,
 * if one is set.
 */
#include "editor/view/ZEPAudioEditorViewAnimation.h"

ZEPAudioEditorViewAnimation::ZEPAudioEditorViewAnimation(double duration, int curve) : ZEPAnimation(duration, curve)
{
    setDelegate(this);
}

void ZEPAudioEditorViewAnimation::animation(ZEPAnimation*, double)
{
    if (mListener)
        mListener->animationDidTick(this);
}

void ZEPAudioEditorViewAnimation::animationDidEnd(ZEPAnimation*)
{
    if (mListener)
        mListener->animationDidEnd(this);
}
