#pragma once
// The temporary a write of a file replaced whole (platform/AtomicFile.h) leaves beside its
// target when the program ends before the rename, by the very name the write gave it: the
// write is made to fail once it has its temporary, and what it removed is put back with the
// bytes given, as a kill there would have left it. For the programs that link the platform
// library.

#include "platform/AtomicFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cerrno>

namespace clipdeck::test {

inline QString temporaryLeftByAWrite(const QString& target, const QByteArray& bytes)
{
    QString temporary;
    const int failure = AtomicFile::replace(target, false, [&](int fd) {
        temporary = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
        return ECANCELED;
    });
    EXPECT_EQ(failure, ECANCELED);
    EXPECT_FALSE(QFile::exists(temporary)) << "a write that fails removes its temporary";
    QFile file(temporary);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << temporary.toStdString();
    file.write(bytes);
    return temporary;
}

} // namespace clipdeck::test
