#pragma once
// What earlier runs left of work they did not finish (a save, an export, an import of a board
// or of sounds, a conversion of a sound), as the start finds and settles it: each thing
// settled is told to the user in a line of its own, all of them in one alert whose heading
// names the kind of work. The heading says what did not finish, never how the run ended: a
// kill leaves the same things as a write that failed and could not clear up after itself in a
// run that then quit normally.
//
// Any thread; no state.

#include "platform/Error.h"

#include <QList>
#include <QString>

struct CKLeftover {
    // The work that left it, in the order the alert tells them.
    enum class Work { Save, Export, BoardImport, SoundImport, SoundConversion };
    Work work = Work::Save;
    QString line;

    bool operator==(const CKLeftover&) const = default;
};

namespace CKLeftovers {

// The heading for these leftovers (at least one).
QString heading(const QList<CKLeftover>& leftovers);
// The one alert that tells them (domain CKClipdeck::ErrorDomain, code
// CKClipdeck::RestoredFromCutShortSave): the heading, and the lines grouped by work in the
// order above, each work's in the order found. No error when there are none.
Error alert(QList<CKLeftover> leftovers);

} // namespace CKLeftovers
