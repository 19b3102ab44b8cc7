// Stand-in for page arrival and finishing: keeps the job's state consistent, writes no file.
#include "lvapp/ScanJobSteps.h"

#include "lvapp/LvScanController.h"
#include "lvcore/TraceLog.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/NConfigMethods.h"

namespace lv::app {

void ScanJobStepsStandIn::scanComplete(LvScanController& sc, LV_PAGE_COMPRESS* page,
                                       bool isLastPage)
{
    // A null page or an empty image handle adds no face, yet the last-page check below still runs,
    // so a job can end without a final image.
    if (page && page->theLVIMG && *page->theLVIMG) {
        ++m_faces;  // the device object disposes of the face when this returns
    }
    if (isLastPage) {
        const MonitorCommandID id =
            sc.job().scanCanceled() ? MonitorCommandID::ScanCancel : MonitorCommandID::ScanFinish;
        (void)SendNotificationQueueToMonitor(id, 1);
    }
}

void ScanJobStepsStandIn::doScanFinish(LvScanController& sc)
{
    LvTraceEnter(__func__);
    NExtAppConfigMethods::CloseConfig();
    NConfigMethods::CloseConfig();
    sc.m_bExtAppScan = false;
    sc.m_siExtAppOrder = 0;
    sc.ui().closeScanWindow();
    sc.job().setScanOrProcessing(false);
    sc.ui().statusEndNotify();
    // Asked only once the scan flag is cleared and the end announced, so the check sees the job as
    // over.
    if (sc.checkCanDeviceAdd()) {
        PostAddDeviceByController();
    }
    LvTraceExit(__func__);
}

void ScanJobStepsStandIn::finishScan(LvScanController& sc, bool, bool, bool)
{
    // The sheets go first, so none are left when doScanFinish announces the end.
    releaseSheetArray(sc, true);
    doScanFinish(sc);
}

void ScanJobStepsStandIn::releaseSheetArray(LvScanController& sc, bool)
{
    // Relies on later sheets moving down to index 0; three sheets take three removals and a fourth
    // call that returns false.
    while (sc.job().sheets().remove(0)) {
    }
}

void ScanJobStepsStandIn::removeSheetImageWithIndex(LvScanController& sc, std::int32_t index)
{
    // Tested before the cast, which would turn -1 into a huge index.
    if (index >= 0) {
        (void)sc.job().sheets().remove(static_cast<std::size_t>(index));
    }
}

}  // namespace lv::app
