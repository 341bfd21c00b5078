#pragma once
// The editor view's tool-tip texts: the string table of the context "ZEPAudioEditorView",
// keyed by the control's tool-tip key. Installed once into the application, so the view asks
// for a tip with QCoreApplication::translate("ZEPAudioEditorView", key) and gets the key back
// for any key the table lacks. A translation installed later is asked first.
//
// Main thread only.

#include <QTranslator>

class ZEPAudioEditorViewToolTips : public QTranslator {
public:
    // Installs the table into the running application (once; later calls do nothing).
    static void install();

    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
};
