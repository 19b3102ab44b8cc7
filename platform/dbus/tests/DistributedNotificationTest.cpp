// Distributed notifications: a report posted by another process reaches this one over a
// private session bus and its answer goes back; malformed signals never reach an observer.
#include "lvplat/DistributedNotificationCenter.h"
#include "lvplat/MainLoop.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/types.h>
#include <vector>

namespace {

using lv::plat::DistributedNotification;
using lv::plat::DistributedNotificationCenter;
using lv::plat::MainLoop;
using lv::plist::Dict;
using lv::plist::Value;

constexpr std::chrono::milliseconds kLimit{20000};

class DistributedNotificationTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char arg0[] = "lvplat_dbus_tests";
            static char* argv[] = {arg0, nullptr};
            new QCoreApplication(argc, argv);
        }
        // A private bus of our own, even inside a session: other test programs post the same
        // announcements on a shared one while these tests count what arrives. It serves the
        // whole process, as Qt's connection to it does (a repeated run keeps both), and ends
        // with it.
        if (s_bus != nullptr) {
            return;
        }
        s_bus = new QProcess;
        s_bus->start("dbus-daemon", {"--session", "--print-address", "--nofork"});
        ASSERT_TRUE(s_bus->waitForReadyRead(10000));
        s_busPid = static_cast<pid_t>(s_bus->processId());
        std::atexit([] { ::kill(s_busPid, SIGTERM); });
        const QByteArray line = s_bus->readLine().trimmed();
        ASSERT_FALSE(line.isEmpty());
        setenv("DBUS_SESSION_BUS_ADDRESS", line.constData(), 1);
    }

    void TearDown() override
    {
        DistributedNotificationCenter::defaultCenter().removeObserver(this);
    }

    static QProcess* s_bus;
    static pid_t s_busPid;
};

QProcess* DistributedNotificationTest::s_bus = nullptr;
pid_t DistributedNotificationTest::s_busPid = 0;

TEST_F(DistributedNotificationTest, ReportFromAnotherProcessArrivesAndItsAnswerGoesBack)
{
    auto& center = DistributedNotificationCenter::defaultCenter();
    std::vector<DistributedNotification> reports;
    ASSERT_TRUE(center.addObserver(this, "Application return code", "",
                                   [&](const DistributedNotification& n) {
                                       EXPECT_TRUE(MainLoop::isMainThread());
                                       reports.push_back(n);
                                       EXPECT_TRUE(center.post("Hopdeck return code", "", nullptr));
                                   }));
    QProcess peer;
    peer.start(LV_DISTRIBUTED_PEER, {"Application return code", "1", "jp.co.orv.Lumivane.STMApp"});
    ASSERT_TRUE(peer.waitForStarted());
    const qint64 peerPid = peer.processId();
    ASSERT_TRUE(MainLoop::runUntil([&] { return peer.state() == QProcess::NotRunning; }, kLimit));
    EXPECT_EQ(0, peer.exitCode()) << "the peer never heard the answer";
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ("", reports[0].object);
    EXPECT_EQ(peerPid, reports[0].senderPid);  // the poster's own process, as the bus knows it
    ASSERT_TRUE(reports[0].userInfo);
    EXPECT_EQ((Dict{{"Return code", 1}, {"bundleID", "jp.co.orv.Lumivane.STMApp"}}),
              *reports[0].userInfo);
}

TEST_F(DistributedNotificationTest, MalformedSignalsAndOtherNamesReachNoObserver)
{
    auto& center = DistributedNotificationCenter::defaultCenter();
    std::vector<std::string> seen;
    ASSERT_TRUE(
        center.addObserver(this, "Report", "FolderRelay", [&](const DistributedNotification& n) {
            seen.push_back(n.object + ":" + (n.userInfo ? "info" : "none"));
        }));
    QDBusConnection bus = QDBusConnection::sessionBus();
    const auto raw = [&](const QList<QVariant>& args) {
        QDBusMessage m = QDBusMessage::createSignal(lv::plat::kDistributedNotificationPath,
                                                    lv::plat::kDistributedNotificationInterface,
                                                    lv::plat::kDistributedNotificationSignal);
        m.setArguments(args);
        ASSERT_TRUE(bus.send(m));
    };
    raw({QString("Report"), QString("FolderRelay")});  // no user info argument
    raw({QString("Report"), QString("FolderRelay"), QByteArray("<plist><array/></plist>")});
    raw({QString("Report"), QString("FolderRelay"), QByteArray("<plist><dict>")});
    raw({QString("Report"), QString("FolderRelay"),
         QByteArray(static_cast<qsizetype>(lv::plat::kMaxDistributedUserInfoBytes + 1), ' ')});
    EXPECT_TRUE(center.post("Report", "Other", nullptr));       // another object
    EXPECT_TRUE(center.post("Other", "FolderRelay", nullptr));  // another name
    const Dict info{{"Return code", 0}};
    EXPECT_TRUE(center.post("Report", "FolderRelay", &info));
    EXPECT_TRUE(center.post("Report", "FolderRelay", nullptr));
    ASSERT_TRUE(MainLoop::runUntil([&] { return seen.size() >= 2; }, kLimit));
    // The bus does not always hand this process's own signals back in the order they were
    // sent (on a loaded machine the last one sometimes comes first), so the two that pass are
    // compared in any order.
    std::ranges::sort(seen);
    EXPECT_EQ((std::vector<std::string>{"FolderRelay:info", "FolderRelay:none"}), seen);

    // What cannot be sent is refused before it reaches the bus.
    EXPECT_FALSE(center.post("", "", nullptr));
    EXPECT_FALSE(
        center.post(std::string(lv::plat::kMaxDistributedNameBytes + 1, 'n'), "", nullptr));
}

}  // namespace
