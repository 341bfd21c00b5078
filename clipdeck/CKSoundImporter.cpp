#include "clipdeck/CKSoundImporter.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKClipdeckHost.h"
#include "clipdeck/CKSoundCachedFileSource.h"
#include "clipdeck/CKSoundSideFiles.h"
#include "zip/RAOperationQueue.h"

#include "audio/files/ZEPMovie.h"
#include "platform/FileNameBytes.h"
#include "platform/FoundationExtensions.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The sound's edit settings from the side file of the other product's export.
std::optional<QVariantMap> glassjarEditorSettings(const QString& audioPath)
{
    const QFileInfo info(audioPath);
    const QString base = stringByDeletingPathExtension(stringByDeletingPathExtension(info.fileName()));
    const QString path = info.path() + "/" + base + ".meta.plist";
    const std::optional<QVariant> list = PropertyList::readFromFile(path, nullptr, CKSoundSideFiles::kMaximumSettingsFileSize);
    if (!list)
        return std::nullopt;
    const QVariant user = list->toMap().value(QStringLiteral("User"));
    const QVariant settings = user.toMap().value(QStringLiteral("AudioFileEditorSettings"));
    if (settings.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    QVariantMap taken = settings.toMap();
    taken.remove(QStringLiteral("TrackSamples"));
    // Checked as the sound's own settings file would be: the sound comes in without them.
    if (const QString problem = CKSoundSideFiles::problemWithSettings(taken); !problem.isEmpty()) {
        qWarning("The edit settings in %s are left out: %s", qPrintable(path), qPrintable(problem));
        return std::nullopt;
    }
    return taken;
}

} // namespace

bool CKSoundImporter::modeIsValid(int mode) { return mode == kFileImportMode || mode == kGlassjarStudioImportMode; }

void CKSoundImporter::importFiles(const QStringList& files, std::size_t index,
                                  const std::shared_ptr<CKClipdeck>& clipdeck, int mode)
{
    if (const std::shared_ptr<CKSoundImporter> importer = initWithFiles(files, index, clipdeck, mode))
        importer->scheduleProcessNextFile();
}

std::shared_ptr<CKSoundImporter> CKSoundImporter::initWithFiles(const QStringList& files, std::size_t index,
                                                                const std::shared_ptr<CKClipdeck>& clipdeck, int mode)
{
    if (!modeIsValid(mode) || !clipdeck)
        return nullptr;
    std::shared_ptr<CKSoundImporter> importer(new CKSoundImporter);
    importer->mFiles = files;
    importer->mIndex = index;
    importer->mImportMode = mode;
    importer->mClipdeck = clipdeck;
    importer->finishedBoard_ = clipdeck;
    CKSoundImporter* raw = importer.get();
    NotificationCenter::defaultCenter().addObserver(raw, CKClipdeck::WillDeleteNotification, clipdeck.get(),
                                                    [raw](const Notification&) { raw->abort(); });
    CKSoundCachedFileSource::cacheOperationQueue().setSuspended(true);
    CKClipdeckHost::current().setLoadingEditors(false);
    return importer;
}

CKSoundImporter::~CKSoundImporter() { NotificationCenter::defaultCenter().removeObserver(this); }

void CKSoundImporter::abort() { mClipdeck.reset(); }

void CKSoundImporter::scheduleProcessNextFile()
{
    mSelf = shared_from_this();
    mainthread::post([weak = weak_from_this()] {
        if (const std::shared_ptr<CKSoundImporter> importer = weak.lock())
            importer->processNextFile();
    });
}

void CKSoundImporter::processNextFile()
{
    if (mClipdeck && mIteratorIndex < mFiles.size() && mIndex != CKClipdeck::kNotFound) {
        mClipdeck->setIsPreImporting(true);
        const QString file = mFiles.at(mIteratorIndex);
        if (!FileNameBytes::isUTF8(file)) {
            // No file of that name can be opened here (Qt names files by their UTF-8 form).
            const QString why = QStringLiteral("its name is not UTF-8");
            recordError(file, kCannotPlayError,
                        QStringLiteral("Clipdeck cannot open the file \"%1\": %2.")
                            .arg(FileNameBytes::shown(file.section(u'/', -1)), why),
                        why);
        } else if (const RegularFile::Kind kind = RegularFile::kindOf(file); RegularFile::isSpecial(kind)) {
            // Never opened: a named pipe's open would hold the main thread until a writer came.
            const QString why = RegularFile::whyNotRegular(kind);
            recordError(file, kCannotPlayError,
                        QStringLiteral("Clipdeck cannot play the file \"%1\": %2.")
                            .arg(QFileInfo(file).fileName(), why),
                        why);
        } else if (ZEPMovie::fileAtPathIsDRMEncrypted(file)) {
            recordError(file, kCopyProtectedError,
                        QStringLiteral("The audio file \"%1\" is copy-protected and cannot be used with Clipdeck.")
                            .arg(QFileInfo(file).fileName()),
                        QStringLiteral("it is copy-protected"));
        } else {
            try {
                if (mImportMode == kGlassjarStudioImportMode)
                    importFromGlassjarStudio(file);
                else
                    importFromFile(file);
            } catch (const std::exception& exception) {
                qWarning("Importing %s failed: %s", qPrintable(file), exception.what());
            }
        }
        if (mClipdeck) {
            ++mIteratorIndex;
            if (mIteratorIndex < mFiles.size() && mIndex != CKClipdeck::kNotFound) {
                scheduleProcessNextFile();
                return;
            }
        }
    }
    finishImport();
}

void CKSoundImporter::finishImport()
{
    // Whoever holds the importer, it stays whole until this call returns.
    const std::shared_ptr<CKSoundImporter> keep = std::move(mSelf);
    NotificationCenter::defaultCenter().removeObserver(this);
    if (mClipdeck) {
        mClipdeck->setSavingDisabled(false);
        mClipdeck->setNeedsSave();
    }
    if (!mErrorTable.isEmpty()) {
        if (mErrorTable.size() == 1) {
            CKClipdeckHost::current().presentError(mErrorTable.first().second);
        } else {
            QString text = QStringLiteral("The following files will not be imported:\n");
            QVariantList detailed;
            bool allCopyProtected = true;
            for (const auto& [path, error] : std::as_const(mErrorTable)) {
                text += QStringLiteral(" \u2022 %1: %2\n")
                            .arg(FileNameBytes::shown(path.section(u'/', -1)), error.userInfo.value(ReasonKey).toString());
                detailed.append(QVariantMap{{QStringLiteral("domain"), error.domain},
                                            {QStringLiteral("code"), error.code},
                                            {QStringLiteral("fileName"), path},
                                            {QStringLiteral("description"), error.localizedFailureReason}});
                allCopyProtected = allCopyProtected && error.code == kCopyProtectedError;
            }
            const QString description = allCopyProtected ? QStringLiteral("Cannot import %1 copy-protected files")
                                                         : QStringLiteral("Cannot import %1 files");
            Error summary(ErrorDomain, kSeveralFilesError, description.arg(mErrorTable.size()), text.trimmed());
            summary.userInfo.insert(QStringLiteral("NSDetailedErrors"), detailed);
            CKClipdeckHost::current().presentError(summary);
        }
    }
    // A sound taken ends its file's import itself (its conversion starts, it loads, or its
    // load fails); a batch that took none (every file refused, the board full or deleted) has
    // ended all of its files here.
    if (mSoundsAdded == 0)
        finishedBoard_->setIsPreImporting(false);
    CKClipdeckHost::current().setLoadingEditors(true);
    emit finishedBoard_->soundImportFinished();
}

void CKSoundImporter::recordError(const QString& path, qint64 code, const QString& failureReason,
                                  const QString& reason)
{
    Error error(ErrorDomain, code, QStringLiteral("Cannot open file"), failureReason);
    error.userInfo.insert(QStringLiteral("fileName"), path);
    error.userInfo.insert(ReasonKey, reason);
    mErrorTable.append({path, error});
}

bool CKSoundImporter::importFromFile(const QString& path)
{
    const QFileInfo info(path);
    QString whyNot;
    if (info.isDir())
        whyNot = QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)
                     ? QStringLiteral("it is an empty folder")
                     : QStringLiteral("it is a folder");
    else
        CKSoundCachedFileSource::canPlayFileAtPath(path, &whyNot);
    if (!whyNot.isEmpty()) {
        recordError(path, kCannotPlayError,
                    QStringLiteral("Clipdeck cannot play the file \"%1\": %2.").arg(info.fileName(), whyNot), whyNot);
        return false;
    }
    const std::shared_ptr<CKSoundCachedFileSource> sound = CKSoundCachedFileSource::initWithPath(path, mClipdeck.get());
    if (!sound)
        return true;
    mIndex = mClipdeck->nextAvailableCellFromIndex(mIndex);
    if (mIndex == CKClipdeck::kNotFound) {
        CKClipdeckHost::current().beep();
        return false;
    }
    mClipdeck->addSound(sound, mIndex, false);
    ++mSoundsAdded;
    sound->setIsPlayable(false);
    return true;
}

bool CKSoundImporter::importFromGlassjarStudio(const QString& path)
{
    const std::shared_ptr<CKSoundCachedFileSource> sound = CKSoundCachedFileSource::initWithPath(path, mClipdeck.get());
    if (!sound)
        return false;
    sound->setImportingFromGlassjarStudio(true);
    sound->setName(stringByDeletingPathExtension(stringByDeletingPathExtension(QFileInfo(path).fileName())));
    const std::size_t cell = mClipdeck->nextAvailableCellFromIndex(mIndex);
    if (cell == CKClipdeck::kNotFound)
        return false;
    mClipdeck->addSound(sound, cell, false);
    ++mSoundsAdded;
    sound->setIsPlayable(false);
    mIndex = cell;
    if (const std::optional<QVariantMap> settings = glassjarEditorSettings(path))
        sound->setEditorSettings(*settings);
    return true;
}
