#pragma once
// A symbolic link as another user would leave it in a folder others can write: owned by the
// user "nobody". Giving a link away takes root (the tests run as root in CI); elsewhere the
// tests that need one skip.

#include <QFile>
#include <QString>

#include <pwd.h>
#include <unistd.h>

namespace clipdeck::test {

// Makes a link at path to target, owned by "nobody"; false where it cannot be given away.
inline bool makeOtherUsersLink(const QString& target, const QString& path)
{
    const struct passwd* nobody = ::getpwnam("nobody");
    const QByteArray native = QFile::encodeName(path);
    if (!nobody || nobody->pw_uid == ::geteuid() || ::symlink(QFile::encodeName(target).constData(), native.constData()) != 0)
        return false;
    if (::lchown(native.constData(), nobody->pw_uid, nobody->pw_gid) == 0)
        return true;
    ::unlink(native.constData());
    return false;
}

inline constexpr char kNoOtherUser[] = "a link cannot be given to another user here (it takes root)";

} // namespace clipdeck::test
