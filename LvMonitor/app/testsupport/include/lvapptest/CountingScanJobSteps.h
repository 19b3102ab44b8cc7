// Job steps for the scan controller's and the coordinator's tests: each face is counted and
// disposed of (no file is written), the last face of a run posts "ScanFinish" or "ScanCancel",
// and finishing only ends the job (store and description closed, status back to idle). The
// sheet array is emptied on release; the searchable-PDF steps do nothing.
#pragma once

#include "lvapp/LvScanController.h"
#include "lvapp/ScanJobSteps.h"
#include "lvcore/MonitorNotification.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/MonitorNotification.h"
#include "lvmonitor/NConfigMethods.h"

#include <atomic>
#include <cstdint>

namespace lv::app {

class CountingScanJobSteps final : public ScanJobSteps
{
public:
    void scanComplete(ScanJobHost& sc, LV_PAGE_COMPRESS* page, bool isLastPage) override
    {
        if (page && page->theLVIMG && *page->theLVIMG) {
            ++m_faces;  // the device object disposes of the face when this returns
        }
        if (isLastPage) {
            const MonitorCommandID id = sc.job().scanCanceled() ? MonitorCommandID::ScanCancel
                                                                : MonitorCommandID::ScanFinish;
            (void)SendNotificationQueueToMonitor(id, 1);
        }
    }

    void doScanFinish(ScanJobHost& sc) override
    {
        NExtAppConfigMethods::CloseConfig();
        NConfigMethods::CloseConfig();
        sc.ui().closeScanWindow();
        sc.jobEnded();
        sc.ui().statusEndNotify();
        if (sc.checkCanDeviceAdd()) {
            PostAddDeviceByController();
        }
    }

    void releaseSheetArray(ScanJobHost& sc, bool) override
    {
        while (sc.job().sheets().remove(0)) {
        }
    }

    /// Ends the job as doScanFinish does; the sheets go.
    void finishStoppedJob(ScanJobHost& sc, const FinishOptions&) override
    {
        releaseSheetArray(sc, true);
        doScanFinish(sc);
    }

    void setSheetIMGStatusWhenContinueScan(ScanJobHost&) override {}
    void cleanSheetArray(ScanJobHost&) override {}

    void removeSheetImageWithIndex(ScanJobHost& sc, std::int32_t index) override
    {
        if (index >= 0) {
            (void)sc.job().sheets().remove(static_cast<std::size_t>(index));
        }
    }

    void DoCancelSearchablePDF(ScanJobHost&) override {}
    void DoSearchablePDFFinish(ScanJobHost&) override {}
    void DoSearchablePDFError(ScanJobHost&) override {}
    void DoCreatThreadError(ScanJobHost&) override {}

    std::uint32_t facesReceived() const { return m_faces.load(); }

private:
    std::atomic<std::uint32_t> m_faces{0};
};

}  // namespace lv::app
