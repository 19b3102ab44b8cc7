// The scan controller: owns the USB driver and one device object per model family, follows
// the scanner's arrival and departure, login-session switches and system sleep, starts scan
// jobs and answers other applications' requests.
//
// Threads: everything runs on the main thread except SystemPowerCallback and the wake's
// deviceChange (power thread) and the device-thread entries of ScanControllerPort. The
// factory part of deviceChange and the whole power callback hold g_Lock. Alerts and UI
// calls of the power thread are handed to the main thread in their order.
#pragma once

#include "lvapp/DeviceFactory.h"
#include "lvapp/ExtAppRequest.h"
#include "lvapp/ScanCodes.h"
#include "lvapp/ScanJob.h"
#include "lvapp/ScanJobHost.h"
#include "lvapp/ScanJobSteps.h"
#include "lvdevctl/CarrierSheetPlugin.h"
#include "lvdevctl/LvDevCtl.h"
#include "lvdevctl/ScanControllerPort.h"
#include "lvplat/FrontApplication.h"
#include "lvplat/Logind.h"
#include "lvports/UIControllerPort.h"
#include "lvusb/LvUSBDriver.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lv::app {

/// Serialises device-object creation with the power callback.
extern std::mutex g_Lock;
/// The device object created last (null until a scanner was seen).
extern std::atomic<LvDevCtl*> g_pobjActiveDeviceCtl;

/// Start-up switches of the main bundle's Info.plist.
extern std::atomic<std::int32_t> DELETE_FILE_MODE;
extern std::atomic<std::uint8_t> TEST_IMAGE;
extern std::atomic<std::int32_t> LONG_PAPER_CROP;
extern std::atomic<std::int32_t> USB_ERROR_TIMES;

/// Menu commands and other commands of sendCommondToMonitor.
inline constexpr std::uint32_t kCommandDuplexScan = MonitorFourCharCode("Dusc");
inline constexpr std::uint32_t kCommandSimplexScan = MonitorFourCharCode("Sisc");

/// Settings of the carrier-sheet plug-in's preference domain.
inline constexpr const char* kCarrierSheetDomain = "jp.co.orv.Lumivane.P2IPAIRSET";

class LvScanController final : public lv::devctl::ScanControllerPort,
                               public lv::usb::ControllerState,
                               public ScanJobHost
{
public:
    /// The scanners' USB bus, chosen by the program (it must outlive the controller); the
    /// job's steps are made once, here, with this controller as their host. Nothing is
    /// started until construct().
    LvScanController(LvUIControllerPort& ui, const ScanJobStepsMaker& makeSteps,
                     lv::plat::UsbBackend& backend, DeviceMaker maker = makeBuiltInDeviceObject);
    ~LvScanController() override;
    LvScanController(const LvScanController&) = delete;
    LvScanController& operator=(const LvScanController&) = delete;

    // ---- Construction and the factory ----
    /// Stored device type, the USB driver, the power and session watcher. 0 or the settings
    /// store's error. `watchLogind` false leaves power and session messages to the caller.
    std::int32_t construct(bool watchLogind = true);
    std::uint32_t deviceChange(bool arrived);
    void switchHandler(bool becameActive);
    void needAddDeviceByController();
    /// The power callback; false when a sleep request is refused.
    bool SystemPowerCallback(lv::plat::PowerMessage message);
    void setPlugRef(void* ref, _A3AttachInterfaceStruct** iface);

    // ---- State predicates ----
    bool checkCanDeviceAdd() override;
    bool checkCanTerminateApp();
    bool checkCanDeviceSleep();
    bool checkErrWindowCanContinueScan();

    // ---- Operations of windows and the monitor notifications ----
    void occourIMFRErr();
    void flushScanPapeNumber();
    std::uint32_t scannedPaperCount();
    void addScannedPaperCount();
    /// The scanner's page counters (device properties 33-35: total, pick roller, pad
    /// assembly) into *count, 0 when they cannot be read. 0 or the device's error code;
    /// 0xf0000001 without a device object.
    std::uint32_t getManipulateCount1(std::uint32_t* count);
    std::uint32_t getManipulateCount2(std::uint32_t* count);
    std::uint32_t getManipulateCount3(std::uint32_t* count);
    /// Sets the pick-roller or pad-assembly counter back to 0: 0 or an error code.
    std::uint32_t resetManipulateCount2();
    std::uint32_t resetManipulateCount3();
    /// Refreshes m_ucPowerVal from the device object (0 when it cannot be read).
    void getDevicePower();
    /// The last page's image file, and the one kept for the error window (empty: none).
    std::filesystem::path getThumbNailImg();
    std::filesystem::path getThumbNailImgForErrWnd();
    /// Ends the sheet attached to every window.
    void closeAllSheetWindow();
    /// The K6200's A3 carrier-sheet state and its kept half (any thread).
    void setScanFlag(std::int32_t flag) override { m_job.setScanFinishFlag(flag); }
    std::int32_t scanFinishFlag() const override { return m_job.scanFinishFlag(); }
    bool hasPreviousFace() const override { return m_job.previousFace().held(); }
    void setA3Image(LVIMG* image, const ImageDescription* desc) override
    {
        m_job.previousFace().set(image, desc);
    }
    bool takeA3Image(LVIMG** image, ImageDescription** desc) override
    {
        return m_job.previousFace().take(image, desc);
    }
    void releaseA3Image() override { m_job.previousFace().release(); }
    /// A page preview {"ScanPreviewHandle", "ScanPreviewHandleSize"} for the scan window;
    /// any thread (the window receives it on the main thread).
    void addScanPreviewImage(const lv::plist::Dict& preview);
    void terminateApp();
    void terminateAppWhenUSBDriverError();
    void DoScanCancelForK6200();
    /// With a scanner connected whose model takes an end-of-job command (the K6200): that
    /// command, under the device lock (waited for while another thread holds it, given up
    /// when the scanner goes away meanwhile).
    void sentJobEndCommandForK6200() override;
    void sendCommondToMonitor(std::uint32_t command) override;

    // ---- Scan job start ----
    void doScan(std::uint32_t scanType, bool isContinue);
    void continueScan();
    std::uint32_t cancelScan();
    /// 0 when a file can be made in the job's save folder; a missing default folder (the
    /// user's Pictures folder) is made first, as the desktop makes its user folders. Else
    /// -50 (none set), fnfErr (missing), kSaveFolderFull or the error of the probe file.
    std::int32_t checkSaveFolder();
    std::int32_t readCurrentCarrierSheetSettings(std::int32_t* processMode, std::int32_t* pageSize,
                                                 std::int32_t* customPage);
    std::int32_t writeCurrentCarrierSheetSettings(std::int32_t processMode, std::int32_t pageSize,
                                                  std::int32_t customPage, bool readConfig);
    void changeLocalPaperSizeParam(A3_PAGESIZE_PROPERTY* property);
    /// props must hold 20 records. 0 or kPropertyListFailed.
    std::uint32_t makePropertyArray(LV_PROP* props, std::uint32_t scanType, std::uint8_t* count);

    // ---- Requests of other applications ----
    std::int32_t doExtAppScan(const ParamsStruct& params);
    std::int32_t doExtAppSetting(const ParamsStruct& params);
    bool checkExAppLocat(const ParamsStruct& params, std::int32_t* index);
    bool getExtAppIndex(const std::string& bundleId, std::string* appPath, std::string* plistPath,
                        std::int32_t* order);

    /// What terminateApp does once the sheets are closed (default: requestTermination).
    void setTerminateAction(std::function<void()> action) { m_terminate = std::move(action); }
    /// Save-folder probe names tried before the folder counts as full (tests shorten it).
    void setSaveFolderProbeRangeForTesting(std::uint32_t range) { m_probeRange = range; }
    /// Where a new job asks which application is in front (default: the window manager's
    /// active window, lvplat/FrontApplication.h).
    using FrontApplicationQuery = std::function<std::optional<lv::plat::FrontApplication>()>;
    void setFrontApplicationQuery(FrontApplicationQuery query)
    {
        m_frontApplication = std::move(query);
    }

    // ---- Shut-down ----
    /// Releases and destroys the device objects (before the driver goes).
    void releaseScanObserver();

    // ---- ScanControllerPort (device threads) ----
    std::int32_t scanClick() override;
    std::int32_t occurScanError(std::uint32_t code) override;
    void scanComplete(LV_PAGE_COMPRESS* page, bool isLastPage) override;
    std::int32_t scanCompleteResult(LV_PAGE_COMPRESS* page, bool isLastPage) override
    {
        return m_steps->scanCompleteResult(page, isLastPage);
    }
    void preparePage(LV_PAGE_COMPRESS* page) override { m_steps->preparePage(page); }
    void removeSheetImageWithIndex(std::int32_t index) override;
    bool checkManagerStatusCanExecUSBError() override;
    LvSheetArray& sheetArray() override { return m_job.sheets(); }
    std::int32_t IMFRScanCount() const override { return m_job.runSheetCount(); }
    std::int32_t IMFRStartIndex() const override { return m_job.runSheetStart(); }
    /// Device type of the connected scanner (the default until one is seen). It lives in the
    /// application's state, where the settings store reads it too.
    std::uint8_t hardWareType() const override;
    /// Main thread: the factory, or a test standing in for a scanner's arrival.
    void setHardWareType(std::uint8_t type);
    bool isDeviceConnected() const override { return m_IsDeviceConnected.load(); }
    /// True once a run of the job has started: it reports its outcome (its last page, or its
    /// error) whatever becomes of the scanner, so while the job scans the scanner's removal
    /// leaves the end of the job to that outcome. Any thread.
    bool runOutcomePending() const;
    std::uint32_t PDFSimilarSize() const override { return m_job.pdfSimilarSize(); }
    bool PDFMakeThreadLock() const override { return m_job.pdfMakeThreadLock(); }
    void addLastestScanCount() override { m_job.addLatestScan(); }
    std::int32_t lastestScanCount() const override { return m_job.latestScanCount(); }
    void removeLastestScan() override { m_job.setLatestScanCount(m_job.latestScanCount() - 1); }
    void setIMFRStartIndex(std::int32_t index) override { m_job.setRunSheetStart(index); }
    bool deleteFileMode() const override;
    std::uint32_t usbErrorTimes() const override;
    std::int32_t langId() const override;
    std::uint32_t engineMask() const override;
    bool longPaperCrop() const override;
    std::int32_t continueScanWndOpenning() const override
    {
        return m_iContinueScanWndOpenning.load();
    }
    // The transfer thread writes these while pages are processed; the main thread reads them
    // only after the job's last page was handed over.
    void setLastDoubleScan(bool doubleScan) override { m_job.setLastDoubleScan(doubleScan); }
    void setVendrickHasBigPage() override { m_job.markBigPage(); }
    void addBizTempFile(const std::filesystem::path& file) override;
    std::shared_ptr<const lv::settings::JobSettings> jobSettings() const override;

    // ---- lv::usb::ControllerState ----
    std::uint32_t connectingDeviceLocationID() const override
    {
        return m_uiConnectingDeviceLocationID.load();
    }
    std::uint8_t hardwareType() const override { return hardWareType(); }
    std::uint8_t defaultDeviceType() const override;

    // ---- Access for the application delegate, the later scan steps and tests ----
    LvUSBDriver* usbDriver() { return m_usbDriver.get(); }
    LvDevCtl* deviceObject() { return m_DeviceCtl; }
    LvDevCtl* deviceObjectOfClass(DeviceClass c) { return m_devices[static_cast<int>(c)].get(); }
    LvUIControllerPort& ui() override { return m_ui; }
    /// The scan job: its steps, bound to this controller (what the coordinator and the
    /// delegate ask the job to do).
    ScanJobSteps& scanJob() { return *m_steps; }
    /// The state of the current scan job.
    ScanJob& job() override { return m_job; }
    const ScanJob& job() const override { return m_job; }
    /// Reads the job's settings from the open store and description (main thread). doScan
    /// does it as a new job starts; a continued run keeps them.
    void takeJobSettings();
    /// The property list of the last successful WriteProps.
    std::vector<LV_PROP> lastWrittenProperties() const;

    // ---- Status ----
    /// What the controller tells of the scanner and of the application the job serves (the
    /// job's own state is job()). Read-only: each value changes only at the moment its
    /// comment names. Any thread; each value is read on its own.
    struct Status
    {
        /// From the scanner's arrival (its device object open) to its removal or sleep.
        bool connected = false;
        /// From the system's sleep with the scanner attached to the next arrival.
        bool asleep = false;
        /// From the scanner's removal or sleep to the next arrival.
        bool poweredOff = false;
        /// The connected scanner's USB location (0: none), set with `connected`.
        std::uint32_t locationId = 0;
        /// The scanner's USB power value as the last getDevicePower read it (1: bus power).
        std::uint8_t powerValue = 0;
        /// From an extension application's scan request to the end of its job (jobEnded).
        bool extAppScan = false;
        /// That application's pop-up index, from its request on.
        std::int32_t extAppOrder = 0;
        /// From a new job's start: the extension application in charge of it (0: none).
        std::int32_t extAppIndex = 0;
        /// From a new job's start: the job is made for the extension application in front,
        /// whose application id is activeAppId.
        bool activeScan = false;
        std::int32_t activeAppId = 0;
        /// While the continue-scan window asks for the next sheets
        /// (setContinueScanWindowOpen).
        bool continueScanWindowOpen = false;
        /// From the K6200's button during a job to the next scan: 1 it cancelled the run, 2
        /// it ended the job with an A3 half pending (0: not pressed).
        std::int32_t k6200Button = 0;
        /// A second scanner arrived while the manager was busy; the arrival is taken up at
        /// the next idle moment.
        bool secondScannerPending = false;
        /// The scanner slept during a scan; its alert waits for the next idle moment.
        bool sleepAlertPending = false;
    };
    Status status() const;
    /// Who receives the job's result files: the Zarer Aror when it is switched on and no
    /// extension application asked for the job or is in charge of it; else an application.
    bool zarerArorReceivesResults() const override;
    /// The job's share of status(), for its steps.
    std::int32_t extAppIndex() const override { return m_nExtAppIndex.load(); }
    std::int32_t k6200Button() const override { return m_iScanButtonClickedStatusK6200.load(); }

    // ---- The moments the status changes at, from outside the controller ----
    /// The continue-scan window opened (true) or went (false).
    void setContinueScanWindowOpen(bool open) { m_iContinueScanWndOpenning = open ? 1 : 0; }
    /// The job's final clean-up: the extension application's request is answered and the job
    /// no longer runs.
    void jobEnded() override;
    // What the job tells the application, kept in the application's state.
    void closeJobSettingsStores() override;
    void setResultPageCount(std::int32_t pages) override;
    void searchableFileBegun(std::int32_t file) override;
    void setEngineMask(std::uint32_t mask) override;
    /// Tests: stand for a scanner being connected or not.
    void setConnectedForTesting(bool connected) { m_IsDeviceConnected = connected; }
    /// Tests: stand for an extension application in charge of the job.
    void setExtAppIndexForTesting(std::int32_t index) { m_nExtAppIndex = index; }

    // ---- What the scan job asks of the device, without reaching into it ----
    /// The device object's pages of the run processed so far (0 without one).
    std::uint32_t devicePageIndex() const override;
    /// The run's sheets were counted into the job as it stopped: the device's count of the
    /// run's pages starts over.
    void runSheetsCounted();
    /// The connected scanner holds one half of an A3 carrier sheet and awaits the other.
    bool a3HalfPending() const;
    /// What the About window shows of the connected scanner; a value that cannot be read
    /// stays 0 (or empty).
    struct ScannerFacts
    {
        std::string firmware;          // firmware revision (five characters at most)
        std::uint16_t usbRelease = 0;  // major in the high byte, minor in the low one
        std::uint8_t power = 0;        // USB power value
        std::uint32_t totalPages = 0;  // the scanner's total page counter
    };
    /// False, and nothing read, without a device object.
    bool readScannerFacts(ScannerFacts* facts);
    /// The device found the carrier sheet on the page just processed.
    bool carrierSheetFound() const override;
    /// The face (front or back of the sheet at sheetIndex) was saved: when the device marked
    /// it to end the fresh job, the job's crop report is due from now on; when its document was
    /// not cut out, it joins the job's faces kept uncut.
    void faceSaved(std::size_t sheetIndex, bool front) override;
    /// Whether the crop report is due for this job (a page of it ended the fresh job); asking
    /// marks the job fresh again, so it is due at most once.
    bool takeCropReportTurn();
    /// The job's faces whose text did not tell which way up they are, left as fed (sheet
    /// order); asking empties the list. Empty without a device object.
    std::vector<LvDevCtl::FaceLeftAsFed> takeFacesLeftAsFed();
    /// The job's saved faces whose document was not cut out, kept as scanned (sheet order);
    /// asking empties the list. Empty without a device object.
    std::vector<LvDevCtl::SheetFace> takeFacesUncut();
    /// The lock the PDF writer takes once the open PDF passes its size limit (null without a
    /// device object).
    DeviceDataLock* deviceDataLock() override;
    /// The horizontal resolution the device was given (0 without a device object).
    std::uint16_t scanResolution() const override;
    /// The resolution the device scans at, when it scans at a fixed one (false: automatic
    /// resolution, or no device object).
    bool fixedScanResolution(std::uint16_t* x, std::uint16_t* y) const override;

private:
    // The scanner, the session and the requesting application (read through status()).
    std::atomic<bool> m_IsDeviceConnected{false};
    std::atomic<bool> m_bRunStarted{false};  // see runOutcomePending
    std::atomic<bool> m_bCurrentUser{true};
    std::atomic<std::int32_t> m_siExtAppOrder{0};
    std::atomic<bool> m_bExtAppScan{false};
    std::atomic<std::int32_t> m_nExtAppIndex{0};
    std::atomic<bool> m_bActiveScan{false};
    std::atomic<std::int32_t> m_nActiveAppID{0};
    std::atomic<std::int32_t> m_iContinueScanWndOpenning{0};
    std::atomic<std::int32_t> m_iScanButtonClickedStatusK6200{0};
    std::atomic<bool> m_bIsDeviceSleep{false};
    std::atomic<bool> m_bIsDevicePowerOff{false};
    std::atomic<std::uint32_t> m_uiConnectingDeviceLocationID{0};
    std::atomic<bool> m_bIsNeedDoDeviceChangeByManyScanner{false};
    std::atomic<bool> m_bIsNeedShowDeviceSleepingAlert{false};
    std::atomic<bool> m_bIsNeedDoDeviceChangeBySwitchHandler{false};
    std::atomic<std::uint8_t> m_ucPowerVal{0};
    void* m_A3AttachRef = nullptr;
    _A3AttachInterfaceStruct** m_A3Interface = nullptr;

    enum class FatalAlert
    {
        MoreThanOneScanner,
        DeviceUsed,
        FailToCreateDevice,
    };

    std::uint32_t deviceArrived();
    std::uint32_t deviceRemoved();
    void releaseActiveDevice();  // release, flags, location, 'dvcg'
    std::uint32_t showFatalAlert(FatalAlert alert, std::uint32_t code);
    void runOnMain(std::function<void()> task);
    void startFailure(bool descriptionOpen);
    // The steps of doScan, in their order.
    void resetLaunchFlags();
    void resetJobState();
    void startRun(std::uint32_t scanType);
    void passPaperSizesToPlugin();
    long startLanguage();
    void loadOcrEngines();
    void useAutomaticResolutionForFirstConnect();
    /// The description of the extension application in charge; one that cannot be read is
    /// named in the log and the job goes on with the profile.
    void openJobDescription(bool newJob, bool isContinue);
    bool applyCardModeSettings();  // false: no card folder
    std::uint32_t runScanType(std::uint32_t scanType);
    bool confirmCustomPageSize(const LV_PROP* props, std::uint8_t count);  // false: ended
    bool writeScannerProperties(const LV_PROP* props, std::uint8_t count);
    bool refuseLongPageAt600Dpi();  // true: ended
    void normalEnd();
    void errorEnd(std::int32_t uiError);
    bool extAppInCharge();
    bool readDescriptionOrSetting(unsigned long descId, unsigned long settingId, long* value);
    bool openExtAppDescription(long entry);
    void findExtensionAppInFront();
    void wakeCheck();

    LvUIControllerPort& m_ui;
    ScanJob m_job;
    DeviceMaker m_maker;
    lv::plat::UsbBackend& m_backend;
    std::unique_ptr<LvUSBDriver> m_usbDriver;
    std::array<std::unique_ptr<LvDevCtl>, kDeviceClassCount> m_devices;
    LvDevCtl* m_DeviceCtl = nullptr;
    bool m_descriptionOpen = false;
    long m_cardQuality = 0;  // card quality of this start
    std::unique_ptr<lv::plat::LogindWatcher> m_logind;
    std::function<void()> m_terminate;
    std::uint32_t m_probeRange = 0x10000;  // every 16-bit number
    FrontApplicationQuery m_frontApplication = [] { return lv::plat::frontApplication(); };
    mutable std::mutex m_jobSettingsMutex;
    std::shared_ptr<const lv::settings::JobSettings> m_jobSettings;  // guarded; never null
    mutable std::mutex m_propsMutex;
    std::vector<LV_PROP> m_lastProps;  // guarded by m_propsMutex
    // Last, so it goes first: a searchable run it still waits for uses the rest.
    std::unique_ptr<ScanJobSteps> m_steps;  // never null
};

/// Asks the application to end: on the main thread, the delegate decides (idle or a fatal
/// alert) and the main loop stops. Any thread.
void requestTermination();

/// The scan controller of the process (set by construct, cleared by the destructor).
extern std::atomic<LvScanController*> g_pScanController;

}  // namespace lv::app
