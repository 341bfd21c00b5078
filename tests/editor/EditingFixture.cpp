/*
 * Opens a model on a generated sound, puts a shown editor view over it and drives that view with
 * regions, mouse events and keys. A test first checks that the model opened, then builds the peak
 * cache, then sends input. Mouse input goes through one sender that turns view points into Qt's
 * and delivers the event directly, so the view's handler has run when the call returns. Region
 * animations likewise finish inside the call that starts them.
 */
#include "EditingFixture.h"

#include "audio/editor/EditorFixtures.h"

#include "editor/sheet/CKAudioEditorView.h"
#include "editor/sheet/CKEditorController.h"
#include "editor/view/ZEPAudioEditorViewRegion.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

namespace clipdeck::test {

EditingFixture::EditingFixture(long long frames, bool boardView, Sound sound)
{
    model = sound == Sound::Ramp ? openRampEditor(folder.path(), frames)
                                 : openLevelEditor(folder.file("level.wav"), frames, 0.5f);
    undo.setGroupsByEvent(false);
    // Without a model the view stays null, and the input methods use the view unchecked, so a test
    // must assert the model first.
    if (!model)
        return;
    model->setUndoManager(&undo);
    if (boardView)
        view = std::make_unique<CKAudioEditorView>(QRect(0, 0, 861, 200));
    else
        view = std::make_unique<ZEPAudioEditorView>(QRect(0, 0, 861, 200));
    view->colors().loadEditorSettings(CKEditorController::defaultEditorColors());
    view->setAudioEditor(model.get());
    view->setDelegate(&delegate);
    // Runs each frame in a plain loop: with 8 frames t goes 0.125, 0.25 and so on to exactly 1.0,
    // which a test may compare for equality. The test's check comes after the tick, so it sees the
    // state that frame left. The driver holds this fixture's address.
    view->setRegionAnimationDriver([this](double seconds, const std::function<void(double)>& tick) {
        animationSeconds.append(seconds);
        for (int k = 1; k <= animationFrames; ++k) {
            const double t = double(k) / animationFrames;
            tick(t);
            if (onTick)
                onTick(t);
        }
    });
    view->show();
}

EditingFixture::~EditingFixture()
{
    if (model)
        model->stopPlayback();
    // The view lets go of the model while both are alive; members are then destroyed in reverse
    // order, the view before the delegate, undo manager and model.
    if (view)
        view->setAudioEditor(nullptr);
}

bool EditingFixture::build()
{
    struct Done : ZEPAudioEditorViewSampleUpdateDelegate {
        void editorViewDidFinishSampleUpdate(ZEPAudioEditorView*) override { done = true; }
        bool done = false;
    } done;
    view->updateHighLevelSamplesWithDelegate(&done);
    return waitUntil([&] { return done.done; });
}

ZEPAudioRegionRef EditingFixture::region(SInt64 index, SInt64 end, SInt32 fade, bool open, UInt32 type)
{
    ZEPAudioRegionRef r = ZEPAudioRegionClass::of<ZEPAudioEditorViewRegion>().regionAtIndex(index, end);
    r->setFadeLength(fade);
    // A silence is made visible whatever the caller passes for open; only other types follow that
    // argument.
    r->setVisible(open || type == kZEPAudioRegionSilence);
    r->setShowBoth(type == kZEPAudioRegionSilence);
    r->setType(type);
    return r;
}

ZEPAudioRegionList EditingFixture::setInnerRegions(const ZEPAudioRegionList& regions)
{
    ZEPAudioRegionList all;
    all.append(model->skippedRegions().first());
    all.append(regions);
    all.append(model->skippedRegions().last());
    model->setSkippedRegions(all);
    ZEPAudioRegionList members;
    // The model's list is read again and matched by equality, because the model need not hold the
    // objects it was given. A region with no equal there is left out, so the result can be shorter
    // than the input.
    for (const ZEPAudioRegionRef& wanted : regions)
        for (const ZEPAudioRegionRef& held : model->skippedRegions())
            if (held->isEqual(wanted.get()))
                members.append(held);
    return members;
}

ZEPAudioRegionList EditingFixture::listCopy() const
{
    // Deep copies, so a later command that changes the model's regions in place cannot alter a
    // list kept for comparison.
    ZEPAudioRegionList copies;
    for (const ZEPAudioRegionRef& region : model->skippedRegions())
        copies.append(region->copy());
    return copies;
}

bool EditingFixture::sameRegions(const ZEPAudioRegionList& a, const ZEPAudioRegionList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!a[i]->isEqualtoRegion(b[i].get()))
            return false;
    return true;
}

double EditingFixture::vx(SInt64 absolute) const
{
    return view->viewLocationFromRelativeLocation(view->relativeIndexWithAbsoluteIndex(absolute));
}

double EditingFixture::midY() const
{
    const QRectF w = view->waveformRect();
    return w.y() + w.height() / 2;
}

void EditingFixture::send(QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers, Qt::MouseButton button)
{
    const QPointF local = view->convertPointToQt(at);
    // Follows Qt's rules for mouse events: a release no longer counts its button among those held,
    // and a move names no button of its own but reports the one held down.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, local, view->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      modifiers);
    QApplication::sendEvent(view.get(), &event);
}

void EditingFixture::press(QPointF at, Qt::KeyboardModifiers modifiers, Qt::MouseButton button)
{
    send(QEvent::MouseButtonPress, at, modifiers, button);
}

void EditingFixture::move(QPointF to, Qt::KeyboardModifiers modifiers)
{
    send(QEvent::MouseMove, to, modifiers, Qt::LeftButton);
}

void EditingFixture::release(QPointF at, Qt::KeyboardModifiers modifiers, Qt::MouseButton button)
{
    send(QEvent::MouseButtonRelease, at, modifiers, button);
}

void EditingFixture::doubleClick(QPointF at)
{
    press(at);
    release(at);
    // Qt sends the double-click event in place of the second press, so no press comes before it,
    // but a release still follows.
    send(QEvent::MouseButtonDblClick, at, {}, Qt::LeftButton);
    release(at);
}

void EditingFixture::click(QPointF at, Qt::KeyboardModifiers modifiers)
{
    press(at, modifiers);
    release(at, modifiers);
}

void EditingFixture::drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers)
{
    press(from, modifiers);
    move(to, modifiers);
    release(to, modifiers);
}

void EditingFixture::key(int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, key == Qt::Key_Space ? QStringLiteral(" ") : QString());
    QApplication::sendEvent(view.get(), &event);
}

} // namespace clipdeck::test
