/*
 * Lists the folders that may hold the program's short-lived things and tells what is wrong with
 * each. places() turns an Environment into candidates in order of preference, problemWith()
 * examines one of them, and whyNoPlace() joins the refused ones and their reasons into a message.
 * Throughout, an empty string means no problem, and any other text is a clause that fits into that
 * message. Nothing is remembered between calls, and the one change made on disk is the mkdir of
 * the user's own folder.
 */
#include "platform/TemporaryPlaces.h"

#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace TemporaryPlaces {
namespace {

QString systemReason(int failure) { return QString::fromLocal8Bit(std::strerror(failure)); }

// A folder only the user may use: theirs, and no one else may look in or write there.
QString problemWithPrivateFolder(const struct stat& info)
{
    // For the user's own folder info comes from lstat, so a symbolic link there is refused here as
    // no folder. For the runtime folder it comes from stat, which has followed links.
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("it is %1, not a folder").arg(RegularFile::describe(RegularFile::kindOfMode(info.st_mode)));
    if (info.st_uid != ::geteuid())
        return QStringLiteral("it belongs to %1").arg(user(info.st_uid));
    // One bit for group or others is enough to refuse: 0700 passes, 0750 does not.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("other users may use it");
    return {};
}

// A folder the program may make things in (the system says so, also where the file system is
// mounted read-only).
QString problemWithWriting(const QByteArray& folder, const struct stat& info)
{
    // Making an entry in a folder takes both the right to write and the right to search it.
    if (::access(folder.constData(), W_OK | X_OK) == 0)
        return {};
    // Kept before user() runs, since its lookup may change errno.
    const int failure = errno;
    if (info.st_uid != ::geteuid())
        return QStringLiteral("it belongs to %1, and Clipdeck may not write there (%2)").arg(user(info.st_uid), systemReason(failure));
    return QStringLiteral("Clipdeck cannot write there (%1)").arg(systemReason(failure));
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

// The list has the temporary folder first and the user's own last, with the runtime folder between
// them only when its variable is set. With neither variable set and user id 1000 it is /tmp, then
// /tmp/clipdeck-1000.
QList<Place> places(const Environment& environment)
{
    const auto at = [](Place::Kind kind, const QString& folder) { return Place{kind, QDir::cleanPath(folder)}; };
    // An empty TMPDIR is no TMPDIR, as for every program.
    QList<Place> found{at(Place::Kind::Temporary,
                          environment.temporary.isEmpty() ? QStringLiteral("/tmp") : environment.temporary)};
    found.first().named = !environment.temporary.isEmpty();
    if (!environment.runtime.isEmpty())
        found.append(at(Place::Kind::Runtime, environment.runtime));
    // The name carries the effective user id, the same id the ownership check compares with, so
    // each user gets a folder of their own.
    found.append(at(Place::Kind::UsersOwn, QStringLiteral("%1/clipdeck-%2").arg(environment.shared).arg(::geteuid())));
    return found;
}

QString problemWith(const Place& place, bool makeFolder)
{
    const QByteArray folder = QFile::encodeName(place.folder);
    struct stat info {};
    // The temporary folder returns from its own case because it may be shared, as /tmp is, and
    // would fail the privacy check. The other two fill info and break to that check.
    switch (place.kind) {
    case Place::Kind::Temporary: {
        if (!QDir::isAbsolutePath(place.folder))
            return QStringLiteral("it is no absolute path, so a start from another folder would look elsewhere");
        if (::stat(folder.constData(), &info) != 0)
            return errno == ENOENT ? QStringLiteral("it does not exist") : systemReason(errno);
        if (!S_ISDIR(info.st_mode))
            return QStringLiteral("it is %1, not a folder").arg(RegularFile::describe(RegularFile::kindOfMode(info.st_mode)));
        return problemWithWriting(folder, info);
    }
    case Place::Kind::Runtime:
        if (!QDir::isAbsolutePath(place.folder))
            return QStringLiteral("it is no absolute path");
        if (::stat(folder.constData(), &info) != 0)
            return systemReason(errno);
        break;
    case Place::Kind::UsersOwn:
        // Made private from the start; one found there is looked at itself, never through a link.
        if (makeFolder && ::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST)
            return systemReason(errno);
        // EEXIST from mkdir was let through, so whatever stands at the path is examined here. When
        // makeFolder is false and the folder is missing, this is where that shows.
        if (::lstat(folder.constData(), &info) != 0)
            return systemReason(errno);
        break;
    }
    // Privacy is asked about first: a folder others may use is refused even when the program could
    // write there.
    if (QString problem = problemWithPrivateFolder(info); !problem.isEmpty())
        return problem;
    return problemWithWriting(folder, info);
}

QString whyNoPlace(const QList<std::pair<Place, QString>>& refused)
{
    QStringList sentences;
    for (const auto& [place, why] : refused) {
        if (sentences.isEmpty()) {
            // Each text from describe() begins with "the", so there is a first letter to raise. An
            // empty list skips the loop and gives an empty string.
            QString where = place.describe();
            where[0] = where[0].toUpper();
            sentences << QStringLiteral("%1 cannot hold it: %2.").arg(where, why);
        } else {
            sentences << QStringLiteral("Nor can %1: %2.").arg(place.describe(), why);
        }
    }
    return sentences.join(u' ');
}

QString user(uid_t id)
{
    // The name in entry points into this buffer, so it is copied into a QString before the buffer
    // goes.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // An unknown id also returns 0 but leaves found null, hence both tests. A failed lookup falls
    // through to the number as well.
    if (::getpwuid_r(id, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QStringLiteral("the user \u201c%1\u201d").arg(QString::fromLocal8Bit(found->pw_name));
    return QStringLiteral("the user %1").arg(id);
}

} // namespace TemporaryPlaces
