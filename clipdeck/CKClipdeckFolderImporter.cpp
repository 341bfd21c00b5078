/*
 * Runs each folder's import as a chain of callbacks: beginNext plans and stages, load loads and
 * writes, and end reports and calls beginNext again. The steps pass their results on in one shared
 * ImportPlan, which the worker and the main thread touch in turn, so it has no lock. A failed
 * folder leaves through end as a finished one does, so the queue goes on after it.
 */
#include "clipdeck/CKClipdeckFolderImporter.h"

#include "clipdeck/CKZipUnarchiver.h"

#include "platform/FileTree.h"
#include "platform/MainThread.h"
#include "platform/OperationQueue.h"

#include <QDir>

#include <utility>

CKClipdeckFolderImporter::CKClipdeckFolderImporter(Completion done, std::function<void()> idle)
    : done_(std::move(done)), idle_(std::move(idle)), self_(std::make_shared<CKClipdeckFolderImporter*>(this)),
      worker_(std::make_unique<OperationQueue>(QStringLiteral("board import")))
{
}

// self_ is cleared before the wait, so a follow-up posted by the step that is finishing finds no
// importer to call.
CKClipdeckFolderImporter::~CKClipdeckFolderImporter()
{
    *self_ = nullptr;
    worker_.reset(); // waits for the step running
}

void CKClipdeckFolderImporter::importFolder(const QString& path, bool makeCopy)
{
    // With nothing under way, beginNext runs inside this call, so a copy that planImport refuses
    // is reported to done_ before importFolder returns.
    waiting_.push_back({path, makeCopy});
    if (!busy_)
        beginNext();
}

void CKClipdeckFolderImporter::onWorker(std::function<void()> work, std::function<void()> then)
{
    worker_->addOperationWithBlock([self = std::weak_ptr(self_), work = std::move(work), then = std::move(then)] {
        work();
        // The check runs on the main thread, where the importer is destroyed, so the importer
        // cannot go between the check and then().
        mainthread::post([self, then] {
            if (const auto alive = self.lock(); alive && *alive)
                then();
        });
    });
}

void CKClipdeckFolderImporter::beginNext()
{
    if (waiting_.empty()) {
        // Cleared before idle_ is called, so that a folder queued from there starts at once.
        busy_ = false;
        if (idle_)
            idle_();
        return;
    }
    busy_ = true;
    const Request request = waiting_.front();
    waiting_.pop_front();
    Error error;
    std::optional<CKClipdeck::ImportPlan> plan = CKClipdeck::planImport(request.path, request.makeCopy, &error);
    if (!plan) {
        end(request, nullptr, error, {});
        return;
    }
    // The steps' disk work runs on the worker; the main thread only checks and loads between.
    auto step = std::make_shared<CKClipdeck::ImportPlan>(std::move(*plan));
    // A false result is not handled here: enterImport reads staged and turns it into the error and
    // the leftovers.
    onWorker([step] { step->staged = CKClipdeck::stageImport(*step); },
             [this, request, step] {
                 QStringList leftovers;
                 Error failure;
                 if (!CKClipdeck::enterImport(*step, &leftovers, &failure)) {
                     end(request, nullptr, failure, leftovers);
                     return;
                 }
                 onWorker([step] { CKClipdeck::placeImport(*step); }, [this, request, step] { load(request, step); });
             });
}

void CKClipdeckFolderImporter::load(const Request& request, const std::shared_ptr<CKClipdeck::ImportPlan>& step)
{
    QStringList leftovers;
    Error failure;
    loaded_ = CKClipdeck::loadImport(*step, &leftovers, &failure);
    if (!loaded_) {
        end(request, nullptr, failure, leftovers);
        return;
    }
    onWorker([step] { CKClipdeck::writeImport(*step); },
             [this, request, step] {
                 QStringList leftovers;
                 Error failure;
                 const std::shared_ptr<CKClipdeck> clipdeck =
                     CKClipdeck::endImport(*step, std::exchange(loaded_, nullptr), &leftovers, &failure);
                 end(request, clipdeck, failure, leftovers);
             });
}

void CKClipdeckFolderImporter::end(const Request& request, const std::shared_ptr<CKClipdeck>& clipdeck,
                                   const Error& error, QStringList leftovers)
{
    const auto tell = [this, request, clipdeck, error] {
        if (done_)
            done_(request.path, clipdeck, error);
        beginNext();
    };
    // A folder brought in by a move (an unpacked archive) leaves nothing behind, whatever
    // happened to it, not even its note.
    const bool moved = !request.makeCopy;
    // Leftovers come with a success too: a move that had to copy lists its source. A move refused
    // by planImport has none, yet still needs the worker for its unpacked folder.
    if (leftovers.isEmpty() && !moved) {
        tell();
        return;
    }
    onWorker(
        [leftovers, moved, path = request.path] {
            for (const QString& folder : leftovers)
                FileTree::remove(folder);
            if (moved)
                CKZipUnarchiver::removeUnpackedFolder(path);
        },
        tell);
}
