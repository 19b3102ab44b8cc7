// A settings store, a scan controller without a scanner, the scan job with headless windows,
// and helpers that feed it generated faces.
#pragma once

#include "RecordingScanJobWindows.h"

#include "lvapp/LvScanController.h"
#include "lvcoord/EventLog.h"
#include "lvcoord/LvUIController.h"
#include "lvcoord/RecordingPresenter.h"
#include "lvcore/LVIMG.h"
#include "lvmonitortest/SettingsFixture.h"
#include "lvscanjob/LvScanJob.h"
#include "lvsim/SimBackend.h"
#include "lvtest/ManualClock.h"

#include <cstring>
#include <memory>

namespace lv::test {

using lv::scanjob::LvScanJob;

class ScanJobFixture : public SettingsFixture
{
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        ui = std::make_unique<lv::coord::LvUIController>(presenter, &log);
        lv::plat::setAlertPort(&presenter);
        windows.setShowDocResult(0);
        sc = std::make_unique<lv::app::LvScanController>(
            *ui,
            [this](lv::app::ScanJobHost& host) {
                auto made = std::make_unique<LvScanJob>(windows, host);
                job = made.get();
                return made;
            },
            bus);
        sc->setHardWareType(10);
        ui->setScanController(sc.get());
        saveFolder = m_home.home() / "Scans";
        fs::create_directories(saveFolder);
        configure();
        scanning();
    }

    void TearDown() override
    {
        job->joinSearchableWorker();
        sc.reset();
        lv::plat::setAlertPort(&m_alerts);
        ui.reset();
        SettingsFixture::TearDown();
    }

    /// Opens the settings store with the profile of these tests (finishing closes it).
    void configure()
    {
        ASSERT_EQ(0, NConfigMethods::OpenConfig(10));
        set(kCfgSaveFolder, saveFolder.string());
        set(kCfgFileNamingMethod, 3);
        set(kCfgFileNameHead, "Scan");
        set(kCfgFileIndexDigits, 3);
        set(kCfgFileFormat, 1);
        set(kCfgFileSplit, 0);
        set(kCfgPDFSearchable, 0);
        set(kCfgDoMarkerOCR, 0);
        set(kCfgContinueScan, 0);
    }

    /// The monitor shows a running scan.
    void scanning()
    {
        ASSERT_EQ(0, ui->openScanWindow(1));
        ui->setMonitorStatus(lv::app::kStatusScanning);
    }

    /// A setting the next job starts with; the job of these tests starts at once.
    void set(unsigned long id, long v)
    {
        ASSERT_EQ(0, NConfigMethods::SetConfig(id, v));
        sc->takeJobSettings();
    }
    void set(unsigned long id, const std::string& v)
    {
        ASSERT_EQ(0, NConfigMethods::SetConfig(id, std::string_view(v)));
        sc->takeJobSettings();
    }

    /// Saves one generated gray face of sheet `sheet` (created when missing).
    /// With `prepared`, the face is encoded into it before its hand-over, as the chains do.
    /// Saves a 100x80 gray page (bitonal: a black-and-white one) as the sheet's face.
    std::int32_t saveFace(std::size_t sheet, bool front, std::int32_t imfrStatus = 0,
                          PreparedPageEncoding* prepared = nullptr, bool bitonal = false)
    {
        while (sc->job().sheets().count() <= sheet) {
            sc->job().sheets().put(LV_SHEET_IMG{}, sc->job().sheets().count() + 1);
        }
        sc->job().setLatestScanCount(static_cast<std::int32_t>(sheet));
        LVIMG* image = nullptr;
        Rect bounds{0, 0, 100, 80};
        if (CreateNewLVIMGPtr(&image, &bounds, bitonal ? 1 : 8) != 0) {
            return -1;
        }
        std::memset(image->data, bitonal ? 0x00 : 0xC0, image->size);
        ImageDescription* desc = NewImageDescription();
        desc->width = 80;
        desc->height = 100;
        desc->hRes = 100;
        desc->vRes = 100;
        desc->depth = bitonal ? 1 : 40;
        LV_PAGE_COMPRESS page;
        page.theLVIMG = &image;
        page.hDesc = desc;
        page.bFront = front ? 1 : 0;
        page.uiImageType = bitonal ? 2 : 0;  // 1-bit rows go into the PDF as they are
        page.siIMFRStatus = imfrStatus;
        if (prepared != nullptr) {
            page.prepared = prepared;
            job->preparePage(&page);
        }
        const std::int32_t r = job->scanCompleteWithResult(&page, false);
        DisposeLVIMG(image);
        DisposeImageDescription(desc);
        return r;
    }

    std::vector<fs::path> savedFiles() const
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(saveFolder)) {
            files.push_back(e.path().filename());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    ManualClock m_clock;
    ScopedClock m_scoped{m_clock};
    lv::sim::SimBackend bus;
    RecordingScanJobWindows windows;
    LvScanJob* job = nullptr;  // the controller's
    lv::coord::EventLog log;
    lv::coord::RecordingPresenter presenter{log};
    std::unique_ptr<lv::coord::LvUIController> ui;
    std::unique_ptr<lv::app::LvScanController> sc;
    fs::path saveFolder;
};

}  // namespace lv::test
