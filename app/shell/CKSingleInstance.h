#pragma once
// One program per boards folder (so per user): two programs would overwrite each other's
// boards. The first start holds a lock file in the boards folder and listens on a local
// socket named after that folder; a later start finds the lock taken, hands its command
// line's paths (made absolute) to the first one over the socket and ends. The first one
// hears them through pathsReceived(), also an empty list (the user started the program
// again: its window comes forward). The socket goes in the temporary folder, or where every
// start looks next when that cannot hold it (CKInstanceSocketPlaces.h). A later start hands
// its paths only to a socket of the user's with a program of the user's behind it: another
// user's socket at a place gets no connection, and is never replaced. Holding the lock, a
// program that finds no place for it runs all the same, only later starts cannot reach it:
// socketFailure() says why for the user, naming TMPDIR and whose is what stands in the way.
// When no lock file can be made in the folder (a full disk, a folder that cannot be
// written), the socket alone keeps to one program: a start that reaches a program there
// hands over, else it listens itself and runs without the lock (PrimaryWithoutLock), and
// lockFailure() says what is wrong for the user. Anything but a regular file the program can
// lock in the lock file's place (a folder, a link, a named pipe, on whose open the lock would
// wait for good, a file that cannot be opened) is set aside, and told, and the lock is taken in
// its place (platform/LockFile.h, platform/OwnFile.h); one that cannot be set aside stays, and
// the socket alone keeps to one program (lockFailure() is then no error: the set-aside note
// tells). A lock that no program holds is stale, whatever it holds, and is taken over.
//
// Main thread only.

#include "app/shell/CKInstanceSocketPlaces.h"

#include "platform/Error.h"

#include <QObject>
#include <QStringList>

#include <memory>

class QDeadlineTimer;
class QLocalServer;
class LockFile;

class CKSingleInstance : public QObject {
    Q_OBJECT
public:
    // folder: the folder the lock guards (made when missing). The socket's places come from
    // the program's environment, or from environment.
    explicit CKSingleInstance(const QString& folder, QObject* parent = nullptr);
    CKSingleInstance(const QString& folder, const CKInstanceSocketPlaces::Environment& environment,
                     QObject* parent = nullptr);
    ~CKSingleInstance() override;

    enum Outcome {
        Primary,    // this program holds the lock, and listens unless socketFailure() says why not
        PrimaryWithoutLock, // no lock file can be made; this program listens (lockFailure())
        HandedOver, // another program runs and has the paths
        Failed,     // neither: the lock cannot be taken and the holder does not answer
    };
    // Takes the lock, or hands paths to the holder (waiting up to timeoutMs for it to
    // listen and answer). error tells why on Failed.
    Outcome claimOrHandOver(const QStringList& paths, QString* error = nullptr, int timeoutMs = 10000);

    QString lockFilePath() const;
    // Why the lock file could not be made (after PrimaryWithoutLock): domain POSIX, the
    // errno as code (ENOSPC for a full disk), the texts for the user's window.
    Error lockFailure() const { return lockFailure_; }
    // The error of a folder where files cannot be written, for the errno found.
    static Error lockFailureError(int errorNumber, const QString& folder);
    // The local socket's name, the same for every program on this folder.
    QString serverName() const { return serverName_; }
    // Where this program listens (after Primary or PrimaryWithoutLock); empty where it could not.
    QString socketPath() const { return socketPath_; }
    // Why this program could not listen at any place, for the user's window: it names the
    // temporary folder and TMPDIR, and what stopped it there. No error where it listens.
    Error socketFailure() const { return socketFailure_; }

signals:
    void pathsReceived(const QStringList& paths);

private:
    // Without the lock: listens (PrimaryWithoutLock), else Failed with error saying why.
    Outcome claimWithoutLock(QString* error);
    // Listens at the first place that takes the socket; false, with socketFailure_ set, where
    // none does. takeOver: a socket of the name is a dead program's (the lock is held) and goes.
    bool listen(bool takeOver);
    // Listens at path; false, with why (a clause), where it cannot.
    bool listenAt(const QString& path, bool takeOver, QString* why);
    // Hands the paths to a program listening on the socket at any of its places, trying until
    // timeoutMs passed.
    bool handOver(const QStringList& paths, int timeoutMs);
    // Hands the message to a program listening at path; false where none answers by deadline.
    bool handOverAt(const QString& path, const QByteArray& message, const QDeadlineTimer& deadline);
    // What stops a file being written into the folder (found by writing one), for the user.
    Error describeLockFailure() const;
    void readConnection();

    QString folder_;
    CKInstanceSocketPlaces::Environment environment_;
    QString serverName_;
    std::unique_ptr<LockFile> lock_;
    QLocalServer* server_ = nullptr;
    QString socketPath_;
    Error lockFailure_;
    Error socketFailure_;
};
