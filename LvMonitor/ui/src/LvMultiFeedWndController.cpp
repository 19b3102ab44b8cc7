// The multi-feed review window: the strip, the delete question and the ways on.
#include "lvui/LvMultiFeedWndController.h"

#include "lvmonitor/Common.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvui/Forms.h"
#include "lvui/MultiFeedViews.h"

#include <QCheckBox>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>

#include <algorithm>
#include <initializer_list>

namespace lv::ui {

namespace {

using lv::coord::WindowId;
using lv::plat::LvSheetWndController;

// A key without a translation is shown as it stands, so a label is not left blank by a missing
// string.
QString localized(const char* key)
{
    return QString::fromStdString(lv::plat::localizedString(key).value_or(key));
}

// Keeps the low 16 bits for the alert. A negative code that fits survives: -50 is 0xFFFFFFCE, its
// low half 0xFFCE, which reads as -50 again.
std::int16_t low16(std::int32_t code) { return static_cast<std::int16_t>(code & 0xFFFF); }

}  // namespace

// The review runs from openWnd() to one of three ends: the sheets are kept, the whole job is
// discarded, or scanning continues. The end chosen sets m_bClosed before the port is called, so a
// close request arriving meanwhile does not ask the delete question again.
LvMultiFeedWndController::LvMultiFeedWndController(lv::coord::MonitorPort& port)
    : LvMonitorWndController(forms()),
      m_port(port),
      m_sheetWndController(std::make_unique<LvSheetWndController>(this))
{
    setDialogKeys(true);  // Return: the default button; Esc: the close box
}

LvMultiFeedWndController::~LvMultiFeedWndController() = default;

// Runs once, straight after the form is first loaded. The rest of the class uses most of these
// pointers without a null test, so nothing may touch them earlier.
void LvMultiFeedWndController::wakeUp()
{
    QWidget* w = window();
    m_btnSave = w->findChild<QPushButton*>("m_btnSave");
    m_txtMessage = w->findChild<QLabel*>("m_txtMessage");
    m_txtDetailMessage = w->findChild<QLabel*>("m_txtDetailMessage");
    m_imgStop = w->findChild<QLabel*>("m_imgStop");
    m_scrollImageList = w->findChild<QScrollArea*>("m_scrollImageList");
    m_viewImageListBack = w->findChild<LvMultiFeedImageListBackView*>("m_viewImageListBack");
    m_viewWndBack = w->findChild<LvMultiFeedWndBackView*>("m_viewWndBack");
    m_btnFaceOrBack = w->findChild<QTabBar*>("m_btnFaceOrBack");
    m_btnCheckDelete = w->findChild<QCheckBox*>("m_btnCheckDelete");
    m_btnContinueScanning = w->findChild<QPushButton*>("m_btnContinueScanning");
    m_txtHelp = w->findChild<LvMultiFeedHelpTextField*>("m_txtHelp");
    m_imgStopIcon = QImage(QString::fromStdString(
        (lv::paths::mainBundle() / "Contents/Resources/Pictures/Caution.png").string()));

    // the strip scrolls inside its frame
    m_viewImageList = new LvMultiFeedImageListView;
    m_viewImageList->setObjectName("m_viewImageList");
    m_viewImageList->awake();
    // The scroll area takes ownership of the strip, so nothing here deletes it. With resizing off
    // the strip keeps its own width and can be wider than the frame, which is what gives the
    // scroll bar a range.
    m_scrollImageList->setWidget(m_viewImageList);
    m_scrollImageList->setWidgetResizable(false);
    m_scrollImageList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // The order fixes the meaning of the indexes: 0 is the front, 1 the back. The first addTab()
    // makes that tab current and emits currentChanged, so the connection is made further down,
    // after both tabs exist.
    m_btnFaceOrBack->addTab(localized("MultiFeedFront"));
    m_btnFaceOrBack->addTab(localized("MultiFeedBack"));
    // the templates only lend their frames to the strip
    for (const char* name :
         {"m_viewImage", "m_viewImageBack", "m_viewTitleIcon", "m_viewDeleteIcon",
          "m_viewPageCount", "m_viewMessage", "m_viewDeleteBackground", "m_viewUnDeleteTitle",
          "m_viewUnDeleteMessage", "m_viewDeleteTitle", "m_viewDeleteMessage", "m_viewDelete",
          "m_viewUnDelete"}) {
        // Hidden but not deleted, because templateFrame() still reads their geometry.
        if (QWidget* view = w->findChild<QWidget*>(name)) {
            view->hide();
        }
    }
    if (auto* help = w->findChild<QPushButton*>("m_btnHelp")) {
        QObject::connect(help, &QPushButton::clicked, this, [this] { helpAction(); });
    }

    QObject::connect(m_btnFaceOrBack, &QTabBar::currentChanged, this,
                     [this](int segment) { faceOrBackAction(segment); });
    QObject::connect(m_btnCheckDelete, &QCheckBox::toggled, this,
                     [this](bool on) { deleteAction(on); });
    QObject::connect(m_btnSave, &QPushButton::clicked, this, [this] { saveAction(); });
    QObject::connect(m_btnContinueScanning, &QPushButton::clicked, this,
                     [this] { continueScanAction(); });
}

// Gives an empty rectangle when the form is not loaded or has no such child, so a caller sees a
// width of 0 and need not test for null.
QRect LvMultiFeedWndController::templateFrame(const char* name) const
{
    const QWidget* w = window();
    const QWidget* view = w != nullptr ? w->findChild<QWidget*>(name) : nullptr;
    return view != nullptr ? view->geometry() : QRect();
}

void LvMultiFeedWndController::setFaceOrBackEnabled(bool enabled)
{
    if (m_btnFaceOrBack != nullptr) {
        m_btnFaceOrBack->setTabEnabled(1, enabled);
    }
}

// Prepares the form afresh on each opening: takes a new review from the port, resets the flags of
// the last one, then chooses buttons and texts by what the review counted.
std::int32_t LvMultiFeedWndController::openWnd(std::int32_t status)
{
    // Must be read before open(), which creates the window.
    const bool firstLoad = window() == nullptr;
    if (const std::int32_t r = open("MultiFeedWindow"); r != 0) {
        MsgAlert("MultiFeed Window Failed to Open!", "System Error Occured!", low16(r));
        return r;
    }
    if (firstLoad) {
        wakeUp();
    }
    // The texts, the scrolling and the closing logic all work from this copy, so it is fetched
    // before any of them.
    m_review = m_port.multiFeedReview();
    // the box that removes the repeated sheets shows only when there are some
    m_bRepeatDelete = m_review.repeatCount != 0;
    {
        // Without the block setChecked() would run deleteAction(), which on the first opening
        // repaints the strip before it has been given its controller.
        const QSignalBlocker block(m_btnCheckDelete);
        m_btnCheckDelete->setChecked(m_bRepeatDelete);
    }
    m_btnCheckDelete->setVisible(m_bRepeatDelete);
    m_bIsWindowOpened = 1;
    // Left at true from the last review, this would let windowShouldClose() agree at once, without
    // the delete question.
    m_bClosed = false;
    m_nStatus = status;
    m_viewImageList->setController(this);
    window()->setMouseTracking(true);
    QFont underlined = m_txtHelp->font();
    underlined.setUnderline(true);
    m_txtHelp->setFont(underlined);
    m_txtHelp->setAlignment(Qt::AlignCenter);
    {
        const QSignalBlocker block(m_btnFaceOrBack);
        m_btnFaceOrBack->setCurrentIndex(0);
    }
    repositionWindow(nullptr);
    window()->show();
    // Comes after show(), since the positions are clamped to the scroll bar's maximum, and that
    // depends on the laid-out frame.
    scrollStrip();
    m_viewImageList->update();
    m_imgStop->setPixmap(QPixmap::fromImage(m_imgStopIcon));
    // A multi-feed takes precedence when there are repeated sheets as well: scanning can go on,
    // and the save button means finishing. With repeats alone there is nothing to continue, so
    // save becomes a plain OK.
    if (m_review.multiFeedCount != 0) {
        m_btnContinueScanning->show();
        setContinueBtnEnabled();
        m_btnContinueScanning->setDefault(true);
        m_btnSave->setDefault(false);
        // In a dialog an auto-default button becomes the default when it gets the focus; switching
        // that off leaves Return with the continue button.
        m_btnSave->setAutoDefault(false);
        m_txtMessage->setText(localized("MultiFeedOccur"));
        m_btnSave->setText(localized("MultiFeedFinishScan"));
        m_txtDetailMessage->setText(localized("MultiFeedOccurMsg"));
        m_btnContinueScanning->setFocus(Qt::OtherFocusReason);
    } else {
        m_btnContinueScanning->hide();
        m_btnContinueScanning->setDefault(false);
        m_btnSave->setDefault(true);
        m_txtMessage->setText(localized("MultiFeedRepeat"));
        m_btnSave->setText(localized("MultiFeedOK"));
        m_txtDetailMessage->setText(localized("MultiFeedRepeatMsg"));
        m_btnSave->setFocus(Qt::OtherFocusReason);
    }
    return 0;
}

// Positions are counted in cells of the template's width. With 8 sheets and cells 100 wide, a
// multi-feed scrolls to (8 - 3) * 100 = 500. The repeat search runs second, so its position
// replaces that one when both apply.
void LvMultiFeedWndController::scrollStrip()
{
    const QRect cell = templateFrame("m_viewImageBack");
    const int w = cell.width();
    const auto n = static_cast<int>(m_viewImageList->getArrImgList().size());
    QScrollBar* bar = m_scrollImageList->horizontalScrollBar();
    const auto showFrom = [bar](int x) { bar->setValue(std::clamp(x, 0, bar->maximum())); };
    if (m_review.multiFeedCount != 0 && n > 3) {
        showFrom((n - 3) * w);  // the end of the strip with the multi-fed sheet
    }
    if (m_review.repeatCount != 0 && n > 5) {
        const std::vector<LvMultiFeedThumbnail>& list = m_viewImageList->getArrImgList();
        for (int i = 0; i < n; ++i) {
            // Status 4 marks the repeated sheet looked for here. With 8 sheets of width 100, index
            // 4 scrolls to 200 and shows indexes 2 to 6; index 7 scrolls to 300, the last five.
            // Index 1 meets neither test, and the search goes on.
            if (list[static_cast<std::size_t>(i)].nImgStatus != 4) {
                continue;
            }
            if (i + 2 > n) {
                showFrom((n - 5) * w);
                break;
            }
            if (i >= 2 && i + 2 < n) {
                showFrom((i - 2) * w);  // the repeated sheet in the middle of five
                break;
            }
        }
    }
}

void LvMultiFeedWndController::faceOrBackAction(int segment)
{
    m_viewImageList->displayFaceOrBack(segment == 0 ? 0 : 1);
}

void LvMultiFeedWndController::deleteAction(bool checked)
{
    m_bRepeatDelete = checked;
    m_viewImageList->update();
}

void LvMultiFeedWndController::helpAction()
{
    const std::string page = lv::plat::localizedString("IMFRURL").value_or("");
    (void)LocateHelpPage(page.c_str(), nullptr);
}

// Continuing needs the scanner, so the button follows the connection state at the time of the
// call.
void LvMultiFeedWndController::setContinueBtnEnabled()
{
    m_btnContinueScanning->setEnabled(m_port.state().connected);
}

// Takes the same path as the close box. The window is closed here only when no question is left
// open; otherwise sheetWindowAction() carries on.
void LvMultiFeedWndController::saveAction()
{
    if (windowShouldClose()) {
        closeWindow();
    }
}

// True means the window may close now; false means the question sheet is up and the answer comes
// later.
bool LvMultiFeedWndController::windowShouldClose()
{
    if (m_bClosed || !isWindowOpenning()) {
        return true;
    }
    // A hidden box counts as unchecked, so repeated sheets are not removed when the user was never
    // offered the choice.
    m_bRepeatDelete = m_btnCheckDelete->isChecked() && m_btnCheckDelete->isVisible();
    const bool multiDelete = m_viewImageList->multiDelete();
    if (m_review.sheets.size() == 1 && multiDelete) {
        // the only sheet is the deleted multi-fed one: nothing is left to ask about
        m_bClosed = true;
        m_port.finishMultiFeed(true, m_bRepeatDelete);
        return true;
    }
    // An error code alone does not stop the question; it is given up only when there is no sheet
    // window at all. The review then closes without telling the port to finish or discard the job.
    if (m_sheetWndController->openWindow(kMultiFeedDeleteSheet) != 0 &&
        m_sheetWndController->window() == nullptr) {
        MsgAlert("Show Message Failed!", "System Error Occured!", low16(lv::plat::kWndParamErr));
        closeWindow();
        return true;
    }
    m_sheetWndController->setText(lv::plat::localizedString("DeleteConfirmMsg").value_or(""),
                                  std::string());
    // the question deletes pages: No (keep them) is the default, Esc is Cancel
    m_sheetWndController->setButton(0, lv::plat::kSheetYes, true, false, false);
    m_sheetWndController->setButton(1, lv::plat::kSheetCancel, true, false, true);
    m_sheetWndController->setButton(2, lv::plat::kSheetNo, true, true, false);
    m_sheetWndController->showWindow(window());
    return false;
}

// Finishes what windowShouldClose() began. Cancel, button 1, matches neither branch: the sheet
// goes, m_bClosed stays false, and the review remains open to be asked again.
void LvMultiFeedWndController::sheetWindowAction(LvSheetWndController*, int button,
                                                 std::uint32_t sheetWindowID)
{
    m_port.refreshDockIcon();
    if (sheetWindowID != kMultiFeedDeleteSheet) {
        return;
    }
    m_sheetWndController->endSheet();
    if (button == 0) {
        m_bClosed = true;
        m_port.discardMultiFeedJob();  // every page of the job goes
    } else if (button == 2) {
        m_bClosed = true;
        m_port.finishMultiFeed(m_viewImageList->multiDelete(), m_bRepeatDelete);
    }
}

void LvMultiFeedWndController::continueScanAction()
{
    // The last test keeps scanning from going on while the delete question still waits for its
    // answer.
    if (!isWindowOpenning() || !m_btnContinueScanning->isEnabled() ||
        m_btnContinueScanning->isHidden() || m_sheetWndController->isWindowOpenning()) {
        return;
    }
    m_bClosed = true;
    m_port.continueAfterMultiFeed(m_viewImageList->multiDelete());
}

void LvMultiFeedWndController::closeWindow()
{
    if (window() == nullptr) {
        return;
    }
    // Remembered before the flag is cleared, so the port hears of the closing once, however many
    // times this is called.
    const bool wasOpen = m_bIsWindowOpened != 0;
    m_bIsWindowOpened = 0;
    m_bClosed = true;
    window()->hide();
    if (wasOpen) {
        m_port.windowClosed(WindowId::MultiFeed);  // the held page goes, the status ends
    }
}

}  // namespace lv::ui
