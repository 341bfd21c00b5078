#pragma once
// The names of the program's scratch folders: ".clipdeck-<purpose>-<UUID>", hidden, with a
// fixed marker and a new UUID each time, so that no folder a user names is ever taken for
// one. What a run that ended in the middle of its work left under these names is removed at
// the next start; nothing else in the folders they stand in is.
//
// Any thread; no state.

#include <QString>
#include <QStringList>

namespace CKScratchFolders {

// An export's copy of its board, zipped from there (in the boards folder).
inline const QString Export = QStringLiteral("export");
// An import's copy of a board folder until it takes a board's name (in the boards folder).
inline const QString Import = QStringLiteral("import");
// An archive being unpacked (in the system's temporary folder).
inline const QString Unpacking = QStringLiteral("unpacking");

// A new name for a scratch folder of that purpose.
QString newName(const QString& purpose);
// Whether name is one newName(purpose) makes.
bool isNameOf(const QString& purpose, const QString& name);
// The names of the scratch folders of that purpose in folder: folders of this user's, not
// links.
QStringList foldersIn(const QString& folder, const QString& purpose);

} // namespace CKScratchFolders
