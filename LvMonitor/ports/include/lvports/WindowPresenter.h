// What the UI coordinator asks of the windows: open, close and ask about them, show the tray
// icon, launch applications. The coordinator makes every decision; a presenter only shows
// and, through the MonitorPort, reports what the user chose. With a display the windows
// library presents (WidgetPresenter); without one RecordingPresenter records what each
// window would show and answers as the user at the scanner would. Main thread only.
#pragma once

#include "lvports/MonitorPort.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lv::app {
class LvMenuControllerPort;
class LvSettingsWindowPort;
}  // namespace lv::app

namespace lv::coord {

/// What the error window (and the continue-scan window) shows.
struct ErrorWindowContent
{
    std::int32_t uiError = 0;
    std::uint32_t pages = 0;          // pages saved in the job
    std::int32_t sheets = -1;         // sheets fed in the job; -1 hides the count area
    std::uint32_t code = 0;           // the device or job code behind the number (0: none)
    std::filesystem::path thumbnail;  // the last page (empty: none)
    bool caution = false;             // the caution form
    std::uint8_t deviceType = 0;
    bool longPageScan = false;
};

/// What the about window shows of the scanner (all empty without one).
struct AboutWindowContent
{
    std::string firmware;          // firmware revision (five characters)
    std::uint16_t usbRelease = 0;  // major in the high byte, minor in the low one
    std::uint8_t power = 0;        // USB power value
    std::uint32_t totalPages = 0;  // the scanner's total page counter
    bool connected = false;
    std::uint8_t deviceType = 0;
};

/// What the scan progress window and the continue-scan panel show of the running job.
struct ScanWindowFacts
{
    std::uint32_t scanType = 0;  // 0 by profile, 1 two-sided, 2 one-sided
    std::uint8_t deviceType = 0;
    bool longPageScan = false;
    std::int32_t a3Half = 0;       // K6200 A3 carrier sheet: 1 or 2 one half kept, 3 pair complete
    bool a3HalfPending = false;    // the K6200 holds the first half of an A3 carrier sheet
    std::uint32_t pages = 0;       // pages saved in this scan
    std::int32_t sheets = 0;       // sheets fed in this job
    bool cancelled = false;        // the scan was cancelled
    bool extAppScan = false;       // asked for by an extension application
    std::int32_t extAppIndex = 0;  // pop-up index of the extension application in charge
    bool activeScan = false;       // made for the extension application in front that asked for it
    bool zarerArorOn = false;
    std::int32_t zarerArorProfile = 0;  // 1 custom, 2 optimal, 3 small, 4 high quality
    std::filesystem::path thumbnail;    // the last page (empty: none)
    bool thumbnailBlank = false;        // the last page was blank
};

/// A page's preview for the scan window; the record owns its bytes.
struct ScanPreview
{
    std::vector<std::uint8_t> jpeg;  // the page as JPEG data
    bool blank = false;              // the page was blank: no data
};

/// What the alert window (UI errors 81-84) shows.
struct AlertWindowContent
{
    std::int32_t uiError = 0;
    std::filesystem::path saveFolder;  // the result folder (empty: none)
    std::uint64_t roomNeeded = 0;      // bytes the job's files still need in that folder
};

/// The searchable-PDF run's progress as its thread leaves it (read on the main thread).
struct SearchableProgressValues
{
    int file = 1;       // file in hand, from 1
    int page = 1;       // page in hand, from 1
    int filePages = 0;  // pages of the file in hand
    double step = 0;    // step of the page in hand, 1 to 4
};

/// What the crop report tells: that pages were kept uncut (the report proper), the sheets
/// whose text did not tell which way up they are, left as fed ("sheet 2 (front), ..."; empty:
/// none), the pages whose text recognition took too long and was stopped ("page 3, page
/// 7"; empty: none), the pages whose text could not all be read surely, by their faces
/// ("sheet 2 (front), ..."; empty: none), and the faces kept uncut ("sheet 1 (back), ...";
/// empty: not named).
struct CropReportContent
{
    bool uncut = true;
    std::string leftAsFed;
    std::string textCutShort;
    std::string textUnsure;
    std::string uncutFaces;
};

/// Result of opening a window this presenter does not have.
inline constexpr std::int32_t kWindowMissing = static_cast<std::int32_t>(0xf0000001);

class WindowPresenter
{
public:
    virtual ~WindowPresenter() = default;

    /// Once, before any other call: the port the windows answer through.
    virtual void attach(MonitorPort& port) = 0;
    /// The window is built (false: requests to it do nothing, its menu item is disabled).
    virtual bool exists(WindowId id) const = 0;
    virtual bool isOpen(WindowId id) const = 0;
    /// Windows without arguments (settings, click menu, pop, profile manager, consumables,
    /// about, preferences, crop report): 0, or a failure (shown by the window itself).
    virtual std::int32_t open(WindowId id) = 0;
    /// Closes it when open (its closing reaches the port as windowClosed).
    virtual void close(WindowId id) = 0;

    /// 0, or the failure after its alert.
    virtual std::int32_t openErrorWindow(const ErrorWindowContent& content) = 0;
    /// The error window offers to continue and nothing covers it.
    virtual bool errorWindowCanContinue() const = 0;
    /// The scanner's button while the error window or the continue-scan window is up.
    virtual void continueFromErrorWindow() = 0;
    virtual std::int32_t openContinueScanWindow(const ErrorWindowContent& content) = 0;
    virtual void continueFromContinueScanWindow() = 0;
    /// The continue-scan window's Finish (the K6200's button while it is up).
    virtual void finishFromContinueScanWindow() = 0;

    virtual std::int32_t openScanWindow(std::uint32_t scanType) = 0;
    virtual void setScanCancelStatus(bool cancel) = 0;
    virtual void openSearchablePDFWindow(const std::vector<std::filesystem::path>& inputs,
                                         const std::vector<std::filesystem::path>& finals) = 0;
    /// Called on the searchable run's thread.
    virtual void searchablePDFProgress(int file, int page, int pageCount) = 0;
    virtual void openWaitWindow(int kind) = 0;

    /// The tray icon: the picture file and the page count of its badge (0: none).
    virtual void showDockIcon(const std::filesystem::path& picture, std::uint32_t badge) = 0;
    /// The menus' item states from the port's state.
    virtual void updateMenus() = 0;
    virtual lv::app::LvMenuControllerPort& menus() = 0;
    /// The settings window while it exists, else null.
    virtual lv::app::LvSettingsWindowPort* settingsWindow() = 0;

    virtual bool isFrontProcess() = 0;
    virtual void bringToFront() = 0;
    /// Another start of the manager found this one running: it comes forward visibly (a
    /// presenter with a tray shows the icon's menu when no window is shown).
    virtual void comeForward() { bringToFront(); }
    /// Ends the sheet attached to every window (answering nothing).
    virtual void closeAllSheets() = 0;
    /// Launches the application with the files (none: the application alone), as
    /// LauchApplication / LauchAppSetting do: 0 or their code.
    virtual std::int32_t launch(const std::filesystem::path& app,
                                const std::vector<std::filesystem::path>* files, bool wait) = 0;

    /// A presenter without windows may stand for a window state (a test's); none: the
    /// coordinator computes the status from the windows.
    virtual std::optional<std::uint32_t> standInStatus() const { return std::nullopt; }

    // ---- The multi-feed review, the about window
    /// The scanner's button while the multi-feed review is up (its Continue).
    virtual void continueFromMultiFeedWindow() {}
    /// The about window with the scanner's data: 0, or a failure (shown by the window).
    virtual std::int32_t openAboutWindow(const AboutWindowContent&)
    {
        return open(WindowId::About);
    }
    /// The scanner changed while the about window may be open.
    virtual void setAboutDeviceType(std::uint8_t) {}
    // ---- The scan progress window, the continue-scan panel, the alert window and the
    // ---- searchable-PDF progress.
    /// The job as the scan window and the continue-scan panel show it; given before they
    /// open and whenever the scan reports.
    virtual void setScanFacts(const ScanWindowFacts&) {}
    /// A page's preview (the scan window takes it while it is open, else it is dropped).
    virtual void addScanPreview(ScanPreview) {}
    /// A status code of the running scan ('sssc', 'ssso' ...) for the scan window.
    virtual void updateScanStatus(std::uint32_t) {}
    /// The scanner does not answer while its read waits (true), or answers again (false): the
    /// open scan window says so.
    virtual void showScannerSilence(bool) {}
    /// The page count (and the sheet count when given) of the open scan window.
    virtual void updateScanCounts(std::uint32_t, std::optional<std::int32_t>) {}
    /// The crop report telling `content`: 0, or a failure (shown by the window itself).
    virtual std::int32_t openCropReport(const CropReportContent&)
    {
        return open(WindowId::CropReport);
    }
    /// The alert window: 0, or the failure after its alert.
    virtual std::int32_t openAlertWindow(const AlertWindowContent&) { return kWindowMissing; }
    /// Where the searchable-PDF window reads the run's progress from (main thread).
    virtual void setSearchableProgressReader(std::function<SearchableProgressValues()>) {}
};

}  // namespace lv::coord
