// A run's report to the Zarer Aror on the private session bus: a program the Zarer Aror did not
// start posts nothing and waits for nothing, whatever its setting file says; one it started
// waits for the answer from the manager, and no longer than the manager stays on the bus.
#include "lvdestcommon/ZarerArorReport.h"

#include "lvdesttest/FakeHopdeck.h"
#include "lvplat/DistributedNotificationCenter.h"
#include "lvplat/Launcher.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TempHome.h"
#include "lvtest/TimeScale.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using lv::plat::MainLoop;

const std::chrono::milliseconds kReportLimit = lv::test::scaled(std::chrono::milliseconds{10000});
constexpr const char* kBundleId = "jp.co.orv.Lumivane.ReportTest";

class ZarerArorReportTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char arg0[] = "lvdest_common_tests";
            static char* argv[] = {arg0, nullptr};
            new QCoreApplication(argc, argv);
        }
    }

    void SetUp() override
    {
        if (!QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "no session bus";
        }
        unsetenv(lv::plat::kLauncherPidVariable);
        // the manager's bus name, as its bundle names it
        const fs::path contents = lv::paths::mainBundle() / "Contents";
        fs::create_directories(contents);
        ASSERT_EQ(0, lv::plist::writeFile(
                         contents / "Info.plist",
                         lv::plist::Value(lv::plist::Dict{{"CFBundleIdentifier", m_manager}})));
        auto& center = lv::plat::DistributedNotificationCenter::defaultCenter();
        ASSERT_TRUE(center.addObserver(this, "Application return code", "",
                                       [this](const lv::plat::DistributedNotification& n) {
                                           m_reports += n.senderPid == ::getpid() ? 1 : 0;
                                       }));
    }

    void TearDown() override
    {
        lv::plat::DistributedNotificationCenter::defaultCenter().removeObserver(this);
    }

    lv::test::TempHome m_home;
    std::string m_manager = "jp.co.orv.Lumivane.M" + std::to_string(::getpid());
    int m_reports = 0;
};

TEST_F(ZarerArorReportTest, AProgramTheZarerArorDidNotStartNeitherReportsNorWaits)
{
    // the manager and its Zarer Aror are there, but this process was started by hand
    lv::desttest::FakeHopdeck hopdeck(true, m_manager, false);
    ASSERT_TRUE(hopdeck.listening());
    int answers = 0;
    lv::dest::ZarerArorReport report(kBundleId, [&] { ++answers; });
    ASSERT_TRUE(report.listen());
    EXPECT_FALSE(lv::dest::zarerArorWaitsForThisProcess());
    EXPECT_FALSE(report.report(0)) << "the caller ends the run itself";
    EXPECT_FALSE(report.waiting());
    (void)MainLoop::runUntil([&] { return m_reports > 0; }, std::chrono::milliseconds{300});
    EXPECT_EQ(0, m_reports);
    EXPECT_EQ(0, answers);
}

TEST_F(ZarerArorReportTest, AProgramTheZarerArorStartedWaitsForTheAnswerOrTheManagersEnd)
{
    int answers = 0;
    lv::dest::ZarerArorReport report(kBundleId, [&] { ++answers; });
    ASSERT_TRUE(report.listen());
    {
        auto hopdeck = std::make_unique<lv::desttest::FakeHopdeck>(false, m_manager);
        ASSERT_TRUE(hopdeck->listening());
        EXPECT_TRUE(lv::dest::zarerArorWaitsForThisProcess());

        // answered: the run ends once
        ASSERT_TRUE(report.report(1));
        ASSERT_TRUE(
            MainLoop::runUntil([&] { return hopdeck->reports().size() == 1; }, kReportLimit));
        EXPECT_EQ(std::optional<std::int32_t>(1), hopdeck->reports()[0].code);
        EXPECT_EQ(kBundleId, hopdeck->reports()[0].bundleId);
        EXPECT_EQ(0, answers) << "not before the answer";
        ASSERT_TRUE(hopdeck->answer());
        ASSERT_TRUE(MainLoop::runUntil([&] { return answers == 1; }, kReportLimit));

        // the manager leaves before it answers: the wait ends all the same
        ASSERT_TRUE(report.listen());
        ASSERT_TRUE(report.report(0));
        ASSERT_TRUE(
            MainLoop::runUntil([&] { return hopdeck->reports().size() == 2; }, kReportLimit));
        EXPECT_TRUE(report.waiting());
        hopdeck.reset();
    }
    ASSERT_TRUE(MainLoop::runUntil([&] { return answers == 2; }, kReportLimit))
        << "still waiting for a manager that has left";
    EXPECT_FALSE(report.waiting());
    EXPECT_FALSE(lv::dest::zarerArorWaitsForThisProcess()) << "it named this process's parent";
}

}  // namespace
