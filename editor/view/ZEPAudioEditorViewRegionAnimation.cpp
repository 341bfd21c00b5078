// Skipped regions that appear, heal, open or close do not jump: for a quarter of a second
// the region grows or shrinks and fades while the audio beside it slides into place. The
// animation works on the model's live list: the region is swapped for a working copy padded
// by hidden "consumer" regions that take up or give back the frames that change, reshaped at
// every frame, and the list saved at the start is put back at the end. The player reads the
// list, so every change of it is made under the model's lock.
#include "editor/view/ZEPAudioEditorView.h"

#include "audio/editor/ZEPAudioFileEditor.h"
#include "editor/view/ZEPAudioEditorScroller.h"
#include "editor/view/ZEPAudioEditorViewAnimation.h"
#include "editor/view/ZEPAudioEditorViewRegion.h"

#include <QEasingCurve>
#include <QGuiApplication>

#include <cmath>

namespace {
constexpr double kRegionAnimationFrameRate = 30.0;

class ModelLock {
public:
    explicit ModelLock(ZEPAudioFileEditor* model) : model_(model) { model_->lock(); }
    ~ModelLock() { model_->unlock(); }
    ModelLock(const ModelLock&) = delete;
    ModelLock& operator=(const ModelLock&) = delete;

private:
    ZEPAudioFileEditor* model_;
};

// The start is clamped to frame 0, since a region that begins at frame 0 asks for a left neighbour
// at -1. The consumer mark is what makes the drawing loop pass over it.
std::shared_ptr<ZEPAudioEditorViewRegion> newConsumer(SInt64 index, SInt64 end)
{
    auto consumer = std::make_shared<ZEPAudioEditorViewRegion>();
    consumer->initWithIndex(std::max<SInt64>(index, 0), end);
    consumer->setConsumer(true);
    consumer->setFadeEnabled(false);
    consumer->setVisible(false);
    return consumer;
}

// The cast is unchecked: it holds because the regions passed in were made by copyOf, which returns
// this class.
ZEPAudioEditorViewRegion& viewRegion(const ZEPAudioRegionRef& region)
{
    return static_cast<ZEPAudioEditorViewRegion&>(*region);
}
} // namespace

// A driver replaces the default run. It must make its ticks before it returns, because
// animateRegion ends the animation right after, and it must pass eased progress, because the tick
// applies no curve.
void ZEPAudioEditorView::setRegionAnimationDriver(RegionAnimationDriver driver)
{
    mRegionAnimationDriver = std::move(driver);
}

// Clamped, so a progress slightly past 1 still gives the goal. The curve is slow at both ends:
// 0.25 becomes 0.125, while 0.5 stays 0.5.
double ZEPAudioEditorView::easedRegionAnimationProgress(double t) const
{
    return QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(std::clamp(t, 0.0, 1.0));
}

// The animation itself is linear because the listener applies the easing. Listener and tick are
// held by plain pointers to locals and arguments, which relies on the start call returning after
// the last tick.
void ZEPAudioEditorView::runDefaultRegionAnimation(double seconds, const std::function<void(double)>& tick)
{
    struct Listener : ZEPAudioEditorViewAnimationListener {
        const ZEPAudioEditorView* view = nullptr;
        const std::function<void(double)>* tick = nullptr;
        void animationDidTick(ZEPAudioEditorViewAnimation* animation) override
        {
            (*tick)(view->easedRegionAnimationProgress(animation->currentProgress()));
        }
    } listener;
    listener.view = this;
    listener.tick = &tick;
    // Blocking: the loop it runs takes no user input until the animation has ended.
    ZEPAudioEditorViewAnimation animation(seconds, ZEPAnimation::Linear);
    animation.setFrameRate(kRegionAnimationFrameRate);
    animation.setAnimationBlockingMode(ZEPAnimation::Blocking);
    animation.setListener(&listener);
    animation.startAnimation();
    animation.setListener(nullptr);
}

// Direction names the edge that moves: below 0 the left, above 0 the right, 0 both. The list is
// back in its saved state on return, so a lasting change such as removing the region is up to the
// caller. A call during a running animation does nothing.
void ZEPAudioEditorView::animateRegion(const ZEPAudioRegionRef& region, const ZEPAudioRegionRef& from,
                                       const ZEPAudioRegionRef& to, int direction, double seconds,
                                       bool lockVisibleRegion)
{
    if (!mEditor || !region || !from || !to || mAnimatingRegions)
        return;
    ZEPAudioRegionList& list = mEditor->skippedRegions();
    qsizetype k = -1;
    for (qsizetype i = 0; i < list.size() && k < 0; ++i)
        if (list[i]->isSameEdit(region.get()))
            k = i;
    if (k < 0)
        return;
    mSavedSkippedRegions.clear();
    for (const ZEPAudioRegionRef& member : list)
        mSavedSkippedRegions.append(member->copy());
    // Start and goal stay fixed as the two ends of the interpolation; the third copy goes into the
    // live list and is reshaped.
    mAnimatingRegionStart = ZEPAudioEditorViewRegion::copyOf(*from);
    mAnimatingRegionGoal = ZEPAudioEditorViewRegion::copyOf(*to);
    mAnimatingRegion = ZEPAudioEditorViewRegion::copyOf(*from);
    mAnimationDirection = direction;
    const ZEPAudioRegion& start = *mAnimatingRegionStart;
    const SInt64 gained = mAnimatingRegionGoal->length() - start.length();
    // Growing from 1 to 1001 frames gains 1000: p is 1000 when one edge moves and 500 a side when
    // both do. A shrinking region has p 0, as its consumers get their frames from the ticks.
    const SInt64 p = gained > 0 ? (direction == 0 ? gained / 2 : gained) : 0;
    {
        ModelLock lock(mEditor.data());
        list[k] = mAnimatingRegion;
        // The insertion pushes the working copy one place on, and k follows it. The tick finds the
        // consumers as its direct neighbours, so nothing may come between them.
        if (direction <= 0)
            list.insert(k++, newConsumer(start.index() - 1 - p, start.index() - 1));
        if (direction >= 0)
            list.insert(k + 1, newConsumer(start.end() + 1, start.end() + 1 + p));
    }
    setAnimatingRegions(true);
    update();

    const float x0 = float(viewLocationFromRelativeLocation(relativeIndexWithAbsoluteIndex(start.index() - 1)));
    const float x1 = float(viewLocationFromRelativeLocation(relativeIndexWithAbsoluteIndex(start.end() + 1)));
    // With edges at x 100 and 140, the locked point is 140 for a negative direction, 120 for 0 and
    // 100 for a positive one: the edge that stays, or the middle. The tick reads a negative value
    // as no lock.
    mAnimatingRegionLockX = !lockVisibleRegion ? -1.0f : direction < 0 ? x1 : direction == 0 ? x0 + (x1 - x0) * 0.5f : x0;

    // Holding Shift makes the run ten times longer, 2.5 seconds instead of 0.25.
    const bool slow = ((mEventModifiers | QGuiApplication::keyboardModifiers()) & Qt::ShiftModifier) != 0;
    const auto tick = [this](double t) {
        tickRegionAnimation(t);
        mSamplesNeedUpdate = true;
        waveformEdited();
        applyZoomToScroller();
        repaint();
    };
    if (mRegionAnimationDriver)
        mRegionAnimationDriver(slow ? seconds * 10 : seconds, tick);
    else
        runDefaultRegionAnimation(slow ? seconds * 10 : seconds, tick);
    regionAnimationEnded();

    update();
    setNeedsTrackingRectsUpdate(true);
    applyZoomToScroller();
}

// Length, alpha and fade are computed from start and goal at each tick, so rounding does not add
// up over the frames.
void ZEPAudioEditorView::tickRegionAnimation(double t)
{
    if (!mAnimatingRegions || !mEditor || !mAnimatingRegion)
        return;
    ZEPAudioRegionList& list = mEditor->skippedRegions();
    const qsizetype k = list.indexOf(mAnimatingRegion);
    ZEPAudioEditorViewRegion& A = viewRegion(mAnimatingRegion);
    const ZEPAudioEditorViewRegion& S = viewRegion(mAnimatingRegionStart);
    const ZEPAudioEditorViewRegion& G = viewRegion(mAnimatingRegionGoal);
    const int direction = mAnimationDirection;
    if (k >= 0) {
        ModelLock lock(mEditor.data());
        ZEPAudioRegion* L = direction <= 0 && k > 0 ? list[k - 1].get() : nullptr;
        ZEPAudioRegion* R = direction >= 0 && k + 1 < list.size() ? list[k + 1].get() : nullptr;
        const double c = double(G.length() - S.length()) * t + double(S.length());
        const bool grows = G.length() > S.length();
        A.setVisible(true);
        if (direction < 0) {
            A.setIndex(SInt64(std::trunc(double(A.end()) - c)));
            if (L && !grows) {
                L->setLength(S.length() - A.length());
                A.setIndex(L->end() + 1);
            } else if (L) {
                A.setIndex(G.end() - A.length());
                const SInt64 d = G.length() - A.length();
                L->setIndex(A.index() - d - 1);
                L->setEnd(L->index() + d);
            }
        } else if (direction == 0) {
            // Each side takes half of the frames a shrinking region has lost: from 1000 frames
            // down to 800, h is 100.
            const SInt64 h = SInt64(std::trunc((double(S.length()) - c) * 0.5));
            if (L) {
                L->setLength(h);
                A.setIndex(L->end() + 1);
            }
            A.setLength(SInt64(std::trunc(c)));
            if (R) {
                R->setIndex(A.end() + 1);
                R->setLength(h);
            }
        } else {
            A.setLength(SInt64(std::trunc(c)));
            if (R) {
                R->setIndex(A.end() + 1);
                // Region and consumer together keep the longer of the two lengths, so the audio
                // behind them stays put. Going from 1000 frames to 1, c is 500.5 at t 0.5: the
                // region gets 500 and the consumer the other 500.
                R->setLength(grows ? G.length() - A.length() : S.length() - A.length());
            }
        }
        A.setAlpha(float((G.alpha() - S.alpha()) * t + S.alpha()));
        A.setFadeLength(SInt32(std::trunc(double(S.fadeLength()) + t * double(G.fadeLength() - S.fadeLength()))));
        A.setFadeParameter(float((G.fadeParameter() - S.fadeParameter()) * t + S.fadeParameter()));
    }
    if (mAnimatingRegionLockX >= 0) {
        // The locked point keeps its x: the scroll value follows the timeline's new length.
        const double total = double(mEditor->totalRegionVisible(true)->length());
        const double shown = double(visibleRegion()->length());
        const QRectF w = waveformRect();
        SInt64 anchor = relativeIndexWithAbsoluteIndex(A.index());
        if (direction < 0)
            anchor += A.length();
        else if (direction == 0)
            anchor += A.length() / 2;
        if (total - shown > 0 && w.width() > 0) {
            const double f = (double(mAnimatingRegionLockX) - w.x()) / w.width();
            // The first frame shown must be the anchor less the part of the view left of the
            // locked point. With 10000 frames in all, 2000 shown, anchor 5000 and f 0.5, that is
            // frame 4000 of 8000 scrollable, so 0.5. Near the ends the clamp wins and the point
            // moves.
            mViewport.setScrollValue(float(std::clamp((double(anchor) - f * shown) / (total - shown), 0.0, 1.0)));
        }
    }
    updateDelegateRegions();
}

// A second call finds the flag down and does nothing. Without a model there is no list to restore,
// but the animation's state is still cleared.
void ZEPAudioEditorView::regionAnimationEnded()
{
    if (!mAnimatingRegions)
        return;
    if (mEditor) {
        // Putting the list back stops playback; stopped first, so that no reader of the list
        // is waited for while the lock is held.
        if (mEditor->isPlaying())
            mEditor->stopPlayback();
        ModelLock lock(mEditor.data());
        setAnimatingRegions(false);
        mEditor->setSkippedRegions(mSavedSkippedRegions);
    }
    setAnimatingRegions(false);
    mAnimatingRegion.reset();
    mAnimatingRegionStart.reset();
    mAnimatingRegionGoal.reset();
    mSavedSkippedRegions.clear();
    mAnimatingRegionLockX = -1.0f;
    update();
}
