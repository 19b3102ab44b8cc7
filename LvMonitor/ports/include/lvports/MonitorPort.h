// The one way from the windows into the application: a snapshot of what the windows show,
// told again after every change, and the few commands a window or a menu gives. A window
// sees nothing else of the scan job, so a window test needs only a fake of this port.
// Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace lv::coord {

/// The windows the coordinator opens, and the menu items that open them.
enum class WindowId
{
    Scan,           // scan progress
    ContinueScan,   // more sheets? (continue or finish the job)
    Error,          // error and caution window
    Alert,          // UI errors 81-84
    MultiFeed,      // multi-feed review
    CropReport,     // crop report
    SearchablePDF,  // searchable-PDF progress
    Wait,           // wait window of the post-processing
    QMPop,          // the Zarer Aror's pop window near the tray icon
    ClickMenu,      // the profile click menu
    ProfileManager,
    About,
    Consumables,
    Preferences,
    Settings,  // the scan-settings window
};

/// What the windows and menus show of the application.
struct MonitorState
{
    std::uint32_t status = 0;  // the monitor status (lv::app::MonitorStatus)
    bool connected = false;    // a scanner is attached and open
    std::uint8_t deviceType = 0;
    bool zarerArorOn = false;
    bool zarerArorModal = false;  // the Zarer Aror shows its own modal alert
    bool scanning = false;        // a scan runs and its window was asked for
    std::uint32_t pageCount = 0;  // pages saved in this job
    std::int32_t sheetCount = 0;  // sheets fed in this job
    bool clickMenuOpen = false;
    bool englishEdition = true;
    bool carrierSheetPlugin = false;  // the carrier-sheet plug-in is loaded

    bool operator==(const MonitorState&) const = default;
};

/// One sheet of the job as the multi-feed review shows it.
struct MultiFeedSheet
{
    std::filesystem::path front;  // the front page's picture (none: no picture)
    std::filesystem::path back;   // the back's, or the united picture of a carrier sheet
    std::int32_t status = 0;      // 1 first run, 2 multi-fed, 3 continued run, 4 repeat, 5 kept
    bool unitImage = false;       // a carrier sheet whose two halves were united
    bool frontBlank = false;
    bool backBlank = false;
    std::int32_t rotate = 0;  // rotation code 0-3
    std::int32_t a3Mode = 0;
    std::int32_t a3UniteOrder = 1;
};

/// What the multi-feed review shows: the job's sheets in their order and their counts.
struct MultiFeedReview
{
    std::vector<MultiFeedSheet> sheets;
    std::int32_t multiFeedCount = 0;  // sheets with status 2
    std::int32_t repeatCount = 0;     // sheets with status 4
    bool oneSided = false;            // the run scanned one side
    bool connected = false;
};

/// The scanner's page counters.
enum class PageCounter
{
    Total,
    PickRoller,
    PadAssembly,
};

/// The scans the menus start.
enum class ScanCommand
{
    OneSided,
    TwoSided,
};

class MonitorPort
{
public:
    virtual ~MonitorPort() = default;

    virtual MonitorState state() const = 0;
    /// `listener` hears every later change of the state, until unobserve(id).
    virtual int observe(std::function<void(const MonitorState&)> listener) = 0;
    virtual void unobserve(int id) = 0;

    // ---- Scan-time windows; `from` names the window that asks, `uiError` the number it
    // ---- shows.
    /// The stopped job goes on with more sheets (after a sleep or a switched-off scanner
    /// that error is shown instead).
    virtual void continueJob(WindowId from, std::int32_t uiError) = 0;
    /// The job ends keeping the pages scanned so far.
    virtual void finishJob(WindowId from, std::int32_t uiError) = 0;
    /// The job ends and every page scanned in it is deleted.
    virtual void deletePages(WindowId from, std::int32_t uiError) = 0;
    /// The running scan is cancelled.
    virtual void cancelScan() = 0;
    /// A window closed (by any of its ways out): the status ends.
    virtual void windowClosed(WindowId id) = 0;
    /// The tray icon shows the state again.
    virtual void refreshDockIcon() = 0;

    // ---- Menus and the tray icon.
    /// Whether the window exists in this build (an item for one that does not is disabled).
    virtual bool canOpen(WindowId id) const = 0;
    virtual void openWindow(WindowId id) = 0;
    virtual void scan(ScanCommand command) = 0;
    /// The Zarer Aror item: switches it off, or on (with the custom profile when none is
    /// chosen); only while idle.
    virtual void switchZarerAror() = 0;
    /// The settings window's Zarer Aror box and profile buttons (and its Not Apply, which puts
    /// back what it found): the switch on or off and the chosen profile (0 none, 1 the custom
    /// one, 2-4 the presets), whatever the status.
    virtual void setZarerAror(bool on, std::int32_t profile);
    /// A menu is about to open: the states are brought up to date.
    virtual void menuWillOpen() = 0;
    /// A left click on the tray icon (or its stand-in).
    virtual void trayActivated() = 0;
    virtual void quit() = 0;
    /// The application ends after an error its user was told of (a settings file it cannot
    /// write): the end is the fatal error's, then quit().
    virtual void quitAfterError();

    // ---- The multi-feed review. It works on the job's sheets and on the held multi-fed
    // ---- page through these; a port without a job answers with nothing.
    virtual MultiFeedReview multiFeedReview() const { return {}; }
    /// Finish (the delete question answered No): the multi-fed sheet is deleted or kept
    /// (its held page saved), the repeated sheets deleted or kept, and the job ends with the
    /// kept pages merged and handed over. The window is closed by the port.
    virtual void finishMultiFeed(bool /*deleteMultiFed*/, bool /*deleteRepeats*/) {}
    /// Continue: the multi-fed sheet deleted (the next sheets then count as a continued run)
    /// or kept, then the job scans on. The window is closed by the port.
    virtual void continueAfterMultiFeed(bool /*deleteMultiFed*/) {}
    /// The delete question answered Yes: the job ends and every page of it is deleted.
    virtual void discardMultiFeedJob() {}

    // ---- The consumables window: the scanner's counters
    /// false when the scanner does not answer (*value 0 then).
    virtual bool readPageCounter(PageCounter /*counter*/, std::uint32_t* value)
    {
        *value = 0;
        return false;
    }
    /// Sets the pick-roller or pad-assembly counter back to 0; false when that fails.
    virtual bool resetPageCounter(PageCounter /*counter*/) { return false; }
    // ---- The crop report window.
    /// It closed (its OK or close box); `stopShowing`: the report is not shown again. The
    /// result files are handed over.
    virtual void cropReportClosed(bool /*stopShowing*/) {}
    // ---- The settings window.
    /// The first connection's reset of the resolutions and the Zarer Aror mode, as the
    /// window opens (once per scanner type; nothing afterwards).
    virtual void resetResolutions() {}
    /// The window read the custom paper sizes, the newest of which has `newestId`: a custom
    /// size added from now on is numbered after it.
    virtual void customPageSizesRead(std::int32_t newestId);
};

}  // namespace lv::coord
