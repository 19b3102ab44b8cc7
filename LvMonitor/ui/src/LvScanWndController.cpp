// The scan progress window: status, counts, previews and animation, the settings summary,
// and its switch to the continue-scan panel.
#include "lvui/LvScanWndController.h"

#include "WindowSupport.h"

#include "lvcore/ScannerModels.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/ConfigKeys.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/MonitorNotification.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"
#include "lvui/ErrorMessageViews.h"
#include "lvui/Forms.h"
#include "lvui/LvContinueScanWndController.h"

#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>

#include <cstdio>

namespace lv::ui {

namespace {

using namespace lv::ui::support;

void logLine(const char* line)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice, line);
}

/// The paper-size key of a page-size index for the user-interface language.
std::string paperSizeKey(long index, std::int32_t language)
{
    // Both tables hold the same ten keys in a different order, so an index has a meaning only
    // together with the language: 2 is A4 here and Letter in the other table. The business card
    // stands eighth here and tenth there, which businessCardIndex() must match.
    static const char* const other[] = {
        "PageSzCodeAuto",   "PageSzCodeA4",   "PageSzCodeA5",       "PageSzCodeA6",
        "PageSzCodeB5",     "PageSzCodeB6",   "PageSzCodePostCard", "PageSzCodeBusinessCard",
        "PageSzCodeLetter", "PageSzCodeLegal"};
    static const char* const english[] = {
        "PageSzCodeAuto",     "PageSzCodeLetter",      "PageSzCodeLegal", "PageSzCodeA4",
        "PageSzCodeA5",       "PageSzCodeA6",          "PageSzCodeB5",    "PageSzCodeB6",
        "PageSzCodePostCard", "PageSzCodeBusinessCard"};
    // Indexes start at 1. Anything outside the table gives an empty key, which readConfig() shows
    // as blank text; it handles 11, the custom size, before it gets here.
    if (index < 1 || index > 10) {
        return {};
    }
    return (language == 0 ? english : other)[index - 1];
}

/// The business-card entry of the paper-size list of a language.
long businessCardIndex(std::int32_t language) { return language == 0 ? 10 : 8; }

/// Turning pages upright is not named for these languages (their engines do it otherwise).
bool uprightExcluded(std::int32_t language, std::uint32_t engines)
{
    // Tests bits 0 and 2 of the engine number. For language 11 an engine value of 4 therefore
    // keeps the entry, while 2 excludes it.
    const bool japaneseSide = (engines & 0x5U) != 0;
    if (language == 19 || language == 23) {
        return true;
    }
    return language == 11 && !japaneseSide;
}

}  // namespace

// One window serves two states: the scan in progress, run by this class, and the continue panel,
// run by the controller created here. In the scan state previews are queued by
// setScanningPreview() and drawn by onTick(), which plays the animation when none has come for a
// while.
LvScanWndController::LvScanWndController(lv::coord::MonitorPort& port)
    : LvMonitorWndController(forms()),
      m_port(port),
      m_wndControllerContinueScan(std::make_unique<LvContinueScanWndController>(port, *this))
{
}

LvScanWndController::~LvScanWndController() { stopImages(); }

// Has to be called before openWnd(), which takes the counts, the model's pictures, the settings
// store and the icon from these facts.
void LvScanWndController::setFacts(const lv::coord::ScanWindowFacts& facts) { m_facts = facts; }

// Loads the form without showing it. A failure goes back to the caller with no alert from here.
std::int32_t LvScanWndController::openWndNibFile()
{
    const bool firstLoad = window() == nullptr;
    if (const std::int32_t r = open("ScanWindow"); r != 0) {
        return r;
    }
    if (firstLoad) {
        wakeUp();
    }
    return 0;
}

// Runs once, after the first load, and comes before any layout work, which uses these pointers
// without testing them.
void LvScanWndController::wakeUp()
{
    QWidget* w = window();
    m_viewScanPanel = w->findChild<QWidget*>("m_viewScanPanel");
    QWidget* s = m_viewScanPanel;
    m_txtPageCount = s->findChild<QLabel*>("m_txtPageCount");
    m_txtPageCountUnit = s->findChild<QLabel*>("m_txtPageCountUnit");
    m_txtSheetCount = s->findChild<QLabel*>("m_txtSheetCount");
    m_txtSheetCountUnit = s->findChild<QLabel*>("m_txtSheetCountUnit");
    m_txtScanMode = s->findChild<QLabel*>("m_txtScanMode");
    m_boxDivision2 = s->findChild<QFrame*>("m_boxDivision2");
    m_viewScanStatus = s->findChild<LvErrorMessageWndTitleView*>("m_viewScanStatus");
    m_imgViewScanWndIcon = s->findChild<QLabel*>("m_imgViewScanWndIcon");
    m_imgWndLine = s->findChild<QLabel*>("m_imgWndLine");
    m_txtScanInfoApp = s->findChild<QLabel*>("m_txtScanInfoApp");
    m_txtScanInfoImageQuality = s->findChild<QLabel*>("m_txtScanInfoImageQuality");
    m_txtScanInfoColorMode = s->findChild<QLabel*>("m_txtScanInfoColorMode");
    m_txtScanInfoScanningSide = s->findChild<QLabel*>("m_txtScanInfoScanningSide");
    m_txtScanInfoFileFormat = s->findChild<QLabel*>("m_txtScanInfoFileFormat");
    m_txtScanInfoPaperSize = s->findChild<QLabel*>("m_txtScanInfoPaperSize");
    m_txtScanInfoOthers = s->findChild<QLabel*>("m_txtScanInfoOthers");
    m_btnHelp = s->findChild<QPushButton*>("m_btnHelp");
    m_btnFirstResponder = s->findChild<QPushButton*>("m_btnFirstResponder");
    m_btnScanCancel = s->findChild<QPushButton*>("m_btnScanCancel");
    m_boxDivision = s->findChild<QFrame*>("m_boxDivision");
    m_viewAnimation = w->findChild<QWidget*>("m_viewAnimation");
    m_viewBack = w->findChild<LvErrorMessageWndView*>("m_viewBack");
    m_viewScanningPreview = w->findChild<LvErrorMessageWndView*>("m_viewScanningPreview");

    m_imgContinueScanWndLine = picture("ContinueScanWndLine.png");
    m_imgContinueLScanWndLine = picture("ContinueLScanWndLine.png");
    m_imgScanWndIcon = picture("ScanWndIcon.png");
    m_imgScanWndLongIcon = picture("ScanWndLongIcon.png");
    m_strBlank = textOr("ScanningPreviewBlank");
    // The form's own place for the preview. Pages and the animation move and resize the view, so
    // this copy is what lets the full frame be restored.
    m_ImageFrame = m_viewScanningPreview->geometry();

    QObject::connect(m_btnScanCancel, &QPushButton::clicked, this, [this] { cancelScanAction(); });
    QObject::connect(m_btnHelp, &QPushButton::clicked, this, [] {
        const std::optional<std::string> page = lv::plat::localizedString("ScanWindowURL");
        // Without an address for the current language the button does nothing.
        if (page) {
            (void)LocateHelpPage(page->c_str(), nullptr);
        }
    });
    // Escape is the cancel button while the scan shows
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), w);
    QObject::connect(escape, &QShortcut::activated, this, [this] {
        // The shortcut belongs to the whole window, which also carries the continue panel; the
        // test keeps Escape from cancelling a scan while that panel is showing.
        if (isWindowOpenning()) {
            cancelScanAction();
        }
    });
    m_wndControllerContinueScan->setWndControllerScan();
}

// Opens the window in either state: isScanWnd picks the scan layout, otherwise the continue panel.
// The form is loaded here if that has not happened yet, and the first error ends the call before
// the window is shown.
std::int32_t LvScanWndController::openWnd(std::uint32_t scanType, bool isScanWnd)
{
    if (window() == nullptr) {
        if (const std::int32_t r = openWndNibFile(); r != 0) {
            return r;
        }
    }
    (void)m_wndControllerContinueScan->readConfig();
    // Written for both states, because the page and sheet counts stay visible in the continue
    // panel too.
    scanComplete(m_facts.pages);
    updateSheetCount(m_facts.sheets);
    m_viewBack->setRect(QRectF(QPointF(0, 0), QSizeF(m_viewBack->size())));
    m_viewBack->setImage(QImage());
    m_viewBack->setString(QString());
    if (isScanWnd) {
        m_wndControllerContinueScan->updateLayout(true);
        if (const std::int32_t r = updateLayout(scanType, true); r != 0) {
            return r;
        }
    } else {
        // The scan layout is put away before the continue panel is opened in the same window.
        if (const std::int32_t r = updateLayout(scanType, false); r != 0) {
            return r;
        }
        (void)m_wndControllerContinueScan->openContinueScanWindow();
    }
    QWidget* w = window();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, true);  // above the menus, like a torn-off menu
    // Needed even if the window was already up, because changing the flag hides it.
    w->show();
    // Covers the window behind, so its controls take no clicks during the scan. closeWindow()
    // lifts the cover again.
    if (m_pParentWindow != nullptr && m_pParentWindow->isWindowOpenning()) {
        m_pParentWindow->setEnable(false);
    }
    if (isScanWnd) {
        // Loaded anew for each scan, since the pictures depend on the device type in the facts.
        m_arrScannerImage.clear();
        m_arrLongScannerImage.clear();
        for (int i = 0; i < 12; ++i) {
            char normal[32];
            char long_[32];
            // Two digits with a leading zero: the names run from ScanImg00.png to ScanImg11.png.
            std::snprintf(normal, sizeof normal, "ScanImg%.2d.png", i);
            std::snprintf(long_, sizeof long_, "ScanLongImg%.2d.png", i);
            const QImage a = modelPicture(m_facts.deviceType, normal);
            const QImage b = modelPicture(m_facts.deviceType, long_);
            // A picture is kept only with its partner, so both lists have the same length and one
            // index fits either. A missing pair makes the lists shorter.
            if (!a.isNull() && !b.isNull()) {
                m_arrScannerImage.push_back(a);
                m_arrLongScannerImage.push_back(b);
            }
        }
    }
    return 0;
}

// Shows or hides what belongs to the scan alone. The page and sheet counts are left out on purpose
// of the list, as both states show them.
void LvScanWndController::showScanLayout(bool shown)
{
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_viewScanStatus, m_imgViewScanWndIcon, m_txtScanInfoApp, m_txtScanInfoImageQuality,
             m_txtScanInfoColorMode, m_txtScanInfoScanningSide, m_txtScanInfoFileFormat,
             m_txtScanInfoPaperSize, m_txtScanInfoOthers, m_btnHelp, m_txtScanMode, m_boxDivision,
             m_boxDivision2}) {
        w->setVisible(shown);
    }
    for (QLabel* caption : m_viewScanPanel->findChildren<QLabel*>()) {
        const QString name = caption->objectName();
        // The captions have no pointers of their own and are found by name: a label called
        // m_txtScanInfoAppTitle matches, while the value label m_txtScanInfoApp does not.
        if (name.startsWith("m_txtScanInfo") && name.endsWith("Title")) {
            caption->setVisible(shown);
        }
    }
}

// Switches between the two states. The preview is first put back to its full frame and emptied, so
// nothing from the state before stays on show.
std::int32_t LvScanWndController::updateLayout(std::uint32_t scanType, bool isScanWnd)
{
    m_viewScanningPreview->setGeometry(m_ImageFrame);
    m_viewScanningPreview->setRect(QRectF(QPointF(0, 0), QSizeF(m_ImageFrame.size())));
    m_viewScanningPreview->setImage(QImage());
    m_viewScanningPreview->setString(QString());
    m_ScanType = scanType;
    if (isScanWnd) {
        // Set for the scan state only. The other branch clears it although the window remains
        // visible, so this flag tells which state is on, not whether the window is up.
        m_bIsWindowOpened = 1;
        setScanWindowScanCancelStatus(false);
        m_btnScanCancel->setEnabled(true);
        m_btnScanCancel->show();
        showScanLayout(true);
        // Takes the focus away from the cancel and help buttons, so neither starts out focused.
        m_btnFirstResponder->setFocus(Qt::OtherFocusReason);
        if (const std::int32_t r = readConfig(); r != 0) {
            return r;
        }
        const bool longIcon = longPageIcon();
        m_imgViewScanWndIcon->setPixmap(
            QPixmap::fromImage(longIcon ? m_imgScanWndLongIcon : m_imgScanWndIcon));
        m_imgWndLine->setPixmap(
            QPixmap::fromImage(longIcon ? m_imgContinueLScanWndLine : m_imgContinueScanWndLine));
        m_viewScanStatus->setString(textOr("StatusPreparing"));
        // One short of the limit, so the test in onTick() holds on the very first tick and the
        // animation starts without the quiet wait that follows a page.
        m_iPreviewLastTime = kPreviewQuietTicks - 1;
        playImages();
        return 0;
    }
    m_bIsWindowOpened = 0;
    // Previews still queued are drawn now, because the ticks that would have drawn them are
    // stopped below.
    drawQueuedPreviews();
    setScanWindowScanCancelStatus(false);
    m_btnScanCancel->hide();
    // Has to follow the reset of the cancel state, which enables the button.
    m_btnScanCancel->setEnabled(false);
    showScanLayout(false);
    stopImages();
    return 0;
}

// Needs both: the scan asks for long pages, and the model can scan them. Icon, status text,
// animation and paper size all go by this one answer.
bool LvScanWndController::longPageIcon() const
{
    return m_facts.longPageScan && lv::models::scansLongPages(m_facts.deviceType);
}

// The order matters: the last previews are drawn before the ticks stop, and the position is saved
// while the window is still visible.
void LvScanWndController::closeWindow()
{
    if (window() == nullptr) {
        return;
    }
    drawQueuedPreviews();
    stopImages();
    // A window already hidden saves no position, so closing twice does not write it again.
    if (window()->isVisible()) {
        (void)saveConfig();
    }
    m_bIsWindowOpened = 0;
    window()->hide();
    if (m_pParentWindow != nullptr) {
        m_pParentWindow->setEnable(true);
        // The link holds for one opening. It must be set again before the next one if a window
        // behind is to be covered.
        m_pParentWindow = nullptr;
    }
}

// Stores the corner of the frame, title bar included, in the settings of the device in use.
// Nothing is written before the form is loaded.
std::int32_t LvScanWndController::saveConfig()
{
    if (window() == nullptr) {
        return 0;
    }
    StoreOpener store(m_facts.deviceType);
    const QPoint at = window()->frameGeometry().topLeft();
    (void)NConfigMethods::SetConfig(kCfgStatusWindowLeft, static_cast<long>(at.x()));
    (void)NConfigMethods::SetConfig(kCfgStatusWindowTop, static_cast<long>(at.y()));
    (void)NConfigMethods::SaveConfig(kCfgStatusWindowLeft);
    (void)NConfigMethods::SaveConfig(kCfgStatusWindowTop);
    return 0;
}

// The counts may arrive before the form is loaded, hence the null test; openWnd() then writes them
// from the facts. Only 1 takes the singular unit, so 0 reads as a plural.
void LvScanWndController::scanComplete(std::uint32_t pages)
{
    if (m_txtPageCount != nullptr) {
        m_txtPageCount->setText(QString::number(pages));
        m_txtPageCountUnit->setText(textOr(pages == 1 ? "ScanWndPageUnit" : "ScanWndPagesUnit"));
    }
}

void LvScanWndController::updateSheetCount(std::int32_t sheets)
{
    if (m_txtSheetCount != nullptr) {
        m_txtSheetCount->setText(QString::number(sheets));
        m_txtSheetCountUnit->setText(
            textOr(sheets == 1 ? "ScanWndSheetUnit" : "ScanWndSheetsUnit"));
    }
}

// Reacts to the end of the paper and to four codes that share one scanning text. Any other code
// leaves the window as it is.
void LvScanWndController::updateStatus(std::uint32_t code)
{
    const auto id = static_cast<MonitorCommandID>(code);
    if (id == MonitorCommandID::ScanPaperOver) {
        if (lv::models::modelRow(m_facts.deviceType).handFed &&
            (m_iContinueScan4K6200 == 1 || m_facts.a3HalfPending)) {
            return;  // the K6200 waits for its next sheet or the A3 sheet's other half
        }
        // With the paper through there is nothing left to cancel, so the button goes grey and the
        // close box stops asking for it.
        setScanWindowScanCancelStatus(true);
        return;
    }
    if (id == MonitorCommandID::StatusScanning || id == MonitorCommandID::StatusCarrierSheet ||
        id == MonitorCommandID::StatusImageHandling || id == MonitorCommandID::StatusAppStarting) {
        m_viewScanStatus->setString(
            textOr(longPageIcon() ? "StatusScanningLong" : "StatusScanning"));
    }
}

// An answer from the scanner puts back the ordinary scanning text, in its long-page form where
// that applies.
void LvScanWndController::showScannerSilence(bool silent)
{
    m_viewScanStatus->setString(
        textOr(silent ? "ScannerNotAnswering"
                      : (longPageIcon() ? "StatusScanningLong" : "StatusScanning")));
}

// True means that cancelling has been asked for or has no more use. The button and the close box
// both follow this one state, so it should be changed here and not on the button alone.
void LvScanWndController::setScanWindowScanCancelStatus(bool cancel)
{
    m_bCancelState = cancel;
    if (m_btnScanCancel != nullptr) {
        m_btnScanCancel->setEnabled(!cancel);
    }
}

// Only passes the request on; the window stays open until it is closed from outside.
void LvScanWndController::cancelScanAction()
{
    setScanWindowScanCancelStatus(true);
    m_port.cancelScan();
}

// While the continue panel is open, the decision is that panel's. During a scan the close box asks
// for a cancel, and a second press changes nothing. In neither state the window may simply close.
bool LvScanWndController::windowShouldClose()
{
    if (m_wndControllerContinueScan->isWindowOpenning()) {
        return m_wndControllerContinueScan->windowShouldClose();
    }
    if (isWindowOpenning()) {
        // the close box is the cancel button; the coordinator closes the window
        if (!m_bCancelState) {
            cancelScanAction();
        }
        return false;
    }
    return true;
}

// Only queues the page and touches no widget; the drawing is left to onTick(). The lock guards the
// queue, so the page can be handed over from another thread.
void LvScanWndController::setScanningPreview(lv::coord::ScanPreview preview)
{
    std::lock_guard lock(m_imgArrayLock);
    m_arrScanningPreview.push_back(std::move(preview));
}

std::size_t LvScanWndController::queuedPreviews()
{
    std::lock_guard lock(m_imgArrayLock);
    return m_arrScanningPreview.size();
}

void LvScanWndController::playImages()
{
    // One past the last picture, because drawAnimation() counts down before it draws: the first
    // shown is 11, then 10, and after 0 it starts again at 11.
    m_ScanImageIndex = 12;
    startTick(kScanWindowTick);
}

void LvScanWndController::stopImages() { stopTick(); }

// A tick does one of three things: draws the waiting previews, shows the next animation picture,
// or counts on towards the animation.
void LvScanWndController::onTick()
{
    if (window() == nullptr) {
        return;
    }
    std::unique_lock lock(m_imgArrayLock);
    if (!m_arrScanningPreview.empty()) {
        // All waiting pages are drawn in one tick, so the last of them is the one that remains
        // visible. The lock is held throughout, and drawPreview() must therefore not call the
        // queue methods.
        while (!m_arrScanningPreview.empty()) {
            const lv::coord::ScanPreview preview = std::move(m_arrScanningPreview.front());
            m_arrScanningPreview.pop_front();
            drawPreview(preview);
        }
        // Ends the tick here, or the animation could replace the page just drawn.
        return;
    }
    lock.unlock();
    // A drawn page sets the counter to 0. If the limit were 5, four ticks would raise it to 4 and
    // the fifth would start the animation. Skipped blank pages also raise the counter, so it is
    // set back to one below the limit here.
    if (m_iPreviewLastTime + 1 >= kPreviewQuietTicks) {
        m_iPreviewLastTime = kPreviewQuietTicks - 1;
        drawAnimation();
    } else {
        ++m_iPreviewLastTime;
    }
}

// Empties the queue outside the ticks, for the moments when they are about to stop. Unlike
// onTick() it does not go on to the animation.
void LvScanWndController::drawQueuedPreviews()
{
    if (window() == nullptr) {
        return;
    }
    std::lock_guard lock(m_imgArrayLock);
    while (!m_arrScanningPreview.empty()) {
        const lv::coord::ScanPreview preview = std::move(m_arrScanningPreview.front());
        m_arrScanningPreview.pop_front();
        drawPreview(preview);
    }
}

// Decodes one page, fits it into the frame and restarts the quiet time. A page that cannot be
// drawn is logged and leaves the frame empty.
void LvScanWndController::drawPreview(const lv::coord::ScanPreview& preview)
{
    LvErrorMessageWndView* view = m_viewScanningPreview;
    const bool k6200 = lv::models::modelRow(m_facts.deviceType).ownContinueScanWindow;
    // Where the model has its own continue window, a blank page is shown as a notice and holds the
    // animation back like any page. Elsewhere the view keeps what it has.
    if (preview.blank) {
        if (k6200) {
            view->setGeometry(m_ImageFrame);
            view->setRect(QRectF(QPointF(0, 0), QSizeF(m_ImageFrame.size())));
            view->setImage(QImage());
            view->setString(m_strBlank);
            m_iPreviewLastTime = 0;
        } else {
            ++m_iPreviewLastTime;  // not shown; the animation's countdown goes on
        }
        return;
    }
    // Cleared before decoding, so a damaged page does not leave the previous one standing as if it
    // were the current.
    view->setGeometry(m_ImageFrame);
    view->setRect(QRectF(QPointF(0, 0), QSizeF(m_ImageFrame.size())));
    view->setImage(QImage());
    view->setString(QString());
    QRect target = m_ImageFrame;
    if (k6200 && (m_facts.a3Half == 1 || m_facts.a3Half == 2)) {
        // the first half of an A3 carrier sheet fills the lower half, the second the upper
        const int half = m_ImageFrame.height() / 2;
        target = m_facts.a3Half == 1
                     ? QRect(m_ImageFrame.x(), m_ImageFrame.y() + half, m_ImageFrame.width(),
                             m_ImageFrame.height() - half)
                     : QRect(m_ImageFrame.x(), m_ImageFrame.y(), m_ImageFrame.width(), half);
    }
    const QImage page =
        QImage::fromData(preview.jpeg.data(), static_cast<int>(preview.jpeg.size()), "JPEG");
    // Damaged or empty data gives a null image. The counter is not reset in this case, so the
    // animation returns when it would have anyway.
    if (page.isNull()) {
        logLine("drawPreview_Create CGImage failed!");
        return;
    }
    const QRect frame = fitted(page.size(), target);
    const QImage drawn = drawnAt(page, frame.size());
    if (drawn.isNull()) {
        logLine("drawPreview_Create image failed!");
        return;
    }
    // The view shrinks to the picture's own rectangle, so the next page or animation step has to
    // set the geometry again.
    view->setGeometry(frame);
    view->setRect(QRectF(QPointF(0, 0), QSizeF(frame.size())));
    view->setImage(drawn);
    view->setString(QString());
    m_iPreviewLastTime = 0;
}

// Shows one picture per call, in falling order.
void LvScanWndController::drawAnimation()
{
    LvErrorMessageWndView* view = m_viewScanningPreview;
    const QRect area = m_viewAnimation->geometry();
    // True after a page or a new layout has moved the view. The move and the clearing are then
    // done once and not on each tick.
    if (view->geometry() != area) {
        view->setGeometry(m_ImageFrame);
        view->setImage(QImage());
        view->setString(QString());
        view->setGeometry(area);
        view->setRect(QRectF(QPointF(0, 0), QSizeF(area.size())));
    }
    --m_ScanImageIndex;
    if (m_ScanImageIndex < 0) {
        m_ScanImageIndex = 11;
    }
    const std::vector<QImage>& frames = longPageIcon() ? m_arrLongScannerImage : m_arrScannerImage;
    const auto index = static_cast<std::size_t>(m_ScanImageIndex);
    // The list can be shorter than 12 when pictures are missing; an index past its end shows an
    // empty image.
    view->setImage(index < frames.size() ? frames[index] : QImage());
    view->setString(QString());
}

// Builds the settings summary in layers: the profile's values first, then those of an extension
// application in charge, then the adjustments that depend on both. The labels are written only
// after that, so they agree with each other.
std::int32_t LvScanWndController::readConfig()
{
    const lv::core::AppState& app = lv::core::appState();
    const std::int32_t language = app.LANG_ID.load();
    // Stays open to the end of the method, because the profile name, the application lists and the
    // continue setting are read further down.
    StoreOpener store(m_facts.deviceType);
    long appId = configValue(kCfgApplicationID);
    long resolution = configValue(kCfgResolutions);
    long colour = configValue(kCfgColorMode);
    long skipBlank = configValue(kCfgSkipBlankPage);
    long deskew = configValue(kCfgKatamukiHosei);
    long upright = configValue(kCfgMukiHosei);
    long format = configValue(kCfgFileFormat);
    long paper = configValue(kCfgPageSizeCode);
    const long customPage = configValue(kCfgCustomPagesizeCode);
    long quality = configValue(kCfgQTbl);
    // Only the extension application the job put in charge imposes its settings: an
    // application id kept in the profile from an earlier choice, or a description some other
    // window left open, says nothing about this scan.
    const bool extInCharge = m_facts.extAppIndex != 0;
    // Being in charge is not enough: the application's description must be open as well, or the
    // profile's values stand.
    if (extInCharge && NExtAppConfigMethods::IsOpen()) {
        // the extension application's own settings replace the profile's
        const auto take = [](unsigned long id, long* value) {
            long v = 0;
            // A setting the description does not have leaves the profile's value in place.
            if (NExtAppConfigMethods::GetConfig(id, &v) == 0) {
                *value = v;
            }
        };
        take(kDescResolutions, &resolution);
        take(kDescColorMode, &colour);
        take(kDescFileFormat, &format);
        take(kDescSkipBlank, &skipBlank);
        take(kDescKatamuki, &deskew);
        take(kDescMuki, &upright);
        take(kDescQTbl, &quality);
        // Comes after both values have been taken, since it overrides the colour mode whatever its
        // source.
        if (format == 2) {
            colour = 2;  // JPEG pages are in colour
        }
        long cardMode = 0;
        take(kDescCardMode, &cardMode);
        // Card mode turns very high resolution, 4, into automatic, 5. A paper size other than the
        // business card becomes 1, automatic: with language 0, 10 stays and 4 turns into 1.
        if (cardMode == 1) {
            if (resolution == 4) {
                resolution = 5;
            }
            paper = paper == businessCardIndex(language) ? paper : 1;
        }
    }
    // An extension application in charge takes precedence, so the profile and application lines
    // then name that application's scan and not this mode.
    const bool zarerAror = m_facts.zarerArorOn && !extInCharge;
    if (m_facts.zarerArorOn && extInCharge &&
        !lv::models::automaticResolutionByDefault(m_facts.deviceType)) {
        // Placed after the application's own settings, so automatic resolution wins over the value
        // taken from them.
        resolution = 5;
    }

    // profile line
    QString mode;
    if (zarerAror) {
        static const char* const profiles[] = {"ScanWndQMCustomize", "ScanWndQMOptimalQuality",
                                               "ScanWndQMSmallSize", "ScanWndQMHighQuality"};
        mode = textOr("HopdeckName");
        // A number outside 1 to 4 adds nothing, and the line shows the bare name.
        if (m_facts.zarerArorProfile >= 1 && m_facts.zarerArorProfile <= 4) {
            mode += textOr(profiles[m_facts.zarerArorProfile - 1]);
        }
    } else {
        // the profile's name as every other window shows it (the first one by its own name)
        long index = 0;
        (void)NConfigMethods::GetConfigSettingIndex(&index);
        std::optional<std::string> name;
        (void)NConfigMethods::GetConfigAtIndex(index, kCfgSettingName, &name);
        mode = QString::fromStdString(name.value_or(""));
        if (m_facts.activeScan && extInCharge) {
            // the scan is for the application in front: its label follows the profile's name
            std::optional<std::string> location;
            std::optional<std::string> plist;
            std::optional<std::string> label;
            (void)NConfigMethods::GetExtensionAppListConfig(m_facts.extAppIndex, 2, &location);
            (void)NConfigMethods::GetExtensionAppListConfig(m_facts.extAppIndex, 1, &plist);
            // The label is looked up by both values together; if one is missing, the text below is
            // filled with an empty label.
            if (location && plist) {
                (void)NExtAppConfigMethods::GetLabel(location->c_str(), plist->c_str(), &label);
            }
            if (const std::optional<std::string> forApp =
                    lv::plat::localizedString("ActiveLaunch")) {
                mode += QString::fromStdString(lv::plat::fillFormat(*forApp, {label.value_or("")}));
            }
        }
    }
    m_txtScanMode->setText(mode);

    // application
    if (!m_facts.cancelled) {
        QString application;
        if (zarerAror) {
            application = textOr("ScanInfoAppHopdeck");  // picked in its window after the scan
        } else {
            // One index runs through three lists in a row, with 0 for no application. With 3
            // predefined and 2 extension entries, 2 is the second predefined, 5 the second
            // extension, and 7 becomes 7 - 3 - 2 = 2 in the last list.
            const long index = NConfigMethods::GetAppListPopupButtonIndex(appId);
            // The profile's choice of no viewer does not count when an extension application is in
            // charge.
            const long nonViewer = extInCharge ? 0 : configValue(kCfgNonViewer);
            const long predefined = NConfigMethods::GetAppListCount(true);
            const long extension = NConfigMethods::GetExtensionAppListCount();
            std::optional<std::string> name;
            if (index == 0 || nonViewer == 1) {
                application = textOr("NoViewerDescription");
            } else if (index <= predefined) {
                (void)NConfigMethods::GetAppListConfig(index, 0, &name, true);
            } else if (index <= predefined + extension) {
                std::optional<std::string> location;
                std::optional<std::string> plist;
                (void)NConfigMethods::GetExtensionAppListConfig(index - predefined, 2, &location);
                (void)NConfigMethods::GetExtensionAppListConfig(index - predefined, 1, &plist);
                if (location && plist) {
                    (void)NExtAppConfigMethods::GetLabel(location->c_str(), plist->c_str(), &name);
                }
            } else {
                (void)NConfigMethods::GetAppListConfig(index - predefined - extension, 0, &name,
                                                       false);
            }
            // An entry whose name cannot be found leaves the text empty, so no name from an
            // earlier scan remains.
            if (name) {
                application = QString::fromStdString(*name);
            }
        }
        m_txtScanInfoApp->setText(application);
    }

    static const char* const resolutions[] = {"ResolutionsLow", "ResolutionsNormal",
                                              "ResolutionsHigh", "ResolutionsVeryHigh",
                                              "ResolutionsAutoReso"};
    // Stored values start at 1 and the table at 0. A value outside the range shows blank text; the
    // colour mode below is treated alike.
    m_txtScanInfoImageQuality->setText(
        resolution >= 1 && resolution <= 5 ? textOr(resolutions[resolution - 1]) : QString());
    static const char* const colours[] = {"ColModeAuto", "ColModeColor", "ColModeBlackAndWhrite",
                                          "ColModeGray"};
    m_txtScanInfoColorMode->setText(colour >= 1 && colour <= 4 ? textOr(colours[colour - 1])
                                                               : QString());
    // Relies on updateLayout() having stored the scan type before it calls this method.
    m_txtScanInfoScanningSide->setText(
        textOr(m_ScanType == 1 ? "ScanTypeDuplex" : "ScanTypeSimplex"));
    QString fileFormat = format == 1   ? textOr("FormatPDF")
                         : format == 2 ? textOr("FormatJPEG")
                                       : QString();
    // The compression level is added for any colour mode except 3, black and white: a quality of 3
    // appends the text of QTbl3.
    if (colour != 3 && quality >= 1 && quality <= 5) {
        fileFormat += textOr("QTbl" + std::to_string(quality));
    }
    m_txtScanInfoFileFormat->setText(fileFormat);
    QString paperText;
    // A long-page scan has no use for the profile's paper size, so it is tested first.
    if (longPageIcon()) {
        paperText = textOr("PageSzCodeLongPage");
    } else if (paper == 11) {
        const long n = NConfigMethods::GetCustomPageSizeIndexByID(customPage);
        std::optional<std::string> name;
        double width = 0;
        double height = 0;
        signed char unit = 0;
        // The stored id is turned into a list position first. An id no longer in the list, or an
        // entry that cannot be read, leaves the text blank.
        if (n > 0 && NConfigMethods::GetCustomPageConfig(n, &name, &width, &height, &unit) == 0) {
            paperText = QString::fromStdString(name.value_or(""));
        }
    } else {
        const std::string key = paperSizeKey(paper, language);
        paperText = key.empty() ? QString() : textOr(key);
    }
    m_txtScanInfoPaperSize->setText(paperText);
    QStringList others;
    if (skipBlank != 0) {
        others << textOr("BlankSkip");
    }
    if (deskew != 0) {
        others << textOr("KatamukiHosei");
    }
    if (upright != 0 && !uprightExcluded(language, app.g_nEGInUseNumber.load())) {
        others << textOr("MukiHosei");
    }
    // A dash shows that no extra treatment is on, where blank text could look like a missing
    // value.
    m_txtScanInfoOthers->setText(others.isEmpty() ? QString("-") : others.join(", "));

    setScanWindowScanCancelStatus(false);
    // Read for hand-fed models only, the same condition under which updateStatus() uses it to
    // decide whether the end of the paper ends the scan.
    if (lv::models::modelRow(m_facts.deviceType).handFed) {
        m_iContinueScan4K6200 = configValue(kCfgContinueScanForK6200);
    }
    return 0;
}

std::string LvScanWndController::statusText() const
{
    return m_viewScanStatus ? m_viewScanStatus->string().toStdString() : std::string();
}

// The field is the object name of a label in the form. An unknown name, like a form not yet
// loaded, gives an empty string.
std::string LvScanWndController::summaryText(const char* field) const
{
    if (window() == nullptr) {
        return {};
    }
    const QLabel* label = window()->findChild<QLabel*>(field);
    return label ? label->text().toStdString() : std::string();
}

}  // namespace lv::ui
