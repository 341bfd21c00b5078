#pragma once
// Brings board folders in as new boards without holding up the main thread: one folder after
// another, each planned on the main thread, copied (or moved) into its staging folder and
// renamed into place on a worker, loaded on the main thread, its document written on the
// worker (CKClipdeck's import steps), and what is left to remove removed on the worker again.
// The main thread only ever does the quick steps and never waits on the disk for a write, so
// key and MIDI presses are answered while a large board is copied or the disk is busy.
//
// Each folder ends in one call of the completion, on the main thread: the board (to insert)
// or null, with the error to present (no error: kMaximumClipdecks boards exist already).
// A folder brought in by a move (an unpacked archive) is gone by then, whatever happened.
//
// Threads: main thread. Destroying the importer drops the folders still waiting and waits
// for the worker's current step; a staging folder it leaves is removed at the next start, and
// so is a board folder it has put in place but not finished (CKClipdeck's import steps), and
// an unpacked archive it was to move in (CKZipUnarchiver).

#include "clipdeck/CKClipdeck.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>

class OperationQueue;

class CKClipdeckFolderImporter {
public:
    using Completion = std::function<void(const QString& path, const std::shared_ptr<CKClipdeck>& clipdeck,
                                          const Error& error)>;

    // done hears every folder's end; idle, when the last folder queued has ended.
    CKClipdeckFolderImporter(Completion done, std::function<void()> idle);
    ~CKClipdeckFolderImporter();
    CKClipdeckFolderImporter(const CKClipdeckFolderImporter&) = delete;
    CKClipdeckFolderImporter& operator=(const CKClipdeckFolderImporter&) = delete;

    // Queues the folder: copied (makeCopy) or moved in, as CKClipdeck::importClipdeckAtPath.
    void importFolder(const QString& path, bool makeCopy);
    // A folder is waiting or being brought in.
    bool isBusy() const { return busy_; }

private:
    struct Request {
        QString path;
        bool makeCopy;
    };
    void beginNext();
    // The board loaded from the staged folder once it is in place, its document then
    // written on the worker.
    void load(const Request& request, const std::shared_ptr<CKClipdeck::ImportPlan>& step);
    // Tells the folder's end once its leftovers are removed, then begins the next.
    void end(const Request& request, const std::shared_ptr<CKClipdeck>& clipdeck, const Error& error,
             QStringList leftovers);
    // work on the worker, then `then` on the main thread unless the importer has gone.
    void onWorker(std::function<void()> work, std::function<void()> then);

    Completion done_;
    std::function<void()> idle_;
    std::deque<Request> waiting_;
    // The board of the current folder while its document is written: held here, not by the
    // worker's step, so that it goes on the main thread.
    std::shared_ptr<CKClipdeck> loaded_;
    bool busy_ = false;
    // Posted steps hold this, not the importer: it is reset when the importer goes.
    std::shared_ptr<CKClipdeckFolderImporter*> self_;
    std::unique_ptr<OperationQueue> worker_;
};
