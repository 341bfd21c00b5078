// A program that makes one save of the kind its arguments name, as the program makes it, in
// the data folder of $XDG_DATA_HOME: the kill tests run it with the rename killer preloaded
// (tests/support/RenameKiller.c), so that it dies at that save's rename.
//   boards          every board of the boards folder, renamed "<name> saved" and saved
//   new-board NAME  a new board named NAME at the end of the list, saved for the first time
//   preset NAME     the (empty) master chain saved as the preset NAME
//   export PATH     board 0 exported to the archive at PATH
// It exits with 0 when the save succeeded.
#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKMasterChainConfiguration.h"
#include "effects/ZEPAUConfigurationController.h"

#include <QCoreApplication>

#include <cstdio>
#include <thread>

namespace {

bool saveBoards()
{
    bool saved = true;
    for (const std::shared_ptr<CKClipdeck>& board : CKClipdeck::loadAllClipdecks()) {
        board->setName(board->name() + " saved");
        saved = board->save() && saved;
    }
    return saved;
}

bool saveNewBoard(const QString& name)
{
    const std::size_t count = std::size_t(CKClipdeck::loadAllClipdecks().size());
    auto board = std::make_shared<CKClipdeck>();
    board->setName(name);
    return board->saveToPath(CKClipdeck::pathForBundleAtIndex(count));
}

bool savePreset(const QString& name)
{
    const auto presets = ZEPAUConfigurationController::create(CKMasterChainConfiguration::presetsFolder());
    return presets && presets->saveCurrentConfigurationWithName(name);
}

// The export runs on a thread of its own while the main thread runs its loop, as in the program.
bool exportBoard(const QString& path)
{
    Error error;
    const QList<std::shared_ptr<CKClipdeck>> boards = CKClipdeck::loadAllClipdecks();
    const std::shared_ptr<CKClipdeck> copy = boards.isEmpty() ? nullptr : CKClipdeck::copyForExport(*boards.first(), &error);
    if (!copy)
        return false;
    bool exported = false;
    std::thread exporting([&] {
        exported = copy->exportToPath(path, &error);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    exporting.join();
    if (!exported)
        std::fprintf(stderr, "%s\n", qPrintable(error.localizedFailureReason));
    return exported;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const QString kind = arguments.value(0);
    const QString value = arguments.value(1);
    bool saved = false;
    if (kind == "boards")
        saved = saveBoards();
    else if (kind == "new-board")
        saved = saveNewBoard(value);
    else if (kind == "preset")
        saved = savePreset(value);
    else if (kind == "export")
        saved = exportBoard(value);
    return saved ? 0 : 1;
}
