// What runs that ended abnormally (or saves that failed and could not clear up after
// themselves) left in the presets folder, removed (or put back) at the next start.
#include "effects/ZEPAUConfigurationController.h"

#include "clipdeck/CKFileWriter.h"
#include "platform/KeyedArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A preset reads whole when it is a keyed archive of a chain (a list).
bool presetIsWhole(const QString& path)
{
    const std::optional<QVariant> root = KeyedArchive::unarchiveObjectWithFile(path);
    return root && root->typeId() == QMetaType::QVariantList;
}

} // namespace

QList<CKLeftover> ZEPAUConfigurationController::removeLeftoversOfEarlierRuns(const QString& folder)
{
    QList<CKLeftover> leftovers;
    const QString extension = QLatin1Char('.') + FileExtension;
    for (const QString& preset : CKFileWriter::targetsWithTemporaries(folder, extension)) {
        const AtomicFile::Settling settling = CKFileWriter::settleTemporaries(folder + QLatin1Char('/') + preset, presetIsWhole);
        // A new preset's save cut short leaves only its temporary.
        if (settling.outcome == AtomicFile::Settled::PutBack)
            qWarning("The preset %s was put back from the copy its save left", qPrintable(preset));
        const CKSavedFile saved{tr("the effects preset \u201c%1\u201d").arg(preset.chopped(extension.size())), false,
                                tr("the preset is not offered until then")};
        if (const std::optional<CKLeftover> told = CKLeftovers::ofSettledSave(settling, saved))
            leftovers.append(*told);
    }
    // A preset whose name is long keeps it beside its temporary's cut one only where the file
    // system keeps extended attributes: elsewhere no start can tell which preset a save cut
    // short was of. A whole copy stays, told with where it is each start until the user takes
    // it; one that is not whole goes. (A temporary whose name shows a preset's is settled above.)
    for (const QString& temporary : AtomicFile::temporariesWithoutTarget(folder)) {
        if (AtomicFile::targetOfTemporary(QFileInfo(temporary).fileName()).value_or(QString()).endsWith(extension))
            continue;
        if (!presetIsWhole(temporary)) {
            if (QFile::remove(temporary))
                leftovers.append({CKLeftover::Work::Save, tr("The save of an effects preset with a long name did not "
                                                             "finish and left nothing whole to restore.")});
            continue;
        }
        leftovers.append({CKLeftover::Work::Save,
                          tr("The save of an effects preset with a long name did not finish, and the disk of the "
                             "presets folder keeps no note of which preset it was (it keeps no extended attributes): "
                             "the copy that save left is kept as \u201c%1\u201d in \u201c%2\u201d, a hidden file, "
                             "to be renamed by hand.")
                              .arg(QFileInfo(temporary).fileName(), QDir::toNativeSeparators(folder))});
    }
    return leftovers;
}
