// Clipdeck: the application object, the one-program check, then the defaults, the controller
// and its window; launching ends on the first pass of the event loop.
#include "app/shell/AppController.h"
#include "app/shell/CKAlert.h"
#include "app/shell/CKClipdeckWindow.h"
#include "app/shell/CKSingleInstance.h"
#include "app/shell/CKTerminationSignals.h"
#include "app/shell/ClipdeckApplication.h"
#include "app/shell/ClipdeckDefaults.h"

#include "platform/FileNameBytes.h"
#include "platform/StandardPaths.h"
#include "platform/devices/AudioHardware.h"
#include "platform/devices/HardwareOutputUnit.h"

#include <cstdio>

int main(int argc, char** argv)
{
    ClipdeckApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Clipdeck"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CLIPDECK_VERSION));

    // What is left on the command line once Qt took its own options: files to open, each by
    // its bytes (a name that is no UTF-8 is named as such, not taken for another one).
    QStringList paths;
    for (int i = 1; i < argc; ++i)
        paths.append(FileNameBytes::decode(argv[i]));

    CKSingleInstance instance(StandardPaths::applicationSupportFolder());
    QString error;
    const CKSingleInstance::Outcome outcome = instance.claimOrHandOver(paths, &error);
    switch (outcome) {
    case CKSingleInstance::HandedOver:
        return 0;
    case CKSingleInstance::Failed: {
        // Started from a menu, nobody reads stderr: the user is told in a window.
        std::fprintf(stderr, "clipdeck: %s\n", qPrintable(error));
        CKAlert* alert = CKAlert::alertWithMessage(QObject::tr("Clipdeck cannot start."), QObject::tr("Quit"), {}, {}, error);
        alert->setAlertStyle(CKAlert::Style::Critical);
        alert->setWindowTitle(QStringLiteral("Clipdeck"));
        alert->exec();
        delete alert;
        return 1;
    }
    case CKSingleInstance::Primary:
    case CKSingleInstance::PrimaryWithoutLock:
        break;
    }
    // Only the program that runs reads its preferences (a second start that hands its files
    // over never opens them): a file it cannot read is set aside, and told, by that program.
    ClipdeckRegisterDefaults();

    // The main thread takes presses: it never waits on a sound server. The device list is
    // read aside and every output's device is opened and closed aside.
    AudioHardware::shared().setAnswersFromLastRead(true);
    HardwareOutputUnit::setOpensDevicesAside(true);

    CKTerminationSignals signalWatcher(
        [&application](int) { application.terminate(TerminationRequest::Signal); });
    AppController controller;
    application.setDelegate(&controller);
    controller.awakeFromNib();
    // A folder where no lock file can be made cannot take the boards' changes either: the
    // user is told in the window.
    if (outcome == CKSingleInstance::PrimaryWithoutLock && instance.lockFailure())
        controller.reportUnwritableDataFolder(instance.lockFailure());
    // No place for the socket (a TMPDIR that cannot hold it): the program runs, but the user
    // learns why files opened with it later do not reach it.
    if (instance.socketFailure())
        controller.presentError(instance.socketFailure());

    const auto openFiles = [&controller](const QStringList& files) {
        if (files.isEmpty())
            controller.showMainWindow();
        controller.openFiles(files);
    };
    QObject::connect(&instance, &CKSingleInstance::pathsReceived, &controller, openFiles);
    QMetaObject::invokeMethod(
        &application,
        [&application, openFiles, paths] {
            application.finishLaunching();
            if (!paths.isEmpty())
                openFiles(paths);
        },
        Qt::QueuedConnection);
    return application.exec();
}
