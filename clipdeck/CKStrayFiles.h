#pragma once
// Moves the stray files of boards' cache folders (what no sound of its board names) to the
// Trash on a worker of its own. A board brought in with thousands of them (an archive's
// stray entries) then loads without holding the main thread, which delivers the presses,
// while they go one by one.
//
// The strays are taken relative to their board's folder: a board folder renamed meanwhile
// (boards renumbered or reordered) is followed, and the strays of one deleted are dropped,
// so that no file of another board ever goes in their place. What is still queued when the
// program ends stays, and is found stray again at the next load.
//
// Each stray is renamed into the Trash through a handle on its board's folder, which follows
// that folder's renames: a path that names another board's folder by then is never used.
//
// Threads: main thread, but for the moves themselves. folderMoved() never waits for the disk:
// the lock it shares with the moves is held only while a folder's path is read or changed.

#include <QString>
#include <QStringList>

namespace CKStrayFiles {

// Queues the files at those paths below folder (relative to it) for the Trash. Folders among
// them go with everything in them, one file at a time; the folders themselves stay.
void moveToTrash(const QString& folder, const QStringList& relativePaths);
// Right after the folder from (a board's) was renamed to to (empty: it went): the strays
// queued below it follow it (or are dropped).
void folderMoved(const QString& from, const QString& to);
// Returns once every stray queued so far has been dealt with (tests and benchmarks).
void waitUntilDone();

} // namespace CKStrayFiles
