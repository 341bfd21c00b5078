// The cache work queue: push order and priorities, pushes from many threads, suspending
// while an operation runs (what the worker had taken is handed back and runs after the
// resume, in order), never two operations at once across quick suspends and resumes, and
// the ready-made selector operations.
#include "zip/RAOperationQueue.h"
#include "zip/RASelectorOperation.h"

#include "support/TestEnvironment.h"

#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace clipdeck::test;

namespace {

// What ran, in order, and how many ran at the same time at most.
class RunLog {
public:
    void enter()
    {
        const int now = ++mRunning;
        int seen = mMostAtOnce.load();
        // Raises the maximum without a lock. A failed exchange loads the current value into seen,
        // so the loop ends either when this thread has stored now or when another has stored as
        // much or more.
        while (now > seen && !mMostAtOnce.compare_exchange_weak(seen, now)) {
        }
    }
    void leave(int id)
    {
        {
            // Logged before the running count goes down and after the work is over, so order()
            // lists operations by their end, and a test that sees an id knows that its work is
            // done.
            std::lock_guard lock(mMutex);
            mOrder.push_back(id);
        }
        --mRunning;
    }
    std::vector<int> order() const
    {
        std::lock_guard lock(mMutex);
        return mOrder;
    }
    size_t count() const { return order().size(); }
    int mostAtOnce() const { return mMostAtOnce.load(); }

private:
    mutable std::mutex mMutex;
    std::vector<int> mOrder;
    std::atomic<int> mRunning{0};
    std::atomic<int> mMostAtOnce{0};
};

// Counts as running from before its work until after it, so an operation held at a Gate is
// included in mostAtOnce(). The log is held by reference and must outlive run().
class LoggedOperation : public RAOperation {
public:
    LoggedOperation(RunLog& log, int id, std::function<void()> work = {}) : mLog(log), mId(id), mWork(std::move(work)) {}
    void run() override
    {
        mLog.enter();
        if (mWork)
            mWork();
        mLog.leave(mId);
    }

private:
    RunLog& mLog;
    int mId;
    std::function<void()> mWork;
};

// Holds an operation inside its run() until it is opened.
class Gate {
public:
    void pass()
    {
        std::unique_lock lock(mMutex);
        mEntered = true;
        // Both sides wait on the same condition variable, so all waiters are woken and each checks
        // its own flag. The flags are never reset: waitUntilEntered() also returns when the
        // operation came first, and a pass() after open() does not block.
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mOpen; });
    }
    void waitUntilEntered()
    {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [this] { return mEntered; });
    }
    void open()
    {
        std::lock_guard lock(mMutex);
        mOpen = true;
        mChanged.notify_all();
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mEntered = false;
    bool mOpen = false;
};

// Takes more than count as reached too, so a surplus operation has to be caught by the checks on
// the order that follow. False means that the time ran out.
bool waitForCount(const RunLog& log, size_t count)
{
    return waitUntil([&log, count] { return log.count() >= count; }, 30000);
}

std::shared_ptr<LoggedOperation> operation(RunLog& log, int id, std::function<void()> work = {})
{
    return std::make_shared<LoggedOperation>(log, id, std::move(work));
}

} // namespace

TEST(RAOperationQueue, runsInPushOrderAndAHighPriorityOperationBeforeTheNextNormalOne)
{
    RAOperationQueue queue;
    RunLog log;
    Gate gate;
    queue.addOperation(operation(log, 1, [&gate] { gate.pass(); }));
    // Operation 1 must already be running before the others are pushed. Otherwise 100 could
    // overtake it, or 2 could run before 100 was added, and the expected order would depend on
    // timing.
    gate.waitUntilEntered();
    queue.addOperation(operation(log, 2));
    queue.addOperation(operation(log, 3));
    queue.addHighPriorityOperation(operation(log, 100));
    gate.open();
    ASSERT_TRUE(waitForCount(log, 4));
    EXPECT_EQ(log.order(), (std::vector<int>{1, 100, 2, 3}));
}

TEST(RAOperationQueue, everyOperationPushedFromManyThreadsRunsOnceInItsThreadsOrder)
{
    RAOperationQueue queue;
    RunLog log;
    constexpr int kThreads = 4, kEach = 500;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&queue, &log, t] {
            // The id carries its origin: 1203 is push 203 of thread 2, since 1203 / 500 is 2 and
            // 1203 % 500 is 203.
            for (int i = 0; i < kEach; ++i)
                queue.addOperation(operation(log, t * kEach + i));
        });
    }
    for (std::thread& producer : producers)
        producer.join();
    ASSERT_TRUE(waitForCount(log, kThreads * kEach));
    std::vector<int> last(kThreads, -1);
    for (int id : log.order()) {
        // A strict rise rules out repeats as well as swaps. Each thread has 500 possible ids, so
        // 2000 entries that pass must be every id once. Starting at -1 lets push 0 pass.
        EXPECT_GT(id % kEach, last[id / kEach]);
        last[id / kEach] = id % kEach;
    }
    EXPECT_EQ(log.mostAtOnce(), 1);
}

TEST(RAOperationQueue, suspendingLetsTheRunningOperationFinishAndWhatWasTakenRunsAfterTheResume)
{
    RAOperationQueue queue;
    RunLog log;
    Gate gate;
    // Pushed while suspended, so the worker takes all three off the list at once.
    queue.setSuspended(true);
    queue.addOperation(operation(log, 1, [&gate] { gate.pass(); }));
    queue.addOperation(operation(log, 2));
    queue.addOperation(operation(log, 3));
    queue.setSuspended(false);
    gate.waitUntilEntered();
    queue.setSuspended(true);
    // Arrives while 2 and 3 are waiting behind the held operation, so the final order shows that
    // they go back in front of newer work and not behind it.
    queue.addOperation(operation(log, 4));
    gate.open();
    // Without this wait the resume could come while 1 is still running, and the worker might never
    // meet the suspension.
    ASSERT_TRUE(waitForCount(log, 1));
    queue.setSuspended(false);
    ASSERT_TRUE(waitForCount(log, 4));
    EXPECT_EQ(log.order(), (std::vector<int>{1, 2, 3, 4}));
}

TEST(RAOperationQueue, neverRunsTwoOperationsAtOnceAcrossQuickSuspendsAndResumes)
{
    RAOperationQueue queue;
    RunLog log;
    constexpr int kOperations = 2000;
    std::atomic<int> spin{0};
    for (int i = 0; i < kOperations; ++i) {
        // A little busy work makes an operation last long enough for a suspend to fall into it.
        // The total is not checked, so relaxed order is enough.
        queue.addOperation(operation(log, i, [&spin] {
            for (int k = 0; k < 200; ++k)
                spin.fetch_add(1, std::memory_order_relaxed);
        }));
        // Pushes 0, 4, 8 and so on are each followed by a suspend and an immediate resume, 500
        // pairs in all. A resume that started a second worker beside one still finishing would
        // show in mostAtOnce() or in the order.
        if (i % 4 == 0) {
            queue.setSuspended(true);
            queue.setSuspended(false);
        }
    }
    ASSERT_TRUE(waitForCount(log, kOperations));
    EXPECT_EQ(log.mostAtOnce(), 1);
    std::vector<int> expected(kOperations);
    for (int i = 0; i < kOperations; ++i)
        expected[size_t(i)] = i;
    EXPECT_EQ(log.order(), expected);
}

TEST(RAOperationQueue, aQueueThatGoesDropsWhatHasNotRun)
{
    // Suspended while its first worker may still be looking at its lists: nothing added
    // after the suspension starts, and the queue drops it as it goes.
    RunLog log;
    // Repeated to meet different timings between the new queue's worker and the suspension. The
    // log stands outside the loop, so it outlives each queue and gathers a wrongly started
    // operation from any round.
    for (int round = 0; round < 300; ++round) {
        RAOperationQueue queue;
        queue.setSuspended(true);
        queue.addOperation(operation(log, 1));
        queue.addHighPriorityOperation(operation(log, 2));
    }
    EXPECT_EQ(log.count(), 0u);
}

namespace {

class SelectorTarget : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE QString greet(const QString& name) { return "hello " + name; }
    Q_INVOKABLE void touch(int times) { touched += times; }
    std::atomic<int> touched{0};
};

} // namespace

TEST(RASelectorOperation, callsTheMethodByNameAndKeepsItsResult)
{
    auto target = std::make_shared<SelectorTarget>();
    RASelectorOperation greet(target, "greet", QStringLiteral("board"));
    greet.run();
    EXPECT_EQ(greet.result().toString(), "hello board");

    RASelectorOperation touch(target, "touch", 3);
    touch.run();
    EXPECT_EQ(target->touched.load(), 3);
    // A void method has run and still leaves an invalid result, so an invalid result alone does
    // not tell a failed call.
    EXPECT_FALSE(touch.result().isValid());

    // A name the target does not have must neither crash nor yield a result; the description still
    // carries the name, so the operation can be identified.
    RASelectorOperation unknown(target, "noSuchMethod", 1);
    unknown.run();
    EXPECT_FALSE(unknown.result().isValid());
    EXPECT_TRUE(unknown.description().contains("noSuchMethod"));
}

TEST(RAWaitableSelectorOperation, waitReturnsOnceRunHasCompletedAlsoWhenItCompletedBefore)
{
    RAOperationQueue queue;
    auto target = std::make_shared<SelectorTarget>();
    auto later = std::make_shared<RAWaitableSelectorOperation>(target, "touch", 1);
    queue.addOperation(later);
    // This wait is all that orders the worker's call before the check below it.
    later->waitUntilDone();
    EXPECT_EQ(target->touched.load(), 1);

    auto before = std::make_shared<RAWaitableSelectorOperation>(target, "greet", QStringLiteral("again"));
    // Run on the test's own thread, so completion is certain to come before the wait. A wait that
    // missed an earlier completion would hang here.
    before->run();
    before->waitUntilDone();
    EXPECT_EQ(before->result().toString(), "hello again");
}

#include "RAOperationQueueTest.moc"
