// A run in a host without a widget application: no window can be made, and the run still
// ends (keeping the files) instead of leaving the host waiting.
#include "lvhopdeck/QMBundle.h"

#include "HopdeckFixture.h"

#include "lvplat/MainLoop.h"

#include <QCoreApplication>

namespace {

TEST(QMBundleWithoutWindows, TheRunEndsKeepingTheFiles)
{
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "hopdeck_tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
    lv::test::TempHome home;
    lv::test::FakeStore store;
    lv::hopdeck::QMBundle bundle;
    EXPECT_EQ(0x10006u, bundle.loadNibFile());
    const std::vector<std::filesystem::path> files{home.root() / "a.pdf"};
    EXPECT_EQ(0u, bundle.sendFileURLs(&files));
    EXPECT_EQ(0x10006u, bundle.runQMBundle(nullptr));
    EXPECT_TRUE(store.posted.empty());  // after runQMBundle has returned
    ASSERT_TRUE(lv::plat::MainLoop::runUntil([&] { return !store.posted.empty(); },
                                             std::chrono::milliseconds(20000)));
    EXPECT_EQ((std::vector<std::string>{"QMCLOSE"}), store.posted);
    EXPECT_EQ(0x10007, bundle.getRetCode());
}

}  // namespace
