#pragma once
// Notes of work the program does outside its data folder (an export's temporaries beside the
// user's target, an unpacked archive in the temporary folder), kept in the data folder's
// hidden ".clipdeck-under-way" folder while that work runs, and that folder only while it
// holds one. A run that ends in the middle of such work (a crash, a kill, a power cut) leaves
// its note behind, and the note tells the next start where to clean: the start could not
// otherwise know every folder the user exported to. The notes that earlier versions kept in
// "Under way" are read there too, and go; nothing else in a folder of that name is touched.
//
// A note is a small property list of the work's values (a "kind" among them), written before
// the work makes anything and removed once the work has ended, whatever came of it.
//
// Any thread; blocking, on a few hundred bytes. removeDamaged() runs at start, when no work
// runs.

#include <QList>
#include <QString>
#include <QVariantMap>

namespace CKWorkNotes {

inline const QString FolderName = QStringLiteral(".clipdeck-under-way");
inline const QString KindKey = QStringLiteral("kind");

struct Note {
    QString path;
    QVariantMap values;
};

// Writes a new note of values (which hold KindKey); its path, or empty with *failure set to
// the errno when it could not be written.
QString write(const QVariantMap& values, int* failure);
// Writes the note again with values, as the work moves on; 0, or the errno.
int rewrite(const QString& note, const QVariantMap& values);
// The work has ended: its note goes, and the folder with the last one.
void remove(const QString& note);
// The notes of kind there are: at start, those earlier runs left.
QList<Note> notes(const QString& kind);
// Removes what is no note: a write the program's end cut short, a note damaged since; and
// the folders once they hold nothing.
void removeDamaged();

} // namespace CKWorkNotes
