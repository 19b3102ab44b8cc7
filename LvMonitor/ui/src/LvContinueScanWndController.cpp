// The continue-scan panel: shown inside the scan window when the scan pauses for more
// sheets, with the model's texts, the last page, and Continue, Finish and the close box.
#include "lvui/LvContinueScanWndController.h"

#include "WindowSupport.h"

#include "lvcore/ScannerModels.h"
#include "lvmonitor/ConfigKeys.h"
#include "lvplat/SysLog.h"
#include "lvui/ErrorMessageViews.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace lv::ui {

namespace {

using namespace lv::ui::support;
using lv::coord::WindowId;

// A key without a text leaves the label as it is, so callers set the form's own text first and
// then override it here.
void setTextIfKnown(QLabel* label, const char* key)
{
    if (const std::optional<QString> t = text(key)) {
        label->setText(*t);
    }
}

}  // namespace

LvContinueScanWndController::LvContinueScanWndController(lv::coord::MonitorPort& port,
                                                         ContinueScanHost& scan)
    : m_port(port),
      m_wndControllerScan(scan),
      m_sheetWndController(std::make_unique<lv::plat::LvSheetWndController>(this))
{
}

LvContinueScanWndController::~LvContinueScanWndController() = default;

// Binds the panel to the widgets inside the scan window's form. That form has to be loaded
// already, since the window, the panel and its controls are used without a null test. It is meant
// to run once per form: a second run would connect the buttons again, and one click would then act
// twice.
void LvContinueScanWndController::setWndControllerScan()
{
    QWidget* w = m_wndControllerScan.scanWindow().window();
    m_viewPanel = w->findChild<QWidget*>("m_viewContinuePanel");
    // the panel's own divider, line, help button and focus holder carry "Continue" after
    // their names: a form's names are unique and the scan window has its own
    QWidget* p = m_viewPanel;
    m_boxDivision = p->findChild<QFrame*>("m_boxDivisionContinue");
    m_btnContinue = p->findChild<QPushButton*>("m_btnContinue");
    m_btnFinish = p->findChild<QPushButton*>("m_btnFinish");
    m_btnHelp = p->findChild<QPushButton*>("m_btnHelpContinue");
    m_imgContinueWndIcon = p->findChild<QLabel*>("m_imgContinueWndIcon");
    m_imgWndLine = p->findChild<QLabel*>("m_imgWndLineContinue");
    m_imgViewFinishScanIcon = p->findChild<QLabel*>("m_imgViewFinishScanIcon");
    m_txtContinueMsg = p->findChild<QLabel*>("m_txtContinueMsg");
    m_txtFinishMsg = p->findChild<QLabel*>("m_txtFinishMsg");
    m_txtFinishTitle = p->findChild<QLabel*>("m_txtFinishTitle");
    m_viewContinueWndTitle = p->findChild<LvErrorMessageWndTitleView*>("m_viewContinueWndTitle");
    m_btnFirstResponder = p->findChild<QPushButton*>("m_btnFirstResponderContinue");
    // openContinueScanWindow overwrites these labels for some models, so the form's wording is
    // kept here to be put back at the next opening.
    m_strContinueMsg = m_txtContinueMsg->text();
    m_strFinishMsg = m_txtFinishMsg->text();
    m_strFinishTitle = m_txtFinishTitle->text();
    // The full preview area. drawLastScanned shrinks the view to the page it shows, so the area
    // cannot be read back from the view later.
    m_ImageFrame = m_wndControllerScan.imageFrame();
    m_viewLastScan = m_wndControllerScan.previewView();
    m_imgFinishScanIcon = picture("FinishScanIcon.png");
    m_imgStopScanIcon = picture("QuitIcon.png");
    m_imgWndLine->setPixmap(QPixmap::fromImage(picture("ContinueScanWndLine.png")));
    for (QPushButton* b : {m_btnContinue, m_btnFinish, m_btnHelp}) {
        b->setAutoDefault(true);  // Return presses the focused button
    }
    QObject::connect(m_btnContinue, &QPushButton::clicked, m_viewPanel, [this] { resumeAction(); });
    QObject::connect(m_btnFinish, &QPushButton::clicked, m_viewPanel, [this] { stopAction(); });
    QObject::connect(m_btnHelp, &QPushButton::clicked, m_viewPanel, [this] { helpAction(); });
    // The panel starts hidden and counts as closed until openContinueScanWindow shows it.
    updateLayout(true);
}

// Only stores the values. The page is read when the window opens, so this has to be called before
// openContinueScanWindow; the error code goes back to the port with whichever way out is taken.
void LvContinueScanWndController::setErrorWindowMembers(std::int32_t code, std::uint32_t allPages,
                                                        std::int32_t sheets,
                                                        std::uint32_t unknownCode,
                                                        const std::filesystem::path& thumbNail)
{
    m_lErrorCode = code;
    m_u32AllPages = allPages;
    m_siScanCnt = sheets;
    m_uiUnkErr = unknownCode;
    m_urlThumbNai = thumbNail;
}

// Puts the scan window at its saved place, or centres it when it would not fit there. Every path
// returns 0, so the result does not tell which of these happened.
std::int32_t LvContinueScanWndController::readConfig()
{
    QWidget* w = m_wndControllerScan.scanWindow().window();
    if (w == nullptr) {
        return 0;
    }
    QPoint at;
    {
        // The inner block ends the opener's life right after the two reads, before the window is
        // moved.
        StoreOpener store(m_wndControllerScan.facts().deviceType);
        at = QPoint(static_cast<int>(configValue(kCfgStatusWindowLeft)),
                    static_cast<int>(configValue(kCfgStatusWindowTop)));
    }
    const QSize size = w->frameGeometry().size();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect s = screen->geometry();
        // The whole frame has to lie on the primary screen, edges included. On a screen 1920 wide
        // starting at 0, a frame 600 wide is accepted at x 1320 (1320 + 600 = 1920) and centred at
        // x 1321. A place on a second monitor beside the primary one counts as off the screen too.
        if (at.x() < s.x() || at.x() + size.width() > s.x() + s.width() || at.y() < s.y() ||
            at.y() + size.height() > s.y() + s.height()) {
            m_wndControllerScan.scanWindow().repositionWindow(nullptr);  // off the screen: centred
            return 0;
        }
    }
    m_wndControllerScan.scanWindow().placeWindow(at);
    return 0;
}

// The open flag, the panel and its two buttons change together here, so isWindowOpenning and the
// screen agree. Before the panel is bound nothing changes, not even the flag.
void LvContinueScanWndController::updateLayout(bool hide)
{
    if (m_viewPanel == nullptr) {
        return;
    }
    m_bIsWindowOpened = !hide;
    m_viewPanel->setVisible(!hide);
    for (QPushButton* b : {m_btnContinue, m_btnFinish}) {
        b->setEnabled(!hide);
        b->setVisible(!hide);
    }
    if (!hide) {
        // The panel shares the window with the scan controls and has to come on top of them. The
        // finish icon is set afresh because an A3 half may have left the stop icon in it.
        m_viewPanel->raise();
        m_imgViewFinishScanIcon->setPixmap(QPixmap::fromImage(m_imgFinishScanIcon));
    }
}

// Shows the panel in its general form first and then takes away or rewords what the model does
// differently. updateLayout must come first, because it shows and enables both buttons, which the
// model branches below may switch off again.
std::int32_t LvContinueScanWndController::openContinueScanWindow()
{
    if (m_viewPanel == nullptr) {
        return lv::plat::kWndGeneralFailure;
    }
    updateLayout(false);
    const lv::coord::ScanWindowFacts& f = m_wndControllerScan.facts();
    const std::uint8_t type = f.deviceType;
    // The half number counts only on models with their own continue window; on others a value of 1
    // or 2 is ignored.
    const bool a3Half =
        lv::models::modelRow(type).ownContinueScanWindow && (f.a3Half == 1 || f.a3Half == 2);
    // A long-page scan wins over an A3 half when both apply.
    const char* icon = "ContinueScanWndIcon.png";
    if (lv::models::scansLongPages(type) && f.longPageScan) {
        icon = "ContinueScanWndLongIcon.png";
    } else if (a3Half) {
        icon = "ContinueScanWndA3Icon.png";
    }
    m_imgContinueWndIcon->setPixmap(QPixmap::fromImage(picture(icon)));

    // Back to the form's wording before the model's texts, since setTextIfKnown would otherwise
    // leave the text of an earlier opening when a key is missing.
    m_txtContinueMsg->setText(m_strContinueMsg);
    m_txtFinishTitle->setText(m_strFinishTitle);
    m_txtFinishMsg->setText(m_strFinishMsg);
    if (!lv::models::modelRow(type).ownContinueScanWindow) {
        m_viewContinueWndTitle->setString(textOr("ContinueWndTitle"));
        m_btnContinue->setFocus(Qt::OtherFocusReason);
    } else {
        // the K6200's own button continues
        m_btnContinue->hide();
        // Hiding alone would still let click() from code run the action; a disabled button ignores
        // it.
        m_btnContinue->setEnabled(false);
        if (f.a3Half == 1 || f.a3Half == 2) {
            // Without a text for this key the title already in the view stays.
            m_viewContinueWndTitle->setString(
                text("ContinueWndTitleA3K6200").value_or(m_viewContinueWndTitle->string()));
            setTextIfKnown(m_txtContinueMsg, "ContinueMsgA3K6200");
            setTextIfKnown(m_txtFinishTitle, "ContinueWndStopTitleK6200");
            setTextIfKnown(m_txtFinishMsg, "ContinueWndStopMSGK6200");
            m_imgViewFinishScanIcon->setPixmap(QPixmap::fromImage(m_imgStopScanIcon));
            // With Continue and Finish both off, an A3 half is ended by the scan window's cancel
            // button, which is raised after the panel so that the panel does not cover it. The
            // focus goes to the holder button, as neither choice can take it.
            m_btnFinish->hide();
            m_btnFinish->setEnabled(false);
            // the scan window's cancel button ends the half-scanned sheet
            if (QPushButton* cancel = m_wndControllerScan.cancelButton()) {
                cancel->setEnabled(true);
                cancel->show();
                cancel->raise();
            }
            m_wndControllerScan.setScanWindowScanCancelStatus(false);
            m_btnFirstResponder->setFocus(Qt::OtherFocusReason);
        } else {
            m_viewContinueWndTitle->setString(textOr("ContinueWndTitle"));
            setTextIfKnown(m_txtContinueMsg, "ContinueMSGK6200");
            setTextIfKnown(m_txtFinishMsg, "FinishMSGK6200");
            // Continue is hidden on this model, so Return has to land on Finish.
            m_btnFinish->setFocus(Qt::OtherFocusReason);
        }
    }
    // The view is emptied and given its full area before drawing, because drawLastScanned returns
    // early on a missing or unreadable page and would otherwise leave the previous job's page in
    // view.
    m_viewLastScan->setGeometry(m_ImageFrame);
    m_viewLastScan->setRect(QRectF(QPointF(0, 0), QSizeF(m_ImageFrame.size())));
    m_viewLastScan->setImage(QImage());
    m_viewLastScan->setString(QString());
    m_port.refreshDockIcon();
    // From here on the close box asks its question again.
    m_bClosed = false;
    drawLastScanned();
    return 0;
}

// Shows the last page fitted into the preview area, or a text in place of a blank page. The view
// is left untouched when there is no thumbnail or it cannot be read.
void LvContinueScanWndController::drawLastScanned()
{
    const lv::coord::ScanWindowFacts& f = m_wndControllerScan.facts();
    QRect area = m_ImageFrame;
    if (lv::models::modelRow(f.deviceType).ownContinueScanWindow &&
        (f.a3Half == 1 || f.a3Half == 2)) {
        // Half 1 takes the left side, any other value that gets here the right. With x 10 and
        // width 301, half is 150: the left part starts at 10, the right at 160, and the odd last
        // column stays unused.
        const int half = area.width() / 2;
        area = QRect(f.a3Half == 1 ? area.x() : area.x() + half, area.y(), half, area.height());
    }
    // Tested before the path, so a blank page shows its text even when a thumbnail file exists.
    if (lv::models::modelRow(f.deviceType).ownContinueScanWindow && f.thumbnailBlank) {
        m_viewLastScan->setGeometry(area);
        m_viewLastScan->setRect(QRectF(QPointF(0, 0), QSizeF(area.size())));
        m_viewLastScan->setImage(QImage());
        m_viewLastScan->setString(textOr("ScanningPreviewBlank"));
        return;
    }
    if (m_urlThumbNai.empty()) {
        lv::plat::console().write(lv::plat::SysLogPriority::Notice, "m_urlThumbNai is NULL");
        return;
    }
    const QImage page(QString::fromStdString(m_urlThumbNai.string()));
    if (page.isNull()) {
        return;
    }
    const QRect frame = fitted(page.size(), area);
    // The view itself takes the page's size and place; the drawing rectangle is in the view's own
    // coordinates and so starts at 0, 0.
    m_viewLastScan->setGeometry(frame);
    m_viewLastScan->setRect(QRectF(QPointF(0, 0), QSizeF(frame.size())));
    m_viewLastScan->setImage(drawnAt(page, frame.size()));
    m_viewLastScan->setString(QString());
}

// Hides the panel but leaves the scan window up for the sheets to come. The panel is reported
// closed before the job continues, because continueJob may open a window again before it returns.
void LvContinueScanWndController::resumeAction()
{
    m_bClosed = true;
    updateLayout(true);
    m_port.windowClosed(WindowId::ContinueScan);
    // the port marks the sheets kept and goes on, or shows the scanner's sleep or power-off
    m_port.continueJob(WindowId::ContinueScan, m_lErrorCode);
    // Tested only after continueJob, so a window that the call opened again is not closed here.
    if (!m_wndControllerScan.scanWindow().isWindowOpenning() && !isWindowOpenning()) {
        m_wndControllerScan.scanWindow().closeWindow();  // the next run opens it again
    }
}

// The guarded way to continue: ignored while the delete question is waiting for its answer or when
// the panel is not open.
void LvContinueScanWndController::continueScan()
{
    if (m_sheetWndController->isWindowOpenning() || !isWindowOpenning()) {
        return;
    }
    resumeAction();
}

// Finishes without asking. m_bClosed is set before the close, so that windowShouldClose agrees if
// it is asked on the way.
void LvContinueScanWndController::stopAction()
{
    m_bClosed = true;
    closeWindow();
    m_port.finishJob(WindowId::ContinueScan, m_lErrorCode);
}

// The open panel has its own help page; otherwise the scan window's is used. Without a text for
// the key no page is opened.
void LvContinueScanWndController::helpAction()
{
    const std::optional<std::string> page =
        lv::plat::localizedString(isWindowOpenning() ? "ContinueScanURL" : "ScanWindowURL");
    if (page) {
        (void)LocateHelpPage(page->c_str(), nullptr);
    }
}

// Lets the window go only after a way out was chosen. Otherwise it puts up the delete question and
// refuses; sheetWindowAction then closes the window itself, according to the answer.
bool LvContinueScanWndController::windowShouldClose()
{
    if (m_bClosed) {
        return true;
    }
    QWidget* w = m_wndControllerScan.scanWindow().window();
    if (w == nullptr) {
        return false;
    }
    // A non-zero result alone is not a failure: a sheet that already has its window is used again.
    if (m_sheetWndController->openWindow(0) != 0 && m_sheetWndController->window() == nullptr) {
        return false;
    }
    m_sheetWndController->setText(lv::plat::localizedString("DeleteConfirmMsg").value_or(""),
                                  std::string());
    // the question deletes pages: No (keep them) is the default, Esc is Cancel
    m_sheetWndController->setButton(0, lv::plat::kSheetYes, true, false, false);
    m_sheetWndController->setButton(1, lv::plat::kSheetCancel, true, false, true);
    m_sheetWndController->setButton(2, lv::plat::kSheetNo, true, true, false);
    m_sheetWndController->showWindow(w);
    m_bClosed = false;
    return false;
}

// The open state has to be read before updateLayout clears it. It keeps the port from being told
// twice: a call with the panel already hidden still closes the scan window but reports nothing.
void LvContinueScanWndController::closeWindow()
{
    const bool wasOpen = m_bIsWindowOpened;
    updateLayout(true);
    m_wndControllerScan.scanWindow().closeWindow();  // its place is kept as it goes
    if (wasOpen) {
        m_port.windowClosed(WindowId::ContinueScan);
    }
}

// Cancel (button 1) only takes the question away: the panel stays open with m_bClosed still false,
// so the close box can ask again. The other two answers close the window before the port acts on
// the pages.
void LvContinueScanWndController::sheetWindowAction(lv::plat::LvSheetWndController*, int button,
                                                    std::uint32_t)
{
    m_port.refreshDockIcon();
    m_sheetWndController->endSheet();
    if (button == 0) {  // Yes: every scanned page goes
        m_bClosed = true;
        closeWindow();
        m_port.deletePages(WindowId::ContinueScan, m_lErrorCode);
    } else if (button == 2) {  // No: the scan finishes with its pages
        m_bClosed = true;
        closeWindow();
        m_port.finishJob(WindowId::ContinueScan, m_lErrorCode);
    }
}

// Empty until the panel is bound; afterwards the title as now shown, with the model's wording.
QString LvContinueScanWndController::title() const
{
    return m_viewContinueWndTitle ? m_viewContinueWndTitle->string() : QString();
}

QString LvContinueScanWndController::continueMessage() const
{
    return m_txtContinueMsg ? m_txtContinueMsg->text() : QString();
}

QString LvContinueScanWndController::finishMessage() const
{
    return m_txtFinishMsg ? m_txtFinishMsg->text() : QString();
}

}  // namespace lv::ui
