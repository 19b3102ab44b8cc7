// The UI coordinator with the presenter that records each window, against the real scan
// controller and a simulated scanner: what the error window is given, and how each of its
// answers ends the job.
#include "lvapp/LvMainController.h"
#include "lvapp/LvScanController.h"
#include "lvapptest/CountingScanJobSteps.h"
#include "lvapptest/TestStaging.h"
#include "lvcoord/EventLog.h"
#include "lvcoord/LvUIController.h"
#include "lvcoord/RecordingPresenter.h"
#include "lvmonitortest/SettingsFixture.h"
#include "lvplat/MainLoop.h"
#include "lvports/UIErrors.h"
#include "lvsim/Device.h"
#include "lvsim/SimBackend.h"
#include "lvtest/ManualClock.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace lv::test {

namespace {

using namespace lv::app;
using lv::coord::WindowId;

class Coordinator : public SettingsFixture
{
protected:
    void SetUp() override
    {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "lvcoord_tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);  // kept for the whole test program
        }
        SettingsFixture::SetUp();
        writePlist(mainBundle() / "Contents/Info.plist",
                   Dict{{"CFBundleIdentifier", kDomain}, {"CFBundleUniteID", kUniteDomain}});
        stageScannerResources(mainBundle());
        patchDomain("Hopdeck Mode", Value(0));
        ui = std::make_unique<lv::coord::LvUIController>(presenter, &log);
        lv::plat::setAlertPort(&presenter);
        sc = std::make_unique<LvScanController>(*ui, CountingScanJobSteps::maker(&steps), bus);
        sc->setTerminateAction([] {});
        ui->setScanController(sc.get());
        mc = std::make_unique<LvMainController>(*ui, *sc, m_state);
        LvMainController::Options options;
        options.watchLogind = false;
        ASSERT_EQ(0u, mc->construct(options));
    }

    void TearDown() override
    {
        mc.reset();
        sc.reset();
        lv::plat::setAlertPort(&m_alerts);
        ui.reset();
        SettingsFixture::TearDown();
    }

    bool recorded(const std::string& line) const
    {
        const std::vector<std::string> e = log.lines();
        return std::find(e.begin(), e.end(), line) != e.end();
    }

    ManualClock m_clock;
    ScopedClock m_scoped{m_clock};
    lv::sim::SimBackend bus;
    CountingScanJobSteps* steps = nullptr;  // the controller's
    lv::coord::EventLog log;
    lv::coord::RecordingPresenter presenter{log};
    std::unique_ptr<lv::coord::LvUIController> ui;
    std::unique_ptr<LvScanController> sc;
    std::unique_ptr<LvMainController> mc;
};

// The count area showed the device object's counter, which nothing counts: the window is
// given the job's count of fed sheets over its continued runs (one more for the sheet that
// reached the page limit), and its pages.
TEST_F(Coordinator, TheErrorWindowIsGivenTheJobsSheetAndPageCounts)
{
    presenter.setEndJobOnError(false);
    struct Case
    {
        std::int32_t uiError;
        std::int32_t sheets;
        std::int32_t shown;
    };
    const Case cases[] = {{1, 2, 2}, {kUIErrPageLimit, 3, 4}, {kUIErrCancelled, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uiError);
        sc->job().setPageCount(7);
        sc->job().setScannedPaperCount(c.sheets);
        ui->openErrorWindow(c.uiError, 0, false);
        ASSERT_TRUE(ui->isErrorWindowOpenning());
        EXPECT_EQ(c.shown, presenter.errorWindowContent().sheets);
        EXPECT_EQ(7u, presenter.errorWindowContent().pages);
        presenter.closeErrorWindow();
        EXPECT_FALSE(ui->isErrorWindowOpenning());
    }
}

}  // namespace

}  // namespace lv::test
