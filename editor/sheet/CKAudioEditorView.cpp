/*
 * Hands the controller's colours to the shared editor view, at construction and again at each
 * change of the settings: loadColors() fills the colour set first, then updateWaveformColors()
 * passes it to the cells and asks for the redraw.
 */
#include "editor/sheet/CKAudioEditorView.h"

#include "editor/sheet/CKEditorController.h"

CKAudioEditorView::CKAudioEditorView(const QRect& frame, QWidget* parent, CKEditorController* controller)
    : ZEPAudioEditorView(frame, parent),
      mController(controller ? controller : CKEditorController::sharedEditorController())
{
    mController->observeKey(CKEditorController::EditorSettingsKey, this,
                            [this](const QVariant&, const QVariant&) { loadColors(); });
    loadColors();
}

void CKAudioEditorView::loadColors()
{
    colors().loadEditorSettings(mController->editorSettings());
    updateWaveformColors();
}

void CKAudioEditorView::updateWaveformColors()
{
    ZEPAudioEditorView::updateWaveformColors();
    setNeedsUpdate(true);
    setNormalizationNeedsUpdate(true);
    update();
}
