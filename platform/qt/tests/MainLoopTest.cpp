// Main loop: hand-over to the main thread, waiting, delayed calls and quitting.
#include "lvplat/MainLoop.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using lv::plat::MainLoop;
using namespace std::chrono_literals;

// Drives MainLoop from the main thread and from short-lived workers. Tasks mostly just note what
// happened in the test's locals; the body then turns the loop, with runUntil until a condition
// holds or with run until quit, and checks the notes. Tasks capture those locals by reference, so
// a test has to see its tasks run before it returns.
constexpr auto kLimit = 10s;  // bounds every wait; none of them should come near it

class MainLoopTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (QCoreApplication::instance() == nullptr) {
            // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
            // both must be static.
            static int argc = 1;
            static char arg0[] = "lvplat_loop_tests";
            static char* argv[] = {arg0, nullptr};
            new QCoreApplication(argc, argv);  // kept for the whole test program
        }
    }
};

TEST_F(MainLoopTest, TasksFromAWorkerRunOnTheMainThreadInPostedOrder)
{
    std::vector<int> order;  // only touched on the main thread
    std::atomic<int> offMain{0};
    std::thread worker([&] {
        EXPECT_FALSE(MainLoop::isMainThread());
        for (int i = 0; i < 50; ++i) {
            // i is copied because the task runs after the loop variable has gone. A failed ASSERT
            // here leaves only the worker's lambda, not the test.
            ASSERT_TRUE(MainLoop::post([&, i] {
                if (!MainLoop::isMainThread()) {
                    ++offMain;
                }
                order.push_back(i);
            }));
        }
    });
    worker.join();
    EXPECT_TRUE(order.empty());  // nothing runs until the loop turns
    ASSERT_TRUE(MainLoop::runUntil([&] { return order.size() == 50; }, kLimit));
    EXPECT_EQ(0, offMain.load());
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(i, order[i]);
    }
}

TEST_F(MainLoopTest, PostOnTheMainThreadNeverRunsInline)
{
    bool ran = false;
    ASSERT_TRUE(MainLoop::post([&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(MainLoop::runUntil([&] { return ran; }, kLimit));
}

TEST_F(MainLoopTest, PostAndWaitReturnsAfterTheTaskRan)
{
    bool inlineRan = false;
    EXPECT_TRUE(MainLoop::postAndWait([&] { inlineRan = true; }));
    EXPECT_TRUE(inlineRan);  // on the main thread it runs inside the call

    int value = 0;  // written on the main thread, read by the worker after the wait
    std::atomic<bool> workerSaw{false};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        EXPECT_TRUE(MainLoop::postAndWait([&] { value = 42; }));
        workerSaw = value == 42;
        finished = true;
    });
    // The loop has to turn before the join: the worker is blocked in postAndWait until the main
    // thread has run its task, so joining first would deadlock.
    EXPECT_TRUE(MainLoop::runUntil([&] { return finished.load(); }, kLimit));
    worker.join();
    EXPECT_TRUE(workerSaw.load());
}

TEST_F(MainLoopTest, ZeroDelayCallRunsAfterTheTasksAlreadyWaiting)
{
    std::vector<char> order;
    ASSERT_TRUE(MainLoop::post([&] { order.push_back('a'); }));
    ASSERT_TRUE(MainLoop::callAfter(0ms, [&] {
        EXPECT_TRUE(MainLoop::isMainThread());
        order.push_back('t');
    }));
    // Posted after the timer was set, yet expected before it: a, b, t. The notification queue's
    // idle style relies on this order.
    ASSERT_TRUE(MainLoop::post([&] { order.push_back('b'); }));
    ASSERT_TRUE(MainLoop::runUntil([&] { return order.size() == 3; }, kLimit));
    EXPECT_EQ((std::vector<char>{'a', 'b', 't'}), order);
}

TEST_F(MainLoopTest, ThrowingTaskDoesNotStopTheLaterOnes)
{
    bool later = false;
    ASSERT_TRUE(MainLoop::post([] { throw std::runtime_error("task failed"); }));
    // The delays put the failing timer ahead of the last one, so both a posted task and a timer
    // have thrown before later is set.
    ASSERT_TRUE(MainLoop::callAfter(1ms, [] { throw std::runtime_error("timer failed"); }));
    ASSERT_TRUE(MainLoop::callAfter(2ms, [&] { later = true; }));
    EXPECT_TRUE(MainLoop::runUntil([&] { return later; }, kLimit));
}

TEST_F(MainLoopTest, QuitFromAWorkerEndsRunWithItsCode)
{
    std::thread worker;
    // The worker starts from inside a task, so quit comes from another thread once the loop is
    // turning. The assignment is done before run can return, which leaves worker joinable.
    ASSERT_TRUE(MainLoop::post([&] { worker = std::thread([] { MainLoop::quit(7); }); }));
    EXPECT_EQ(7, MainLoop::run());
    worker.join();
}

TEST_F(MainLoopTest, RunUntilGivesUpAtItsLimitAndRefusesOtherThreads)
{
    EXPECT_FALSE(MainLoop::runUntil([] { return false; }, 1ms));
    std::atomic<bool> refused{false};
    // The condition holds at once, so a false result can only come from the refusal of the calling
    // thread.
    std::thread worker([&] { refused = !MainLoop::runUntil([] { return true; }, 1ms); });
    worker.join();
    EXPECT_TRUE(refused.load());
}

}  // namespace
