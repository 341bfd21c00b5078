#pragma once
// One board ("clipdeck"): a grid of numberOfRows() x numberOfColumns() cells (4 x 8 for a new
// board), each empty or holding one sound, kept in a folder of its own. The class loads every
// board at launch, saves a board one second after its last change, keeps the cells and their
// sounds consistent, tells observers and the remote mirror of each change, trashes stray
// cache files, and moves, deletes and renumbers board folders.
//
// Folders (the boards folder is StandardPaths::applicationSupportFolder()):
//   <boards>/N.clipdeck/Contents.xml   the board document, N the board's position
//   <boards>/N.clipdeck/Cache/         per sound its audio "<uuid>-<file name>" and the side
//                                      files "<that>.settings" and "<that>.samples"
//   <boards>/.clipdeck-export-<UUID>/  scratch space of an export (CKScratchFolders.h)
//   <boards>/.clipdeck-import-<UUID>/  an import's copy of a board folder until it is placed
// "Contents.xml" is written atomically (a temporary file renamed over it, so a crash mid-save
// leaves the previous document):
//   <clipdeck uuid="..." formatVersion="2" name="...">      name only when not empty
//     <rows>4</rows><columns>8</columns>
//     <sounds prerendered="false"> <sound ... index="5"/> ... </sounds>   occupied cells, in order
//   </clipdeck>
// A file the document names that the folder holds only under that name written in another
// Unicode form (an archive made where names are stored decomposed) takes the document's form
// as the board loads (CKFileNameForms.h).
// A document that does not parse, or lacks a positive row or column count, is a failed load:
// the board is not loaded, its folder is moved aside untouched (under a name that does not
// end in ".clipdeck") and the failure is reported.
//
// Cells: sounds() holds rows x columns entries in row-major order, null for an empty cell.
// removeAllSounds() empties it to zero entries; the next addSound() fills it up again.
//
// Notifications (posted on the main thread, object the board): "CKClipdeckSoundAddedNotification"
// and "kCKClipdeckSoundRemovedNotification" with the user info "index" (qulonglong) and
// "sound" (std::shared_ptr<CKSoundSource>), each also emitted as a signal;
// "CKClipdeckWillDeleteNotification" before the folder goes to the Trash. Observed keys
// (ObservableObject): "name", "uuid", "importing" (also importingChanged()).
// Changes of name, uuid and cells are also announced to the remote mirror (CKClipdeckSync).
//
// Saving (CKClipdeckSave.cpp): setNeedsSave() (re)arms a one-second timer
// (platform/TimeSource.h) on the main thread; each further change within the second pushes
// the save back, so changes made together are written once. Writes of the board's own
// document happen on the main thread. The will-terminate notification writes a pending save
// at once. A save that fails keeps the changes pending (needsSave(), saveFailure()) and is
// tried again with the next change; the timer's save tells the shell (presentError()) once
// per cause (an errno): again only after a save succeeded or the cause changed. What was on
// disk stays as it was (CKFileWriter.h).
//
// A copy (loadCopyOfIndex()) is a board read from a live folder for an export: it validates
// and migrates nothing there, never saves into it, and its sounds listen for no key, MIDI
// or system-exclusive trigger; saveToPath() writes it into another folder.
//
// Export (CKClipdeckExport.cpp): a copy is written as one archive ".ckzip" holding its folder
// ("N.clipdeck/..."), stored uncompressed: "Contents.xml" (with prerendered="true" and, per
// sound whose AAC copy was made, prerenderedPath="Prerendered/<file>"), "Cache/" with each
// sound's audio and settings file (no ".samples"), and "Prerendered/" with an AAC copy
// (44.1 kHz, stereo, 256 kbit/s) of each sound with its edits applied. The work happens in
// a scratch folder of the export's own in the boards folder, the archive is written beside the
// target under a temporary name and then renamed onto it in one step; an existing target
// keeps a second name until then and goes to the Trash after, so the folder never lacks the
// file (CKArchivePlacement.h). What an export cut short left beside its target is settled at
// the next start. Import (CKClipdeckImport.cpp) turns a board folder into a new board.
//
// Threads: main thread, except setNeedsSave() (any thread; hops to the main thread),
// saveToPath() of another folder and exportToPath() (the export's thread, for a copy).
//
// Ownership: boards are held by std::shared_ptr (the shell's list, an importer, an export).
// A board owns its sounds (shared with the playback controller while they play); each sound
// refers back to its board without owning it: the board sets that reference when a sound
// comes in and clears it when the sound leaves, when the board is deleted and when it goes.

#include "clipdeck/CKClipdeckExportDelegate.h"
#include "clipdeck/CKLeftovers.h"
#include "clipdeck/CKSoundParent.h"

#include "platform/Error.h"
#include "platform/ObservableObject.h"
#include "platform/TimeSource.h"
#include "platform/XMLElement.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

class CKSoundSource;
class CKSoundCachedFileSource;
class ZEPAudioFileEditor;
class ZEPZipper;

Q_DECLARE_METATYPE(std::shared_ptr<CKSoundSource>)

// Raised by loadAllClipdecks() when the boards folder cannot be made or listed; name
// "CKUnableToLoadClipdecks", reason "Error: <description>", the error attached.
class CKUnableToLoadClipdecksException : public std::runtime_error {
public:
    explicit CKUnableToLoadClipdecksException(Error error)
        : std::runtime_error(("Error: " + error.description()).toStdString()), mError(std::move(error))
    {
    }
    static const char* name() { return "CKUnableToLoadClipdecks"; }
    const Error& error() const { return mError; }

private:
    Error mError;
};

class CKClipdeck : public ObservableObject, public CKSoundParent, public std::enable_shared_from_this<CKClipdeck> {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(QString uuid READ uuid WRITE setUuid)
    Q_PROPERTY(bool importing READ isImporting)

public:
    static constexpr std::size_t kDefaultRows = 4;
    static constexpr std::size_t kDefaultColumns = 8;
    // Delay of the save after the last change, seconds.
    static constexpr double kSaveDelay = 1.0;
    // The largest grid a document may describe; a bigger one is a damaged document.
    static constexpr std::size_t kMaximumCells = 65536;

    static inline const QString SoundAddedNotification = QStringLiteral("CKClipdeckSoundAddedNotification");
    static inline const QString SoundRemovedNotification = QStringLiteral("kCKClipdeckSoundRemovedNotification");
    static inline const QString WillDeleteNotification = QStringLiteral("CKClipdeckWillDeleteNotification");
    static inline const QString BundleExtension = QStringLiteral("clipdeck");
    static inline const QString ContentsFileName = QStringLiteral("Contents.xml");
    static inline const QString CacheFolderName = QStringLiteral("Cache");
    // Failed loads: domain "CKClipdeck", description "Clipdeck could not be loaded".
    static inline const QString ErrorDomain = QStringLiteral("CKClipdeck");
    enum LoadErrorCode { DocumentDoesNotParse = 1, DocumentLacksGrid = 2, DocumentMissing = 3, NotABoardFolder = 4 };
    // Sounds of a loaded board whose side files were set aside, or that were left out
    // (CKSideFileReader tells of them).
    static constexpr qint64 SoundNotLoadedAsStored = 5;
    // What earlier runs left of work they did not finish, settled at start and told in one
    // alert (CKLeftovers.h).
    static constexpr qint64 RestoredFromCutShortSave = 6;
    // An export that left out sounds whose files it could not read (exportLeftOut()).
    static constexpr qint64 ExportedWithoutSounds = 7;
    // The largest board document read; a larger one is damaged, and is refused unread.
    static constexpr qint64 kMaximumDocumentSize = qint64(16) << 20;

    // A new board: 4 rows, 8 columns, 32 empty cells, no name. Use std::make_shared.
    CKClipdeck();
    ~CKClipdeck() override;

    // ---- Folders and loading (CKClipdeckFolder.cpp) ----

    // The boards folder, and the folder of the board at a position ("N.clipdeck").
    static QString clipdecksFolder();
    static QString pathForBundleAtIndex(std::size_t index);
    // The folder could be a board's: a folder with a board document in it. What an import
    // and an unpacked archive are first checked for.
    static bool isBoardFolder(const QString& folder);
    // Loads every board of the boards folder (made when missing), in the numeric order of
    // the folder names ("10.clipdeck" after "9.clipdeck"), renumbering the folders to close
    // gaps; folders named otherwise ("tmp.clipdeck") come in after them as new boards. A
    // folder without a readable "Contents.xml" or whose document is damaged (past the
    // reader's limits too), and a file under a board's name, is skipped and moved aside
    // untouched ("N.clipdeck-skipped"), and reported in *failures. Every board loaded then gets
    // setNeedsSave(). Throws CKUnableToLoadClipdecksException when the folder cannot be made
    // or listed. Cache files that no sound names go to the Trash, as with every load; they are
    // named in *trashed for the user, one line per board and kind of work that leaves such
    // files (an import of sounds or a move cut short, a conversion of a sound, a save of a
    // sound's settings file), but for those the board's own message of sounds left out
    // names already.
    static QList<std::shared_ptr<CKClipdeck>> loadAllClipdecks(QList<Error>* failures = nullptr,
                                                               QList<CKLeftover>* trashed = nullptr);
    // The board of folder N: null, with *error saying why, when it has no "Contents.xml" or
    // the document is damaged. Cache files that belong to no sound go to the Trash.
    static std::shared_ptr<CKClipdeck> initByLoadingIndex(std::size_t index, Error* error = nullptr);
    // A copy of the board of folder N for an export (see the header note).
    static std::shared_ptr<CKClipdeck> loadCopyOfIndex(std::size_t index, Error* error = nullptr);

    // The board's folder; empty once deleted. Its "Cache" folder.
    QString path() const;
    QString cachedPath() const;

    // Writes the document into the folder of the board's position in the shell's list
    // (taking that position as boardIndex()); false when the board is not in the list (no
    // error), or when the write fails (*error and saveFailure() say why; see saveToPath()).
    bool save(Error* error = nullptr);
    // Writes the document (and each sound's settings file) into folder, creating its "Cache";
    // false, needsSave() unchanged, while saving is disabled or when a write fails (then
    // *error: domain POSIX, the errno as code, the board named, what is wrong said).
    bool saveToPath(const QString& folder, Error* error = nullptr);
    // Asks for a save kSaveDelay seconds from now (any thread).
    void setNeedsSave() override;
    bool needsSave() const { return mNeedsSave.load(); }
    // A pending save is written now (at the end of the program, before an export reads the
    // folder); tells nobody. False, with *error, when it failed: the changes stay pending.
    bool saveIfNeeded(Error* error = nullptr);
    // Why the last save failed; no error once a save succeeded.
    const Error& saveFailure() const { return mSaveFailure; }
    // The user was told of failures of this cause (an errno) another way: a save failing
    // with it is not told again until a save succeeds.
    void setSaveFailureTold(qint64 code) { mToldSaveFailureCode = code; }
    // The error of a save into folder that failed with errorNumber; what is wrong, in the
    // user's words (a full disk, a folder that cannot be written, a file in its place).
    static Error saveFailureError(int errorNumber, const QString& folder, const QString& boardName);
    static QString saveFailureReason(int errorNumber, const QString& folder);

    // Moves the folder (a failure is ignored; answers whether the move happened).
    static bool moveFromPath(const QString& from, const QString& to);
    // Only while the board's number is from: moves its folder to the number to; the number
    // changes only when the folder moved. Answers whether it did.
    bool moveFromIndex(std::size_t from, std::size_t to);
    // Announces the deletion, moves the folder to the Trash, lets go of the sounds' parent
    // references and marks the board deleted.
    void deleteFile();
    bool isDeleted() const { return mIsDeleted; }

    // ---- Cells (CKClipdeck.cpp) ----

    const std::vector<std::shared_ptr<CKSoundSource>>& sounds() const { return mSounds; }
    std::size_t numberOfRows() const { return mNumberOfRows; }
    std::size_t numberOfColumns() const { return mNumberOfColumns; }
    std::size_t numberOfCells() const { return mNumberOfRows * mNumberOfColumns; }
    void setNumberOfRows(std::size_t rows) { mNumberOfRows = rows; }
    void setNumberOfColumns(std::size_t columns) { mNumberOfColumns = columns; }

    // Puts the sound into the cell (a null sound empties it; an index outside the grid is
    // ignored, but save still applies) and announces it; with save, setNeedsSave().
    void addSound(const std::shared_ptr<CKSoundSource>& sound, std::size_t index, bool save = true);
    // A new cached file sound made from the file, added with save, its feed load started.
    std::shared_ptr<CKSoundCachedFileSource> createSoundFromPath(const QString& path, std::size_t index);
    // Empties an occupied cell inside the grid: the sound leaves (its triggers dropped; with
    // deleteFiles its files go to the Trash), the board saves and announces it.
    void removeSoundAtIndex(std::size_t index, bool deleteFiles);
    void deleteSoundAtIndex(std::size_t index) override { removeSoundAtIndex(index, true); }
    // Every sound leaves (triggers and key dropped) and the cells are emptied to none; no
    // notification, no save.
    void removeAllSounds();
    // Exchanges two cells (both inside sounds()), gives the sounds their new indices, saves.
    void swapCellAtIndex(std::size_t index, std::size_t otherIndex);

    std::size_t indexOfSound(const CKSoundSource* sound) const override;
    std::size_t numberOfSounds() const;
    bool soundExistsAtIndex(std::size_t index) const;
    std::shared_ptr<CKSoundSource> soundAtIndex(std::size_t index) const;
    void playSoundAtIndex(std::size_t index);
    // The sound of the cell the key stands for in "12345678qwertyuiasdfghjkzxcvbnm,".
    std::shared_ptr<CKSoundSource> soundForKey(const QString& key) const;
    // The first empty cell from index on (from 0 when index is outside the grid), wrapping
    // around; kNotFound when every cell is taken.
    std::size_t nextAvailableCellFromIndex(std::size_t index) const;

    // Any sound imports.
    bool isImporting() const;
    void cancelAllImports();
    // Every sound gets a new uuid; its cache file gets a second name after it (false when
    // one could not). finishUpdatingUUIDs() then drops the old names once the document
    // naming the new ones is on disk, or the new names when it could not be written: no
    // file loses the name a document on disk gives it.
    bool updateUUIDs();
    void finishUpdatingUUIDs(bool documentSaved);
    // The same in two halves, for a caller that drops the names on another thread: the
    // (old, new) paths named so far, taken from the sounds (main thread), and their drop
    // (any thread).
    using ReplacedFiles = QList<QPair<QString, QString>>;
    ReplacedFiles takeReplacedFiles();
    static void dropReplacedFiles(const ReplacedFiles& files, bool documentSaved);

    // ---- Model ----

    QString name() const { return mName; }
    // Text the remote mirror cannot carry (CKMirroredValues::isTextThatTravels) is refused:
    // the board keeps its name (its uuid).
    void setName(const QString& name);
    // Made (upper-case, without braces) on first read when none is set.
    QString uuid();
    void setUuid(const QString& uuid);
    std::size_t boardIndex() const { return mBoardIndex; }
    void setBoardIndex(std::size_t index) { mBoardIndex = index; }
    bool savingDisabled() const { return mDisableSaving.load(); }
    void setSavingDisabled(bool disabled) { mDisableSaving.store(disabled); }
    bool prerendered() const { return mPrerendered; }
    void setPrerendered(bool prerendered) { mPrerendered = prerendered; }
    // From the importer's next file until that file's import has ended: its sound starts
    // converting, loads, or fails, or the importer refused the file.
    bool isPreImporting() const { return mIsPreImporting; }
    void setIsPreImporting(bool preImporting) { mIsPreImporting = preImporting; }
    // Loaded by loadCopyOfIndex().
    bool isCopy() const { return mIsCopy; }

signals:
    // A cell got a sound, or was emptied by adding none (sound null).
    void soundAdded(std::size_t index, const std::shared_ptr<CKSoundSource>& sound);
    void soundRemoved(std::size_t index);
    // isImporting() changed.
    void importingChanged(bool importing);
    // A batch of files imported into the board has ended (CKSoundImporter), also when the
    // board was deleted meanwhile.
    void soundImportFinished();

public:
    // ---- Export and import (CKClipdeckExport.cpp, CKClipdeckImport.cpp) ----

    static inline const QString ArchiveExtension = QStringLiteral("ckzip");
    static inline const QString PrerenderedFolderName = QStringLiteral("Prerendered");
    // The most boards the program holds; an import beyond it is refused.
    static constexpr std::size_t kMaximumClipdecks = 64;
    // The error of an import whose folder could not be copied or moved in.
    static inline const QString CocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");
    static constexpr qint64 kImportFailedError = 17231;
    // Export failures (domain Error::OSStatusDomain), by the step that failed: the first and
    // second write of the copied document, making "Prerendered", copying a sound's audio,
    // its settings file, its earlier AAC copy. A failed zip answers the zipper's error, a
    // failed move of the archive to the target the file system's (domain POSIX).
    static constexpr OSStatus kExportFirstSaveError = OSStatus(0x21537632);       // '!Sv2'
    static constexpr OSStatus kExportCreateFolderError = OSStatus(0x21437274);    // '!Crt'
    static constexpr OSStatus kExportCopyAudioError = OSStatus(0x21437079);       // '!Cpy'
    static constexpr OSStatus kExportCopySettingsError = OSStatus(0x21536574);    // '!Set'
    static constexpr OSStatus kExportCopyPrerenderedError = OSStatus(0x21507265); // '!Pre'
    static constexpr OSStatus kExportSecondSaveError = OSStatus(0x21536176);      // '!Sav'

    // The encode settings of the AAC copies: MPEG-4 audio file, AAC 44.1 kHz stereo, 1024
    // frames per packet, 256000 bit/s, quality 96.
    static QVariantMap prerenderedEncodeSettings();

    // Main thread: writes the live board's pending save, then loads the copy an export works
    // on (null, *error set when the pending save fails, when its document is damaged, when
    // the board has no folder).
    static std::shared_ptr<CKClipdeck> copyForExport(CKClipdeck& live, Error* error);
    // Exports this copy to the archive at path; blocks until done. Call it on a thread of the
    // caller's own, never the main thread, which must keep running its event loop meanwhile
    // (each sound's AAC copy is rendered there). The delegate hears the progress and exactly
    // one end on this thread. Answers true when the archive is at path; false on a cancel
    // (no error), or a failure (*error set, the delegate told the same error). Nothing is
    // left in the scratch folder, nor beside the target, and nothing of the live board is
    // changed or deleted. A sound whose audio file is missing, is no regular file or may not
    // be read is left out of the archive (its document names only the files it holds) and
    // named in exportLeftOut(); the others go in.
    bool exportToPath(const QString& path, Error* error);
    // After exportToPath() has returned: one line per sound it left out, naming it and why.
    QStringList exportLeftOut() const { return mExportLeftOut; }
    // What the user is told of a finished export that left sounds out (none when it left none).
    Error exportLeftOutError() const;
    // Any thread: sounds done over sounds to do, plus the share of the one rendering.
    float exportProgress() const;
    // Main thread: stops a running export; it ends as cancelled (no archive, no scratch folder).
    void cancelExport();
    bool exportShouldCancel() const { return mExportShouldCancel.load(); }
    std::size_t exportSoundIndex() const { return mExportSoundIndex.load(); }
    std::size_t exportSoundCount() const { return mExportSoundCount.load(); }
    CKClipdeckExportDelegate* exportDelegate() const { return mExportDelegate.load(); }
    void setExportDelegate(CKClipdeckExportDelegate* delegate) { mExportDelegate.store(delegate); }
    // Main thread, after a successful export of copy (of this board): the board counts as
    // prerendered. Its sounds keep the AAC copies they have: those of the export are the
    // archive's alone, and its folder does not hold them.
    void adoptExportResults(CKClipdeck& copy);

    // Main thread: the board folder at path becomes a new board in the shell's next folder
    // (pathForNewClipdeck()): copied (makeCopy) or moved there by way of a staging folder
    // (the steps below, all on this thread here), its sounds given fresh uuids
    // (their cache files follow), named after the folder unless that name holds the board's
    // uuid, and written at once (nothing is left to save then). Null when it is not imported: with *error set when the
    // folder could not be brought in (domain CocoaErrorDomain, kImportFailedError) or its
    // document is damaged; with no error when kMaximumClipdecks boards exist already (the
    // shell skips such paths without a message). A failure leaves no half-made board folder,
    // and a moved folder goes back where it was.
    static std::shared_ptr<CKClipdeck> importClipdeckAtPath(const QString& path, bool makeCopy, Error* error);
    // An archive's unpacked folder (in the temporary folder): moved in as above; whatever
    // happens, nothing of it is left in the temporary folder.
    static std::shared_ptr<CKClipdeck> importUnpackedArchiveAtPath(const QString& path, Error* error);

    // The import above in its steps, so that its disk work runs off the main thread
    // (CKClipdeckFolderImporter), which then only plans, checks and loads:
    //  - planImport (main thread): nothing when it is not imported, with *error as above;
    //  - stageImport (any thread): the folder copied, or moved when it can be renamed, into
    //    a staging folder beside the boards that loading ignores (a scratch folder,
    //    CKScratchFolders.h), marked as an import under way (ImportUnderWayFileName, holding
    //    importMark(): before a copy begins, right after a move); false when the copy or the
    //    mark failed, leaving no staging folder (a moved folder goes back);
    //  - enterImport (main thread): the next board folder taken as the destination; false
    //    when the import ends here (*error as above);
    //  - placeImport (any thread): the staging folder renamed to the destination, only
    //    when whole, so that a start after a crash finds nothing or the whole board there;
    //  - loadImport (main thread): the board loaded from there, given fresh uuids and its
    //    document made; null when the import ends here;
    //  - writeImport (any thread): that document written, the mark removed (a mark that
    //    cannot go fails the import like the document), and the cache files' old names
    //    dropped (their new ones, when it could not be written);
    //  - endImport (main thread): the board, or null with *error when its document could
    //    not be written.
    // Folders left to remove (a failed copy, a moved source that was copied) go to
    // *leftovers: removing them is disk work for the caller's worker. Between the steps the
    // boards of the shell must not change (the shell refuses new, deleted and moved boards
    // while an import runs).
    static inline const QString ImportUnderWayFileName = QStringLiteral(".import under way");
    // What the mark holds: the source's name (the board's to be) and, on a line of its own,
    // the source's path, by which a start tells once of an import whatever it left.
    static QByteArray importMark(const QString& source);
    struct ImportPlan {
        QString source;
        QString staging;
        bool makeCopy = true;
        bool moved = false; // the source itself was renamed into the staging folder
        bool staged = false;
        int markFailure = 0; // errno of the mark that could not be written
        QString destination;
        std::size_t number = 0;
        bool placed = false;
        QString folderName;     // the source's name, the board's unless it holds its uuid
        bool named = false;     // every cache file got its new name
        QByteArray document;    // the document naming the new names
        int settingsFailure = 0; // errno of a sound's settings file written with the document
        ReplacedFiles replacedFiles;
        int writeFailure = 0; // errno of the document's write
        // What the copy left out for what it is (a named pipe...): its path in the board
        // folder, and why it is no file (RegularFile::whyNotRegular()).
        QHash<QString, QString> notCopied;
    };
    static std::optional<ImportPlan> planImport(const QString& path, bool makeCopy, Error* error);
    static bool stageImport(ImportPlan& plan);
    static bool enterImport(ImportPlan& plan, QStringList* leftovers, Error* error);
    static void placeImport(ImportPlan& plan);
    static std::shared_ptr<CKClipdeck> loadImport(ImportPlan& plan, QStringList* leftovers, Error* error);
    static void writeImport(ImportPlan& plan);
    static std::shared_ptr<CKClipdeck> endImport(const ImportPlan& plan, std::shared_ptr<CKClipdeck> clipdeck,
                                                 QStringList* leftovers, Error* error);
    // At start, before the boards load (CKClipdeckLeftovers.cpp): removes what runs that ended
    // abnormally left in the data folder: the exports' scratch folders, the staging folders
    // of imports cut short (scratch folders, and those of older versions, "Importing-" and a
    // UUID: a copy's source is where it was, an archive is there to import again), the board
    // folders of imports cut short after they were put in place (still marked), and the
    // temporaries of board
    // documents whose writes were cut short (CKFileWriter.h). A temporary that holds the only
    // whole copy (a board's first save, cut short) becomes the document. What exports cut
    // short left beside their targets is settled too (CKArchivePlacement.h). Answers a line
    // for the user for each: each board's save that did not finish, each import undone (its
    // subject the import's source), each export cut short. Nothing else in the data folder
    // is touched. (The effects presets' own are settled by their keeper, the unpacked
    // archives of the temporary folder by CKZipUnarchiver.)
    static QList<CKLeftover> removeLeftoversOfEarlierRuns();

private:
    // Reads the document of the folder into this (fresh) board; false, with *error set for a
    // damaged document, when there is nothing to load. The cache files found stray (gone to
    // the Trash) that no line of the board's message names go to *untoldStrays when given.
    bool loadFromFolder(const QString& folder, Error* error, QStringList* untoldStrays = nullptr);
    static std::shared_ptr<CKClipdeck> loadIndex(std::size_t index, bool asCopy, Error* error,
                                                 QStringList* untoldStrays = nullptr);
    // The board of folder N brought in from a folder of that name (its name without the
    // extension): the board takes it unless it holds the board's uuid, from the start of the
    // load, so that what the load tells names the board as the user will see it.
    static std::shared_ptr<CKClipdeck> loadImportedIndex(std::size_t index, const QString& folderName, Error* error,
                                                         const QHash<QString, QString>& notCopied = {});
    // The lines for the user that name the strays of this board's cache (names in "Cache")
    // gone to the Trash, one per kind of work that leaves such files, and one for the files
    // no work of the program's made (CKClipdeckLeftovers.cpp).
    QList<CKLeftover> strayLeftovers(const QStringList& strays) const;
    // What an import's mark says (empty where a mark holds nothing of it).
    struct ImportMark {
        QString name;
        QString source;
    };
    static ImportMark readImportMark(const QString& boardFolder);
    // The board name in the document at documentPath; nothing when it is no whole board
    // document (as a load checks it).
    static std::optional<QString> nameInDocument(const QString& documentPath);
    XMLElement documentElement();
    // The document's bytes (main thread); the sounds' edits go into their settings files
    // meanwhile, *settingsFailure the errno of one that could not be written (else 0).
    QByteArray documentData(int* settingsFailure);
    // Writes the document into folder (any thread); 0, or the errno of the failure.
    static int writeDocument(const QString& folder, const QByteArray& document);
    // The end of a save into folder that failed with that errno (0: it did not).
    bool endSave(const QString& folder, int failure, Error* error);
    // Moves every name in "Cache" holding ":" to its name with "-"; what no sound of the board
    // expects and kept does not hold goes to the Trash, on a worker (CKStrayFiles.h); a side
    // file set aside stays beside its sound. Answers the names (in "Cache") that go.
    QSet<QString> validateSounds(const QSet<QString>& kept);
    // What giveFilesTheDocumentsForms() left as it was: the cache's files that no load takes for
    // strays, and per file of the cache that goes as a stray, the line that tells why.
    struct FilesInOtherForms {
        QSet<QString> undecided;
        QHash<QString, QString> twins;
    };
    // Before the sounds take their files: a file the document names (a sound's audio, side
    // files or AAC copy) that the folder holds only under that name in another Unicode form
    // takes the document's form (CKFileNameForms.h). Where that match is not one to one the
    // files are left as they are (undecided) and the user is told; a file that is another form
    // of a name the document gives as it is (twins) goes as any stray, with its own line.
    FilesInOtherForms giveFilesTheDocumentsForms(const XMLElement& root, const QString& folder);
    // A sound being loaded takes its cache file: its own (fullCachePath()) when that is there,
    // else the file its document names (documentPath) when that lies in the cache, which then
    // takes the sound's own name (renames: file -> own file). When the sound's own file lies
    // outside the board's cache folder, or a sound loaded before has the file (owners: file
    // -> sound name), it is left out and the user told why.
    bool takeCacheFile(CKSoundCachedFileSource& sound, const QString& documentPath, QHash<QString, QString>* owners,
                       QList<QPair<QString, QString>>* renames);
    // Gives the files their sounds' own names (with their side files) and tells the user of
    // every sound that has no audio to play. Answers the files that could not be renamed,
    // which stay where they are.
    QSet<QString> giveSoundsTheirFiles(const QList<QPair<QString, QString>>& renames);
    void performSave();
    void cancelPerformSave();
    void addObservers();
    void removeObservers();
    void observeSound(CKSoundSource* sound);
    void stopObservingSound(CKSoundSource* sound);
    void soundImportingChanged(CKSoundSource* sound);
    void postCellNotification(const QString& name, std::size_t index, const std::shared_ptr<CKSoundSource>& sound);
    // Export steps (export thread). exportSound() answers false for a failed step, and true
    // with *leftOut set for a sound whose audio could not be read.
    bool exportSound(CKSoundCachedFileSource& sound, const QString& copyFolder, OSStatus* failedStep,
                     QString* leftOut);
    // Renders the AAC copy of source into folder on the main thread and waits for it; the
    // path written, relative to the copy folder ("Prerendered/..."), or empty.
    QString prerender(const QString& source, const QVariantMap& settings, const QString& folder);
    bool zipCopyFolder(const QString& copyFolder, const QString& archive, Error* error);
    bool endExport(bool finished, const QString& scratch, Error failure, Error* error);
    void tellExportDelegate(const std::function<void(CKClipdeckExportDelegate*)>& call);

    std::vector<std::shared_ptr<CKSoundSource>> mSounds;
    std::size_t mNumberOfRows = kDefaultRows;
    std::size_t mNumberOfColumns = kDefaultColumns;
    std::size_t mBoardIndex = 0;
    QString mName;
    std::atomic<bool> mDisableSaving{false};
    bool mIsDeleted = false;
    std::atomic<bool> mNeedsSave{false};
    QString mUuid;
    bool mPrerendered = false;
    bool mIsPreImporting = false;
    bool mIsCopy = false;
    // The folder name a board being brought in takes (loadImportedIndex()).
    QString mNameOnImport;
    // What the copy of a board being brought in left out, told for what it is where a sound
    // names it (loadImportedIndex()).
    QHash<QString, QString> mNotCopiedOnImport;
    bool mDidAddObservers = false;
    // Export state.
    std::atomic<std::size_t> mExportSoundIndex{0};
    std::atomic<std::size_t> mExportSoundCount{0};
    std::atomic<CKClipdeckExportDelegate*> mExportDelegate{nullptr};
    std::atomic<bool> mExportShouldCancel{false};
    std::atomic<float> mRenderProgress{0.0f};
    // The sounds the running export left out: their cells (which its document then skips)
    // and the lines naming them (export thread; read once it has ended).
    std::vector<bool> mLeftOutOfExport;
    QStringList mExportLeftOut;
    // The editor rendering the current AAC copy (main thread only).
    ZEPAudioFileEditor* mExportingEditor = nullptr;
    std::mutex mZipperLock;
    std::shared_ptr<ZEPZipper> mZipper;
    // isImporting() as last announced.
    bool mWasImporting = false;
    Error mSaveFailure;
    // The errno of the save failure last told to the shell (0: none since the last save).
    qint64 mToldSaveFailureCode = 0;
    Timer mSaveTimer;
};
