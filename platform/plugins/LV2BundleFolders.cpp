#include "platform/plugins/LV2BundleFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>

namespace {

qint64 nanoseconds(const struct timespec& time) { return qint64(time.tv_sec) * 1000000000 + time.tv_nsec; }

QString expandedHome(const QString& folder)
{
    if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/")))
        return QDir::homePath() + folder.mid(1);
    return folder;
}

} // namespace

QStringList LV2BundleFolders::searchPath()
{
    QString path = qEnvironmentVariable("LV2_PATH");
    if (!qEnvironmentVariableIsSet("LV2_PATH")) {
        // The folders the system's lilv searches by default.
        path = QStringLiteral("~/.lv2:/usr/lib/" CLIPDECK_LIBRARY_ARCHITECTURE "/lv2:/usr/lib/lv2:/usr/local/lib/lv2");
    }
    QStringList folders;
    for (const QString& folder : path.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders.append(expandedHome(folder));
    return folders;
}

std::vector<LV2Bundle> LV2BundleFolders::installed()
{
    std::vector<LV2Bundle> bundles;
    QSet<QString> seen;
    for (const QString& folder : searchPath()) {
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& entry : entries) {
            if (!QFileInfo(entry.filePath() + QStringLiteral("/manifest.ttl")).isFile())
                continue;
            const QString canonical = entry.canonicalFilePath();
            if (canonical.isEmpty() || seen.contains(canonical))
                continue;
            seen.insert(canonical);
            bundles.push_back({QDir::cleanPath(entry.filePath()), stampOf(entry.filePath())});
        }
    }
    return bundles;
}

LV2BundleStamp LV2BundleFolders::stampOf(const QString& path)
{
    LV2BundleStamp stamp;
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return stamp;
    stamp.modified = nanoseconds(status.st_mtim);
    // Links are not followed into folders (a link may lead back up), but a linked file counts
    // by what it leads to: a library linked from elsewhere changes the bundle when it changes.
    QDirIterator entries(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    for (int count = 0; count < kMaxStampedEntries && entries.hasNext(); ++count) {
        const QString entry = entries.next();
        if (::stat(QFile::encodeName(entry).constData(), &status) != 0)
            continue;
        stamp.modified = std::max(stamp.modified, nanoseconds(status.st_mtim));
        stamp.size += 1 + (S_ISREG(status.st_mode) ? qint64(status.st_size) : 0);
    }
    return stamp;
}
