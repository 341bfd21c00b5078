// What runs that ended abnormally (or saves that failed and could not clear up after
// themselves) left in the program's data folder, removed (or put back) at the next start
// before the boards load, and what the boards' caches hold of it as they load: each told in a
// line of the start's alert.
#include "clipdeck/CKClipdeck.h"

#include "clipdeck/CKArchivePlacement.h"
#include "clipdeck/CKFileWriter.h"
#include "clipdeck/CKScratchFolders.h"
#include "clipdeck/CKSoundCachedFileSource.h"
#include "clipdeck/CKSoundSource.h"
#include "clipdeck/CKSoundSideFiles.h"
#include "clipdeck/CKWorkNotes.h"
#include "platform/FileTree.h"
#include "platform/FoundationExtensions.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace {

// The staging folders of older versions: the prefix and a UUID.
const QString kOlderStagingPrefix = QStringLiteral("Importing-");

// A staging folder's name as imports make them. Nothing else in the data folder is taken for
// one.
bool isStagingName(const QString& name)
{
    return CKScratchFolders::isNameOf(CKScratchFolders::Import, name)
        || (name.startsWith(kOlderStagingPrefix) && isUUIDString(QStringView(name).mid(kOlderStagingPrefix.size())));
}

// The uuid a cache file's name starts with, as the program names every file it makes for a
// sound: "<uuid>-<name>" and its side files, its conversion's output and converted file, or
// "<uuid>" and those for a sound without a file name. Empty for any other name.
QString uuidNaming(const QString& name)
{
    constexpr qsizetype kUuidLength = 36;
    if (!isUUIDString(QStringView(name).left(kUuidLength)))
        return {};
    const QChar after = name.size() > kUuidLength ? name.at(kUuidLength) : QChar();
    return after.isNull() || after == u'-' || after == u'.' ? name.left(kUuidLength) : QString();
}

// The names a conversion of a sound leaves in its board's cache: the conversion's output, and
// the sound's file under another extension (the file the converted one took the place of),
// with its side files. By the sound's uuid.
struct ConversionNames {
    QSet<QString> stems;
    QString output;

    bool contains(QString name) const
    {
        for (const QString& extension : {CKSoundSideFiles::SettingsExtension, CKSoundSideFiles::SamplesExtension}) {
            if (name.endsWith(extension))
                name.chop(extension.size());
        }
        return name == output || stems.contains(stringByDeletingPathExtension(name));
    }
};

// The work that leaves a file of a board's cache that no sound names. conversions: the names
// the conversions of the board's sounds leave, by their uuids.
//  - a temporary of a side file: a save of a sound's settings (or of its overview);
//  - a name a conversion of a sound of the document leaves: that conversion;
//  - a file named after another uuid: an import of sounds or a move between boards (whose
//    sounds are not in the document yet, or are in another board's);
//  - a file of any other name (one named after a sound of the document that no work of the
//    program's makes, a copy of its file made by hand): no work of the program's.
CKLeftover::Work workLeaving(QString name, const QHash<QString, ConversionNames>& conversions)
{
    if (const std::optional<QString> target = AtomicFile::targetOfTemporary(name)) {
        name = *target;
        for (const QString& extension : {CKSoundSideFiles::SettingsExtension, CKSoundSideFiles::SamplesExtension}) {
            if (name.endsWith(extension))
                return CKLeftover::Work::Save;
        }
    }
    const QString uuid = uuidNaming(name);
    if (uuid.isEmpty())
        return CKLeftover::Work::UnusedFiles;
    if (!conversions.contains(uuid))
        return CKLeftover::Work::SoundImport;
    return conversions[uuid].contains(name) ? CKLeftover::Work::SoundConversion : CKLeftover::Work::UnusedFiles;
}

} // namespace

QList<CKLeftover> CKClipdeck::strayLeftovers(const QStringList& strays) const
{
    QHash<QString, ConversionNames> conversions;
    for (const std::shared_ptr<CKSoundSource>& sound : mSounds) {
        if (!sound)
            continue;
        ConversionNames& names = conversions[sound->uuid()];
        if (auto* cached = dynamic_cast<CKSoundCachedFileSource*>(sound.get())) {
            for (const QString& file : {cached->fullCachePath(), cached->losslessCachePath()}) {
                if (!file.isEmpty())
                    names.stems << stringByDeletingPathExtension(QFileInfo(file).fileName());
            }
            names.output = QFileInfo(cached->conversionOutputPath()).fileName();
        }
    }
    QMap<CKLeftover::Work, QStringList> byWork;
    for (const QString& stray : strays)
        byWork[workLeaving(stray, conversions)] << stray;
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
        case CKLeftover::Work::UnusedFiles:
            leftovers.append({it.key(), tr("Files in the clipdeck \u201c%1\u201d that none of its sounds uses are "
                                           "moved to the Trash: %2.")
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

QByteArray CKClipdeck::importMark(const QString& source)
{
    return (QFileInfo(source).completeBaseName() + u'\n' + source).toUtf8();
}

CKClipdeck::ImportMark CKClipdeck::readImportMark(const QString& boardFolder)
{
    // A name and a path, not a document: anything longer is cut.
    constexpr qint64 kMaximumMarkSize = 8192;
    QFile mark(boardFolder + "/" + ImportUnderWayFileName);
    if (!RegularFile::openForReading(mark))
        return {};
    const QString text = QString::fromUtf8(mark.read(kMaximumMarkSize));
    const qsizetype lineEnd = text.indexOf(u'\n');
    if (lineEnd >= 0)
        return {text.left(lineEnd), text.mid(lineEnd + 1)};
    // An older version's mark holds the name alone; a folder copied in before that version
    // marked it may hold the token of an unpacked archive's hand-over (CKZipUnarchiver), no name.
    return {isUUIDString(text) ? QString() : text, {}};
}

QList<CKLeftover> CKClipdeck::removeLeftoversOfEarlierRuns()
{
    const QString folder = clipdecksFolder();
    // The exports' scratch folders: the export's note tells of the export (below).
    for (const QString& scratch : CKScratchFolders::foldersIn(folder, CKScratchFolders::Export))
        FileTree::remove(folder + "/" + scratch);
    QList<CKLeftover> leftovers;
    const auto importUndone = [&leftovers](const ImportMark& mark) {
        leftovers.append(
            {CKLeftover::Work::BoardImport,
             mark.name.isEmpty() ? tr("An import of a clipdeck was cut short and was undone: import it again.")
                                 : tr("The import of \u201c%1\u201d was cut short and was undone: import it again.").arg(mark.name),
             mark.source});
    };
    // A board folder that an import put in place but did not finish (still marked) is undone:
    // it goes the way of a staging folder, first out of the boards' names in one step, so
    // that no half-removed board ever loads.
    // A link is never moved there: it would be left, and what it leads to is not ours to undo.
    QSet<QString> told;
    const QStringList boardFolders =
        QDir(folder).entryList({"*." + BundleExtension}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& name : boardFolders) {
        const QString boardFolder = folder + "/" + name;
        if (!QFileInfo(boardFolder + "/" + ImportUnderWayFileName).isFile())
            continue;
        ImportMark mark = readImportMark(boardFolder);
        if (mark.name.isEmpty())
            mark.name = QFileInfo(name).completeBaseName();
        const QString staging = CKScratchFolders::newName(CKScratchFolders::Import);
        if (QDir().rename(boardFolder, folder + "/" + staging)) {
            importUndone(mark);
            told << staging;
        } else {
            qWarning("Could not move aside the board folder %s of an import that was cut short", qPrintable(name));
        }
    }
    // A staging folder is the copy of an import cut short before its board folder was placed
    // (an archive's unpacked folder moved in, or a folder copied): the source of a copy is
    // where it was, an archive is there to import again.
    const QStringList staged = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : staged) {
        // A link under such a name is no copy of ours: what it leads to is the user's.
        if (!isStagingName(name) || FileTree::isLink(folder + "/" + name))
            continue;
        qWarning("Removing the copy of an import that was cut short: %s", qPrintable(name));
        if (!told.contains(name))
            importUndone(readImportMark(folder + "/" + name));
        FileTree::remove(folder + "/" + name);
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
