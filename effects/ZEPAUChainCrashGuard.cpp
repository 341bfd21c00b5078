#include "effects/ZEPAUChainCrashGuard.h"

#include "platform/PropertyList.h"
#include "platform/StandardPaths.h"
#include "platform/plugins/LV2Catalogue.h"

#include <QDir>
#include <QFile>

namespace {

const QString kURI = QStringLiteral("uri");
const QString kName = QStringLiteral("name");
const QString kBundle = QStringLiteral("bundle");
constexpr qint64 kMaximumNoteBytes = 64 << 10;
int guards = 0;

} // namespace

QString ZEPAUChainCrashGuard::path() { return StandardPaths::preferencesFolder() + QLatin1Char('/') + FileName; }

std::optional<ZEPAUChainCrashGuard::Unfinished> ZEPAUChainCrashGuard::takeUnfinished()
{
    QFile file(path());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<QVariant> note = PropertyList::parse(file.read(kMaximumNoteBytes));
    file.close();
    QFile::remove(path());
    // A note is proof enough that a chain was in the making, even one that cannot be read.
    const QVariantMap entries = note ? note->toMap() : QVariantMap();
    Unfinished unfinished{entries.value(kURI).toString(), entries.value(kName).toString(),
                          entries.value(kBundle).toString()};
    if (unfinished.name.isEmpty())
        unfinished.name = unfinished.uri.isEmpty() ? QStringLiteral("an unknown effect") : unfinished.uri;
    return unfinished;
}

void ZEPAUChainCrashGuard::willMake(const QVariantMap& element)
{
    if (guards == 0)
        return;
    const QString uri = element.value(kURI).toString();
    QVariantMap note{{kURI, uri}, {kName, element.value(kName).toString()}};
    if (const LV2PluginInfo* plugin = uri.isEmpty() ? nullptr : LV2Catalogue::shared().effectWithURI(uri)) {
        note.insert(kName, plugin->componentName());
        note.insert(kBundle, plugin->bundlePath);
    }
    const std::optional<QByteArray> data = PropertyList::serialize(note, PropertyList::Format::XML);
    QDir().mkpath(StandardPaths::preferencesFolder());
    QFile file(path());
    if (data && file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(*data);
}

ZEPAUChainCrashGuard::ZEPAUChainCrashGuard() { ++guards; }

ZEPAUChainCrashGuard::~ZEPAUChainCrashGuard()
{
    if (--guards == 0)
        QFile::remove(path());
}
