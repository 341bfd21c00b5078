// The cached file sound: how it is made, its shared objects, its feed (built from the cache
// or the source file, loaded, and handed to the converter when it is not lossless yet), its
// settings and its element.
#include "clipdeck/CKSoundCachedFileSource.h"

#include "clipdeck/CKCacheFileOperation.h"
#include "clipdeck/CKClipdeck.h"
#include "clipdeck/CKClipdeckHost.h"
#include "clipdeck/CKFileWriter.h"
#include "clipdeck/CKPlaybackController.h"
#include "clipdeck/CKSoundCell.h"
#include "clipdeck/CKSoundSideFiles.h"
#include "zip/RAOperationQueue.h"

#include "audio/editor/CKAudioFileEditor.h"
#include "audio/files/ZEPMovie.h"
#include "platform/FoundationExtensions.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"
#include "platform/PropertyList.h"
#include "platform/RegularFile.h"
#include "platform/codecs/AudioCodecTypes.h"
#include "platform/codecs/AudioFileDiagnosis.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The niceness of the thread copying files into the cache.
constexpr int kAdoptionNiceness = 10;

QString pathAttribute() { return QStringLiteral("path"); }
QString prerenderedPathAttribute() { return QStringLiteral("prerenderedPath"); }

bool isLosslessAudioFile(CKAudioFileEditor* feed)
{
    ZEPAudioFile* file = feed->audioFile();
    return file && CKSoundCachedFileSource::isLosslessFile(*file);
}

// A reader's refusal as a clause a user can be told.
QString reasonForRefusal(const AudioFileDiagnosis& diagnosis)
{
    using Finding = AudioFileDiagnosis::Finding;
    switch (diagnosis.finding) {
    case Finding::Missing:
        return QStringLiteral("it no longer exists");
    case Finding::NotARegularFile:
        return QStringLiteral("it is not a regular file");
    case Finding::NotPermitted:
        return QStringLiteral("Clipdeck may not read it");
    case Finding::NotASoundFile:
        return QStringLiteral("it is not a sound or movie file");
    case Finding::NoSound:
        return QStringLiteral("it holds no sound");
    case Finding::Empty:
        return QStringLiteral("it holds no sound (it is 0 seconds long)");
    case Finding::UnsupportedCodec:
        if (diagnosis.codecName.isEmpty())
            return QStringLiteral("its sound is in a codec Clipdeck does not know");
        return QStringLiteral("its sound is encoded as %1, which Clipdeck cannot decode").arg(diagnosis.codecName);
    case Finding::TooManyChannels:
        return QStringLiteral("it has %1 channels, more than the %2 Clipdeck plays")
            .arg(diagnosis.channels)
            .arg(AudioFileDiagnosis::maximumChannels());
    case Finding::UnsupportedSampleRate:
        return QStringLiteral("its sample rate of %1 Hz is outside the %2 Hz to %3 Hz Clipdeck plays")
            .arg(diagnosis.sampleRate)
            .arg(AudioFileDiagnosis::minimumSampleRate())
            .arg(AudioFileDiagnosis::maximumSampleRate());
    case Finding::Protected:
        return QStringLiteral("it is copy-protected");
    case Finding::Damaged:
        return QStringLiteral("the file is damaged");
    case Finding::Readable:
        break;
    }
    // Readable by now: it changed while it was looked at.
    return QStringLiteral("it could not be read");
}

} // namespace

// Creation ----------------------------------------------------------------------------------

CKSoundCachedFileSource::CKSoundCachedFileSource()
{
    mImportProgressTimer.setAction([this] { updateImportingLayer(); });
    // A new name is shown again by the sound's cell.
    observeKey(QStringLiteral("name"), this, [this](const QVariant&, const QVariant&) {
        if (cellLayer())
            cellLayer()->setSoundSource(this);
    });
}

CKSoundCachedFileSource::~CKSoundCachedFileSource()
{
    // The converter must not start or finish a conversion of a sound that has gone; a
    // conversion under way ends here, and what it had written goes with it.
    if (mPendingImport || mIsImporting)
        sharedSoundConverter().forgetSound(this);
    if (mImportingEditor) {
        mImportingEditor->stopExport();
        QFile::remove(mConversionOutputPath);
    }
}

std::shared_ptr<CKSoundCachedFileSource> CKSoundCachedFileSource::initWithXMLElement(const XMLElement& element,
                                                                                   CKClipdeck* clipdeck)
{
    auto sound = std::make_shared<CKSoundCachedFileSource>();
    const bool copy = clipdeck && clipdeck->isCopy();
    if (copy)
        sound->setRegistersTriggers(false);
    sound->readXMLElement(element);
    sound->setParentClipdeck(clipdeck);
    sound->mIsNewFile = false;
    const bool hadUuid = !element.attribute(QStringLiteral("uuid")).isEmpty();
    QString fileName = element.attribute(pathAttribute());
    fileName.remove(QStringLiteral("Cache/"));
    fileName.remove(sound->uuid() + "-");
    sound->setFileName(fileName.isEmpty() ? fittingFileName(sound->name()) : fileName);
    sound->setPrerenderedPath(element.attribute(prerenderedPathAttribute()));
    if (!hadUuid && !copy)
        sound->migrateToUUID();
    return sound;
}

std::shared_ptr<CKSoundCachedFileSource> CKSoundCachedFileSource::initWithPath(const QString& path, CKClipdeck* clipdeck)
{
    std::optional<ZEPFileRef> source = ZEPFileRef::fileRefWithPath(path);
    if (!source)
        return nullptr;
    auto sound = std::make_shared<CKSoundCachedFileSource>();
    sound->mIsNewFile = true;
    sound->mFirstLoadPending = true;
    sound->mSourceFileRef = source;
    sound->setParentClipdeck(clipdeck);
    sound->addCacheOperation();
    const QFileInfo info(path);
    sound->setFileName(fittingFileName(info.fileName()));
    sound->setName(info.completeBaseName());
    sound->readSideFiles();
    sound->setMIDIChannel(kNoMIDIChannel, kNoMIDIButton);
    sound->addObservers();
    return sound;
}

CKClipdeck* CKSoundCachedFileSource::clipdeck() const { return dynamic_cast<CKClipdeck*>(parentClipdeck()); }

QString CKSoundCachedFileSource::shownFilePath(const QString& path) const
{
    const CKClipdeck* board = clipdeck();
    const QString folder = board ? board->path() : QString();
    const QString within = QDir::cleanPath(folder) + u'/';
    return !folder.isEmpty() && path.startsWith(within) ? path.mid(within.size()) : CKSoundSource::shownFilePath(path);
}

// Shared objects ----------------------------------------------------------------------------

RAOperationQueue& CKSoundCachedFileSource::cacheOperationQueue()
{
    static RAOperationQueue* queue = [] {
        auto* made = new RAOperationQueue;
        made->setSuspended(true);
        return made;
    }();
    return *queue;
}

void CKSoundCachedFileSource::startCacheOperationQueue() { cacheOperationQueue().setSuspended(false); }

CKSoundConverter& CKSoundCachedFileSource::sharedSoundConverter()
{
    static auto* converter =
        new CKSoundConverter([] { return CKPlaybackController::sharedPlaybackController()->isPlaying(); });
    return *converter;
}

bool CKSoundCachedFileSource::extensionIsRefused(const QString& extension)
{
    static const QStringList refused{QStringLiteral("txt"), QStringLiteral("mid"), QStringLiteral("midi")};
    return refused.contains(extension, Qt::CaseInsensitive);
}

bool CKSoundCachedFileSource::canPlayFileAtPath(const QString& path, QString* whyNot)
{
    const QFileInfo info(path);
    const auto refuse = [whyNot](const QString& reason) {
        if (whyNot)
            *whyNot = reason;
        return false;
    };
    if (extensionIsRefused(info.suffix())) {
        return refuse(info.suffix().compare(QStringLiteral("txt"), Qt::CaseInsensitive) == 0
                          ? QStringLiteral("it is a text file")
                          : QStringLiteral("it is a MIDI file, which holds notes, not sound"));
    }
    if (!info.exists())
        return refuse(QStringLiteral("it no longer exists"));
    if (info.isDir() && info.suffix().isEmpty())
        return true;
    // Never opened: a named pipe would hold the open until something wrote to it.
    if (const RegularFile::Kind kind = RegularFile::kindOf(path); RegularFile::isSpecial(kind))
        return refuse(RegularFile::whyNotRegular(kind));
    if (ZEPMovie::fileAtPathIsDRMEncrypted(path))
        return refuse(QStringLiteral("it is copy-protected"));
    if (ZEPAudioFile::canOpenPath(path))
        return true;
    return refuse(reasonForRefusal(AudioFileDiagnosis::ofFile(path)));
}

// The feed ----------------------------------------------------------------------------------

CKAudioFileEditor* CKSoundCachedFileSource::editor()
{
    if (!error() && !sharedEditor())
        buildEditor();
    return CKSoundSource::editor();
}

bool CKSoundCachedFileSource::buildEditor()
{
    const QString cached = fullCachePath();
    QString path;
    if (!mIsCaching.load() && QFileInfo::exists(cached))
        path = cached;
    else
        path = mSourceFileRef ? mSourceFileRef->path() : cached;
    if (path.isEmpty() || !QFileInfo::exists(path))
        path = fullPrerenderedPath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        loadFailed(mIsNewFile && mSourceFileRef ? mSourceFileRef->path() : cached);
        return false;
    }
    ZEPMovie::setTreatMoviesAsSingleTrack(true);
    // Opened on a loading thread: editorFinishedLoading() follows on the main thread.
    const bool built = buildEditorWithPath(path, true);
    ZEPMovie::setTreatMoviesAsSingleTrack(false);
    return built;
}

void CKSoundCachedFileSource::editorFinishedLoading(CKAudioFileEditor* feed)
{
    if (!mainthread::isMainThread()) {
        mainthread::postAndWait([this, feed] { editorFinishedLoading(feed); });
        return;
    }
    if (isEditorLoaded() || feed != sharedEditor().get())
        return;
    // The feed plays the sound's edits: while they are being read it waits for them.
    if (mSideFileReads > 0) {
        mFeedAwaitsSideFiles = true;
        return;
    }
    feed->setPreservesOriginalSamplerate(mImportingFromGlassjarStudio);
    if (!feed->canPlay()) {
        loadFailed(feed->audioFile() ? feed->audioFile()->path() : fullCachePath());
        return;
    }
    if (!prepareLoadedEditor(feed))
        return;
    const bool lossless = isLosslessAudioFile(feed);
    setEditorLoaded(lossless);
    const CKClipdeck* board = clipdeck();
    const QString feedFolder = QFileInfo(feed->audioFile()->path()).absolutePath();
    const bool outsideCache = board && QDir::cleanPath(feedFolder) != QDir::cleanPath(board->cachedPath());
    // A sound whose file is still to be copied in is written into the document once the copy
    // is there (adoptLoadedFeed()), never before: the document would name a missing file.
    if (lossless && mFirstLoadPending && !outsideCache) {
        // The sound can be written into its board's document from now on.
        mFirstLoadPending = false;
        if (parentClipdeck())
            parentClipdeck()->setNeedsSave();
    }
    if (!lossless && mConvertAttempts == 0) {
        mPendingImport = true;
        ++mConvertAttempts;
        if (!takeWholeConversion(feed))
            sharedSoundConverter().convertEditorToLossless(feed, this);
        return;
    }
    if (outsideCache && mConvertAttempts == 0) {
        adoptLoadedFeed(feed);
        return;
    }
    finishLoadingEditor(feed);
    announceImportEnded();
}

void CKSoundCachedFileSource::loadFailed(const QString& path)
{
    unloadEditor();
    if (!(mIsNewFile && mFirstLoadPending)) {
        setLoadFailedError(path);
        return;
    }
    const CKClipdeck* board = clipdeck();
    QString why = RegularFile::whyNotReadable(path);
    if (why.isEmpty())
        why = QStringLiteral("it is damaged or holds no sound that can be played");
    const QString file = QFileInfo(path).fileName();
    const Error refusal(ImportErrorDomain, kNotAddedError, tr("The sound file \u201c%1\u201d was not added.").arg(file),
                        tr("Clipdeck cannot play the file \u201c%1\u201d, taken into the clipdeck \u201c%2\u201d: %3.")
                            .arg(file, board ? board->name() : QString(), why));
    // The error ends the board's wait for the sound's import. It is told now, as the import's
    // refusals are, once: a press made meanwhile is dropped with the sound.
    setWaitingPress(nullptr, false);
    setError(refusal);
    CKClipdeckHost::current().presentError(refusal);
    // Emptied after the call that found the failure has returned: the cell may hold the
    // sound's last owner.
    mainthread::post([weak = weak_from_this()] {
        if (const std::shared_ptr<CKSoundSource> sound = weak.lock())
            sound->deleteFromParentClipdeck();
    });
}

void CKSoundCachedFileSource::announceImportEnded()
{
    setImporting(true);
    setImporting(false);
}

OperationQueue& CKSoundCachedFileSource::adoptionQueue()
{
    static auto* queue = new OperationQueue(QStringLiteral("sound adoption"));
    return *queue;
}

// A lossless file that lies outside the cache is copied in (on the adoption queue: a file
// of hundreds of megabytes takes seconds) and loaded from there once the copy is whole.
void CKSoundCachedFileSource::adoptLoadedFeed(CKAudioFileEditor* feed)
{
    ++mConvertAttempts;
    const CKClipdeck* board = clipdeck();
    const QString source = feed->audioFile()->path();
    const QString adoptedName =
        QStringLiteral("%1-%2").arg(uuid(), fittingFileName(QStringLiteral("%1.%2").arg(name(), QFileInfo(source).suffix())));
    const QString target = board->cachedPath() + "/" + cacheFileName(adoptedName, uuid());
    // The folder is made here, where the board's number is known to be current: the worker
    // only writes into it, and never makes a folder for a number the board has left.
    if (const int failure = CKFileWriter::makeFolder(board->cachedPath())) {
        adoptionDidEnd(failure, source, target, adoptedName);
        return;
    }
    mIsAdopting = true;
    adoptionQueue().addOperationWithBlock([weak = weak_from_this(), source, target, adoptedName] {
        // Behind every other thread of the program when the processors are busy.
        ::setpriority(PRIO_PROCESS, ::gettid(), kAdoptionNiceness);
        const int failure = CKFileWriter::copyAtomically(source, target);
        mainthread::post([weak, failure, source, target, adoptedName] {
            if (const auto sound = std::static_pointer_cast<CKSoundCachedFileSource>(weak.lock()))
                sound->adoptionDidEnd(failure, source, target, adoptedName);
            else if (failure == 0)
                QFile::remove(target); // nobody will name it
        });
    });
}

void CKSoundCachedFileSource::adoptionDidEnd(int failure, const QString& source, const QString& target,
                                            const QString& adoptedName)
{
    mIsAdopting = false;
    CKClipdeck* board = clipdeck();
    const std::shared_ptr<CKAudioFileEditor> feed = sharedEditor();
    const QString adopted = board ? board->cachedPath() + "/" + cacheFileName(adoptedName, uuid()) : QString();
    // The board's folder was renumbered under the copy (a tab moved): a whole copy went along
    // with the folder; one cut short is made again, there.
    const bool renumbered = board && QDir::cleanPath(adopted) != QDir::cleanPath(target);
    if (renumbered && feed && (failure != 0 || !QFileInfo::exists(adopted))) {
        adoptLoadedFeed(feed.get());
        return;
    }
    if (failure != 0 || !board) {
        if (failure == 0)
            QFile::remove(target);
        // The sound stays out of the document: it would name a file that is not there.
        if (board && failure != 0) {
            Error error(Error::POSIXDomain, failure,
                        tr("The sound \u201c%1\u201d could not be added to the clipdeck \u201c%2\u201d.")
                            .arg(name(), board->name()),
                        tr("Its file could not be copied into the clipdeck. %1 It plays from \u201c%2\u201d while "
                           "Clipdeck runs, but is not kept in the clipdeck.")
                            .arg(CKClipdeck::saveFailureReason(failure, QFileInfo(target).absolutePath()), source));
            CKClipdeckHost::current().presentError(error);
        }
        if (feed)
            finishLoadingEditor(feed.get());
        announceImportEnded();
        return;
    }
    setFileName(adoptedName);
    unloadEditor();
    buildEditor();
    mFirstLoadPending = false;
    board->setNeedsSave();
}

QString CKSoundCachedFileSource::formattedDuration()
{
    const std::shared_ptr<CKAudioFileEditor> feed = sharedEditor();
    return formattedDuration(feed && feed->audioFile() ? feed->audioFile()->duration() : 0.0);
}

QString CKSoundCachedFileSource::formattedDuration(double seconds)
{
    const long total = std::lround(std::max(seconds, 0.0));
    const long rest = total % 60;
    return QStringLiteral("%1:%2%3").arg(total / 60).arg(rest < 10 ? QStringLiteral("0") : QString()).arg(rest);
}

// Settings ----------------------------------------------------------------------------------

void CKSoundCachedFileSource::readSideFiles()
{
    const QString settingsFile = settingsPath();
    const QString samplesFile = sampleCachePath();
    if (settingsFile.isEmpty())
        return;
    ++mSideFileReads;
    CKSideFileReader::shared().read(
        settingsFile, samplesFile,
        [weak = weak_from_this(), settingsFile, samplesFile](const CKSideFileReader::Found& found) {
            if (const auto sound = std::static_pointer_cast<CKSoundCachedFileSource>(weak.lock()))
                sound->sideFilesRead(settingsFile, samplesFile, found);
        });
}

void CKSoundCachedFileSource::sideFilesRead(const QString& settingsFile, const QString& samplesFile,
                                            const CKSideFileReader::Found& found)
{
    --mSideFileReads;
    // The files were named anew meanwhile (new uuids at an import, a board renumbered at
    // start): what was read may be gone from there, or no longer the sound's. They are read
    // again where they are now.
    if (settingsFile != settingsPath() || samplesFile != sampleCachePath()) {
        readSideFiles();
    } else {
        // Settings given to the sound meanwhile (a copy's, an import's) are newer.
        if (found.settings && editorSettings().isEmpty()) {
            setEditorSettings(*found.settings);
            std::lock_guard lock(mPropertyLock);
            mStoredSettings = *found.settings;
        }
        if (!found.settingsProblem.isEmpty())
            setSideFileAside(settingsFile, found.settingsProblem, true);
        if (!found.samplesProblem.isEmpty())
            setSideFileAside(samplesFile, found.samplesProblem, false);
    }
    if (mSideFileReads == 0 && mFeedAwaitsSideFiles) {
        mFeedAwaitsSideFiles = false;
        CKSideFileReader::shared().loadInTurn([weak = weak_from_this()] {
            const auto sound = std::static_pointer_cast<CKSoundCachedFileSource>(weak.lock());
            if (const std::shared_ptr<CKAudioFileEditor> feed = sound ? sound->sharedEditor() : nullptr)
                sound->editorFinishedLoading(feed.get());
        });
    }
}

void CKSoundCachedFileSource::setSideFileAside(const QString& path, const QString& cause, bool settings)
{
    const QString kept = CKSoundSideFiles::setAside(path);
    const CKClipdeck* board = clipdeck();
    QString line = (settings ? tr("The edit settings \u201c%1\u201d of the sound \u201c%2\u201d in the clipdeck "
                                  "\u201c%3\u201d were set aside: %4. The sound plays without its edits")
                             : tr("The waveform \u201c%1\u201d of the sound \u201c%2\u201d in the clipdeck "
                                  "\u201c%3\u201d was set aside: %4. The editor draws it anew"))
                       .arg(QFileInfo(path).fileName(), name(), board ? board->name() : QString(), cause);
    line += kept.isEmpty() ? tr("; the file could not be moved away.") : tr("; the file is kept as \u201c%1\u201d.").arg(kept);
    CKSideFileReader::shared().report(line);
}

int CKSoundCachedFileSource::saveEditorSettings()
{
    const QString path = settingsPath();
    const QVariantMap settings = editorSettings();
    const std::optional<QByteArray> data = PropertyList::serialize(settings, PropertyList::Format::XML);
    if (path.isEmpty() || !data)
        return 0;
    mSettingsWriteFailure = CKFileWriter::writeAtomically(path, *data, CKFileWriter::Flush::No);
    if (mSettingsWriteFailure == 0) {
        std::lock_guard lock(mPropertyLock);
        mStoredSettings = settings;
    }
    return mSettingsWriteFailure;
}

void CKSoundCachedFileSource::markSettingsDirty()
{
    if (playingCount() != 0)
        mSettingsDirty = true;
    else
        loadSettings();
}

void CKSoundCachedFileSource::loadSettings()
{
    const std::shared_ptr<CKAudioFileEditor> feed = sharedEditor();
    if (!feed)
        return;
    feed->setSettings(editorSettings());
    feed->updateCachedAudio();
    feed->restartPlaybackAtBeginning();
}

void CKSoundCachedFileSource::didStop()
{
    CKSoundSource::didStop();
    if (playingCount() == 0 && mSettingsDirty) {
        mSettingsDirty = false;
        loadSettings();
    }
}

std::optional<XMLElement> CKSoundCachedFileSource::saveAndReturnXMLElement()
{
    if (mFirstLoadPending)
        return std::nullopt;
    std::optional<XMLElement> element = CKSoundSource::saveAndReturnXMLElement();
    element->setAttribute(pathAttribute(), cachePath());
    element->setAttribute(QStringLiteral("type"), SoundType);
    if (const QString prerendered = prerenderedPath(); !prerendered.isEmpty())
        element->setAttribute(prerenderedPathAttribute(), prerendered);
    // A copy's settings file is the live board's: it is left as it is. Settings the file
    // already holds are not written again (a board of 32 sounds would otherwise write 32
    // files at every save).
    const CKClipdeck* board = clipdeck();
    const QVariantMap settings = editorSettings();
    mSettingsWriteFailure = 0;
    if (!(board && board->isCopy()) && !settings.isEmpty()) {
        bool stored = false;
        {
            std::lock_guard lock(mPropertyLock);
            stored = settings == mStoredSettings;
        }
        if (!stored || !QFileInfo::exists(settingsPath()))
            saveEditorSettings();
    }
    addCacheOperation();
    return element;
}
