#include "clipdeck/CKWorkNotes.h"

#include "clipdeck/CKFileWriter.h"
#include "platform/FoundationExtensions.h"
#include "platform/PropertyList.h"
#include "platform/StandardPaths.h"

#include <QDir>
#include <QFile>

#include <cerrno>

namespace CKWorkNotes {
namespace {

const QString kNoteExtension = QStringLiteral(".plist");
// A note holds a kind and a few paths: anything larger is no note of ours.
constexpr qint64 kMaximumNoteSize = 64 << 10;

QString folder() { return StandardPaths::applicationSupportFolder() + "/" + FolderName; }

int writeNote(const QString& path, const QVariantMap& values)
{
    const std::optional<QByteArray> data = PropertyList::serialize(values, PropertyList::Format::XML);
    if (!data)
        return EINVAL;
    // Flushed: after a power cut the note must still be there if what it notes is.
    return CKFileWriter::writeAtomically(path, *data, CKFileWriter::Flush::ToDisk);
}

} // namespace

QString write(const QVariantMap& values, int* failure)
{
    const QString path = folder() + "/" + stringWithNewUUID() + kNoteExtension;
    *failure = CKFileWriter::makeFolder(folder());
    if (*failure == 0)
        *failure = writeNote(path, values);
    return *failure == 0 ? path : QString();
}

int rewrite(const QString& note, const QVariantMap& values) { return writeNote(note, values); }

void remove(const QString& note)
{
    if (!note.isEmpty())
        QFile::remove(note);
}

QList<Note> notes(const QString& kind)
{
    QList<Note> found;
    const QDir notesFolder(folder());
    for (const QString& name : notesFolder.entryList({"*" + kNoteExtension}, QDir::Files | QDir::Hidden)) {
        const std::optional<QVariant> read =
            PropertyList::readFromFile(notesFolder.filePath(name), nullptr, kMaximumNoteSize);
        const QVariantMap values = read ? read->toMap() : QVariantMap();
        if (values.value(KindKey).toString() == kind)
            found.append({notesFolder.filePath(name), values});
    }
    return found;
}

void removeDamaged()
{
    const QDir notesFolder(folder());
    for (const QString& name : notesFolder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const std::optional<QVariant> read =
            name.endsWith(kNoteExtension)
                ? PropertyList::readFromFile(notesFolder.filePath(name), nullptr, kMaximumNoteSize)
                : std::nullopt;
        if (!read || read->toMap().value(KindKey).toString().isEmpty())
            QFile::remove(notesFolder.filePath(name));
    }
}

} // namespace CKWorkNotes
