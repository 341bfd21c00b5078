#pragma once
// Keeps a master chain whose effect takes the program down from doing so at every start.
// Just before each effect of a stored chain is made, the effect is noted in a small file of
// the Preferences folder ("com.corvanesw.clipdeck.chain_in_making.plist": {"uri", "name",
// "bundle"}); the note goes once the chain is made. A note found at start means the last run
// ended while making that effect: the chain's keeper then plays without its stored chain
// (ZEPAUConfigurationController) and the effect's bundle is left out until it changes.
//
// The note is written without waiting for the disk: it has to outlive a crash of the
// program, not of the machine.
//
// Main thread.

#include <QString>
#include <QVariantMap>

#include <optional>

class ZEPAUChainCrashGuard {
public:
    static inline const QString FileName = QStringLiteral("com.corvanesw.clipdeck.chain_in_making.plist");

    // The effect the last run was making when it ended; nullopt when it ended making none.
    struct Unfinished {
        QString uri;
        QString name;
        QString bundlePath; // empty when it is none of the plugins' effects
    };
    // What the note says, and the note is gone.
    static std::optional<Unfinished> takeUnfinished();

    // Notes the effect of a saved chain's element as in the making, while a guard lives.
    static void willMake(const QVariantMap& element);

    // Lives while a stored chain is made: when the last one goes, so does the note.
    ZEPAUChainCrashGuard();
    ~ZEPAUChainCrashGuard();
    ZEPAUChainCrashGuard(const ZEPAUChainCrashGuard&) = delete;
    ZEPAUChainCrashGuard& operator=(const ZEPAUChainCrashGuard&) = delete;

    static QString path();
};
