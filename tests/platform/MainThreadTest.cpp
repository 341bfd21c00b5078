/*
 * Hands calls from worker threads to the main thread and checks that they arrive there, in what
 * order, and what a full queue does. The test bodies run on the main thread themselves, so queued
 * calls run while a body waits in waitUntil, not while it is blocked in join. What those calls
 * write to therefore needs no lock, but it has to outlive them.
 */
#include "platform/MainThread.h"

#include "support/AllocationCounter.h"
#include "support/TestEnvironment.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using clipdeck::test::waitUntil;

namespace {

struct Recorder {
    std::vector<intptr_t> values;
    std::vector<bool> onMainThread;
};

void record(void* context, intptr_t argument)
{
    auto* recorder = static_cast<Recorder*>(context);
    recorder->values.push_back(argument);
    recorder->onMainThread.push_back(mainthread::isMainThread());
}

} // namespace

TEST(MainThread, RealtimePostsRunOnTheMainThreadInOrderWithoutAllocating)
{
    Recorder recorder;
    recorder.values.reserve(100);
    int allocations = -1;
    bool allAccepted = true;
    std::thread renderThread([&] {
        clipdeck::test::AllocationCounter counter;
        // The call stands left of the && so that the remaining posts are still made after one was
        // refused.
        for (intptr_t i = 0; i < 100; ++i)
            allAccepted = mainthread::postRealtime(record, &recorder, i) && allAccepted;
        allocations = counter.count();
    });
    renderThread.join();
    EXPECT_TRUE(allAccepted);
    EXPECT_EQ(allocations, 0);
    ASSERT_TRUE(waitUntil([&] { return recorder.values.size() == 100; }));
    for (intptr_t i = 0; i < 100; ++i) {
        EXPECT_EQ(recorder.values[size_t(i)], i);
        EXPECT_TRUE(recorder.onMainThread[size_t(i)]);
    }
}

TEST(MainThread, RealtimeQueueRefusesWhenFullAndRecovers)
{
    Recorder recorder;
    int accepted = 0;
    std::thread producer([&] {
        // The main thread sits in join meanwhile and takes nothing off the queue, so exactly the
        // capacity is accepted and the last ten posts are refused.
        for (int i = 0; i < mainthread::kRealtimeQueueCapacity + 10; ++i)
            accepted += mainthread::postRealtime(record, &recorder, i) ? 1 : 0;
    });
    producer.join();
    EXPECT_EQ(accepted, mainthread::kRealtimeQueueCapacity);
    ASSERT_TRUE(waitUntil([&] { return int(recorder.values.size()) == accepted; }));
    EXPECT_TRUE(mainthread::postRealtime(record, &recorder, -1));
    EXPECT_TRUE(waitUntil([&] { return recorder.values.back() == -1; }));
}

TEST(MainThread, PostAndWaitRunsOnTheMainThreadAndNeverDeadlocksThere)
{
    bool ranDirectly = false;
    mainthread::postAndWait([&] { ranDirectly = mainthread::isMainThread(); });
    EXPECT_TRUE(ranDirectly);

    std::atomic<bool> done{false};
    bool ranOnMain = false;
    std::thread worker([&] {
        mainthread::postAndWait([&] { ranOnMain = mainthread::isMainThread(); });
        done = true;
    });
    // The wait has to come before the join: the worker is blocked until the main thread runs its
    // call, and a main thread stuck in join would never run it.
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(ranOnMain);
}

TEST(MainThread, PostsFromOneThreadRunInOrder)
{
    std::vector<int> order;
    std::thread worker([&] {
        EXPECT_FALSE(mainthread::isMainThread());
        for (int i = 0; i < 20; ++i)
            mainthread::post([&order, i] { order.push_back(i); });
    });
    worker.join();
    ASSERT_TRUE(waitUntil([&] { return order.size() == 20; }));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[size_t(i)], i);
}

// A press goes ahead of the calls already waiting (as a repaint of the whole board would),
// and presses keep their own order among themselves.
TEST(MainThread, UrgentPostsRunAheadOfWaitingOnesAndInTheirOwnOrder)
{
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            mainthread::post([&order, i] { order.push_back(i); });
        for (int i = 100; i < 103; ++i)
            mainthread::postUrgent([&order, i] { order.push_back(i); });
    });
    // Joining first keeps the main thread busy until all eight calls are queued. Were it free
    // earlier, 0 could run before 100 was posted and the order would depend on timing.
    worker.join();
    ASSERT_TRUE(waitUntil([&] { return order.size() == 8; }));
    EXPECT_EQ(order, (std::vector<int>{100, 101, 102, 0, 1, 2, 3, 4}));
}
