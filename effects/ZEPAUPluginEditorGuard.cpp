#include "effects/ZEPAUPluginEditorGuard.h"

#include "effects/ZEPAUCrashNotes.h"

#include "platform/AtomicFile.h"
#include "platform/OwnFile.h"
#include "platform/PropertyList.h"
#include "platform/StandardPaths.h"
#include "platform/plugins/LV2BundleFolders.h"
#include "platform/plugins/LV2Catalogue.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QVariantMap>

namespace {

const QString kURI = QStringLiteral("uri");
const QString kName = QStringLiteral("name");
const QString kBundle = QStringLiteral("bundle");
const QString kModified = QStringLiteral("modified");
const QString kSize = QStringLiteral("size");
constexpr qint64 kMaximumFileBytes = qint64(1) << 20;

QVariantMap readMap(const QString& path)
{
    QFile file(path);
    if (!OwnFile::openForReading(file))
        return {};
    return PropertyList::parse(file.read(kMaximumFileBytes)).value_or(QVariant()).toMap();
}

// What the list holds and nothing else: under a plug-in's URI, the fields of its entry.
bool isLeftOutEditor(const QString&, const QVariant& entry)
{
    return OwnFile::isDictionaryWithin(entry, {kName, kBundle, kModified, kSize});
}

// A file of the program's own: a link is written through only to a list of editors left out
// (or to nothing), anything else in its place set aside (and told), the file it leads to
// untouched. Flushed: the list keeps an editor that ended the program from being made again.
void writeLeftOut(const QVariantMap& leftOut)
{
    const QString path = ZEPAUPluginEditorGuard::leftOutPath();
    QDir().mkpath(StandardPaths::preferencesFolder());
    const std::optional<QByteArray> data = PropertyList::serialize(leftOut, PropertyList::Format::XML);
    const QString place =
        data ? OwnFile::placeForWriting(path, OwnFile::propertyListOf(QMetaType::QVariantMap, isLeftOutEditor)) : QString();
    if (place.isEmpty() || AtomicFile::write(place, *data, true) != 0)
        qWarning("The plug-in editors left out could not be noted in %s", qPrintable(path));
}

QVariantMap withStamp(QVariantMap entry, const LV2BundleStamp& stamp)
{
    entry.insert(kModified, stamp.modified);
    entry.insert(kSize, stamp.size);
    return entry;
}

// The editors left out, the one whose making (or life) the last run ended in among them.
QVariantMap leftOutEditors()
{
    QVariantMap leftOut = readMap(ZEPAUPluginEditorGuard::leftOutPath());
    if (!OwnFile::isListOf(leftOut, QMetaType::QVariantMap, isLeftOutEditor))
        leftOut.clear(); // another file, linked here: none of it is carried into ours
    if (!QFile::exists(ZEPAUPluginEditorGuard::notePath()))
        return leftOut;
    const QVariantMap note = readMap(ZEPAUPluginEditorGuard::notePath());
    const QString uri = note.value(kURI).toString();
    if (!uri.isEmpty()) {
        const QString bundle = note.value(kBundle).toString();
        leftOut.insert(uri, withStamp({{kName, note.value(kName)}, {kBundle, bundle}}, LV2BundleFolders::stampOf(bundle)));
        writeLeftOut(leftOut);
    }
    QFile::remove(ZEPAUPluginEditorGuard::notePath());
    return leftOut;
}

QSet<QString>& toldURIs()
{
    static QSet<QString> told;
    return told;
}

} // namespace

QString ZEPAUPluginEditorGuard::notePath() { return StandardPaths::preferencesFolder() + QLatin1Char('/') + NoteFileName; }

QString ZEPAUPluginEditorGuard::leftOutPath()
{
    return StandardPaths::preferencesFolder() + QLatin1Char('/') + LeftOutFileName;
}

Error ZEPAUPluginEditorGuard::leftOutError(const LV2PluginInfo& plugin)
{
    QVariantMap leftOut = leftOutEditors();
    const QVariantMap entry = leftOut.value(plugin.uri).toMap();
    if (entry.isEmpty())
        return {};
    const LV2BundleStamp stamp = LV2BundleFolders::stampOf(plugin.bundlePath);
    if (entry.value(kModified).toLongLong() != stamp.modified || entry.value(kSize).toLongLong() != stamp.size) {
        // The plug-in changed since: its editor gets another chance.
        leftOut.remove(plugin.uri);
        writeLeftOut(leftOut);
        return {};
    }
    return Error(QStringLiteral("ZEPAudioUnitWindowController"), kLeftOutError, LeftOutDescription,
                 QStringLiteral("Clipdeck ended when the own editor of \u201c%1\u201d was last opened. Its controls are "
                                "shown instead until its plug-in bundle (%2) changes.")
                     .arg(plugin.componentName(), plugin.bundlePath));
}

bool ZEPAUPluginEditorGuard::tellsNow(const LV2PluginInfo& plugin)
{
    if (toldURIs().contains(plugin.uri))
        return false;
    toldURIs().insert(plugin.uri);
    return true;
}

std::shared_ptr<const CrashNote> ZEPAUPluginEditorGuard::willMake(const LV2PluginInfo& plugin)
{
    ZEPAUCrashNotes::install();
    const QVariantMap entries{{kURI, plugin.uri}, {kName, plugin.componentName()}, {kBundle, plugin.bundlePath}};
    auto note = std::make_shared<const CrashNote>(
        NoteFileName, PropertyList::serialize(entries, PropertyList::Format::XML).value_or(QByteArray()));
    if (!note->writeNow())
        qWarning("The plug-in editor about to be made could not be noted in %s",
                 qPrintable(StandardPaths::preferencesFolder()));
    return note;
}

void ZEPAUPluginEditorGuard::didMake(const CrashNote& note) { note.remove(); }
