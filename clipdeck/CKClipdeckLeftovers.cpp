// What runs that ended abnormally left in the program's data folder, removed (or put back)
// at the next start before the boards load.
#include "clipdeck/CKClipdeck.h"

#include "clipdeck/CKArchivePlacement.h"
#include "clipdeck/CKFileWriter.h"
#include "clipdeck/CKWorkNotes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QStringList CKClipdeck::removeLeftoversOfEarlierRuns()
{
    const QString folder = clipdecksFolder();
    QDir(folder + "/" + ExportFolderName).removeRecursively();
    const QStringList staged = QDir(folder).entryList({ImportStagingPrefix + "*"}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : staged) {
        qWarning("Removing the copy of an import that was cut short: %s", qPrintable(name));
        QDir(folder + "/" + name).removeRecursively();
        QFile::remove(folder + "/" + name);
    }

    QStringList putBack;
    // Board documents: a board's first save cut short leaves no document but its temporary,
    // without which the board would not load.
    const QStringList boards = QDir(folder).entryList({"*." + BundleExtension}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : boards) {
        const QString document = folder + "/" + name + "/" + ContentsFileName;
        QString boardName;
        const bool restored = CKFileWriter::settleTemporaries(document, [&boardName](const QString& temporary) {
            const std::optional<QString> named = nameInDocument(temporary);
            boardName = named.value_or(QString());
            return named.has_value();
        });
        if (restored) {
            qWarning("The document of %s was put back from the copy its save left", qPrintable(name));
            putBack << tr("The clipdeck \u201c%1\u201d was restored as that save left it.")
                           .arg(boardName.isEmpty() ? QFileInfo(name).completeBaseName() : boardName);
        }
    }
    CKWorkNotes::removeDamaged();
    return putBack + CKArchivePlacement::settleCutShort();
}
