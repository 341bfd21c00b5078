#pragma once
// The LV2 bundles installed on the machine, found as lilv finds them: every folder holding a
// "manifest.ttl" directly inside one of the folders of $LV2_PATH, else of the standard LV2
// folders (the user's ~/.lv2 first). Each comes with a stamp that changes whenever anything
// in the bundle does, so that what was learnt of a bundle holds until it changes.
//
// Any thread; reads the file system (a stat per file of every bundle).

#include <QString>
#include <QStringList>

#include <vector>

// The newest modification time of a bundle's folder and of everything in it (nanoseconds
// since the epoch) and the total size of its files plus the number of its entries.
struct LV2BundleStamp {
    qint64 modified = 0;
    qint64 size = 0;
    bool operator==(const LV2BundleStamp&) const = default;
};

struct LV2Bundle {
    QString path; // the bundle's folder, without a trailing '/'
    LV2BundleStamp stamp;
};

namespace LV2BundleFolders {

// The folders searched, in order: $LV2_PATH when set, else the standard folders.
QStringList searchPath();
// The bundles of those folders, folder by folder, each folder's bundles by name; a bundle
// folder listed twice (through two entries of the path) counts once.
std::vector<LV2Bundle> installed();
// The stamp of the bundle at path as it is now. Looks at most kMaxStampedEntries entries.
LV2BundleStamp stampOf(const QString& path);

inline constexpr int kMaxStampedEntries = 10000;

} // namespace LV2BundleFolders
