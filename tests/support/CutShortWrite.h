#pragma once
// The temporary a write of a file replaced whole (platform/AtomicFile.h) leaves beside its
// target when the program ends before the rename, by the very name the write gave it and as
// the write made it (the whole target's name it holds where its own is cut among it): the
// write is made to fail once it has filled its temporary with the bytes given, and the
// temporary, kept under a second name meanwhile, is put back under its own, as a kill there
// would have left it. For the programs that link the platform library.

#include "platform/AtomicFile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace clipdeck::test {

inline QString temporaryLeftByAWrite(const QString& target, const QByteArray& bytes)
{
    QString temporary;
    const QString kept = QFileInfo(target).absolutePath() + "/.cut-short-write";
    const int failure = AtomicFile::replace(target, false, [&](int fd) {
        temporary = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
        EXPECT_EQ(AtomicFile::writeAll(fd, bytes.constData(), std::size_t(bytes.size())), 0);
        EXPECT_EQ(::link(QFile::encodeName(temporary).constData(), QFile::encodeName(kept).constData()), 0);
        return ECANCELED;
    });
    EXPECT_EQ(failure, ECANCELED);
    EXPECT_FALSE(QFile::exists(temporary)) << "a write that fails removes its temporary";
    EXPECT_EQ(std::rename(QFile::encodeName(kept).constData(), QFile::encodeName(temporary).constData()), 0)
        << temporary.toStdString();
    return temporary;
}

} // namespace clipdeck::test
