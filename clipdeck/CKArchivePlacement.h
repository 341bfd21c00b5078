#pragma once
// Puts a finished board archive at the user's target, the last step of an export, so that the
// target's folder holds the old file or the new one at every moment; and, at the next start,
// settles what a placement that the program's end cut short left there.
//
// What a placement keeps beside its target until the archive has taken the target's name:
// the archive copied there, ".<name>.<12 hex digits>.part", and, while it replaces a file, the
// old file under a second name, ".<name>.<12 hex digits>.replaced/<name>", which goes to the
// Trash once the new archive is in place. The folder is the user's: nothing else in it is
// ever touched.
//
// A placement is noted (CKWorkNotes) from its making to its end, whatever the export does in
// between, so that the next start finds those names wherever the user exported to. What a
// run before these notes left goes at the next placement into that folder.
//
// Threads: the export's thread (one placement at a time); settleCutShort() at start, before
// any export.

#include "platform/Error.h"

#include <QString>
#include <QStringList>

#include <atomic>

class CKArchivePlacement {
public:
    // A placement at target, noted at once; the note goes with the placement.
    explicit CKArchivePlacement(const QString& target);
    ~CKArchivePlacement();
    CKArchivePlacement(const CKArchivePlacement&) = delete;
    CKArchivePlacement& operator=(const CKArchivePlacement&) = delete;

    // The error of a note that could not be written (nothing may be placed without it), or
    // none.
    Error noteFailure() const { return noteFailure_; }
    // Copies the archive beside the target, then renames it onto the target in one step. An
    // old file gets a second name first (a hard link) and goes to the Trash once the new
    // archive is in place; where the file system has no hard links, the old file goes to the
    // Trash just before the rename. On failure (*error) or a cancel seen before the rename
    // (*wasCancelled) the copy goes and an existing target stays as it was (or, in the
    // Trash, is said to be there).
    bool place(const QString& archive, const std::atomic<bool>& cancelled, bool* wasCancelled, Error* error);

    // At start: what placements cut short left beside their targets is settled. A copy that
    // is whole, whose target is missing (the first export to that name, or an old file
    // already in the Trash), takes the target's name; any other copy goes; an old file's
    // second name goes when the old file is still at the target, else the old file goes to
    // the Trash, as its export would have put it there. One line for the user per export cut
    // short. A note whose folder is missing now (a card taken out) waits for a later start.
    static QStringList settleCutShort();

private:
    QString target_;
    // The temporaries' names without their endings: "<folder>/.<name>.<12 hex digits>".
    QString stem_;
    QString note_;
    Error noteFailure_;
};
