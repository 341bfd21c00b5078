// A board's export to an archive: its copy written into a scratch folder with the audio,
// settings and an AAC copy of every sound, zipped, and put at the target.
#include "clipdeck/CKClipdeck.h"

#include "clipdeck/CKArchivePlacement.h"
#include "clipdeck/CKFileWriter.h"
#include "clipdeck/CKScratchFolders.h"
#include "clipdeck/CKSoundCachedFileSource.h"
#include "clipdeck/CKSoundSideFiles.h"
#include "zip/ZEPZipper.h"

#include "audio/editor/ZEPAudioEditorExport.h"
#include "audio/editor/ZEPAudioFileEditor.h"
#include "audio/files/ZEPStreamDescriptionDictionary.h"
#include "platform/FileTree.h"
#include "platform/FoundationExtensions.h"
#include "platform/MainThread.h"
#include "platform/RegularFile.h"
#include "platform/codecs/AudioCodecTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <unistd.h>

namespace {

// How often a render's progress is passed on, as the synchronous editor export does.
constexpr auto kRenderProgressInterval = std::chrono::milliseconds(200);

const QString kExportFailedDescription = QStringLiteral("The clipdeck could not be exported.");

Error stepError(OSStatus step, const QString& reason)
{
    Error error = Error::fromOSStatus(step, kExportFailedDescription);
    error.localizedFailureReason = reason;
    return error;
}

CKSoundCachedFileSource* cachedSound(const std::shared_ptr<CKSoundSource>& sound)
{
    return dynamic_cast<CKSoundCachedFileSource*>(sound.get());
}

// Copies the file into folder under its own name. It is opened once, without waiting and only
// as a regular file (the copy of a named pipe would wait for a writer, and one put in a
// file's place a moment ago is refused all the same); what it opened is what is copied. A
// file that cannot be read answers false with *unreadable saying why; a copy that fails
// answers false with *unreadable empty.
bool copyInto(const QString& file, const QString& folder, QString* unreadable = nullptr)
{
    QString why;
    const int source = RegularFile::openForReading(file, nullptr, &why);
    if (source < 0) {
        if (unreadable)
            *unreadable = why;
        return false;
    }
    // Scratch files, read by the zipper at once: nothing is gained by waiting for the disk.
    const int failure = CKFileWriter::copyToNewFile(source, folder + "/" + QFileInfo(file).fileName(),
                                                    CKFileWriter::Flush::No);
    ::close(source);
    return failure == 0;
}

// Hears the end of one AAC render (main thread) for the export thread that waits for it.
struct RenderEnd final : ZEPAudioEditorExportDelegate {
    void exportDidEnd(ZEPAudioEditor*, SInt32 code, const ZEPAudioFileWriterList&) override
    {
        std::lock_guard lock(mutex);
        returnCode = code;
        ended = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    SInt32 returnCode = 0;
};

} // namespace

QVariantMap CKClipdeck::prerenderedEncodeSettings()
{
    AudioStreamBasicDescription description{};
    description.mSampleRate = 44100.0;
    description.mFormatID = kAudioFormatMPEG4AAC;
    description.mFramesPerPacket = 1024;
    description.mChannelsPerFrame = 2;
    QVariantMap encoderSettings = ZEPDictionaryFromASBD(description);
    encoderSettings.insert(QStringLiteral("quality"), qlonglong(96));
    encoderSettings.insert(QStringLiteral("bitRate"), qlonglong(256000));
    return {{QStringLiteral("encoderSettings"), encoderSettings}, {QStringLiteral("fileType"), qlonglong(kAudioFileM4AType)}};
}

std::shared_ptr<CKClipdeck> CKClipdeck::copyForExport(CKClipdeck& live, Error* error)
{
    // The copy is read from the folder: the last second's changes must be in it, or the
    // archive would silently hold an older board.
    if (!live.saveIfNeeded(error))
        return nullptr;
    return loadCopyOfIndex(live.boardIndex(), error);
}

float CKClipdeck::exportProgress() const
{
    const std::size_t count = mExportSoundCount.load();
    const std::size_t index = mExportSoundIndex.load();
    if (count == 0)
        return 0.0f;
    const float done = index == 0 ? 0.0f : float(index) / float(count);
    return std::min(1.0f, done + mRenderProgress.load() / float(count));
}

void CKClipdeck::cancelExport()
{
    mExportShouldCancel.store(true);
    if (mExportingEditor)
        mExportingEditor->cancelExport();
    std::shared_ptr<ZEPZipper> zipper;
    {
        std::lock_guard lock(mZipperLock);
        zipper = mZipper;
    }
    if (zipper)
        zipper->cancel();
}

void CKClipdeck::tellExportDelegate(const std::function<void(CKClipdeckExportDelegate*)>& call)
{
    if (CKClipdeckExportDelegate* delegate = mExportDelegate.load())
        call(delegate);
}

bool CKClipdeck::exportToPath(const QString& path, Error* error)
{
    mExportShouldCancel.store(false);
    mRenderProgress.store(0.0f);
    tellExportDelegate([this](CKClipdeckExportDelegate* delegate) { delegate->clipdeckStartedExportingSounds(this); });

    // A scratch folder of the export's own: no name a user gives a folder, and no other
    // export's.
    const QString scratch = clipdecksFolder() + "/" + CKScratchFolders::newName(CKScratchFolders::Export);
    // Noted before anything is made, whatever ends the export: the next start settles what a
    // run ended in the middle of it left beside the target.
    CKArchivePlacement placement(path);
    if (const Error failure = placement.noteFailure())
        return endExport(false, scratch, failure, error);
    const QString copyFolder = scratch + "/" + QFileInfo(pathForBundleAtIndex(mBoardIndex)).fileName();
    mExportSoundIndex.store(0);
    mExportSoundCount.store(numberOfSounds());
    mLeftOutOfExport.assign(mSounds.size(), false);
    mExportLeftOut.clear();

    if (!QDir().mkpath(scratch) || !saveToPath(copyFolder)) {
        return endExport(false, scratch,
                         stepError(kExportFirstSaveError,
                                   QStringLiteral("The clipdeck\u2019s document could not be written to \u201c%1\u201d.")
                                       .arg(copyFolder)),
                         error);
    }
    if (!QDir(copyFolder).mkdir(PrerenderedFolderName)) {
        return endExport(false, scratch,
                         stepError(kExportCreateFolderError,
                                   QStringLiteral("The folder \u201c%1\u201d could not be made.").arg(PrerenderedFolderName)),
                         error);
    }
    for (std::size_t cell = 0; cell < mSounds.size(); ++cell) {
        CKSoundCachedFileSource* sound = cachedSound(mSounds[cell]);
        if (!sound)
            continue;
        if (mExportShouldCancel.load())
            return endExport(false, scratch, {}, error);
        OSStatus failedStep = noErr;
        QString leftOut;
        const bool exported = exportSound(*sound, copyFolder, &failedStep, &leftOut);
        if (exported && !leftOut.isEmpty()) {
            // The rest of the board goes on; the document written next does not name it.
            qWarning("%s", qPrintable(leftOut));
            mLeftOutOfExport[cell] = true;
            mExportLeftOut << leftOut;
        }
        if (!exported) {
            return endExport(false, scratch,
                             stepError(failedStep, QStringLiteral("The files of the sound \u201c%1\u201d could not be "
                                                                  "copied.")
                                                       .arg(sound->name())),
                             error);
        }
        mExportSoundIndex.fetch_add(1);
    }
    setPrerendered(true);
    if (!saveToPath(copyFolder)) {
        return endExport(false, scratch,
                         stepError(kExportSecondSaveError,
                                   QStringLiteral("The clipdeck\u2019s document could not be written to \u201c%1\u201d.")
                                       .arg(copyFolder)),
                         error);
    }
    if (mExportShouldCancel.load())
        return endExport(false, scratch, {}, error);

    const QString archive = stringByDeletingPathExtension(copyFolder) + "." + ArchiveExtension;
    Error failure;
    if (!zipCopyFolder(copyFolder, archive, &failure))
        return endExport(false, scratch, failure, error);
    bool cancelled = false;
    if (!placement.place(archive, mExportShouldCancel, &cancelled, &failure)) {
        if (cancelled)
            mExportShouldCancel.store(true);
        return endExport(false, scratch, failure, error);
    }
    return endExport(true, scratch, {}, error);
}

bool CKClipdeck::exportSound(CKSoundCachedFileSource& sound, const QString& copyFolder, OSStatus* failedStep,
                             QString* leftOut)
{
    tellExportDelegate([this, &sound](CKClipdeckExportDelegate* delegate) {
        delegate->clipdeckStartedExportingFile(this, sound.name(), mExportSoundIndex.load());
    });
    const QString cacheFolder = copyFolder + "/" + CacheFolderName;
    const QString prerenderedFolder = copyFolder + "/" + PrerenderedFolderName;
    const QString anyPath = sound.anyValidPath();
    // Without a file of its own, the sound's cache file is the one it lacks.
    const QString source = anyPath.isEmpty() ? sound.fullCachePath() : anyPath;
    QString unreadable;
    if (!copyInto(source, cacheFolder, &unreadable)) {
        if (unreadable.isEmpty()) {
            *failedStep = kExportCopyAudioError;
            return false;
        }
        const QString shown = source.startsWith(path() + "/") ? QDir(path()).relativeFilePath(source)
                                                               : QDir::toNativeSeparators(source);
        *leftOut = QStringLiteral("The sound \u201c%1\u201d is not in the archive, as its file \u201c%2\u201d cannot "
                                  "be used: %3.")
                       .arg(sound.name(), shown, unreadable);
        return true;
    }
    // Settings the board could not take (damaged, past their bounds) go neither into the
    // archive nor into the sound's AAC copy.
    const QString settingsFile = sound.settingsPath();
    QString settingsProblem;
    const std::optional<QVariantMap> settings = CKSoundSideFiles::readSettings(settingsFile, &settingsProblem);
    if (!settingsProblem.isEmpty())
        qWarning("The edit settings %s are left out of the export: %s", qPrintable(settingsFile), qPrintable(settingsProblem));
    if (settings && !copyInto(settingsFile, cacheFolder)) {
        *failedStep = kExportCopySettingsError;
        return false;
    }
    // An AAC copy made before (an imported board brings them) still holds when no edit
    // settings could have changed the sound since.
    const QString earlier = sound.fullPrerenderedPath();
    if (!sound.prerenderedPath().isEmpty() && !settings && !earlier.isEmpty() && QFileInfo::exists(earlier)) {
        if (!copyInto(earlier, prerenderedFolder)) {
            *failedStep = kExportCopyPrerenderedError;
            return false;
        }
        return true;
    }
    // The earlier copy is the live board's file: it is left where it is.
    sound.setPrerenderedPath({});
    mRenderProgress.store(0.0f);
    sound.setPrerenderedPath(prerender(source, settings.value_or(QVariantMap()), prerenderedFolder));
    mRenderProgress.store(0.0f);
    return true;
}

QString CKClipdeck::prerender(const QString& source, const QVariantMap& settings, const QString& folder)
{
    // The editor lives on the main thread, where its export ends and a cancel reaches it.
    auto end = std::make_shared<RenderEnd>();
    std::unique_ptr<ZEPAudioFileEditor> editor;
    std::optional<ZEPFileRef> written;
    OSStatus started = kAudio_ParamError;
    mainthread::postAndWait([&] {
        if (mExportShouldCancel.load())
            return;
        editor = ZEPAudioFileEditor::initWithPath(source, false);
        if (!editor || !editor->canPlay()) {
            editor.reset();
            return;
        }
        QVariantMap exportSettings = settings;
        exportSettings.insert(ZEPAudioEditor::EncodeSettingsKey, prerenderedEncodeSettings());
        exportSettings.remove(ZEPAudioEditor::TagsKey);
        editor->setTags({});
        started = editor->exportRegion(nullptr, folder + "/" + QFileInfo(source).fileName(), exportSettings, 0, 0.0,
                                       false, end.get(), &written);
        if (started == noErr)
            mExportingEditor = editor.get();
        else
            editor.reset();
    });
    if (started != noErr)
        return {};
    {
        std::unique_lock lock(end->mutex);
        while (!end->changed.wait_for(lock, kRenderProgressInterval, [&end] { return end->ended; })) {
            lock.unlock();
            float progress = 0.0f;
            mainthread::postAndWait([&] {
                if (mExportingEditor)
                    progress = mExportingEditor->exportProgress();
            });
            mRenderProgress.store(progress);
            tellExportDelegate([this](CKClipdeckExportDelegate* delegate) {
                delegate->clipdeckExportProgressUpdated(this, exportProgress());
            });
            lock.lock();
        }
    }
    // Let go of the editor on the main thread, after its end notice has returned.
    mainthread::postAndWait([&] {
        mExportingEditor = nullptr;
        editor.reset();
    });
    if (end->returnCode != 0 || !written || !QFileInfo::exists(written->path()))
        return {};
    const QString prefix = QDir::cleanPath(folder) + "/";
    const QString path = QDir::cleanPath(written->path());
    return path.startsWith(prefix) ? PrerenderedFolderName + "/" + path.mid(prefix.size()) : QString();
}

bool CKClipdeck::zipCopyFolder(const QString& copyFolder, const QString& archive, Error* error)
{
    auto zipper = std::make_shared<ZEPZipper>(QUrl::fromLocalFile(copyFolder));
    zipper->setOutputURL(QUrl::fromLocalFile(archive));
    zipper->setCompressionLevel(0);
    {
        std::lock_guard lock(mZipperLock);
        mZipper = zipper;
    }
    // A cancel that came before the zipper was there is seen here; one that comes later
    // reaches the zipper.
    if (!mExportShouldCancel.load()) {
        zipper->start();
        zipper->waitUntilComplete();
    }
    {
        std::lock_guard lock(mZipperLock);
        mZipper.reset();
    }
    if (mExportShouldCancel.load() || zipper->isCancelled())
        return false;
    if (!zipper->isFinished()) {
        Error failure = zipper->error();
        if (!failure)
            failure = Error(ZEPZipper::ErrorDomain, 0);
        failure.localizedDescription = kExportFailedDescription;
        setError(error, failure);
        return false;
    }
    return true;
}

bool CKClipdeck::endExport(bool finished, const QString& scratch, Error failure, Error* error)
{
    FileTree::remove(scratch);
    mRenderProgress.store(0.0f);
    if (finished) {
        tellExportDelegate([this](CKClipdeckExportDelegate* delegate) { delegate->clipdeckFinishedExporting(this); });
        return true;
    }
    if (mExportShouldCancel.load()) {
        tellExportDelegate([this](CKClipdeckExportDelegate* delegate) { delegate->clipdeckExportDidCancel(this); });
        return false;
    }
    setError(error, failure);
    tellExportDelegate([this, &failure](CKClipdeckExportDelegate* delegate) {
        delegate->clipdeckDidFailToExport(this, failure);
    });
    return false;
}

void CKClipdeck::adoptExportResults(CKClipdeck& copy)
{
    // The AAC copies the export made are in the archive alone: the live board's sounds keep
    // the ones their folder holds, and its document names no other.
    setPrerendered(copy.prerendered());
    setNeedsSave();
}

Error CKClipdeck::exportLeftOutError() const
{
    if (mExportLeftOut.isEmpty())
        return {};
    const QString description =
        mExportLeftOut.size() == 1
            ? QStringLiteral("The clipdeck \u201c%1\u201d was exported without one of its sounds.").arg(mName)
            : QStringLiteral("The clipdeck \u201c%1\u201d was exported without %2 of its sounds.")
                  .arg(mName)
                  .arg(mExportLeftOut.size());
    return Error(ErrorDomain, ExportedWithoutSounds, description, mExportLeftOut.join(u'\n'));
}
