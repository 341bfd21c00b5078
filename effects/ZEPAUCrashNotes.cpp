#include "effects/ZEPAUCrashNotes.h"

#include "platform/CrashNote.h"
#include "platform/StandardPaths.h"

#include <QDir>

bool ZEPAUCrashNotes::install()
{
    // Opened again each time: a folder removed and made again under the same name is the
    // one the notes go into.
    const QString folder = StandardPaths::preferencesFolder();
    QDir().mkpath(folder);
    if (CrashNote::install(folder))
        return true;
    qWarning("Effects that crash the program cannot be noted in %s", qPrintable(folder));
    return false;
}
