#include "clipdeck/CKSoundSideFiles.h"

#include "audio/editor/ZEPAudioEditor.h"
#include "audio/editor/ZEPAudioFileEditor.h"
#include "audio/editor/ZEPAudioMarker.h"
#include "audio/editor/ZEPAudioRegion.h"
#include "platform/BoundedFileRead.h"
#include "platform/FileNameLimit.h"
#include "platform/PropertyList.h"
#include "platform/VariantValues.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace CKSoundSideFiles {
namespace {

QString tooMany(qsizetype count, const QString& things, qsizetype limit)
{
    return QStringLiteral("it holds %1 %2 (at most %3 are read)").arg(count).arg(things).arg(limit);
}

// Every entry of the list at key that is a dictionary passes check; fewer than limit entries.
QString problemWithEntries(const QVariantMap& settings, const QString& key, const QString& things, qsizetype limit,
                           QString (*check)(const QVariantMap&))
{
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::QVariantList)
        return {}; // the model leaves a value of another kind alone
    const QVariantList entries = value.toList();
    if (entries.size() > limit)
        return tooMany(entries.size(), things, limit);
    for (const QVariant& entry : entries) {
        if (entry.typeId() != QMetaType::QVariantMap)
            continue;
        if (const QString problem = check(entry.toMap()); !problem.isEmpty())
            return problem;
    }
    return {};
}

QString problemWithTrack(const QVariantMap& track)
{
    // Peaks, targets, sums and scale factors become gains: none may be NaN or infinite.
    for (const QVariant& value : track) {
        if (variant::isNumber(value) && !std::isfinite(value.toDouble()))
            return QStringLiteral("a track's level is no number");
    }
    return {};
}

QString problemWithChains(const QVariantMap& settings)
{
    const QVariant value = settings.value(ZEPAudioEditor::GraphSettingsKey);
    if (value.typeId() != QMetaType::QVariantList)
        return {};
    const QVariantList chains = value.toList();
    if (chains.size() > kMaximumTracks)
        return tooMany(chains.size(), QStringLiteral("effect chains"), kMaximumTracks);
    for (const QVariant& chain : chains) {
        if (chain.typeId() == QMetaType::QVariantList && chain.toList().size() > kMaximumEffectsInChain)
            return QStringLiteral("it holds a chain of %1 effects (at most %2 are read)")
                .arg(chain.toList().size())
                .arg(kMaximumEffectsInChain);
    }
    return {};
}

} // namespace

QString problemWithSettings(const QVariantMap& settings)
{
    QString problem = problemWithEntries(settings, ZEPAudioEditor::EditsKey, QStringLiteral("edits"), kMaximumRegions,
                                         &ZEPAudioRegion::problemWithDictionary);
    if (problem.isEmpty())
        problem = problemWithEntries(settings, ZEPAudioEditor::MarkersKey, QStringLiteral("markers"), kMaximumMarkers,
                                     &ZEPAudioMarker::problemWithDictionary);
    if (problem.isEmpty())
        problem = problemWithEntries(settings, ZEPAudioFileEditor::TrackSettingsKey, QStringLiteral("track settings"),
                                     kMaximumTracks, &problemWithTrack);
    if (problem.isEmpty())
        problem = problemWithChains(settings);
    return problem;
}

std::optional<QVariantMap> readSettings(const QString& path, QString* problem)
{
    problem->clear();
    if (path.isEmpty() || !QFileInfo(path).exists())
        return std::nullopt;
    Error error;
    const std::optional<QByteArray> data = BoundedFileRead::readFile(path, kMaximumSettingsFileSize, &error);
    if (!data) {
        switch (error.code) {
        case BoundedFileRead::TooLarge:
            *problem = QStringLiteral("it is larger than %1").arg(BoundedFileRead::sizeText(kMaximumSettingsFileSize));
            break;
        case BoundedFileRead::NotAFile:
            *problem = QStringLiteral("it is not a file");
            break;
        default:
            *problem = QStringLiteral("it cannot be read");
            break;
        }
        return std::nullopt;
    }
    const std::optional<QVariant> list = PropertyList::parse(*data);
    if (!list || list->typeId() != QMetaType::QVariantMap) {
        *problem = list ? QStringLiteral("it holds no settings") : QStringLiteral("it is damaged");
        return std::nullopt;
    }
    const QVariantMap settings = list->toMap();
    *problem = problemWithSettings(settings);
    if (!problem->isEmpty())
        return std::nullopt;
    return settings;
}

QString problemWithSamplesFile(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return {};
    if (!info.isFile())
        return QStringLiteral("it is not a file");
    if (info.size() > kMaximumSamplesFileSize)
        return QStringLiteral("it is larger than %1").arg(BoundedFileRead::sizeText(kMaximumSamplesFileSize));
    return {};
}

QString setAside(const QString& path)
{
    // The name is cut where the suffix would take it past the file system's limit.
    const QFileInfo info(path);
    const auto asideName = [&info](const QString& suffix) {
        return info.path() + "/" + FileNameLimit::fitted(info.fileName(), suffix);
    };
    QString target = asideName(SetAsideSuffix);
    for (int attempt = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++attempt)
        target = asideName(SetAsideSuffix + "-" + QString::number(attempt));
    if (!QFile::rename(path, target))
        return {};
    return QFileInfo(target).fileName();
}

} // namespace CKSoundSideFiles
