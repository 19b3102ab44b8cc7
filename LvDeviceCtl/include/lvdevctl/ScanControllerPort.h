// What a device object reaches of the scan controller: its calls, the state the device
// threads read, and the sheet array shared with the main thread.
#pragma once

#include "lvcore/JobSettings.h"
#include "lvcore/PdfPage.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/// One scanned sheet of the scan controller's sheet array.
struct LV_SHEET_IMG
{
    // status
    static constexpr std::int32_t kFirstRun = 1;
    static constexpr std::int32_t kMultiFeed = 2;
    static constexpr std::int32_t kContinuedRun = 3;
    static constexpr std::int32_t kRepeat = 4;

    std::filesystem::path frontPreviewFile;
    std::filesystem::path backPreviewFile;
    std::filesystem::path frontCardFile;
    std::filesystem::path backCardFile;
    std::filesystem::path frontPageFile;
    std::filesystem::path backPageFile;
    std::int32_t status = 0;  // kFirstRun, kMultiFeed, kContinuedRun or kRepeat
    std::int32_t scanRun = 0;
    std::uint8_t carrierSheet = 0;
    std::int32_t savedFiles = 0;
    std::int32_t hardwareType = 0;
    std::uint8_t frontSkipped = 0;
    std::uint8_t backSkipped = 0;
    std::int32_t orientationCode = 0;  // 0 none, 1 270, 2 180, 3 90 degrees
    std::int32_t separateCarrierPages = 0;
    std::int32_t carrierSheetValue = 1;
    /// A3 carrier sheet: one half of the sheet is scanned and the other still awaited (the
    /// device's flag as this sheet was recorded).
    std::uint8_t a3Pending = 0;
};

/// The first half of an A3 carrier sheet, kept until its other half arrives: the page image
/// and a copy of its description, under a lock of its own (the transfer thread keeps and
/// takes it, the main thread releases it when a job starts or stops).
class LvA3Half
{
public:
    LvA3Half() = default;
    ~LvA3Half();
    LvA3Half(const LvA3Half&) = delete;
    LvA3Half& operator=(const LvA3Half&) = delete;

    /// Takes over image and keeps a copy of desc; a half already kept is released.
    void set(LVIMG* image, const ImageDescription* desc);
    /// Hands the kept half and its description over to the caller (who disposes of both);
    /// false, and both null, when no half with a description is kept.
    bool take(LVIMG** image, ImageDescription** desc);
    void release();
    /// A half and its description are kept.
    bool held() const;

private:
    mutable std::mutex m_mutex;
    LVIMG* m_image = nullptr;            // guarded by m_mutex
    ImageDescription* m_desc = nullptr;  // guarded by m_mutex
};

/// The sheet array. Every call takes its lock, so device threads and the main thread may
/// use it at once.
class LvSheetArray
{
public:
    std::size_t count() const;
    /// Puts a new sheet at 1-based `position`: appended when the array holds fewer sheets,
    /// else inserted before the sheet at that position.
    void put(const LV_SHEET_IMG& sheet, std::size_t position);
    /// Runs fn on the sheet at index under the lock; false when there is none.
    bool update(std::size_t index, const std::function<void(LV_SHEET_IMG&)>& fn);
    /// A copy of the sheet at index; false when there is none.
    bool read(std::size_t index, LV_SHEET_IMG* out) const;
    /// Removes the sheet at index; false when there is none.
    bool remove(std::size_t index);

private:
    mutable std::mutex m_mutex;
    std::vector<LV_SHEET_IMG> m_sheets;  // guarded by m_mutex
};

namespace lv::devctl {

/// ScanControllerPort::scanCompleteResult's answer when the multi-feed review stops the scan.
inline constexpr std::int32_t kHandOverMultiFeed = 42;

/// The scan controller as the device objects see it. The calls come from device threads
/// (button, scan and transfer threads); implementations are thread-safe.
class ScanControllerPort
{
public:
    virtual ~ScanControllerPort() = default;

    /// The scanner's button was pressed.
    virtual std::int32_t scanClick() = 0;
    /// A scan run failed with code.
    virtual std::int32_t occurScanError(std::uint32_t code) = 0;
    /// A finished face (page null and isLastPage true: the run ended cleanly).
    virtual void scanComplete(LV_PAGE_COMPRESS* page, bool isLastPage) = 0;
    /// Removes a sheet record and its files.
    virtual void removeSheetImageWithIndex(std::int32_t index) = 0;
    virtual bool checkManagerStatusCanExecUSBError() = 0;
    virtual LvSheetArray& sheetArray() = 0;

    // State the device threads read.
    virtual std::int32_t IMFRScanCount() const = 0;
    virtual std::int32_t IMFRStartIndex() const = 0;
    virtual std::uint8_t hardWareType() const = 0;
    virtual bool isDeviceConnected() const = 0;
    virtual std::uint32_t PDFSimilarSize() const = 0;
    virtual bool PDFMakeThreadLock() const = 0;
    /// Adds one to the sheets of the current run.
    virtual void addLastestScanCount() = 0;

    // Page hand-over of the models' final step (transfer thread). The defaults serve
    // controllers that do not save pages.
    /// scanComplete with the saving's result: 0; kPdfCompressFailed, kPdfFileTooLarge,
    /// kPdfDiskFull, kPageLimit, kPdfScanTooLarge or kHandOverMultiFeed, which a face passes on
    /// as they are; any other code, which the face reports as a failed hand-over.
    virtual std::int32_t scanCompleteResult(LV_PAGE_COMPRESS* page, bool isLastPage)
    {
        scanComplete(page, isLastPage);
        return 0;
    }
    /// Encodes a finished face as its hand-over will save it (page->prepared), on the face's
    /// own thread before it waits for its turn; the default prepares nothing.
    virtual void preparePage(LV_PAGE_COMPRESS*) {}
    /// The face just processed came from a two-sided scan.
    virtual void setLastDoubleScan(bool) {}
    /// A face longer than a business card was seen in the job.
    virtual void setVendrickHasBigPage() {}
    /// A business-card file of the job.
    virtual void addBizTempFile(const std::filesystem::path&) {}

    /// The settings of the running job, taken as it started; never null. The default serves
    /// controllers without jobs: every value as a closed settings store leaves it.
    virtual std::shared_ptr<const lv::settings::JobSettings> jobSettings() const;

    // Start-up settings.
    virtual bool deleteFileMode() const = 0;  // keep the temporary page files
    virtual std::uint32_t usbErrorTimes() const = 0;
    virtual std::int32_t langId() const = 0;       // user-interface language id
    virtual std::uint32_t engineMask() const = 0;  // installed recognition engines
    /// Info.plist "LongPaperCrop": long pages are not cropped to the document.
    virtual bool longPaperCrop() const { return false; }

    // The continue-scan window and the A3 carrier-sheet state kept between scans (the K6200
    // reads them). The defaults serve controllers without either.
    /// 1 while the continue-scan window is open.
    virtual std::int32_t continueScanWndOpenning() const { return 0; }
    /// 1 or 2 while one half of an A3 carrier sheet is still missing, else 0.
    virtual std::int32_t scanFinishFlag() const { return 0; }
    /// The controller still holds the first half of an A3 carrier sheet.
    virtual bool hasPreviousFace() const { return false; }
    virtual void setScanFlag(std::int32_t) {}
    /// Keeps the first half of an A3 carrier sheet: takes over image, copies desc. The
    /// default, for controllers that keep no half, releases the image at once.
    virtual void setA3Image(LVIMG* image, const ImageDescription* desc);
    /// Hands the kept half over to the caller (image and description, both the caller's to
    /// dispose of); false and both null when none is kept.
    virtual bool takeA3Image(LVIMG** image, ImageDescription** desc);
    /// Releases the kept half.
    virtual void releaseA3Image() {}
    /// Sheets the current run added to the job, and taking one back (a dropped A3 half).
    virtual std::int32_t lastestScanCount() const { return 0; }
    virtual void removeLastestScan() {}
    /// Moves the start of the current run in the sheet array (a dropped A3 half's record
    /// becomes the run's first).
    virtual void setIMFRStartIndex(std::int32_t) {}
};

}  // namespace lv::devctl
