#pragma once
// Makes the units of a stored master chain on a worker thread, so that an effect that takes
// long to be made, or never returns from it, holds neither the window nor the quit path.
//
// The worker reads the chain's own plug-ins into a world of its own (LV2Catalogue::scanFor:
// only their bundles, and those of the specifications, are tried where they changed and read,
// whatever else is installed; the bundles that scan leaves out are told as the catalogue's own
// scan tells them), then makes each element's unit in that world with its settings in, noting
// each effect as in the making (ZEPAUChainCrashGuard). When all are made the main thread takes
// them (Finished).
//
// An effect not made within kMakingLimit seconds (on TimeSource's clock, looked at every
// kWatchInterval on the main thread) is given up: its worker is left to itself with its world
// and what it made (should it ever return, it ends without a word), GivenUp names the effect,
// and a new worker makes the chain again without it.
//
// Main thread, but for the workers. A maker that is dropped never waits for a worker: its
// workers end on their own, and what they made is freed on their thread (or, should a worker
// have handed it over just before, on the main thread when it arrives). Only stop() (at the
// end of the program, and a maker that goes away) waits, a bounded time, for the workers that
// still read the plug-ins.

#include "effects/ZEPAUChainCrashGuard.h"

#include "platform/TimeSource.h"
#include "platform/audiounits/AudioUnit.h"

#include <QSet>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

struct LV2CatalogueScan;

class ZEPAUChainMaker {
public:
    static constexpr double kMakingLimit = 10.0;
    static constexpr double kWatchInterval = 0.25;

    // What a worker made of the chain.
    struct Made {
        QVariantList array;                            // the elements kept, in chain order
        std::vector<std::unique_ptr<AudioUnit>> units; // one per element of array; null: not made
        QVariantList notInstalled;                     // those of array whose effect was not found
        std::shared_ptr<LV2CatalogueScan> scan;        // the chain's plug-ins it read (partial; its world is free now)
    };
    using Finished = std::function<void(Made made)>;
    using GivenUp = std::function<void(const ZEPAUChainCrashGuard::Unfinished& effect)>;

    // Starts making array (a saved chain in chain order, the enabled entry among it).
    ZEPAUChainMaker(QVariantList array, Finished finished, GivenUp givenUp);
    ~ZEPAUChainMaker();
    ZEPAUChainMaker(const ZEPAUChainMaker&) = delete;
    ZEPAUChainMaker& operator=(const ZEPAUChainMaker&) = delete;

    // Nothing more is heard from the workers; a worker still reading the plug-ins stops, one
    // making the effects begins no other. Returns at once.
    void drop();
    // Drops, then waits up to kStopWaitMs for the workers dropped that still read the plug-ins
    // or are between two effects (not for one inside an effect's making).
    void stop();
    bool isMaking() const { return worker_ != nullptr; }

    // Whether an element of a saved chain stands for a unit (the enabled entry does not).
    static bool isUnitElement(const QVariantMap& element);

    // How long stop() waits for the workers that only read the plug-ins (they stop between two
    // steps of that).
    static constexpr int kStopWaitMs = 5000;

private:
    struct Worker;
    void startWorker();
    void watch();
    void take(Made made);
    static void work(std::shared_ptr<Worker> worker);

    QVariantList array_;
    QSet<qsizetype> givenUpIndexes_; // of array_
    Finished onFinished_;
    GivenUp onGivenUp_;
    std::shared_ptr<Worker> worker_;
    std::vector<std::shared_ptr<Worker>> dropped_; // not ended when last looked at
    Timer watch_;
};
