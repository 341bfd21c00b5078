// A program that makes one save of the kind its arguments name, as the program makes it, in
// the data folder of $XDG_DATA_HOME: the kill tests run it with the rename killer preloaded
// (tests/support/RenameKiller.c), so that it dies at that save's rename.
//   boards          every board of the boards folder, renamed "<name> saved" and saved
//   new-board NAME  a new board named NAME at the end of the list, saved for the first time
//   preset NAME     the (empty) master chain saved as the preset NAME
//   export PATH     board 0 exported to the archive at PATH
//   import PATH     the archive at PATH unpacked and moved in as a new board
//   preference KEY VALUE  the preference KEY set to the text VALUE, written as the quit path
//                   writes the preferences (in $XDG_CONFIG_HOME)
// It exits with 0 when the save succeeded.
#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKClipdeckFolderImporter.h"
#include "clipdeck/CKMasterChainConfiguration.h"
#include "clipdeck/CKZipUnarchiver.h"
#include "effects/ZEPAUConfigurationController.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QUrl>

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

void report(const Error& error)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(error.description()), qPrintable(error.localizedFailureReason));
}

// The archive unpacked in the temporary folder and its board folder moved in, each on its
// worker, as the program's archive controller has them done.
bool importArchive(const QString& path)
{
    struct Import final : CKZipUnarchiverDelegate {
        void zipUnarchiverDidUnarchiveURL(CKZipUnarchiver*, const QUrl& url) override
        {
            folders.importFolder(url.toLocalFile(), false);
        }
        void zipUnarchiverDidFailToUnarchiveFile(CKZipUnarchiver*, const QString&, const Error& error) override
        {
            report(error);
            QCoreApplication::quit();
        }
        void zipUnarchiverDidCancel(CKZipUnarchiver*) override { QCoreApplication::quit(); }
        void zipUnarchiverDidFinish(CKZipUnarchiver*) override {}

        bool imported = false;
        CKClipdeckFolderImporter folders{[this](const QString&, const std::shared_ptr<CKClipdeck>& board,
                                                const Error& error) {
                                             imported = board != nullptr;
                                             if (!board)
                                                 report(error);
                                         },
                                         [] { QCoreApplication::quit(); }};
    } import;
    CKZipUnarchiver unarchiver;
    unarchiver.setDelegate(&import);
    unarchiver.importFile(path);
    QCoreApplication::exec();
    return import.imported;
}

bool savePreference(const QString& key, const QString& value)
{
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(value, key);
    return defaults.synchronize();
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
    else if (kind == "import")
        saved = importArchive(value);
    else if (kind == "preference")
        saved = savePreference(value, arguments.value(2));
    return saved ? 0 : 1;
}
