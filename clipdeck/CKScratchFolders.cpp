/*
 * One prefix per purpose serves to make, recognise and list names, so the listing finds what
 * newName() made.
 */
#include "clipdeck/CKScratchFolders.h"

#include "platform/FoundationExtensions.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace CKScratchFolders {
namespace {

QString prefixOf(const QString& purpose) { return QStringLiteral(".clipdeck-%1-").arg(purpose); }

} // namespace

QString newName(const QString& purpose) { return prefixOf(purpose) + stringWithNewUUID(); }

bool isNameOf(const QString& purpose, const QString& name)
{
    const QString prefix = prefixOf(purpose);
    // For "export", ".clipdeck-export-old" has the prefix but is refused, as "old" is no UUID.
    return name.startsWith(prefix) && isUUIDString(QStringView(name).mid(prefix.size()));
}

QStringList foldersIn(const QString& folder, const QString& purpose)
{
    QStringList names;
    // Without QDir::Hidden the leading dot would keep these folders out; a missing folder gives an
    // empty list.
    const QFileInfoList items = QDir(folder).entryInfoList({prefixOf(purpose) + "*"},
                                                           QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo& item : items) {
        // The wildcard above accepts any ending, hence the stricter name check.
        if (isNameOf(purpose, item.fileName()) && item.ownerId() == ::geteuid())
            names << item.fileName();
    }
    return names;
}

} // namespace CKScratchFolders
