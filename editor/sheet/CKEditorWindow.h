#pragma once
// The editor sheet's window: a menu bar (the controller puts its Edit menu there), the name
// field (which takes no more than a name holds) with the line that says why a name was cut
// or cannot be taken (hidden otherwise), and the whole-sound overview above the waveform editor, then the transport row
// (play/pause, zoom), the three trigger pop-ups, the MIDI binding (label and learn toggle)
// and Cancel and OK. It only lays the controls out; CKEditorController wires and drives them. OK (Return) and Cancel (Escape) go to the
// controller, never straight to done().
//
// The pop-ups carry their choices as item data ("tags"): sound finished 1 = loop, 0 = stop;
// pressed again 1 = restart, 0 = keep playing; released = the sound's lift behaviour.
//
// Main thread only.

#include <QDialog>

#include <functional>

class CKAudioEditorOverview;
class CKAudioEditorView;
class CKEditorController;
class GJCustomSlider;
class LengthLimitValidator;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QToolButton;

class CKEditorWindow : public QDialog {
    Q_OBJECT
public:
    CKEditorWindow(CKEditorController* controller, QWidget* parent = nullptr);

    QMenuBar* menuBar() const { return mMenuBar; }
    QLineEdit* nameField() const { return mNameField; }
    LengthLimitValidator* nameLengthLimit() const { return mNameLengthLimit; }
    QLabel* nameMessage() const { return mNameMessage; }
    CKAudioEditorOverview* overview() const { return mOverview; }
    CKAudioEditorView* editorView() const { return mEditorView; }
    GJCustomSlider* zoomSlider() const { return mZoomSlider; }
    QToolButton* playPauseButton() const { return mPlayPauseButton; }
    QComboBox* soundFinishedPopUp() const { return mSoundFinished; }
    QComboBox* triggerReleasedPopUp() const { return mTriggerReleased; }
    QComboBox* triggerPressedAgainPopUp() const { return mTriggerPressedAgain; }
    QLabel* MIDIButtonLabel() const { return mMIDILabel; }
    QPushButton* learnButton() const { return mLearnButton; }
    QPushButton* okButton() const { return mOKButton; }
    QPushButton* cancelButton() const { return mCancelButton; }

    // Selects the item whose tag is tag (none when no item has it).
    static void selectItemWithTag(QComboBox* popUp, int tag);
    static int selectedTag(const QComboBox* popUp);

    // Return and Escape (and the window's close) ask the controller.
    void accept() override;
    void reject() override;
    // Whoever ends the sheet (the sheet presenter at the program's end, say) ends it through
    // the controller: 1 as OK, anything else as Cancel.
    void done(int result) override;
    // The controller's own end of the sheet.
    void end(int result);

private:
    CKEditorController* mController;
    bool mEnding = false;
    QMenuBar* mMenuBar;
    QLineEdit* mNameField;
    LengthLimitValidator* mNameLengthLimit;
    QLabel* mNameMessage;
    CKAudioEditorOverview* mOverview;
    CKAudioEditorView* mEditorView;
    GJCustomSlider* mZoomSlider;
    QToolButton* mPlayPauseButton;
    QComboBox* mSoundFinished;
    QComboBox* mTriggerReleased;
    QComboBox* mTriggerPressedAgain;
    QLabel* mMIDILabel;
    QPushButton* mLearnButton;
    QPushButton* mOKButton;
    QPushButton* mCancelButton;
};
