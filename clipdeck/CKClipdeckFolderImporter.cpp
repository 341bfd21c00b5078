#include "clipdeck/CKClipdeckFolderImporter.h"

#include "platform/MainThread.h"
#include "platform/OperationQueue.h"

#include <QDir>
#include <QFileInfo>

CKClipdeckFolderImporter::CKClipdeckFolderImporter(Completion done, std::function<void()> idle)
    : done_(std::move(done)), idle_(std::move(idle)), self_(std::make_shared<CKClipdeckFolderImporter*>(this)),
      worker_(std::make_unique<OperationQueue>(QStringLiteral("board import")))
{
}

CKClipdeckFolderImporter::~CKClipdeckFolderImporter()
{
    *self_ = nullptr;
    worker_.reset(); // waits for the step running
}

void CKClipdeckFolderImporter::importFolder(const QString& path, bool makeCopy)
{
    waiting_.push_back({path, makeCopy});
    if (!busy_)
        beginNext();
}

void CKClipdeckFolderImporter::onWorker(std::function<void()> work, std::function<void()> then)
{
    worker_->addOperationWithBlock([self = std::weak_ptr(self_), work = std::move(work), then = std::move(then)] {
        work();
        mainthread::post([self, then] {
            if (const auto alive = self.lock(); alive && *alive)
                then();
        });
    });
}

void CKClipdeckFolderImporter::beginNext()
{
    if (waiting_.empty()) {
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
    auto staging = std::make_shared<std::pair<CKClipdeck::ImportPlan, bool>>(*plan, false);
    onWorker([staging] { staging->second = CKClipdeck::stageImport(staging->first); },
             [this, request, staging] {
                 QStringList leftovers;
                 Error failure;
                 const std::shared_ptr<CKClipdeck> clipdeck =
                     CKClipdeck::finishImport(staging->first, staging->second, &leftovers, &failure);
                 end(request, clipdeck, failure, leftovers);
             });
}

void CKClipdeckFolderImporter::end(const Request& request, const std::shared_ptr<CKClipdeck>& clipdeck,
                                   const Error& error, QStringList leftovers)
{
    // A folder brought in by a move leaves nothing behind, whatever happened to it.
    if (!request.makeCopy && QFileInfo::exists(request.path))
        leftovers.append(request.path);
    const auto tell = [this, request, clipdeck, error] {
        if (done_)
            done_(request.path, clipdeck, error);
        beginNext();
    };
    if (leftovers.isEmpty()) {
        tell();
        return;
    }
    onWorker(
        [leftovers] {
            for (const QString& folder : leftovers)
                QDir(folder).removeRecursively();
        },
        tell);
}
