// The pop window near the tray icon and the searchable-PDF progress window.
#include "lvui/LvPopWndController.h"

#include "WindowSupport.h"

#include "lvmonitor/ConfigKeys.h"
#include "lvmonitor/MonitorNotification.h"
#include "lvplat/KeepOnScreen.h"
#include "lvplat/PdfDocument.h"
#include "lvplat/PropertyList.h"
#include "lvui/Forms.h"
#include "lvui/TrayPlaces.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace lv::ui {

namespace {

using namespace lv::ui::support;

// Changing a window flag hides a widget that is already visible, so show() has to come after it.
void showOnTop(QWidget* w)
{
    w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    w->show();
}

// A document that cannot be opened counts as 0 pages, so the totals built from it go on without an
// error.
std::int16_t pagesOf(const std::filesystem::path& pdf)
{
    lv::plat::PdfDocument doc;
    if (doc.open(pdf) != 0) {
        return 0;
    }
    return static_cast<std::int16_t>(doc.pageCount());
}

}  // namespace

// ---- The pop window ----

void LvPopWndView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is 2 wide and centred on the line, so a rectangle drawn at the very edge would lose
    // half of its border. One unit inwards keeps it whole.
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    p.fillRect(rect(), QColor::fromRgbF(1.0F, 0.95F, 0.61F, 0.7F));
    p.setPen(QPen(QColor::fromRgbF(0.73F, 0.6F, 0.0F, 0.8F), 2));
    p.drawRect(r);
}

// Works from its arguments alone. For a screen of 1920 by 1080 and a window of 200 by 100,
// "bottom" with the pointer at x 1900 gives x = 1720, since 2100 passes the right edge, and y =
// 1080 - 64 - 200 = 816. Any side other than "left" and "bottom" is treated as right: x = 1920 -
// 200 - 128 = 1592.
QPoint popWindowPlace(const std::string& side, QPoint pointer, QSize size, const QRect& screens,
                      const QRect& visible)
{
    const int w = size.width();
    const int h = size.height();
    // the window rises from the pointer; its top stays below the top of the visible area
    const auto besidePointer = [&] { return std::max(pointer.y() - h, visible.top()); };
    if (side == "left") {
        return {screens.x() + 128, besidePointer()};
    }
    if (side == "bottom") {
        int x = pointer.x();
        if (x + w > visible.x() + visible.width()) {
            x = visible.x() + visible.width() - w;
        } else if (x < visible.x()) {
            x = visible.x();
        }
        // 64 points above the bottom of the screens, as high again as the window
        return {x, screens.y() + screens.height() - 64 - 2 * h};
    }
    return {screens.x() + screens.width() - w - 128, besidePointer()};
}

LvPopWndController::LvPopWndController() : LvMonitorWndController(forms()) {}

LvPopWndController::~LvPopWndController() { stopTick(); }

// Shows the note and starts the ticks that take it away again: onTick() counts them and calls
// closeWindow() at the limit.
std::int32_t LvPopWndController::openWindow()
{
    const bool firstLoad = window() == nullptr;
    if (const std::int32_t r = open("PopWindow"); r != 0) {
        MsgAlert("Pop Window Failed to Open!", "System Error Occured!", low16(r));
        return r;
    }
    QWidget* w = window();
    if (firstLoad) {
        // a borderless note that never takes the keyboard and cannot be dragged
        w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        w->setAttribute(Qt::WA_TranslucentBackground);
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        setDraggable(false);
        lv::plat::placesItself(w);  // by the tray icon, inside the screen's frames
    }
    // Placed while still hidden on a first opening, so the note does not appear in one spot and
    // jump to another.
    rePositionWindow();
    showOnTop(w);
    m_bIsWindowOpened = 1;
    // Calling again while the note is up starts the count anew, so it stays for the full time.
    m_nTimeCount = 0;
    startTick(kPopWindowTick);
    return 0;
}

void LvPopWndController::rePositionWindow()
{
    // beside the tray icon when it says where it is: a desktop names no Dock side
    const QRect icon = m_iconPlace ? m_iconPlace() : QRect();
    // The first screen that contains the icon's centre decides. An icon rectangle that lies on no
    // screen falls through to the placing by side below.
    if (icon.isValid()) {
        for (const QScreen* s : QGuiApplication::screens()) {
            if (s->geometry().contains(icon.center())) {
                placeWindow(besideIconPlace(icon, window()->frameGeometry().size(), s->geometry(),
                                            s->availableGeometry()));
                return;
            }
        }
    }
    // Both start empty, and uniting with an empty rectangle gives the other one. Two screens of
    // 1920 side by side end as one area 3840 wide.
    QRect screens;
    QRect visible;
    for (const QScreen* s : QGuiApplication::screens()) {
        screens = screens.united(s->geometry());
        visible = visible.united(s->availableGeometry());
    }
    placeWindow(popWindowPlace(dockSide(), QCursor::pos(), window()->frameGeometry().size(),
                               screens, visible));
}

void LvPopWndController::onTick()
{
    ++m_nTimeCount;
    if (m_nTimeCount >= kPopWindowTicks) {
        closeWindow();
    }
}

void LvPopWndController::closeWindow()
{
    m_bIsWindowOpened = 0;
    if (window() != nullptr) {
        window()->hide();
    }
    m_nTimeCount = 0;
    stopTick();
}

// closeWindow() has already hidden the note, so the close event itself is refused and the loaded
// form is kept for the next opening.
bool LvPopWndController::windowShouldClose()
{
    closeWindow();
    return false;
}

// ---- The searchable-PDF progress window ----

LvSearchablePDFWndController::LvSearchablePDFWndController() : LvMonitorWndController(forms())
{
    setDialogKeys(true);  // Esc: the close box, which cancels the recognition
}

LvSearchablePDFWndController::~LvSearchablePDFWndController() { stopAction(); }

// The inputs are opened to count pages; the finals lend the names shown, entry for entry. The
// progress function is kept and polled on each tick, so whatever it refers to must last until the
// ticks stop. It may be empty, and default values are then used.
std::int32_t LvSearchablePDFWndController::openWindow(
    const std::vector<std::filesystem::path>& inputs,
    const std::vector<std::filesystem::path>& finals,
    std::function<lv::coord::SearchableProgressValues()> progress)
{
    m_arrFileURL = inputs;
    m_aFileURL = finals;
    m_progress = std::move(progress);
    const bool firstLoad = window() == nullptr;
    if (const std::int32_t r = open("SearchablePDFInfoWindow"); r != 0) {
        MsgAlert("SearchablePDF Window Failed to Open!", "System Error Occured!", low16(r));
        return r;
    }
    // readConfig() and the update methods write to these labels and bars without a null test, so
    // the lookup has to come first.
    if (firstLoad) {
        QWidget* w = window();
        m_txtAllFileInfo = w->findChild<QLabel*>("m_txtAllFileInfo");
        m_txtAllFileNum = w->findChild<QLabel*>("m_txtAllFileNum");
        m_progrebarAllPage = w->findChild<QProgressBar*>("m_progrebarAllPage");
        m_txtFileName = w->findChild<QLabel*>("m_txtFileName");
        m_txtOneFileInfo = w->findChild<QLabel*>("m_txtOneFileInfo");
        m_txtOneFileNum = w->findChild<QLabel*>("m_txtOneFileNum");
        m_txtPageInfo = w->findChild<QLabel*>("m_txtPageInfo");
        m_txtPageNum = w->findChild<QLabel*>("m_txtPageNum");
        m_progrebarSinglePage = w->findChild<QProgressBar*>("m_progrebarSinglePage");
        m_btnCancel = w->findChild<QPushButton*>("m_btnCancel");
        QObject::connect(m_btnCancel, &QPushButton::clicked, this, [this] { cancelWindow(); });
    }
    (void)readConfig();
    startAction();
    repositionWindow(nullptr);
    showOnTop(window());
    m_bIsWindowOpened = 1;
    // An earlier run that was cancelled left the button disabled, and windowShouldClose() would
    // then take this run as cancelled too.
    m_btnCancel->setEnabled(true);
    return 0;
}

// Works out the totals, sets the ranges of both bars and chooses the labels for one file or
// several, then fills them once so that the window does not wait for its first tick.
std::int32_t LvSearchablePDFWndController::readConfig()
{
    const std::size_t n = m_arrFileURL.size();
    {
        StoreOpener store(0);
        m_iMakePageType = configValue(kCfgPDFPageOcr);
    }
    m_arrFileName.clear();
    // Stops at the shorter of the two lists, so finals that are too few cannot be read past their
    // end.
    for (std::size_t i = 0; i < n && i < m_aFileURL.size(); ++i) {
        m_arrFileName << QString::fromStdString(m_aFileURL[i].filename().string());
    }
    const std::int16_t first = n > 0 ? pagesOf(m_arrFileURL.front()) : 0;
    m_iDocPageNum = first;  // until the run names the pages of the file in hand
    const std::int16_t last = n > 0 ? pagesOf(m_arrFileURL.back()) : 0;
    // files are split at a fixed page count: all but the last have as many as the first
    m_iAllPageNum = m_iMakePageType == 0
                        ? static_cast<std::int16_t>((static_cast<int>(n) - 1) * first + last)
                        : static_cast<std::int16_t>(n);
    m_progrebarAllPage->setRange(0, std::max<int>(m_iAllPageNum, 0));
    m_progrebarAllPage->setValue(0);
    m_progrebarSinglePage->setRange(0, 3);
    m_progrebarSinglePage->setValue(0);
    const bool several = n != 1;
    m_txtOneFileInfo->setVisible(!several);
    m_txtOneFileNum->setVisible(!several);
    for (QLabel* l : {m_txtAllFileInfo, m_txtAllFileNum, m_txtPageInfo, m_txtPageNum}) {
        l->setVisible(several);
    }
    updateFileName();
    updateProgressBarValue();
    updateProgressInfo();
    return 0;
}

void LvSearchablePDFWndController::updateFileName()
{
    const int file = m_progress ? m_progress().file : 1;
    // File numbers start at 1. A number outside the list leaves the name already on show.
    if (file >= 1 && file <= m_arrFileName.size()) {
        m_txtFileName->setText(m_arrFileName[file - 1]);
    }
}

void LvSearchablePDFWndController::updateProgressBarValue()
{
    lv::coord::SearchableProgressValues v =
        m_progress ? m_progress() : lv::coord::SearchableProgressValues{};
    // A count of 0 means the run has not named the pages yet; the last known count is kept, at
    // first that of the first file.
    if (v.filePages != 0) {
        m_iDocPageNum = static_cast<std::int16_t>(v.filePages);
    }
    v.filePages = m_iDocPageNum;
    const auto files = static_cast<std::int16_t>(m_arrFileURL.size());
    std::int16_t done = 0;
    if (m_iMakePageType == 0) {
        // The last file may be shorter, so the pages before it are taken from the total. With
        // files of 10, 10 and 4 pages, page 3 of file 2 gives 10 + 3 = 13; page 1 of file 3 gives
        // (24 - 4) + 1 = 21.
        const std::int16_t before = v.file == files
                                        ? static_cast<std::int16_t>(m_iAllPageNum - v.filePages)
                                        : static_cast<std::int16_t>((v.file - 1) * v.filePages);
        done = static_cast<std::int16_t>(v.page + before);
    } else {
        done = static_cast<std::int16_t>(v.file);
    }
    // One less than the item in hand, so the bar shows what is finished: page 13 of 24 puts it at
    // 12.
    m_progrebarAllPage->setValue(std::clamp<int>(done - 1, 0, m_progrebarAllPage->maximum()));
    m_progrebarSinglePage->setValue(std::clamp(static_cast<int>(v.step - 1), 0, 3));
}

void LvSearchablePDFWndController::updateProgressInfo()
{
    const lv::coord::SearchableProgressValues v =
        m_progress ? m_progress() : lv::coord::SearchableProgressValues{};
    const QString pages =
        QString("%1/%2").arg(v.page).arg(v.filePages != 0 ? v.filePages : m_iDocPageNum);
    if (m_arrFileURL.size() == 1) {
        m_txtOneFileNum->setText(pages);
    } else {
        m_txtAllFileNum->setText(QString("%1/%2").arg(v.file).arg(m_arrFileURL.size()));
        m_txtPageNum->setText(pages);
    }
}

// The bars go before the texts, because updateProgressBarValue() stores the page count that
// updateProgressInfo() falls back on.
void LvSearchablePDFWndController::onTick()
{
    updateFileName();
    updateProgressBarValue();
    updateProgressInfo();
}

void LvSearchablePDFWndController::startAction() { startTick(kSearchablePDFTick); }

void LvSearchablePDFWndController::stopAction() { stopTick(); }

// The ticks stop first, or the next one would move the bar back from its end. The window stays up,
// and the disabled button records that the request has been sent.
void LvSearchablePDFWndController::cancelWindow()
{
    stopAction();
    m_progrebarSinglePage->setValue(3);
    // the scan job tells the recognition library to stop after the page in hand
    (void)SendNotificationQueueToMonitor(MonitorCommandID::CancelDoSearchablePDF, 1);
    m_btnCancel->setEnabled(false);
}

bool LvSearchablePDFWndController::windowShouldClose()
{
    // The button is the guard: closing again after a cancel sends no second request. Before the
    // form is loaded there is no button to ask.
    if (m_btnCancel != nullptr && m_btnCancel->isEnabled()) {
        cancelWindow();
    }
    return false;  // the scan job closes it when the run has ended
}

void LvSearchablePDFWndController::closeWindow()
{
    m_iAllPageNum = 0;
    m_iDocPageNum = 0;
    m_arrFileName.clear();
    stopAction();
    m_bIsWindowOpened = 0;
    if (window() != nullptr) {
        window()->hide();
    }
}

std::string LvSearchablePDFWndController::fileName() const
{
    return m_txtFileName ? m_txtFileName->text().toStdString() : std::string();
}

// Chooses between the two labels by the same file count as updateProgressInfo(), so it reads the
// one that was written. Empty before the form is loaded.
std::string LvSearchablePDFWndController::pageText() const
{
    if (m_arrFileURL.size() == 1) {
        return m_txtOneFileNum ? m_txtOneFileNum->text().toStdString() : std::string();
    }
    return m_txtPageNum ? m_txtPageNum->text().toStdString() : std::string();
}

std::string LvSearchablePDFWndController::fileText() const
{
    return m_txtAllFileNum ? m_txtAllFileNum->text().toStdString() : std::string();
}

}  // namespace lv::ui
