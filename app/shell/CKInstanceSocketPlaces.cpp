/*
 * Composes the socket's candidate paths and judges each by its length and by what lstat() finds
 * there. Composing touches no file; checking a place can create its folder when makeFolder is set.
 */
#include "app/shell/CKInstanceSocketPlaces.h"

#include "platform/RegularFile.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace CKInstanceSocketPlaces {

QList<Place> places(const QString& name, const Environment& environment)
{
    QList<Place> found;
    for (const TemporaryPlaces::Place& place : TemporaryPlaces::places(environment)) {
        // The root already ends in a slash: a socket "s" there becomes "/s", not "//s".
        const QString path = place.folder == QStringLiteral("/") ? u'/' + name : place.folder + u'/' + name;
        found.append(Place{place, path});
    }
    return found;
}

QString problemWith(const Place& place, bool makeFolder)
{
    const QString problem = TemporaryPlaces::problemWith(place, makeFolder);
    if (!problem.isEmpty())
        return problem;
    // Counted in encoded bytes, not characters, as the system's limit is; a path exactly at the
    // limit passes.
    const qsizetype length = QFile::encodeName(place.path).size();
    if (length > kLongestPath) {
        return QStringLiteral("the path of Clipdeck\u2019s socket in it would be %1 bytes long, and a socket\u2019s "
                              "path can have %2 at most")
            .arg(length)
            .arg(kLongestPath);
    }
    return {};
}

QString whatStandsAt(const QString& path)
{
    struct stat info {};
    // lstat() does not follow links, so a symbolic link to the user's own socket is still reported
    // as an obstacle.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    const bool yours = info.st_uid == ::geteuid();
    if (S_ISSOCK(info.st_mode) && yours)
        return {};
    return QStringLiteral("%1 of %2 stands where Clipdeck\u2019s socket would be")
        .arg(RegularFile::describe(RegularFile::kindOfMode(info.st_mode)),
             yours ? QStringLiteral("yours") : TemporaryPlaces::user(info.st_uid));
}

bool isUsersSocket(const QString& path)
{
    struct stat info {};
    // False also where nothing stands, a case whatStandsAt() answers with an empty text.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode)
           && info.st_uid == ::geteuid();
}

} // namespace CKInstanceSocketPlaces
