/*
 * Builds the sheet's controls in one vertical layout and turns requests to close it into calls on
 * the controller. accept() and reject() lead to okClicked() and cancelClicked(), and done()
 * chooses between the same two by its result while the controller has a real sound source. The
 * dialog itself closes through end(), or through done() when there is no such source. mEnding is
 * set while end() runs, which keeps a nested done() from going back to the controller.
 */
#include "editor/sheet/CKEditorWindow.h"

#include "clipdeck/CKMirroredValues.h"
#include "clipdeck/CKSoundSource.h"
#include "editor/sheet/CKAudioEditorOverview.h"
#include "editor/sheet/CKAudioEditorView.h"
#include "editor/sheet/CKEditorController.h"
#include "editor/controls/GJCustomSlider.h"
#include "platform/ui/LengthLimitValidator.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The tag travels as the item's user data, where selectItemWithTag() and selectedTag() find it.
QComboBox* popUp(QWidget* parent, const QString& name, const QList<QPair<QString, int>>& items)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    for (const auto& [title, tag] : items)
        box->addItem(title, tag);
    return box;
}

} // namespace

CKEditorWindow::CKEditorWindow(CKEditorController* controller, QWidget* parent)
    : QDialog(parent), mController(controller)
{
    setObjectName(QStringLiteral("EditorWindow"));
    setWindowTitle(tr("Edit Sound"));
    auto* layout = new QVBoxLayout(this);
    // The sheet is window-modal: the main window's menus cannot be reached while it shows.
    mMenuBar = new QMenuBar(this);
    mMenuBar->setObjectName(QStringLiteral("editorMenuBar"));
    layout->setMenuBar(mMenuBar);

    mNameField = new QLineEdit(this);
    mNameField->setObjectName(QStringLiteral("nameField"));
    // No more than a sound's name holds: the field cuts what goes past it.
    mNameLengthLimit = new LengthLimitValidator(CKMirroredValues::kMaximumTextLength, mNameField);
    // A line edit does not take ownership of its validator; this one is freed with the field
    // because the field is its parent.
    mNameField->setValidator(mNameLengthLimit);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(tr("Name:"), this));
    nameRow->addWidget(mNameField, 1);
    layout->addLayout(nameRow);
    // Shown only while the name was cut or cannot be taken, saying which.
    mNameMessage = new QLabel(this);
    mNameMessage->setObjectName(QStringLiteral("nameMessage"));
    mNameMessage->setWordWrap(true);
    mNameMessage->setStyleSheet(QStringLiteral("color: #b00000;"));
    // A hidden widget takes no room in the layout, so the rows below close up until there is a
    // message.
    mNameMessage->hide();
    layout->addWidget(mNameMessage);

    mOverview = new CKAudioEditorOverview(QRect(0, 0, 861, 40), this, controller);
    mOverview->setFixedHeight(40);
    layout->addWidget(mOverview);
    mEditorView = new CKAudioEditorView(QRect(0, 0, 861, 260), this, controller);
    mEditorView->setMinimumSize(600, 200);
    // The stretch of 1 sends spare height here when the window grows, while the overview above
    // keeps its 40.
    layout->addWidget(mEditorView, 1);

    auto* transport = new QHBoxLayout;
    mPlayPauseButton = new QToolButton(this);
    mPlayPauseButton->setObjectName(QStringLiteral("playPauseButton"));
    mPlayPauseButton->setAutoRaise(true);
    mPlayPauseButton->setIconSize(QSize(28, 22));
    mPlayPauseButton->setToolTip(tr("Play or pause the sound"));
    transport->addWidget(mPlayPauseButton);
    transport->addStretch(1);
    transport->addWidget(new QLabel(tr("Zoom"), this));
    mZoomSlider = new GJCustomSlider(this);
    mZoomSlider->setObjectName(QStringLiteral("zoomSlider"));
    mZoomSlider->setFixedSize(120, 16);
    transport->addWidget(mZoomSlider);
    layout->addLayout(transport);

    auto* triggers = new QFormLayout;
    // Titles change with the translation and tags do not, so choices are set and read by tag.
    mSoundFinished = popUp(this, QStringLiteral("soundFinished"), {{tr("Stop"), 0}, {tr("Loop"), 1}});
    mTriggerReleased = popUp(this, QStringLiteral("triggerReleased"),
                             {{tr("Keep playing"), int(CKSoundSource::kKeepPlayingOnLift)},
                              {tr("Stop"), int(CKSoundSource::kStopOnLift)}});
    mTriggerPressedAgain = popUp(this, QStringLiteral("triggerPressedAgain"), {{tr("Stop"), 0}, {tr("Restart"), 1}});
    triggers->addRow(tr("When the sound finishes:"), mSoundFinished);
    triggers->addRow(tr("When the trigger is released:"), mTriggerReleased);
    triggers->addRow(tr("When the trigger is pressed again:"), mTriggerPressedAgain);
    layout->addLayout(triggers);

    auto* bottom = new QHBoxLayout;
    mMIDILabel = new QLabel(this);
    mMIDILabel->setObjectName(QStringLiteral("MIDIButtonLabel"));
    mLearnButton = new QPushButton(tr("Learn MIDI"), this);
    mLearnButton->setObjectName(QStringLiteral("learnMIDIButton"));
    mLearnButton->setCheckable(true);
    // Push buttons in a dialog are auto-default unless told otherwise, and one with the focus
    // would then take Return. Turning that off here and on Cancel leaves Return to OK.
    mLearnButton->setAutoDefault(false);
    bottom->addWidget(mMIDILabel, 1);
    bottom->addWidget(mLearnButton);
    bottom->addSpacing(24);
    mCancelButton = new QPushButton(tr("Cancel"), this);
    mCancelButton->setObjectName(QStringLiteral("cancelButton"));
    mCancelButton->setAutoDefault(false);
    mOKButton = new QPushButton(tr("OK"), this);
    mOKButton->setObjectName(QStringLiteral("okButton"));
    mOKButton->setDefault(true);
    bottom->addWidget(mCancelButton);
    bottom->addWidget(mOKButton);
    layout->addLayout(bottom);
}

// findData() gives -1 for an unknown tag, and setCurrentIndex(-1) clears the selection.
void CKEditorWindow::selectItemWithTag(QComboBox* popUp, int tag) { popUp->setCurrentIndex(popUp->findData(tag)); }

// With nothing selected the data is an invalid QVariant, which reads as 0, the same as an item
// tagged 0.
int CKEditorWindow::selectedTag(const QComboBox* popUp) { return popUp->currentData().toInt(); }

void CKEditorWindow::accept()
{
    // While OK is disabled this does nothing and the sheet stays open.
    if (mOKButton->isEnabled())
        mController->okClicked();
}

void CKEditorWindow::reject() { mController->cancelClicked(); }

void CKEditorWindow::done(int result)
{
    // Without a sound source there is no edit for the controller to finish, so the dialog closes
    // directly.
    if (mEnding || !mController->realSoundSource()) {
        QDialog::done(result);
        return;
    }
    if (result == 1)
        mController->okClicked();
    else
        mController->cancelClicked();
}

void CKEditorWindow::end(int result)
{
    // The flag must be up before the base call, since closing emits signals whose receivers may
    // call done() again.
    mEnding = true;
    QDialog::done(result);
    mEnding = false;
}
