#pragma once
// What a path named to the program as sounds brings in (a drop, the sound panel, the command
// line, a later start's hand-over): the file itself, or every file in a folder and the
// folders below it. The walk only looks, it never opens: what is no regular file (a named
// pipe, a socket, a device, or a link to one) is answered apart, for what it is, as are
// folders below that hold nothing and names that are no UTF-8 (FileNameBytes), which no
// import can open. Links to folders are not followed.
//
// Any thread; it reads the folders at once.

#include "platform/RegularFile.h"

#include <QList>
#include <QPair>
#include <QStringList>

namespace CKFilesToImport {

struct Found {
    // Regular files (and links to them), sorted.
    QStringList files;
    // Named pipes, sockets, devices and links to them, sorted, with what each is.
    QList<QPair<QString, RegularFile::Kind>> notRegular;
    // Folders below the one named that hold nothing at all, sorted.
    QStringList emptyFolders;
    // Names that are no UTF-8 (decoded by FileNameBytes), sorted.
    QStringList notUTF8;
    // What was gone when the walk looked at it (the path named, or a file of its folder
    // removed since the folder was listed), sorted: the import names it as gone.
    QStringList missing;

    // The folder walked (absolute); empty where the path named no folder.
    QString folder;

    bool isEmpty() const { return files.isEmpty() && notRegular.isEmpty() && notUTF8.isEmpty() && missing.isEmpty(); }
    // Everything found, in one sorted list: what an import is handed, which names each thing
    // it refuses (what is no regular file, a name that is no UTF-8, an empty folder, what is
    // gone). A folder that holds nothing at all is handed itself.
    QStringList handedToImport() const;
};

// What path brings in; a path that is not there is missing.
Found atPath(const QString& path);

// A line of a message naming path, found under the path named (from the folder that holds
// named on; a path named itself by its own name), its bytes that are no UTF-8 written out,
// and what it is where what is given: " \u2022 name" or " \u2022 name: what".
QString messageLine(const QString& path, const QString& named, const QString& what = {});

} // namespace CKFilesToImport
