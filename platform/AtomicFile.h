#pragma once
// Files replaced whole, so that a failure is never silent and never costs what was on disk:
// the bytes go to a temporary file beside the target, are flushed to the disk when asked, and
// only then is the temporary renamed to the target. On any failure the temporary is removed,
// a previous file at the target stays as it was, and the cause is answered as an errno
// (ENOSPC for a full disk, EROFS or EACCES for a folder that cannot be written, ENOTDIR when
// a plain file stands where a folder should be, ...). The file replaced
// is let go on a thread of its own, which waits for the disk to free its blocks where the
// disk is mounted to discard them: the caller does not.
//
// A temporary is hidden and carries a marker no name of the user's has:
// ".<target's name>.clipdeck-write-XXXXXX" (six letters or digits; the target's name cut
// where the whole would pass the file system's limit). The folders written into are also the
// user's (the preferences, a board's folder, the presets), and a copy the user keeps there
// ("Contents.xml.backup", "….plist.before") is never taken for one.
//
// A write that the program's end cut short (a crash or a kill before its rename) leaves its
// temporary beside the target, complete or not; at start they are settled by
// settleTemporaries(), which only ever looks at names of that form. (Older versions named
// them "<target's name>.XXXXXX", which a user's "X.backup" matches too: such names are left
// alone.) A write holds a lock on its temporary (flock) until it is done, and a settling
// leaves a locked temporary alone: another process writing into the folder (the running
// program, while a second start hands its files over) keeps its write.
//
// Any thread; blocking.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>

namespace AtomicFile {

// Writes all of bytes to fd, through interruptions; 0, or the errno of the failure.
int writeAll(int fd, const char* bytes, std::size_t size);

// Runs fill on a new temporary beside path (0, or the errno of its failure), flushes it to
// the disk when asked and renames it to path; 0, or the errno of the failure.
int replace(const QString& path, bool flush, const std::function<int(int fd)>& fill);

// Writes data to path that way.
int write(const QString& path, const QByteArray& data, bool flush);

// The name of the target whose temporary is named name (cut as the temporary's is, for a
// long one); nothing when name is no temporary of a write.
std::optional<QString> targetOfTemporary(const QString& name);

// The targets in folder that have temporaries beside them, the target's name ending in
// suffix (empty: any).
QStringList targetsWithTemporaries(const QString& folder, const QString& suffix = {});

// What a settling came to.
enum class Settled {
    Nothing, // no temporary, or only ones a write holds
    PutBack, // there was no target: the newest whole temporary became it (the others went)
    Dropped, // the temporaries went; the target is as it was
    Lost,    // the temporaries went, none was whole, and there is no target
};
// When the target is there, its temporaries go. When it is not, the newest temporary that
// isWhole accepts becomes the target, and the others go.
Settled settleTemporaries(const QString& target, const std::function<bool(const QString& temporary)>& isWhole);

} // namespace AtomicFile
