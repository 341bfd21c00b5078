/*
 * Gives each of three actions its own learning controller and a row of label, learn button and
 * clear button that mirrors it. Clicks go to the controller, and its learnStateChanged signal
 * brings the row up to date, so the widgets hold no state of their own. When one controller
 * reports that it started learning, the pane stops the other two.
 */
#include "app/preferences/CKMIDIPreferencesController.h"

#include "midi/CKMIDIController.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

struct Binding {
    const char* defaultsKey;
    const char* label;
};
// The order is fixed by the header, whose accessors take index 0 for looping, 1 for stop on lift
// and 2 for restart on press. The labels are only marked for translation here; tr() in the
// constructor looks them up, so the context named here must stay the class name.
const Binding kBindings[] = {
    {"MIDILooping", QT_TRANSLATE_NOOP("CKMIDIPreferencesController", "Toggle looping:")},
    {"MIDIStopOnLift", QT_TRANSLATE_NOOP("CKMIDIPreferencesController", "Toggle stop on lift:")},
    {"MIDIRestartOnPress", QT_TRANSLATE_NOOP("CKMIDIPreferencesController", "Toggle restart on press:")},
};

} // namespace

CKMIDIPreferencesController::CKMIDIPreferencesController(QWidget* parent) : ZEPPreferencesViewController(parent)
{
    auto* form = new QFormLayout(this);
    form->setContentsMargins(24, 20, 24, 20);
    form->addRow(new QLabel(tr("Hold a MIDI button while pressing a sound's trigger to:"), this));
    for (int i = 0; i < 3; ++i) {
        controllers_[i] = std::make_unique<CKMIDIController>();
        CKMIDIController* controller = controllers_[i].get();
        controller->setDefaultsKey(QString::fromLatin1(kBindings[i].defaultsKey));
        controller->setNeedsExclusive(true);
        // Only a start is passed on. Stopping the others may make them report false, which ends
        // here instead of setting off another round.
        connect(controller, &CKMIDIController::learningChanged, this, [this, controller](bool learning) {
            if (learning)
                controllerStartedLearning(controller);
        });
        connect(controller, &CKMIDIController::learnRefused, this, [] { QApplication::beep(); });
        form->addRow(tr(kBindings[i].label), rowFor(controller));
    }
}

CKMIDIPreferencesController::~CKMIDIPreferencesController()
{
    // A learn still under way is cancelled while the controllers and the row widgets that their
    // signals update still exist: the members are destroyed after this body, the child widgets
    // later still.
    for (auto& controller : controllers_)
        if (controller && controller->learning())
            controller->cancelLearn();
}

std::vector<CKMIDIController*> CKMIDIPreferencesController::allMIDIControllers() const
{
    return {controllers_[0].get(), controllers_[1].get(), controllers_[2].get()};
}

void CKMIDIPreferencesController::controllerStartedLearning(CKMIDIController* learner)
{
    for (auto& controller : controllers_)
        if (controller && controller.get() != learner)
            controller->setLearning(false, true);
}

QWidget* CKMIDIPreferencesController::rowFor(CKMIDIController* controller)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* description = new QLabel(row);
    description->setMinimumWidth(200);
    auto* learn = new QPushButton(row);
    learn->setCheckable(true);
    auto* clear = new QPushButton(tr("Clear"), row);
    layout->addWidget(description, 1);
    layout->addWidget(learn);
    layout->addWidget(clear);

    // Captures pointers by value because the copies held by the connections below run long after
    // rowFor() has returned. The row is the context of those connections, so they end with it.
    const auto show = [controller, description, learn, clear] {
        description->setText(controller->MIDIDescription());
        QPalette palette = description->palette();
        palette.setColor(QPalette::WindowText, controller->MIDIStatusColor());
        description->setPalette(palette);
        learn->setText(controller->learnButtonTitle());
        learn->setChecked(controller->learnButtonState());
        clear->setHidden(controller->clearButtonHidden());
    };
    show();
    connect(controller, &CKMIDIController::learnStateChanged, row, show);
    // A click has already flipped the checkable button by itself, whatever the controller made of
    // it; the call to show() sets the check mark and title back to the controller's real state.
    connect(learn, &QPushButton::clicked, row, [controller, show] {
        controller->learnButtonPressed();
        show();
    });
    connect(clear, &QPushButton::clicked, row, [controller] { controller->clearButton(); });
    return row;
}
