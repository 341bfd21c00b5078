// What runs that ended abnormally left in the presets folder, removed (or put back) at the
// next start.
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

QStringList ZEPAUConfigurationController::removeLeftoversOfEarlierRuns(const QString& folder)
{
    // A new preset's save cut short leaves only its temporary.
    QStringList putBack;
    const QString extension = QLatin1Char('.') + FileExtension;
    for (const QString& preset : CKFileWriter::targetsWithTemporaries(folder, extension)) {
        if (CKFileWriter::settleTemporaries(folder + QLatin1Char('/') + preset, presetIsWhole)) {
            qWarning("The preset %s was put back from the copy its save left", qPrintable(preset));
            putBack << tr("The effects preset \u201c%1\u201d was restored as that save left it.")
                           .arg(preset.chopped(extension.size()));
        }
    }
    return putBack;
}
