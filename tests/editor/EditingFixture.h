#pragma once
// The editor view over a real model of a generated sound, shown offscreen, with its own undo
// manager and a delegate that counts what it hears; a region animation that runs its frames
// at once (the test may check each); and mouse and key input at view points (y up).

#include "WaveformFixtures.h"

#include "editor/view/ZEPAudioEditorView.h"
#include "platform/UndoManager.h"
#include "support/TestEnvironment.h"

#include <QEvent>
#include <QList>

#include <functional>
#include <memory>

namespace clipdeck::test {

struct CountingViewDelegate : ZEPAudioEditorViewDelegate {
    void play(ZEPAudioEditorView*) override { ++plays; }
    void editorViewDidUpdateRegions(ZEPAudioEditorView*) override { ++regionUpdates; }
    void editorViewDidUpdatePlaybackLocation(ZEPAudioEditorView*, SInt64) override { ++locationUpdates; }
    int plays = 0;
    int regionUpdates = 0;
    int locationUpdates = 0;
};

class EditingFixture {
public:
    // What the sound holds: level 0.5 on both channels, or a ramp (EditorFixtures.h) that
    // shows which frames play.
    enum class Sound { Level, Ramp };
    // A sound of frames frames at 44100 Hz.
    // The view is the shared editor view, or the board sheet's when boardView.
    explicit EditingFixture(long long frames, bool boardView = false, Sound sound = Sound::Level);
    ~EditingFixture();

    // Builds the peak cache (presses are ignored until it is complete).
    bool build();
    // A region of the view's class.
    static ZEPAudioRegionRef region(SInt64 index, SInt64 end, SInt32 fade, bool open = false,
                                    UInt32 type = kZEPAudioRegionCut);
    // Puts regions between the model's start and end regions; answers the model's members
    // standing for them, in order.
    ZEPAudioRegionList setInnerRegions(const ZEPAudioRegionList& regions);
    ZEPAudioRegionList listCopy() const;
    static bool sameRegions(const ZEPAudioRegionList& a, const ZEPAudioRegionList& b);

    double vx(SInt64 absolute) const;
    // Half-way up the waveform: clear of toggles, healers, markers and handle images.
    double midY() const;

    void press(QPointF at, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton);
    void move(QPointF to, Qt::KeyboardModifiers modifiers = {});
    void release(QPointF at, Qt::KeyboardModifiers modifiers = {}, Qt::MouseButton button = Qt::LeftButton);
    void doubleClick(QPointF at);
    void click(QPointF at, Qt::KeyboardModifiers modifiers = {});
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = {});
    void key(int key, Qt::KeyboardModifiers modifiers = {});

    TempFolder folder;
    std::unique_ptr<ZEPAudioFileEditor> model;
    UndoManager undo;
    CountingViewDelegate delegate;
    std::unique_ptr<ZEPAudioEditorView> view;
    // The seconds each region animation was asked to run; a check run at each frame.
    QList<double> animationSeconds;
    std::function<void(double)> onTick;
    int animationFrames = 8;

private:
    void send(QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers, Qt::MouseButton button);
};

} // namespace clipdeck::test
