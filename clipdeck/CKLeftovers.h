#pragma once
// What earlier runs left of work they did not finish (a save, an export, an import of a board
// or of sounds, a conversion of a sound), as the start finds and settles it: each thing
// settled is told to the user in a line of its own, all of them in one alert whose heading
// names the kind of work. The heading says what did not finish, never how the run ended: a
// kill leaves the same things as a write that failed and could not clear up after itself in a
// run that then quit normally. Files in a board's cache that no work of the program's made
// and none of its sounds uses are told in the same alert, as what they are.
//
// Any thread; no state.

#include "platform/AtomicFile.h"
#include "platform/Error.h"

#include <QList>
#include <QString>

#include <optional>

struct CKLeftover {
    // The work that left it, in the order the alert tells them; last, what no work of the
    // program's left (a user's files in a board's cache).
    enum class Work { Save, Export, BoardImport, SoundImport, SoundConversion, UnusedFiles };
    Work work = Work::Save;
    QString line;
    // What the work was on, where one piece of work leaves things in several places (an
    // import's source folder, whose copy it also made): it is told once, in the first line
    // found. Empty: nothing shares its line.
    QString subject;

    bool operator==(const CKLeftover&) const = default;
};

// A file replaced whole by its saves (a board's document, a preset, the preferences), as the
// lines about its saves name it.
struct CKSavedFile {
    QString named;         // "the clipdeck “Show”", "the preferences"
    bool plural = false;   // told of as "they" (the preferences)
    QString whileKept;     // what the program does meanwhile with the copy its save left, where that
                           // copy could not take the file's place: "the clipdeck is loaded from it"
};

namespace CKLeftovers {

// The line that tells what settling the temporaries of file's saves came to (a Save's);
// nothing when there was nothing to settle.
std::optional<CKLeftover> ofSettledSave(const AtomicFile::Settling& settling, const CKSavedFile& file);

// The heading for these leftovers (at least one).
QString heading(const QList<CKLeftover>& leftovers);
// The one alert that tells them (domain CKClipdeck::ErrorDomain, code
// CKClipdeck::RestoredFromCutShortSave): the heading, and the lines grouped by work in the
// order above, each work's in the order found, a work's subject told once. No error when
// there are none.
Error alert(const QList<CKLeftover>& leftovers);

} // namespace CKLeftovers
