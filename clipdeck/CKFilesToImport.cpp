#include "clipdeck/CKFilesToImport.h"

#include "platform/FileNameBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <vector>

namespace CKFilesToImport {
namespace {

// Walks the folder (bytes, as the system names it) and every folder below it, one at a time
// from a list rather than by recursion: a tree of any depth takes no more stack.
void walk(const QByteArray& top, Found* found)
{
    std::vector<QByteArray> folders{top};
    while (!folders.empty()) {
        const QByteArray folder = std::move(folders.back());
        folders.pop_back();
        DIR* listing = ::opendir(folder.constData());
        if (!listing)
            continue;
        bool holdsAnything = false;
        while (const dirent* entry = ::readdir(listing)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            holdsAnything = true;
            const QByteArray path = folder + '/' + entry->d_name;
            const QString name = FileNameBytes::decode(path);
            if (!FileNameBytes::isUTF8(name)) {
                found->notUTF8 << name;
                continue;
            }
            struct stat own {};
            if (::lstat(path.constData(), &own) != 0) {
                if (errno == ENOENT)
                    found->missing << name;
                continue;
            }
            if (S_ISDIR(own.st_mode)) {
                folders.push_back(path);
                continue;
            }
            // A link is what it leads to; one to nothing, or to a folder, brings nothing.
            const RegularFile::Kind kind = RegularFile::kindOf(name);
            if (kind == RegularFile::Kind::Regular)
                found->files << name;
            else if (RegularFile::isSpecial(kind))
                found->notRegular.append({name, kind});
        }
        ::closedir(listing);
        if (!holdsAnything && folder != top)
            found->emptyFolders << FileNameBytes::decode(folder);
    }
}

} // namespace

QStringList Found::handedToImport() const
{
    QStringList all = files + notUTF8 + emptyFolders + missing;
    for (const auto& [path, kind] : notRegular)
        all << path;
    if (all.isEmpty() && !folder.isEmpty())
        all << folder;
    all.sort();
    return all;
}

Found atPath(const QString& path)
{
    Found found;
    if (!FileNameBytes::isUTF8(path)) {
        found.notUTF8 << path;
        return found;
    }
    const QString absolute = FileNameBytes::absolutePath(path);
    const RegularFile::Kind kind = RegularFile::kindOf(absolute);
    if (kind == RegularFile::Kind::Regular) {
        found.files << absolute;
    } else if (kind == RegularFile::Kind::Folder) {
        found.folder = absolute;
        walk(FileNameBytes::encode(absolute), &found);
    } else if (kind == RegularFile::Kind::Missing) {
        found.missing << absolute;
    } else {
        found.notRegular.append({absolute, kind});
    }
    found.files.sort();
    std::sort(found.notRegular.begin(), found.notRegular.end());
    found.emptyFolders.sort();
    found.notUTF8.sort();
    found.missing.sort();
    return found;
}

QString messageLine(const QString& path, const QString& named, const QString& what)
{
    // Cut as text: Qt's file names keep no bytes that are no UTF-8.
    const QString from = named.section(u'/', 0, -2) + u'/';
    const QString name =
        FileNameBytes::shown(path != named && path.startsWith(from) ? path.mid(from.size()) : path.section(u'/', -1));
    return what.isEmpty() ? QStringLiteral(" \u2022 %1").arg(name) : QStringLiteral(" \u2022 %1: %2").arg(name, what);
}

} // namespace CKFilesToImport
