#pragma once
// Keeps a master chain whose effect takes the program down from doing so at every start.
//
// Just before each effect of a stored chain is made, the effect is noted in a small file of
// the Preferences folder ("com.corvanesw.clipdeck.chain_in_making.plist": {"uri", "name",
// "bundle"}); the note goes once the chain is made. Each effect of the master chain carries a
// crash note of the same file (runNote(), with "stage": "running"), which a crash of the
// program inside the effect's run writes (CrashNote.h). A note found at start means the last
// run ended while making that effect, or while it ran: the chain's keeper then plays without
// its stored chain (ZEPAUConfigurationController) and the effect's bundle is left out until it
// changes.
//
// An effect given up because it was not made in time (ZEPAUChainMaker) is kept in a second
// file ("com.corvanesw.clipdeck.chain_held_back.plist": a list of {"uri", "name", "bundle"},
// and "earlier": true once a start has read it) for the next start, which leaves its bundle
// out and plays the chain without it. The starts after that still play the chain without it
// while its bundle stays left out (unchanged): the effect is kept in the file until then.
//
// The notes are written without waiting for the disk: they have to outlive a crash of the
// program, not of the machine. They are read and written only as regular files of the
// program's own (of this user, under no other name): a link in a note's place (to a file of
// the user's, say), a folder, a pipe or a file linked in from elsewhere is set aside as the
// program's other own files are (OwnFile, "-skipped", told once), never read as a note and
// never written through, and the stored chain is loaded as if no note were there.
//
// Threads: a guard and the notes it writes belong to the thread that makes the chain (the
// main thread, or a chain maker's worker); the rest is main thread. A guard's note goes when
// that guard ends, unless a later guard (another worker's) noted an effect since.

#include "platform/CrashNote.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

struct LV2PluginInfo;

class ZEPAUChainCrashGuard {
public:
    static inline const QString FileName = QStringLiteral("com.corvanesw.clipdeck.chain_in_making.plist");
    static inline const QString HeldBackFileName = QStringLiteral("com.corvanesw.clipdeck.chain_held_back.plist");

    // An effect of the chain that the last run ended with, or gave up.
    struct Unfinished {
        QString uri;
        QString name;
        QString bundlePath; // empty when it is none of the plugins' effects
        bool running = false; // the run ended while the effect ran (it had been made)
        bool earlier = false; // held back: given up before the last start, its bundle left out since
    };
    // What the note says, and the note is gone; nullopt when the last run left none.
    static std::optional<Unfinished> takeUnfinished();

    // The note a crash inside the plugin's run leaves.
    static std::shared_ptr<const CrashNote> runNote(const LV2PluginInfo& plugin);

    // Notes the effect of a saved chain's element as in the making, while a guard of this
    // thread lives: with plugin, the effect as a scan read it (null: none of the plugins'),
    // without, as the shared catalogue knows it (main thread).
    static void willMake(const QVariantMap& element);
    static void willMake(const QVariantMap& element, const LV2PluginInfo* plugin);
    // Removes the note of an effect in the making, whoever wrote it (its making was given up,
    // or the program ends while it goes on: neither is the effect's fault yet).
    static void forgetUnfinished();

    // Keeps effect for the next start (see above); main thread. 0, or the errno of a file that
    // could not be written (the effects kept before stay kept).
    static int holdBack(const Unfinished& effect);
    // The effects the last run gave up, and those given up before whose bundles are still left
    // out, unchanged (earlier set). The file keeps the effects of bundles, as given up before;
    // one whose bundle changed or went is forgotten (it is made again).
    static std::vector<Unfinished> takeHeldBack();

    // Lives while a stored chain is made on this thread.
    ZEPAUChainCrashGuard();
    ~ZEPAUChainCrashGuard();
    ZEPAUChainCrashGuard(const ZEPAUChainCrashGuard&) = delete;
    ZEPAUChainCrashGuard& operator=(const ZEPAUChainCrashGuard&) = delete;

    static QString path();
    static QString heldBackPath();

private:
    ZEPAUChainCrashGuard* previous_;
};
