#include "platform/plugins/LV2BundleFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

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

namespace {

// Adds the entries of the open folder, and of the folders in it, to the stamp, until counted
// reaches the most entries looked at. Links are not followed into folders (a link may lead back
// up), but a linked file counts by what it leads to: a library linked from elsewhere changes the
// bundle when it changes. Takes the folder's descriptor.
void addEntries(int folder, LV2BundleStamp& stamp, int& counted)
{
    DIR* entries = fdopendir(folder);
    if (!entries) {
        close(folder);
        return;
    }
    while (counted < LV2BundleFolders::kMaxStampedEntries) {
        const dirent* entry = readdir(entries);
        if (!entry)
            break;
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
            continue;
        ++counted;
        struct stat status;
        if (fstatat(dirfd(entries), entry->d_name, &status, 0) != 0)
            continue;
        stamp.modified = std::max(stamp.modified, nanoseconds(status.st_mtim));
        stamp.size += 1 + (S_ISREG(status.st_mode) ? qint64(status.st_size) : 0);
        if (S_ISDIR(status.st_mode)) {
            const int inner = openat(dirfd(entries), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner >= 0)
                addEntries(inner, stamp, counted);
        }
    }
    closedir(entries);
}

} // namespace

LV2BundleStamp LV2BundleFolders::stampOf(const QString& path)
{
    LV2BundleStamp stamp;
    const QByteArray bundle = QFile::encodeName(path);
    struct stat status;
    if (::stat(bundle.constData(), &status) != 0)
        return stamp;
    stamp.modified = nanoseconds(status.st_mtim);
    // With the system calls alone: a scan stamps every file of every bundle installed.
    const int folder = open(bundle.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int counted = 0;
    if (folder >= 0)
        addEntries(folder, stamp, counted);
    return stamp;
}
