// What runs that ended abnormally left in the program's data folder, removed (or put back)
// at the next start before the boards load.
#include "clipdeck/CKClipdeck.h"

#include "clipdeck/CKArchivePlacement.h"
#include "clipdeck/CKFileWriter.h"
#include "clipdeck/CKWorkNotes.h"
#include "platform/FoundationExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The name an import under way noted in its mark (the folder's own when it holds none).
QString importedName(const QString& boardFolder)
{
    // A name, not a document: anything longer is cut.
    constexpr qint64 kMaximumNoteSize = 4096;
    QFile mark(boardFolder + "/" + CKClipdeck::ImportUnderWayFileName);
    const QString name = mark.open(QIODevice::ReadOnly) ? QString::fromUtf8(mark.read(kMaximumNoteSize)) : QString();
    return name.isEmpty() ? QFileInfo(boardFolder).completeBaseName() : name;
}

} // namespace

QStringList CKClipdeck::removeLeftoversOfEarlierRuns()
{
    const QString folder = clipdecksFolder();
    QDir(folder + "/" + ExportFolderName).removeRecursively();
    QStringList lines;
    // A board folder that an import put in place but did not finish (still marked) is undone:
    // it goes the way of a staging folder, first out of the boards' names in one step, so
    // that no half-removed board ever loads.
    const QStringList boardFolders =
        QDir(folder).entryList({"*." + BundleExtension}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : boardFolders) {
        const QString boardFolder = folder + "/" + name;
        if (!QFileInfo(boardFolder + "/" + ImportUnderWayFileName).isFile())
            continue;
        const QString imported = importedName(boardFolder);
        if (QDir().rename(boardFolder, folder + "/" + ImportStagingPrefix + stringWithNewUUID()))
            lines << tr("The import of \u201c%1\u201d was cut short and was undone: import it again.").arg(imported);
        else
            qWarning("Could not move aside the board folder %s of an import that was cut short", qPrintable(name));
    }
    const QStringList staged = QDir(folder).entryList({ImportStagingPrefix + "*"}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : staged) {
        qWarning("Removing the copy of an import that was cut short: %s", qPrintable(name));
        QDir(folder + "/" + name).removeRecursively();
        QFile::remove(folder + "/" + name);
    }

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
            lines << tr("The clipdeck \u201c%1\u201d was restored as that save left it.")
                         .arg(boardName.isEmpty() ? QFileInfo(name).completeBaseName() : boardName);
        }
    }
    CKWorkNotes::removeDamaged();
    return lines + CKArchivePlacement::settleCutShort();
}
