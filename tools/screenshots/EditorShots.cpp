// The waveform editor view over a generated sound, with every kind of deleted region,
// markers, a selection and the playback needle; the edits also go into the editor sheet's
// picture (ShellShots.cpp).
#include "Screenshots.h"

#include "audio/editor/ZEPAudioFileEditor.h"
#include "editor/sheet/CKEditorController.h"
#include "editor/view/ZEPAudioEditorView.h"
#include "editor/view/ZEPAudioEditorViewRegion.h"

#include <QTemporaryDir>
#include <QVariantAnimation>

#include <cmath>

namespace {

// Both index and end are frame positions, not a start and a length. The region is made through the
// class object for ZEPAudioEditorViewRegion, and its fade is switched on even when the type is
// kZEPFadeNone.
ZEPAudioRegionRef region(SInt64 index, SInt64 end, SInt32 fade, SInt32 fadeType)
{
    ZEPAudioRegionRef r = ZEPAudioRegionClass::of<ZEPAudioEditorViewRegion>().regionAtIndex(index, end);
    r->setFadeLength(fade);
    r->setFadeEnabled(true);
    r->setFadeType(fadeType);
    return r;
}

} // namespace

// The positions are fixed frames that fit a phrase of kSamplePhraseFrames, 264600; in a much
// shorter sound they would lie past the end. The regions ascend without overlapping and leave
// 85000 to 100000 free for the selection editorViewScreenshot() makes.
void addSampleEdits(ZEPAudioFileEditor& model)
{
    ZEPAudioRegionRef startCrop = region(0, 13000, 6000, kZEPFadeLinear);
    startCrop->setShowBoth(true);
    startCrop->setEndRegion(true);
    ZEPAudioRegionRef closedCut = region(60000, 75000, 9000, kZEPFadeLinear);
    ZEPAudioRegionRef openCut = region(110000, 130000, 4000, kZEPFadeLog);
    openCut->setVisible(true);
    ZEPAudioRegionRef silence = region(165000, 180000, 5000, kZEPFadeNone);
    silence->setType(kZEPAudioRegionSilence);
    silence->setShowBoth(true);
    // Counted back from the end: 264600 frames give 244600 to 264599, the last frame of the
    // phrase.
    ZEPAudioRegionRef endCrop = region(kSamplePhraseFrames - 20000, kSamplePhraseFrames - 1, 7000, kZEPFadeLinear);
    endCrop->setShowBoth(true);
    endCrop->setEndRegion(true);
    // The order counts: editorViewScreenshot() finds the open cut again as skippedRegions()[2].
    model.setSkippedRegions({startCrop, closedCut, openCut, silence, endCrop});
    model.addMarker(ZEPAudioMarker::markerWithName(QStringLiteral("Cue"), 40000));
    ZEPAudioMarkerRef chorus = ZEPAudioMarker::markerWithName(QStringLiteral("Applause"), 200000);
    chorus->setSelected(true);
    model.addMarker(chorus);
}

QImage editorViewScreenshot()
{
    // Declared before the model, so the folder and its file are removed only after the model is
    // gone.
    QTemporaryDir folder;
    const QString path = writeSamplePhrase(folder.filePath(QStringLiteral("phrase.wav")), kSamplePhraseFrames);
    std::unique_ptr<ZEPAudioFileEditor> model = ZEPAudioFileEditor::initWithPath(path, false);
    if (!model)
        return {};
    QImage picture;
    {
        ZEPAudioEditorView view(QRect(0, 0, 900, 260));
        view.setWindowTitle(QStringLiteral("Editor"));
        view.colors().loadEditorSettings(CKEditorController::defaultEditorColors());
        view.setAudioEditor(model.get());
        view.updateWaveformColors();

        addSampleEdits(*model);
        model->setPlaybackLocation(150000);

        bool built = false;
        // Holds a reference to built, so the flag must outlive the update that reports here.
        struct Done : ZEPAudioEditorViewSampleUpdateDelegate {
            explicit Done(bool& flag) : flag(flag) {}
            void editorViewDidFinishSampleUpdate(ZEPAudioEditorView*) override { flag = true; }
            bool& flag;
        } done(built);
        view.updateHighLevelSamplesWithDelegate(&done);
        processEventsUntil([&] { return built; });
        // The selection is set in the view's relative indices, so the absolute frames are
        // converted first.
        view.setSelectedRegion(ZEPAudioRegion::regionAtIndex(view.relativeIndexWithAbsoluteIndex(85000),
                                                             view.relativeIndexWithAbsoluteIndex(100000)));
        view.show();
        view.activateWindow();
        processEventsUntil([&] { return view.isActiveWindow(); });
        // The open cut under the pointer, so its healer shows.
        view.regionEntered(model->skippedRegions()[2]);
        // Lets 250 ms of the hover animation pass before the grab; front() needs the entry that
        // regionEntered() brings about.
        processEventsUntil([&] { return view.mouseOverRegions().front().animation->currentTime() >= 250; });
        picture = pictureOfWindow(view);

        // The view was handed a bare pointer, so it lets go of the model before either is
        // destroyed.
        view.setAudioEditor(nullptr);
    }
    return picture;
}
