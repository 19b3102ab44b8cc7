// The alert window of UI errors 81-84, the crop report and the wait window.
#include "lvui/LvAlertWindowController.h"

#include "WindowSupport.h"

#include "lvports/UIErrors.h"
#include "lvui/Forms.h"
#include "lvui/ProfileIcons.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

namespace lv::ui {

namespace {

using namespace lv::ui::support;
using lv::coord::WindowId;
using lv::plat::kWndGeneralFailure;
using lv::plat::kWndParamErr;
using lv::plat::kWndResourceMissing;

// Changing a window flag makes Qt hide a window that is already on screen, so show() has to come
// last. The window is placed while still hidden and does not jump in front of the user.
void showOnTop(lv::plat::LvMonitorWndController& c)
{
    QWidget* w = c.window();
    w->setWindowFlag(Qt::WindowStaysOnTopHint, true);  // above the menus, like a torn-off menu
    c.repositionWindow(nullptr);
    w->show();
}

}  // namespace

// ---- The alert window ----

LvAlertWindowController::LvAlertWindowController(lv::coord::MonitorPort& port)
    : LvMonitorWndController(forms()), m_port(port)
{
    setDialogKeys(true);  // Return: the default button; Esc: the answer that keeps the files
}

// Code 0 is turned away with kWndParamErr before any window is loaded. Later steps run only while
// r is still 0, and whatever fails ends in one message box and the returned code.
// m_bIsWindowOpened is set only after the window is shown, because closeWindow() tells the port
// about a closing only when that flag is set.
std::int32_t LvAlertWindowController::openWindowWithErrorCode(
    const lv::coord::AlertWindowContent& content)
{
    m_content = content;
    m_lErrorCode = content.uiError;
    std::int32_t r = m_lErrorCode == 0 ? kWndParamErr : 0;
    if (r == 0) {
        // Must be read before open(), after which window() is no longer null. The buttons are
        // connected on the first load only; connecting them again at a later opening would run the
        // answer twice for one click.
        const bool firstLoad = window() == nullptr;
        r = open("LvAlertWindow");
        if (r == 0 && firstLoad) {
            QWidget* w = window();
            m_txtErrorMessage = w->findChild<QLabel*>("m_txtErrorMessage");
            m_btnYES = w->findChild<QPushButton*>("m_btnYES");
            m_btnNO = w->findChild<QPushButton*>("m_btnNO");
            m_imgViewCaution = w->findChild<QLabel*>("m_imgViewCaution");
            QObject::connect(m_btnYES, &QPushButton::clicked, this, [this] { confirmAction(); });
            QObject::connect(m_btnNO, &QPushButton::clicked, this, [this] { denyAction(); });
        }
    }
    if (r == 0) {
        r = updateControlsInfo();
    }
    if (r != 0) {
        MsgAlert("Alert Window Failed to Open!", "System Error Occured!", low16(r));
        return r;
    }
    showOnTop(*this);
    m_bIsWindowOpened = 1;
    return 0;
}

// autoDefault is switched off because Qt otherwise lets a push button become the default merely by
// having the focus, and Return could then press the answer that deletes the files.
void LvAlertWindowController::setButtonStatus(QPushButton* button, bool visible, bool isDefault)
{
    button->setVisible(visible);
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    if (isDefault) {
        button->setFocus(Qt::OtherFocusReason);  // Return presses it
    }
}

// Serves codes 81 to 84 and fails for the rest. Each text is fetched and checked before the first
// control is changed, so a failure leaves the window with its former content.
std::int32_t LvAlertWindowController::updateControlsInfo()
{
    const std::optional<QString> ok = text("SheetWindowOkText");
    const std::optional<QString> yes = text("SheetWindowYesText");
    if (!ok || !yes) {
        return kWndGeneralFailure;
    }
    std::string key;
    switch (m_lErrorCode) {
        case 81:
            key = "AlertWindowContext_NormalError";
            break;
        case 82:
            key = "AlertWindowContext_VendrickError";
            break;
        case 83:
            key = "AlertWindowContext_OCRError";
            break;
        case 84:
            key = "AlertWindowContext_OCRRedoError";
            break;
        default:
            return kWndGeneralFailure;
    }
    std::optional<std::string> message = lv::plat::localizedString(key);
    if (!message) {
        return kWndGeneralFailure;
    }
    if (m_lErrorCode == 83 || m_lErrorCode == 84) {
        // the result folder and the room its files really need there
        if (m_content.saveFolder.empty()) {
            return kWndGeneralFailure;
        }
        // The values go in by position: the folder first, the room second. The messages of 81 and
        // 82 are shown as they are stored.
        message = lv::plat::fillFormat(
            *message, {m_content.saveFolder.string(), lv::app::roomText(m_content.roomNeeded)});
    }
    m_txtErrorMessage->setText(QString::fromStdString(*message));
    // Set at each opening because the window is reused: after a notice 82 with its single OK
    // button, a following 81 must read Yes again.
    m_btnYES->setText(m_lErrorCode == 82 ? *ok : *yes);
    // the answer that keeps the files is the default: Yes deletes them for 81, No for 83 and
    // 84; 82 only tells that the business-card application's copies are gone
    switch (m_lErrorCode) {
        case 81:
            setButtonStatus(m_btnYES, true, false);
            setButtonStatus(m_btnNO, true, true);
            break;
        case 82:
            setButtonStatus(m_btnNO, false, false);
            setButtonStatus(m_btnYES, true, true);
            break;
        default:  // 83, 84
            setButtonStatus(m_btnNO, true, false);
            setButtonStatus(m_btnYES, true, true);
            break;
    }
    drawWindowIcon();
    return 0;
}

// The icon is optional here: when no image comes back the label stays as it was and the alert
// still opens. The crop report, by contrast, refuses to open without its picture.
void LvAlertWindowController::drawWindowIcon()
{
    if (m_imgViewCaution == nullptr) {
        return;
    }
    const QImage own = picture("icon.png");
    const QImage icon = CreateNSImageFromICON(
        own.isNull() ? QIcon() : QIcon(QPixmap::fromImage(own)), m_imgViewCaution->width());
    if (!icon.isNull()) {
        m_imgViewCaution->setPixmap(QPixmap::fromImage(icon));
    }
}

// The Yes or OK button. 81 and 82 delete the pages, 83 and 84 finish the job, the reverse of
// denyAction() for 81, 83 and 84. The code is copied first because closeWindow() calls out to the
// port, so the port hears windowClosed before it gets the answer.
void LvAlertWindowController::confirmAction()
{
    const std::int32_t n = m_lErrorCode;
    closeWindow();
    // the files are never handed over from here
    if (n == 81 || n == 82) {
        m_port.deletePages(WindowId::Alert, n);
    } else if (n == 83 || n == 84) {
        m_port.finishJob(WindowId::Alert, n);
    }
}

// The No button. For 81 it finishes the job, for 83 and 84 it deletes the pages. 82 has no branch,
// since its No button is hidden.
void LvAlertWindowController::denyAction()
{
    const std::int32_t n = m_lErrorCode;
    closeWindow();
    if (n == 81) {
        m_port.finishJob(WindowId::Alert, n);
    } else if (n == 83 || n == 84) {
        m_port.deletePages(WindowId::Alert, n);
    }
}

// The flag is cleared before the port is called, so a second call, even one made from within
// windowClosed(), hides the window again but reports nothing. One opening thus gives at most one
// windowClosed().
void LvAlertWindowController::closeWindow()
{
    if (window() == nullptr) {
        return;
    }
    const bool wasOpen = m_bIsWindowOpened != 0;
    m_bIsWindowOpened = 0;
    window()->hide();
    if (wasOpen) {
        m_port.windowClosed(WindowId::Alert);
    }
}

bool LvAlertWindowController::windowShouldClose()
{
    return false;  // only its buttons decide
}

// The safe answer sits on different buttons: with 81 Esc goes through No, with 83 or 84 through
// Yes, and both ways lead to finishJob(). True is returned for 82 as well, though nothing is done.
bool LvAlertWindowController::escapeAction()
{
    // Esc keeps the files; the notice of 82 waits for its OK
    if (m_lErrorCode == 81) {
        denyAction();
    } else if (m_lErrorCode == 83 || m_lErrorCode == 84) {
        confirmAction();
    }
    return true;
}

// Empty until a first load has found the label; afterwards the last text, even while the window is
// hidden.
std::string LvAlertWindowController::message() const
{
    return m_txtErrorMessage ? m_txtErrorMessage->text().toStdString() : std::string();
}

// ---- The crop report ----

LvCropMessageWndController::LvCropMessageWndController(lv::coord::MonitorPort& port)
    : LvMonitorWndController(forms()), m_port(port)
{
    setDialogKeys(true);  // Return: the default button; Esc: the close box
}

// Builds one message of up to four paragraphs, each for a kind of page trouble that the report
// names. The picture and all four formats must be present, even those whose paragraph is not
// needed, or the window does not open.
std::int32_t LvCropMessageWndController::openWindow(const lv::coord::CropReportContent& report)
{
    const bool firstLoad = window() == nullptr;
    std::int32_t r = open("CropMessageWindow");
    if (r == 0 && firstLoad) {
        QWidget* w = window();
        m_btnChk = w->findChild<QCheckBox*>("m_btnChk");
        m_txtMessage = w->findChild<QLabel*>("m_txtMessage");
        m_viewImageIcon = w->findChild<QLabel*>("m_viewImageIcon");
        m_btnOK = w->findChild<QPushButton*>("m_btnOK");
        QObject::connect(m_btnOK, &QPushButton::clicked, this, [this] { okAction(); });
        QObject::connect(w->findChild<QPushButton*>("m_btnHelp"), &QPushButton::clicked, this,
                         [this] { helpAction(); });
    }
    if (r == 0) {
        const QImage icon = picture("icon.png");
        if (icon.isNull()) {
            r = kWndResourceMissing;
        } else {
            m_viewImageIcon->setPixmap(QPixmap::fromImage(icon));
            // the uncut pages by their faces; unnamed where no face is given
            const std::optional<QString> uncut =
                text(report.uncutFaces.empty() ? "CropMsgUnnamed" : "CropMsg");
            const std::optional<QString> leftAsFed = text("CropMsgLeftAsFed");
            const std::optional<QString> cutShort = text("CropMsgTextCutShort");
            const std::optional<QString> unsure = text("CropMsgTextUnsure");
            if (!uncut || !leftAsFed || !cutShort || !unsure) {
                r = kWndParamErr;
            } else {
                QString message;
                // Puts a blank line before each paragraph but the first. With uncut set and
                // textUnsure "2", the result is the uncut paragraph, one empty line, then the
                // unsure paragraph filled with "2"; the two kinds between them are skipped.
                const auto add = [&message](const QString& format, const std::string& pages) {
                    message +=
                        (message.isEmpty() ? "" : "\n\n") +
                        QString::fromStdString(lv::plat::fillFormat(format.toStdString(), {pages}));
                };
                if (report.uncut) {
                    add(*uncut, report.uncutFaces);
                }
                if (!report.leftAsFed.empty()) {
                    add(*leftAsFed, report.leftAsFed);
                }
                if (!report.textCutShort.empty()) {
                    add(*cutShort, report.textCutShort);
                }
                if (!report.textUnsure.empty()) {
                    add(*unsure, report.textUnsure);
                }
                m_txtMessage->setText(message);
            }
        }
    }
    // No port call is made on this path, so the caller learns of the failure from the return value
    // alone.
    if (r != 0) {
        MsgAlert("Crop Message Window Failed to Open!", "System Error Occured!", low16(r));
        return r;
    }
    // The window is reused, so a tick from an earlier report is taken away here. Where no page was
    // left uncut the box is hidden and stays unticked, and OK then passes false.
    m_btnChk->setChecked(false);
    m_btnChk->setVisible(report.uncut);
    m_btnOK->setDefault(true);
    showOnTop(*this);
    m_bIsWindowOpened = 1;
    return 0;
}

// Reads the check box directly, so it needs a window that openWindow() has loaded.
void LvCropMessageWndController::okAction() { (void)closeWindow(m_btnChk->isChecked()); }

// Fails only when the window was never loaded; closing it twice returns 0. As the flag is cleared
// first, cropReportClosed() runs once for one opening, which keeps the files from being handed
// over twice.
std::int32_t LvCropMessageWndController::closeWindow(bool stopShowing)
{
    if (window() == nullptr) {
        return kWndGeneralFailure;
    }
    const bool wasOpen = m_bIsWindowOpened != 0;
    m_bIsWindowOpened = 0;
    window()->hide();
    if (wasOpen) {
        m_port.cropReportClosed(stopShowing);  // the hand-over of the result files
    }
    return 0;
}

bool LvCropMessageWndController::windowShouldClose()
{
    okAction();  // the close box is OK: the files are handed over
    // False, because closeWindow() has already hidden the window itself.
    return false;
}

// Leaves the report open. Without a localized page address the button does nothing.
void LvCropMessageWndController::helpAction()
{
    if (const std::optional<std::string> page = lv::plat::localizedString("DlgCropURL")) {
        (void)LocateHelpPage(page->c_str(), nullptr);
    }
}

std::string LvCropMessageWndController::message() const
{
    return m_txtMessage != nullptr ? m_txtMessage->text().toStdString() : std::string();
}

// ---- The wait window ----

LvWaitForMacOCRWndController::LvWaitForMacOCRWndController() : LvMonitorWndController(forms()) {}

// Kinds 1 to 3 choose the text; another value still opens the window, with an empty text. The busy
// cursor is set only once the window has opened, so the failure path has no cursor to put back.
std::int32_t LvWaitForMacOCRWndController::openWindow(int kind)
{
    const bool firstLoad = window() == nullptr;
    if (const std::int32_t r = open("LvWaitForMacOCRWindow"); r != 0) {
        MsgAlert("MarkerOCR Waiting Window Failed to Open!", "System Error Occured!", low16(r));
        return r;
    }
    if (firstLoad) {
        m_progressIndicator = window()->findChild<QProgressBar*>("m_progressIndicator");
        m_txtContent = window()->findChild<QLabel*>("m_txtContent");
    }
    const char* key = kind == 1   ? "WaitMarkerOCRMsg"
                      : kind == 2 ? "WaitResolutionMsg"
                      : kind == 3 ? "WaitResolutionJPEGMsg"
                                  : nullptr;
    m_txtContent->setText(key != nullptr ? textOr(key) : QString());
    showOnTop(*this);
    m_bIsWindowOpened = 1;
    m_progressIndicator->setRange(0, 0);  // busy
    QApplication::setOverrideCursor(Qt::BusyCursor);
    return 0;
}

void LvWaitForMacOCRWndController::closeWindow()
{
    if (window() == nullptr) {
        return;
    }
    // A range from 0 to 0 is what makes Qt show the moving busy bar; a range from 0 to 1 ends it.
    m_progressIndicator->setRange(0, 1);
    m_txtContent->clear();
    const bool wasOpen = m_bIsWindowOpened != 0;
    m_bIsWindowOpened = 0;
    window()->hide();
    // Qt takes one override cursor off its stack per call, so a close without an opening must not
    // get here, or it could remove a cursor set elsewhere.
    if (wasOpen) {
        QApplication::restoreOverrideCursor();
    }
}

std::string LvWaitForMacOCRWndController::message() const
{
    return m_txtContent ? m_txtContent->text().toStdString() : std::string();
}

}  // namespace lv::ui
