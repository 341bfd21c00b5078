#pragma once
// The user-defaults domain, in place of the platform's defaults: values stored by key in
// the property-list file "com.corvanesw.clipdeck.plist" of the preferences folder, with
// registered defaults consulted for keys that hold no stored value.
//
// The values live in memory, read from the file when the store is made: a read answers the
// newest value at once. Every change is written to the file by a thread of the store's own
// (platform/LatestFileWriter.h), never by the thread that made it: the main thread delivers
// presses, and a flush of the file waits behind whatever else the disk is writing (a copy
// beside the program held it for most of a second). Changes made while a write runs go
// together into the next one. The file is replaced whole, flushed first, so a kill or a crash
// leaves the old file or the new one; a write that a kill cut short is settled when the store
// is next made. A write that fails is told once per cause (saveFailed) and tried again with
// the next change.
//
// A file that is there but cannot be read is never written over unseen (unreadFile() says
// what was found, for the program to tell). One that is damaged (cut short, empty, not a
// property list, no dictionary at its root, larger than the reader's limit) is set aside
// before anything is written, beside it under its name with "-skipped" (and a number when
// that is taken: an earlier one is never replaced), and the store starts empty. One that
// cannot be opened (its permissions) or is no file, and a damaged one that cannot be moved,
// stays where it is and nothing is written at all (writesHeld()): changes are kept in memory
// for the run. A file that is a link of the user's own to one (a preferences file kept in a
// folder of the user's own) is read and written where it leads: the link stays a link. A link
// to nothing is written through, the file made where it leads, when that is in a folder that is
// there and can be written; such a link, another user's link and one to anything else but a
// regular file (a folder not mounted, a folder, a loop) is set aside as a damaged file is,
// under the one rule of the program's own files (platform/OwnFile.h).
//
// A key may own a range (registerRange, for every store of the process): such a key holds
// only a finite number within it, whoever stores it and whatever the file holds. A value out
// of the range is stored as its nearest end; NaN, infinities, numbers the range's own test
// refuses and anything that is not a number are refused (nothing changes, no signal). Read back, a stored value out of the range (an
// edited or damaged file) is answered as its nearest end, and one that is no finite number as
// if nothing were stored (the registered default, else nothing); a number is answered as a
// double.
//
// Typed getters read leniently (see platform/VariantValues.h). Every change of a key emits
// valueChanged(key) on the thread that made it. Main thread, except where a caller's header
// says otherwise: reads and changes take a short lock, never held across a write to disk.

#include "platform/AtomicFile.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

class LatestFileWriter;

class UserDefaults : public QObject {
    Q_OBJECT
public:
    static inline const QString BundleIdentifier = QStringLiteral("com.corvanesw.clipdeck");

    // The application's defaults, stored under the preferences folder. Made on first use.
    static UserDefaults& standardUserDefaults();

    // Defaults stored in the property-list file at path (tests and tools).
    explicit UserDefaults(const QString& path, QObject* parent = nullptr);
    ~UserDefaults() override;

    // The range of a numeric key, for every store (any thread). Later registrations win.
    struct Range {
        double minimum;
        double maximum;
        // When set, a number within the range that it answers false for is refused too.
        bool (*accepts)(double) = nullptr;
    };
    static void registerRange(const QString& key, const Range& range);
    static std::optional<Range> rangeForKey(const QString& key);
    // value as key's range takes it: a finite number, clamped, that the range accepts;
    // nothing for anything else (and for a key without a range, nothing either).
    static std::optional<double> valueInRange(const QString& key, const QVariant& value);
    // The value stored under key (read from the file) that key's range does not take as it is:
    // out of the range, no finite number, or no number; nothing when the stored value is in the
    // range, when nothing is stored or when key has no range. objectForKey() answers otherwise.
    std::optional<QVariant> storedValueOutOfRange(const QString& key) const;

    // Values answered for keys that hold no stored value. Later registrations win per key.
    void registerDefaults(const QVariantMap& defaults);
    QVariantMap registeredDefaults() const;

    // The stored value, else the registered one, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    float floatForKey(const QString& key) const { return float(doubleForKey(key)); }
    QVariantList arrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;

    // Stores value under key; an invalid value removes the key. A key with a range takes only
    // a number (see above).
    void setObject(const QVariant& value, const QString& key);
    void setBool(bool value, const QString& key) { setObject(value, key); }
    void setInteger(qint64 value, const QString& key) { setObject(qlonglong(value), key); }
    void setDouble(double value, const QString& key) { setObject(value, key); }
    void setFloat(float value, const QString& key) { setObject(double(value), key); }
    void removeObjectForKey(const QString& key);

    // How long synchronize() and the store's end wait for the disk at most.
    static constexpr std::chrono::seconds kWriteLimit{10};
    // Waits until every change made so far is on disk, up to kWriteLimit; answers whether it
    // is. For tools and tests: nothing that runs while a board is live waits here, since
    // every change is written without it.
    bool synchronize();
    // The quit's wait: as synchronize(), and the store's end then waits for later changes
    // only within the same kWriteLimit, so that the quit waits for the disk once. 0 when
    // every change is on disk; else the errno of the write that failed (ETIMEDOUT when the
    // disk held it past the limit, ECANCELED for changes a store that holds its writes kept).
    int synchronizeBeforeEnd();

    QString filePath() const;
    // What the store's making did with the temporary of a write cut short beside the file (a
    // kill, or a write that failed and could not remove it), for the start to tell. Where the
    // file was missing and that temporary, whole, could not take its name, the settings are
    // read from it.
    const AtomicFile::Settling& unfinishedWriteSettled() const { return unfinishedWrite_; }

    // What kept the file from being read when the store was made.
    struct UnreadFile {
        // In a few words: "it is cut short or damaged", "it is empty", "it cannot be opened
        // (Permission denied)", ...
        QString problem;
        // The name it was set aside under, in its folder; empty when it stays where it was.
        QString keptAs;
        // Its contents are at fault (not its access): it was set aside, or could not be.
        bool damaged = false;
    };
    // Nothing when the file was read, or when there was none.
    const std::optional<UnreadFile>& unreadFile() const { return unreadFile_; }
    // True when the store writes nothing: its file could not be read and stays where it was.
    bool writesHeld() const { return !writer_; }

signals:
    void valueChanged(const QString& key);
    // A write of the file failed (its errno), for a cause not told since the last write that
    // succeeded. Emitted on the store's thread (the main thread for the standard store).
    void saveFailed(int errorNumber);

private:
    std::optional<QByteArray> fileContents() const;
    void storeValue(const QString& key, const QVariant& value);
    // A change to write (or, while writes are held, to keep).
    void changed();

    const QString path_;
    AtomicFile::Settling unfinishedWrite_;
    mutable std::mutex valuesMutex_;
    QVariantMap values_;
    mutable std::mutex registeredMutex_;
    QVariantMap registered_;
    std::optional<UnreadFile> unreadFile_;
    // Null while writes are held.
    std::unique_ptr<LatestFileWriter> writer_;
    std::atomic<bool> heldChanges_{false};
};
