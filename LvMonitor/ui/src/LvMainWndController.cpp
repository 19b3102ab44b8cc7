// The scan-settings window: reading and saving the profile, the layout for a profile, an
// extension application or the Zarer Aror, the buttons, the apply question and the chrome.
//
// Contents
//   MainWndTabTitleView            the tab strip: items, shine under the pointer, clicks
//   LvMainWndController()          the tab views, the strip and the window's keys
//   wakeUp() / openWindow()        building the window once; opening on the chosen profile
//   readConfig()                   the store's profile into the edited profile, step by step
//   saveConfig()                   the edited profile into the store; the first failure
//                                  returned
//   followProfile()                the window's answers to the edited profile: the file
//                                  name's example, the chosen application's layout
//   keepShownSettings()            saveConfig() with the failure told to the user
//   applyAction() / closeAction()  Apply; the close box and Esc with the apply question
//   sheetWindowAction()            the answers of the window's sheets
//   endWindow() ...                closing: stores released, place and layout kept
//   open...Window()                the option windows, one at a time, in front
//   updateWindowConfig()           switching profile from the pop-up
//   zarerArorProfileChosen() ...   the Zarer Aror's profile buttons and its box
//   setLayoutValue()               (Layout) which tabs and controls a mode shows
//   updateExAppLayout()            the layout an extension application asks for
//   updateAppListPopupButton()     the application pop-up and its Settings button
//   updateCustPageListPopupButton() the paper sizes with the custom ones (the paper tab's)
//   openAppSetting()               (Extension application settings) its store exported,
//                                  its program started beside the window, watched, read back
//
// Notes
//   (1) A settings program runs beside the window: neither the window nor the tray waits
//       for it; only an in-process settings window keeps the window's controls off.
//   (2) The edited profile (m_profile) is loading while readConfig() fills it: a stored
//       value is shown as it is where a user's choice would be refused (the K6200 family);
//       once it is loaded a change is the user's, and the views' questions and notes show.
#include "lvui/LvMainWndController.h"

#include "WindowSupport.h"

#include "lvcore/ScannerModels.h"
#include "lvcore/TempFiles.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/ExtAppConfig.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/AppRegistry.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Launcher.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"
#include "lvplat/WidgetAlertPort.h"
#include "lvui/Forms.h"
#include "lvui/ProfileIcons.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace lv::ui {

namespace {

using support::picture;

// A key without a translation is shown as the key itself, so a missing string leaves readable text
// on a tab or button rather than a blank one.
QString loc(const std::string& key)
{
    return QString::fromStdString(lv::plat::localizedString(key).value_or(key));
}

// Keeps the lower 16 bits of an error code, which is the form handed to MsgAlert. 0x00010002
// becomes 2, and 0x0000FFFF becomes -1 because the result is signed.
std::int16_t low16(std::int32_t code) { return static_cast<std::int16_t>(code & 0xFFFF); }

/// An extension key is defined (its number is read into *value).
bool extKey(unsigned long id, long* value)
{
    // The number starts at 0 and is handed over even when the key is not defined, so a caller's
    // variable is overwritten in both cases. With no description open the lookup is skipped and
    // the caller gets 0. Callers must test the result before they use the number.
    long v = 0;
    const bool defined =
        NExtAppConfigMethods::IsOpen() && NExtAppConfigMethods::GetConfig(id, &v) == 0;
    if (value != nullptr) {
        *value = v;
    }
    return defined;
}

// The string counterpart of extKey(). The result of GetConfig is not looked at: with no
// description open, or when the call fills nothing in, the optional stays empty, and callers take
// that as "not defined".
std::optional<std::string> extString(unsigned long id)
{
    std::optional<std::string> s;
    if (NExtAppConfigMethods::IsOpen()) {
        NExtAppConfigMethods::GetConfig(id, &s);
    }
    return s;
}

// description keys not named in the reader's enumeration
constexpr unsigned long kExtAppSetting = 22;
constexpr unsigned long kExtBundle = 25;
constexpr unsigned long kExtBundleSetting = 26;
constexpr unsigned long kExtScanModeTab = 31;
constexpr unsigned long kExtFileFormatTab = 32;
constexpr unsigned long kExtPaperSizeTab = 33;
constexpr unsigned long kExtCompressTab = 34;
constexpr unsigned long kExtSaveFolderTab = 35;
constexpr unsigned long kExtPDFPageOcr = 16;
constexpr unsigned long kExtMarkerMode = 19;
constexpr unsigned long kExtOCRValidity = 37;

// Translates a stored colour mode into its position in the window. 2 gives 1, 4 gives 2, 3 gives
// 3, and the remaining values, 1 among them, give 0. Stored mode 4 and position 2 therefore mean
// the same thing, and the two numberings must not be mixed. Positions 1 and 3 are the ones for
// which the callers hold the file format at 1.
int colorPosition(long mode)
{
    switch (mode) {
        case 2:
            return 1;
        case 4:
            return 2;
        case 3:
            return 3;
        default:
            return 0;
    }
}

/// The settings file the window exports the whole store to for an extension's settings.
constexpr const char* kExportedStore = "jp.co.orv.Lumivane.V10L10.plist";

}  // namespace

// One array for the whole process, all zero at first. drawTabShine() moves the levels and
// paintEvent() reads them. They do not belong to a strip, so a level left when the window closes
// is still there when it opens again, until the ticks fade it.
std::array<float, kTabCount>& tabShineLevels()
{
    static std::array<float, kTabCount> levels{};
    return levels;
}

// ---- The tab strip

MainWndTabTitleView::MainWndTabTitleView(LvMainWndController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    // The order of the names is the order of the tab pages, and it is also the order of the flags
    // that setLayoutValue() hands over: application, save folder, scanning, file format, paper
    // size, compression. Moving a name without moving the page and the flag would label the wrong
    // tab. The icon files count from 1, so tab 0 takes TabItemIcon1.png.
    static const char* const names[] = {"Application", "Save",      "Scanning",
                                        "FileOption",  "PaperSize", "Compression"};
    for (int i = 0; i < kTabCount; ++i) {
        m_names[static_cast<std::size_t>(i)] = loc(names[i]);
        m_icons[static_cast<std::size_t>(i)] =
            picture("TabItemIcon" + std::to_string(i + 1) + ".png");
    }
    m_imgDivision = picture("TabItemDivisionLine.png");
    m_imgSelected = picture("SelectedCenter.png");
    m_imgUnselected = picture("UnSelectedCenter.png");
    m_imgUnselectedBack = picture("UnSelectedCenterBack.png");
    setMouseTracking(true);
}

// Takes the template's three rectangles and works out each label's width, the wider of the
// template's title and the text in the application font. With a title 60 wide, a label of 75 gets
// 75 and a label of 40 gets 60. totalWidth(), itemAt() and the painting all rest on these widths,
// so this has to run before them.
void MainWndTabTitleView::setRect(const QRect& item, const QRect& icon, const QRect& title)
{
    m_rectTabItem = item;
    m_rectTabItemIcon = icon;
    m_rectTabItemTitle = title;
    const QFontMetrics metrics(QApplication::font());
    for (std::size_t i = 0; i < m_widths.size(); ++i) {
        m_widths[i] = std::max(title.width(), metrics.horizontalAdvance(m_names[i]));
    }
}

// An index outside the strip is ignored. Switching a tab off moves neither the selection nor the
// page shown: setLayoutValue() does that itself, and paintEvent() corrects the strip's own index.
void MainWndTabTitleView::setTabItemEnable(int i, bool enable)
{
    if (i >= 0 && i < kTabCount) {
        m_enable[static_cast<std::size_t>(i)] = enable;
    }
}

// Returns the first tab that is switched on, not the one selected. It is the fallback when the
// selected tab has been switched off. If no tab is on, the answer is 0, so the result is a valid
// index in each case.
int MainWndTabTitleView::getSelectTabItemIndex() const
{
    for (int i = 0; i < kTabCount; ++i) {
        if (m_enable[static_cast<std::size_t>(i)]) {
            return i;
        }
    }
    return 0;
}

// Walks along the strip adding up label width plus the title's left margin. With a margin of 20
// and widths 60 and 80, tab 0 covers 1 to 79 and tab 1 covers 81 to 179. The comparisons are
// strict, so x = 80, on the boundary, belongs to no tab and gives -1, as does a point past the
// last tab.
int MainWndTabTitleView::itemAt(int x) const
{
    // hit-testing starts at the strip's left edge
    int start = 0;
    const int t = m_rectTabItemTitle.x();
    for (int i = 0; i < kTabCount; ++i) {
        const int end = start + m_widths[static_cast<std::size_t>(i)] + t;
        if (start < x && x < end) {
            return i;
        }
        start = end;
    }
    return -1;
}

// Picks the tab that should shine. A point above, below or left of the strip clears it at once,
// and one to the right is turned away by itemAt(). A tab that is off or already selected gives no
// shine, as a click there would change nothing.
void MainWndTabTitleView::checkIfMouseMovedIn(QPoint local)
{
    if (local.y() < 0 || local.y() > height() || local.x() < 0) {
        m_nMovedTabItemIndex = -1;
        return;
    }
    const int i = itemAt(local.x());
    m_nMovedTabItemIndex =
        i >= 0 && m_enable[static_cast<std::size_t>(i)] && i != m_nSelectedTabItemIndex ? i : -1;
}

// One step of the animation, run from onTick(). The tab under the pointer gains 0.1 and the others
// lose 0.1, so at a tick of 50 ms a full rise takes ten steps, about half a second. Several tabs
// can be fading while another one rises.
void MainWndTabTitleView::drawTabShine()
{
    bool changed = false;
    for (int i = 0; i < kTabCount; ++i) {
        float& level = tabShineLevels()[static_cast<std::size_t>(i)];
        if (i == m_nMovedTabItemIndex) {
            if (level < 1.0f) {
                level = std::min(1.0f, level + 0.1f);
                changed = true;
            }
        } else if (level > 0.01f) {
            // Fading stops at 0.01 rather than at exactly 0, because repeated float subtraction of
            // 0.1 can leave a tiny remainder. Without that margin the remainder would cause one
            // more repaint for nothing.
            level = std::max(0.0f, level - 0.1f);
            changed = true;
        }
    }
    // A repaint is asked for only when a level moved, so an idle window with the pointer elsewhere
    // costs no painting on each tick.
    if (changed) {
        update();
    }
}

// The strip's left offset plus each tab's full width, counted as the painting counts it. wakeUp()
// adds the offset once more, which leaves the same margin on the right.
int MainWndTabTitleView::totalWidth() const
{
    int total = m_rectTabItem.x();
    for (const int w : m_widths) {
        total += w + m_rectTabItemTitle.x();
    }
    return total;
}

// A click that hits an enabled tab moves the strip's selection and the page together. A click on a
// disabled tab or on a boundary leaves both as they were and merely repaints.
void MainWndTabTitleView::clickAt(int x)
{
    const int i = itemAt(x);
    if (i >= 0 && m_enable[static_cast<std::size_t>(i)]) {
        m_nSelectedTabItemIndex = i;
        m_controller.tabSwitch(i);
    }
    update();
}

void MainWndTabTitleView::mousePressEvent(QMouseEvent* event)
{
    clickAt(static_cast<int>(event->position().x()));
}

namespace {

/// A picture tinted towards the monochrome colour (0, 150/255, 1) by the shine level, twice,
/// as the two chained monochrome filters do.
QImage shined(const QImage& source, float level)
{
    // Converted to 32-bit pixels first, because the loop below treats each scan line as an array
    // of QRgb. This format does not multiply the colours by alpha, so the channels can be changed
    // one by one and alpha copied through.
    QImage out = source.convertToFormat(QImage::Format_ARGB32);
    const float r0 = 0.0f, g0 = 150.0f / 255.0f, b0 = 1.0f;
    for (int pass = 0; pass < 2; ++pass) {
        for (int y = 0; y < out.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x) {
                const QRgb p = line[x];
                const float lum =
                    (0.2125f * qRed(p) + 0.7154f * qGreen(p) + 0.0721f * qBlue(p)) / 255.0f;
                // Blends a channel with the pixel's brightness times the tint. At level 0 the
                // pixel is unchanged. At level 1 a white pixel becomes (0, 150, 255) in the first
                // pass. Its brightness is then about 0.493, so the second pass gives (0, 74, 126).
                // The brightness is taken from the pixel before it is written, so the three
                // channels share it.
                auto mix = [&](int c, float tint) {
                    const float m = lum * tint;
                    return static_cast<int>(
                        std::lround(255.0f * ((1 - level) * (c / 255.0f) + level * m)));
                };
                line[x] = qRgba(mix(qRed(p), r0), mix(qGreen(p), g0), mix(qBlue(p), b0), qAlpha(p));
            }
        }
    }
    return out;
}

// Gives the grey icon of a tab that is switched off. Red, green and blue get the same grey value
// while alpha is kept, so the icon's transparent edges still blend with the tab's background.
QImage desaturated(const QImage& source)
{
    QImage out = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int g = qGray(line[x]);
            line[x] = qRgba(g, g, g, qAlpha(line[x]));
        }
    }
    return out;
}

}  // namespace

// Paints from left to right. If the selected tab has been switched off since the last paint, the
// selection first moves to the first enabled tab. Only the index changes here, so code that
// switches tabs off has to call tabSwitch() to bring the page along.
void MainWndTabTitleView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    if (!m_enable[static_cast<std::size_t>(m_nSelectedTabItemIndex)]) {
        m_nSelectedTabItemIndex = getSelectTabItemIndex();
    }
    const int t = m_rectTabItemTitle.x();
    int x = m_rectTabItem.x();
    const int top = m_rectTabItem.y();
    const int h = m_rectTabItem.height();
    for (int i = 0; i < kTabCount; ++i) {
        const auto ui = static_cast<std::size_t>(i);
        const int w = m_widths[ui] + t;
        const QRect item(x, top, w, h);
        // Items outside the area to be repainted are skipped, but x is still advanced at the end
        // of the loop, otherwise the tabs that follow would be drawn too far left.
        if (item.intersects(event->rect())) {
            const bool enabled = m_enable[ui];
            if (i == m_nSelectedTabItemIndex) {
                p.drawImage(QRect(x, top, m_imgDivision.width(), h), m_imgDivision);
                p.drawImage(item, m_imgSelected);
                p.drawImage(QRect(x + w - m_imgDivision.width(), top, m_imgDivision.width(), h),
                            m_imgDivision);
            } else {
                p.drawImage(item, m_imgUnselected);
                p.drawImage(item, enabled ? shined(m_imgUnselectedBack, tabShineLevels()[ui])
                                          : m_imgUnselectedBack);
                // The selected tab draws a line on both of its sides, so a neighbour draws its
                // line on the side facing away from it. With tab 2 selected, tabs 0 and 1 draw
                // theirs on the left and tabs 3 to 5 on the right, and no line is drawn twice at
                // the selection.
                const int lineX = i > m_nSelectedTabItemIndex ? x + w - m_imgDivision.width() : x;
                p.drawImage(QRect(lineX, top, m_imgDivision.width(), h), m_imgDivision);
            }
            const QImage& icon = m_icons[ui];
            if (!icon.isNull()) {
                // The template's icon and title rectangles describe the first tab. Shifting them
                // by the distance from the first tab's start to this one's gives the place in each
                // further tab.
                p.drawImage(m_rectTabItemIcon.translated(x - m_rectTabItem.x(), 0),
                            enabled ? icon : desaturated(icon));
            }
            p.setPen(enabled ? Qt::black : Qt::gray);
            QRect title = m_rectTabItemTitle.translated(x - m_rectTabItem.x(), 0);
            title.setWidth(m_widths[ui]);
            p.drawText(title, Qt::AlignCenter, m_names[ui]);
        }
        x += w;
    }
}

// ---- The controller

LvMainWndController::LvMainWndController(lv::coord::MonitorPort& port)
    : LvMonitorWndController(forms()),
      m_port(port),
      m_fileNameSetWnd(std::make_unique<LvFileNameSetWndController>()),
      m_fileFormatWnd(std::make_unique<LvFileFormatOptionWndController>()),
      m_readModeWnd(std::make_unique<LvReadModeOptionWndController>()),
      m_customSizeWnd(std::make_unique<LvCustomSizeOptionWndController>()),
      m_appListWnd(std::make_unique<LvAppListWndController>()),
      m_saveSettingWnd(std::make_unique<LvSaveSettingWndController>()),
      m_managerSettingWnd(std::make_unique<LvManagerSettingWndController>()),
      m_carrierSheetWnd(std::make_unique<LvCarrierSheetWndController>())
{
    setDialogKeys(true);  // Esc: the close button (the apply question when something changed)
    // A null object accepts the notification from whichever sender posts it. The handler captures
    // this, and the controller itself is the key under which the observer is removed again.
    lv::plat::NotificationCenter::defaultCenter().addObserver(
        this, "NotificationFromSetting", nullptr,
        [this](const lv::plat::Notification&) { extAppSettingCallBack(); });
}

// The observer goes first, since a notification delivered after the destruction would call into a
// dead object. The tick is stopped for the same reason.
LvMainWndController::~LvMainWndController()
{
    lv::plat::NotificationCenter::defaultCenter().removeObserver(this);
    stopTick();
}

// The type is an atomic shared with the rest of the application and can be different at the next
// call. Code that takes several decisions from it, such as readConfig(), fetches it once into a
// local variable.
std::uint8_t LvMainWndController::deviceType() const
{
    return lv::core::appState().m_ucHardWareType.load();
}

// May be called before the window exists. The chooser is kept and wakeUp() hands it to the
// save-folder view once that is built. A later call goes straight through to the view.
void LvMainWndController::setFolderChooser(FolderChooser chooser)
{
    m_chooser = std::move(chooser);
    if (m_saveFolder) {
        m_saveFolder->setFolderChooser(m_chooser);
    }
}

// Gives null until wakeUp() has found the stacked widget, and for an index without a page.
QWidget* LvMainWndController::tabPage(int index) const
{
    return m_viewTab != nullptr ? m_viewTab->widget(index) : nullptr;
}

// Runs once, after the form is loaded, and in a fixed order: find the form's widgets, build the
// strip from its template, create the views on their pages, then connect the buttons and note the
// full size. The views need m_viewTab, and the recorded size is right only when the strip's width
// has been reserved.
void LvMainWndController::wakeUp()
{
    QWidget* w = window();
    // Without the platform's frame the window has no title bar of its own. The eventFilter()
    // function draws one and moves the window instead. Changing the flags also hides a widget,
    // which does no harm here as openWindow() shows the window at the end.
    w->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    w->setAttribute(Qt::WA_TranslucentBackground, false);
    w->installEventFilter(this);
    auto find = [w](const char* name) { return w->findChild<QWidget*>(name); };
    m_viewTab = w->findChild<QStackedWidget*>("m_viewTab");
    m_viewMainWndTitle = find("m_viewMainWndTitle");
    m_viewMainWndButton = find("m_viewMainWndButton");
    m_viewMainWndTabBack = find("m_viewMainWndTabBack");
    m_viewMainWndColorBack = find("m_viewMainWndColorBack");
    m_btnApply = w->findChild<QPushButton*>("m_btnApply");
    m_btnDetail = w->findChild<QPushButton*>("m_btnDetail");
    m_btnClose = w->findChild<QPushButton*>("m_btnClose");
    // the tabs' option buttons open their windows over this one
    const std::pair<const char*, std::int32_t (LvMainWndController::*)()> options[] = {
        {"m_btnFileName", &LvMainWndController::openFileNameSetWindow},
        {"m_btnFileFormatOption", &LvMainWndController::openFileFormatOptionWindow},
        {"m_btnReadModeOption", &LvMainWndController::openReadModeOptionWindow},
        {"m_btnCustomSizeOption", &LvMainWndController::openCustomSizeWindow},
        {"m_btnAddRemove", &LvMainWndController::openAppListWindow},
    };
    // A button the form lacks is passed over. The member-function pointer is copied into the
    // lambda because the table is local and is gone when a click arrives. The result of the open
    // call is dropped.
    for (const auto& [name, action] : options) {
        if (auto* b = w->findChild<QPushButton*>(name)) {
            QObject::connect(b, &QPushButton::clicked, this,
                             [this, f = action] { (void)(this->*f)(); });
        }
    }
    // the close box's picture, without a focus ring
    const QImage close = picture("closeWindow.png");
    if (!close.isNull()) {
        m_btnClose->setIcon(QIcon(QPixmap::fromImage(close)));
    }
    m_btnClose->setFocusPolicy(Qt::NoFocus);
    // the tab strip takes the place of its template, whose children give its rectangles
    QWidget* holder = find("m_viewMainWndTabTitle");
    m_tabStrip = new MainWndTabTitleView(*this, m_viewMainWndTabBack);
    m_tabStrip->setGeometry(holder->geometry());
    const QRect item = find("m_viewTabTitleImage")->geometry();
    const QRect icon = find("m_viewTabTitleIcon")->geometry();
    const QRect title = find("m_viewTabTitleName")->geometry();
    // The template is hidden, not deleted. It has given its rectangles and stays a child of the
    // form, so the window frees it.
    holder->hide();
    m_tabStrip->setRect(item, icon, title);
    // The background is made at least as wide as the tabs need, so long translated labels widen
    // the window when adjustSize() runs below instead of being cut off.
    m_viewMainWndTabBack->setMinimumWidth(m_tabStrip->totalWidth() + item.x());
    m_tabStrip->show();
    // This white area takes the place of the tabs while the middle of the window is folded away,
    // so it starts hidden. Windows paint a plain widget's palette colour only with automatic
    // background filling on.
    m_viewMainWndColorBack->hide();
    m_viewMainWndColorBack->setAutoFillBackground(true);
    QPalette white = m_viewMainWndColorBack->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_viewMainWndColorBack->setPalette(white);
    // chrome pictures as backgrounds
    m_viewMainWndTitle->installEventFilter(this);
    m_viewMainWndButton->installEventFilter(this);
    m_viewMainWndTabBack->installEventFilter(this);

    m_appSetting = std::make_unique<AppSettingView>(*this, tabPage(kTabApplication));
    m_scanMode = std::make_unique<ScanModeView>(*this, tabPage(kTabScanning));
    m_saveFolder = std::make_unique<SaveFolderSettingView>(*this, tabPage(kTabSaveFolder));
    // A chooser given before the window was built was only stored, so it is passed on now that the
    // view exists.
    m_saveFolder->setFolderChooser(m_chooser);
    m_fileOption = std::make_unique<FileOptionView>(*this, tabPage(kTabFileOption));
    m_paperSize = std::make_unique<PaperSizeSettingView>(*this, tabPage(kTabPaperSize));
    m_compression = std::make_unique<CompressionView>(*this, tabPage(kTabCompression));
    m_profileArea = std::make_unique<ProfileView>(*this, find("m_viewUseHopdeck"));
    followProfile();  // after the views: they show a write before the window answers it
    m_paperSize->updatePaperSizeMenuForCardMode();

    QObject::connect(m_btnApply, &QPushButton::clicked, this, [this] { applyAction(); });
    QObject::connect(m_btnClose, &QPushButton::clicked, this, [this] { closeAction(); });
    QObject::connect(m_btnDetail, &QPushButton::clicked, this, [this] { detailAction(); });
    w->adjustSize();
    m_tabStrip->resize(m_viewMainWndTabBack->width(), m_tabStrip->height());
    // The unfolded size, taken after the layout has settled. detailAction() restores it when the
    // middle is shown again and uses its width while the window is folded.
    m_sizeWindow = w->size();
    drawDetailButton(true);
}

// Serves the window and its three chrome strips. Activating the window lifts its option windows, a
// paint event draws a strip's background, and mouse events on the title bar drag the window. The
// rest goes on to the base class.
bool LvMainWndController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window() && event->type() == QEvent::WindowActivate) {
        makeChildWindowFront();
    }
    if (watched == m_viewMainWndTitle || watched == m_viewMainWndButton ||
        watched == m_viewMainWndTabBack) {
        auto* view = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint) {
            QPainter p(view);
            if (watched == m_viewMainWndTitle) {
                const QImage left = picture("MainWndTitleBackLeft.png");
                const QImage main = picture("MainWndTitleBackMain.png");
                const QImage centre = picture("MainWndTitleBackCenter.png");
                const QImage right = picture("MainWndTitleBackRight.png");
                const int h = view->height();
                p.drawImage(QRect(0, 0, left.width(), h), left);
                p.drawImage(QRect(left.width(), 0, main.width(), h), main);
                // The left and main pictures keep their own width, the right one sits at the far
                // edge and the centre picture stretches between them. In a bar 600 wide with
                // pictures of 10, 200 and 10, the centre runs from 210 for 380. A bar that is too
                // narrow gives 0 instead of a negative width.
                const int from = left.width() + main.width();
                p.drawImage(QRect(from, 0, std::max(0, view->width() - from - right.width()), h),
                            centre);
                p.drawImage(QRect(view->width() - right.width(), 0, right.width(), h), right);
            } else {
                p.drawImage(view->rect(),
                            picture(watched == m_viewMainWndButton ? "MainWndButtonBack.png"
                                                                   : "TabBack.png"));
            }
            // False lets the widget paint itself afterwards, on top of the picture just drawn.
            return false;
        }
        if (watched == m_viewMainWndTitle) {
            // the title bar moves the window; its top stays 21 points below the screen's
            if (event->type() == QEvent::MouseButtonPress) {
                // The press point is kept relative to the title bar. The bar travels with the
                // window, so the same point remains the reference for the whole drag.
                m_dragStart = static_cast<QMouseEvent*>(event)->position().toPoint();
                m_dragging = true;
                return true;
            }
            if (event->type() == QEvent::MouseMove && m_dragging) {
                if (isChildWindowOpenning()) {
                    return true;  // no move while a child window is up
                }
                const QPoint now = static_cast<QMouseEvent*>(event)->position().toPoint();
                // The window moves by the pointer's distance from the press point. Pressed at (30,
                // 10) and now at (35, 12), it moves by (5, 2), which brings the press point back
                // under the pointer.
                QPoint origin = window()->pos() - (m_dragStart - now);
                if (const QScreen* screen = QGuiApplication::primaryScreen()) {
                    // On a screen starting at y = 0 the lowest allowed value for the window's top
                    // is 21. The limit is measured on the primary screen, and a drag further up is
                    // held there while the sideways movement continues.
                    const int top = screen->geometry().y() + 21;
                    origin.setY(std::max(origin.y(), top));
                }
                window()->move(origin);
                return true;
            }
            if (event->type() == QEvent::MouseButtonRelease) {
                m_dragging = false;
                return true;
            }
        }
    }
    return LvMonitorWndController::eventFilter(watched, event);
}

// A close request from the platform is turned down each time, because closeAction() decides: it
// either closes the window itself or puts the apply question, whose answer arrives later.
bool LvMainWndController::windowShouldClose()
{
    closeAction();
    return false;
}

// The picture and the label describe the present state: unfolded shows the "hide" text, folded the
// "detail" text. Before the window is built there is no button and nothing happens. A missing
// picture leaves the button with its text alone.
void LvMainWndController::drawDetailButton(bool full)
{
    if (m_btnDetail == nullptr) {
        return;
    }
    const QImage image = picture(full ? "detail_on.png" : "detail_off.png");
    m_btnDetail->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
    m_btnDetail->setText(loc(full ? "BtnHideLable" : "BtnDetailLable"));
}

// Opens the store, loads or reuses the form, fills the views and only then shows the window, so
// half-filled controls are not seen. If the form or the reading fails, the store is closed again
// before the user is told.
std::int32_t LvMainWndController::openWindow()
{
    m_profile.setLoaded(false);
    auto& app = lv::core::appState();
    // The Zarer Aror state on entry. A switch of mode takes effect at once, before Apply, so this
    // is what the "do not apply" answer goes back to. applyAction() renews it.
    m_bOldHopdeckMode = app.m_bHopdeck.load() != 0;
    m_nOldHopdeckMode = app.m_iHopdeck.load();
    (void)AddExtAppList();
    if (NConfigMethods::OpenConfig(deviceType()) != 0) {
        MsgAlert("Open configuration failed!", "General Error Occured!", 0);
        return lv::plat::kWndGeneralFailure;
    }
    addNoteApplicationProfiles();
    // a resolution chosen before the scanner's first connection is reset now, not when the
    // scanner is first seen with the window open
    m_port.resetResolutions();
    // Asked before open(), which creates the window. Afterwards a first load could no longer be
    // told from a later one, and wakeUp() would be skipped or run twice.
    const bool firstLoad = window() == nullptr;
    std::int32_t r = open("MainWindow");
    if (r == 0) {
        if (firstLoad) {
            wakeUp();
        }
        // No application counts as shown yet. updateExAppLayout() compares with this number, so an
        // extension application left from the last opening must not be taken for the one whose
        // layout is now in force.
        m_iCurrentAppID = 0;
        // The menus are fitted to the connected scanner before readConfig() chooses entries in
        // them.
        updateForDeviceChange();
        repositionWindow(nullptr);
        r = readConfig();
    }
    if (r != 0) {
        NConfigMethods::CloseConfig();
        MsgAlert("Setting Window Failed to Open!", "System Error Occured!", low16(r));
        return r;
    }
    // Filling the views can report changes. What is shown now equals the store, so nothing waits
    // to be applied.
    enableApplyButton(false);
    window()->show();
    m_bIsWindowOpened = 1;
    startTick(std::chrono::milliseconds(50));  // the tab strip's shine
    return 0;
}

// The pointer is polled at each tick instead of through mouse events, so the shine also ends when
// the pointer leaves quickly. While a child window is up the shining tab is not chosen anew, but
// levels that are moving still run to their end. A folded window has no visible strip and skips
// both.
void LvMainWndController::onTick()
{
    if (!isWindowOpenning() || m_tabStrip == nullptr) {
        return;
    }
    if (!m_bMidViewIsHided) {
        if (!isChildWindowOpenning()) {
            m_tabStrip->checkIfMouseMovedIn(m_tabStrip->mapFromGlobal(QCursor::pos()));
        }
        m_tabStrip->drawTabShine();
    }
}

// The title bar's drag, the tab shine and the profile commands all ask this before they act. It
// gathers the option windows, the windows the views opened themselves, the profile-limit message,
// an extension's settings window in this process and the window's own sheet.
bool LvMainWndController::isChildWindowOpenning()
{
    // An extension's settings window of our own counts; its settings program, a process of
    // its own, never holds this window or the tray.
    if (!m_appSetting) {
        // Before wakeUp() there are no views to ask, so only the two windows that do not depend on
        // them are looked at.
        return extAppSettingWindowUp() || (m_SheetWindow && m_SheetWindow->isWindowOpenning());
    }
    bool option = false;
    for (LvOptionWndController* c : optionWindows()) {
        option = option || c->isWindowOpenning();
    }
    return option || m_appSetting->isChildWindowOpenning() || m_scanMode->isChildWindowOpenning() ||
           m_saveFolder->isChildWindowOpenning() || m_fileOption->isChildWindowOpenning() ||
           m_paperSize->isChildWindowOpenning() || m_profileArea->isChildWindowOpenning() ||
           m_bProfileLimitMessage || extAppSettingWindowUp() ||
           (m_SheetWindow && m_SheetWindow->isWindowOpenning());
}

// Refits the views to the scanner type. It may be called while the form has not been built, and
// then does nothing: openWindow() calls it again once the views exist.
void LvMainWndController::updateForDeviceChange()
{
    if (!m_scanMode) {
        return;
    }
    const std::uint8_t t = deviceType();
    m_scanMode->updateScanSideMenu();
    m_scanMode->updateContinueScanButtonStatus(lv::models::modelRow(t).handFed);
    m_paperSize->updateControlStatusForDeviceChange();
    if (hasCarrierSheetPlugin()) {
        // another scanner type while the carrier-sheet window is open: its pictures follow
        LvCarrierSheetWndController& w = *m_carrierSheetWnd;
        if (w.isWindowOpenning() && w.deviceType() != t) {
            w.setDeviceType(t);
            w.updateA3Pics();
        }
    }
    m_fileOption->updateForDeviceChange();
}

// Fills the views and the edited profile from the store. The order matters: first the limits of an
// earlier layout are lifted, then the values go in, then the layout is laid over them. A required
// value that is missing or 0 ends the reading with kWndResourceMissing. On such a return the
// profile stays marked as not loaded.
std::int32_t LvMainWndController::readConfig()
{
    m_profile.setLoaded(false);
    m_profile.setLoading(true);
    // A guard object: its destructor clears the loading mark on each return below, the early ones
    // included. Without it a failed reading would leave later choices of the user treated as
    // stored values.
    struct Reading
    {
        EditedProfile& profile;
        ~Reading() { profile.setLoading(false); }
    } reading{m_profile};
    const std::uint8_t t = deviceType();
    const auto& app = lv::core::appState();
    m_scanMode->updateMenuItemStatusForCardMode(false);
    m_saveFolder->updateControlStatusForCardMode(false);
    m_paperSize->updateControlStatusForCardMode(false);
    m_compression->liftQTbl();

    // Profiles: the menu of names, the chosen one, the Zarer Aror mode and its button
    std::vector<std::string> names;
    std::vector<QImage> icons;
    for (long k = 0; k < NConfigMethods::GetConfigSettingCount(); ++k) {
        std::optional<std::string> name;
        (void)NConfigMethods::GetConfigAtIndex(k, kCfgSettingName, &name);
        // A profile without a name still gets an entry, so a position in the menu remains equal to
        // the profile's index in the store.
        names.push_back(name.value_or(std::string()));
        icons.push_back(profileIcon(k, kProfileIconSide));
    }
    m_profileArea->setScanSettingButtonMenu(names, icons);
    long index = 0;
    (void)NConfigMethods::GetConfigSettingIndex(&index);
    m_profileArea->setScanningSettings(static_cast<int>(index));
    m_profileArea->updateProfileList();
    const bool zarerAror = app.m_bHopdeck.load() == 1;
    m_profileArea->setHopdeckMode(zarerAror);
    m_profileArea->setQMSelectedButton(app.m_iHopdeck.load());
    // Tab: the one shown last
    long tab = 0;
    (void)NConfigMethods::GetConfig(kCfgTabID, &tab);
    // Tabs are stored counting from 1. A stored 1 becomes 2 in this mode, which is the save-folder
    // tab.
    if (zarerAror && tab == 1) {
        tab = 2;  // the application tab is off in Zarer Aror mode
    }
    // Turns the stored number into an index: 3 gives 2. A value outside 1 to the number of tabs,
    // such as 0 or 9, gives the first tab.
    const int selected = tab >= 1 && tab <= kTabCount ? static_cast<int>(tab) - 1 : 0;
    m_tabStrip->selectTabItemIndex(selected);
    tabSwitch(selected);
    m_tabStrip->update();
    // Save folder and file names
    std::optional<std::string> folder;
    if (NConfigMethods::GetConfig(kCfgSaveFolder, &folder) != 0 || !folder) {
        return lv::plat::kWndResourceMissing;
    }
    m_saveFolder->setSaveFolder(*folder);
    std::optional<std::string> head;
    (void)NConfigMethods::GetConfig(kCfgFileNameHead, &head);
    m_profile.setFileNameHead(head.value_or(std::string()));
    m_profile.setValue(ProfileField::FileIndexDigits, configValue(kCfgFileIndexDigits));
    m_profile.setValue(ProfileField::FileNamingMethod, configValue(kCfgFileNamingMethod));
    // Scanning: resolution, colour, sides, continue-scan and the read-mode options
    const long resolutions = configValue(kCfgResolutions);
    // 0 stands for a value that is not there, here and for the colour, the side, the file format
    // and the compression below.
    if (resolutions == 0) {
        return lv::plat::kWndResourceMissing;
    }
    m_scanMode->setResolutions(resolutions >= 1 && resolutions <= 4 ? static_cast<int>(resolutions)
                                                                    : 0);
    const long colour = configValue(kCfgColorMode);
    if (colour == 0) {
        return lv::plat::kWndResourceMissing;
    }
    m_scanMode->setColorMode(colorPosition(colour));
    const long side = configValue(kCfgButtonDefination);
    if (side == 0) {
        return lv::plat::kWndResourceMissing;
    }
    m_scanMode->setButtonDefination(static_cast<int>(side) - 1);
    const long a = configValue(kCfgContinueScan);
    const long b = configValue(kCfgContinueScanForK6200);
    // Two stored switches share one field: bit 0 is the general one, bit 1 the one for the K6200
    // family. Stored 1 and 1 give 3, stored 0 and 1 give 2. saveConfig() takes the bits apart
    // again, so the switch that this scanner does not show survives a save.
    m_profile.setValue(ProfileField::ContinueScan, (a & ~2L) | (b << 1));
    // The control shows one of the two switches, chosen by whether the connected model is fed by
    // hand.
    m_scanMode->setContinueScan(static_cast<int>(lv::models::modelRow(t).handFed ? b : a));
    const std::pair<ProfileField, unsigned long> readMode[] = {
        {ProfileField::MMR2, kCfgMMR2},
        {ProfileField::DocumentMode, kCfgDocumentMode},
        {ProfileField::SkipBlankPage, kCfgSkipBlankPage},
        {ProfileField::KatamukiHosei, kCfgKatamukiHosei},
        {ProfileField::MukiHosei, kCfgMukiHosei}};
    for (const auto& [field, id] : readMode) {
        m_profile.setValue(field, configValue(id));
    }
    // File options: searchable PDF, marker OCR, format and file splitting
    m_fileOption->setIsDoSearchablePDF(static_cast<int>(configValue(kCfgPDFSearchable)));
    // The stored number and the button's position run in opposite directions: a stored 0 selects
    // position 1, and other values select position 0. The marker mode below is turned round in the
    // same way.
    m_fileOption->setSearchablePDFMode(configValue(kCfgPDFPageOcr) == 0 ? 1 : 0);
    m_fileOption->setIsDoMarkerOCR(static_cast<int>(configValue(kCfgDoMarkerOCR)));
    m_fileOption->setMarkerOCRMode(configValue(kCfgMarkerMode) == 0 ? 1 : 0);
    m_fileOption->setOcrLanguage(m_fileOption->getLangPopUpButtonValueFromConfig(
        static_cast<int>(configValue(kCfgPDFLagOcr))));
    m_fileOption->updateMarkerOCREnabled();
    long format = configValue(kCfgFileFormat);
    if (format == 0) {
        return lv::plat::kWndResourceMissing;
    }
    // The colour mode has to be set before this line, since it decides which formats are possible.
    // The position shown is one less than the stored format, so format 1 is position 0.
    const int mode = m_scanMode->currentColorMode();
    if (mode == 1 || mode == 3) {
        format = 1;  // automatic and black and white scan to PDF
    }
    m_fileOption->setFileFormat(static_cast<int>(format) - 1);
    m_profile.setValue(ProfileField::FileSplit, configValue(kCfgFileSplit));
    m_profile.setValue(ProfileField::SplitPageNumber, configValue(kCfgSplitPageNumber));
    // Compression
    const long qtbl = configValue(kCfgQTbl);
    if (qtbl == 0) {
        return lv::plat::kWndResourceMissing;
    }
    m_compression->setQTbl(static_cast<int>(qtbl));
    // Application and paper size
    updateAppListPopupButton(static_cast<int>(
        NConfigMethods::GetAppListPopupButtonIndex(configValue(kCfgApplicationID))));
    // Code 11 in the store means "custom", with the size's id kept under a second key. In the
    // window, custom sizes follow as 11 plus their place in the list, so the third one is 14. An
    // id that is no longer in the list falls back to code 1.
    long code = configValue(kCfgPageSizeCode);
    if (code == 11) {
        const long n =
            NConfigMethods::GetCustomPageSizeIndexByID(configValue(kCfgCustomPagesizeCode));
        code = n >= 1 && n <= NConfigMethods::GetCustomPagesCount() ? 11 + n : 1;
    }
    updateCustPageListPopupButton(static_cast<int>(code));
    // Carrier sheet and mixed sizes
    m_profile.setValue(ProfileField::CSProcessMode, configValue(kCfgCSProcessMode));
    m_profile.setValue(ProfileField::CSPageSizeCode, configValue(kCfgCSPageSizeCode));
    m_profile.setValue(ProfileField::CSCustomPagesizeCode, configValue(kCfgCSCustomPagesizeCode));
    if (lv::models::mixedPaperSizes(t)) {
        const long ma = configValue(kCfgMixedPaperSizeScan);
        const long mb = configValue(kCfgMixedPaperSizeScanWithMultifeed);
        // Two settings are packed into one number: bit 0 for the first, bits 2 and 3 for the
        // second. Stored 1 and 2 give 1 + 8 = 9, and saveConfig() gets back 9 & 3 = 1 and (9 >> 2)
        // & 3 = 2.
        const int bits = (ma == 1 ? 1 : 0) | (mb == 1 ? 4 : mb == 2 ? 8 : 0);
        m_profile.setValue(ProfileField::MixedPaperSizeScan, bits);
        int value = 0;
        if (lv::models::mixedSizesWithMultifeed(t)) {
            // The position shown for a model that combines mixed sizes with multifeed: a stored 1
            // is position 0, a 2 is position 2, and anything else is position 1.
            value = mb == 1 ? 0 : mb == 2 ? 2 : 1;
        } else {
            value = ma == 1 ? 0 : 1;
        }
        // The packed number is written again after each call to the view. Whatever the view leaves
        // in the field while it shows a position, the field ends with the stored pair, including
        // the half this model does not show.
        m_paperSize->setMixedPaperSizeScan(0);
        m_profile.setValue(ProfileField::MixedPaperSizeScan, bits);
        m_paperSize->setMixedPaperSizeScan(value);
        m_profile.setValue(ProfileField::MixedPaperSizeScan, bits);
    }
    // Layout: the Zarer Aror's or the extension application's
    if (zarerAror) {
        (void)setLayoutValue(kLayoutZarerAror);
    } else {
        const std::int32_t lr = updateExAppLayout();
        // Only a missing resource stops the reading. When an extension application could not be
        // read, updateExAppLayout() has already gone back to no application, and the window can
        // open with that.
        if (lr == lv::plat::kWndResourceMissing) {
            return lr;
        }
    }
    // Carrier sheet's A3 item and the file name example
    m_paperSize->setBEnableA3(hasCarrierSheetPlugin());
    m_paperSize->setBHiddenA3(!lv::models::carrierSheetA3(t));
    updateFileName();
    // First placement: where the window was last
    if (!window()->isVisible()) {
        // Done for a hidden window only. readConfig() also runs when the profile changes in an
        // open window, and the window must not jump then.
        placeFromSettings();
    }
    // Newest custom size id: new custom sizes are numbered after it
    m_port.customPageSizesRead(static_cast<std::int32_t>(
        NConfigMethods::GetCustomPageSizeIDByIndex(NConfigMethods::GetCustomPagesCount())));
    // Set last, after the layout: from here on a change counts as the user's. Set earlier, filling
    // the controls would trigger the answers meant for user choices, such as moving a Zarer Aror
    // preset to button 1.
    m_profile.setLoaded(true);
    return 0;
}

// Folds the window first when it was folded last time, because the check below needs the size it
// will really have. The stored place is used only if the whole window fits on the primary screen.
// With a screen 1280 wide and a window 600 wide, a left edge of 700 would end at 1300, so the
// default place is taken.
void LvMainWndController::placeFromSettings()
{
    if (configValue(kCfgShowContentView, 1) == 0 && !m_bMidViewIsHided) {
        detailAction();
    }
    // The default of -1 makes a place that was not stored fail the test below and lead to the
    // default position.
    const long left = configValue(kCfgSettingWindowLeft, -1);
    const long top = configValue(kCfgSettingWindowTop, -1);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        placeWindow(QPoint(static_cast<int>(left), static_cast<int>(top)));
        return;
    }
    const QRect s = screen->geometry();
    const QSize size = window()->frameGeometry().size();
    if (left >= 0 && top >= 0 && left + size.width() <= s.width() &&
        top + size.height() <= s.height()) {
        placeWindow(QPoint(static_cast<int>(left), static_cast<int>(top)));
    } else {
        repositionWindow(nullptr);
    }
}

// Puts the shown values into the open store. Making them last is a separate SaveConfig() call,
// left to applyAction() and saveAndCloseWindow(). Values an extension application imposes are left
// out, so the profile keeps its own. Without a built window there is nothing to write and the
// result is 0.
std::int32_t LvMainWndController::saveConfig()
{
    if (!m_tabStrip) {
        return 0;
    }
    // the first store call that fails is the result: the callers tell the user
    std::int32_t failure = 0;
    // Remembers the first error but does not stop, so the values after a failed one are still
    // written.
    const auto keep = [&failure](std::int32_t r) {
        if (failure == 0 && r != 0) {
            failure = r;
        }
    };
    auto& app = lv::core::appState();
    keep(NConfigMethods::SetConfig(kCfgTabID,
                                   static_cast<long>(m_tabStrip->selectedTabItemIndex() + 1)));
    const bool zarerAror = app.m_bHopdeck.load() == 1;
    if (zarerAror && m_profileArea->selectedButton() != 1) {
        return failure;  // a preset is shown: only the tab is kept
    }
    // Here button 1 is selected while the application still runs another preset, so the user
    // changed something in it. The preset is copied to the custom one before the mode moves to 1.
    // The order is needed because the copy reads the preset's number from the mode, and the values
    // that follow are then stored after the switch.
    if (zarerAror && m_profileArea->selectedButton() != app.m_iHopdeck.load()) {
        keep(NConfigMethods::SetQMPredefToQMCustom(
            static_cast<unsigned long>(app.m_iHopdeck.load())));
        m_port.setZarerAror(true, 1);
    }
    const int p = m_appSetting->applicationID();
    if (p == 0) {
        keep(NConfigMethods::SetConfig(kCfgNonViewer, 1L));
        keep(NConfigMethods::SetConfig(kCfgApplicationID, 0L));
    } else {
        // The pop-up's position is turned into a lasting application id. An id of 0 means that
        // none was found, and it is stored like the choice of no application.
        const long id = getAppIDFromListPopupButtonIndex(p);
        keep(NConfigMethods::SetConfig(kCfgNonViewer, id == 0 ? 1L : 0L));
        keep(NConfigMethods::SetConfig(kCfgApplicationID, id));
    }
    // Reads back the settings files that openAppSetting() wrote for extension applications. The
    // records are cleared afterwards, so each file is taken over once and the next opening of an
    // application's settings writes a new one.
    for (const ExtAppSettingRecord& r : m_arrExtAppSettingIndex) {
        keep(NConfigMethods::ReadExtAppSettingList(r.settingFile.c_str(), r.bundle.c_str()));
    }
    m_arrExtAppSettingIndex.clear();
    const bool ext = IsExtensionApp(p + 1);
    // When the description names a folder, the one on view is the application's. It is not
    // written, so the profile's own folder remains.
    if (!(ext && extKey(kDescSaveFolder, nullptr)) && m_profile.saveFolder()) {
        keep(NConfigMethods::SetConfig(kCfgSaveFolder, *m_profile.saveFolder()));
    }
    const auto value = [this](ProfileField f) { return m_profile.value(f); };
    keep(NConfigMethods::SetConfig(kCfgFileNameHead, m_profile.fileNameHead()));
    const long continueScan = value(ProfileField::ContinueScan);
    const std::pair<unsigned long, long> values[] = {
        {kCfgFileIndexDigits, value(ProfileField::FileIndexDigits)},
        {kCfgFileNamingMethod, value(ProfileField::FileNamingMethod)},
        {kCfgResolutions, value(ProfileField::Resolutions)},
        {kCfgColorMode, value(ProfileField::ColorMode)},
        {kCfgButtonDefination, value(ProfileField::ButtonDefination)},
        {kCfgContinueScan, continueScan & 1},
        {kCfgContinueScanForK6200, (continueScan >> 1) & 1},
        {kCfgMMR2, value(ProfileField::MMR2)},
        {kCfgDocumentMode, value(ProfileField::DocumentMode)},
        {kCfgSkipBlankPage, value(ProfileField::SkipBlankPage)},
        {kCfgKatamukiHosei, value(ProfileField::KatamukiHosei)},
        {kCfgMukiHosei, value(ProfileField::MukiHosei)},
        {kCfgFileFormat, value(ProfileField::FileFormat)}};
    for (const auto& [id, v] : values) {
        keep(NConfigMethods::SetConfig(id, v));
    }
    const std::pair<unsigned long, std::pair<unsigned long, ProfileField>> options[] = {
        {kCfgPDFSearchable, {kDescPDFSearchable, ProfileField::PDFSearchable}},
        {kCfgPDFPageOcr, {kExtPDFPageOcr, ProfileField::PDFPageOcr}},
        {kCfgDoMarkerOCR, {kDescExtDoMarkerOCR, ProfileField::DoMarkerOCR}},
        {kCfgMarkerMode, {kExtMarkerMode, ProfileField::MarkerMode}},
        {kCfgPDFLagOcr, {kDescPDFLagOcr, ProfileField::PDFLagOcr}},
    };
    // The same rule for the OCR options: one that the chosen extension application defines keeps
    // its stored value.
    for (const auto& [id, from] : options) {
        if (!(ext && extKey(from.first, nullptr))) {
            keep(NConfigMethods::SetConfig(id, value(from.second)));
        }
    }
    keep(NConfigMethods::SetConfig(kCfgFileSplit, value(ProfileField::FileSplit)));
    keep(NConfigMethods::SetConfig(kCfgSplitPageNumber, value(ProfileField::SplitPageNumber)));
    const long code = value(ProfileField::PageSizeCode);
    // The reverse of the reading. Code 4 is stored as 4 with custom id 0, and code 14 is stored as
    // 11 with the id of the third custom size. The id is stored because places in the list shift
    // when a size is removed.
    if (code < 11) {
        keep(NConfigMethods::SetConfig(kCfgPageSizeCode, code));
        keep(NConfigMethods::SetConfig(kCfgCustomPagesizeCode, 0L));
    } else {
        keep(NConfigMethods::SetConfig(kCfgPageSizeCode, 11L));
        keep(NConfigMethods::SetConfig(kCfgCustomPagesizeCode,
                                       NConfigMethods::GetCustomPageSizeIDByIndex(code - 11)));
    }
    const std::pair<unsigned long, ProfileField> carrier[] = {
        {kCfgCSProcessMode, ProfileField::CSProcessMode},
        {kCfgCSPageSizeCode, ProfileField::CSPageSizeCode},
        {kCfgCSCustomPagesizeCode, ProfileField::CSCustomPagesizeCode}};
    for (const auto& [id, field] : carrier) {
        keep(NConfigMethods::SetConfig(id, value(field)));
    }
    const long mixed = value(ProfileField::MixedPaperSizeScan);
    keep(NConfigMethods::SetConfig(kCfgMixedPaperSizeScan, mixed & 3));
    keep(NConfigMethods::SetConfig(kCfgMixedPaperSizeScanWithMultifeed, (mixed >> 2) & 3));
    keep(NConfigMethods::SetConfig(kCfgQTbl, value(ProfileField::QTbl)));
    return failure;
}

// The button's enabled state is also the window's record of unsaved changes: closeAction() reads
// it to decide whether to ask. m_bSettingsApplied is kept as its opposite.
void LvMainWndController::enableApplyButton(bool enable)
{
    if (m_btnApply != nullptr) {
        m_btnApply->setEnabled(enable);
    }
    m_bSettingsApplied = !enable;
}

// A user change made while a Zarer Aror preset is selected moves the selection to button 1. The
// running mode still holds the preset's number then, and that difference is what makes
// saveConfig() copy the preset first. During loading the selection stays, as stored values are not
// changes.
void LvMainWndController::reportChange()
{
    const auto& app = lv::core::appState();
    if (app.m_bHopdeck.load() == 1 && app.m_iHopdeck.load() != 1 && m_profile.loaded()) {
        m_profileArea->setQMSelectedButton(1);
    }
    enableApplyButton(true);
}

// The callers use the result to hold back: switching profile, opening the manager and choosing a
// Zarer Aror button all stop when the values on view could not be stored.
std::int32_t LvMainWndController::keepShownSettings()
{
    const std::int32_t r = saveConfig();
    if (r != 0) {
        MsgAlert("Configuration saving failed!", "General Error!", low16(r));
    }
    return r;
}

void LvMainWndController::applyAction()
{
    enableApplyButton(false);
    std::int32_t r = keepShownSettings();
    m_bSettingsApplied = true;
    const auto& app = lv::core::appState();
    // Read after the saving, because saveConfig() can itself move the mode from a preset to 1.
    // From here on the "do not apply" answer goes back to this state.
    m_bOldHopdeckMode = app.m_bHopdeck.load() != 0;
    m_nOldHopdeckMode = app.m_iHopdeck.load();
    if (r == 0) {
        r = NConfigMethods::SaveConfig();
        if (r != 0) {
            MsgAlert("Configuration saving failed!", "General Error!", low16(r));
        }
    }
    if (r != 0) {
        enableApplyButton(true);  // nothing was kept: the changes still wait
    }
}

// With nothing waiting the window closes at once. Otherwise a sheet asks, this function returns,
// and the answer reaches sheetWindowAction() with the number 6 given here. If the sheet cannot be
// made, the window stays open and the changes are kept.
void LvMainWndController::closeAction()
{
    if (m_btnApply == nullptr || !m_btnApply->isEnabled()) {
        closeWindow();
        return;
    }
    m_SheetWindow = std::make_unique<lv::plat::LvSheetWndController>(this);
    if (m_SheetWindow->openWindow(6) != 0 && m_SheetWindow->window() == nullptr) {
        m_SheetWindow.reset();
        return;
    }
    m_SheetWindow->setText(loc("ApplySettingsMsg").toStdString(), std::string());
    m_SheetWindow->setButton(2, lv::plat::kSheetNotApply, true, false, false);
    m_SheetWindow->setButton(1, lv::plat::kSheetCancel, true, false, true);
    m_SheetWindow->setButton(0, lv::plat::kSheetApply, true, true, false);
    m_SheetWindow->showWindow(window());
}

void LvMainWndController::showMessageSheet(const std::string& key)
{
    lv::ui::showMessageSheet(m_SheetWindow, this, key, window());
}

void LvMainWndController::sheetWindowAction(lv::plat::LvSheetWndController* sender, int button,
                                            std::uint32_t sheetWindowID)
{
    m_port.refreshDockIcon();
    if (sender != nullptr) {
        sender->endSheet();
    }
    // The call comes from the sheet itself, so destroying it right here would remove an object
    // whose code is still running.
    releaseSheetLater(m_SheetWindow);
    // Other sheets, such as plain messages, need nothing beyond being put away. For the apply
    // question, button 1 (cancel) matches neither branch below, and the window stays as it was.
    if (sheetWindowID != 6) {
        return;
    }
    if (button == 0) {
        saveAndCloseWindow();
    } else if (button == 2) {
        // The mode goes back before the window closes. The other edits need no undoing, since they
        // are dropped together with the edited profile.
        m_port.setZarerAror(m_bOldHopdeckMode, m_nOldHopdeckMode);
        closeWindow();
    }
}

void LvMainWndController::closeStores()
{
    NConfigMethods::CloseConfig();
    NExtAppConfigMethods::CloseConfig();
}

// The end shared by saving and not saving. The option windows close first, then the tick stops and
// the window hides, and only after that are the stores released. The port is told last, when the
// window already counts as closed. The place and layout must be written before this call, while
// the store is open.
void LvMainWndController::endWindow()
{
    // option windows do not outlive the settings window they edit
    for (LvOptionWndController* c : optionWindows()) {
        if (c->isWindowOpenning()) {
            c->closeWindow();
        }
    }
    stopTick();
    m_bIsWindowOpened = 0;
    if (window() != nullptr) {
        window()->hide();
    }
    closeStores();
    m_bCarrierSheetLoaded = false;
    m_profile.setLoaded(false);
    m_port.windowClosed(lv::coord::WindowId::Settings);
}

// The window closes even if the saving failed: the user has been told by then. SaveConfig() is
// reached only when all the values went into the store.
void LvMainWndController::saveAndCloseWindow()
{
    if (!isWindowOpenning()) {
        return;
    }
    if (keepShownSettings() == 0) {
        if (const std::int32_t r = NConfigMethods::SaveConfig(); r != 0) {
            MsgAlert("Configuration saving failed!", "General Error!", low16(r));
        }
    }
    storePlaceAndLayout();  // every way out keeps where the window was and how it looked
    endWindow();
}

void LvMainWndController::storePlaceAndLayout()
{
    // Each of the three keys is passed to SaveConfig() by itself. This runs for a close without
    // applying as well, where the profile's other values are not asked to be saved.
    const QPoint origin = window()->frameGeometry().topLeft();
    (void)NConfigMethods::SetConfig(kCfgSettingWindowLeft, static_cast<long>(origin.x()));
    (void)NConfigMethods::SaveConfig(kCfgSettingWindowLeft);
    (void)NConfigMethods::SetConfig(kCfgSettingWindowTop, static_cast<long>(origin.y()));
    (void)NConfigMethods::SaveConfig(kCfgSettingWindowTop);
    (void)NConfigMethods::SetConfig(kCfgShowContentView, m_bMidViewIsHided ? 0L : 1L);
    (void)NConfigMethods::SaveConfig(kCfgShowContentView);
}

// As with the openers below, a second click while the window is up is answered with 0 and opens
// nothing.
std::int32_t LvMainWndController::openFileNameSetWindow()
{
    if (m_fileNameSetWnd->isWindowOpenning()) {
        return 0;
    }
    return m_fileNameSetWnd->openWindow(this, m_fileOption->currentFormat());
}

std::int32_t LvMainWndController::openFileFormatOptionWindow()
{
    if (m_fileFormatWnd->isWindowOpenning()) {
        return 0;
    }
    return m_fileFormatWnd->openWindow(this);
}

std::int32_t LvMainWndController::openReadModeOptionWindow()
{
    if (m_readModeWnd->isWindowOpenning()) {
        return 0;
    }
    return m_readModeWnd->openWindow(this,
                                     static_cast<std::uint32_t>(m_scanMode->currentColorMode()));
}

std::int32_t LvMainWndController::openCustomSizeWindow()
{
    if (m_customSizeWnd->isWindowOpenning()) {
        return 0;
    }
    return m_customSizeWnd->openWindow(
        this, static_cast<std::uint8_t>(m_profile.value(ProfileField::PageSizeCode)));
}

std::int32_t LvMainWndController::openAppListWindow()
{
    if (m_appListWnd->isWindowOpenning()) {
        return 0;
    }
    return m_appListWnd->openWindow(this,
                                    static_cast<std::uint8_t>(m_appSetting->applicationID() + 1));
}

// Up to 19 profiles the name window opens. At 20 a message appears instead. The pop-up is
// refreshed on both ways, and nothing happens while another child window is up.
void LvMainWndController::addProfileAction()
{
    if (isChildWindowOpenning()) {
        return;
    }
    if (NConfigMethods::GetConfigSettingCount() < 20) {
        m_profileArea->updateProfileList();
        (void)m_saveSettingWnd->openWindow(
            this, static_cast<std::int16_t>(m_profileArea->scanningSettings()));
        return;
    }
    // while the message is up the window counts a child window, so the scanner's button
    // neither saves nor closes it under the message
    m_bProfileLimitMessage = true;
    m_profileArea->updateProfileList();
    (void)MsgNotify(loc("OrvLvMon").toStdString(),
                    lv::plat::fillFormat(loc("AddMaxSettings").toStdString(), {"20"}));
    makeWindowFront();
    m_bProfileLimitMessage = false;
}

void LvMainWndController::profileManageAction()
{
    if (isChildWindowOpenning()) {
        return;
    }
    if (keepShownSettings() != 0) {
        m_profileArea->updateProfileList();
        return;  // the manager would work on values the window could not hand over
    }
    m_profileArea->updateProfileList();
    (void)m_managerSettingWnd->openWnd(this);
}

// Stores what is on view under the button being left, then switches the mode to k and reads that
// button's values. If the storing fails, the selection is set back and the mode stays.
void LvMainWndController::zarerArorProfileChosen(int k)
{
    if (keepShownSettings() != 0) {
        m_profileArea->setQMSelectedButton(m_profileArea->selectedButton());
        return;
    }
    const auto& app = lv::core::appState();
    // Asked after the storing, which can itself move the mode to 1. Both the selection and the
    // running mode have to be k already. If just one of them is, the values still have to be read.
    if (m_profileArea->selectedButton() == k && app.m_iHopdeck.load() == k) {
        m_profileArea->setQMSelectedButton(k);
        return;
    }
    m_port.setZarerAror(app.m_bHopdeck.load() != 0, k);
    m_profileArea->setQMSelectedButton(k);
    if (m_profile.loaded()) {
        enableApplyButton(true);
        (void)readConfig();
    }
}

void LvMainWndController::zarerArorSwitched(bool on)
{
    const auto& app = lv::core::appState();
    // The mode needs a preset number before anything is stored or switched. A 0 is replaced by 1
    // with the on/off state left as it is.
    if (app.m_iHopdeck.load() == 0) {
        m_port.setZarerAror(app.m_bHopdeck.load() != 0, 1);
    }
    (void)keepShownSettings();  // a failure is told; the mode still switches
    (void)setLayoutValue(kLayoutProfile);
    enableApplyButton(true);
    // The earlier layout was lifted above while the old mode was still in force. readConfig() then
    // sets up the layout that belongs to the new mode.
    m_port.setZarerAror(on, app.m_iHopdeck.load());
    (void)readConfig();
}

void LvMainWndController::makeChildWindowFront()
{
    bool child = false;
    for (LvOptionWndController* c : optionWindows()) {
        if (c->isWindowOpenning()) {
            c->makeWindowFront();
            child = true;
        }
    }
    // else an extension application's settings window of this process comes forward
    if (!child && extAppSettingWindowUp()) {
        lv::plat::bringToFront(m_pExtAppSettingWindow.data());
    }
}

// The pointers are borrowed from members and live as long as the controller.
// isChildWindowOpenning(), makeChildWindowFront() and endWindow() all walk this list, so a new
// option window has to be added here to be counted, raised and closed with the others.
std::vector<LvOptionWndController*> LvMainWndController::optionWindows() const
{
    // the add windows first: a child closes before its list
    return {&m_customSizeWnd->addWindow(),
            &m_appListWnd->addWindow(),
            m_fileNameSetWnd.get(),
            m_fileFormatWnd.get(),
            m_readModeWnd.get(),
            m_customSizeWnd.get(),
            m_appListWnd.get(),
            m_saveSettingWnd.get(),
            m_managerSettingWnd.get(),
            &m_carrierSheetWnd->customSizeWindow().addWindow(),
            &m_carrierSheetWnd->customSizeWindow(),
            m_carrierSheetWnd.get()};
}

std::int32_t LvMainWndController::openCarrierSheetWindow(PaperSizeSettingView& view)
{
    const std::int32_t r = m_carrierSheetWnd->openCarrierSheetWindow(deviceType(), &view, this);
    // Any result other than -50 marks the carrier sheet as loaded. The mark is taken back when the
    // window closes or another profile is chosen.
    if (r != -50) {
        m_bCarrierSheetLoaded = true;
    }
    return r;
}

void LvMainWndController::carrierSheetWindowFront()
{
    LvCarrierSheetWndController& w = *m_carrierSheetWnd;
    if (!w.isWindowOpenning()) {
        return;
    }
    w.makeWindowFront();
    w.windowDidBecomeKey();  // its list, and the list's add window, come forward over it
}

void LvMainWndController::updateCustomSizeAddWindow()
{
    LvAddCustPaperWndController& add = m_customSizeWnd->addWindow();
    if (add.isWindowOpenning()) {
        add.updateControlStatusForDeviceChange(deviceType());
    }
}

void LvMainWndController::terminateApp() { m_port.quitAfterError(); }

// Closes without storing the edited values. Only the window's place and its folded state are kept.
// A second call finds the window closed and does nothing.
void LvMainWndController::closeWindow()
{
    if (!isWindowOpenning()) {
        return;
    }
    storePlaceAndLayout();
    endWindow();
}

// Changes the page alone. The strip's selection is separate, so a caller that moves one has to
// move the other too. An index outside the tabs is ignored.
void LvMainWndController::tabSwitch(int index)
{
    if (m_viewTab != nullptr && index >= 0 && index < kTabCount) {
        m_viewTab->setCurrentIndex(index);
    }
}

// Folds or unfolds the middle of the window. Folded, the width stays at the recorded one and the
// height shrinks to the smallest the remaining parts allow. Unfolding goes back to the size
// recorded in wakeUp(). The page is set again at the end from the strip's selection, which may
// have moved while it was out of sight.
void LvMainWndController::detailAction()
{
    QWidget* w = window();
    if (!m_bMidViewIsHided) {
        m_viewMainWndTabBack->hide();
        m_viewTab->hide();
        m_viewMainWndColorBack->show();
        drawDetailButton(false);
        m_bMidViewIsHided = true;
        w->adjustSize();
        w->resize(m_sizeWindow.width(), w->minimumSizeHint().height());
    } else {
        m_viewMainWndColorBack->hide();
        m_viewMainWndTabBack->show();
        m_viewTab->show();
        drawDetailButton(true);
        m_bMidViewIsHided = false;
        w->resize(m_sizeWindow);
    }
    tabSwitch(m_tabStrip->selectedTabItemIndex());
}

void LvMainWndController::updateFileName()
{
    m_saveFolder->setFileNameEx(loc("FileNameSamplePrefix").toStdString() +
                                fileNameExample(m_profile.value(ProfileField::FileNamingMethod),
                                                m_profile.fileNameHead(),
                                                m_profile.value(ProfileField::FileIndexDigits),
                                                m_fileOption->currentFormat()));
}

void LvMainWndController::followProfile()
{
    // the example shows the time of its making: a naming value written again shows it anew
    for (const ProfileField f : {ProfileField::FileNameHead, ProfileField::FileIndexDigits,
                                 ProfileField::FileNamingMethod}) {
        m_profile.watch(f, [this](bool) { updateFileName(); });
    }
    // Unlike the naming values above, writing the same format again leaves the example as it is.
    m_profile.watch(ProfileField::FileFormat, [this](bool changed) {
        if (changed) {
            updateFileName();
        }
    });
    // While the profile is loading the layout is left to readConfig(). Afterwards even writing the
    // same application again calls for it, as the argument is ignored. updateAppListPopupButton()
    // relies on both.
    m_profile.watch(ProfileField::Application, [this](bool) {
        if (m_profile.loaded()) {
            (void)appSettingCallBack();
        }
    });
}

// updateExAppLayout() has to run while m_iCurrentAppID still names the application being left,
// because it uses that to decide what must be lifted. The number moves on only after a success. On
// a failure the Apply button is not touched here.
std::int32_t LvMainWndController::appSettingCallBack()
{
    const std::int32_t r = updateExAppLayout();
    if (r != 0) {
        return r;
    }
    m_iCurrentAppID = m_appSetting->applicationID();
    updateFileName();
    const auto& app = lv::core::appState();
    if (app.m_bHopdeck.load() == 1 && app.m_iHopdeck.load() != 1 && m_profile.loaded()) {
        m_profileArea->setQMSelectedButton(1);
    }
    enableApplyButton(true);
    return 0;
}

// The pop-up joins three lists: predefined, extension and the user's own applications. With 3
// predefined and 2 extension entries, position 4 is extension entry 1 and position 6 is the user's
// entry 1. The two counts come from the last updateAppListPopupButton(), so it must have run. A
// lookup that gives nothing leaves 0.
long LvMainWndController::getAppIDFromListPopupButtonIndex(int p)
{
    long id = 0;
    if (p <= PRE_APP_CNT) {
        (void)NConfigMethods::GetAppListConfig(p, 2, &id, true);
    } else if (p <= PRE_APP_CNT + EX_APP_CNT) {
        (void)NConfigMethods::GetExtensionAppListConfig(p - PRE_APP_CNT, 3, &id);
    } else {
        (void)NConfigMethods::GetAppListConfig(p - PRE_APP_CNT - EX_APP_CNT, 2, &id, false);
    }
    return id;
}

// Stores the profile being left, lifts the layout, then moves the store's index and reads the new
// profile. The edited field counts from 1 and the store's index from 0, so the field's 3 is index
// 2. Choosing the current profile again ends after the storing.
std::int32_t LvMainWndController::updateWindowConfig()
{
    if (const std::int32_t r = keepShownSettings(); r != 0) {
        // the profile left keeps nothing of what the window showed: the window stays on it
        long current = 0;
        (void)NConfigMethods::GetConfigSettingIndex(&current);
        m_profile.setValue(ProfileField::Profile, current + 1);
        return r;
    }
    (void)setLayoutValue(kLayoutProfile);
    long current = 0;
    (void)NConfigMethods::GetConfigSettingIndex(&current);
    const long chosen = m_profile.value(ProfileField::Profile) - 1;
    if (chosen == current) {
        return 0;
    }
    m_bCarrierSheetLoaded = false;
    (void)NConfigMethods::SetConfigSettingIndex(chosen);
    enableApplyButton(true);
    if (readConfig() != 0) {
        MsgAlert("switch config setting Failed!", "System Error Occured!", 1);
        return 1;
    }
    return 0;
}

// ---- Layout

std::int32_t LvMainWndController::setLayoutValue(int mode)
{
    // a layout shows values; it is no choice of the user's
    const bool wasLoaded = m_profile.loaded();
    // Saved in wasLoaded just above and put back on both ways out, so a layout set during
    // readConfig() does not mark the profile as loaded too soon.
    m_profile.setLoaded(false);
    std::int32_t result = 0;
    // The flags follow the strip's order: application, save folder, scanning, file format, paper
    // size, compression.
    const auto tabs = [this](const std::array<bool, kTabCount>& on) {
        for (int i = 0; i < kTabCount; ++i) {
            m_tabStrip->setTabItemEnable(i, on[static_cast<std::size_t>(i)]);
        }
        m_tabStrip->update();
    };
    if (mode == kLayoutExtensionApp) {
        long card = 0;
        const bool cardMode = extKey(kDescCardMode, &card) && card == 1;
        if (cardMode) {
            m_scanMode->updateMenuItemStatusForCardMode(true);
            m_saveFolder->updateControlStatusForCardMode(true);
            m_paperSize->updateControlStatusForCardMode(true);
        }
        // A tab goes off only when the description defines its key with the value 1. A key that is
        // absent, or has another value, leaves the tab on.
        const auto off = [](unsigned long key) {
            long v = 0;
            return extKey(key, &v) && v == 1;
        };
        // The application tab stays on whatever the description says, so the user can still choose
        // another application.
        tabs({true, !off(kExtSaveFolderTab), !off(kExtScanModeTab), !off(kExtFileFormatTab),
              !off(kExtPaperSizeTab), !off(kExtCompressTab)});
        // The selected tab may just have been switched off. The selection then moves to the first
        // one that is on, and the page follows it.
        if (!m_tabStrip->tabItemEnabled(m_tabStrip->selectedTabItemIndex())) {
            m_tabStrip->selectTabItemIndex(m_tabStrip->getSelectTabItemIndex());
        }
        tabSwitch(m_tabStrip->selectedTabItemIndex());
        long v = 0;
        m_appSetting->setIsEnableAppSetBtn(extKey(kExtAppSetting, &v) && v == 1);
        if (const std::optional<std::string> folder = extString(kDescSaveFolder)) {
            m_saveFolder->setSaveFolder(*folder);  // shown, the profile's stays
            m_saveFolder->setBEnableBrowser(false);
        }
        // Imposed values come from the application's description, and the profile layout lifts
        // them again. The colour is imposed before the file format because the format's branch
        // asks for the colour mode in force. A resolution outside 1 to 4 gives 0.
        if (extKey(kDescResolutions, &v)) {
            m_scanMode->imposeResolutions(v >= 1 && v <= 4 ? static_cast<int>(v) : 0);
        }
        if (extKey(kDescColorMode, &v)) {
            m_scanMode->imposeColorMode(colorPosition(v));
        }
        if (extKey(kDescFileFormat, &v)) {
            const int m = m_scanMode->currentColorMode();
            if (m == 1 || m == 3) {
                v = 1;
            }
            m_fileOption->imposeFileFormat(static_cast<int>(v) - 1);
            m_fileOption->setBEnableTxtNote(false);
            if (cardMode) {
                m_fileOption->setBEnableChangeOption(false);
            }
        }
        if (extKey(kDescQTbl, &v)) {
            m_compression->imposeQTbl(static_cast<int>(v));
        }
        if (extKey(kDescPageSize, &v)) {
            const int lang = lv::core::appState().LANG_ID.load();
            // In card mode the menu is reduced to two positions, and which page size gives
            // position 1 depends on the language. Size 8 does so when the language number is not
            // 0, size 10 when it is 0. Size 8 with language 0 therefore gives position 0. Outside
            // card mode the position is the size less one.
            if (m_paperSize->cardMode()) {
                m_paperSize->setPageSizeCode((v == 8 && lang != 0) || (v == 10 && lang == 0) ? 1
                                                                                             : 0);
            } else {
                m_paperSize->setPageSizeCode(static_cast<int>(v) - 1);
            }
            m_paperSize->setBEnableChange(false);
        }
    } else if (mode == kLayoutProfile) {
        // Takes back what an extension application imposed. The extKey() tests below ask which
        // values that were, so the old application's description must still be open when this
        // runs. updateExAppLayout() closes it only afterwards.
        m_appSetting->setIsEnableAppSetBtn(false);
        tabs({true, true, true, true, true, true});
        m_scanMode->updateMenuItemStatusForCardMode(false);
        m_saveFolder->updateControlStatusForCardMode(false);
        m_paperSize->updateControlStatusForCardMode(false);
        // The application's folder was on view, so the profile's own is fetched from the store
        // again. If it is missing the layout stops here, with the loaded mark put back first.
        if (extString(kDescSaveFolder)) {
            std::optional<std::string> folder;
            if (NConfigMethods::GetConfig(kCfgSaveFolder, &folder) != 0 || !folder) {
                m_profile.setLoaded(wasLoaded);
                return lv::plat::kWndResourceMissing;
            }
            m_saveFolder->setSaveFolder(*folder);
        }
        m_saveFolder->setBEnableBrowser(true);
        m_scanMode->liftResolutions();
        if (extKey(kDescResolutions, nullptr)) {
            const long r = m_profile.value(ProfileField::Resolutions);
            m_scanMode->setResolutions(r >= 1 && r <= 4 ? static_cast<int>(r) : 0);
        }
        m_scanMode->liftColorMode();
        if (extKey(kDescColorMode, nullptr)) {
            m_scanMode->setColorMode(colorPosition(m_profile.value(ProfileField::ColorMode)));
        }
        m_fileOption->liftFileFormat();
        if (extKey(kDescFileFormat, nullptr)) {
            m_fileOption->setBEnableChangeOption(true);
            // The colour has been restored above, so the format can follow it: in colour positions
            // 1 and 3 the format is 1 and otherwise the profile's own.
            const int m = m_scanMode->currentColorMode();
            const long format = m == 1 || m == 3 ? 1 : m_profile.value(ProfileField::FileFormat);
            m_fileOption->setFileFormat(static_cast<int>(format) - 1);
        }
        m_fileOption->setBHideTxtNote(false);
        m_fileOption->setBEnableTxtNote(true);
        m_compression->liftQTbl();
        if (extKey(kDescQTbl, nullptr)) {
            m_compression->setQTbl(static_cast<int>(m_profile.value(ProfileField::QTbl)));
        }
        if (extKey(kDescPageSize, nullptr)) {
            const long code = configValue(kCfgPageSizeCode, 1);
            m_paperSize->setPageSizeCode(static_cast<int>(code) - 1);
        }
        m_paperSize->setBEnableChange(true);
    } else {
        // The application tab is off in this layout. If it was selected, the selection and the
        // page move on to the save-folder tab.
        tabs({false, true, true, true, true, true});
        m_saveFolder->setBEnableBrowser(true);
        m_scanMode->liftResolutions();
        m_scanMode->liftColorMode();
        m_fileOption->liftFileFormat();
        m_fileOption->setBHideTxtNote(false);
        m_fileOption->setBEnableTxtNote(true);
        m_paperSize->setBEnableChange(true);
        m_compression->liftQTbl();
        if (!m_tabStrip->tabItemEnabled(m_tabStrip->selectedTabItemIndex())) {
            m_tabStrip->selectTabItemIndex(m_tabStrip->getSelectTabItemIndex());
            tabSwitch(m_tabStrip->selectedTabItemIndex());
        }
    }
    m_profile.setLoaded(wasLoaded);
    return result;
}

// Compares the application laid out last, m_iCurrentAppID, with the one now chosen, and brings the
// layout from the one to the other. IsExtensionApp() counts from 1 with "none" as 1, which is why
// 1 is added to both positions.
std::int32_t LvMainWndController::updateExAppLayout()
{
    const int s = m_appSetting->applicationID() + 1;
    const bool oldExt = IsExtensionApp(m_iCurrentAppID + 1);
    const bool newExt = IsExtensionApp(s);
    if (!newExt) {
        const std::int32_t r = setLayoutValue(kLayoutProfile);
        // Closed only after the profile layout, which still needed the description to know what to
        // restore.
        if (oldExt) {
            NExtAppConfigMethods::CloseConfig();
        }
        return r;
    }
    // the old application's description comes back if the new one cannot be read
    std::optional<lv::plist::Dict> previous;
    if (oldExt) {
        const std::int32_t r = setLayoutValue(kLayoutProfile);
        if (r != 0) {
            return r;
        }
        // Takes the old description out, leaving room for the new one while keeping the old for
        // the case that the new one cannot be read.
        previous = NExtAppConfigMethods::TakeConfig();
    }
    // The entry's place in the extension list, counting from 1. With 3 predefined applications,
    // position 4 has s = 5 and gives 5 - 1 - 3 = 1.
    const long k = s - 1 - NConfigMethods::GetAppListCount(true);
    std::optional<std::string> location;
    std::optional<std::string> info;
    (void)NConfigMethods::GetExtensionAppListConfig(k, 2, &location);
    (void)NConfigMethods::GetExtensionAppListConfig(k, 1, &info);
    if (!location || !info) {
        return lv::plat::kWndGeneralFailure;
    }
    // The two strings are joined as they are, without a separator added here.
    if (NExtAppConfigMethods::OpenConfig(std::filesystem::path(*location + *info)) == 0) {
        return setLayoutValue(kLayoutExtensionApp);
    }
    // an application whose information cannot be read leaves the list for good
    showMessageSheet("InvalidExAppAlert");
    // The old description goes back first, so that the profile layout further down can again ask
    // which values it had imposed.
    if (oldExt) {
        NExtAppConfigMethods::PutConfig(std::move(previous));
    }
    (void)NConfigMethods::DeleteExAppListItem(k);
    (void)NConfigMethods::SaveConfig(kCfgExtensionAppList);
    m_iCurrentAppID = 0;
    updateAppListPopupButton(0);
    // A failure is returned although the window has gone back to no application.
    // appSettingCallBack() then stops, whereas readConfig() carries on, because it gives up for
    // kWndResourceMissing alone.
    std::int32_t r = lv::plat::kWndGeneralFailure;
    if (oldExt) {
        const std::int32_t lr = setLayoutValue(kLayoutProfile);
        if (lr != 0) {
            r = lr;
        }
    } else {
        (void)setLayoutValue(kLayoutProfile);
    }
    return r;
}

// Builds the menu anew from the three lists and removes entries that can no longer be used. The
// wanted position is corrected for each removal before it. If the wanted entry itself goes, the
// choice falls back to 0, no application.
void LvMainWndController::updateAppListPopupButton(int index)
{
    std::vector<std::string> names;
    std::vector<std::string> locations;
    int wanted = index;
    bool lost = false;
    // predefined applications; one that is not installed leaves the list
    long p = NConfigMethods::GetAppListCount(true);
    for (long n = 1; n <= p;) {
        std::optional<std::string> name;
        std::optional<std::string> location;
        (void)NConfigMethods::GetAppListConfig(n, 0, &name, true);
        (void)NConfigMethods::GetAppListConfig(n, 1, &location, true);
        if (!name || !location) {
            break;
        }
        std::string icon;
        if (!GetApplicationIconRef(location->c_str(), &icon)) {
            (void)NConfigMethods::DeleteAppListItem(n, true);
            // With position 4 wanted, removing entry 2 makes it 3, since the later entries move
            // up. n is not advanced, because the next entry now stands at this number, and p
            // shrinks so that the loop still ends.
            const int position = static_cast<int>(n);
            if (position < wanted) {
                --wanted;
            } else if (position == wanted) {
                lost = true;
            }
            --p;
            continue;
        }
        names.push_back(*name);
        locations.push_back(*location);
        ++n;
    }
    // Set before the extension loop, which adds it to its own numbers to get a position in the
    // joined menu.
    PRE_APP_CNT = static_cast<int>(p);
    // extension applications; one whose label cannot be read leaves the list
    long e = NConfigMethods::GetExtensionAppListCount();
    std::int32_t lastError = 0;
    for (long n = 1; n <= e;) {
        std::optional<std::string> location;
        std::optional<std::string> info;
        std::optional<std::string> label;
        (void)NConfigMethods::GetExtensionAppListConfig(n, 2, &location);
        (void)NConfigMethods::GetExtensionAppListConfig(n, 1, &info);
        // An entry without a location or an information file counts as failed, just like one whose
        // label cannot be read.
        lastError = location && info
                        ? NExtAppConfigMethods::GetLabel(location->c_str(), info->c_str(), &label)
                        : lv::settings::kSettingFileFailed;
        if (lastError != 0 || !label) {
            if (lastError == 0) {
                lastError = lv::settings::kSettingFileFailed;
            }
            (void)NConfigMethods::DeleteExAppListItem(n);
            (void)NConfigMethods::SaveConfig(kCfgExtensionAppList);
            const int position = PRE_APP_CNT + static_cast<int>(n);
            if (position < wanted) {
                --wanted;
            } else if (position == wanted) {
                lost = true;
            }
            --e;
            continue;
        }
        names.push_back(*label);
        locations.push_back(*location);
        ++n;
    }
    EX_APP_CNT = static_cast<int>(e);
    // The user's own applications are not checked or removed here. Missing texts become empty
    // ones, so the positions stay in step with the list.
    const long u = NConfigMethods::GetAppListCount(false);
    for (long n = 1; n <= u; ++n) {
        std::optional<std::string> name;
        std::optional<std::string> location;
        (void)NConfigMethods::GetAppListConfig(n, 0, &name, false);
        (void)NConfigMethods::GetAppListConfig(n, 1, &location, false);
        names.push_back(name.value_or(std::string()));
        locations.push_back(location.value_or(std::string()));
    }
    // With 3, 2 and 1 entries the last valid position is 6, and a wanted 7 gives 0.
    const int selection = lost || wanted > PRE_APP_CNT + EX_APP_CNT + u ? 0 : wanted;
    m_iCurrentAppID = selection;
    m_appSetting->setApplicationButtonMenu(names, locations);
    const bool wasLoaded = m_profile.loaded();
    // Refilling the menu is no choice of the user's, so the watch set in followProfile() must see
    // an unloaded profile and stay quiet.
    m_profile.setLoaded(false);
    m_appSetting->setApplicationID(0);
    if (lost && wasLoaded) {
        m_profile.setLoaded(true);  // the layout follows the fallback to none
    }
    m_appSetting->setApplicationID(selection);
    m_profile.setLoaded(wasLoaded);
    // One message covers the whole refresh and carries the last error. Only the extension loop
    // sets it, so a predefined application that is gone leaves the list without a message.
    if (lastError != 0) {
        MsgAlert("Application Menu Refresh Failed!", "System Error Occured!", low16(lastError));
    }
}

// Methods 1 and 2 give the date and time, the first in the local pattern. 5 March 2031, 9:07:02
// becomes 20310305090702 with the plain pattern. Method 3 gives the head and a counter: "Scan"
// with 3 digits becomes Scan001, and with 0 digits just Scan. Another method leaves only the
// ending, .pdf for format 1 and .jpg otherwise.
std::string fileNameExample(long method, const std::string& head, long digits, int format)
{
    // Taken once, so the six parts belong to the same moment even if a second passes meanwhile.
    const QDateTime now = QDateTime::currentDateTime();
    const std::vector<std::string> parts = {
        std::to_string(now.date().year()),   std::to_string(now.date().month()),
        std::to_string(now.date().day()),    std::to_string(now.time().hour()),
        std::to_string(now.time().minute()), std::to_string(now.time().second())};
    std::string text;
    switch (method) {
        case 1:
            text = lv::plat::fillFormat(lv::plat::localizedString("LocalFileNamePattern")
                                            .value_or("%d%.2d%.2d%.2d%.2d%.2d"),
                                        parts);
            break;
        case 2:
            text = lv::plat::fillFormat("%d%.2d%.2d%.2d%.2d%.2d", parts);
            break;
        case 3:
            text = head;
            if (digits > 0) {
                std::string one = "1";
                while (static_cast<long>(one.size()) < digits) {
                    one.insert(one.begin(), '0');
                }
                text += one;
            }
            break;
        default:
            break;
    }
    return text + (format == 1 ? ".pdf" : ".jpg");
}

// Joins name and size into one menu text and shortens the name when both are long. Each character
// of the description counts as half. With 20 of them, half is 10: a name of 17 stays whole, and
// one of 18 is cut to 16 characters plus three dots. Unit 1 shows one decimal, other units two.
QString customSizeItem(const std::string& name, double width, double height, signed char unit)
{
    const std::uint8_t digits = unit == 1 ? 1 : 2;
    const std::string format =
        loc(unit == 1 ? "CustomPageSubDescMM" : "CustomPageSubDescInch").toStdString();
    const std::string description = lv::plat::fillFormat(
        format, {CreateStringWithDouble(width, digits).value_or(std::string()),
                 CreateStringWithDouble(height, digits).value_or(std::string())});
    QString qname = QString::fromStdString(name);
    const QString qdesc = QString::fromStdString(description);
    const int half = static_cast<int>(qdesc.size()) / 2;
    if (qname.size() + half - 27 >= 1) {
        // a long description leaves no room: the cut never goes below nothing
        qname = qname.left(std::max(0, 26 - half)) + QStringLiteral("...");
    }
    return qname + qdesc;
}

void LvMainWndController::updateCustPageListPopupButton(int code)
{
    m_paperSize->updateCustPageListPopupButton(code);
}

// ---- Extension application settings

std::int32_t LvMainWndController::exportStoreFor(long entry)
{
    // Writes the whole store to a file for an extension application that asks for it. The result
    // is 0 both when the file was written and when the application does not want it, and -1 on a
    // failure, with the reason in the log.
    std::optional<std::string> location;
    std::optional<std::string> info;
    (void)NConfigMethods::GetExtensionAppListConfig(entry, 2, &location);
    (void)NConfigMethods::GetExtensionAppListConfig(entry, 1, &info);
    const auto log = [](const char* text) {
        lv::plat::console().write(lv::plat::SysLogPriority::Notice, text);
    };
    if (!location) {
        log("Get current exApplocation failed!");
        return -1;
    }
    if (!info) {
        log("Get current exAppPlistlocation failed!");
        return -1;
    }
    // A reader of its own, so the description that the window's layout depends on stays open and
    // unchanged.
    LvExtAppConfigController description;
    if (description.openConfig(std::filesystem::path(*location + *info)) != 0) {
        log("ExtAppConfig openConfig failed!");
        return -1;
    }
    // Stays 0 when the description lacks the key, and then nothing is exported.
    long need = 0;
    (void)description.getIntConfig(40, &need);
    description.closeConfig();
    if (need != 1) {
        return 0;
    }
    std::string temp;
    if (GetTempFolder(&temp, nullptr) != 0) {
        log("Get user temp folder failed!");
        return -1;
    }
    const std::filesystem::path file = std::filesystem::path(temp) / kExportedStore;
    if (NConfigMethods::WriteGPropertyListToFile(file) != 0) {
        std::error_code ec;
        // Nothing is left behind after a failed write. A file that was never created also counts
        // as removed, because remove() then returns false without an error.
        log(std::filesystem::remove(file, ec) || !ec
                ? "WriteGPropertyListToFile failed! Remove manager's temp plist successed!"
                : "Remove manager's temp plist failed!");
        return -1;
    }
    return 0;
}

// Tries a settings window from the application's bundle first. If the description names none, or
// the library or its function fails, its settings program is started instead. Either way the
// application's settings are exported before its code runs. The extension's description must be
// open, since most of the names come from it.
std::int32_t LvMainWndController::openAppSetting()
{
    const long n = m_appSetting->applicationID() - NConfigMethods::GetAppListCount(true);
    // A record for this entry means that its settings were exported since the last save. They are
    // not written again, because that would overwrite what the user has changed in the
    // application's settings in the meantime.
    bool isNew = true;
    for (const ExtAppSettingRecord& r : m_arrExtAppSettingIndex) {
        if (r.index == n) {
            isNew = false;
        }
    }
    std::optional<std::string> bundleId;
    (void)NConfigMethods::GetExtensionAppListConfig(n, 0, &bundleId);
    const std::optional<std::string> settingFile = extString(kDescSettingFile);
    long validity = 0;
    (void)extKey(kExtOCRValidity, &validity);
    lv::plist::Dict ocr{{"OCRValidity", lv::plist::Value(static_cast<std::int32_t>(validity))}};
    const std::optional<std::string> bundle = extString(kExtBundle);
    const std::optional<std::string> function = extString(kExtBundleSetting);
    // Set before any foreign code runs. The settings window can close during the call, and
    // extAppSettingCallBack() then clears the flag, which is how the test after the call notices
    // it.
    m_bExtAppSettingDlg = true;
    // Used by both ways below. A successful first call clears isNew, so falling from the bundle to
    // the program does not export twice. Without a settings file name or a bundle id nothing is
    // written or recorded.
    const auto exportSettings = [&] {
        if (isNew && settingFile && bundleId) {
            (void)NConfigMethods::WriteExtAppSettingList(settingFile->c_str(), bundleId->c_str(),
                                                         &ocr);
            m_arrExtAppSettingIndex.push_back({n, *settingFile, *bundleId});
            isNew = false;
        }
    };
    if (bundle && function) {
        // the description names the bundle folder; its Info.plist names the library
        lv::plat::AppInfo bundleInfo;
        void* handle = nullptr;
        if (lv::plat::readApplication(*bundle, &bundleInfo) == 0 &&
            !bundleInfo.executable.empty()) {
            // stays loaded for the process's life, as a loaded bundle does
            handle = lv::plat::openLibrary(bundleInfo.executable,
                                           lv::plat::kOpenNow | lv::plat::kOpenLocal);
        }
        if (handle == nullptr) {
            lv::plat::console().write(
                lv::plat::SysLogPriority::Notice,
                "Can't load the bundle " + *bundle + ": " + lv::plat::lastLoaderError());
        } else {
            (void)exportStoreFor(n);
            exportSettings();
            // the function fills the slot with the window it opened (none: it answers at once)
            using SettingsFunction = int (*)(void**);
            const auto open = lv::plat::findFunction<SettingsFunction>(handle, function->c_str());
            void* slot = nullptr;
            if (open != nullptr && open(&slot) == 0) {
                if (slot == nullptr || !m_bExtAppSettingDlg) {
                    // no window of its own to wait for, or it has already closed
                    m_bExtAppSettingDlg = false;
                    return 0;
                }
                m_pExtAppSettingWindow = static_cast<QWidget*>(slot);
                // The watch is attached before the window's controls go off, so that a closing
                // always has a way to switch them on again.
                watchExtAppSettingWindow();
                setDraggable(false);  // the window stays where it is until that one closes
                setEnable(false);     // covered until its window closes
                return 0;
            }
        }
    }
    // The description's own program comes first, and the application's location serves when it
    // names none.
    std::optional<std::string> program = extString(kDescSettingExe);
    if (!program) {
        (void)NConfigMethods::GetExtensionAppListConfig(n, 2, &program);
    }
    if (!program) {
        m_bExtAppSettingDlg = false;
        showMessageSheet("AppSettingCannotOpen");
        return lv::settings::kConfigFailure;
    }
    exportSettings();
    if (lv::plat::launchedApplicationRunning(*program)) {
        // its settings window is up already
        m_bExtAppSettingDlg = false;
        return 0;
    }
    // The program runs beside this window, which stays usable: the flag only lets the
    // application take the program's settings back when it ends.
    const std::int32_t r = LauchAppSetting(*program, nullptr, true);
    if (r != 0) {
        m_bExtAppSettingDlg = false;
        showMessageSheet("AppSettingCannotOpen");
    }
    return r;
}

void LvMainWndController::watchExtAppSettingWindow()
{
    // The bundle's own announcement of the closing stays inside the bundle's library (it
    // carries its own copy of the notification centre), so the window itself is watched too:
    // hiding it ends the settings session, after the event has been delivered.
    class HideWatch final : public QObject
    {
    public:
        explicit HideWatch(LvMainWndController& main) : m_main(main) {}
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Hide) {
                // Taken off at the first hide, so one closing queues one call. The watch deletes
                // itself later because it is still inside its own function here.
                watched->removeEventFilter(this);
                // only the session of this window ends: by the time the call runs, the
                // announcement may have ended it already and a new one begun
                QMetaObject::invokeMethod(
                    &m_main,
                    [main = &m_main, hidden = QPointer<QWidget>(static_cast<QWidget*>(watched))] {
                        if (hidden != nullptr && main->m_pExtAppSettingWindow == hidden) {
                            main->extAppSettingCallBack();
                        }
                    },
                    Qt::QueuedConnection);
                deleteLater();
            }
            return false;
        }

    private:
        LvMainWndController& m_main;
    };
    if (m_pExtAppSettingWindow != nullptr) {
        auto* watch = new HideWatch(*this);
        // Makes the watch a child of the settings window, so it goes too if that window is
        // destroyed without having been hidden.
        watch->setParent(m_pExtAppSettingWindow);
        m_pExtAppSettingWindow->installEventFilter(watch);
    }
}

// Both parts are needed: while a settings program runs as its own process the flag is set but
// there is no window, and this window must stay usable.
bool LvMainWndController::extAppSettingWindowUp() const
{
    return m_bExtAppSettingDlg && m_pExtAppSettingWindow != nullptr;
}

// Ends the settings session, whether it was announced by the notification or noticed by the hide
// watch. The first call does the work, and the cleared flag turns the second one away. For a
// settings program there is no window, and only the flag and the controls are reset.
void LvMainWndController::extAppSettingCallBack()
{
    if (!m_bExtAppSettingDlg) {
        return;  // the session ended already (the window's hiding and its announcement)
    }
    setEnable(true);
    m_bExtAppSettingDlg = false;
    setDraggable(true);
    if (m_pExtAppSettingWindow != nullptr) {
        QWidget* window = m_pExtAppSettingWindow;
        // Cleared before close(), because closing hides the window and so queues another call from
        // the watch. That call compares its window with this pointer and finds no match, so it
        // cannot end a session begun since.
        m_pExtAppSettingWindow = nullptr;
        window->close();
        // The window handed over by the bundle's function belongs to this controller from then on,
        // and it is destroyed here together with its child objects.
        delete window;
    }
}

}  // namespace lv::ui
