// What runs that ended abnormally (or saves that failed and could not clear up after
// themselves) left in the program's data folder, removed (or put back) at the next start
// before the boards load, and what the boards' caches hold of it as they load: each told in a
// line of the start's alert.
#include "clipdeck/CKClipdeck.h"

#include "clipdeck/CKArchivePlacement.h"
#include "clipdeck/CKFileWriter.h"
#include "clipdeck/CKSoundCachedFileSource.h"
#include "clipdeck/CKSoundSideFiles.h"
#include "clipdeck/CKWorkNotes.h"
#include "platform/FoundationExtensions.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

// The name an import under way noted in its mark (empty when it holds none).
QString importedName(const QString& boardFolder)
{
    // A name, not a document: anything longer is cut.
    constexpr qint64 kMaximumNoteSize = 4096;
    QFile mark(boardFolder + "/" + CKClipdeck::ImportUnderWayFileName);
    return RegularFile::openForReading(mark) ? QString::fromUtf8(mark.read(kMaximumNoteSize)) : QString();
}

// A staging folder's name as imports make them: the prefix and a UUID. Nothing else in the
// data folder is taken for one.
bool isStagingName(const QString& name)
{
    static const QRegularExpression pattern(
        "^" + QRegularExpression::escape(CKClipdeck::ImportStagingPrefix)
        + QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\z"));
    return pattern.match(name).hasMatch();
}

// What a conversion of a sound to the lossless format writes beside the sound's file
// "<base>.<extension>" (CKSoundCachedFileSource.h): "<base>_export.m4a", renamed
// "<base>.m4a" once whole.
const QString kConversionOutputTail = QStringLiteral("_export.m4a");
const QString kLosslessExtension = QStringLiteral(".m4a");

// The work that leaves a file of a board's cache that no sound names. soundFiles: the names of
// the board's sounds' files.
//  - a temporary of a side file: a save of a sound's settings (or of its overview);
//  - a conversion's output, or its converted file, beside a sound of the board's document (the
//    conversion of an old sound, which the program does on its own), with their side files;
//  - anything else: an import of sounds or a move between boards (whose conversions are of
//    sounds not yet in the document).
CKLeftover::Work workLeaving(QString name, const QSet<QString>& soundFiles)
{
    const std::optional<QString> target = AtomicFile::targetOfTemporary(name);
    if (target)
        name = *target;
    for (const QString& extension : {CKSoundSideFiles::SettingsExtension, CKSoundSideFiles::SamplesExtension}) {
        if (name.endsWith(extension)) {
            if (target)
                return CKLeftover::Work::Save;
            name.chop(extension.size());
            break;
        }
    }
    QString base;
    if (name.endsWith(kConversionOutputTail))
        base = name.chopped(kConversionOutputTail.size());
    else if (name.endsWith(kLosslessExtension))
        base = name.chopped(kLosslessExtension.size());
    const bool beside = !base.isEmpty() && std::any_of(soundFiles.cbegin(), soundFiles.cend(), [&](const QString& file) {
        return file != name && stringByDeletingPathExtension(file) == base;
    });
    return beside ? CKLeftover::Work::SoundConversion : CKLeftover::Work::SoundImport;
}

} // namespace

QList<CKLeftover> CKClipdeck::strayLeftovers(const QStringList& strays) const
{
    QSet<QString> soundFiles;
    for (const std::shared_ptr<CKSoundSource>& sound : mSounds) {
        if (auto* cached = dynamic_cast<CKSoundCachedFileSource*>(sound.get()))
            soundFiles << QFileInfo(cached->fullCachePath()).fileName();
    }
    QMap<CKLeftover::Work, QStringList> byWork;
    for (const QString& stray : strays)
        byWork[workLeaving(stray, soundFiles)] << stray;
    QList<CKLeftover> leftovers;
    for (auto it = byWork.cbegin(); it != byWork.cend(); ++it) {
        // A few names are enough to find them in the Trash.
        constexpr qsizetype kNamesTold = 5;
        const QStringList& files = it.value();
        QStringList names;
        for (const QString& name : files.first(std::min(files.size(), kNamesTold)))
            names << QStringLiteral("\u201c%1\u201d").arg(name);
        if (files.size() > kNamesTold)
            names << tr("%n more", nullptr, int(files.size() - kNamesTold));
        const QString named = names.join(QStringLiteral(", "));
        switch (it.key()) {
        case CKLeftover::Work::Save:
            leftovers.append({it.key(), tr("Files in the clipdeck \u201c%1\u201d left by a save of its sounds\u2019 "
                                           "settings that did not finish are moved to the Trash: %2.")
                                            .arg(mName, named)});
            break;
        case CKLeftover::Work::SoundConversion:
            leftovers.append({it.key(), tr("Files in the clipdeck \u201c%1\u201d left by a conversion of its sounds "
                                           "that did not finish are moved to the Trash: %2.")
                                            .arg(mName, named)});
            break;
        default:
            leftovers.append({it.key(), tr("Files in the clipdeck \u201c%1\u201d that none of its sounds uses, left by "
                                           "an import or a move of sounds that did not finish, are moved to the "
                                           "Trash: %2.")
                                            .arg(mName, named)});
            break;
        }
    }
    return leftovers;
}

QList<CKLeftover> CKClipdeck::removeLeftoversOfEarlierRuns()
{
    const QString folder = clipdecksFolder();
    // An export's scratch folder: the export's note tells of the export (below).
    QDir(folder + "/" + ExportFolderName).removeRecursively();
    QList<CKLeftover> leftovers;
    const auto importUndone = [&leftovers](const QString& imported) {
        leftovers.append(
            {CKLeftover::Work::BoardImport,
             imported.isEmpty() ? tr("An import of a clipdeck was cut short and was undone: import it again.")
                                : tr("The import of \u201c%1\u201d was cut short and was undone: import it again.").arg(imported)});
    };
    // A board folder that an import put in place but did not finish (still marked) is undone:
    // it goes the way of a staging folder, first out of the boards' names in one step, so
    // that no half-removed board ever loads.
    QSet<QString> told;
    const QStringList boardFolders =
        QDir(folder).entryList({"*." + BundleExtension}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : boardFolders) {
        const QString boardFolder = folder + "/" + name;
        if (!QFileInfo(boardFolder + "/" + ImportUnderWayFileName).isFile())
            continue;
        const QString imported = importedName(boardFolder);
        const QString staging = ImportStagingPrefix + stringWithNewUUID();
        if (QDir().rename(boardFolder, folder + "/" + staging)) {
            importUndone(imported.isEmpty() ? QFileInfo(name).completeBaseName() : imported);
            told << staging;
        } else {
            qWarning("Could not move aside the board folder %s of an import that was cut short", qPrintable(name));
        }
    }
    // A staging folder is the copy of an import cut short before its board folder was placed
    // (an archive's unpacked folder moved in, or a folder copied): the source of a copy is
    // where it was, an archive is there to import again.
    const QStringList staged = QDir(folder).entryList({ImportStagingPrefix + "*"}, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : staged) {
        if (!isStagingName(name))
            continue;
        qWarning("Removing the copy of an import that was cut short: %s", qPrintable(name));
        if (!told.contains(name))
            importUndone(importedName(folder + "/" + name));
        QDir(folder + "/" + name).removeRecursively();
        QFile::remove(folder + "/" + name);
    }

    // Board documents: a board's first save cut short leaves no document but its temporary,
    // without which the board would not load; a later one leaves the document as the save
    // before wrote it. A temporary that cannot take the document's name stays, and the board
    // loads from it (loadFromFolder()).
    const QStringList boards = QDir(folder).entryList({"*." + BundleExtension}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : boards) {
        const QString document = folder + "/" + name + "/" + ContentsFileName;
        QString boardName;
        const AtomicFile::Settling settling = CKFileWriter::settleTemporaries(document, [&boardName](const QString& temporary) {
            const std::optional<QString> named = nameInDocument(temporary);
            boardName = named.value_or(QString());
            return named.has_value();
        });
        if (settling.outcome == AtomicFile::Settled::Dropped)
            boardName = nameInDocument(document).value_or(QString());
        if (settling.outcome == AtomicFile::Settled::PutBack)
            qWarning("The document of %s was put back from the copy its save left", qPrintable(name));
        const CKSavedFile saved{
            boardName.isEmpty() ? tr("the clipdeck in the folder \u201c%1\u201d").arg(name)
                                : tr("the clipdeck \u201c%1\u201d").arg(boardName),
            false, tr("the clipdeck is loaded from it")};
        if (const std::optional<CKLeftover> told = CKLeftovers::ofSettledSave(settling, saved))
            leftovers.append(*told);
    }
    CKWorkNotes::removeDamaged();
    for (const QString& line : CKArchivePlacement::settleCutShort())
        leftovers.append({CKLeftover::Work::Export, line});
    return leftovers;
}
