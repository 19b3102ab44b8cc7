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
#include <memory>

namespace lv::app {

class CountingScanJobSteps final : public ScanJobSteps
{
public:
    explicit CountingScanJobSteps(ScanJobHost& host) : m_host(host) {}

    /// A maker for the scan controller that points *made at the steps it makes.
    static ScanJobStepsMaker maker(CountingScanJobSteps** made)
    {
        return [made](ScanJobHost& host) {
            auto steps = std::make_unique<CountingScanJobSteps>(host);
            *made = steps.get();
            return steps;
        };
    }

    void scanComplete(LV_PAGE_COMPRESS* page, bool isLastPage) override
    {
        if (page && page->theLVIMG && *page->theLVIMG) {
            ++m_faces;  // the device object disposes of the face when this returns
        }
        if (isLastPage) {
            const MonitorCommandID id = m_host.job().scanCanceled() ? MonitorCommandID::ScanCancel
                                                                    : MonitorCommandID::ScanFinish;
            (void)SendNotificationQueueToMonitor(id, 1);
        }
    }

    void doScanFinish() override
    {
        m_host.closeJobSettingsStores();
        m_host.ui().closeScanWindow();
        m_host.jobEnded();
        m_host.ui().statusEndNotify();
        if (m_host.checkCanDeviceAdd()) {
            PostAddDeviceByController();
        }
    }

    void releaseSheetArray(bool) override
    {
        while (m_host.job().sheets().remove(0)) {
        }
    }

    /// Ends the job as doScanFinish does; the sheets go.
    void finishStoppedJob(const FinishOptions&) override
    {
        releaseSheetArray(true);
        doScanFinish();
    }

    void setSheetIMGStatusWhenContinueScan() override {}
    void cleanSheetArray() override {}

    void removeSheetImageWithIndex(std::int32_t index) override
    {
        if (index >= 0) {
            (void)m_host.job().sheets().remove(static_cast<std::size_t>(index));
        }
    }

    void DoCancelSearchablePDF() override {}
    void DoSearchablePDFFinish() override {}
    void DoSearchablePDFError() override {}
    void DoCreatThreadError() override {}

    std::uint32_t facesReceived() const { return m_faces.load(); }

private:
    ScanJobHost& m_host;
    std::atomic<std::uint32_t> m_faces{0};
};

}  // namespace lv::app
