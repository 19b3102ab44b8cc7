// The windows with a display, and the tray icon or its stand-in window.
#include "lvui/WidgetPresenter.h"

#include "WindowSupport.h"

#include "lvmonitor/Common.h"
#include "lvplat/SysLog.h"
#include "lvplat/TrayIcon.h"
#include "lvplat/WidgetAlertPort.h"
#include "lvui/DockBadge.h"
#include "lvui/LvAboutWndController.h"
#include "lvui/LvAlertWindowController.h"
#include "lvui/LvClickMenuWndController.h"
#include "lvui/LvContinueScanWndController.h"
#include "lvui/LvErrorMessageWndController.h"
#include "lvui/LvMainWndController.h"
#include "lvui/LvManagerSettingWndController.h"
#include "lvui/LvManipulateWndController.h"
#include "lvui/LvMenuController.h"
#include "lvui/LvMultiFeedWndController.h"
#include "lvui/LvPopWndController.h"
#include "lvui/LvPreferencesWndController.h"
#include "lvui/LvScanWndController.h"
#include "lvui/LvStatusWindow.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace lv::ui {

namespace {

using lv::coord::ErrorWindowContent;
using lv::coord::WindowId;

}  // namespace

// Stores the tray and does nothing else. The windows, the menus and the tray handler come with
// attach(), so methods that go straight to a window pointer, such as openAlertWindow() or
// setScanFacts(), need attach() to have run first.
WidgetPresenter::WidgetPresenter(lv::plat::TrayIcon& tray) : m_tray(tray) {}

// Cuts the tray loose from this object before the members are destroyed, since the tray was handed
// a callback and a menu that depend on them.
WidgetPresenter::~WidgetPresenter()
{
    // The handler set in attach() captures `this`; an empty one takes its place so that a late
    // click cannot call into a destroyed presenter.
    m_tray.setActivationHandler({});
    // The menu came from m_menus, which is destroyed with the other members right after this body.
    m_tray.setMenu(nullptr);
    m_tray.setVisible(false);
}

// Builds the windows that are reused for the presenter's whole life, then chooses between the real
// tray icon and the status window. The settings, multi-feed and click menu windows are not built
// here, because open() makes a new one each time. The port is kept by address, so it has to
// outlive its use here.
void WidgetPresenter::attach(lv::coord::MonitorPort& port)
{
    // Later calls test this pointer: activated(), updateMenus(), showMenuAtIcon() and the
    // rebuilding branches of open() do their work only once it is set.
    m_port = &port;
    m_menus = std::make_unique<LvMenuController>(port);
    m_errorWindow = std::make_unique<LvErrorMessageWndController>(port);
    m_consumablesWindow = std::make_unique<LvManipulateWndController>(port);
    m_aboutWindow = std::make_unique<LvAboutWndController>(port);
    m_preferencesWindow = std::make_unique<LvPreferencesWndController>(port);
    m_scanWindow = std::make_unique<LvScanWndController>(port);
    m_alertWindow = std::make_unique<LvAlertWindowController>(port);
    m_cropWindow = std::make_unique<LvCropMessageWndController>(port);
    m_waitWindow = std::make_unique<LvWaitForMacOCRWndController>();
    m_popWindow = std::make_unique<LvPopWndController>();
    // The place is handed over as a callback instead of a rectangle, so the pop window gets the
    // icon's position as it is when it asks, even if the icon has moved since attach().
    m_popWindow->setIconPlace([this] { return trayPlace(); });
    m_pdfWindow = std::make_unique<LvSearchablePDFWndController>();
    m_managerWindow = std::make_unique<LvManagerSettingWndController>(&port);
    // Set ahead of the availability check, so it is in place on both paths below. The status
    // window gets its own callback to the same activated(), which makes a click on either one take
    // the same route.
    m_tray.setActivationHandler([this] { activated(); });
    // A picture already stored by showDockIcon() is kept; the default is loaded only when there is
    // none.
    if (m_dockImage.isNull()) {
        // the icon shows a picture from the start: the scanner's state draws it later
        // (the pictures are PNG data, whatever their names say)
        QFile file(
            QString::fromStdString((lv::paths::mainBundle() /
                                    "Contents/Resources/Pictures/DisconnectedLumivaneMonitor.icns")
                                       .string()));
        // If the file does not open or its data does not decode, m_dockImage stays null, and the
        // tray icon then stays hidden until showDockIcon() brings a usable picture.
        if (file.open(QIODevice::ReadOnly)) {
            m_dockImage = QImage::fromData(file.readAll());
        }
    }
    if (m_tray.isAvailable()) {
        m_tray.setImage(m_dockImage);
        // The menu is picked for the device type of this moment. When the type changes,
        // updateMenus() has to run to hand the tray the matching one.
        m_tray.setMenu(m_menus->getDockMenu(port.state().deviceType));
        m_tray.setVisible(!m_dockImage.isNull());
        return;
    }
    // A desktop without a tray (a stock GNOME one has none) would leave the manager without
    // any visible sign: a small window takes the icon's place.
    const std::string line =
        "lumivane-manager: the desktop has no system tray; the status window stands in for "
        "the tray icon";
    lv::plat::console().write(lv::plat::SysLogPriority::Notice, line);
    lv::plat::sysLog().write(lv::plat::SysLogPriority::Notice, line);
    // The second callback fetches the menu each time it is called, so it follows the device type
    // by itself. That is why updateMenus() sets a menu on the tray only when there is no status
    // window.
    m_statusWindow = std::make_unique<LvStatusWindow>(
        [this] { activated(); },
        [this]() -> QMenu* { return m_menus->getDockMenu(m_port->state().deviceType); });
    // Zero means the window opened; only then does it get its picture, its state and the observer
    // that keeps the state current.
    if (m_statusWindow->openWindow() == 0) {
        m_statusWindow->setImage(m_dockImage);
        // The present state is shown directly, so the window is filled without waiting for the
        // observer's first report.
        m_statusWindow->showState(port.state());
        (void)port.observe([this](const lv::coord::MonitorState& state) {
            if (m_statusWindow) {
                m_statusWindow->showState(state);
            }
        });
    }
}

// Tells whether this class handles the id, not whether the window is built or open. The same ids
// are listed in isOpen() and close(), so a new window needs a case in all three: without one in
// isOpen() it counts as closed, and close() returns before reaching its switch.
bool WidgetPresenter::exists(WindowId id) const
{
    switch (id) {
        case WindowId::Error:
        case WindowId::Scan:
        case WindowId::ContinueScan:
        case WindowId::Alert:
        case WindowId::CropReport:
        case WindowId::Wait:
        case WindowId::QMPop:
        case WindowId::SearchablePDF:
        case WindowId::MultiFeed:
        case WindowId::Consumables:
        case WindowId::About:
        case WindowId::Settings:
        case WindowId::Preferences:
        case WindowId::ClickMenu:
        case WindowId::ProfileManager:
            return true;
        default:
            return false;
    }
}

// Null unless the settings window is open right now. The pointer is borrowed: a later open() of
// the settings window retires this object, so callers should ask again rather than keep it.
lv::app::LvSettingsWindowPort* WidgetPresenter::settingsWindow()
{
    return m_mainWindow && m_mainWindow->isWindowOpenning() ? m_mainWindow.get() : nullptr;
}

bool WidgetPresenter::errorWindowOpen() const
{
    return m_errorWindow && m_errorWindow->isWindowOpenning();
}

// A window that has not been built counts as closed. Callers rely on this: a true result also
// proves that the pointer is set, so close() and the continue methods use it without a check of
// their own. The continue-scan question has no pointer here and is asked through the scan window
// that owns it.
bool WidgetPresenter::isOpen(WindowId id) const
{
    switch (id) {
        case WindowId::Error:
            return errorWindowOpen();
        case WindowId::Scan:
            return m_scanWindow && m_scanWindow->isWindowOpenning();
        case WindowId::ContinueScan:
            return m_scanWindow && m_scanWindow->continueScan().isWindowOpenning();
        case WindowId::Alert:
            return m_alertWindow && m_alertWindow->isWindowOpenning();
        case WindowId::CropReport:
            return m_cropWindow && m_cropWindow->isWindowOpenning();
        case WindowId::Wait:
            return m_waitWindow && m_waitWindow->isWindowOpenning();
        case WindowId::QMPop:
            return m_popWindow && m_popWindow->isWindowOpenning();
        case WindowId::SearchablePDF:
            return m_pdfWindow && m_pdfWindow->isWindowOpenning();
        case WindowId::MultiFeed:
            return m_multiFeedWindow && m_multiFeedWindow->isWindowOpenning();
        case WindowId::Consumables:
            return m_consumablesWindow && m_consumablesWindow->isWindowOpenning();
        case WindowId::About:
            return m_aboutWindow && m_aboutWindow->isWindowOpenning();
        case WindowId::Settings:
            return m_mainWindow && m_mainWindow->isWindowOpenning();
        case WindowId::Preferences:
            return m_preferencesWindow && m_preferencesWindow->isWindowOpenning();
        case WindowId::ClickMenu:
            return m_clickMenu && m_clickMenu->isWindowOpenning();
        case WindowId::ProfileManager:
            return m_managerWindow && m_managerWindow->isWindowOpenning();
        default:
            return false;
    }
}

// Returns 0 or an error code. The multi-feed, settings and click menu windows are rebuilt for each
// opening; those in the switch are reused. Ids that need content, such as Error, Scan or Alert,
// give kWindowMissing here and are opened through their own methods, such as openErrorWindow().
std::int32_t WidgetPresenter::open(WindowId id)
{
    // Without a port, this id and the two below fall through to the switch, which has no case for
    // them, and so end as kWindowMissing.
    if (id == WindowId::MultiFeed && m_port) {
        // a fresh review each time; the one before may still be on its way out of a call
        if (m_multiFeedWindow && m_multiFeedWindow->isWindowOpenning()) {
            m_multiFeedWindow->closeWindow();
        }
        // One retired window is kept alive. With windows A, B and C opened in turn, opening B
        // parks A here, and opening C parks B and destroys A. Assigning straight to
        // m_multiFeedWindow would destroy the previous one at once, perhaps while one of its own
        // methods is still running.
        m_oldMultiFeedWindow = std::move(m_multiFeedWindow);
        m_multiFeedWindow = std::make_unique<LvMultiFeedWndController>(*m_port);
        return m_multiFeedWindow->openWnd(0);
    }
    if (id == WindowId::Settings && m_port) {
        // a fresh window each time; the one before may still be on its way out of a call
        if (m_mainWindow && m_mainWindow->isWindowOpenning()) {
            // An open settings window is left as it is and reported as success. The multi-feed
            // window and the click menu are instead closed and replaced.
            return 0;
        }
        m_oldMainWindow = std::move(m_mainWindow);
        m_mainWindow = std::make_unique<LvMainWndController>(*m_port);
        // The chooser belongs to the presenter and the window is new, so it has to be passed on at
        // every rebuild, before the window opens.
        m_mainWindow->setFolderChooser(m_folderChooser);
        return m_mainWindow->openWindow();
    }
    if (id == WindowId::ClickMenu && m_port) {
        // a new menu for every opening; the one before may still be on its way out of a call
        if (m_clickMenu && m_clickMenu->isWindowOpenning()) {
            m_clickMenu->closeWindow();
        }
        m_oldClickMenu = std::move(m_clickMenu);
        m_clickMenu =
            std::make_unique<LvClickMenuWndController>(*m_port, [this] { return trayPoint(); });
        // The menu gets two sources of position: trayPoint() always yields some point, falling
        // back to the mouse cursor, while trayPlace() yields an empty rectangle when neither an
        // icon nor a visible status window is found.
        m_clickMenu->setIconPlace([this] { return trayPlace(); });
        return m_clickMenu->openWindow();
    }
    switch (id) {
        case WindowId::CropReport:
            return m_cropWindow->openWindow();
        case WindowId::ProfileManager:
            return m_managerWindow ? m_managerWindow->openWindow() : lv::coord::kWindowMissing;
        case WindowId::QMPop:
            return m_popWindow->openWindow();
        case WindowId::Consumables:
            return m_consumablesWindow ? m_consumablesWindow->openWindow()
                                       : lv::coord::kWindowMissing;
        case WindowId::About:
            return openAboutWindow({});
        case WindowId::Preferences:
            return m_preferencesWindow ? m_preferencesWindow->openWindow()
                                       : lv::coord::kWindowMissing;
        default:
            return lv::coord::kWindowMissing;
    }
}

void WidgetPresenter::close(WindowId id)
{
    // Makes closing a closed or unbuilt window harmless, and stands in for the null checks that
    // the cases below leave out. Closing does not drop the controller object, which stays in its
    // member.
    if (!isOpen(id)) {
        return;
    }
    switch (id) {
        case WindowId::Error:
            m_errorWindow->closeWindow();
            break;
        case WindowId::Scan:
            m_scanWindow->closeWindow();
            break;
        case WindowId::ContinueScan:
            m_scanWindow->continueScan().closeWindow();
            break;
        case WindowId::Alert:
            m_alertWindow->closeWindow();
            break;
        case WindowId::CropReport:
            m_cropWindow->closeWindow();
            break;
        case WindowId::Wait:
            m_waitWindow->closeWindow();
            break;
        case WindowId::QMPop:
            m_popWindow->closeWindow();
            break;
        case WindowId::SearchablePDF:
            m_pdfWindow->closeWindow();
            break;
        case WindowId::MultiFeed:
            m_multiFeedWindow->closeWindow();
            break;
        case WindowId::Settings:
            m_mainWindow->closeWindow();
            break;
        case WindowId::Consumables:
            m_consumablesWindow->closeWindow();
            break;
        case WindowId::About:
            m_aboutWindow->closeWindow();
            break;
        case WindowId::Preferences:
            m_preferencesWindow->closeWindow();
            break;
        case WindowId::ClickMenu:
            m_clickMenu->closeWindow();
            break;
        case WindowId::ProfileManager:
            m_managerWindow->closeWindow();
            break;
        default:
            break;
    }
}

std::int32_t WidgetPresenter::openAboutWindow(const lv::coord::AboutWindowContent& content)
{
    return m_aboutWindow ? m_aboutWindow->openWnd(content) : lv::coord::kWindowMissing;
}

// A device type that arrives while the About window is closed is dropped, not stored for the next
// opening.
void WidgetPresenter::setAboutDeviceType(std::uint8_t deviceType)
{
    if (m_aboutWindow && m_aboutWindow->isWindowOpenning()) {
        m_aboutWindow->setDeviceType(deviceType);
    }
}

void WidgetPresenter::continueFromMultiFeedWindow()
{
    if (isOpen(WindowId::MultiFeed)) {
        m_multiFeedWindow->continueScanAction();
    }
}

// One controller serves both errors and cautions, and content.caution picks which form opens. The
// members and the scan context are set first, so the window does not open with what the previous
// message left behind.
std::int32_t WidgetPresenter::openErrorWindow(const ErrorWindowContent& content)
{
    if (!m_errorWindow) {
        return lv::coord::kWindowMissing;
    }
    m_errorWindow->setErrorWindowMembers(content.uiError, content.pages, content.sheets,
                                         content.code, content.thumbnail);
    m_errorWindow->setScanContext(content.deviceType, content.longPageScan);
    return content.caution ? m_errorWindow->openCautionWindow() : m_errorWindow->openErrorWindow();
}

bool WidgetPresenter::errorWindowCanContinue() const
{
    return errorWindowOpen() && m_errorWindow->canContinueScan();
}

void WidgetPresenter::continueFromErrorWindow()
{
    if (errorWindowOpen()) {
        m_errorWindow->continueScan();
    }
}

// Shows the question whether to go on scanning, either inside a scan window that is already open
// or by opening that window for it. The counts are updated first on both paths. The code and
// thumbnail in `content` are not used: the panel gets code 0 and the thumbnail from the scan
// window's own facts.
std::int32_t WidgetPresenter::openContinueScanWindow(const ErrorWindowContent& content)
{
    // the question is a panel of the scan window, which shows the last page
    LvScanWndController& scan = *m_scanWindow;
    LvContinueScanWndController& panel = scan.continueScan();
    scan.scanComplete(content.pages);
    scan.updateSheetCount(content.sheets);
    if (scan.isWindowOpenning()) {
        panel.setErrorWindowMembers(content.uiError, content.pages, content.sheets, 0,
                                    scan.facts().thumbnail);
        // The open window is switched to the layout without scanning before the panel opens in it;
        // if that fails, the panel stays closed and the caller gets the error.
        if (const std::int32_t r = scan.updateLayout(0, false); r != 0) {
            return r;
        }
        return panel.openContinueScanWindow();
    }
    // Order on this path: load the window's contents, fill the panel, then open the window. A
    // loading error returns before the other two steps.
    if (const std::int32_t r = scan.openWndNibFile(); r != 0) {
        return r;
    }
    panel.setErrorWindowMembers(content.uiError, content.pages, content.sheets, 0,
                                scan.facts().thumbnail);
    // The false asks for the opening without scanning; openScanWindow() passes true in the same
    // place.
    return scan.openWnd(0, false);
}

void WidgetPresenter::continueFromContinueScanWindow()
{
    if (isOpen(WindowId::ContinueScan)) {
        m_scanWindow->continueScan().continueScan();
    }
}

void WidgetPresenter::finishFromContinueScanWindow()
{
    if (isOpen(WindowId::ContinueScan)) {
        m_scanWindow->continueScan().stopAction();
    }
}

// When the continue-scan question is showing, scanning resumes in the same window: the panel and
// the window both change layout and nothing is reopened. Otherwise the contents are loaded and the
// window is opened.
std::int32_t WidgetPresenter::openScanWindow(std::uint32_t scanType)
{
    LvScanWndController& scan = *m_scanWindow;
    if (scan.continueScan().isWindowOpenning()) {
        scan.continueScan().updateLayout(true);
        return scan.updateLayout(scanType, true);
    }
    if (const std::int32_t r = scan.openWndNibFile(); r != 0) {
        return r;
    }
    return scan.openWnd(scanType, true);
}

void WidgetPresenter::setScanCancelStatus(bool cancel)
{
    m_scanWindow->setScanWindowScanCancelStatus(cancel);
}

// Passed on even while the window is closed, because openContinueScanWindow() may read the
// thumbnail from these facts before it opens the window.
void WidgetPresenter::setScanFacts(const lv::coord::ScanWindowFacts& facts)
{
    m_scanWindow->setFacts(facts);
}

// A preview that arrives while the scan window is closed is thrown away, not queued. Status codes
// and the silence notice below are treated the same way.
void WidgetPresenter::addScanPreview(lv::coord::ScanPreview preview)
{
    if (m_scanWindow->isWindowOpenning()) {
        m_scanWindow->setScanningPreview(std::move(preview));
    }
}

void WidgetPresenter::updateScanStatus(std::uint32_t code)
{
    if (m_scanWindow->isWindowOpenning()) {
        m_scanWindow->updateStatus(code);
    }
}

void WidgetPresenter::showScannerSilence(bool silent)
{
    if (m_scanWindow->isWindowOpenning()) {
        m_scanWindow->showScannerSilence(silent);
    }
}

// Unlike previews, counts reach the window whether or not it is open. An empty `sheets` leaves the
// sheet count alone: with pages 5 and no sheets, only scanComplete(5) is called. A value of 0 is
// still a count and is set.
void WidgetPresenter::updateScanCounts(std::uint32_t pages, std::optional<std::int32_t> sheets)
{
    m_scanWindow->scanComplete(pages);
    if (sheets) {
        m_scanWindow->updateSheetCount(*sheets);
    }
}

std::int32_t WidgetPresenter::openAlertWindow(const lv::coord::AlertWindowContent& content)
{
    return m_alertWindow->openWindowWithErrorCode(content);
}

std::int32_t WidgetPresenter::openCropReport(const lv::coord::CropReportContent& content)
{
    return m_cropWindow->openWindow(content);
}

// The reader is only stored here and is handed over in openSearchablePDFWindow(), so it has to be
// set before that call; a window already open is not given the new one.
void WidgetPresenter::setSearchableProgressReader(
    std::function<lv::coord::SearchableProgressValues()> reader)
{
    m_searchableProgress = std::move(reader);
}

void WidgetPresenter::openSearchablePDFWindow(const std::vector<std::filesystem::path>& inputs,
                                              const std::vector<std::filesystem::path>& finals)
{
    (void)m_pdfWindow->openWindow(inputs, finals, m_searchableProgress);
}

void WidgetPresenter::openWaitWindow(int kind) { (void)m_waitWindow->openWindow(kind); }

// Loads the picture, paints the badge on it and gives the result to the tray icon and, if there is
// one, the status window. Badge 0 means a plain picture, while 3 draws a 3 on it.
void WidgetPresenter::showDockIcon(const std::filesystem::path& picture, std::uint32_t badge)
{
    // the pictures are PNG data, whatever their names say
    QFile file(QString::fromStdString(picture.string()));
    QImage image;
    if (file.open(QIODevice::ReadOnly)) {
        image = QImage::fromData(file.readAll());
    }
    // A picture that failed to load gives nothing to paint on, so the badge is skipped.
    if (!image.isNull() && badge != 0) {
        drawPageBadge(&image, badge);
    }
    // Remembered so that attach(), if it runs later, starts with this picture. If the load failed,
    // the stored image is null and attach() falls back to its default picture.
    m_dockImage = image;
    m_tray.setImage(image);
    if (m_tray.isAvailable() && !image.isNull()) {
        m_tray.setVisible(true);  // a tray icon is shown only with its picture
    }
    if (m_statusWindow) {
        m_statusWindow->setImage(image);
    }
}

// Call this when the device type may have changed: it picks the menu for the current type, gives
// it to the tray and then refreshes the menu's contents. Before attach() it does nothing.
void WidgetPresenter::updateMenus()
{
    if (!m_menus || !m_port) {
        return;
    }
    lv::app::DockMenu* menu = m_menus->getDockMenu(m_port->state().deviceType);
    if (!m_statusWindow) {
        m_tray.setMenu(menu);
    }
    m_menus->updateDockMenu();
}

lv::app::LvMenuControllerPort& WidgetPresenter::menus() { return *m_menus; }

bool WidgetPresenter::isFrontProcess()
{
    // a click on the tray icon makes the application the front one, as a click on its Dock
    // icon does, while the click is handled
    return m_trayActivation || QApplication::activeWindow() != nullptr;
}

// Works in two passes: it first picks the window that should end on top, in the order error,
// multi-feed, scan, settings, then raises all the others and brings the chosen one forward last.
// With the error and settings windows both open, settings is raised in the loop and the error
// window lands above it.
void WidgetPresenter::bringToFront()
{
    // Every window the manager shows comes forward, a minimised one shown again (the status
    // window's close box only minimises it); the one that asks something ends up in front.
    QWidget* w = nullptr;
    if (m_errorWindow && m_errorWindow->isWindowOpenning()) {
        w = m_errorWindow->window();
    } else if (isOpen(WindowId::MultiFeed)) {
        w = m_multiFeedWindow->window();
    } else if (m_scanWindow && m_scanWindow->window() && m_scanWindow->window()->isVisible()) {
        // Tested by the widget's visibility and not by isWindowOpenning(), since this window can
        // also be showing just the continue-scan question.
        w = m_scanWindow->window();
    } else if (m_mainWindow && m_mainWindow->isWindowOpenning()) {
        w = m_mainWindow->window();
    }
    QWidget* last = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = top->windowType();
        // Qt still counts a minimised window as visible, so those pass this test and are restored
        // below. The chosen window is skipped because it comes forward after the loop.
        if (!top->isVisible() || type == Qt::Popup || type == Qt::ToolTip ||
            type == Qt::SplashScreen || top == w) {
            continue;
        }
        if (top->isMinimized()) {
            top->showNormal();
        }
        top->raise();
        last = top;
    }
    // With none of the four windows open, the status window goes in front or, without one, the
    // window raised last. The result is still null if nothing was visible.
    if (w == nullptr) {
        w = m_statusWindow ? m_statusWindow->window() : last;
    }
    if (w != nullptr && w->isMinimized()) {
        w->showNormal();
    }
    lv::plat::bringToFront(w);
}

void WidgetPresenter::comeForward()
{
    // the icon itself is a window where the tray embeds it: it is no window of the manager
    const QRect icon = m_tray.geometry();
    const QWidgetList tops = QApplication::topLevelWidgets();
    // Looks for at least one real window. The tray icon's own window is recognised by its class
    // name or by a frame equal to the icon's rectangle; if it were counted, the branch that opens
    // the menu would not be reached on such desktops.
    const bool shown = std::any_of(tops.begin(), tops.end(), [&icon](const QWidget* top) {
        const Qt::WindowType type = top->windowType();
        return top->isVisible() && type != Qt::Popup && type != Qt::ToolTip &&
               type != Qt::SplashScreen && !top->inherits("QSystemTrayIconSys") &&
               !(icon.isValid() && top->frameGeometry() == icon);
    });
    // An existing status window is enough even if it is not visible, since showMenuAtIcon() has no
    // icon to open at on a desktop without a tray.
    if (shown || m_statusWindow) {
        bringToFront();
    } else {
        // no window at all: the tray icon's menu opens at the icon, so the start that found
        // this manager running visibly leads to it
        showMenuAtIcon();
    }
}

void WidgetPresenter::showMenuAtIcon()
{
    if (!m_menus || !m_port || !m_tray.isAvailable()) {
        return;
    }
    QMenu* menu = m_menus->getDockMenu(m_port->state().deviceType);
    const QRect icon = m_tray.geometry();
    QPoint at = QCursor::pos();  // a tray that does not tell where its icon is
    if (icon.isValid()) {
        // below an icon in the upper half of its screen, above one in the lower half
        const QScreen* screen = QGuiApplication::screenAt(icon.center());
        // When no screen contains the icon's centre, the icon serves as its own area. The two
        // centres are then equal, the comparison below is false, and the menu opens above the
        // icon.
        const QRect area = screen != nullptr ? screen->geometry() : icon;
        // On a screen 1080 high, the centre is at y 539. An icon 22 high at the top has its bottom
        // at 21, so the menu starts at 22. An icon whose top is at 1050, with a menu 200 high,
        // puts it at 850. The 1 is added because QRect's bottom() is the last row inside the
        // rectangle.
        at = icon.center().y() < area.center().y()
                 ? QPoint(icon.left(), icon.bottom() + 1)
                 : QPoint(icon.left(), icon.top() - menu->sizeHint().height());
    }
    menu->popup(at);
}

void WidgetPresenter::closeAllSheets()
{
    // a sheet is a window-modal dialog over its window; ending it answers nothing
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* sheet = qobject_cast<QDialog*>(w);
        // Only visible window-modal dialogs are ended; modeless and application-modal ones stay.
        // reject() finishes the dialog with the Rejected result, so its caller sees the same
        // outcome as a cancel.
        if (sheet != nullptr && sheet->isVisible() && sheet->windowModality() == Qt::WindowModal) {
            sheet->reject();
        }
    }
}

std::int32_t WidgetPresenter::launch(const std::filesystem::path& app,
                                     const std::vector<std::filesystem::path>* files, bool wait)
{
    // A null list and an empty one differ: null starts the application through LauchAppSetting(),
    // while an empty list still goes to LauchApplication().
    if (files == nullptr) {
        return LauchAppSetting(app, nullptr, wait);
    }
    return LauchApplication(app, files, nullptr, wait);
}

void WidgetPresenter::activated()
{
    if (!m_port) {
        return;
    }
    // the coordinator opens the pop window while the Zarer Aror is in use, else the profile
    // click menu by the icon
    m_trayActivation = true;
    // The flag is raised only around this call, so isFrontProcess() answers true to whatever the
    // port asks while it handles the click, even with no active window. Work that runs after the
    // call returns no longer sees it.
    m_port->trayActivated();
    m_trayActivation = false;
}

// Gives the rectangle that windows open beside: the icon's if the tray reports one, else the frame
// of a visible status window. Callers must be ready for an empty rectangle when there is neither.
QRect WidgetPresenter::trayPlace() const
{
    const QRect icon = m_tray.geometry();
    if (icon.isValid()) {
        return icon;
    }
    if (m_statusWindow && m_statusWindow->window() && m_statusWindow->window()->isVisible()) {
        return m_statusWindow->window()->frameGeometry();
    }
    return {};
}

// The counterpart of trayPlace() for callers that need a single point, so it never comes back
// empty: icon centre, status window centre, then the cursor.
QPoint WidgetPresenter::trayPoint() const
{
    const QRect icon = m_tray.geometry();
    if (icon.isValid()) {
        return icon.center();
    }
    if (m_statusWindow && m_statusWindow->window()) {
        const QWidget* w = m_statusWindow->window();
        // The centre is worked out in the window's own coordinates and then mapped to the screen:
        // a window 200 by 80 gives (100, 40) from its top left corner.
        return w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2));
    }
    return QCursor::pos();
}

}  // namespace lv::ui
