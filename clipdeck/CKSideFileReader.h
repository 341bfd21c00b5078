#pragma once
// Reads the side files of board sounds (CKSoundSideFiles) off the main thread, one after
// another on a worker of its own, and hands what it found back to the main thread. A board
// of sounds with large settings never holds the main thread, which delivers the presses,
// while it loads, at start or at an import.
//
// It also gathers what the loads of sounds found wrong (a side file set aside, a sound left
// out of its board) and tells the user once, in one message that names each sound, its
// board, the file and the cause, when every read asked for so far has ended: one message for
// a start, one for an import.
//
// Main thread, but for the reads themselves. Made on first use and never freed (its worker
// may still read when the program ends).

#include "platform/OperationQueue.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <optional>

class CKSideFileReader {
public:
    // What a read found: the checked settings (none when there is no file or it is refused),
    // and what keeps each file from being used (empty when nothing does).
    struct Found {
        std::optional<QVariantMap> settings;
        QString settingsProblem;
        QString samplesProblem;
    };

    static CKSideFileReader& shared();

    // Reads the settings file and looks at the waveform file (either path may be empty);
    // done then runs on the main thread with what was found.
    void read(const QString& settingsPath, const QString& samplesPath, std::function<void(const Found&)> done);
    // Reads asked for that have not yet handed back what they found.
    int readsUnderWay() const { return readsUnderWay_; }

    // A load that waited for side files to be read (a sound's feed finishing its load), run
    // on the main thread in its turn: one per pass of the event loop, as the feeds are
    // preloaded, so that presses are served between them when many reads end together.
    void loadInTurn(std::function<void()> load);

    // One line of the next message: what was found wrong with a sound, and what was done.
    void report(const QString& line);
    // The description of that message, for the number of lines it has.
    static QString messageDescription(qsizetype lines);

private:
    CKSideFileReader();
    // Once nothing is being read: the lines gathered so far, in one message.
    void tellIfDone();

    OperationQueue queue_;
    std::deque<std::function<void()>> loads_;
    QTimer loadTimer_;
    int readsUnderWay_ = 0;
    QStringList lines_;
    bool tellingScheduled_ = false;
};
