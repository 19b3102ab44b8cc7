// The error and caution window: texts chosen by the UI error number and the scanner model,
// the last scanned page, and the three ways out (continue, finish, close).
#include "lvui/LvErrorMessageWndController.h"

#include "WindowSupport.h"

#include "lvcore/ScannerModels.h"
#include "lvmonitor/Common.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvports/UIErrors.h"
#include "lvui/ErrorMessageViews.h"
#include "lvui/Forms.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>

namespace lv::ui {

namespace {

using lv::app::ErrorTextKeys;
using lv::plat::kWndGeneralFailure;
using lv::plat::kWndParamErr;
using lv::plat::kWndResourceMissing;
using lv::plat::LvSheetWndController;

// Between the advice and the help row of the close form.
constexpr int kAdviceGap = 10;

// A missing key gives an empty string, so a label set from it goes blank rather than keeping its
// old text.
std::string localized(const std::string& key)
{
    return lv::plat::localizedString(key).value_or("");
}

using lv::ui::support::low16;
using lv::ui::support::picture;

// Null entries are skipped. Callers that mix widget classes name QWidget as T, since the compiler
// cannot deduce one type from a mixed list.
template <typename T>
void setShown(std::initializer_list<T*> widgets, bool shown)
{
    for (T* w : widgets) {
        if (w != nullptr) {
            w->setVisible(shown);
        }
    }
}

}  // namespace

LvErrorMessageWndController::LvErrorMessageWndController(lv::coord::MonitorPort& port)
    : LvMonitorWndController(forms()),
      m_port(port),
      m_sheetWndController(std::make_unique<LvSheetWndController>(this))
{
    setDialogKeys(true);  // Return: the default button; Esc: the close box
}

LvErrorMessageWndController::~LvErrorMessageWndController() = default;

// Only stores the values, which openForm reads; call this and setScanContext before opening. A
// sheet count of -1 leaves the counts unfilled, and an empty path means that there is no page to
// show.
void LvErrorMessageWndController::setErrorWindowMembers(std::int32_t uiError,
                                                        std::uint32_t allPages, std::int32_t sheets,
                                                        std::uint32_t unknownCode,
                                                        const std::filesystem::path& thumbNail)
{
    m_lErrorCode = uiError;
    m_u32AllPages = allPages;
    m_siScanCnt = sheets;
    m_uiUnkErr = unknownCode;
    m_urlThumbNai = thumbNail;
}

// The model decides the wording and the window-type picture, and the long-page flag takes part in
// the choice of the text keys, so both have to be set before the window opens.
void LvErrorMessageWndController::setScanContext(std::uint8_t deviceType, bool longPageScan)
{
    m_deviceType = deviceType;
    m_longPageScan = longPageScan;
}

// Runs once, after the first load of the form and before anything is changed in it. A later run
// would take the last error's texts and places for the form's own, list each control twice and
// connect the buttons again.
void LvErrorMessageWndController::wakeUp()
{
    QWidget* w = window();
    m_viewWindowType = w->findChild<QLabel*>("m_viewWindowType");
    m_viewLastScan = w->findChild<LvErrorMessageWndView*>("m_viewLastScan");
    m_btnContinue = w->findChild<QPushButton*>("m_btnContinue");
    m_btnFinishOrQuit = w->findChild<QPushButton*>("m_btnFinishOrQuit");
    m_txtFinishOrQuit = w->findChild<QLabel*>("m_txtFinishOrQuit");
    m_txtFinishOrQuitMsg = w->findChild<QLabel*>("m_txtFinishOrQuitMsg");
    m_txtNoImg = w->findChild<QLabel*>("m_txtNoImg");
    m_txtMainMessage = w->findChild<QLabel*>("m_txtMainMessage");
    m_txtSheetNumMsg = w->findChild<QLabel*>("m_txtSheetNumMsg");
    m_txtContinueScan = w->findChild<QLabel*>("m_txtContinueScan");
    m_txtContinueMsg = w->findChild<QLabel*>("m_txtContinueMsg");
    m_txtLast = w->findChild<QLabel*>("m_txtLast");
    m_viewContinueScan = w->findChild<QLabel*>("m_viewContinueScan");
    m_viewFinishScan = w->findChild<QLabel*>("m_viewFinishScan");
    m_viewMessageLine = w->findChild<QLabel*>("m_viewMessageLine");
    m_txtSheetNumTitle = w->findChild<QLabel*>("m_txtSheetNumTitle");
    m_txtSheetNumUnit = w->findChild<QLabel*>("m_txtSheetNumUnit");
    m_boxUp = w->findChild<QFrame*>("m_boxUp");
    m_boxDown = w->findChild<QFrame*>("m_boxDown");
    m_btnHelp = w->findChild<QPushButton*>("m_btnHelp");
    m_btnHelpForClose = w->findChild<QPushButton*>("m_btnHelpForClose");
    m_txtTrouble = w->findChild<LvErrorMessageHelpTextField*>("m_txtTrouble");
    m_txtTroubleForClose = w->findChild<LvErrorMessageHelpTextField*>("m_txtTroubleForClose");
    m_boxMain = w->findChild<QFrame*>("m_boxMain");
    m_viewHeadMsg = w->findChild<LvErrorMessageWndTitleView*>("m_viewHeadMsg");
    m_txtSheetCount = w->findChild<QLabel*>("m_txtSheetCount");
    m_txtSheetCountUnit = w->findChild<QLabel*>("m_txtSheetCountUnit");
    m_txtLeftParenthesis = w->findChild<QLabel*>("m_txtLeftParenthesis");

    // The form's wording and places, read while still unchanged; openForm and resetToNib go back
    // to them at each opening.
    m_strSheetNumMsg = m_txtSheetNumMsg->text();
    m_ImageFrame = m_viewLastScan->geometry();
    m_strBtnTitle = m_btnFinishOrQuit->text();
    m_strFinishOrQuit = m_txtFinishOrQuit->text();
    m_strFinishOrQuitMsg = m_txtFinishOrQuitMsg->text();
    m_strContinueMsg = m_txtContinueMsg->text();
    // Two sets of places are kept: when Continue is not offered, the finish icon, title and
    // message move into Continue's.
    m_pointContinueIcon = m_viewContinueScan->pos();
    m_pointContinueTitle = m_txtContinueScan->pos();
    m_pointContinueMsg = m_txtContinueMsg->pos();
    m_pointQuitIcon = m_viewFinishScan->pos();
    m_pointQuitTitle = m_txtFinishOrQuit->pos();
    m_pointQuitMsg = m_txtFinishOrQuitMsg->pos();
    m_imageContinueScan = picture("ContinueScanIcon.png");
    m_imageFinishScan = picture("QuitIcon.png");
    m_imageQuitScan = picture("QuitIcon.png");
    m_imageCautionLine = picture("CautionWndLine.png");
    m_imageErrorLine = picture("ErrorWndLine.png");
    m_viewContinueScan->setPixmap(QPixmap::fromImage(m_imageContinueScan));

    // Return presses the focused button: Continue while the job can go on, else Finish
    for (QPushButton* b : {m_btnContinue, m_btnFinishOrQuit, m_btnHelp, m_btnHelpForClose}) {
        b->setAutoDefault(true);
    }
    QObject::connect(m_btnContinue, &QPushButton::clicked, this, [this] { resumeAction(); });
    QObject::connect(m_btnFinishOrQuit, &QPushButton::clicked, this, [this] { stopAction(); });
    QObject::connect(m_btnHelp, &QPushButton::clicked, this, [this] { helpAction(); });
    QObject::connect(m_btnHelpForClose, &QPushButton::clicked, this, [this] { helpAction(); });
    // Direct children only, as their places are relative to the window. Whatever lies inside one
    // of them moves along with it and must not be shifted a second time by fitLayout.
    for (QWidget* c : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        m_nibGeometry.emplace_back(c, c->geometry());
    }
    m_nibSize = w->size();
}

// Undoes what onOpen and drawLastScanned wrote at the last opening. onOpen rewords the finish
// controls only for some errors, so without this a button could still carry the wording of an
// earlier one.
void LvErrorMessageWndController::resetToNib()
{
    m_txtSheetNumMsg->setText(m_strSheetNumMsg);
    m_viewLastScan->setImage(QImage());
    m_viewLastScan->setString(QString());
    m_viewLastScan->setGeometry(m_ImageFrame);
    m_btnFinishOrQuit->setText(m_strBtnTitle);
    m_txtFinishOrQuit->setText(m_strFinishOrQuit);
    m_txtFinishOrQuitMsg->setText(m_strFinishOrQuitMsg);
    m_viewFinishScan->setPixmap(QPixmap::fromImage(m_imageQuitScan));
}

void LvErrorMessageWndController::moveFinishItemsTo(const QPoint& icon, const QPoint& title,
                                                    const QPoint& message)
{
    m_viewFinishScan->move(icon);
    m_txtFinishOrQuit->move(title);
    m_txtFinishOrQuitMsg->move(message);
}

std::int32_t LvErrorMessageWndController::openErrorWindow() { return openForm(false); }

std::int32_t LvErrorMessageWndController::openCautionWindow() { return openForm(true); }

// Both forms share one window. The steps build on each other: load, restore the form, choose the
// controls for error or caution, let onOpen fill in and narrow them by the error number, fit the
// heights, and only then place, show and draw. A failure on the way returns non-zero without
// showing the window, after an alert.
std::int32_t LvErrorMessageWndController::openForm(bool caution)
{
    // Has to be read before open(), which creates the window; afterwards a first load could not be
    // told from a later one.
    const bool firstLoad = window() == nullptr;
    if (const std::int32_t r = open("MessageWindow"); r != 0) {
        MsgAlert(caution ? "Caution Window Failed to Open!" : "Message Window Failed to Open!",
                 "System Error Occured!", low16(r));
        return r;
    }
    if (firstLoad) {
        wakeUp();
    }
    // every control at its form's place again: the last opening may have fitted them
    for (const auto& [control, place] : m_nibGeometry) {
        control->setGeometry(place);
    }
    window()->resize(m_nibSize);
    m_txtLast->show();
    m_viewLastScan->show();
    // Set afresh because a close form clears it in fitLayout, and drawLastScanned would then skip
    // the page at this opening too.
    m_bLastPageArea = true;
    resetToNib();
    const std::uint8_t type = m_deviceType;
    if (!caution) {
        m_btnContinue->show();
        m_btnContinue->setFocus(Qt::OtherFocusReason);
        // A hand-fed model is tested first, so it keeps its own text even if it is an escModel as
        // well.
        if (lv::models::modelRow(type).handFed) {
            m_txtContinueMsg->setText(QString::fromStdString(localized("ErrWndContinueMSGK6200")));
        } else if (lv::models::escModel(type)) {
            m_txtContinueMsg->setText(
                QString::fromStdString(localized("ErrWndContinueMSGK230Series")));
        } else {
            m_txtContinueMsg->setText(m_strContinueMsg);
        }
        setShown<QWidget>(
            {m_viewContinueScan, m_txtContinueScan, m_txtContinueMsg, m_txtFinishOrQuit,
             m_txtFinishOrQuitMsg, m_viewFinishScan, m_boxUp, m_boxDown, m_btnHelp, m_txtTrouble},
            true);
        // The close form's help controls start hidden; onOpen shows them when nothing was scanned,
        // and isCloseForm goes by that.
        setShown<QWidget>({m_btnHelpForClose, m_txtTroubleForClose}, false);
        moveFinishItemsTo(m_pointQuitIcon, m_pointQuitTitle, m_pointQuitMsg);
    } else {
        // A caution has no Continue row, so the finish items move up into its place.
        setShown<QWidget>({m_btnContinue, m_viewContinueScan, m_txtContinueScan, m_txtContinueMsg},
                          false);
        m_bContinueScanEnabled = false;
        m_btnFinishOrQuit->setFocus(Qt::OtherFocusReason);
        setShown<QWidget>({m_txtFinishOrQuit, m_txtFinishOrQuitMsg, m_viewFinishScan, m_boxUp,
                           m_boxDown, m_btnHelp, m_txtTrouble},
                          true);
        setShown<QWidget>({m_btnHelpForClose, m_txtTroubleForClose}, false);
        moveFinishItemsTo(m_pointContinueIcon, m_pointContinueTitle, m_pointContinueMsg);
    }
    // The caller gets kWndGeneralFailure whatever onOpen returned; the exact result appears only
    // in the alert.
    if (const std::int32_t r = onOpen(); r != 0) {
        MsgAlert("Form Openning Failed!", "System Error Occured!", low16(r));
        return kWndGeneralFailure;
    }
    // Needs the texts and the hidden controls that onOpen settled, and has to come before the
    // window is placed, since it changes the window's height.
    fitLayout();
    QWidget* w = window();
    w->setMouseTracking(true);
    // Qt hides a window whose flags change, so show() has to come after this line.
    w->setWindowFlag(Qt::WindowStaysOnTopHint, true);  // above the menus, like a torn-off menu
    repositionWindow(nullptr);
    w->show();
    m_bIsWindowOpened = 1;
    // Last, because the page is fitted into the preview's place as fitLayout left it.
    drawLastScanned();
    return 0;
}

// Turns the error number into the texts, counts, choices and pictures of the window. It returns
// kWndGeneralFailure when a needed number separator is missing, and kWndResourceMissing when the
// page-count format or the window-type picture is; m_bClosed is cleared only when all went well.
std::int32_t LvErrorMessageWndController::onOpen()
{
    m_port.refreshDockIcon();
    const std::int32_t n = m_lErrorCode;
    const std::uint8_t t = m_deviceType;
    const ErrorTextKeys keys = lv::app::errorTextKeys(n, m_uiUnkErr, t, m_longPageScan);

    // Headline
    std::string headline;
    switch (keys.headline) {
        case ErrorTextKeys::Headline::Unknown:
            headline = localized("UNKNOWERRHEAD") + "0x" + lv::app::hexKey(m_uiUnkErr) +
                       localized("UNKNOWERRTAIL");
            break;
        case ErrorTextKeys::Headline::TimeOut:
            headline = localized("TIMEOUTHEAD") + "0x" + lv::app::hexKey(m_uiUnkErr) +
                       localized("TIMEOUTTAIL");
            break;
        case ErrorTextKeys::Headline::KeyedWithCode:
            // Here the text itself says where the code goes, unlike the two cases above, which
            // join it between a head and a tail.
            headline =
                lv::plat::fillFormat(localized(keys.headlineKey), {lv::app::hexKey(m_uiUnkErr)});
            break;
        case ErrorTextKeys::Headline::Keyed:
            headline = localized(keys.headlineKey);
            break;
    }
    // Body and help page
    std::string body = localized(keys.bodyKey);
    // Without a localized sentence for the count, the general disk-full body stays.
    if (n == lv::app::kUIErrDiskFull && m_u32AllPages != 0) {
        // a full disk says how many pages the scanned files hold
        const std::optional<std::string> held = lv::plat::localizedString(
            m_u32AllPages == 1 ? "DiskFullPageKept" : "DiskFullPagesKept");
        if (held) {
            body = lv::plat::fillFormat(*held, {std::to_string(m_u32AllPages)});
        }
    }
    // Kept in a member as well, because helpAction looks up the same page when a help button is
    // pressed.
    m_strHelpLinkKey = keys.helpKey;
    m_txtTrouble->setHelpLink(m_strHelpLinkKey);
    m_txtTroubleForClose->setHelpLink(m_strHelpLinkKey);
    // Number separators
    if (keys.separator != ErrorTextKeys::Separator::None) {
        const std::optional<std::string> separator =
            CopyCurrentLocaleNumberSeparator(keys.separator == ErrorTextKeys::Separator::Decimal);
        if (!separator) {
            return kWndGeneralFailure;
        }
        headline = lv::plat::fillFormat(headline, {*separator});
        body = lv::plat::fillFormat(body, {*separator});
    }
    // Headline and message
    m_viewHeadMsg->setString(QString::fromStdString(headline));
    m_txtMainMessage->setText(QString::fromStdString(body));
    // Count area
    QWidget* countArea[] = {m_txtSheetNumMsg, m_txtSheetNumTitle,  m_txtSheetNumUnit,
                            m_txtSheetCount,  m_txtSheetCountUnit, m_txtLeftParenthesis};
    // -1 switches the count off. For an all-blank job the count area is hidden, but its labels are
    // filled all the same.
    if (m_siScanCnt != -1) {
        for (QWidget* w : countArea) {
            w->setVisible(n != lv::app::kUIErrAllBlank);
        }
        // the job's count of fed sheets, as the coordinator gave it (for 40 the sheet that
        // reached the limit is counted already)
        m_txtSheetCount->setText(QString::number(m_siScanCnt));
        m_txtSheetCountUnit->setText(QString::fromStdString(
            localized(m_siScanCnt == 1 ? "ErrWndSheetUnitOne" : "ErrWndSheetUnit")));
        // one page in the singular, as the count of sheets
        const std::string one = m_u32AllPages == 1 ? localized("ErrWndPagesFormatOne") : "";
        // Sheets and pages choose their singular separately: 1 sheet with 2 pages takes the
        // singular sheet unit and the form's page format. A missing singular text falls back to
        // the form's format as well, taken from the saved string so that it still has its place
        // for the number.
        const std::string format = one.empty() ? m_strSheetNumMsg.toStdString() : one;
        if (format.empty()) {
            return kWndResourceMissing;
        }
        m_txtSheetNumMsg->setText(
            QString::fromStdString(lv::plat::fillFormat(format, {std::to_string(m_u32AllPages)})));
    } else {
        m_txtSheetNumMsg->hide();
    }
    // Finish-scan numbers
    if (lv::app::isFinishScan(n)) {
        // Only the wording and the icon change: the button still runs stopAction and so ends in
        // finishJob.
        m_btnFinishOrQuit->setText(QString::fromStdString(localized("ContinueScanBtn")));
        m_txtFinishOrQuit->setText(QString::fromStdString(localized("ContinueScanTxt")));
        m_txtFinishOrQuitMsg->setText(QString::fromStdString(localized("ContinueScanMsg")));
        m_viewFinishScan->setPixmap(QPixmap::fromImage(m_imageFinishScan));
    }
    // Continuable or not
    const char* windowType = "Caution.png";
    // m_bContinueScanEnabled is what continueScan checks. It is decided here from the error number
    // alone, whichever of the two forms is opening.
    if (lv::app::isContinuable(n)) {
        m_bContinueScanEnabled = true;
    } else {
        m_bContinueScanEnabled = false;
        setShown<QWidget>({m_btnContinue, m_viewContinueScan, m_txtContinueScan, m_txtContinueMsg},
                          false);
        m_btnFinishOrQuit->setFocus(Qt::OtherFocusReason);
        // Three cases are told apart. A finish-scan number keeps the wording set above. With
        // pages, say 3, only the title changes, to cancelling. With 0 pages there is nothing to
        // keep or delete, so the choices and counts go and the close form remains.
        if (!lv::app::isFinishScan(n)) {
            if (m_u32AllPages != 0) {
                m_txtFinishOrQuit->setText(
                    QString::fromStdString(localized("ErrWndCancelScanningTitle")));
            } else {
                m_btnFinishOrQuit->setText(
                    QString::fromStdString(localized("ErrWndCloseButtonTitle")));
                m_txtFinishOrQuit->setText(QString::fromStdString(localized("ErrWndCloseTitle")));
                m_txtFinishOrQuitMsg->setText(QString::fromStdString(localized("ErrWndCloseMsg")));
                setShown<QWidget>({m_txtContinueScan, m_txtContinueMsg, m_txtFinishOrQuit,
                                   m_txtFinishOrQuitMsg, m_viewContinueScan, m_viewFinishScan,
                                   m_boxUp, m_boxDown, m_btnHelp, m_txtTrouble},
                                  false);
                // The count branch above may have shown these, so they are hidden again here.
                for (QWidget* w : countArea) {
                    w->hide();
                }
                // Showing this help button is also the mark of the close form: isCloseForm tests
                // it, and fitLayout takes its layout from that.
                setShown<QWidget>({m_btnHelpForClose, m_txtTroubleForClose}, true);
            }
        }
        // Applies to each number that cannot continue: Continue's place is free, and the stop
        // picture replaces the caution one.
        moveFinishItemsTo(m_pointContinueIcon, m_pointContinueTitle, m_pointContinueMsg);
        windowType = "StopMessage.png";
    }
    // Window-type picture and message line
    const std::optional<std::string> path = CreatePicturePath(t, windowType, false);
    const QImage typePicture = path ? QImage(QString::fromStdString(*path)) : QImage();
    if (typePicture.isNull()) {
        return kWndResourceMissing;
    }
    m_viewWindowType->setPixmap(QPixmap::fromImage(typePicture));
    // Compared as a std::string, because == on the bare pointer would compare addresses and not
    // the names.
    m_viewMessageLine->setPixmap(QPixmap::fromImage(
        std::string(windowType) == "Caution.png" ? m_imageCautionLine : m_imageErrorLine));
    // The window is open again
    m_bClosed = false;
    return 0;
}

// Moves the rows by differences from the form's places, so it has to run exactly once after
// openForm has restored them; a second run would shift everything again. Two amounts are used:
// raised, the height the advice gives back, and bodyGone, the height of the body that a close form
// drops.
void LvErrorMessageWndController::fitLayout()
{
    // The form's rows: the headline, the advice, the body (the count, the last page and the
    // choices) and the help row; the body follows the advice at the advice's own height.
    const QRect advice = m_txtMainMessage->geometry();
    // QRect::bottom() is the last row inside the rectangle: an advice at y 60 with height 40 has
    // bottom 99, so the body starts at 100.
    const int bodyTop = advice.bottom() + 1;
    const int helpTop = m_btnHelp->y();
    const bool closeForm = isCloseForm();
    // isHidden() and not isVisible(): before the window is first shown, isVisible() is false even
    // for a button that is meant to appear.
    if (!closeForm && m_btnContinue->isHidden()) {
        // one choice: its button in its own box, beside its text
        m_btnFinishOrQuit->move(m_btnContinue->pos());
        m_boxDown->hide();
    }
    int bodyGone = 0;
    // This clears the flag that drawLastScanned checks, so the page does not come back after the
    // fitting.
    if (closeForm) {
        // no page was saved: no last page to show, and the close button on the help row
        m_bLastPageArea = false;
        for (QWidget* c : std::initializer_list<QWidget*>{m_txtLast, m_txtNoImg, m_viewLastScan}) {
            c->hide();
        }
        // Leaves just the gap between the advice and the help row. With bodyTop 100 and helpTop
        // 300 this is 300 - 100 - 10 = 190, and the help row rises to 110.
        bodyGone = helpTop - bodyTop - kAdviceGap;
        // Centres the close button on the help row: with helpTop 300, a help button 32 high and a
        // close button 24 high it gets y 304. It is done before the loop, which goes by the y each
        // control has at that moment, so at 304 the button rises with the help row.
        m_btnFinishOrQuit->move(
            m_btnFinishOrQuit->x(),
            helpTop + (m_btnHelpForClose->height() - m_btnFinishOrQuit->height()) / 2);
    }
    // At least one line of the font is kept, even for an empty advice.
    const int lines = std::max(m_txtMainMessage->heightForWidth(advice.width()),
                               m_txtMainMessage->fontMetrics().lineSpacing());
    m_txtMainMessage->resize(advice.width(), lines);
    // With a form height of 40, an advice that needs 70 gives -30: the rows below move 30 down and
    // the window grows by 30. One that needs 24 gives 16, and they move up by 16.
    const int raised = advice.height() - lines;  // negative: the advice needs more room
    for (const auto& [control, place] : m_nibGeometry) {
        const int y = control->y();
        // The headline and the advice stay where they are, and m_boxMain is resized below instead
        // of moved.
        if (control == m_boxMain || y < bodyTop) {
            continue;
        }
        // Controls from helpTop on also lose the dropped body. In a close form with raised 16 and
        // bodyGone 190, a help button at 300 goes to 94.
        control->move(control->x(), y - raised - (y >= helpTop ? bodyGone : 0));
    }
    // The box and the window lose the same height, so the margin below the box stays as in the
    // form.
    m_boxMain->resize(m_boxMain->width(), m_boxMain->height() - raised - bodyGone);
    window()->resize(m_nibSize.width(), m_nibSize.height() - raised - bodyGone);
}

// Fits the page into the middle of the preview's place, keeping its proportions. It shrinks the
// view to the page, so it relies on openForm having put back the full frame; a second call would
// measure the shrunk one.
void LvErrorMessageWndController::drawLastScanned()
{
    const QImage page =
        m_urlThumbNai.empty() ? QImage() : QImage(QString::fromStdString(m_urlThumbNai.string()));
    if (!m_bLastPageArea) {
        return;  // the close form shows no page
    }
    // No path and an unreadable file are treated alike: the no-picture label appears, and the view
    // stays empty from resetToNib.
    if (page.isNull()) {
        m_txtNoImg->show();
        return;
    }
    m_txtNoImg->hide();
    const QRect frame = m_viewLastScan->geometry();
    // A page of 1000 x 2000 in a frame of 200 x 150 becomes 75 x 150, and the target starts (200 -
    // 75) / 2 = 62 to the right of the frame.
    QSize fitted = page.size().scaled(frame.size(), Qt::KeepAspectRatio);
    // A very narrow page can round to nothing: 10 x 5000 in the same frame gives width 0. One
    // pixel is kept so that the scaled image is not empty.
    fitted = fitted.expandedTo(QSize(1, 1));
    const QRect target(frame.x() + (frame.width() - fitted.width()) / 2,
                       frame.y() + (frame.height() - fitted.height()) / 2, fitted.width(),
                       fitted.height());
    const QImage scaled = page.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_viewLastScan->setGeometry(target);
    m_viewLastScan->setRect(QRectF(QPointF(0, 0), QSizeF(fitted)));
    m_viewLastScan->setImage(scaled);
    m_viewLastScan->setString(QString());
}

// Hides the window but keeps it loaded for the next opening. The flag is cleared before the port
// hears of it, so the port already finds the window closed, and a repeated call does not report it
// again.
void LvErrorMessageWndController::closeWindow()
{
    if (window() == nullptr) {
        return;
    }
    const bool wasOpen = m_bIsWindowOpened != 0;
    m_bIsWindowOpened = 0;
    window()->hide();
    if (wasOpen) {
        m_port.windowClosed(kRole);  // the status ends, the tray icon follows
    }
}

// The window is closed first, so that it is out of the way when the port continues or opens
// another one.
void LvErrorMessageWndController::resumeAction()
{
    m_bClosed = true;
    closeWindow();
    // the port continues the job, or shows the scanner's sleep or power-off instead
    m_port.continueJob(kRole, m_lErrorCode);
}

// The guarded counterpart of resumeAction. It does nothing when the error does not allow
// continuing, while the delete question is open, or when the window is closed.
void LvErrorMessageWndController::continueScan()
{
    if (!m_bContinueScanEnabled || m_sheetWndController->isWindowOpenning() ||
        !isWindowOpenning()) {
        return;
    }
    m_bClosed = true;
    closeWindow();
    m_port.continueJob(kRole, m_lErrorCode);
}

void LvErrorMessageWndController::stopAction() { doStop(); }

// If the key has no localized page, the key itself is handed on as the page.
void LvErrorMessageWndController::helpAction()
{
    const std::optional<std::string> page = lv::plat::localizedString(m_strHelpLinkKey);
    (void)LocateHelpPage(page ? page->c_str() : m_strHelpLinkKey.c_str(), nullptr);
}

// The close box does the same as the finish button. false is returned even when doStop has
// finished the job, since doStop has hidden the window by itself by then.
bool LvErrorMessageWndController::windowShouldClose()
{
    if (m_bClosed) {
        return true;
    }
    doStop();
    return false;
}

// Finishes at once or asks about the pages first. With 5 pages, number 22 finishes without asking,
// while a number outside the list asks; with 0 pages there is nothing to ask about, and any number
// finishes.
void LvErrorMessageWndController::doStop()
{
    const std::int32_t n = m_lErrorCode;
    const bool keepsWithoutAsking = n == 22 || n == 36 || n == 39 || n == 40 || n == 48;
    if (m_u32AllPages != 0 && !keepsWithoutAsking) {
        // Gives up only when there is no sheet window at all; one left from an earlier question is
        // used again in spite of a non-zero result.
        if (m_sheetWndController->openWindow(0) != 0 && !m_sheetWndController->window()) {
            MsgAlert("Show Message Failed!", "System Error Occured!", low16(kWndParamErr));
            return;
        }
        m_sheetWndController->setText(localized("DeleteConfirmMsg"), std::string());
        // the question deletes pages: No (keep them) is the default, Esc is Cancel
        m_sheetWndController->setButton(0, lv::plat::kSheetYes, true, false, false);
        m_sheetWndController->setButton(1, lv::plat::kSheetCancel, true, false, true);
        m_sheetWndController->setButton(2, lv::plat::kSheetNo, true, true, false);
        m_sheetWndController->showWindow(window());
        // The job is still undecided: the window stays open, and sheetWindowAction acts on the
        // answer.
        m_bClosed = false;
        return;
    }
    // Set before closing, so that windowShouldClose lets a close through instead of starting
    // doStop again.
    m_bClosed = true;
    closeWindow();
    m_port.finishJob(kRole, n);  // the pages are kept (and handed over where N allows)
}

// Yes deletes the pages and No finishes the job with them, each after the window is closed. Cancel
// matches neither branch: the window stays with m_bClosed false, and the user can choose again.
void LvErrorMessageWndController::sheetWindowAction(LvSheetWndController*, int button,
                                                    std::uint32_t)
{
    m_port.refreshDockIcon();
    m_sheetWndController->endSheet();
    if (button == 0) {
        m_bClosed = true;
        closeWindow();
        m_port.deletePages(kRole, m_lErrorCode);
    } else if (button == 2) {
        m_bClosed = true;
        closeWindow();
        m_port.finishJob(kRole, m_lErrorCode);
    }
}

// Empty until the form has been loaded, as are the three texts below; afterwards the wording now
// in the window.
std::string LvErrorMessageWndController::headline() const
{
    return m_viewHeadMsg ? m_viewHeadMsg->string().toStdString() : std::string();
}

std::string LvErrorMessageWndController::body() const
{
    return m_txtMainMessage ? m_txtMainMessage->text().toStdString() : std::string();
}

// Reads the label whether or not it is visible, so a count hidden for an all-blank job can still
// be read.
std::string LvErrorMessageWndController::sheetCountText() const
{
    return m_txtSheetCount ? m_txtSheetCount->text().toStdString() : std::string();
}

// When the sheet count is -1 this is the form's format with its place for the number unfilled, as
// resetToNib left it.
std::string LvErrorMessageWndController::pageCountText() const
{
    return m_txtSheetNumMsg ? m_txtSheetNumMsg->text().toStdString() : std::string();
}

// Goes by the explicit hiding done in onOpen, so the answer is right before the window is shown
// too, which is when fitLayout asks. Before the form is loaded it is false.
bool LvErrorMessageWndController::isCloseForm() const
{
    return m_btnHelpForClose != nullptr && !m_btnHelpForClose->isHidden();
}

}  // namespace lv::ui
