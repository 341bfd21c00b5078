#include "clipdeck/CKStrayFiles.h"

#include "platform/OperationQueue.h"
#include "platform/StandardPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The strays of one board's load; folder follows its board's renames (empty: it went).
struct Batch {
    QString folder;
};

struct Strays {
    Strays() : queue(QStringLiteral("stray files")) { queue.setThreadPriority(0.25f); }
    std::mutex lock;
    std::vector<std::shared_ptr<Batch>> batches; // those with moves still queued
    OperationQueue queue;
};

Strays& strays()
{
    // Never freed: its worker may still move files when the program ends.
    static auto* shared = new Strays;
    return *shared;
}

// Moves the file at the path below the batch's folder to the Trash, unless the board went.
void moveOne(const std::shared_ptr<Batch>& batch, const QString& relativePath)
{
    std::lock_guard guard(strays().lock);
    if (batch->folder.isEmpty())
        return;
    const QString path = batch->folder + "/" + relativePath;
    if (!StandardPaths::movePathToTrash(path))
        qWarning("Could not move the stray file %s to the Trash", qPrintable(path));
}

// The files below the folder at the path below the batch's folder, relative to that.
QStringList filesBelow(const std::shared_ptr<Batch>& batch, const QString& relativeFolder)
{
    QString folder;
    {
        std::lock_guard guard(strays().lock);
        folder = batch->folder;
    }
    QStringList files;
    if (folder.isEmpty())
        return files;
    QDirIterator it(folder + "/" + relativeFolder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(relativeFolder + "/" + QDir(folder + "/" + relativeFolder).relativeFilePath(it.next()));
    return files;
}

} // namespace

namespace CKStrayFiles {

void moveToTrash(const QString& folder, const QStringList& relativePaths)
{
    if (relativePaths.isEmpty())
        return;
    qWarning("Moving %lld stray files of %s to the Trash", qlonglong(relativePaths.size()), qPrintable(folder));
    auto batch = std::make_shared<Batch>(Batch{QDir::cleanPath(folder)});
    {
        std::lock_guard guard(strays().lock);
        strays().batches.push_back(batch);
    }
    strays().queue.addOperationWithBlock([batch, relativePaths] {
        for (const QString& relativePath : relativePaths) {
            QString folderNow;
            {
                std::lock_guard guard(strays().lock);
                folderNow = batch->folder;
            }
            if (folderNow.isEmpty())
                break;
            const QFileInfo info(folderNow + "/" + relativePath);
            if (info.isDir() && !info.isSymLink()) {
                for (const QString& file : filesBelow(batch, relativePath))
                    moveOne(batch, file);
            } else {
                moveOne(batch, relativePath);
            }
        }
        std::lock_guard guard(strays().lock);
        std::erase(strays().batches, batch);
    });
}

void folderMoved(const QString& from, const QString& to)
{
    const QString moved = QDir::cleanPath(from);
    std::lock_guard guard(strays().lock);
    for (const std::shared_ptr<Batch>& batch : strays().batches) {
        if (batch->folder != moved && !batch->folder.startsWith(moved + u'/'))
            continue;
        batch->folder = to.isEmpty() ? QString() : QDir::cleanPath(to) + batch->folder.mid(moved.size());
    }
}

void waitUntilDone() { strays().queue.waitUntilAllOperationsAreFinished(); }

} // namespace CKStrayFiles
