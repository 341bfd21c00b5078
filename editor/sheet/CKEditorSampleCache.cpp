/*
 * Stores per-track data as a keyed archive and reads it back, giving no cache rather than a
 * partial one when anything does not fit.
 */
#include "editor/sheet/CKEditorSampleCache.h"

#include "clipdeck/CKSoundSideFiles.h"
#include "platform/KeyedArchive.h"

#include <QFileInfo>
#include <QVariantList>

namespace CKEditorSampleCache {

std::optional<QList<QByteArray>> read(const QString& path)
{
    if (!QFileInfo::exists(path))
        return std::nullopt;
    const std::optional<QVariant> root =
        KeyedArchive::unarchiveObjectWithFile(path, nullptr, CKSoundSideFiles::kMaximumSamplesFileSize);
    if (!root || root->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<QByteArray> tracks;
    for (const QVariant& element : root->toList()) {
        // One element of another type rejects the whole file, since dropping it would shift the
        // later tracks out of their places.
        if (element.typeId() != QMetaType::QByteArray)
            return std::nullopt;
        tracks << element.toByteArray();
    }
    // An empty list reads as no cache, so what write() stores for no tracks does not come back as
    // a list.
    if (tracks.isEmpty())
        return std::nullopt;
    return tracks;
}

bool write(const QString& path, const QList<QByteArray>& tracks, Error* error)
{
    QVariantList root;
    for (const QByteArray& track : tracks)
        root << track;
    return KeyedArchive::archiveRootObjectToFile(root, path, error);
}

} // namespace CKEditorSampleCache
