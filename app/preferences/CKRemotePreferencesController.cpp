/*
 * Shows the stored on/off choice and what the server controller reports, and passes the user's two
 * actions on to that controller. One refresh, showServiceStatus(), fills the check box and the
 * three status lines; the constructor, each status notification and the pane's appearing all run
 * it, so nothing is cached here. A click goes the other way, to the user default and then to the
 * server. Forgetting the pairings first passes through a confirmation sheet, whose return code
 * decides.
 */
#include "app/preferences/CKRemotePreferencesController.h"

#include "app/shell/CKAlert.h"
#include "app/shell/CKSheetPresenter.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "remote/CKServerController.h"

#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CKRemotePreferencesController::CKRemotePreferencesController(CKServerController* server, QWidget* parent)
    : ZEPPreferencesViewController(parent),
      server_(server ? server : CKServerController::sharedSyncController()),
      enabledCheckbox_(new QCheckBox(tr("Enable Clipdeck Remote"), this)),
      portLabel_(new QLabel(this)),
      midiPortLabel_(new QLabel(this)),
      addressNoticeLabel_(new QLabel(this)),
      deauthorizeButton_(new QPushButton(tr("Deauthorize All Remotes…"), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addWidget(enabledCheckbox_);
    portLabel_->setWordWrap(true);
    portLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(portLabel_);
    midiPortLabel_->setWordWrap(true);
    midiPortLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(midiPortLabel_);
    addressNoticeLabel_->setWordWrap(true);
    addressNoticeLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(addressNoticeLabel_);
    auto* explanation = new QLabel(
        tr("Clipdeck Remote controls Clipdeck from a tablet on the same network. Remotes pair with a passcode "
           "shown on the tablet; a paired Remote connects again without one."),
        this);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    layout->addSpacing(8);
    layout->addWidget(deauthorizeButton_, 0, Qt::AlignLeft);
    layout->addStretch();

    // clicked comes only from the user, whereas toggled would also follow the setChecked() in
    // showServiceStatus(), so that a mere refresh would store the choice and switch the service
    // again.
    connect(enabledCheckbox_, &QCheckBox::clicked, this, [this] { toggleEnable(); });
    connect(deauthorizeButton_, &QPushButton::clicked, this, [this] { deauthorizeAllRemotes(); });
    NotificationCenter::defaultCenter().addObserver(this, CKServerController::StatusChangeNotification, nullptr,
                                                    [this](const Notification&) { showServiceStatus(); });
    showServiceStatus();
}

CKRemotePreferencesController::~CKRemotePreferencesController()
{
    // The observer's callback holds a bare pointer to this pane; left registered, the next status
    // change would call into a destroyed object.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void CKRemotePreferencesController::showServiceStatus()
{
    enabledCheckbox_->setChecked(UserDefaults::standardUserDefaults().boolForKey(RemoteEnabledKey));
    // The server's own notice wins over both lines made here. Without one, port() 5000 gives
    // "listens on port 5000."; port() 0 with keptPort() 5000 adds "while it is on"; with both 0
    // the text stays empty and the label is hidden.
    QString port = server_->portNotice();
    if (port.isEmpty() && server_->port() != 0)
        port = tr("Clipdeck Remote listens on port %1.").arg(server_->port());
    else if (port.isEmpty() && server_->keptPort() != 0)
        port = tr("Clipdeck Remote listens on port %1 while it is on.").arg(server_->keptPort());
    portLabel_->setText(port);
    portLabel_->setVisible(!port.isEmpty());
    const QString midiPort = server_->midiPortNotice();
    midiPortLabel_->setText(midiPort);
    midiPortLabel_->setVisible(!midiPort.isEmpty());
    const QString notice = server_->addressNotice();
    addressNoticeLabel_->setText(notice);
    addressNoticeLabel_->setVisible(!notice.isEmpty());
}

void CKRemotePreferencesController::toggleEnable()
{
    const bool enabled = enabledCheckbox_->isChecked();
    // Stored before the service is switched, because showServiceStatus() reads the check box's
    // state from this default: a status change told during the switch would otherwise set the box
    // back to the old choice.
    UserDefaults::standardUserDefaults().setBool(enabled, RemoteEnabledKey);
    server_->setRemoteEnabled(enabled);
}

void CKRemotePreferencesController::deauthorizeAllRemotes()
{
    auto* alert = new CKAlert;
    alert->setAlertStyle(CKAlert::Style::Warning);
    alert->setText(tr("Deauthorize all Remotes?"));
    alert->setInformativeText(tr("All Remote pairings will be lost. Connected Remotes will be disconnected."));
    QAbstractButton* deauthorize = alert->addButtonWithTitle(tr("Deauthorize"), CKAlert::FirstButtonReturn);
    deauthorize->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    // Return answers "Cancel": forgetting every pairing takes a deliberate choice.
    auto* cancel = qobject_cast<QPushButton*>(alert->addButtonWithTitle(tr("Cancel"), CKAlert::FirstButtonReturn + 1));
    alert->setDefaultButton(cancel);
    // The answer comes through the callback as the code its button was added with: 1000 for
    // "Deauthorize", 1001 for "Cancel".
    CKSheetPresenter::shared().beginSheet(alert, window(), [this](int returnCode) { alertDidEnd(returnCode); });
}

void CKRemotePreferencesController::alertDidEnd(int returnCode)
{
    if (returnCode == CKAlert::FirstButtonReturn)
        server_->deauthorizeAllRemotes();
}
