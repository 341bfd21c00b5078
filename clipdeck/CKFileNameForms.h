#pragma once
// Gives the files of a board's folder the names its document gives them where the disk holds
// those names in another Unicode normalization form. A name is bytes on Linux: "é" may be
// stored precomposed (NFC, one code point) or decomposed (NFD, "e" and a combining accent),
// and the two never match byte for byte. Archives made or re-zipped on systems that store
// names decomposed carry NFD entry names while the document that came with them names its
// files NFC (or the other way round); unmatched, those files would be taken for strays and
// their sounds left without audio.
//
// Names are compared in NFC. A name the document gives is matched only when it is missing as
// written, and only by a plain file that no name of the document gives as written: a file the
// document names exactly always stays its own. Where one missing name has exactly one such
// file, that file is renamed to the document's form. Where the match is not one to one (two
// files of one name in different forms, two names of the document that differ only in form
// and are both missing, or a rename that failed), nothing is renamed and those files are
// answered as undecided. Files in another form of a name the document gives that is there as
// written are answered as twins: the document's own file is the one kept.
//
// Threads: any; it reads and renames in the folder at once.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace CKFileNameForms {

struct Outcome {
    // Per name of the document not matched one to one: the files (names as on disk) left as
    // they are for it.
    QHash<QString, QStringList> undecided;
    // Per name of the document there as written: the other files of its name in another form.
    QHash<QString, QStringList> twins;
};

// Renames the files in folder whose names are, in another Unicode form, names of wanted that
// are missing as written; answers what was not renamed.
Outcome giveFilesTheirForms(const QString& folder, const QSet<QString>& wanted);
// The plain files in folder whose names are name written in another Unicode form (names as
// on disk; name itself is not among them).
QStringList otherFormsOf(const QString& folder, const QString& name);

// The name quoted for a user, with the form it is written in, so that two names that differ
// only in form (and look alike) can be told apart: "“Café.wav” (composed)", "(decomposed)",
// or, in neither form, the code points of its letters beyond ASCII ("(U+00EA U+0323)").
QString quotedWithForm(const QString& name);

} // namespace CKFileNameForms
