#pragma once
// The sheet that asks for the name of a preset to save: a window-modal dialog on its parent
// window with one text field and the buttons OK and Cancel. OK ends it with code 1, Cancel
// (or Escape) with 0. OK stays disabled while the name is not one a preset may have
// (ZEPAUConfigurationController::isAcceptablePresetName). The keyboard that comes to the
// window it stands on (a click on the board) goes on to it (platform/keys/BlockedWindowFocus.h).
//
// Main thread only.

#include <QDialog>

class QLineEdit;
class QPushButton;

class ZEPSavePresetSheetController : public QDialog {
    Q_OBJECT
public:
    static constexpr int kOKCode = 1;
    static constexpr int kCancelCode = 0;

    // The name starts empty.
    explicit ZEPSavePresetSheetController(QWidget* parent = nullptr);

    QString saveName() const { return mSaveName; }
    void setSaveName(const QString& name);
    // Opens as a sheet on the parent's window, the name selected in its field so that
    // typing replaces it; finished() tells the code.
    void beginSheet();

    void ok();
    void cancel();

    QLineEdit* nameField() const { return mNameField; }
    QPushButton* okButton() const { return mOKButton; }

private:
    void nameEdited(const QString& name);

    QString mSaveName;
    QLineEdit* mNameField;
    QPushButton* mOKButton;
};
