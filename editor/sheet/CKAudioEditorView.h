#pragma once
// The editor sheet's waveform editor: the shared editor view with the colours and highlight
// layers of the sheet's "editorSettings" (ZEPEditorColors::loadEditorSettings; the
// background stays a fixed 0.91 grey) and fades of up to 30 s. It follows every change of
// the controller's "editorSettings": the waveform and the normalisation lines are redrawn
// in the new colours at once.
//
// Main thread only.

#include "editor/view/ZEPAudioEditorView.h"

class CKEditorController;

class CKAudioEditorView : public ZEPAudioEditorView {
    Q_OBJECT
public:
    // The longest fade the sheet's fade handles may drag out.
    static constexpr double kMaxFadeLength = 30.0;

    // Watches controller's colours (the shared controller when null).
    explicit CKAudioEditorView(const QRect& frame = QRect(), QWidget* parent = nullptr,
                               CKEditorController* controller = nullptr);

    double maxFadeLength() const override { return mMaxFadeLength; }
    void setMaxFadeLength(double seconds) { mMaxFadeLength = seconds; }

    // The colours and highlights of the controller's settings, then updateWaveformColors().
    void loadColors();
    // The base's colours to the cells, then a redraw of the waveform and its normalisation.
    void updateWaveformColors();

private:
    CKEditorController* mController;
    double mMaxFadeLength = kMaxFadeLength;
};
