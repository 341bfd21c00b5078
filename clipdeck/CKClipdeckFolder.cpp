// The board on disk: its folder, loading every board and one board, the check of its cache
// folder, and moving and deleting its folder (writing it: CKClipdeckSave.cpp).
#include "clipdeck/CKClipdeck.h"

#include "clipdeck/CKClipdeckHost.h"
#include "clipdeck/CKFileNameForms.h"
#include "clipdeck/CKMirroredValues.h"
#include "clipdeck/CKSideFileReader.h"
#include "clipdeck/CKSoundCachedFileSource.h"
#include "clipdeck/CKSoundSideFiles.h"
#include "clipdeck/CKStrayFiles.h"

#include "platform/AtomicFile.h"
#include "platform/FileNameLimit.h"
#include "platform/FoundationExtensions.h"
#include "platform/NotificationCenter.h"
#include "platform/RegularFile.h"
#include "platform/StandardPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QString kSkippedSuffix = QStringLiteral("-skipped");

// The number a board folder's name stands for: "N.clipdeck" with N written as the program
// writes it (no sign, no leading zeros). Other names ("tmp.clipdeck") stand for none.
std::optional<std::size_t> folderNumber(const QString& name)
{
    const QString base = name.chopped(CKClipdeck::BundleExtension.size() + 1);
    bool ok = false;
    const qulonglong number = base.toULongLong(&ok);
    if (!ok || QString::number(number) != base)
        return std::nullopt;
    return std::size_t(number);
}

// A positive count of the grid from the first child of that name; nothing when it has none.
std::optional<std::size_t> gridCount(const XMLElement& root, const QString& name)
{
    const XMLElement* child = root.firstElementForName(name);
    if (!child)
        return std::nullopt;
    bool ok = false;
    const qulonglong count = child->stringValue().trimmed().toULongLong(&ok);
    if (!ok || count == 0 || count > CKClipdeck::kMaximumCells)
        return std::nullopt;
    return std::size_t(count);
}

Error skippedFolderError(CKClipdeck::LoadErrorCode code, const QString& folder, const QString& reason)
{
    Error error(CKClipdeck::ErrorDomain, code, QStringLiteral("Clipdeck could not be loaded"), reason);
    error.userInfo.insert(QStringLiteral("path"), folder);
    return error;
}

Error loadError(CKClipdeck::LoadErrorCode code, const QString& folder, QString detail)
{
    while (detail.endsWith(u'.'))
        detail.chop(1);
    return skippedFolderError(code, folder,
                              QStringLiteral("The document of the clipdeck \u201c%1\u201d is damaged: %2.")
                                  .arg(QFileInfo(folder).fileName(), detail));
}

// The root of the document of a board folder (read from documentPath, its own by default),
// checked: nothing, with *error set, when there is no document or it is damaged. A document
// past the size limit is refused unread.
std::optional<XMLElement> readDocument(const QString& folder, Error* error, QString documentPath = {})
{
    const bool own = documentPath.isEmpty();
    if (own)
        documentPath = folder + "/" + CKClipdeck::ContentsFileName;
    QFile file(documentPath);
    RegularFile::Kind kind = RegularFile::Kind::Missing;
    if (!RegularFile::openForReading(file, &kind)) {
        // A board whose document is missing but left whole by a save that could not take its
        // name (the start keeps such a copy, and tells it): the board is that copy.
        if (own && kind == RegularFile::Kind::Missing && errno == ENOENT) {
            for (const QString& temporary : AtomicFile::temporariesOf(documentPath)) {
                if (std::optional<XMLElement> kept = readDocument(folder, nullptr, temporary))
                    return kept;
            }
            errno = ENOENT;
        }
        // Anything but a regular file is never opened: a named pipe would hold the load.
        const QString why = RegularFile::whyNotOpened(kind);
        setError(error, skippedFolderError(CKClipdeck::DocumentMissing, folder,
                                           QStringLiteral("The clipdeck \u201c%1\u201d has no document that can be "
                                                          "read (%2): %3.")
                                               .arg(QFileInfo(folder).fileName(), CKClipdeck::ContentsFileName,
                                                    why)));
        return std::nullopt;
    }
    if (file.size() > CKClipdeck::kMaximumDocumentSize) {
        setError(error, loadError(CKClipdeck::DocumentDoesNotParse, folder,
                                  QStringLiteral("it is larger than %1 MB").arg(CKClipdeck::kMaximumDocumentSize >> 20)));
        return std::nullopt;
    }
    QString parseError;
    std::optional<XMLElement> root = XMLElement::fromXMLData(file.read(file.size()), &parseError);
    if (!root) {
        setError(error, loadError(CKClipdeck::DocumentDoesNotParse, folder, parseError));
        return std::nullopt;
    }
    const std::optional<std::size_t> rows = gridCount(*root, QStringLiteral("rows"));
    const std::optional<std::size_t> columns = gridCount(*root, QStringLiteral("columns"));
    if (!rows || !columns || *rows * *columns > CKClipdeck::kMaximumCells) {
        setError(error, loadError(CKClipdeck::DocumentLacksGrid, folder,
                                  QStringLiteral("it has no valid row or column count")));
        return std::nullopt;
    }
    return root;
}

// Moves a folder the load skipped out of the way of board numbers, under its name with
// "-skipped" (and a number, when that is taken). Answers where it went (empty: nowhere).
QString moveAside(const QString& folder)
{
    // The name is cut where the suffix would take it past the file system's limit.
    const QFileInfo info(folder);
    const auto asideName = [&info](const QString& suffix) {
        return info.path() + "/" + FileNameLimit::fitted(info.fileName(), suffix);
    };
    QString target = asideName(kSkippedSuffix);
    for (int attempt = 2; QFileInfo::exists(target); ++attempt)
        target = asideName(kSkippedSuffix + "-" + QString::number(attempt));
    if (!QDir().rename(folder, target)) {
        qWarning("Could not move the clipdeck folder %s aside", qPrintable(folder));
        return {};
    }
    return target;
}

} // namespace

// Folders -----------------------------------------------------------------------------------

QString CKClipdeck::clipdecksFolder() { return StandardPaths::applicationSupportFolder(); }

QString CKClipdeck::pathForBundleAtIndex(std::size_t index)
{
    return clipdecksFolder() + QStringLiteral("/%1.").arg(qulonglong(index)) + BundleExtension;
}

bool CKClipdeck::isBoardFolder(const QString& folder)
{
    return QFileInfo(folder).isDir() && QFileInfo(folder + "/" + ContentsFileName).isFile();
}

QString CKClipdeck::path() const { return mIsDeleted ? QString() : pathForBundleAtIndex(mBoardIndex); }

QString CKClipdeck::cachedPath() const { return pathForBundleAtIndex(mBoardIndex) + "/" + CacheFolderName; }

std::optional<QString> CKClipdeck::nameInDocument(const QString& documentPath)
{
    const std::optional<XMLElement> root = readDocument(QFileInfo(documentPath).absolutePath(), nullptr, documentPath);
    if (!root)
        return std::nullopt;
    return root->attribute(QStringLiteral("name"));
}

// Loading ------------------------------------------------------------------------------------

QList<std::shared_ptr<CKClipdeck>> CKClipdeck::loadAllClipdecks(QList<Error>* failures, QList<CKLeftover>* trashed)
{
    const QString folder = clipdecksFolder();
    const bool made = QDir().mkpath(folder);
    const QFileInfo folderInfo(folder);
    if (!made || !folderInfo.isReadable() || !folderInfo.isExecutable()) {
        throw CKUnableToLoadClipdecksException(
            Error(Error::POSIXDomain, EACCES, QStringLiteral("The folder \u201c%1\u201d cannot be read.").arg(folder)));
    }
    // Files too: a file under a board's name would stand where that board's folder goes.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return compareNumerically(a, b) < 0; });

    QList<std::shared_ptr<CKClipdeck>> clipdecks;
    // A folder that does not load is moved out of the way, so that no board is ever written
    // into it and no later board takes its number.
    const auto skip = [failures](const QString& boardFolder, Error error) {
        const QString aside = moveAside(boardFolder);
        error.localizedFailureReason +=
            aside.isEmpty() ? QStringLiteral(" It could not be moved aside.")
                            : QStringLiteral(" It was left as it was, as \u201c%1\u201d.").arg(QFileInfo(aside).fileName());
        error.userInfo.insert(QStringLiteral("path"), aside);
        qWarning("%s", qPrintable(error.localizedFailureReason));
        if (failures)
            failures->append(error);
    };
    // Files of a board's cache that none of its sounds names are what a sound's import (or a
    // move between boards, a conversion, a save of a sound's settings) cut short leaves: they
    // go to the Trash, and the user hears where.
    const auto tellStrays = [trashed](const CKClipdeck& clipdeck, const QStringList& strays) {
        if (trashed)
            trashed->append(clipdeck.strayLeftovers(strays));
    };
    QStringList unnumbered;
    for (const QString& name : std::as_const(names)) {
        if (QFileInfo(name).suffix() != BundleExtension)
            continue;
        const QString boardFolder = folder + "/" + name;
        if (!QFileInfo(boardFolder).isDir()) {
            skip(boardFolder, skippedFolderError(NotABoardFolder, boardFolder,
                                                 QStringLiteral("\u201c%1\u201d among the clipdecks is not a folder.")
                                                     .arg(name)));
            continue;
        }
        const std::optional<std::size_t> number = folderNumber(name);
        if (!number) {
            unnumbered.append(boardFolder);
            continue;
        }
        Error error;
        QStringList strays;
        const std::shared_ptr<CKClipdeck> clipdeck = loadIndex(*number, false, &error, &strays);
        if (!clipdeck) {
            skip(boardFolder, error);
            continue;
        }
        tellStrays(*clipdeck, strays);
        if (*number != std::size_t(clipdecks.size()))
            clipdeck->moveFromIndex(*number, std::size_t(clipdecks.size()));
        clipdecks.append(clipdeck);
    }
    // A folder left under another name (a reorder cut short) comes in as a new board.
    for (const QString& boardFolder : std::as_const(unnumbered)) {
        Error error;
        if (!readDocument(boardFolder, &error)) {
            skip(boardFolder, error);
            continue;
        }
        const std::size_t number = std::size_t(clipdecks.size());
        if (!moveFromPath(boardFolder, pathForBundleAtIndex(number)))
            continue;
        QStringList strays;
        if (const std::shared_ptr<CKClipdeck> clipdeck = loadIndex(number, false, &error, &strays)) {
            clipdecks.append(clipdeck);
            tellStrays(*clipdeck, strays);
        } else {
            skip(pathForBundleAtIndex(number), error);
        }
    }
    for (const std::shared_ptr<CKClipdeck>& clipdeck : std::as_const(clipdecks))
        clipdeck->setNeedsSave();
    return clipdecks;
}

std::shared_ptr<CKClipdeck> CKClipdeck::initByLoadingIndex(std::size_t index, Error* error)
{
    return loadIndex(index, false, error);
}

std::shared_ptr<CKClipdeck> CKClipdeck::loadCopyOfIndex(std::size_t index, Error* error)
{
    return loadIndex(index, true, error);
}

std::shared_ptr<CKClipdeck> CKClipdeck::loadImportedIndex(std::size_t index, const QString& folderName, Error* error,
                                                          const QHash<QString, QString>& notCopied)
{
    auto clipdeck = std::make_shared<CKClipdeck>();
    clipdeck->mBoardIndex = index;
    clipdeck->mNameOnImport = folderName;
    clipdeck->mNotCopiedOnImport = notCopied;
    if (!clipdeck->loadFromFolder(pathForBundleAtIndex(index), error))
        return nullptr;
    return clipdeck;
}

std::shared_ptr<CKClipdeck> CKClipdeck::loadIndex(std::size_t index, bool asCopy, Error* error, QStringList* untoldStrays)
{
    auto clipdeck = std::make_shared<CKClipdeck>();
    clipdeck->mIsCopy = asCopy;
    clipdeck->mBoardIndex = index;
    if (!clipdeck->loadFromFolder(pathForBundleAtIndex(index), error, untoldStrays))
        return nullptr;
    return clipdeck;
}

bool CKClipdeck::loadFromFolder(const QString& folder, Error* error, QStringList* untoldStrays)
{
    const std::optional<XMLElement> root = readDocument(folder, error);
    if (!root)
        return false;
    setSavingDisabled(true);
    mIsDeleted = false;
    // The fields are set directly: a board being read has nobody to tell yet.
    mUuid = root->attribute(QStringLiteral("uuid"));
    mNumberOfRows = *gridCount(*root, QStringLiteral("rows"));
    mNumberOfColumns = *gridCount(*root, QStringLiteral("columns"));
    // A stored name is kept within what the model takes (cut to the limit, characters remotes
    // cannot be sent replaced), never dropped.
    mName = root->hasAttribute(QStringLiteral("name"))
                ? CKMirroredValues::textThatTravels(root->attribute(QStringLiteral("name")))
                : CKClipdeckHost::current().nameForNewClipdeck();
    if (!mNameOnImport.isEmpty() && !mNameOnImport.contains(uuid()))
        mName = CKMirroredValues::textThatTravels(mNameOnImport);
    mSounds.assign(numberOfCells(), nullptr);
    if (mIsCopy) {
        // A copy is read from a folder its live board has loaded and saved: every sound names
        // its own file.
        if (const XMLElement* sounds = root->firstElementForName(QStringLiteral("sounds"))) {
            for (const XMLElement& element : sounds->elementsForName(QStringLiteral("sound"))) {
                bool ok = false;
                const qlonglong cell = element.attribute(QStringLiteral("index")).toLongLong(&ok);
                if (ok && cell >= 0 && qulonglong(cell) < numberOfCells() && !mSounds[std::size_t(cell)])
                    addSound(CKSoundCachedFileSource::initWithXMLElement(element, this), std::size_t(cell), false);
            }
        }
        setSavingDisabled(false);
        return true;
    }
    const FilesInOtherForms otherForms = giveFilesTheDocumentsForms(*root, folder);
    // The sound that each cache file of the board belongs to, the files that take their
    // sound's own name, and the sounds left out for their cells.
    QHash<QString, QString> cacheFileOwners;
    QList<QPair<QString, QString>> renames;
    QList<QPair<QString, QString>> leftOut; // the line's start, the file the document names
    if (const XMLElement* sounds = root->firstElementForName(QStringLiteral("sounds"))) {
        for (const XMLElement& element : sounds->elementsForName(QStringLiteral("sound"))) {
            const QString documentPath = element.attribute(QStringLiteral("path"));
            bool ok = false;
            const qlonglong cell = element.attribute(QStringLiteral("index")).toLongLong(&ok);
            QString problem;
            if (!ok)
                problem = tr("it names no cell");
            else if (cell < 0 || qulonglong(cell) >= numberOfCells())
                problem = tr("its cell %1 is not one of the clipdeck's %2 cells").arg(cell).arg(qulonglong(numberOfCells()));
            else if (mSounds[std::size_t(cell)])
                problem = tr("its cell %1 is the sound \u201c%2\u201d's").arg(cell).arg(mSounds[std::size_t(cell)]->name());
            if (!problem.isEmpty()) {
                leftOut.append({tr("The sound \u201c%1\u201d in the clipdeck \u201c%2\u201d was left out: %3")
                                    .arg(element.attribute(QStringLiteral("name")), mName, problem),
                                documentPath});
                continue;
            }
            const std::shared_ptr<CKSoundCachedFileSource> sound = CKSoundCachedFileSource::initWithXMLElement(element, this);
            if (!takeCacheFile(*sound, documentPath, &cacheFileOwners, &renames))
                continue;
            addSound(sound, std::size_t(cell), false);
        }
    }
    const QSet<QString> kept = giveSoundsTheirFiles(renames) + otherForms.undecided;
    const QSet<QString> strays = validateSounds(kept);
    QSet<QString> told;
    for (auto twin = otherForms.twins.cbegin(); twin != otherForms.twins.cend(); ++twin) {
        if (strays.contains(twin.key())) {
            told << twin.key();
            CKSideFileReader::shared().report(twin.value());
        }
    }
    // A sound left out takes its file along to the Trash, unless another sound has it.
    for (const auto& [line, documentPath] : std::as_const(leftOut)) {
        const QString file = QDir::cleanPath(folder + "/" + documentPath);
        const bool trashed = !documentPath.isEmpty() && QFileInfo(file).absolutePath() == QDir::cleanPath(cachedPath())
            && strays.contains(QFileInfo(file).fileName());
        if (trashed)
            told << QFileInfo(file).fileName();
        CKSideFileReader::shared().report(
            trashed ? tr("%1; its file \u201c%2\u201d is moved to the Trash.").arg(line, QDir(folder).relativeFilePath(file))
                    : line + u'.');
    }
    if (untoldStrays) {
        const QSet<QString> untold = strays - told;
        *untoldStrays = QStringList(untold.cbegin(), untold.cend());
        untoldStrays->sort();
    }
    for (const std::shared_ptr<CKSoundSource>& sound : mSounds) {
        if (auto* cached = dynamic_cast<CKSoundCachedFileSource*>(sound.get()))
            cached->readSideFiles();
    }
    setSavingDisabled(false);
    return true;
}

CKClipdeck::FilesInOtherForms CKClipdeck::giveFilesTheDocumentsForms(const XMLElement& root, const QString& folder)
{
    // The names the document gives in the cache (each with its side files) and in the folder
    // of the AAC copies, and which sound gives each.
    const QString cache = QDir::cleanPath(folder + "/" + CacheFolderName);
    const QString copies = QDir::cleanPath(folder + "/" + PrerenderedFolderName);
    QHash<QString, QSet<QString>> wanted; // folder -> names
    QHash<QString, QString> givers;       // path -> the sound's name
    const auto want = [&](const QString& documentPath, const QString& sound, const QStringList& extensions) {
        if (documentPath.isEmpty())
            return;
        const QFileInfo file(QDir::cleanPath(folder + "/" + documentPath));
        if (file.absolutePath() != cache && file.absolutePath() != copies)
            return;
        for (const QString& extension : extensions) {
            wanted[file.absolutePath()] << file.fileName() + extension;
            givers.insert(file.filePath() + extension, sound);
        }
    };
    if (const XMLElement* sounds = root.firstElementForName(QStringLiteral("sounds"))) {
        for (const XMLElement& element : sounds->elementsForName(QStringLiteral("sound"))) {
            const QString name = element.attribute(QStringLiteral("name"));
            want(element.attribute(QStringLiteral("path")), name,
                 {QString(), CKSoundSideFiles::SettingsExtension, CKSoundSideFiles::SamplesExtension});
            want(element.attribute(QStringLiteral("prerenderedPath")), name, {QString()});
        }
    }
    // Names alike but for their form are shown with it, so that the user can tell them apart.
    const auto quoted = [](const QStringList& names) {
        QStringList quoted;
        for (const QString& name : names)
            quoted << CKFileNameForms::quotedWithForm(name);
        return quoted.join(QStringLiteral(", "));
    };
    FilesInOtherForms left;
    for (auto names = wanted.cbegin(); names != wanted.cend(); ++names) {
        const CKFileNameForms::Outcome outcome = CKFileNameForms::giveFilesTheirForms(names.key(), names.value());
        for (auto name = outcome.undecided.cbegin(); name != outcome.undecided.cend(); ++name) {
            if (names.key() == cache) {
                for (const QString& file : name.value())
                    left.undecided << cache + "/" + file;
            }
            const QString path = names.key() + "/" + name.key();
            CKSideFileReader::shared().report(
                tr("The file %3 of the sound \u201c%1\u201d in the clipdeck \u201c%2\u201d is there only under names "
                   "written in another form of Unicode (%4), which could not be given the document's form: they are "
                   "left as they are.")
                    .arg(givers.value(path), mName, CKFileNameForms::quotedWithForm(QDir(folder).relativeFilePath(path)),
                         quoted(name.value())));
        }
        if (names.key() != cache)
            continue;
        for (auto name = outcome.twins.cbegin(); name != outcome.twins.cend(); ++name) {
            const QString path = cache + "/" + name.key();
            for (const QString& file : name.value()) {
                left.twins.insert(
                    file, tr("The file %1 in the clipdeck \u201c%2\u201d has the name of the sound \u201c%3\u201d's "
                             "file %4, written in another form of Unicode: the sound keeps the file its document "
                             "names, and this one is moved to the Trash.")
                              .arg(CKFileNameForms::quotedWithForm(QDir(folder).relativeFilePath(cache + "/" + file)),
                                   mName, givers.value(path),
                                   CKFileNameForms::quotedWithForm(QDir(folder).relativeFilePath(path))));
            }
        }
    }
    return left;
}

bool CKClipdeck::takeCacheFile(CKSoundCachedFileSource& sound, const QString& documentPath,
                               QHash<QString, QString>* owners, QList<QPair<QString, QString>>* renames)
{
    const QString cache = QDir::cleanPath(cachedPath());
    const QString own = QDir::cleanPath(sound.fullCachePath());
    // The sound's own file; else the file its document names, when that lies in the cache
    // (a document written by hand or by another program may name it otherwise).
    QString file = own;
    if (!QFileInfo::exists(own) && !documentPath.isEmpty()) {
        const QFileInfo named(QDir::cleanPath(path() + "/" + documentPath));
        if (named.absolutePath() == cache && named.isFile() && !named.isSymLink())
            file = named.filePath();
    }
    const QString relative = QDir(path()).relativeFilePath(file);
    QString problem;
    if (QFileInfo(own).absolutePath() != cache)
        problem = tr("its file \u201c%1\u201d lies outside the clipdeck's cache folder").arg(relative);
    else if (const auto owner = owners->constFind(file); owner != owners->constEnd())
        problem = tr("its file \u201c%1\u201d is the sound \u201c%2\u201d's").arg(relative, *owner);
    if (problem.isEmpty()) {
        owners->insert(file, sound.name());
        if (file != own)
            renames->append({file, own});
        return true;
    }
    // Two sounds on one file would overwrite and delete each other's audio: the later one
    // goes (the document loses it at the next save).
    CKSideFileReader::shared().report(
        tr("The sound \u201c%1\u201d in the clipdeck \u201c%2\u201d was left out: %3.").arg(sound.name(), mName, problem));
    sound.setParentClipdeck(nullptr);
    return false;
}

QSet<QString> CKClipdeck::giveSoundsTheirFiles(const QList<QPair<QString, QString>>& renames)
{
    QSet<QString> kept;
    for (const auto& [file, own] : renames) {
        if (!QFile::rename(file, own)) {
            // Left where it is, and never taken for a stray.
            kept << file << file + CKSoundSideFiles::SettingsExtension << file + CKSoundSideFiles::SamplesExtension;
            continue;
        }
        for (const QString& extension : {CKSoundSideFiles::SettingsExtension, CKSoundSideFiles::SamplesExtension}) {
            if (QFileInfo::exists(file + extension) && !QFileInfo::exists(own + extension))
                QFile::rename(file + extension, own + extension);
        }
    }
    // Every sound now plays its own file, or its AAC copy; the others are told of. A file
    // that is there but is no regular file (a named pipe, a device...) or may not be read
    // plays as little as a missing one: it is told with its reason (opened only as a regular
    // file, which never waits).
    for (const std::shared_ptr<CKSoundSource>& cell : mSounds) {
        auto* sound = dynamic_cast<CKSoundCachedFileSource*>(cell.get());
        if (!sound)
            continue;
        RegularFile::Kind kind = RegularFile::Kind::Missing;
        QString whyNot = RegularFile::whyNotReadable(sound->fullCachePath(), &kind);
        if (whyNot.isEmpty())
            continue;
        // Missing from a board brought in only because its copy left out what stood there.
        const QString leftOut = mNotCopiedOnImport.value(sound->cachePath());
        if (kind == RegularFile::Kind::Missing && !leftOut.isEmpty()) {
            kind = RegularFile::Kind::Other;
            whyNot = leftOut;
        }
        if (kind != RegularFile::Kind::Missing) {
            CKSideFileReader::shared().report(tr("The sound \u201c%1\u201d in the clipdeck \u201c%2\u201d cannot play "
                                                 "its file \u201c%3\u201d: %4.")
                                                  .arg(sound->name(), mName, sound->cachePath(), whyNot));
            continue;
        }
        const QString prerendered = sound->fullPrerenderedPath();
        if (!prerendered.isEmpty() && QFileInfo::exists(prerendered))
            continue;
        const auto renamed = std::find_if(renames.cbegin(), renames.cend(), [sound](const auto& rename) {
            return rename.second == QDir::cleanPath(sound->fullCachePath());
        });
        const QString problem =
            renamed != renames.cend()
                ? tr("its file \u201c%1\u201d could not be named \u201c%2\u201d")
                      .arg(QDir(path()).relativeFilePath(renamed->first), sound->cachePath())
                : tr("its file \u201c%1\u201d is missing").arg(sound->cachePath());
        CKSideFileReader::shared().report(
            tr("The sound \u201c%1\u201d in the clipdeck \u201c%2\u201d cannot play: %3.").arg(sound->name(), mName, problem));
    }
    return kept;
}

QSet<QString> CKClipdeck::validateSounds(const QSet<QString>& kept)
{
    const QString cache = cachedPath();
    QDir().mkpath(cache);
    // The top of the cache only, where the sounds' files are, read as the directory lists
    // it, without a look at each file: a folder of thousands of stray entries (an
    // archive's) is listed in a few milliseconds.
    QStringList names;
    QSet<QString> folders;
    if (DIR* listing = ::opendir(QFile::encodeName(cache).constData())) {
        while (const dirent* entry = ::readdir(listing)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            bool folder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat info {};
                folder = ::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
            }
            QString name = QFile::decodeName(entry->d_name);
            // Names with ":" (which the program never writes) get "-" instead.
            if (name.contains(u':')) {
                const QString mended = QString(name).replace(u':', u'-');
                if (QDir(cache).rename(name, mended))
                    name = mended;
            }
            if (folder)
                folders << name;
            names << name;
        }
        ::closedir(listing);
    }
    QSet<QString> expected;
    QSet<QString> sideFiles;
    for (const std::shared_ptr<CKSoundSource>& sound : mSounds) {
        if (auto* cached = dynamic_cast<CKSoundCachedFileSource*>(sound.get())) {
            const QString file = QFileInfo(cached->fullCachePath()).fileName();
            expected << file << file + CKSoundSideFiles::SettingsExtension << file + CKSoundSideFiles::SamplesExtension;
            // The file its conversion made, where the program's end came before the document
            // named it: the sound takes it as it loads, if it is whole.
            expected << QFileInfo(cached->losslessCachePath()).fileName();
            sideFiles << file + CKSoundSideFiles::SettingsExtension << file + CKSoundSideFiles::SamplesExtension;
        }
    }
    for (const QString& path : kept)
        expected << QFileInfo(path).fileName();
    // A side file that was set aside stays beside its sound, as the user's to look at.
    const auto setAsideOfASound = [&sideFiles](const QString& name) {
        for (qsizetype at = name.indexOf(CKSoundSideFiles::SetAsideSuffix); at > 0;
             at = name.indexOf(CKSoundSideFiles::SetAsideSuffix, at + 1)) {
            if (sideFiles.contains(name.left(at)))
                return true;
        }
        return false;
    };
    // What folders hold goes; the folders stay. A folder that holds no file has nothing to go,
    // and one under a sound's own name is that sound's trouble, told with the sound.
    const auto holdsAFile = [&cache](const QString& folder) {
        return QDirIterator(cache + "/" + folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories)
            .hasNext();
    };
    QStringList strays;
    for (const QString& name : std::as_const(names)) {
        if (expected.contains(name) || setAsideOfASound(name) || (folders.contains(name) && !holdsAFile(name)))
            continue;
        strays << name;
    }
    CKStrayFiles::moveToTrash(cache, strays);
    return QSet<QString>(strays.cbegin(), strays.cend());
}

// Moving and deleting ------------------------------------------------------------------------

bool CKClipdeck::moveFromPath(const QString& from, const QString& to)
{
    if (QFileInfo::exists(to) || !QDir().rename(from, to)) {
        qWarning("Could not move the clipdeck folder %s to %s", qPrintable(from), qPrintable(to));
        return false;
    }
    CKStrayFiles::folderMoved(from, to);
    return true;
}

bool CKClipdeck::moveFromIndex(std::size_t from, std::size_t to)
{
    if (mBoardIndex != from || !moveFromPath(pathForBundleAtIndex(from), pathForBundleAtIndex(to)))
        return false;
    mBoardIndex = to;
    return true;
}

void CKClipdeck::deleteFile()
{
    NotificationCenter::defaultCenter().post(WillDeleteNotification, this);
    cancelPerformSave();
    CKStrayFiles::folderMoved(path(), {});
    StandardPaths::movePathToTrash(path());
    for (const std::shared_ptr<CKSoundSource>& sound : mSounds) {
        if (sound)
            sound->setParentClipdeck(nullptr);
    }
    mIsDeleted = true;
}
