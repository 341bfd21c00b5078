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
// ".<target's name>.clipdeck-write-XXXXXX" (six letters or digits). Where the whole would pass
// the file system's limit, the target's name is cut, and the temporary holds the whole name in
// an extended attribute of its own ("user.clipdeck.target"), by which a settling finds its
// target all the same (on a file system without extended attributes it cannot: such a
// temporary stays as it is). The folders written into are also the user's (the preferences, a
// board's folder, the presets), and a copy the user keeps there ("Contents.xml.backup",
// "….plist.before") is never taken for one.
//
// A write that the program's end cut short (a crash or a kill before its rename) leaves its
// temporary beside the target, complete or not; at start they are settled by
// settleTemporaries(), which only ever looks at names of that form, and only at regular files:
// anything else under such a name (a named pipe) is never opened, but set aside and told
// (platform/OwnFile.h). (Older versions named them "<target's name>.XXXXXX", which a user's
// "X.backup" matches too: such names are left alone.) A write holds a lock on its temporary
// (flock) until it is done, and a settling leaves a locked temporary alone: another process
// writing into the folder (the running program, while a second start hands its files over)
// keeps its write. A temporary never replaces a file: one that appeared at the target
// meanwhile stays, and the temporary goes.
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

// The name of the target whose temporary is named name, as the name shows it (cut, for a long
// one); nothing when name is no temporary of a write.
std::optional<QString> targetOfTemporary(const QString& name);
// The name of the target of the temporary at path, whole: the one it holds where its own name
// had to be cut; nothing when path is no temporary of a write.
std::optional<QString> targetOfTemporaryAt(const QString& path);

// The targets in folder (their whole names) that have temporaries beside them, the target's
// name ending in suffix (empty: any).
QStringList targetsWithTemporaries(const QString& folder, const QString& suffix = {});

// The temporaries in folder whose target cannot be known: their own name had to be cut, and
// the file system kept no whole name with them (it keeps no extended attributes). No settling
// finds them: they are the caller's to tell. Regular files only; not one a write holds.
QStringList temporariesWithoutTarget(const QString& folder);

// The temporaries of target's writes that are there, regular files, newest first.
QStringList temporariesOf(const QString& target);

// What a settling came to.
enum class Settled {
    Nothing, // no temporary, or only ones a write holds
    PutBack, // there was no target: the newest whole temporary became it (the others went)
    Dropped, // the temporaries went; the target is as it was
    Lost,    // the temporaries went, none was whole, and there is no target
    Kept,    // there is no target, and the newest whole temporary could not take its name: it
             // stays for a later start (the others went)
};
struct Settling {
    Settled outcome = Settled::Nothing;
    // Kept: the temporary that stays, and the errno of the rename that failed.
    QString kept;
    int keptError = 0;
};
// When the target is there, its temporaries go. When it is not, the newest temporary that
// isWhole accepts becomes the target, and the others go.
Settling settleTemporaries(const QString& target, const std::function<bool(const QString& temporary)>& isWhole);

// The file path names once its symbolic links are followed (a link's relative target taken
// from the link's folder): path itself when it is no link, the last link's target when that
// is missing. Writes that must keep a link a link (a preferences file kept in a folder of the
// user's own) replace the file it leads to.
QString linkedFile(const QString& path);

} // namespace AtomicFile
