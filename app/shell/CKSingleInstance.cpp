#include "app/shell/CKSingleInstance.h"

#include "clipdeck/CKFileWriter.h"
#include "platform/FileNameBytes.h"
#include "platform/LockFile.h"
#include "platform/OwnFile.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The answer of the first program once it has the paths.
constexpr char kReceived = 'K';
// A message: its length (4 bytes, big-endian), then the paths as the system names them
// (UTF-8, or the bytes of a name that is no UTF-8: FileNameBytes), each ended by a zero byte
// (which no path holds). More than this is no later start's.
constexpr quint32 kMaximumMessage = 1 << 20;

QByteArray messageWithPaths(const QStringList& paths)
{
    QByteArray body;
    for (const QString& path : paths)
        body += FileNameBytes::encode(path) + '\0';
    QByteArray message(4, '\0');
    qToBigEndian<quint32>(quint32(body.size()), message.data());
    return message + body;
}

// Whether the program at the other end of socket runs as this user.
bool listensAsUser(const QLocalSocket& socket)
{
    struct ucred peer {};
    socklen_t length = sizeof peer;
    return ::getsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0
           && peer.uid == ::geteuid();
}

// Qt names a failure it has no words for by its number ("QLocalServer::listen: Unknown error
// 1"): the system's words for that number.
QString systemWordsFor(const QString& qtError)
{
    static const QRegularExpression unknown(QStringLiteral("Unknown error (\\d+)$"));
    const QRegularExpressionMatch match = unknown.match(qtError);
    return match.hasMatch() ? QString::fromLocal8Bit(std::strerror(match.captured(1).toInt())) : qtError;
}

} // namespace

CKSingleInstance::CKSingleInstance(const QString& folder, QObject* parent)
    : CKSingleInstance(folder, CKInstanceSocketPlaces::Environment::current(), parent)
{
}

CKSingleInstance::CKSingleInstance(const QString& folder, const CKInstanceSocketPlaces::Environment& environment,
                                   QObject* parent)
    : QObject(parent), folder_(folder), environment_(environment)
{
    const QByteArray key = QDir(folder).absolutePath().toUtf8();
    serverName_ = QStringLiteral("clipdeck-%1-%2")
                      .arg(::getuid())
                      .arg(QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16)));
}

CKSingleInstance::~CKSingleInstance()
{
    if (server_)
        server_->close();
}

QString CKSingleInstance::lockFilePath() const { return QDir(folder_).filePath(QStringLiteral("Clipdeck.lock")); }

CKSingleInstance::Outcome CKSingleInstance::claimOrHandOver(const QStringList& paths, QString* error, int timeoutMs)
{
    QDir().mkpath(folder_);
    lock_ = std::make_unique<LockFile>(lockFilePath());
    // Anything that is no lock of ours in the lock file's place (a folder, a link, a named pipe,
    // a file that cannot be opened) is set aside, and told, and the lock is made in its place.
    // A few times at most: something put back there each time is left, as below.
    constexpr int kSetAsideAttempts = 3;
    bool setAsideSome = false;
    for (int attempt = 0; attempt <= kSetAsideAttempts; ++attempt) {
        switch (lock_->tryLock()) {
        case LockFile::Outcome::Taken:
            // What was set aside may have stood for the lock of a program that runs: it answers.
            if (setAsideSome && handOver(paths, 0))
                return HandedOver;
            // Holding the lock, this is the one program whether later starts reach it or not
            // (socketFailure() tells the user).
            listen(true);
            return Primary;
        case LockFile::Outcome::Held:
            if (handOver(paths, timeoutMs))
                return HandedOver;
            if (error) {
                *error = lock_->holderProcess() > 0
                             ? tr("Clipdeck is already running (process %1) but does not answer.").arg(lock_->holderProcess())
                             : tr("Clipdeck is already running but does not answer.");
            }
            return Failed;
        case LockFile::Outcome::Failed:
            // No lock file can be made: a program that runs answers on the socket, else this
            // one runs without the lock, and the user is told why.
            lockFailure_ = describeLockFailure();
            lock_.reset();
            return handOver(paths, 0) ? HandedOver : claimWithoutLock(error);
        case LockFile::Outcome::Odd:
            if (OwnFile::setAside(lockFilePath(), lock_->oddKind(), lock_->oddReason()) && attempt < kSetAsideAttempts) {
                setAsideSome = true;
                continue;
            }
            // It stays (told as such): no lock is taken over it. A program that runs answers on
            // the socket, else this one runs without the lock.
            lock_.reset();
            return handOver(paths, 0) ? HandedOver : claimWithoutLock(error);
        }
    }
    return Failed;
}

bool CKSingleInstance::handOver(const QStringList& paths, int timeoutMs)
{
    QStringList absolute;
    for (const QString& path : paths)
        absolute.append(FileNameBytes::absolutePath(path));
    const QByteArray message = messageWithPaths(absolute);

    // The holder may be starting: it listens a moment after it took the lock, at the first of
    // the places that takes its socket.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (const CKInstanceSocketPlaces::Place& place : CKInstanceSocketPlaces::places(serverName_, environment_)) {
            if (CKInstanceSocketPlaces::problemWith(place, false).isEmpty()
                && CKInstanceSocketPlaces::isUsersSocket(place.path) && handOverAt(place.path, message, deadline))
                return true;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
}

bool CKSingleInstance::handOverAt(const QString& path, const QByteArray& message, const QDeadlineTimer& deadline)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 1000))))
        return false;
    // The socket was the user's as it was looked at; one swapped in since by anyone else (in a
    // folder others may write) gets no paths.
    if (!listensAsUser(socket)) {
        socket.abort();
        return false;
    }
    socket.write(message);
    socket.flush();
    QDeadlineTimer answer(std::max<qint64>(deadline.remainingTime(), 5000));
    while (socket.bytesAvailable() == 0 && !answer.hasExpired() && socket.state() == QLocalSocket::ConnectedState)
        socket.waitForReadyRead(int(std::max<qint64>(answer.remainingTime(), 1)));
    return socket.read(1) == QByteArray(1, kReceived);
}

Error CKSingleInstance::describeLockFailure() const
{
    // The lock file does not say why; a small file of our own does.
    const QString probe = QDir(folder_).filePath(QStringLiteral(".Clipdeck.lock-probe"));
    int failure = CKFileWriter::writeAtomically(probe, QByteArray(4096, '\0'));
    QFile::remove(probe);
    return lockFailureError(failure == 0 ? EIO : failure, folder_);
}

Error CKSingleInstance::lockFailureError(int failure, const QString& path)
{
    const QString folder = QDir::toNativeSeparators(QDir(path).absolutePath());
    if (failure == ENOSPC || failure == EDQUOT) {
        return Error(Error::POSIXDomain, failure, tr("The disk is full."),
                     tr("The disk holding Clipdeck's folder \u201c%1\u201d has no free space left, so changes to "
                        "your clipdecks cannot be saved. Once there is free space on it, they are saved with your next "
                        "change.")
                         .arg(folder));
    }
    return Error(Error::POSIXDomain, failure, tr("Clipdeck cannot write into its folder."),
                 tr("Clipdeck's folder \u201c%1\u201d cannot be written (%2), so changes to your clipdecks cannot "
                    "be saved.")
                     .arg(folder, QString::fromLocal8Bit(std::strerror(failure))));
}

CKSingleInstance::Outcome CKSingleInstance::claimWithoutLock(QString* error)
{
    if (listen(false))
        return PrimaryWithoutLock;
    if (error) {
        *error = tr("Clipdeck can neither lock its folder nor listen for later starts, so it cannot keep to one "
                    "program. %1")
                     .arg(socketFailure_.localizedFailureReason);
    }
    return Failed;
}

bool CKSingleInstance::listen(bool takeOver)
{
    QList<std::pair<TemporaryPlaces::Place, QString>> refused;
    for (const CKInstanceSocketPlaces::Place& place : CKInstanceSocketPlaces::places(serverName_, environment_)) {
        QString why = CKInstanceSocketPlaces::problemWith(place, true);
        // Anything else at the socket's path is left as it is: another user's socket above all.
        if (why.isEmpty())
            why = CKInstanceSocketPlaces::whatStandsAt(place.path);
        if (why.isEmpty() && listenAt(place.path, takeOver, &why)) {
            socketPath_ = place.path;
            connect(server_, &QLocalServer::newConnection, this, &CKSingleInstance::readConnection);
            return true;
        }
        refused.append({place, why});
    }
    socketFailure_ = Error(QStringLiteral("CKSingleInstance"), 1, tr("Clipdeck cannot be reached by its later starts."),
                           tr("Clipdeck found no place for the socket through which a later start hands it files.")
                               + u' ' + TemporaryPlaces::whyNoPlace(refused) + u' '
                               + tr("Clipdeck plays on, but opening a file with it, or starting it again, gets no "
                                    "answer from it while it runs. Set TMPDIR to a folder of your own with a short "
                                    "path, then quit Clipdeck and start it again."));
    return false;
}

bool CKSingleInstance::listenAt(const QString& path, bool takeOver, QString* why)
{
    // Holding the lock, a socket of the user's of that name is a dead program's (nothing else is
    // there: whatStandsAt()).
    if (takeOver)
        QLocalServer::removeServer(path);
    auto server = std::make_unique<QLocalServer>(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    bool listening = server->listen(path);
    if (!listening && !takeOver && server->serverError() == QAbstractSocket::AddressInUseError) {
        // Without the lock: nobody answered there a moment ago, so it is a dead program's.
        QLocalServer::removeServer(path);
        listening = server->listen(path);
    }
    if (!listening) {
        // What came to stand there meanwhile (whose it is), else what Qt says, in the system's
        // words where Qt has none for the failure.
        *why = CKInstanceSocketPlaces::whatStandsAt(path);
        if (why->isEmpty()) {
            *why = server->serverError() == QAbstractSocket::AddressInUseError
                       ? tr("a socket of that name stands there, which Clipdeck cannot replace")
                       : systemWordsFor(server->errorString());
        }
        return false;
    }
    server_ = server.release();
    return true;
}

void CKSingleInstance::readConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() < 4)
                return;
            char header[4];
            socket->peek(header, 4);
            const quint32 length = qFromBigEndian<quint32>(header);
            if (length > kMaximumMessage) {
                socket->abort(); // not a later start of ours
                return;
            }
            if (socket->bytesAvailable() < qint64(4 + length))
                return; // the rest is on its way
            socket->skip(4);
            const QByteArray body = socket->read(length);
            if (!body.isEmpty() && !body.endsWith('\0')) {
                socket->abort();
                return;
            }
            QStringList paths;
            for (const QByteArray& path : body.split('\0')) {
                if (!path.isEmpty())
                    paths.append(FileNameBytes::decode(path));
            }
            socket->write(QByteArray(1, kReceived));
            socket->flush();
            emit pathsReceived(paths);
        });
    }
}
