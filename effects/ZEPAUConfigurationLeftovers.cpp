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
        const QString name = preset.chopped(extension.size());
        switch (CKFileWriter::settleTemporaries(folder + QLatin1Char('/') + preset, presetIsWhole)) {
        case AtomicFile::Settled::Nothing:
            break;
        case AtomicFile::Settled::PutBack:
            // A new preset's save cut short leaves only its temporary.
            qWarning("The preset %s was put back from the copy its save left", qPrintable(preset));
            leftovers.append({CKLeftover::Work::Save,
                              tr("The save of the effects preset \u201c%1\u201d did not finish: it was restored as "
                                 "that save left it.")
                                  .arg(name)});
            break;
        case AtomicFile::Settled::Dropped:
            leftovers.append({CKLeftover::Work::Save,
                              tr("The last save of the effects preset \u201c%1\u201d did not finish: it is as it was "
                                 "saved before.")
                                  .arg(name)});
            break;
        case AtomicFile::Settled::Lost:
            leftovers.append({CKLeftover::Work::Save,
                              tr("The save of the effects preset \u201c%1\u201d did not finish and left nothing whole "
                                 "to restore.")
                                  .arg(name)});
            break;
        }
    }
    return leftovers;
}
