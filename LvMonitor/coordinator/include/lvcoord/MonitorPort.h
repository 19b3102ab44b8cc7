// The one way from the windows into the application: a snapshot of what the windows show,
// told again after every change, and the few commands a window or a menu gives. A window
// sees nothing else of the scan job, so a window test needs only a fake of this port.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>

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

    bool operator==(const MonitorState&) const = default;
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
    /// A menu is about to open: the states are brought up to date.
    virtual void menuWillOpen() = 0;
    /// A left click on the tray icon (or its stand-in).
    virtual void trayActivated() = 0;
    virtual void quit() = 0;

    // ---- The crop report window.
    /// It closed (its OK or close box); `stopShowing`: the report is not shown again. The
    /// result files are handed over.
    virtual void cropReportClosed(bool /*stopShowing*/) {}
};

}  // namespace lv::coord
