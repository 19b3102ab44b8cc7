// The profile click menu.
#include "lvui/LvClickMenuWndController.h"

#include "WindowSupport.h"

#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/ConfigKeys.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/KeepOnScreen.h"
#include "lvui/Forms.h"
#include "lvui/ProfileIcons.h"
#include "lvui/TrayPlaces.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace lv::ui {

namespace {

// Fill of the row under the highlight. The other rows take kRowBack, which also lies behind the
// scroll arrows.
const QColor kHighlight = QColor::fromRgbF(0.2f, 0.416f, 0.7725f);
const QColor kRowBack = QColor::fromRgbF(0.96f, 0.96f, 0.96f);

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127. It lets the Dock side be compared in any letter case.
std::string lowered(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

// ---- Placement

QPoint clickMenuPlace(const std::string& dockSide, QPoint pointer, QSize size, int rowHeight,
                      const QRect& frame, const QRect& visible)
{
    // Works out the top left corner of the window. "left" and "bottom" have branches of their own;
    // every other name, the empty one included, is placed at the right edge.
    const std::string side = lowered(dockSide);
    const int w = size.width();
    const int h = size.height();
    // the window rises from the pointer; its top stays inside the visible area
    const auto besidePointer = [&] { return std::max(pointer.y() - h, visible.top()); };
    if (side == "left") {
        return {frame.x() + kClickMenuDockGap, besidePointer()};
    }
    if (side == "bottom") {
        // its bottom one row above the Dock's gap, following the pointer across
        const int top =
            std::max(frame.y() + frame.height() - kClickMenuDockGap - rowHeight - h, visible.top());
        int x = pointer.x();
        // The first x past the visible area, one more than QRect::right() would give. With an area
        // from 0 to 1920, a width of 200 and the pointer at 1800, the right end would be 2000, so
        // x becomes 1720.
        const int right = visible.x() + visible.width();
        if (x + w > right) {
            x = right - w;
        } else if (x < visible.x()) {
            x = visible.x();
        }
        return {x, top};
    }
    return {frame.x() + frame.width() - w - kClickMenuDockGap, besidePointer()};
}

// Gives the number of whole rows that fit, at most count. For 30 rows of 40 with no chrome, 1200
// is needed; a visible height of 1000 leaves 25. A result below count is what makes the list
// scroll. A row height of 0 or less returns count and avoids the division.
int clickMenuVisibleRows(const std::string& dockSide, int count, int rowHeight, int chrome,
                         const QRect& frame, const QRect& visible)
{
    if (rowHeight <= 0) {
        return count;
    }
    const int height = count * rowHeight + chrome;
    if (lowered(dockSide) == "bottom") {
        // The strip of the screen below the visible area; m is the part of the gap that this strip
        // does not cover. If the gap were 80, a frame of 1080 with a visible area from 0 to 1010
        // gives dock 70 and m 10, so 1000 is left for the rows.
        const int dock = (frame.y() + frame.height()) - (visible.y() + visible.height());
        const int m = kClickMenuDockGap - dock;
        if (height > visible.height() - m) {
            return std::max(0, (visible.height() - chrome - m) / rowHeight);
        }
        return count;
    }
    if (height > visible.height()) {
        return std::max(0, (visible.height() - chrome) / rowHeight);
    }
    return count;
}

// ---- The list

LvClickMenuView::LvClickMenuView(QWidget* parent) : QWidget(parent)
{
    // Without tracking Qt sends moves only while a button is held, and the highlight could not
    // follow the pointer.
    setMouseTracking(true);
    setObjectName("m_clickMenuList");
}

// A null pointer keeps the names already set; setProfileImageArray() does the same for the
// pictures.
void LvClickMenuView::setProfileNameArray(const std::vector<QString>* names)
{
    if (names != nullptr) {
        m_arrStrName = *names;
    }
}

void LvClickMenuView::setProfileImageArray(const std::vector<QImage>* images)
{
    if (images != nullptr) {
        m_arrImgProfile = *images;
    }
}

// The name, image and struck rectangles are relative to a row; paintEvent() shifts them down by
// the row's y. Of item the x, width and height are used, and its height is the row height for
// drawing and for finding the row at a point.
void LvClickMenuView::setRect(const QRect& item, const QRect& name, const QRect& image,
                              const QRect& struck)
{
    m_rectItem = item;
    m_rectName = name;
    m_rectImg = image;
    m_rectStruck = struck;
}

// Counts from the first shown row: with m_nShowIndex 3 and a height of 40, row 5 lies at y 80.
// Rows scrolled off the top get a negative y.
QRect LvClickMenuView::rowRect(int i) const
{
    return QRect(m_rectItem.x(), (i - m_nShowIndex) * m_rectItem.height(), m_rectItem.width(),
                 m_rectItem.height());
}

// The reverse of rowRect(): y 85 at height 40 with m_nShowIndex 3 is row 5. floor() is used
// because integer division rounds towards zero, and y -5 would count as the first shown row
// instead of the one above it. The height is at least 1 so that an unset rectangle does not divide
// by zero. The result is not limited to the list; mouseMove() and choose() do that.
int LvClickMenuView::rowAt(QPoint p) const
{
    const int h = std::max(1, m_rectItem.height());
    const int offset = static_cast<int>(std::floor(static_cast<double>(p.y()) / h));
    return m_nShowIndex + offset;
}

// Moves the view by one row and returns false at either end. With 15 rows and 10 shown,
// m_nShowIndex stops at 5. The highlight and the repaint are left to the caller.
bool LvClickMenuView::scrollProfile(bool towardsStart)
{
    if (towardsStart) {
        if (m_nShowIndex == 0) {
            return false;
        }
        --m_nShowIndex;
        return true;
    }
    if (m_nShowIndex + m_nScrollNumber >= count()) {
        return false;
    }
    ++m_nShowIndex;
    return true;
}

void LvClickMenuView::mouseMove(QPoint p)
{
    if (p.x() < 0 || p.x() > width()) {
        return;
    }
    int row = rowAt(p);
    row = std::max(row, m_nShowIndex);
    // Applied last, so an empty list gives -1, which highlights no row.
    row = std::min(row, count() - 1);
    if (row != m_nMovedIndex) {
        m_nMovedIndex = row;
        update();
    }
}

// The list scrolls only when the highlight leaves its top: with rows 4 and up shown and row 4
// highlighted, the highlight goes to 3 and the view follows to 3.
void LvClickMenuView::moveUp()
{
    if (m_nMovedIndex <= 0) {
        return;
    }
    --m_nMovedIndex;
    if (m_nMovedIndex < m_nShowIndex && !scrollProfile(true)) {
        return;
    }
    update();
}

// The same at the lower end: with rows 0 to 9 shown and row 9 highlighted, row 10 is past the last
// shown one and the view starts at 1.
void LvClickMenuView::moveDown()
{
    if (m_nMovedIndex >= count() - 1) {
        return;
    }
    ++m_nMovedIndex;
    if (m_nMovedIndex > m_nShowIndex + m_nScrollNumber - 1 && !scrollProfile(false)) {
        return;
    }
    update();
}

void LvClickMenuView::wheel(int steps)
{
    if (steps == 0) {
        return;
    }
    const bool towardsStart = steps > 0;
    if (!scrollProfile(towardsStart)) {
        return;
    }
    // The highlight moves along with the view and so keeps its place under the pointer: a view
    // from 2 to 1 takes the highlight from 5 to 4, both three rows below the top.
    m_nMovedIndex =
        towardsStart ? std::max(0, m_nMovedIndex - 1) : std::min(count() - 1, m_nMovedIndex + 1);
    update();
}

void LvClickMenuView::paintEvent(QPaintEvent* event)
{
    const QImage arrowDown = support::picture("arrow_down.png");
    const QImage arrowUp = support::picture("arrow_up.png");
    const QImage struckOn = support::picture("struck_on.png");
    const QImage struckOff = support::picture("struck_off.png");
    // Nothing is drawn unless all four pictures are there and each name has an image, since the
    // loop uses one index for both arrays.
    if (arrowDown.isNull() || arrowUp.isNull() || struckOn.isNull() || struckOff.isNull() ||
        m_arrStrName.empty() || m_arrImgProfile.size() < m_arrStrName.size()) {
        return;
    }
    QPainter p(this);
    p.save();
    // Index of the last shown row. With 30 rows, 10 shown and the view at 25 the sum 35 is cut to
    // 30, which gives 29.
    const int last = std::min(count(), m_nShowIndex + m_nScrollNumber) - 1;
    for (int i = m_nShowIndex; i <= last; ++i) {
        const QRect row = rowRect(i);
        if (!row.intersects(event->rect())) {
            continue;
        }
        const bool highlighted = i == m_nMovedIndex;
        p.fillRect(row, highlighted ? kHighlight : kRowBack);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(m_rectImg.translated(0, row.y()), m_arrImgProfile[static_cast<std::size_t>(i)]);
        if (i == m_nSelectedIndex) {
            p.drawImage(m_rectStruck.translated(0, row.y()), highlighted ? struckOn : struckOff);
        }
        p.setPen(highlighted ? Qt::white : Qt::black);
        p.drawText(QRect(m_rectName.x(), row.y() + m_rectName.y(), width(), m_rectName.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, m_arrStrName[static_cast<std::size_t>(i)]);
        // The arrow bands cover part of a row, so they are painted after its content. The upper
        // one appears when rows are hidden above, the lower one when rows are hidden below; where
        // a single row is shown and both hold, the upper one wins.
        if (m_nScrollNumber < count()) {
            if (i == m_nShowIndex && i != 0) {
                const QRect band(0, row.y(), row.width(), kClickMenuScrollBand);
                p.fillRect(band, kRowBack);
                p.drawImage(QPoint((row.width() - arrowUp.width()) / 2,
                                   band.bottom() + 1 - arrowUp.height()),
                            arrowUp);
            } else if (i == last && i != count() - 1) {
                const QRect band(0, height() - kClickMenuScrollBand, row.width(),
                                 kClickMenuScrollBand);
                p.fillRect(band, kRowBack);
                p.drawImage(
                    QPoint((row.width() - arrowDown.width()) / 2, height() - arrowDown.height()),
                    arrowDown);
            }
        }
    }
    p.restore();
}

void LvClickMenuView::mousePressEvent(QMouseEvent* event)
{
    // Acts on the press, not on the release. A point outside the rows needs no check here, as
    // choose() limits the row.
    if (m_controller != nullptr && event->button() == Qt::LeftButton) {
        m_controller->choose(rowAt(event->position().toPoint()));
    }
}

void LvClickMenuView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_controller != nullptr && m_controller->window() != nullptr) {
        // mouseMoved() expects window coordinates, the same as eventFilter() passes for moves over
        // the window itself.
        m_controller->mouseMoved(mapTo(m_controller->window(), event->position().toPoint()));
    }
}

void LvClickMenuView::wheelEvent(QWheelEvent* event)
{
    const int dy = event->angleDelta().y();
    // Only the direction counts: a delta of 120 and one of 360 both scroll by one row.
    wheel(dy > 0 ? 1 : (dy < 0 ? -1 : 0));
    event->accept();
}

// ---- The window

LvClickMenuWndController::LvClickMenuWndController(lv::coord::MonitorPort& port,
                                                   std::function<QPoint()> pointer)
    : LvMonitorWndController(forms()),
      m_port(port),
      m_pointer(std::move(pointer)),
      m_cursor([] { return QCursor::pos(); })
{
}

LvClickMenuWndController::~LvClickMenuWndController() { stopTick(); }

// A successful OpenConfig() is paired with CloseConfig() on each way out that does not show the
// menu. Once the menu is shown the configuration stays open, since choose() writes to it, and
// closeWindow() closes it. With no profiles at all, 0 is returned and no window appears.
std::int32_t LvClickMenuWndController::openWindow()
{
    (void)AddExtAppList();
    const std::int32_t opened =
        NConfigMethods::OpenConfig(lv::core::appState().m_ucHardWareType.load());
    if (opened != 0) {
        MsgAlert("Profile Select Window Failed to Open!", "System Error Occured!",
                 support::low16(opened));
        return opened;
    }
    addNoteApplicationProfiles();
    const bool firstLoad = window() == nullptr;
    const std::int32_t r = open("LvClickMenuWindow");
    if (r != 0) {
        NConfigMethods::CloseConfig();
        MsgAlert("Profile Select Window Failed to Open!", "System Error Occured!",
                 support::low16(r));
        return r;
    }
    QWidget* w = window();
    if (firstLoad) {
        // a borderless menu above the other windows that cannot be dragged
        w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        w->setMouseTracking(true);
        setDraggable(false);
        lv::plat::placesItself(w);  // by the tray icon, inside the screen's frames
        m_viewMain = w->findChild<QWidget*>("m_viewMain");
        m_viewImgIcon = w->findChild<QWidget*>("m_viewImgIcon");
        m_viewString = w->findChild<QWidget*>("m_viewString");
        m_viewStruck = w->findChild<QWidget*>("m_viewStruck");
        m_viewHolder = w->findChild<QWidget*>("m_viewClickMenu");
        if (m_viewHolder != nullptr) {
            m_viewHolder->setMouseTracking(true);
            // The holder is the Qt parent and deletes the list along with itself.
            m_viewClickMenu = new LvClickMenuView(m_viewHolder);
        }
    }
    // The holder has no test of its own: the list is made only when the holder was found, so the
    // test of m_viewClickMenu covers both.
    if (m_viewMain == nullptr || m_viewImgIcon == nullptr || m_viewString == nullptr ||
        m_viewStruck == nullptr || m_viewClickMenu == nullptr) {
        NConfigMethods::CloseConfig();
        MsgAlert("Profile Select Window Failed to Open!", "System Error Occured!",
                 support::low16(lv::plat::kWndParamErr));
        return lv::plat::kWndParamErr;
    }
    m_nScrollNumber = static_cast<int>(NConfigMethods::GetConfigSettingCount());
    if (m_nScrollNumber == 0) {
        NConfigMethods::CloseConfig();
        return 0;
    }
    createClickMenuItems();
    // Comes after the rows are set up, because the place depends on the final window size.
    rePositionWindow();
    w->show();
    w->raise();
    w->activateWindow();
    m_bIsWindowOpened = 1;
    return 0;
}

// The window first gets the height of all the profiles, then updateScrollNumber() may cut it to
// the rows that fit, and only then do the holder and the list take over its size. The list
// therefore never reaches below the window, and its height stays a whole number of rows.
void LvClickMenuWndController::createClickMenuItems()
{
    QWidget* w = window();
    const int rh = m_viewMain->height();
    int width = m_viewMain->width();
    const int n = static_cast<int>(NConfigMethods::GetConfigSettingCount());
    w->resize(m_viewMain->width(), n * rh);
    if (n < 1) {
        return;
    }
    // Marks the first profile when the call below leaves the index unset.
    long cur = 0;
    (void)NConfigMethods::GetConfigSettingIndex(&cur);
    updateScrollNumber();
    m_viewHolder->setGeometry(0, 0, w->width(), w->height());
    m_viewClickMenu->setGeometry(0, 0, w->width(), w->height());
    std::vector<QString> names;
    std::vector<QImage> icons;
    const QFontMetrics metrics(QApplication::font());
    for (int i = 0; i < n; ++i) {
        std::optional<std::string> name;
        if (NConfigMethods::GetConfigAtIndex(i, kCfgSettingName, &name) != 0 || !name) {
            // The profiles read so far are kept; the list ends before the first one without a
            // name.
            break;
        }
        const QString shown = QString::fromStdString(*name);
        // Grows to the widest name plus the start of the name column: a name of 260 pixels at x 48
        // needs 308, so a menu of 220 is widened to 308.
        width = std::max(width, metrics.horizontalAdvance(shown) + m_viewString->x());
        const QImage icon = profileIcon(i, m_viewImgIcon->height());
        if (icon.isNull()) {
            return;  // the rows are not set up
        }
        names.push_back(shown);
        icons.push_back(icon);
    }
    m_names = std::move(names);
    m_icons = std::move(icons);
    m_viewClickMenu->setController(this);
    m_viewClickMenu->setProfileNameArray(&m_names);
    QRect item = m_viewMain->geometry();
    QRect name = m_viewString->geometry();
    if (width > m_viewMain->width()) {
        // a long name widens the menu
        w->resize(width, m_viewClickMenu->height());
        m_viewHolder->resize(width, m_viewClickMenu->height());
        m_viewClickMenu->resize(width, m_viewClickMenu->height());
        item.setWidth(width);
        name.setWidth(width);
    }
    m_viewClickMenu->setRect(item, name, m_viewImgIcon->geometry(), m_viewStruck->geometry());
    m_viewClickMenu->setProfileImageArray(&m_icons);
    m_viewClickMenu->setSelectedIndex(static_cast<int>(cur));
    m_viewClickMenu->setScrollNumber(m_nScrollNumber);
    m_viewClickMenu->update();
}

// Both rectangles stay null when no screen holds the point; rePositionWindow() relies on this to
// tell that an icon place is of no use.
void LvClickMenuWndController::screenAt(QPoint p, QRect* frame, QRect* visible)
{
    *frame = QRect();
    *visible = QRect();
    for (const QScreen* s : QGuiApplication::screens()) {
        if (s->geometry().contains(p)) {
            *frame = s->geometry();
            *visible = s->availableGeometry();
            return;
        }
    }
}

// A lookup set in m_screens takes the place of the real screens.
void LvClickMenuWndController::screenOf(QPoint p, QRect* frame, QRect* visible) const
{
    if (m_screens) {
        m_screens(p, frame, visible);
    } else {
        screenAt(p, frame, visible);
    }
}

void LvClickMenuWndController::rePositionWindow()
{
    // beside the tray icon when it says where it is: a desktop names no Dock side
    const QRect icon = m_iconPlace ? m_iconPlace() : QRect();
    QRect frame;
    QRect visible;
    if (icon.isValid()) {
        screenOf(icon.center(), &frame, &visible);
        if (frame.isValid()) {
            placeWindow(besideIconPlace(icon, window()->frameGeometry().size(), frame, visible));
            return;
        }
    }
    // Reached without an icon place, or when the icon's centre lies on no known screen. A pointer
    // source given to the constructor goes before the cursor.
    const QPoint m = m_pointer ? m_pointer() : m_cursor();
    screenOf(m, &frame, &visible);
    placeWindow(clickMenuPlace(dockSide(), m, window()->frameGeometry().size(),
                               m_viewMain->height(), frame, visible));
}

void LvClickMenuWndController::updateScrollNumber()
{
    const QPoint m = m_pointer ? m_pointer() : m_cursor();
    QRect frame;
    QRect visible;
    screenOf(m, &frame, &visible);
    QWidget* w = window();
    const int rh = m_viewMain->height();
    // Height of the window's frame and title, which takes room from the rows.
    const int chrome = w->frameGeometry().height() - w->height();
    const int count = static_cast<int>(NConfigMethods::GetConfigSettingCount());
    // beside the icon the whole visible height is the menu's; the Dock's gap is not there
    const QRect icon = m_iconPlace ? m_iconPlace() : QRect();
    // "left" is passed only to pick the branch that leaves out the Dock's gap; it does not say
    // where the icon is.
    const int rows = clickMenuVisibleRows(icon.isValid() ? "left" : dockSide(), count, rh, chrome,
                                          frame, visible);
    m_nScrollNumber = rows;
    if (rows != count) {
        w->resize(m_viewMain->width(), rows * rh);
    }
}

// Sets the profile, saves it and closes the menu, in this order because closeWindow() closes the
// configuration. A failed save is reported and the menu closes all the same. A click that arrives
// after the closing is ignored.
void LvClickMenuWndController::choose(int row)
{
    if (m_viewClickMenu == nullptr || m_bIsWindowOpened == 0) {
        return;
    }
    row = std::max(row, 0);
    row = std::min(row, m_viewClickMenu->count() - 1);
    (void)NConfigMethods::SetConfigSettingIndex(row);
    if (NConfigMethods::SaveConfig() != 0) {
        MsgAlert("Failed to save configurations!", "General Error!", 0);
    }
    closeWindow();
}

// Undoes openWindow(). The flag lets it run once for one opening, so the configuration is not
// closed twice. The port is told last, when the window is hidden and the tick has stopped.
void LvClickMenuWndController::closeWindow()
{
    if (m_bIsWindowOpened == 0) {
        return;
    }
    NConfigMethods::CloseConfig();
    m_bIsWindowOpened = 0;
    if (window() != nullptr) {
        window()->hide();
    }
    stopTick();
    m_port.windowClosed(lv::coord::WindowId::ClickMenu);
}

void LvClickMenuWndController::mouseMoved(QPoint p)
{
    QWidget* w = window();
    if (w == nullptr || m_viewClickMenu == nullptr) {
        return;
    }
    if (p.y() >= 0 && p.y() < w->height()) {
        m_viewClickMenu->mouseMove(m_viewClickMenu->mapFrom(w, p));
    }
    // A pointer resting on an arrow band sends no more moves, so the scrolling needs a timer. It
    // starts with the first move over a list that has hidden rows and runs until closeWindow().
    if (!isTicking() && m_nScrollNumber < m_viewClickMenu->count()) {
        startTick(kClickMenuScrollTick);
    }
}

// A pointer above or below the window counts as being in the nearer band, so scrolling goes on
// past the edge, but one to the left or right stops it. The highlight jumps to the row just
// uncovered: with 25 rows shown and the view going from 0 to 1, that is row 25.
void LvClickMenuWndController::scrollMenuItemTimeAction(QPoint p)
{
    QWidget* w = window();
    if (w == nullptr || m_viewClickMenu == nullptr || p.x() <= 0 || p.x() >= w->width()) {
        return;
    }
    if (p.y() >= w->height() - kClickMenuScrollBand) {
        if (m_viewClickMenu->scrollProfile(false)) {
            m_viewClickMenu->setMovedIndex(m_viewClickMenu->showIndex() + m_nScrollNumber - 1);
            m_viewClickMenu->update();
        }
    } else if (p.y() < kClickMenuScrollBand) {
        if (m_viewClickMenu->scrollProfile(true)) {
            m_viewClickMenu->setMovedIndex(m_viewClickMenu->showIndex());
            m_viewClickMenu->update();
        }
    }
}

void LvClickMenuWndController::onTick()
{
    if (window() != nullptr) {
        // Asks for the cursor anew at each tick, even where m_pointer is set, as the menu must
        // follow the mouse and not the place it was opened from.
        scrollMenuItemTimeAction(window()->mapFromGlobal(m_cursor()));
    }
}

void LvClickMenuWndController::keyDown(int key)
{
    if (m_viewClickMenu == nullptr) {
        return;
    }
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Without a highlight the index can be -1; choose() raises it to the first row.
            choose(m_viewClickMenu->movedIndex());
            break;
        case Qt::Key_Up:
            m_viewClickMenu->moveUp();
            break;
        case Qt::Key_Down:
            m_viewClickMenu->moveDown();
            break;
        case Qt::Key_Escape:
            cancelAction();
            break;
        default:
            break;
    }
}

bool LvClickMenuWndController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window()) {
        if (event->type() == QEvent::KeyPress) {
            keyDown(static_cast<QKeyEvent*>(event)->key());
            // Key presses end here, including those keyDown() has no case for, so neither the
            // window nor the base class acts on them. Mouse moves are passed on to the base class
            // below.
            return true;
        }
        if (event->type() == QEvent::MouseMove) {
            mouseMoved(static_cast<QMouseEvent*>(event)->position().toPoint());
        }
    }
    return LvMonitorWndController::eventFilter(watched, event);
}

}  // namespace lv::ui
