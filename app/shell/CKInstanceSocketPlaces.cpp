#include "app/shell/CKInstanceSocketPlaces.h"

#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace CKInstanceSocketPlaces {
namespace {

QString systemReason(int failure) { return QString::fromLocal8Bit(std::strerror(failure)); }

// A folder only the user may use: theirs, and no one else may look in or write there.
QString problemWithPrivateFolder(const struct stat& info)
{
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("it is %1, not a folder").arg(RegularFile::describe(RegularFile::kindOfMode(info.st_mode)));
    if (info.st_uid != ::geteuid())
        return QStringLiteral("it belongs to another user");
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("other users may use it");
    return {};
}

QString problemWithFolder(const Place& place, bool makeFolder)
{
    const QByteArray folder = QFile::encodeName(place.folder);
    struct stat info {};
    switch (place.kind) {
    case Place::Kind::Temporary: {
        if (!QDir::isAbsolutePath(place.folder))
            return QStringLiteral("it is no absolute path, so a start from another folder would look elsewhere");
        const RegularFile::Kind kind = RegularFile::kindOf(place.folder);
        if (kind == RegularFile::Kind::Missing)
            return QStringLiteral("it does not exist");
        if (kind != RegularFile::Kind::Folder)
            return QStringLiteral("it is %1, not a folder").arg(RegularFile::describe(kind));
        return {};
    }
    case Place::Kind::Runtime:
        if (!QDir::isAbsolutePath(place.folder))
            return QStringLiteral("it is no absolute path");
        if (::stat(folder.constData(), &info) != 0)
            return systemReason(errno);
        return problemWithPrivateFolder(info);
    case Place::Kind::UsersOwn:
        // Made private from the start; one found there is looked at itself, never through a link.
        if (makeFolder && ::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
            return systemReason(errno);
        if (::lstat(folder.constData(), &info) != 0)
            return systemReason(errno);
        return problemWithPrivateFolder(info);
    }
    return {};
}

} // namespace

Environment Environment::current()
{
    Environment environment;
    environment.temporary = QFile::decodeName(qgetenv("TMPDIR"));
    environment.runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
    return environment;
}

QString Place::describe() const
{
    const QString where = QDir::toNativeSeparators(folder);
    switch (kind) {
    case Kind::Temporary:
        return named ? QStringLiteral("the temporary folder \u201c%1\u201d that TMPDIR names").arg(where)
                     : QStringLiteral("the temporary folder \u201c%1\u201d (TMPDIR is not set)").arg(where);
    case Kind::Runtime:
        return QStringLiteral("the runtime folder \u201c%1\u201d (XDG_RUNTIME_DIR)").arg(where);
    case Kind::UsersOwn:
        break;
    }
    return QStringLiteral("the folder \u201c%1\u201d").arg(where);
}

QList<Place> places(const QString& name, const Environment& environment)
{
    const auto at = [&name](Place::Kind kind, const QString& folder) {
        const QString cleaned = QDir::cleanPath(folder);
        return Place{kind, cleaned, cleaned == QStringLiteral("/") ? u'/' + name : cleaned + u'/' + name};
    };
    // An empty TMPDIR is no TMPDIR, as for every program.
    QList<Place> found{at(Place::Kind::Temporary,
                          environment.temporary.isEmpty() ? QStringLiteral("/tmp") : environment.temporary)};
    found.first().named = !environment.temporary.isEmpty();
    if (!environment.runtime.isEmpty())
        found.append(at(Place::Kind::Runtime, environment.runtime));
    found.append(at(Place::Kind::UsersOwn, QStringLiteral("%1/clipdeck-%2").arg(environment.shared).arg(::geteuid())));
    return found;
}

QString problemWith(const Place& place, bool makeFolder)
{
    const QString problem = problemWithFolder(place, makeFolder);
    if (!problem.isEmpty())
        return problem;
    const qsizetype length = QFile::encodeName(place.path).size();
    if (length > kLongestPath) {
        return QStringLiteral("the path of Clipdeck\u2019s socket in it would be %1 bytes long, and a socket\u2019s "
                              "path can have %2 at most")
            .arg(length)
            .arg(kLongestPath);
    }
    return {};
}

bool isUsersSocket(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode)
           && info.st_uid == ::geteuid();
}

} // namespace CKInstanceSocketPlaces
