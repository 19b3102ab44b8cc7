// Monitor notifications: ids and names, posting from any thread, and the delegate's dispatch.
#include "lvmonitor/MonitorNotification.h"

#include "lvplat/MainLoop.h"
#include "lvplat/NotificationQueue.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using lv::plat::MainLoop;
using lv::plat::Notification;
using lv::plat::NotificationCenter;
using lv::plat::NotificationQueue;
using namespace std::chrono_literals;
using Id = MonitorCommandID;

constexpr auto kLimit = 10s;  // bounds every wait; none of them should come near it

// Unpacks the id from its highest byte down, so 0x64766367 becomes "dvcg". The braces build the
// string from exactly four characters, which means Id{0} gives four NUL characters and not an
// empty string.
std::string idText(Id id)
{
    const auto v = static_cast<std::uint32_t>(id);
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// Records every operation in call order; main thread only, like the real controllers.
class RecordingActions final : public lv::core::MonitorActions
{
public:
    // One entry for each operation, named after the method; doUpdateScanStatus adds a colon and
    // the id's four characters, so the statuses that share this method stay distinguishable.
    std::vector<std::string> calls;
    // Counts the queries themselves, which never enter calls. The tests use it to tell how often
    // the observer looked at the scan state.
    int scanningChecks = 0;
    // With 3, checks one to three answer true and the fourth answers false. The default 0 means no
    // scan is running from the first check on.
    int scanningFor = 0;  // isActiveDeviceScanning() is true for this many checks

    // The calls without the Dock refreshes.
    std::vector<std::string> operations() const
    {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            if (c != "updateDockMenu" && c != "updateDockIcon") {
                out.push_back(c);
            }
        }
        return out;
    }
    // Compares whole entries, so a status update is counted only when its ":" suffix is part of
    // the argument.
    int count(const std::string& call) const
    {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }

    bool isActiveDeviceScanning() override { return ++scanningChecks <= scanningFor; }
    void doDeviceChange() override { calls.push_back("doDeviceChange"); }
    void doScanClick() override { calls.push_back("doScanClick"); }
    void doScanError() override { calls.push_back("doScanError"); }
    void doUpdateScanStatus(Id id) override { calls.push_back("doUpdateScanStatus:" + idText(id)); }
    void doScanCancel() override { calls.push_back("doScanCancel"); }
    void doScanFinishForK6200() override { calls.push_back("doScanFinishForK6200"); }
    void updateDockMenu() override { calls.push_back("updateDockMenu"); }
    void updateDockIcon() override { calls.push_back("updateDockIcon"); }
    void doScanFinish() override { calls.push_back("doScanFinish"); }
    void DoScanCancelForK6200() override { calls.push_back("DoScanCancelForK6200"); }
    void clearFinishSearchablePDF() override { calls.push_back("clearFinishSearchablePDF"); }
    void DoCancelSearchablePDF() override { calls.push_back("DoCancelSearchablePDF"); }
    void DoSearchablePDFFinish() override { calls.push_back("DoSearchablePDFFinish"); }
    void DoSearchablePDFError() override { calls.push_back("DoSearchablePDFError"); }
    void DoCreatThreadError() override { calls.push_back("DoCreatThreadError"); }
    void terminateAppWhenUSBDriverError() override
    {
        calls.push_back("terminateAppWhenUSBDriverError");
    }
    void needAddDeviceByController() override { calls.push_back("needAddDeviceByController"); }
};

// The order matters: the tests compare whole vectors, so the menu must be refreshed before the
// icon.
const std::vector<std::string> kDock = {"updateDockMenu", "updateDockIcon"};

// Takes its argument by value and appends to that copy. An empty list yields just the two Dock
// refreshes, which is what the ScanButtonAtPaperOut row expects.
std::vector<std::string> thenDock(std::vector<std::string> calls)
{
    calls.insert(calls.end(), kDock.begin(), kDock.end());
    return calls;
}

class MonitorNotificationTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (QCoreApplication::instance() == nullptr) {
            // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so
            // all three must be static and not locals of this function.
            static int argc = 1;
            static char arg0[] = "lvcore_notify_tests";
            static char* argv[] = {arg0, nullptr};
            new QCoreApplication(argc, argv);  // kept for the whole test program
        }
    }

    // The default queue is shared by all tests in the program, so leftovers are drained by turning
    // the loop. A queue that doesn't empty within kLimit fails the test that filled it.
    void TearDown() override
    {
        // Nothing a test left queued may reach the next one.
        EXPECT_TRUE(MainLoop::runUntil([] { return queue().pendingCount() == 0; }, kLimit));
    }

    static NotificationQueue& queue() { return NotificationQueue::defaultQueue(); }

    // Turns the loop until everything posted so far (and what it queued) was handled.
    static void settle()
    {
        // One turn isn't enough for a send from a worker: the first callback only enqueues on the
        // main thread, and the queue posts the notification later. Each round posts a marker and
        // waits until it has run, so work queued during one round gets a further turn in the next.
        for (int round = 0; round < 3; ++round) {
            bool turned = false;
            // The marker writes to a local of this round, so the wait below has to finish before
            // the round ends. A failed ASSERT here leaves settle() only; the calling test carries
            // on.
            ASSERT_TRUE(MainLoop::post([&] { turned = true; }));
            ASSERT_TRUE(MainLoop::runUntil([&] { return turned; }, kLimit));
        }
    }

    // Only its address is used, as the sender identity; the value is never read.
    const int m_delegate = 0;  // stands for the application delegate
    RecordingActions actions;
};

TEST_F(MonitorNotificationTest, EveryIdAndNameRoundTrip)
{
    // Two entries with the same id would collapse into one here, so the size check below proves
    // that the ids are distinct as well as how many there are.
    std::set<std::uint32_t> ids;
    for (const MonitorNotificationEntry& e : kMonitorNotifications) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.id, GetCommandIDFromNotificationName(e.name));
        ids.insert(static_cast<std::uint32_t>(e.id));
    }
    EXPECT_EQ(21u, ids.size());
    // Pins the numeric value, not just the round trip, so changing the id's characters fails even
    // if both directions still agree.
    EXPECT_EQ(0x64766367u, static_cast<std::uint32_t>(Id::DevChange));
    EXPECT_EQ("Stop", idText(Id::CancelDoSearchablePDF));
    // Lookup is case-sensitive, and 0 is the answer for a name that isn't in the table, the empty
    // name included.
    EXPECT_EQ(Id{0}, GetCommandIDFromNotificationName("devchange"));
    EXPECT_EQ(Id{0}, GetCommandIDFromNotificationName(""));
}

struct DispatchCase
{
    const char* name;
    std::vector<std::string> calls;  // before the Dock refresh that follows every one
};

// Posts each name straight to the notification center, without the queue. Delivery happens inside
// post(), so the recorded calls can be compared at once without turning the loop.
TEST_F(MonitorNotificationTest, EachObservedNameCallsItsOperationThenRefreshesTheDock)
{
    const DispatchCase cases[] = {
        {"DevChange", {"doDeviceChange"}},
        {"ScanClick", {"doScanClick"}},
        {"OcurError", {"doScanError"}},
        {"UpdateScanStatus", {"doUpdateScanStatus:udss"}},
        {"kUpdateScanSheetCount", {"doUpdateScanStatus:ussc"}},
        {"StatusScanning", {"doUpdateScanStatus:sssc"}},
        {"StatusImageHandling", {"doUpdateScanStatus:ssih"}},
        {"StatusCarrierSheet", {"doUpdateScanStatus:sscs"}},
        {"StatusAppStarting", {"doUpdateScanStatus:ssas"}},
        {"ScanFinish", {"doScanFinish"}},
        {"ScanCancel", {"doScanCancel"}},
        {"ScanButtonAtImageProcessing", {"DoScanCancelForK6200"}},
        {"ScanButtonAtContinueScanWndOpenning", {"doScanFinishForK6200"}},
        {"ScanButtonAtPaperOut", {}},
        {"ScanPaperOver", {"doUpdateScanStatus:ssso"}},
        {"CancelDoSearchablePDF", {"clearFinishSearchablePDF", "DoCancelSearchablePDF"}},
        {"SearchablePDFDoFinish", {"DoSearchablePDFFinish"}},
        {"SearchablePDFInitError", {"DoSearchablePDFError"}},
        {"AddDeviceByController", {"needAddDeviceByController"}},
        {"TerminateAppWhenUSBError", {"terminateAppWhenUSBDriverError"}},
    };
    // Forces a new row here whenever a name is added to the observed list. There are 20 rows
    // against 21 ids; the name without a row is posted after the loop.
    ASSERT_EQ(std::size(kMonitorObservedNames), std::size(cases));
    // The observer is given a delegate, yet the posts below carry a null sender and must still
    // arrive.
    lv::core::MonitorObserver observer(actions, &m_delegate);
    for (const DispatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        actions.calls.clear();
        NotificationCenter::defaultCenter().post({c.name, nullptr, nullptr});  // any sender
        EXPECT_EQ(thenDock(c.calls), actions.calls);
    }

    // Not observed: the thread-start failure reaches the scan controller another way.
    actions.calls.clear();
    NotificationCenter::defaultCenter().post({"CreateSearchablePDFThreadError", nullptr, nullptr});
    EXPECT_TRUE(actions.calls.empty());
    // Handed to the observer anyway, an unknown name still refreshes the Dock.
    observer.QueueNotification({"NoSuchName", nullptr, nullptr});
    // Calling the handler directly skips the name filter of the registration. The call list was
    // empty before, so the two refreshes are the whole effect.
    EXPECT_EQ(kDock, actions.calls);
}

// Being in the name table doesn't make an id sendable: AddDeviceByController has a name there and
// is still refused, just like a made-up code and zero.
TEST_F(MonitorNotificationTest, IdWithoutAQueuedNameIsRefusedAndPostsNothing)
{
    lv::core::MonitorObserver observer(actions, &m_delegate);
    for (const Id id :
         {Id::AddDeviceByController, static_cast<Id>(MonitorFourCharCode("Dusc")), Id{0}}) {
        SCOPED_TRACE(idText(id));
        EXPECT_EQ(kMonitorNoName, SendNotificationQueueToMonitor(id, 1));
        EXPECT_EQ(0u, queue().pendingCount());
    }
    // The pending count alone would miss a send deferred to the main loop, so the loop is turned
    // before checking that the observer recorded nothing.
    settle();
    EXPECT_TRUE(actions.calls.empty());
}

// This is the route for the id that the queued send refuses. The calls are complete before the
// loop has turned, and nothing remains pending.
TEST_F(MonitorNotificationTest, AddDeviceByControllerIsHandledInsideThePostingCall)
{
    lv::core::MonitorObserver observer(actions, &m_delegate);
    PostAddDeviceByController();
    EXPECT_EQ(thenDock({"needAddDeviceByController"}), actions.calls);
    EXPECT_EQ(0u, queue().pendingCount());
}

TEST_F(MonitorNotificationTest, MainThreadPostIsQueuedAtOnceWithTheDelegateAsSender)
{
    lv::core::MonitorObserver observer(actions, &m_delegate);
    std::vector<const void*> senders;
    // Its address serves as the key for registering and removing the extra observer, which exists
    // to see the sender that RecordingActions doesn't record.
    const int probe = 0;
    NotificationCenter::defaultCenter().addObserver(
        &probe, "ScanFinish", nullptr, [&](const Notification& n) { senders.push_back(n.sender); });

    EXPECT_EQ(0, SendNotificationQueueToMonitor(Id::ScanFinish, 2));
    EXPECT_EQ(1u, queue().pendingCount());  // enqueued without a hop
    EXPECT_TRUE(actions.calls.empty());     // but not posted yet
    settle();
    // The callback holds a reference to the local senders vector, so it must be removed before the
    // test returns.
    NotificationCenter::defaultCenter().removeObserver(&probe);
    EXPECT_EQ(thenDock({"doScanFinish"}), actions.calls);
    // One element shows both that the sender is the delegate and that the notification was
    // delivered exactly once.
    EXPECT_EQ((std::vector<const void*>{&m_delegate}), senders);
}

// Without a port nothing leaves; the application's queue, installed as it starts, carries
// what is sent before the delegate observes (no sender yet) to whoever observes the name.
TEST_F(MonitorNotificationTest, SendsGoThroughTheInstalledPortOnly)
{
    std::vector<const void*> senders;
    const int probe = 0;
    NotificationCenter::defaultCenter().addObserver(
        &probe, "ScanFinish", nullptr, [&](const Notification& n) { senders.push_back(n.sender); });

    lv::core::installMonitorPort(nullptr);
    // The send still reports 0 with no port installed, so a zero result doesn't prove that
    // anything was queued.
    EXPECT_EQ(0, SendNotificationQueueToMonitor(Id::ScanFinish, 1));
    EXPECT_EQ(0u, queue().pendingCount());
    settle();
    EXPECT_TRUE(senders.empty());

    // Installing the queue makes sends arrive again, but the earlier one isn't replayed: one
    // notification is pending, and the probe sees a single delivery.
    lv::core::installMonitorQueue();
    EXPECT_EQ(0, SendNotificationQueueToMonitor(Id::ScanFinish, 1));
    EXPECT_EQ(1u, queue().pendingCount());
    settle();
    NotificationCenter::defaultCenter().removeObserver(&probe);
    // This is a vector holding one null pointer, not an empty vector: the notification arrived,
    // without a sender.
    EXPECT_EQ((std::vector<const void*>{nullptr}), senders);
}

TEST_F(MonitorNotificationTest, WorkerPostsReturnFirstAndRepeatsAreHandledOnce)
{
    lv::core::MonitorObserver observer(actions, &m_delegate);
    // The worker adds 1 for each send that returns nonzero, and the main thread checks the sum
    // after the join.
    std::atomic<int> failures{0};
    std::thread device([&] {
        for (int i = 0; i < 3; ++i) {
            failures += SendNotificationQueueToMonitor(Id::StatusImageHandling, 1) != 0;
        }
        failures += SendNotificationQueueToMonitor(Id::ScanFinish, 1) != 0;
    });
    // The main thread is blocked here and can't turn its loop, so a send that waited for the main
    // thread would hang the test.
    device.join();
    // The device thread is done while the main thread has not enqueued anything yet.
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(0u, queue().pendingCount());
    EXPECT_TRUE(actions.calls.empty());
    settle();
    // Three equal StatusImageHandling sends merge into one while the order relative to ScanFinish
    // is kept. The Dock refreshes are filtered out, since only the operations matter here.
    EXPECT_EQ((std::vector<std::string>{"doUpdateScanStatus:ssih", "doScanFinish"}),
              actions.operations());
}

TEST_F(MonitorNotificationTest, DeviceChangeDuringAScanComesBackUntilTheScanEnds)
{
    actions.scanningFor = 3;
    lv::core::MonitorObserver observer(actions, &m_delegate);
    EXPECT_EQ(0, SendNotificationQueueToMonitor(Id::DevChange, 1));
    // Waits for the result and not for a number of turns, because each retry comes after a delay
    // that settle() alone might not outlast.
    ASSERT_TRUE(MainLoop::runUntil([&] { return actions.count("doDeviceChange") == 1; }, kLimit));
    // Gives a surplus retry the chance to run, so the exact counts below would expose it.
    settle();
    EXPECT_EQ(4, actions.scanningChecks);  // three times during the scan, once after
    EXPECT_EQ(1, actions.count("doDeviceChange"));
}

TEST_F(MonitorNotificationTest, DeviceChangeDuringAScanWaitsInsteadOfSpinning)
{
    // More checks than this test should ever reach, so the scan never appears to end.
    actions.scanningFor = 1000;
    // A retry far beyond this test: only a loop that spins could look again.
    lv::core::MonitorObserver observer(actions, &m_delegate, std::chrono::hours(1));
    EXPECT_EQ(0, SendNotificationQueueToMonitor(Id::DevChange, 1));
    settle();
    EXPECT_EQ(1, actions.scanningChecks);
    EXPECT_EQ(0, actions.count("doDeviceChange"));
    // The waiting retry isn't held in the notification queue. TearDown, which waits for that queue
    // to empty, therefore doesn't have to sit out the hour.
    EXPECT_EQ(0u, queue().pendingCount());
}

}  // namespace
