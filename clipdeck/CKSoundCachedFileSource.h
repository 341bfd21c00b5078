#pragma once
// The board's sound: a CKSoundSource whose audio is a file copied into the "Cache" folder of
// its board (CKClipdeck). It names and keeps the cache file and its two side files, reads and
// writes its part of the "sound" element, builds and loads its feed, converts a file that is
// not already Apple Lossless or AAC in an MPEG-4 file to the lossless cache format (once,
// through the shared sound converter), renames cache files of older documents to uuid names,
// moves or copies itself with its files to another board, and reports load and import
// failures as errors the user may answer by removing the sound.
//
// Files, relative to the board folder (its uuid U, its file name "a:b.wav"):
//   cachePath()        "Cache/U-a-b.wav"  ("/" and ":" become "-"; "U-" is not repeated)
//   settingsPath()     the cache file + ".settings"  (editor settings, an XML property list)
//   sampleCachePath()  the cache file + ".samples"   (waveform overview of the editor sheet)
//   losslessCachePath() the cache file with the extension "m4a"; a conversion writes
//                      "Cache/U-a-b_export.m4a" first and renames it there when it succeeds
//                      (both made from the fitting name, for a stored name too long for them).
//                      A sound whose document still names the file it converted, with the
//                      converted file whole beside it (the program ended between the
//                      rename and the document's save), takes that file rather than
//                      converting again.
// A new sound's file name is cut (at a character boundary, its extension kept) where these
// names would be past the file system's limit of 255 bytes (fittingFileName()); a name read
// from a document is taken as it is, so a stored board finds its files where they are.
// The element adds, after the common attributes: path (cachePath()), type
// ("cachedFileSound"), prerenderedPath (when set). A new sound writes no element until its
// first load (or conversion) has put its audio into the cache.
//
// Life of a sound made from a file: first load pending -> feed loaded from the source file ->
// not MPEG-4 lossless or AAC: conversion queued, importing -> converted into the cache (first
// load no longer pending) -> loaded from the cache. A sound read from a document loads its
// feed on first editor() request; only MPEG-4 files with Apple Lossless or AAC audio load, any
// other file is converted once.
//
// Errors (error(), with the options "Leave" and "Remove"): domain "CKSoundImport", code 0,
// "Sound could not be loaded" when no file opens; the export's code and "Could not import the
// sound" when a conversion fails (a cancelled conversion ends quietly). A sound just taken in
// from a file that no longer opens is refused instead (code 102, told at once, see
// loadFailed()). Moves and copies answer errors of domain "CKSoundCachedFileSource": code
// 100 for a cell outside the target grid, 101 for a target without a free cell (both before
// any file is touched), or the file system's error.
//
// Threads: main thread, except cacheIfNeeded() (any thread: the cache queue's worker runs it;
// what it does to the feed happens on the main thread) and the accessors of fileName() and
// prerenderedPath() (any thread, under the sound's lock). Conversions end on the main thread.
// A lossless file from outside is copied into the cache on the adoption queue, never on the
// main thread, and the copy's end is handed back to the main thread.
//
// Ownership: held by std::shared_ptr like every sound (make one with initWithPath() or
// initWithXMLElement()). The sound owns its feed and the feed being converted (the same
// object); its board and the export delegate are references it does not own.

#include "clipdeck/CKSideFileReader.h"
#include "clipdeck/CKSoundSource.h"

#include "audio/editor/CKSoundConverter.h"
#include "audio/editor/ZEPAudioEditorExport.h"
#include "platform/TimeSource.h"
#include "platform/ZEPFileRef.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class CKClipdeck;
class OperationQueue;
class RAOperationQueue;
class ZEPAudioFile;

class CKSoundCachedFileSource : public CKSoundSource,
                                public CKLosslessConvertingSound,
                                public ZEPAudioEditorExportDelegate {
    Q_OBJECT
    Q_PROPERTY(bool importing READ isImporting)

public:
    static inline const QString ErrorDomain = QStringLiteral("CKSoundCachedFileSource");
    static constexpr qint64 kCellOutOfRangeError = 100;
    static constexpr qint64 kClipdeckFullError = 101;
    // Domain ImportErrorDomain: a file taken in whose first load failed was not added.
    static constexpr qint64 kNotAddedError = 102;
    static inline const QString SoundType = QStringLiteral("cachedFileSound");

    // A sound read from a "sound" element of the board's document (a sound of a board copy
    // registers no triggers and renames no file).
    static std::shared_ptr<CKSoundCachedFileSource> initWithXMLElement(const XMLElement& element, CKClipdeck* clipdeck);
    // A new sound made from the file at path for the board; null when there is no file there.
    // Named after the file (without its extension), not yet in the cache, unbound.
    static std::shared_ptr<CKSoundCachedFileSource> initWithPath(const QString& path, CKClipdeck* clipdeck);
    // A sound of neither kind (for the two above).
    CKSoundCachedFileSource();
    ~CKSoundCachedFileSource() override;

    // ---- Shared objects (made on first use, never freed; main thread) ----

    // The worker that copies a lossless file from outside into a board's cache.
    static OperationQueue& adoptionQueue();
    // Its file is being copied into the cache.
    bool isAdopting() const { return mIsAdopting; }

    // The cache queue, suspended when made (the shell resumes it after launching).
    static RAOperationQueue& cacheOperationQueue();
    static void startCacheOperationQueue();
    // The converter that runs the conversions to the lossless cache format.
    static CKSoundConverter& sharedSoundConverter();
    // False for a ".txt" file, a missing path, a MIDI file, a copy-protected file or one the
    // reader cannot open; a folder without extension counts as playable. whyNot (when given)
    // receives, for a file refused, the reason as a clause a user can be told ("the file is
    // damaged", "it holds no sound"...); it is left alone for a playable one.
    static bool canPlayFileAtPath(const QString& path, QString* whyNot = nullptr);
    // "txt" (the reader would take text for a text-art video) and the MIDI extensions: files
    // named so are never sounds, whatever the reader says.
    static bool extensionIsRefused(const QString& extension);

    // The board (null when the sound is on none).
    CKClipdeck* clipdeck() const;

    // ---- Files (CKSoundCachedFileSourceFiles.cpp) ----

    QString fileName() const;
    void setFileName(const QString& fileName);
    QString cachePath();
    // The name in "Cache" of a file named name for the uuid id (see the header note).
    static QString cacheFileName(QString name, const QString& id);
    // fileName, its stem cut at a character boundary where needed, so that the cache file
    // named by it and every name made from it (lossless and conversion names, side files, a
    // side file set aside) fit the file system's limit; fileName itself when they do.
    static QString fittingFileName(const QString& fileName);
    QString fullCachePath();
    QString settingsPath();
    QString sampleCachePath();
    QString losslessCachePath();
    QString conversionOutputPath();
    // The file name the sound takes once converted: its fitting name with the extension
    // "m4a" (an older document's name too long for the conversion's names is cut here).
    QString convertedFileName() const;
    // Relative to the board folder; empty when none.
    QString prerenderedPath() const;
    void setPrerenderedPath(const QString& path);
    QString fullPrerenderedPath();

    // The cached file (made from fullCachePath() on first request), the last conversion's
    // file, and the file the sound was made from.
    std::optional<ZEPFileRef> cacheFile();
    std::optional<ZEPFileRef> losslessCacheFile() const;
    std::optional<ZEPFileRef> sourceFile() const { return mSourceFileRef; }
    bool cachedFileExists();
    // A sound always finds its cache file the same: the cache queue gets nothing to do, and
    // the copy happens through cacheIfNeeded() calls (after a conversion, on a copy to
    // another board, from the editor sheet).
    bool cachedFileIsTheSame() const { return true; }
    bool cachedFileSizeIsTheSame();
    void addCacheOperation();
    bool isCaching() const { return mIsCaching.load(); }
    // The cached file when it exists, else the source file; empty when neither.
    QString anyValidPath();
    // Puts the audio into the board's cache: takes the converted file, or renames a file of an
    // older document to the uuid name, or copies the source there. File-system failures are
    // ignored. Any thread.
    void cacheIfNeeded();
    void cacheIfNeededForClipdeck(CKClipdeck* clipdeck);
    // The sound gets a new uuid and its cache file and side files a second name after it
    // (a file there only under names in other Unicode forms that its load left as they are:
    // each of those, its form kept); the old names stay (the board drops them:
    // CKClipdeck::updateUUIDs()). False when a file could not be named.
    bool resetUUID() override;
    // The files named a second time so far, (old, new) paths, for the board to drop one name.
    QList<QPair<QString, QString>> takeReplacedFiles();
    // Drops the triggers, ends a conversion, and moves the cache file and its side files to
    // the Trash.
    void deleteFile();

    // Moves (copies) the sound with its files to the first free cell of target from index on
    // (from cell 0); see the header note for the errors.
    bool moveToClipdeck(CKClipdeck* target, Error* error);
    bool moveToClipdeck(CKClipdeck* target, std::size_t index, Error* error);
    bool copyToClipdeck(CKClipdeck* target, Error* error);
    bool copyToClipdeck(CKClipdeck* target, std::size_t index, Error* error);

    // ---- Feed and settings (CKSoundCachedFileSource.cpp) ----

    // The feed, built (its file loading in the background) when missing; null when the sound
    // has an error.
    CKAudioFileEditor* editor() override;
    // "m:ss" of the audio file's duration, rounded to the second.
    QString formattedDuration();
    // "m:ss" of seconds: rounded first, then split (59.6 s reads "1:00", never "0:60").
    static QString formattedDuration(double seconds);
    // Writes the editor settings to settingsPath() (atomically); 0, or the errno of the failure.
    int saveEditorSettings();
    // The errno of the settings file's write in the last saveAndReturnXMLElement() (0: none
    // failed): the board's save fails with it.
    int settingsWriteFailure() const { return mSettingsWriteFailure; }
    // Reads the side files off the main thread (CKSideFileReader): the editor settings
    // become what settingsPath() holds when the sound has none yet; a settings or waveform
    // file that is damaged or past its bounds (CKSoundSideFiles) is set aside and told of.
    // Meanwhile the feed does not finish loading: a sound never plays without edits it has.
    // A board starts it for the sounds it loads. Main thread.
    void readSideFiles();
    // The editor settings changed: a playing sound takes them when it stops, another at once.
    void markSettingsDirty();
    void loadSettings();
    bool settingsDirty() const { return mSettingsDirty; }
    void didStop() override;
    std::optional<XMLElement> saveAndReturnXMLElement() override;
    bool firstLoadPending() const { return mFirstLoadPending; }
    bool isNewFile() const { return mIsNewFile; }

    // ---- Conversion to the lossless cache format (CKSoundCachedFileSourceImport.cpp) ----

    // Apple Lossless or AAC in an MPEG-4 file: what the board plays without converting it.
    static bool isLosslessFile(ZEPAudioFile& file);

    bool isImporting() const { return mIsImporting; }
    // A running conversion is cancelled (it ends quietly).
    void cancelImport();
    float importPercentComplete();
    double importTimeRemaining();
    bool pendingImport() const { return mPendingImport; }
    void setPendingImport(bool pending) { mPendingImport = pending; }
    // The file comes from the other product's export: the feed keeps its own sample rate.
    bool importingFromGlassjarStudio() const { return mImportingFromGlassjarStudio; }
    void setImportingFromGlassjarStudio(bool glassjar) { mImportingFromGlassjarStudio = glassjar; }
    ZEPAudioEditorExportDelegate* exportDelegate() const { return mExportDelegate; }
    void setExportDelegate(ZEPAudioEditorExportDelegate* delegate) override { mExportDelegate = delegate; }
    // Started by the sound converter: exports the feed's whole file losslessly.
    OSStatus convertToLossless(ZEPAudioFileEditor* editor) override;
    // The conversion's end.
    void exportDidEnd(ZEPAudioEditor* editor, SInt32 returnCode, const ZEPAudioFileWriterList& fileWriters) override;

signals:
    void importingChanged(bool importing);

protected:
    void editorFinishedLoading(CKAudioFileEditor* feed) override;
    // A file in its board's folder by its path from there ("Cache/<uuid>-name").
    QString shownFilePath(const QString& path) const override;

private:
    // The feed from the cached file (or the source, or the prerendered copy); false, with the
    // load error recorded, when none of them exists.
    bool buildEditor();
    // No feed could be made from the file at path: the load error is recorded. A sound taken
    // in from a file whose first load fails (the file was swapped for a named pipe, removed
    // or damaged since the import looked at it) was never the board's for good: it is
    // refused, the user is told at once which file and why, and its cell is emptied.
    void loadFailed(const QString& path);
    // Renames the cache files of a document sound that had no uuid to the uuid name.
    void migrateToUUID();
    // Moves (or with copy, copies) the cache file and its side files into folder, the cache
    // file under newName; false with *error when a file fails (what was done is undone).
    bool transferFiles(const QString& folder, const QString& newName, bool copy, Error* error);
    void stopIfPlaying();
    bool checkTargetCell(CKClipdeck* target, std::size_t index, std::size_t* cell, Error* error) const;
    void adoptLoadedFeed(CKAudioFileEditor* feed);
    // Main thread: the copy of adoptLoadedFeed() ended (failure: 0 or its errno). A whole
    // copy becomes the sound's file (and the sound goes into the document); a failed one is
    // told, and the sound plays on from its source; one cut short because the board's folder
    // was renumbered meanwhile starts again in the new folder.
    void adoptionDidEnd(int failure, const QString& source, const QString& target, const QString& adoptedName);
    // The conversion of the file converted (the feed's) wrote written: it becomes the sound's
    // file, and the file converted goes once the document names the new one.
    void finishConversion(const QString& converted, const ZEPFileRef& written);
    // Main thread, for a feed about to be converted: where its converted file is there under
    // the lossless name already (a conversion whose end the program's end cut short before the
    // document named that file), it is looked at off the main thread and, whole, taken as the
    // conversion's end (else the feed is converted); true then. False when there is none.
    bool takeWholeConversion(CKAudioFileEditor* feed);
    // Main thread: the converted file at lossless, of the feed's file, was found whole or
    // not; taken, or the feed converted, unless the feed has changed meanwhile.
    void wholeConversionLookedAt(bool whole, const QString& lossless, const QString& file);
    // Off the main thread: posts the method there (without waiting) and answers true.
    bool postedToMainThread(void (CKSoundCachedFileSource::*method)());
    // What the side-file reader found in the files at those paths.
    void sideFilesRead(const QString& settingsFile, const QString& samplesFile, const CKSideFileReader::Found& found);
    // The side file at path is set aside for the cause, and the user told.
    void setSideFileAside(const QString& path, const QString& cause, bool settings);
    void importingDidStart();
    void importingDidEnd();
    // A first load that needed no conversion, or an adoption that failed, ends the sound's
    // import all the same: "importing" goes on and off, so its board hears of the end.
    void announceImportEnded();
    void setImporting(bool importing);
    void setImportError(OSStatus code);
    void updateImportingLayer();

    // Files named a second time by resetUUID(): (old, new) paths.
    QList<QPair<QString, QString>> mReplacedFiles;
    std::optional<ZEPFileRef> mSourceFileRef;
    std::optional<ZEPFileRef> mCacheFileRef;
    QString mFileName;
    std::atomic<bool> mIsCaching{false};
    bool mSettingsDirty = false;
    std::optional<ZEPFileRef> mImportedFileRef;
    std::shared_ptr<CKAudioFileEditor> mImportingEditor;
    // Where the running conversion writes.
    QString mConversionOutputPath;
    bool mIsImporting = false;
    bool mIsAdopting = false;
    int mSettingsWriteFailure = 0;
    bool mFirstLoadPending = false;
    bool mIsNewFile = false;
    long mConvertAttempts = 0;
    bool mImportingFromGlassjarStudio = false;
    QString mPrerenderedPath;
    // The editor settings as the settings file holds them (last read or written).
    QVariantMap mStoredSettings;
    bool mPendingImport = false;
    // Side-file reads not yet back; the feed loaded meanwhile, waiting for them.
    int mSideFileReads = 0;
    bool mFeedAwaitsSideFiles = false;
    ZEPAudioEditorExportDelegate* mExportDelegate = nullptr;
    // The file names and references, read and written from more than one thread.
    mutable std::recursive_mutex mPropertyLock;
    Timer mImportProgressTimer;
};
