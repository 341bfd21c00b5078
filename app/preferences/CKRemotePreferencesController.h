#pragma once
// The Remote pane: a check box that switches the remote service and stores the choice under
// the user default "RemoteEnabled" (it shows that stored choice, also while the service could
// not start: the next start tries again), the port remotes connect to (the one the service
// listens on, or keeps for its next start; when the kept one was taken, which it was and
// which it is now), the port of the network MIDI session through which paired remotes fire
// sounds (midiPortNotice()), a line that says, while the service runs without a name on the
// network, why and which address and port remotes connect to instead (the server
// controller's addressNotice()), all followed at each "NotificationStatusChange", and a
// button that, once the user confirms, forgets every paired remote.
//
// Main thread only.

#include "app/windows/ZEPPreferencesViewController.h"

class CKAlert;
class CKServerController;
class QCheckBox;
class QLabel;
class QPushButton;

class CKRemotePreferencesController : public ZEPPreferencesViewController {
    Q_OBJECT
public:
    static inline const QString RemoteEnabledKey = QStringLiteral("RemoteEnabled");

    // server: the program's controller unless given.
    explicit CKRemotePreferencesController(CKServerController* server = nullptr, QWidget* parent = nullptr);
    ~CKRemotePreferencesController() override;

    QString title() const override { return tr("Remote"); }
    QString toolbarImageName() const override { return QStringLiteral("prefs_toolbar_remote"); }
    void viewWillAppear() override { showServiceStatus(); }

    QCheckBox* enabledCheckbox() const { return enabledCheckbox_; }
    // The port line; hidden while there is no port to tell.
    QLabel* portLabel() const { return portLabel_; }
    // The network MIDI session's port; hidden while there is none to tell.
    QLabel* midiPortLabel() const { return midiPortLabel_; }
    // The address notice; hidden while there is none.
    QLabel* addressNoticeLabel() const { return addressNoticeLabel_; }
    QPushButton* deauthorizeButton() const { return deauthorizeButton_; }

    // Shows the stored choice, the port and the server's address notice.
    void showServiceStatus();
    // The check box's action: switches the service to its state and stores that state.
    void toggleEnable();
    // Asks, in a sheet on the pane's window, whether to forget every paired remote.
    void deauthorizeAllRemotes();
    // The end of that sheet: the first button (1000) forgets them, any other does nothing.
    void alertDidEnd(int returnCode);

private:
    CKServerController* server_;
    QCheckBox* enabledCheckbox_;
    QLabel* portLabel_;
    QLabel* midiPortLabel_;
    QLabel* addressNoticeLabel_;
    QPushButton* deauthorizeButton_;
};
