// The cached file sound's conversion to the lossless cache format: started by the shared
// sound converter, ended when the feed's export ends, with the importing state the board and
// the cell follow.
#include "clipdeck/CKSoundCachedFileSource.h"

#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKSoundCell.h"

#include "audio/editor/CKAudioFileEditor.h"
#include "audio/files/ZEPAudioFile.h"
#include "audio/files/ZEPAudioFileWriter.h"
#include "platform/MainThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// How often the cell of a converting sound shows its progress, seconds.
constexpr double kImportProgressInterval = 0.5;

} // namespace

bool CKSoundCachedFileSource::isLosslessFile(ZEPAudioFile& file)
{
    const UInt32 type = file.fileType();
    const AudioFormatID format = file.fileAudioDescription().mFormatID;
    const bool mpeg4 = type == kAudioFileM4AType || type == kAudioFileMPEG4Type || type == kAudioFileM4BType;
    return mpeg4 && (format == kAudioFormatAppleLossless || format == kAudioFormatMPEG4AAC);
}

void CKSoundCachedFileSource::cancelImport()
{
    if (mImportingEditor)
        mImportingEditor->cancelExport();
}

float CKSoundCachedFileSource::importPercentComplete()
{
    return mImportingEditor ? mImportingEditor->exportProgress() : 0.0f;
}

double CKSoundCachedFileSource::importTimeRemaining()
{
    return mImportingEditor ? mImportingEditor->exportTimeRemaining() : 0.0;
}

OSStatus CKSoundCachedFileSource::convertToLossless(ZEPAudioFileEditor* editor)
{
    const std::shared_ptr<CKAudioFileEditor> feed = sharedEditor();
    if (!feed || feed.get() != editor) {
        // The feed was replaced while the conversion waited: the next load converts again.
        mConvertAttempts = 0;
        mPendingImport = false;
        return kAudio_ParamError;
    }
    importingDidStart();
    mImportingEditor = feed;
    // The cache holds the whole file: the export reads it without a region, not even the
    // start and end regions (whose default fade would be laid over the copy). The sound's
    // edits are laid over the cache once it is made.
    feed->setSkippedRegions({});
    if (const CKClipdeck* board = clipdeck())
        QDir().mkpath(board->cachedPath());
    std::optional<ZEPFileRef> exported;
    mConversionOutputPath = conversionOutputPath();
    const OSStatus status = feed->exportRegion(nullptr, mConversionOutputPath, std::nullopt, 0, this, &exported);
    if (status != noErr) {
        feed->repairEdits(); // the feed plays on from its file, with its start and end regions
        mImportingEditor.reset();
        setImportError(status);
        importingDidEnd();
        return status;
    }
    mImportProgressTimer.start(kImportProgressInterval, true);
    return noErr;
}

void CKSoundCachedFileSource::exportDidEnd(ZEPAudioEditor* editor, SInt32 returnCode,
                                          const ZEPAudioFileWriterList& fileWriters)
{
    // The feed that reports its end goes only after its call has returned.
    std::shared_ptr<CKAudioFileEditor> finished = mImportingEditor;
    mImportProgressTimer.stop();
    if (returnCode == 0) {
        std::optional<ZEPFileRef> written;
        if (!fileWriters.empty() && fileWriters.front())
            written = fileWriters.front()->file();
        if (written && QFileInfo::exists(written->path()))
            finishConversion(mImportingEditor ? mImportingEditor->audioFile()->path() : QString(), *written);
        else
            setImportError(kZEPExportNoWriterError);
    } else if (returnCode != 1) {
        setImportError(returnCode);
    }
    // A conversion that did not finish leaves the feed playing from its file: it gets its
    // start and end regions back.
    if (finished && finished == sharedEditor() && finished.get() == editor)
        finished->repairEdits();
    importingDidEnd();
    if (mExportDelegate)
        mExportDelegate->exportDidEnd(editor, returnCode, fileWriters);
    mainthread::post([finished = std::move(finished)] {});
}

void CKSoundCachedFileSource::finishConversion(const QString& converted, const ZEPFileRef& written)
{
    mFirstLoadPending = false;
    mPendingImport = false;
    CKClipdeck* board = clipdeck();
    const QString lossless = losslessCachePath();
    // A cache file that was not lossless yet gives way to the converted one, with its side
    // files; but only once the document on disk names the converted file. Until then the
    // document names them: a program ended before the save (or a save that failed) finds the
    // sound, and its edits, as they were, and beside them the converted file, whole under its
    // name, which it takes then (takeWholeConversion()).
    QStringList former;
    if (!converted.isEmpty() && board && converted != lossless
        && QDir::cleanPath(QFileInfo(converted).absolutePath()) == QDir::cleanPath(board->cachedPath())) {
        former << converted;
    }
    const QStringList formerSideFiles{settingsPath(), sampleCachePath()};
    QVariantMap settings = editorSettings();
    settings.remove(QStringLiteral("GraphSettings"));
    setEditorSettings(settings);
    mImportingEditor.reset();
    unloadEditor();
    if (written.path() != lossless) {
        QFile::remove(lossless);
        QFile::rename(written.path(), lossless);
    }
    setFileName(convertedFileName());
    for (const QString& side : formerSideFiles) {
        // Side files of the same name as the converted file's are made anew for it.
        if (side == settingsPath() || side == sampleCachePath())
            QFile::remove(side);
        else
            former << side;
    }
    {
        std::lock_guard lock(mPropertyLock);
        mImportedFileRef = ZEPFileRef::fileRefWithPath(lossless);
    }
    cacheIfNeeded();
    if (board && board->save()) {
        for (const QString& path : former)
            QFile::remove(path);
    }
    editor();
    if (parentClipdeck())
        parentClipdeck()->setNeedsSave();
}

bool CKSoundCachedFileSource::takeWholeConversion(CKAudioFileEditor* feed)
{
    const CKClipdeck* board = clipdeck();
    const QString lossless = losslessCachePath();
    const QString file = feed->audioFile() ? feed->audioFile()->path() : QString();
    if (!board || lossless.isEmpty() || file.isEmpty() || QDir::cleanPath(file) == QDir::cleanPath(lossless)
        || QDir::cleanPath(QFileInfo(file).absolutePath()) != QDir::cleanPath(board->cachedPath())
        || !QFileInfo(lossless).isFile()) {
        return false;
    }
    // Looked at on the adoption queue (its header is read): whole, it opens as the lossless
    // file the conversion writes; a file a power cut left short does not, and the sound is
    // converted again over it.
    adoptionQueue().addOperationWithBlock([weak = weak_from_this(), lossless, file] {
        const std::unique_ptr<ZEPAudioFile> opened = ZEPAudioFile::initWithPath(lossless, 0, false);
        const bool whole = opened && isLosslessFile(*opened);
        mainthread::post([weak, whole, lossless, file] {
            const auto sound = std::static_pointer_cast<CKSoundCachedFileSource>(weak.lock());
            if (sound)
                sound->wholeConversionLookedAt(whole, lossless, file);
        });
    });
    return true;
}

void CKSoundCachedFileSource::wholeConversionLookedAt(bool whole, const QString& lossless, const QString& file)
{
    const std::shared_ptr<CKAudioFileEditor> feed = sharedEditor();
    const std::optional<ZEPFileRef> converted = whole ? ZEPFileRef::fileRefWithPath(lossless) : std::nullopt;
    if (!feed || !feed->audioFile() || feed->audioFile()->path() != file || losslessCachePath() != lossless) {
        // The feed was replaced meanwhile (the sound moved, or was edited): its next load
        // looks again.
        mConvertAttempts = 0;
        mPendingImport = false;
    } else if (converted) {
        qWarning("Taking the converted file %s that a conversion cut short at its end left", qPrintable(lossless));
        finishConversion(file, *converted);
    } else {
        sharedSoundConverter().convertEditorToLossless(feed.get(), this);
    }
}

bool CKSoundCachedFileSource::postedToMainThread(void (CKSoundCachedFileSource::*method)())
{
    if (mainthread::isMainThread())
        return false;
    mainthread::post([weak = weak_from_this(), method] {
        if (const auto sound = std::static_pointer_cast<CKSoundCachedFileSource>(weak.lock()))
            (sound.get()->*method)();
    });
    return true;
}

void CKSoundCachedFileSource::importingDidStart()
{
    if (!postedToMainThread(&CKSoundCachedFileSource::importingDidStart))
        setImporting(true);
}

void CKSoundCachedFileSource::importingDidEnd()
{
    if (postedToMainThread(&CKSoundCachedFileSource::importingDidEnd))
        return;
    setImporting(false);
    setIsPlayable(true);
}

void CKSoundCachedFileSource::setImporting(bool importing)
{
    changeValue(QStringLiteral("importing"), mIsImporting, importing, &CKSoundCachedFileSource::importingChanged);
}

void CKSoundCachedFileSource::setImportError(OSStatus code)
{
    setError(removableSoundError(
        code, QStringLiteral("Could not import the sound"),
        QStringLiteral("The sound could not be imported. Would you like to remove it from the clipdeck?")));
}

void CKSoundCachedFileSource::updateImportingLayer()
{
    if (!mIsImporting) {
        mImportProgressTimer.stop();
        return;
    }
    if (CKSoundCell* cell = cellLayer()) {
        cell->updateProgressBarColor();
        cell->setPercentFinished(importPercentComplete());
    }
}
