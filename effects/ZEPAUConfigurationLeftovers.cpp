// What runs that ended abnormally (or saves that failed and could not clear up after
// themselves) left in the presets folder, removed (or put back) at the next start.
#include "effects/ZEPAUConfigurationController.h"

#include "clipdeck/CKFileWriter.h"
#include "platform/KeyedArchive.h"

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
    return leftovers;
}
