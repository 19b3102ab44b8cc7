// Notification centre and the main thread's coalescing notification queue.
#include "lvplat/NotificationQueue.h"

#include "lvplat/MainLoop.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using lv::plat::kCoalesceNone;
using lv::plat::kCoalesceOnName;
using lv::plat::kCoalesceOnNameAndSender;
using lv::plat::kCoalesceOnSender;
using lv::plat::MainLoop;
using lv::plat::Notification;
using lv::plat::NotificationCenter;
using lv::plat::NotificationQueue;
using lv::plat::PostingStyle;
using namespace std::chrono_literals;

// Checks what a NotificationQueue delivers through a NotificationCenter that belongs to the single
// test. The fixture registers a Recorder for "x" and "y"; a test enqueues, checks that nothing
// arrived too early, then turns the main loop and compares the recorded order. Tests that need
// other names or side effects add observers of their own. Workers call only enqueueOnMainThread,
// because enqueue asserts that it is on the main thread.
constexpr auto kWaitLimit = 10s;  // bounds every wait; none of them should come near it

// Only the addresses matter: senders are compared by pointer, so equal values still make two
// senders.
const int kSenderA = 0;
const int kSenderB = 0;

// What a test centre delivered: "name@A" or "name@B".
struct Recorder
{
    std::vector<std::string> seen;

    // The recorder's address is both the observer key and the handler's capture, so it must stay
    // in place while the centre can post. Any sender other than kSenderA, null included, is
    // recorded as "@B".
    void observe(NotificationCenter& center, const std::string& name)
    {
        center.addObserver(this, name, nullptr, [this](const Notification& n) {
            seen.push_back(n.name + (n.sender == &kSenderA ? "@A" : "@B"));
        });
    }
};

class NotificationTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (QCoreApplication::instance() == nullptr) {
            // Static because the application object, which is never deleted, goes on using argc
            // and argv.
            static int argc = 1;
            static char arg0[] = "lvplat_loop_tests";
            static char* argv[] = {arg0, nullptr};
            new QCoreApplication(argc, argv);  // kept for the whole test program
        }
    }

    void SetUp() override
    {
        rec.observe(center, "x");
        rec.observe(center, "y");
    }

    void drain()
    {
        // pendingCount covers the asap and idle lists, but not a worker's hand-over that still
        // waits in the main loop. A test with a worker must therefore wait for a delivery before
        // it drains.
        ASSERT_TRUE(MainLoop::runUntil([&] { return queue.pendingCount() == 0; }, kWaitLimit));
    }

    // Declared before the queue and so destroyed after it: the queue keeps a reference to the
    // centre.
    NotificationCenter center;
    NotificationQueue queue{center};
    Recorder rec;
};

TEST_F(NotificationTest, CentreCallsMatchingObserversInRegistrationOrder)
{
    std::vector<std::string> calls;
    const int observer1 = 0;
    const int observer2 = 0;
    center.addObserver(&observer1, "n", &kSenderA,
                       [&](const Notification&) { calls.push_back("1:onlyA"); });
    center.addObserver(&observer2, "n", nullptr, [&](const Notification&) {
        calls.push_back("2:any");
        center.removeObserver(&observer1);  // takes effect for the next post
    });
    center.addObserver(&observer1, "n", nullptr, [&](const Notification&) {
        calls.push_back("1:any");
        throw std::runtime_error("observer failed");
    });
    center.addObserver(&observer2, "other", nullptr,
                       [&](const Notification&) { calls.push_back("2:other"); });
    center.addObserver(&observer2, "n", nullptr,
                       [&](const Notification&) { calls.push_back("2:last"); });

    // The sender is B, so 1:onlyA does not match. The other three "n" entries are copied as
    // targets; 2:any then removes observer1, which marks 1:any as removed, and the post skips it
    // although it is in the copy.
    center.post({"n", &kSenderB, nullptr});
    EXPECT_EQ((std::vector<std::string>{"2:any", "2:last"}), calls);  // 1:any removed first

    // The new entry goes to the end of the list, so 2:any runs first and removes it again before
    // its turn comes.
    center.addObserver(&observer1, "n", &kSenderA, [&](const Notification&) {
        calls.push_back("1:onlyA");
        throw std::runtime_error("observer failed");
    });
    calls.clear();
    center.post({"n", &kSenderA, nullptr});
    EXPECT_EQ((std::vector<std::string>{"2:any", "2:last"}), calls);

    calls.clear();
    // Given a name, the removal takes only observer2's "n" entries. Its "other" entry stays and
    // answers the last post.
    center.removeObserver(&observer2, "n");
    center.post({"n", &kSenderA, nullptr});
    center.post({"other", &kSenderA, nullptr});
    EXPECT_EQ((std::vector<std::string>{"2:other"}), calls);
}

struct CoalesceCase
{
    const char* name;
    unsigned mask;
    std::vector<std::string> posted;  // in the delivery order
};

// Each enqueue first drops the waiting entries that match under the mask, then appends. With the
// name mask, x@B drops the first x@A and the last x@A drops x@B, leaving y@A, x@A. With the sender
// mask, y@A drops x@A and the last x@A drops y@A, leaving x@B, x@A.
TEST_F(NotificationTest, CoalescingFollowsTheMaskAndTheLastOneTakesTheTail)
{
    // Enqueued for every case: x@A, y@A, x@B, x@A.
    const CoalesceCase cases[] = {
        {"none", kCoalesceNone, {"x@A", "y@A", "x@B", "x@A"}},
        {"name", kCoalesceOnName, {"y@A", "x@A"}},
        {"sender", kCoalesceOnSender, {"x@B", "x@A"}},
        {"name_and_sender", kCoalesceOnNameAndSender, {"y@A", "x@B", "x@A"}},
    };
    for (const CoalesceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One recorder serves all the cases, so what the previous case delivered has to go first.
        rec.seen.clear();
        queue.enqueue({"x", &kSenderA, nullptr}, PostingStyle::Asap, c.mask);
        queue.enqueue({"y", &kSenderA, nullptr}, PostingStyle::Asap, c.mask);
        queue.enqueue({"x", &kSenderB, nullptr}, PostingStyle::Asap, c.mask);
        queue.enqueue({"x", &kSenderA, nullptr}, PostingStyle::Asap, c.mask);
        EXPECT_TRUE(rec.seen.empty());  // nothing before the loop turns
        drain();
        EXPECT_EQ(c.posted, rec.seen);
    }
}

TEST_F(NotificationTest, StylesPostNowThenSoonThenWhenIdle)
{
    queue.enqueue({"x", &kSenderA, nullptr}, PostingStyle::WhenIdle, kCoalesceNone);
    queue.enqueue({"y", &kSenderA, nullptr}, PostingStyle::Asap, kCoalesceNone);
    queue.enqueue({"x", &kSenderB, nullptr}, PostingStyle::Asap, kCoalesceNone);
    // Posting now also drops the waiting notification it coalesces with.
    queue.enqueue({"y", &kSenderB, nullptr}, PostingStyle::Now, kCoalesceOnName);
    EXPECT_EQ((std::vector<std::string>{"y@B"}), rec.seen);
    // What is left is x@A in the idle list and x@B in the asap list; y@B dropped y@A by name and
    // was posted inside the call.
    EXPECT_EQ(2u, queue.pendingCount());
    drain();
    // x@A was enqueued first but comes last, since the idle flush is a zero-delay timer that runs
    // behind the posted asap flush.
    EXPECT_EQ((std::vector<std::string>{"y@B", "x@B", "x@A"}), rec.seen);
}

TEST_F(NotificationTest, NotificationEnqueuedByItsOwnHandlerWaitsForTheNextTurn)
{
    int handled = 0;
    center.addObserver(this, "again", nullptr, [&](const Notification& n) {
        // Each round enqueues the next with a sequence number at or above the running flush's
        // limit, so that flush stops and another is scheduled. The count ends the chain at 1000.
        if (++handled < 1000) {
            queue.enqueue(n, PostingStyle::Asap, kCoalesceOnNameAndSender);
        }
    });
    queue.enqueue({"again", nullptr, nullptr}, PostingStyle::Asap, kCoalesceOnNameAndSender);
    bool turned = false;
    // Queued behind the first flush but ahead of the one that the handler causes, so only a few
    // rounds can have run when it does.
    ASSERT_TRUE(MainLoop::post([&] { turned = true; }));
    ASSERT_TRUE(MainLoop::runUntil([&] { return turned; }, kWaitLimit));
    // The loop kept turning: other work ran long before the handler's thousandth round.
    EXPECT_LT(handled, 10);
    ASSERT_TRUE(MainLoop::runUntil([&] { return handled == 1000; }, kWaitLimit));
}

TEST_F(NotificationTest, WorkerPostsAreCoalescedAndHandledOnceOnTheMainThread)
{
    std::atomic<int> offMain{0};
    center.addObserver(this, "x", nullptr, [&](const Notification&) {
        if (!MainLoop::isMainThread()) {
            ++offMain;
        }
    });
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            queue.enqueueOnMainThread({"x", &kSenderA, nullptr}, PostingStyle::Asap);
        }
        queue.enqueueOnMainThread({"x", &kSenderB, nullptr}, PostingStyle::Asap);
    });
    // With the worker finished, all four hand-overs are waiting before the first one runs. The
    // flush that the first schedules lands behind the other three, so the three x@A merge into one
    // and x@B stays, having another sender.
    worker.join();
    // The worker returned before the main thread enqueued anything.
    EXPECT_EQ(0u, queue.pendingCount());
    EXPECT_TRUE(rec.seen.empty());
    // Waiting on the deliveries comes first: pendingCount is still 0 before the hand-overs run, so
    // drain alone would return at once.
    ASSERT_TRUE(MainLoop::runUntil([&] { return rec.seen.size() == 2; }, kWaitLimit));
    drain();
    EXPECT_EQ((std::vector<std::string>{"x@A", "x@B"}), rec.seen);
    EXPECT_EQ(0, offMain.load());
}

TEST_F(NotificationTest, WorkerPostingNowWaitsUntilTheNotificationWasHandled)
{
    std::atomic<bool> handled{false};
    std::atomic<bool> handledBeforeReturn{false};
    std::atomic<bool> finished{false};
    center.addObserver(this, "now", nullptr, [&](const Notification&) { handled = true; });
    std::thread worker([&] {
        queue.enqueueOnMainThread({"now", nullptr, nullptr}, PostingStyle::Now);
        // The Now style posts synchronously inside the task that the worker waits for, so the
        // handler has finished by the time this line runs.
        handledBeforeReturn = handled.load();
        finished = true;
    });
    // The loop must turn before the join, or the worker would wait for a task that never runs.
    EXPECT_TRUE(MainLoop::runUntil([&] { return finished.load(); }, kWaitLimit));
    worker.join();
    EXPECT_TRUE(handledBeforeReturn.load());
}

TEST_F(NotificationTest, HandOverToADestroyedQueuePostsNothing)
{
    auto local = std::make_unique<NotificationQueue>(center);
    std::thread worker([&] {
        local->enqueueOnMainThread({"x", &kSenderA, nullptr}, PostingStyle::Asap);
    });
    worker.join();
    // The hand-over task holds only a weak pointer to the queue's state. Destroying the queue
    // before the loop turns makes the lock fail, and the task does nothing.
    local.reset();
    bool turned = false;
    // Posted after the hand-over, so once it has run the hand-over has had its turn and an empty
    // record means something.
    ASSERT_TRUE(MainLoop::post([&] { turned = true; }));
    ASSERT_TRUE(MainLoop::runUntil([&] { return turned; }, kWaitLimit));
    EXPECT_TRUE(rec.seen.empty());
}

}  // namespace
