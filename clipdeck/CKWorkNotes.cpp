#include "clipdeck/CKWorkNotes.h"

#include "clipdeck/CKFileWriter.h"
#include "platform/FileTree.h"
#include "platform/FoundationExtensions.h"
#include "platform/PropertyList.h"
#include "platform/StandardPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <functional>

namespace CKWorkNotes {
namespace {

const QString kNoteExtension = QStringLiteral(".plist");
// A note holds a kind and a few paths: anything larger is no note of ours.
constexpr qint64 kMaximumNoteSize = 64 << 10;
// Where versions before this one kept their notes. A user may name a folder so: only the
// notes themselves ("<UUID>.plist" holding a kind) are read and removed there, nothing else.
const QString kOlderFolderName = QStringLiteral("Under way");
// How often a write makes the folder again when it went between its making and the write
// (the last note of another work removed on another thread).
constexpr int kWriteAttempts = 3;

QString folder() { return StandardPaths::applicationSupportFolder() + "/" + FolderName; }
QString olderFolder() { return StandardPaths::applicationSupportFolder() + "/" + kOlderFolderName; }

int writeNote(const QString& path, const QVariantMap& values)
{
    const std::optional<QByteArray> data = PropertyList::serialize(values, PropertyList::Format::XML);
    if (!data)
        return EINVAL;
    // Flushed: after a power cut the note must still be there if what it notes is.
    return CKFileWriter::writeAtomically(path, *data, CKFileWriter::Flush::ToDisk);
}

QVariantMap readNote(const QString& path)
{
    const std::optional<QVariant> read = PropertyList::readFromFile(path, nullptr, kMaximumNoteSize);
    return read ? read->toMap() : QVariantMap();
}

bool isNoteName(const QString& name) { return name.endsWith(kNoteExtension); }
bool isOlderNoteName(const QString& name)
{
    return isNoteName(name) && isUUIDString(QStringView(name).chopped(kNoteExtension.size()));
}

} // namespace

QString write(const QVariantMap& values, int* failure)
{
    const QString path = folder() + "/" + stringWithNewUUID() + kNoteExtension;
    for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
        *failure = CKFileWriter::makeFolder(folder());
        if (*failure == 0)
            *failure = writeNote(path, values);
        if (*failure != ENOENT)
            break;
    }
    return *failure == 0 ? path : QString();
}

int rewrite(const QString& note, const QVariantMap& values) { return writeNote(note, values); }

void remove(const QString& note)
{
    if (note.isEmpty())
        return;
    QFile::remove(note);
    // The folder goes with its last note (rmdir leaves a folder that holds anything).
    QDir().rmdir(QFileInfo(note).absolutePath());
}

QList<Note> notes(const QString& kind)
{
    QList<Note> found;
    const auto readIn = [&](const QString& path, const std::function<bool(const QString&)>& isNote) {
        const QDir notesFolder(path);
        for (const QString& name : notesFolder.entryList({"*" + kNoteExtension}, QDir::Files | QDir::Hidden)) {
            if (!isNote(name))
                continue;
            const QVariantMap values = readNote(notesFolder.filePath(name));
            if (values.value(KindKey).toString() == kind)
                found.append({notesFolder.filePath(name), values});
        }
    };
    readIn(folder(), isNoteName);
    readIn(olderFolder(), isOlderNoteName);
    return found;
}

void removeDamaged()
{
    // A link in the folder's place leads to a folder that is not ours: nothing in it goes.
    if (FileTree::isLink(folder()))
        return;
    const QDir notesFolder(folder());
    for (const QString& name : notesFolder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!isNoteName(name) || readNote(notesFolder.filePath(name)).value(KindKey).toString().isEmpty())
            QFile::remove(notesFolder.filePath(name));
    }
    // The folder goes once it holds nothing. One of the older name is a user's as much as
    // ours: it goes only with the last note of ours it held (remove()).
    QDir().rmdir(folder());
}

} // namespace CKWorkNotes
