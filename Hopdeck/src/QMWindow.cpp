// The Zarer Aror window of one run.
//
// Contents, in file order:
//   helpers          frames between lower-left screen coordinates and widget geometry, the
//                    picture button, the pointer's entry and leaving, application icons
//   The window       QMMainWindow: the borderless window, its keys, its dragging, activation
//   Buttons          QMButton (a destination's picture), QMButtonSetting (its settings
//                    button), QMTipsView
//   The button area  QMButtonAreaView: the rows of destination buttons
//   Message panel    QMMessagePanel
//   Help area        QMStretchView, QMHelpView and QMStretchController (the fold below)
//   Button controller  QMButtonController: launching, settings windows, tips, messages
//   Window controller  QMMainController: the run's window, its layout, closing and the
//                    cancel question, the customize window, the files' check
//   Run views        QMWindowViews: the run's views as the principal class holds them
#include "lvhopdeck/QMWindow.h"

#include "lvhopdeck/DestinationList.h"
#include "lvhopdeck/HostBridge.h"
#include "lvhopdeck/QMBundle.h"
#include "lvhopdeck/QMCustomize.h"
#include "lvhopdeck/QMFiles.h"
#include "lvhopdeck/QMPictures.h"
#include "lvhopdeck/Routines.h"
#include "lvhopdeck/RunState.h"
#include "lvplat/AppRegistry.h"
#include "lvplat/DistributedNotificationCenter.h"
#include "lvplat/MainLoop.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvplat/WidgetAlertPort.h"
#include "lvplat/WindowHints.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace lv::hopdeck {

namespace fs = std::filesystem;
using lv::plat::Notification;
using lv::plat::NotificationCenter;
using lv::plist::Dict;
using lv::plist::Value;

namespace {

// Not an owner. The constructor sets it as its last step, and the destructor clears it only while
// it still points at that same controller, so an older controller going away does not unregister a
// newer one.
QMMainController* g_current = nullptr;
// One flag for all the buttons together: while one of them is switching its picture in
// mouseEntered, an entry into another is ignored.
bool staticBoolIsBtnResizing = false;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The one place lower-left frames become widget geometry.
void place(QWidget* widget, const geo::Rect& frame, double parentHeight)
{
    // The parent's height must already be final, since y is turned over against it. This is why
    // the layout code places a row before its cells and a cell before its button. Fractions are
    // cut off, not rounded.
    widget->setGeometry(static_cast<int>(frame.x),
                        static_cast<int>(geo::topLeftY(frame, parentHeight)),
                        static_cast<int>(frame.w), static_cast<int>(frame.h));
}

// The origin's y is 0 because lower-left coordinates are counted up from the screen's own bottom
// edge; a screen that does not start at Qt's row 0 is allowed for separately through screenTop.
// Without a screen a size of 1024 x 768 stands in.
geo::Rect screenFrame()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect g = screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
    return geo::Rect{double(g.x()), 0, double(g.width()), double(g.height())};
}

// Screen lower-left y of a top-left y, and back.
int screenTop()
{
    return QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry().y() : 0;
}

// The null image is still returned after the log line. The paint code tests for it, so a missing
// picture leaves a gap and does not stop the window from being built.
QImage missingLogged(const std::string& name)
{
    QImage image = loadQMPicture(name);
    if (image.isNull()) {
        qmLog(name + " is not exist\n");
    }
    return image;
}

QFont controlFont(int pixelSize)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    return font;
}

// A missing key and a value that is not a string give the same empty result, so callers cannot
// tell the two apart.
std::optional<std::string> stringIn(const Dict& d, const char* key)
{
    const auto it = d.find(key);
    if (it == d.end() || it->second.asString() == nullptr) {
        return std::nullopt;
    }
    return *it->second.asString();
}

// The dictionary closeQMWindow expects: it looks up this one key and ignores the rest.
Dict codeInfo(int code) { return Dict{{kReturnCodeKey, code}}; }

// A borderless picture button.
class PictureButton : public QAbstractButton
{
public:
    PictureButton(QWidget* parent, QImage image)
        : QAbstractButton(parent), m_image(std::move(image))
    {
    }
    void setPicture(QImage image)
    {
        m_image = std::move(image);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_image.isNull()) {
            QPainter p(this);
            // The picture is centred at its own size and never scaled, so the button's geometry
            // sets the clickable area but not the picture's size.
            p.drawImage(QRect((width() - m_image.width()) / 2, (height() - m_image.height()) / 2,
                              m_image.width(), m_image.height()),
                        m_image);
        }
    }

private:
    QImage m_image;
};

// A cell reports the pointer's entry; a row its leaving.
class QMButtonView : public QWidget
{
public:
    // The index stays -1 until addButton has finished the cell. A cell whose destination failed
    // keeps -1 for good, and the test in enterEvent makes it silent.
    QMButtonView(QWidget* parent, QMButtonController* c, QMButtonAreaView* area, int index)
        : QWidget(parent), m_controller(c), m_area(area), m_index(index)
    {
        setAttribute(Qt::WA_Hover);
    }

protected:
    void enterEvent(QEnterEvent*) override
    {
        if (m_index >= 0 && m_area->isTracking()) {
            m_controller->mouseSetButtonEnterEventCallBack(m_index);
        }
    }

public:
    QMButtonController* m_controller;
    QMButtonAreaView* m_area;
    int m_index;
};

// The row spans its cells, so moving from one cell to the next does not count as leaving it. The
// old button is then unlit by mouseSetButtonEnterEventCallBack, and the tips are cleared here only
// when the pointer leaves the row itself.
class QMButtonsView : public QWidget
{
public:
    QMButtonsView(QWidget* parent, QMButtonController* c, QMButtonAreaView* area)
        : QWidget(parent), m_controller(c), m_area(area)
    {
    }

protected:
    void leaveEvent(QEvent*) override
    {
        if (m_area->isTracking()) {
            m_controller->removeTipViewAndSettingView();
        }
    }

private:
    QMButtonController* m_controller;
    QMButtonAreaView* m_area;
};

// The source icon of an application: its own picture when it names one, else none.
QImage applicationIcon(const std::string& url)
{
    lv::plat::AppInfo app;
    if (lv::plat::readApplication(url, &app) != 0 || app.icon.empty()) {
        return {};
    }
    // A desktop entry names its icon through the icon theme, so there is no file path to build; a
    // name the theme does not know gives a null image.
    if (app.desktopEntry) {
        const QIcon icon = QIcon::fromTheme(qs(app.icon));
        return icon.isNull() ? QImage{} : icon.pixmap(128, 128).toImage();
    }
    fs::path file = app.location / "Contents/Resources" / app.icon;
    // The empty suffix comes first, so a name that already has its extension is tried as written.
    // For "App" the order is App, App.png, App.tiff, App.tif, App.svg. A file that exists but
    // cannot be decoded does not end the search.
    for (const char* ext : {"", ".png", ".tiff", ".tif", ".svg"}) {
        fs::path candidate = file;
        candidate += ext;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) {
            QImage image(qs(candidate.string()));
            if (!image.isNull()) {
                return image;
            }
        }
    }
    return {};
}

}  // namespace

QImage applicationIconOf(const std::string& url) { return applicationIcon(url); }

// Null before a window controller has been built and after the registered one has gone, so callers
// have to test it.
QMMainController* currentQMMainController() { return g_current; }

// ---------------------------------------------------------------------------------------
// The window

QMMainWindow::QMMainWindow(QMMainController* controller) : m_controller(controller)
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(qs(localText("LUMIVANE_MANAGER")));
    setFocusPolicy(Qt::StrongFocus);
    // a menu over the desktop for one scan, not a window to switch to: on every system the
    // window is kept out of the lists of open windows
    lv::plat::keepOutOfWindowLists(this);
}

void QMMainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The event comes both when the window gains activation and when it loses it; isActiveWindow
    // singles out the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        m_controller->windowDidBecomeKey();
    }
}

void QMMainWindow::keyPressEvent(QKeyEvent* event)
{
    if (!m_bIsKeyDownEnable) {
        // Accepting the event swallows the key, so while keys are off not even Escape reaches the
        // cancel question.
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        // The same path as the quit button: the user is asked, and the window stays if the answer
        // is Cancel.
        m_controller->windowShouldCloseWithSender(true);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Remembers where inside the window the pointer took hold, in lower-left coordinates. On a screen
// 1000 high starting at row 0, a press at global y 300 is at height 700; with the window's lower
// edge at 600, m_grabY becomes 100. mouseMoveEvent holds that point under the pointer.
void QMMainWindow::mousePressEvent(QMouseEvent* event)
{
    const geo::Rect frame = m_controller->windowFrame();
    const QPointF global = event->globalPosition();
    const double screenH = screenFrame().h;
    m_grabX = global.x() - frame.x;
    m_grabY = (screenH - (global.y() - screenTop())) - frame.y;
}

void QMMainWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        return;
    }
    // The pointer's present position is read instead of the event's, so the window follows where
    // the pointer is now even if move events have queued up.
    const QPoint mouse = QCursor::pos();
    const geo::Rect screen = screenFrame();
    const geo::Rect moved =
        geo::dragWindow(m_controller->windowFrame(), mouse.x(),
                        screen.h - (mouse.y() - screenTop()), m_grabX, m_grabY, screen);
    m_controller->setWindowFrame(moved);
}

// ---------------------------------------------------------------------------------------
// Buttons

QMButton::QMButton(QWidget* parent, QMButtonController* controller, int index)
    : QAbstractButton(parent), m_qmButtonController(controller), m_iButtonIndex(index)
{
}

// Fills the lower half of the button's pictures with the icon's mirror image. It must run before
// generateImagesWithImage, which builds m_bottomImage into both pictures. Without the texture the
// reflection is still made and fades to transparent.
void QMButton::drawViewImage(const QImage& icon, QSize namePlace)
{
    const QImage texture = loadQMPicture("space.png");
    if (texture.isNull()) {
        qmLog("space.png is not exist\n");
    }
    m_bottomImage = createMirrorImage(icon, namePlace, texture);
}

// The empty lower half has the same size as a reflection would, so the pictures still have a
// bottom part of namePlace size although they show no mirror image.
void QMButton::drawBlankReverseImage(QSize namePlace)
{
    m_bottomImage = QImage(namePlace, QImage::Format_ARGB32_Premultiplied);
    m_bottomImage.fill(Qt::transparent);
}

// Prepares the lit icon, which generateImagesWithImage reads; called after it, the lit picture
// would be built from the previous glow.
void QMButton::drawEnterImage(const QImage& icon, QSize iconPlace)
{
    const QImage texture = loadQMPicture("lightspace.png");
    if (texture.isNull()) {
        qmLog("lightspace.png is not exist\n");
    }
    m_enteredImage = createGlowImage(icon, iconPlace, texture);
}

// Joins the halves made earlier into the plain and the lit picture, so drawViewImage or
// drawBlankReverseImage and then drawEnterImage have to come first. A null icon is only logged:
// the centred image is then blank but of full size. The button ends up unlit.
bool QMButton::generateImagesWithImage(const QImage& icon, QSize iconPlace)
{
    if (icon.isNull()) {
        qmLog("originalImage == nil");
    }
    m_image = icon;
    m_imageExit = createMergedImage(createCenteredImage(m_image, iconPlace), m_bottomImage);
    m_imageOver = createMergedImage(createCenteredImage(m_enteredImage, iconPlace), m_bottomImage);
    changeLightView(false);
    return true;
}

void QMButton::changeLightView(bool lit)
{
    m_bLit = lit;
    update();
}

// The controller hears of the entry first and records this index as the current one; only then is
// the button lit and its tip shown. The flag is up just for the change of picture and is already
// down when showAppInfoCallBack runs.
void QMButton::mouseEntered()
{
    if (staticBoolIsBtnResizing) {
        return;
    }
    if (m_qmButtonController == nullptr ||
        !m_qmButtonController->mouseEnteredEventCallBack(m_iButtonIndex)) {
        return;
    }
    staticBoolIsBtnResizing = true;
    changeLightView(true);
    staticBoolIsBtnResizing = false;
    m_qmButtonController->showAppInfoCallBack(m_iButtonIndex);
}

bool QMButton::isImageResizing() { return staticBoolIsBtnResizing; }

void QMButton::paintEvent(QPaintEvent*)
{
    const QImage& image = m_bLit ? m_imageOver : m_imageExit;
    if (image.isNull()) {
        return;
    }
    // The picture sits on the button's bottom edge, centred.
    QPainter p(this);
    p.drawImage(QPoint((width() - image.width()) / 2, height() - image.height()), image);
}

QMButtonSetting::QMButtonSetting(QWidget* parent, int index)
    : QAbstractButton(parent), m_iButtonIndex(index)
{
    m_imageOver = loadQMImage("SettingsIcon.tiff");
    m_imageExit = loadQMImage("iconSettingExit.tiff");
    setText(qs(localText("BUTTON_SETTING_TITLE")));
    setFont(controlFont(10));
}

void QMButtonSetting::mouseEntered()
{
    m_bShowing = true;
    update();
}

void QMButtonSetting::mouseExited()
{
    m_bShowing = false;
    update();
}

void QMButtonSetting::paintEvent(QPaintEvent*)
{
    // Only the painting depends on the flag. The widget stays shown and placed the whole time, so
    // revealing it needs no layout.
    if (!m_bShowing) {
        return;  // invisible until its cell is entered
    }
    QPainter p(this);
    int x = 0;
    if (!m_imageOver.isNull()) {
        p.drawImage(QPoint(0, (height() - m_imageOver.height()) / 2), m_imageOver);
        x = m_imageOver.width() + 2;
    }
    // white over a dark shadow, as the tips are written: readable on the dark area the
    // pointed-at cell lies on
    const QRect caption(x, 0, width() - x, height());
    p.setFont(font());
    p.setPen(QColor(0, 0, 0, 180));
    p.drawText(caption.translated(0, 1), Qt::AlignCenter, text());
    p.setPen(Qt::white);
    p.drawText(caption, Qt::AlignCenter, text());
}

QMTipsView::QMTipsView(QWidget* parent) : QWidget(parent)
{
    // The strips are raised above the button area. Without this they would take the pointer's
    // events themselves, and the cells beneath would miss entries and clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// originX is the centre of the pointed-at cell, not the picture's left edge; paintEvent works out
// the left edge from it and the picture's width. A null image empties the strip.
void QMTipsView::setImage(const QImage& image, double originX)
{
    m_Image = image;
    m_OriginX = originX;
    update();
}

void QMTipsView::paintEvent(QPaintEvent*)
{
    if (m_Image.isNull()) {
        return;
    }
    QPainter p(this);
    const int x = geo::tipPictureX(m_OriginX, m_Image.width());
    p.drawImage(QPoint(x, height() - m_Image.height()), m_Image);
}

// ---------------------------------------------------------------------------------------
// The button area

QMButtonAreaView::QMButtonAreaView(QWidget* parent, QMButtonController* controller)
    : QWidget(parent), m_ButtonController(controller)
{
}

// An empty name keeps the present background. A name without a picture does replace it, with a
// null image, and the area then paints no background.
void QMButtonAreaView::setBackGroundPic(const std::string& name)
{
    if (name.empty()) {
        return;
    }
    m_imgBackGround = missingLogged(name);
    m_strBackground = name;
    update();
}

void QMButtonAreaView::paintEvent(QPaintEvent*)
{
    if (m_imgBackGround.isNull()) {
        return;
    }
    QPainter p(this);
    // Drawn over the whole area: a picture made for fewer rows still covers all of them.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), m_imgBackGround);
}

// Rebuilds the rows from scratch. Deleting a row deletes its cells, buttons and setting buttons
// with it at once, so this must not run from a signal of one of them, and the caller has to drop
// its ButtonInfo entries first because they hold pointers to those widgets.
void QMButtonAreaView::initQMButtonView(const std::vector<AddButtonEntry>& list,
                                        std::map<int, ButtonInfo>* buttonsInfo)
{
    const geo::NibFrames& nib = geo::nibFrames();
    const double areaH = height();
    for (QWidget* row : m_arrButtonsView) {
        delete row;
    }
    m_arrButtonsView.clear();
    delete m_qmQuitButton;
    m_qmQuitButton = nullptr;

    const int n = static_cast<int>(list.size());
    const geo::AreaLayout layout = geo::layoutArea(nib, n);
    // Two counters: next walks the list cell by cell, while added numbers only the buttons that
    // were made. With three entries of which the second fails, the buttons get indexes 0 and 1 and
    // stand in the first and third cells.
    int added = 0;
    std::size_t next = 0;
    for (std::size_t r = 0; r < layout.rows.size(); ++r) {
        const bool last = r + 1 == layout.rows.size();
        const geo::RowFrames frames = last ? geo::bottomRowFrames(nib) : geo::otherRowFrames(nib);
        auto* row = new QMButtonsView(this, m_ButtonController, this);
        // Placed before its cells are made, because addButton turns their frames over against the
        // row's height.
        place(row, layout.rows[r], areaH);
        for (const geo::Rect& cell : layout.cells[r]) {
            // A destination that fails keeps its place and takes no index.
            if (addButton(list[next++], added, row, cell, frames, last, static_cast<int>(r),
                          buttonsInfo)) {
                ++added;
            }
        }
        row->show();
        m_arrButtonsView.push_back(row);
    }
    // Holds the layout's left edge, not a width.
    m_fQMButtonWidth = layout.leftEdge;

    auto* quit = new PictureButton(this, missingLogged("quitbutton.png"));
    quit->setObjectName("quitButton");
    place(quit, layout.quitButton, areaH);
    // The lambda copies the controller pointer and is tied to the button, so the connection
    // disappears when the next rebuild deletes the button.
    QObject::connect(quit, &QAbstractButton::clicked, quit,
                     [c = m_ButtonController] { c->quitQMWindow(); });
    quit->show();
    m_qmQuitButton = quit;
    // From here on, cells and rows report the pointer; the tracking switch is turned on only after
    // all of them are in place.
    m_bTracking = true;
    update();
    if (added == 0) {
        qmLog("QMButtonAreaView:initQMButtonView: iAppNum==0");
    }
}

// Builds one cell with its button and optional setting button, and files them in buttonsInfo under
// the index. It returns false only when the record names an application that cannot be read;
// nothing is filed then, and the caller gives the same index to the next entry.
bool QMButtonAreaView::addButton(const AddButtonEntry& entry, int index, QWidget* row,
                                 const geo::Rect& cellFrame, const geo::RowFrames& f, bool lastRow,
                                 int line, std::map<int, ButtonInfo>* buttonsInfo)
{
    ButtonInfo info;
    info.lineIndex = line;
    auto* cell = new QMButtonView(row, m_ButtonController, this, -1);
    place(cell, cellFrame, row->height());
    info.buttonView = cell;

    const QSize iconSize(int(f.icon.w), int(f.icon.h));
    const QSize nameSize(int(f.name.w), int(f.name.h));
    const std::optional<std::string> appUrl = stringIn(entry.record, "appUrl");
    // A record without a URL, or an application without a usable icon, passes a null image here
    // and gets the default application picture.
    QImage icon = createAppIcon(appUrl ? applicationIcon(*appUrl) : QImage{}, iconSize);
    if (icon.isNull()) {
        qmLog("buttonInitImage is nil");
    }
    // A record without a URL still gets a button; its bundle ID and URL simply stay unset.
    if (appUrl) {
        lv::plat::AppInfo app;
        if (lv::plat::readApplication(*appUrl, &app) != 0) {
            // The empty cell stays in its place; it draws nothing and reports nothing.
            qmLog("QMButtonAreaView: cannot open the application at " + *appUrl);
            cell->show();
            return false;
        }
        info.bundleID = app.bundleId;
        info.appURL = *appUrl;
    }
    auto* button = new QMButton(cell, m_ButtonController, index);
    button->setObjectName(QString("QMButton%1").arg(index));
    place(button, geo::iconButtonFrame(f), cell->height());
    info.button = button;
    info.appName = entry.appInfoName;
    info.refText = entry.appInfoDecription;
    info.bundleURL = stringIn(entry.record, "appBundleUrl");
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [c = m_ButtonController, button] { c->buttonAction(button); });
    if (const auto it = entry.record.find("appCardMode"); it != entry.record.end()) {
        info.appCardMode = it->second;
    }
    if (const auto it = entry.record.find("appFileFormat"); it != entry.record.end()) {
        info.appFileFormat = it->second;
    }
    info.appTitleName = stringIn(entry.record, "appMultiName");
    // The tip is drawn once, here, and kept. Without an appMultiName it stays null and the strip
    // shows nothing for this button, whereas the unfolded help panel falls back to the
    // application's name.
    if (info.appTitleName) {
        info.tipView =
            makeTipsImage(qs(*info.appTitleName), controlFont(14), loadQMPicture("tips-left.png"),
                          loadQMPicture("tips-middle.png"), loadQMPicture("tips-right.png"),
                          loadQMPicture("tips-bottom.png"));
    }
    // Only the bottom row shows reflections; the other rows get an empty lower part of the size
    // their own frames give.
    if (lastRow) {
        button->drawViewImage(icon, nameSize);
    } else {
        button->drawBlankReverseImage(nameSize);
    }
    button->drawEnterImage(icon, iconSize);
    button->generateImagesWithImage(icon, iconSize);

    // The caption is measured in the font QMButtonSetting sets for itself, 10 pixels; change one
    // and the frame no longer fits the text. The button belongs to the row, not the cell, so its
    // frame is worked out from the cell's place in the row.
    if (entry.appInfoSettingEnable) {
        const double title =
            QFontMetricsF(controlFont(10)).horizontalAdvance(qs(localText("BUTTON_SETTING_TITLE")));
        auto* setting = new QMButtonSetting(row, index);
        setting->setObjectName(QString("QMButtonSetting%1").arg(index));
        place(setting, geo::settingButtonFrame(cellFrame, f.setting, title), row->height());
        QObject::connect(setting, &QAbstractButton::clicked, setting,
                         [c = m_ButtonController, setting] { c->buttonAction(setting); });
        setting->show();
        info.buttonSetting = setting;
        info.appSettingAppPath = stringIn(entry.record, "appSettingExe");
        info.appSettingPlistPath = stringIn(entry.record, "appSettingFile");
        info.appSettingMethod = stringIn(entry.record, "appBundleSetting");
    }
    // Set once the button exists, which switches the cell's entry reports on. The entry goes into
    // the map under the same index, and mouseSetButtonEnterEventCallBack looks it up by that
    // number.
    cell->m_index = index;
    button->show();
    cell->show();
    (*buttonsInfo)[index] = std::move(info);
    return true;
}

// ---------------------------------------------------------------------------------------
// Message panel

QMMessagePanel::QMMessagePanel(QMButtonController* controller)
{
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint);
    setObjectName("m_ErrorMsgWnd");
    setWindowTitle(qs(localText("ALERT_PANEL_WINDOW_TITLE")));
    resize(420, 140);
    m_icon = new QLabel(this);
    m_icon->setGeometry(20, 20, 64, 64);
    m_title = new QLabel(this);
    m_title->setGeometry(100, 16, 300, 22);
    m_content = new QLabel(this);
    m_content->setWordWrap(true);
    m_content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_content->setGeometry(100, 44, 300, 40);
    // All three start hidden; launchMsgWithTitle shows those it has a title for. What a click
    // means is decided later by the message code the controller stored, not by the button.
    for (int i = 0; i < 3; ++i) {
        m_buttons[i] = new QPushButton(this);
        m_buttons[i]->hide();
    }
    QObject::connect(m_buttons[0], &QPushButton::clicked, this,
                     [controller] { controller->errMsgDefaultBtn(); });
    QObject::connect(m_buttons[1], &QPushButton::clicked, this,
                     [controller] { controller->errMsgAlterBtn(); });
    QObject::connect(m_buttons[2], &QPushButton::clicked, this,
                     [controller] { controller->errMsgOtherBtn(); });
    m_buttons[0]->setDefault(true);
}

void QMMessagePanel::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (event->modifiers() == Qt::NoModifier &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
        for (QPushButton* b : m_buttons) {
            // Escape presses the default button just as Return does, so whichever button is made
            // the default must be an acceptable answer to both. A hidden default is passed over
            // and the key goes on to the base class.
            if (b->isDefault() && b->isVisibleTo(this)) {
                b->click();
                return;
            }
        }
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------
// Help area

QMStretchView::QMStretchView(QWidget* parent) : QWidget(parent)
{
    m_imgBackGround = missingLogged("stretchbackground.png");
    m_title = new QLabel(qs(localText("LUMIVANE_MANAGER")), this);
    QFont big = controlFont(24);
    big.setBold(true);
    m_title->setFont(big);
    m_title->setAlignment(Qt::AlignCenter);
    m_line = new QLabel(qs(localText("QM_TITLE_LINE")), this);
    m_line->setAlignment(Qt::AlignCenter);
    m_line->setFont(controlFont(11));
    // Title (140, 40) 320 x 60 and its line (0, 10) 600 x 14, lower-left in the panel.
    place(m_title, {140, 40, 320, 60}, 110);
    place(m_line, {0, 10, 600, 14}, 110);
    m_name = new QLabel(this);
    // The name and info labels use widget coordinates, counted from the top, unlike the two frames
    // above that go through place.
    m_name->setGeometry(20, 8, 560, 24);
    m_info = new QLabel(this);
    m_info->setWordWrap(true);
    m_info->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_info->setGeometry(20, 36, 560, 66);
    m_info->setFont(controlFont(12));
    m_title->hide();
    m_line->hide();
}

// Setting the flag it already has turns it to -1, which tells paintEvent to leave the labels
// alone. Unfolding ends at 1. A later fold calls this with 1, giving -1, and then with 0, giving
// 0, so the labels are hidden at the next paint.
void QMStretchView::setShowFlag(int flag) { m_iIsFirstShow = m_iIsFirstShow == flag ? -1 : flag; }

// Asks for the label's own state relative to this panel, so the answer does not depend on whether
// the window is on screen.
bool QMStretchView::titleShown() const { return m_title->isVisibleTo(this); }

void QMStretchView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_imgBackGround.isNull()) {
        p.drawImage(QPoint(0, height() - m_imgBackGround.height()), m_imgBackGround);
    }
    // The flag takes effect only when the panel is painted, so a change needs an update to show. A
    // 1 stays and shows the labels at each paint; a 0 hides them once and falls back to -1.
    if (m_iIsFirstShow == 1) {
        m_title->show();
        m_line->show();
    } else if (m_iIsFirstShow == 0) {
        m_title->hide();
        m_line->hide();
        m_iIsFirstShow = -1;
        update();
    }
}

QMHelpView::QMHelpView(QWidget* parent, QMMainController* controller) : QWidget(parent)
{
    m_imgBackGround = missingLogged("help.png");
    // Reading the setting also stores it when it is missing, so building this view may write the
    // preferences.
    const bool folded = checkQMStretchSetting() == 0;
    QAbstractButton* help = new PictureButton(this, missingLogged("helpbutton.png"));
    help->setObjectName("helpButton");
    if (!isCurrentMacOSVersionSatisfied(0x1030)) {
        // before 10.3 the window keeps its plain help button in place of the picture one
        delete help;
        auto* plain = new QToolButton(this);
        plain->setText("?");
        plain->setObjectName("customHelpButton");
        help = plain;
    }
    // The tooltip, the geometry and the connection come after the possible exchange above, so they
    // apply to whichever help button was kept.
    help->setToolTip(qs(localText("HELP_BUTTON_TIP")));
    auto* customize = new PictureButton(this, missingLogged("customizebutton.png"));
    customize->setToolTip(qs(localText("CUSTOMIZE_BUTTON_TIP")));
    auto* info = new PictureButton(this, missingLogged("help-i.png"));
    auto* stretch =
        new PictureButton(this, missingLogged(folded ? "help-down.png" : "help-up.png"));
    stretch->setObjectName("stretchButton");
    help->setGeometry(6, 2, 16, 16);
    customize->setGeometry(26, 2, 16, 16);
    info->setGeometry(558, 2, 16, 16);
    stretch->setGeometry(578, 2, 18, 16);
    m_help = help;
    m_customize = customize;
    m_info = info;
    m_stretch = stretch;
    m_showNextTime = new QCheckBox(qs(localText("QM_DONT_SHOW_NEXT_TIME")), this);
    m_showNextTime->setGeometry(52, 1, 300, 18);
    m_showNextTime->setFont(controlFont(11));
    m_showNextTime->setStyleSheet("color: white");
    QObject::connect(help, &QAbstractButton::clicked, this,
                     [controller] { controller->showHelp(); });
    QObject::connect(customize, &QAbstractButton::clicked, this,
                     [controller] { controller->showCustomizeWnd(); });
    QObject::connect(stretch, &QAbstractButton::clicked, this,
                     [controller] { controller->stretch().showStretchView(); });
    QObject::connect(info, &QAbstractButton::clicked, this,
                     [controller] { controller->stretch().showStretchView(); });
    // clicked comes from the user's own action, not from a change made in code, so setting the box
    // from code would not post a choice. A tick means state 1, which selectIfShowQM turns into the
    // answer false.
    QObject::connect(m_showNextTime, &QCheckBox::clicked, this, [this, controller] {
        controller->selectIfShowQM(m_showNextTime->isChecked() ? 1 : 0);
    });
    setStretchButtonToolTips(!folded);
}

void QMHelpView::setStretchButtonToolTips(bool stretched)
{
    m_info->setToolTip(qs(localText(stretched ? "STRETCH_I_BUTTON_STRETCHED_TIP"
                                              : "STRETCH_I_BUTTON_NOT_STRETCHED_TIP")));
    m_stretch->setToolTip(qs(localText(stretched ? "STRETCH_BUTTON_STRETCHED_TIP"
                                                 : "STRETCH_BUTTON_NOT_STRETCHED_TIP")));
    // The cast holds because the constructor makes m_stretch a PictureButton; replacing it with
    // another kind of button, as is done for the help button, would break it.
    static_cast<PictureButton*>(m_stretch)->setPicture(
        missingLogged(stretched ? "help-up.png" : "help-down.png"));
}

void QMHelpView::paintEvent(QPaintEvent*)
{
    if (!m_imgBackGround.isNull()) {
        QPainter p(this);
        p.drawImage(QPoint(0, height() - m_imgBackGround.height()), m_imgBackGround);
    }
}

// 0 means folded, and any other value is treated as unfolded. A missing key is written as 0 on the
// spot, so the window starts folded the first time. When the preferences cannot be read, the write
// fails or the value is not a number, the result is 1.
int checkQMStretchSetting()
{
    Dict prefs;
    if (copyMainPreferences(&prefs) != 0) {
        return 1;
    }
    const auto it = prefs.find(kStretchKey);
    if (it == prefs.end()) {
        const Value zero(0);
        return setMainPreference(kStretchKey, &zero) ? 0 : 1;
    }
    return numberOf(&it->second).value_or(1);
}

// The window is turned first and the preference afterwards, so a failed write is only logged and
// the window still changes for this run. The tooltips come last because they read the new state.
void QMStretchController::showStretchView()
{
    changeView();
    if (!changeQMStretchSetting()) {
        qmLog("change qmstretch setting value failed");
    }
    if (QMHelpView* help = m_controller->helpView()) {
        help->setStretchButtonToolTips(m_bIsStretched);
    }
}

void QMStretchController::changeView()
{
    QMStretchView* view = m_controller->stretchView();
    view->setShowFlag(1);
    const bool fold = m_bIsStretched;
    // The new state must be in place before the frame changes: setWindowFrame lays the window out
    // again, and relayout reads this flag to decide whether the title panel has room.
    m_bIsStretched = !fold;
    m_controller->setWindowFrame(geo::foldWindow(m_controller->windowFrame(), fold));
    if (fold) {
        view->setShowFlag(0);
        view->update();
    }
}

// Flips the stored value rather than writing the window's state: 1 becomes 0, and anything else
// becomes 1. A missing key is stored as 0.
bool QMStretchController::changeQMStretchSetting()
{
    Dict prefs;
    if (copyMainPreferences(&prefs) != 0) {
        return false;
    }
    int next = 0;
    if (const auto it = prefs.find(kStretchKey); it != prefs.end()) {
        next = numberOf(&it->second).value_or(0) == 1 ? 0 : 1;
    }
    const Value value(next);
    return setMainPreference(kStretchKey, &value);
}

geo::Rect QMStretchController::getHelpViewRect() const
{
    if (m_controller->helpView() == nullptr) {
        return geo::Rect{0, 0, 600, 20};
    }
    const geo::Rect help = geo::nibFrames().helpView;
    return geo::Rect{0, 0, help.w, help.h};
}

// ---------------------------------------------------------------------------------------
// Button controller

QMButtonController::QMButtonController(QMMainController* main) : m_main(main)
{
    // The area is a child of the window, which deletes it; this controller only points at it. The
    // window must therefore exist before the controller is built, as it does in the
    // QMMainController constructor.
    m_qmSlideButtonView = new QMButtonAreaView(main->mainWindow(), this);
    m_qmSlideButtonView->setObjectName("m_qmSlideButtonView");
    m_qmSlideButtonView->setBackGroundPic("background.png");
    m_ErrorMsgWnd = std::make_unique<QMMessagePanel>(this);
    // Each handler captures this and is registered under this as the key, so one removeObserver
    // call drops them together. The destructor relies on that to keep notifications from reaching
    // a deleted controller.
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, kNotifyInitButtons, nullptr,
                       [this](const Notification&) { initQMButtonView(); });
    center.addObserver(this, kNotifyAppActive, nullptr,
                       [this](const Notification&) { makeCurrentExAppFront(); });
    center.addObserver(this, kNotifyAppLaunched, nullptr,
                       [this](const Notification& n) { noteApplicationDidLaunched(n); });
    center.addObserver(this, kNotifyAppTerminal, nullptr,
                       [this](const Notification& n) { noteApplicationTerminated(n); });
    center.addObserver(this, "NotificationFromSettingToHopdeck", nullptr,
                       [this](const Notification& n) { noteSettingTerminated(n); });
    (void)lv::plat::DistributedNotificationCenter::defaultCenter().addObserver(
        this, "Application return code", "",
        [this](const lv::plat::DistributedNotification& n) { dealNotificationFromApp(n); });
}

QMButtonController::~QMButtonController() { removeNotificationObservers(); }

bool QMButtonController::isCovered() const { return m_main->isCovered(); }

// Gives the destinations to show, or nothing after a failure. In three cases the failure also puts
// up a message whose buttons carry on from there; other codes are only stored and logged.
std::optional<std::vector<AddButtonEntry>> QMButtonController::createAppListToAdded()
{
    lv::plist::Array records;
    const std::int32_t rc = CreateAppList(&records, m_bReadQMSetting);
    if (rc != 0) {
        // The user's order goes only where it is what failed (it hides every destination, or
        // names none), and then aside, not away; a list that failed for any other reason
        // (settings that could not be read, no destination installed) leaves it alone.
        if (rc == static_cast<std::int32_t>(kQMErrAllHidden) || !customizationUsable()) {
            SetAsideQMSetting();
        }
        // the host knows "no destination can be listed" of a run that shows no list
        g_errCodeInLaunch =
            rc == kListSettingsUnreadable ? static_cast<std::int32_t>(kQMErrNoDestination) : rc;
        qmLog("createAppListToAdded, CreateAppList err:[" + std::to_string(rc) + "]");
        const std::string folder = m_qmFiles && m_qmFiles->getFileFolderPath()
                                       ? m_qmFiles->getFileFolderPath()->string()
                                       : "";
        if (rc == kListSettingsUnreadable) {
            launchMsgWithTitle(localText("ALERT_PANEL_WINDOW_TITLE"),
                               lv::plat::fillFormat(localText("QM_SETTINGS_UNREADABLE"),
                                                    {std::to_string(rc), folder}),
                               localText("OK_BUTTON"), std::nullopt, std::nullopt, 4, rc);
        } else if (rc == static_cast<std::int32_t>(kQMErrNoDestination)) {
            // Yes deletes the files and No keeps them. The code passed last is what ties the
            // buttons to those meanings in errMsgDefaultBtn and errMsgAlterBtn.
            launchMsgWithTitle(localText("ALERT_PANEL_WINDOW_TITLE"),
                               lv::plat::fillFormat(localText("QM_NO_APP_THEN_DELETE_FILE"),
                                                    {std::to_string(kQMErrNoDestination), folder}),
                               localText("YES_BUTTON"), localText("NO_BUTTON"), std::nullopt, 4,
                               static_cast<int>(kQMErrNoDestination));
        } else if (rc == static_cast<std::int32_t>(kQMErrAllHidden)) {
            launchMsgWithTitle(localText("ALERT_PANEL_WINDOW_TITLE"),
                               localText("QM_APP_INIT_RETURN"), localText("OK_BUTTON"),
                               std::nullopt, std::nullopt, 4, static_cast<int>(kQMErrAllHidden));
        }
        return std::nullopt;
    }
    std::vector<AddButtonEntry> list;
    for (const Value& v : records) {
        // A record that is not a dictionary is skipped, so the list can be shorter than what
        // CreateAppList returned.
        if (!v.isDict()) {
            continue;
        }
        const Dict& record = *v.asDict();
        AddButtonEntry entry;
        entry.appInfoName = stringIn(record, "appName");
        entry.appInfoSettingEnable =
            numberOf(record.count("appSetting") ? &record.at("appSetting") : nullptr) == 1;
        // The record's own description wins; failing that, one is looked up by the application's
        // name. With a name but no text found it is empty, and with neither it stays unset.
        if (auto d = stringIn(record, "appDescription")) {
            entry.appInfoDecription = *d;
        } else if (entry.appInfoName) {
            entry.appInfoDecription = GetAppInfoWithAppName(*entry.appInfoName).value_or("");
        }
        entry.record = record;
        list.push_back(std::move(entry));
    }
    return list;
}

// The order matters. The window and the area get their size first, because the rows are placed
// against the area's height, and the strips come last so that they lie above the new rows. It
// returns 0, or -19 when there is no list, with the window left as it was.
int QMButtonController::initQMButtonView()
{
    std::optional<std::vector<AddButtonEntry>> list = createAppListToAdded();
    if (!list) {
        return -19;
    }
    // An empty list still gets one row, so the window keeps its ordinary height.
    m_rows = std::max(1, geo::rowCount(static_cast<int>(list->size())));
    updateMainWnd(m_rows);
    updateAreaView(m_rows);
    // Emptied before the rebuild, since its entries point at widgets the next call deletes.
    m_dictButtonsInfo.clear();
    m_qmSlideButtonView->initQMButtonView(*list, &m_dictButtonsInfo);
    updateTipsView(m_rows);
    return 0;
}

void QMButtonController::launchMsgWithTitle(const std::optional<std::string>& title,
                                            const std::optional<std::string>& message,
                                            const std::optional<std::string>& defaultButton,
                                            const std::optional<std::string>& alternateButton,
                                            const std::optional<std::string>& otherButton,
                                            int level, int code)
{
    QMMessagePanel* panel = m_ErrorMsgWnd.get();
    const QSize content = panel->size();
    if (title) {
        QFont bold = QApplication::font();
        bold.setBold(true);
        panel->title()->setFont(bold);
        panel->title()->setText(qs(*title));
    }
    if (message) {
        QLabel* field = panel->content();
        // The panel grows by exactly what the text field grows, so the space around the field
        // stays 120 wide and 100 high on repeated calls too. A field of 300 x 40 that becomes 480
        // x 60 takes the panel from 420 x 140 to 600 x 160. Text wraps at 500 for a field 300
        // wide.
        const QSize noted = field->size();
        field->setText(qs(*message));
        // Sized to its text: wrapped at twice the field's width at most.
        const QRect fit =
            QFontMetrics(field->font())
                .boundingRect(QRect(0, 0, std::max(noted.width(), 300) * 2 - 100, 10000),
                              Qt::TextWordWrap, field->text());
        const QSize grown(std::max(fit.width(), 1), std::max(fit.height(), 1));
        field->resize(grown);
        panel->resize(content.width() + (grown.width() - noted.width()),
                      content.height() + (grown.height() - noted.height()));
    }
    const std::optional<std::string>* titles[] = {&defaultButton, &alternateButton, &otherButton};
    // Laid out from the right, so this has to follow the resizing. In a panel 600 wide with
    // buttons 80 wide, the default stands at 500 and the next at 410. A button without a title is
    // hidden and takes no room.
    int x = panel->width() - 20;
    for (int i = 0; i < 3; ++i) {
        QPushButton* b = panel->button(i);
        if (*titles[i]) {
            b->setText(qs(**titles[i]));
            b->adjustSize();
            x -= std::max(b->width(), 80);
            b->setGeometry(x, panel->height() - 44, std::max(b->width(), 80), 30);
            x -= 10;
            b->show();
        } else {
            b->hide();
        }
    }
    // The manager's own icon; without one the icon view keeps its picture.
    const QImage icon(
        qs((lv::paths::mainBundle() / "Contents/Resources/Pictures/icon.png").string()));
    if (!icon.isNull()) {
        panel->icon()->setPixmap(
            QPixmap::fromImage(icon.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    if (level >= 0) {
        // Changing a window flag hides a window that is showing; the show further down brings it
        // back.
        panel->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    }
    m_nErrorMsgCode = code;
    // Return presses the default button; where the question deletes the scans (no destination
    // to hand them to), that is its No, which keeps them.
    const int defaultAt = code == static_cast<int>(kQMErrNoDestination) && alternateButton ? 1 : 0;
    for (int i = 0; i < 3; ++i) {
        panel->button(i)->setDefault(i == defaultAt);
    }
    const geo::Rect centred =
        geo::centreWindow({double(panel->width()), double(panel->height())}, screenFrame());
    // The centred frame is in lower-left coordinates, so its top edge is subtracted from the
    // screen's height to get Qt's y: on a screen 1000 high a top edge at 600 becomes row 400, plus
    // the screen's own top.
    panel->move(int(centred.x), int(screenFrame().h - centred.top()) + screenTop());
    panel->show();
    lv::plat::bringToFront(panel);
    panel->button(defaultAt)->setFocus();
}

// The stored message code decides what the button does: unreadable settings end the run and keep
// the files, no destination ends it and deletes them, and an order that hides everything starts a
// second attempt.
void QMButtonController::errMsgDefaultBtn()
{
    m_ErrorMsgWnd->hide();
    if (m_nErrorMsgCode == kListSettingsUnreadable) {
        // nothing can be listed: the run ends and the files stay
        const Dict info = codeInfo(static_cast<int>(kQMRetClosedKeepFiles));
        m_main->checkFiles();
        m_main->closeQMWindow(&info);
    } else if (m_nErrorMsgCode == static_cast<int>(kQMErrNoDestination)) {
        const Dict info = codeInfo(static_cast<int>(kQMRetClosedDeleteFiles));
        m_main->checkFiles();
        m_main->closeQMWindow(&info);
    } else if (m_nErrorMsgCode == static_cast<int>(kQMErrAllHidden)) {
        // The second attempt hands CreateAppList this flag as false. The window is shown only if a
        // list came of it; if not, createAppListToAdded has already dealt with the new failure.
        m_bReadQMSetting = false;
        if (initQMButtonView() == 0) {
            m_main->showQMWindow();
        }
    }
}

// Has a meaning only for the question about having no destination, where it is the No that keeps
// the files; for other codes it just hides the panel.
void QMButtonController::errMsgAlterBtn()
{
    m_ErrorMsgWnd->hide();
    if (m_nErrorMsgCode == static_cast<int>(kQMErrNoDestination)) {
        const Dict info = codeInfo(static_cast<int>(kQMRetClosedKeepFiles));
        m_main->checkFiles();
        m_main->closeQMWindow(&info);
    }
}

void QMButtonController::errMsgOtherBtn() { m_ErrorMsgWnd->hide(); }

// Disabling stops the tracking and then covers the window; a second disabling while it is covered
// does nothing. Enabling goes the other way round, because updateTrackingRectOfButtons refuses to
// start tracking while the window is still covered.
void QMButtonController::setEnable(bool enable)
{
    if (!enable) {
        if (isCovered()) {
            return;
        }
        updateTrackingRectOfButtons(false);
        m_main->setEnable(false);
        return;
    }
    m_main->setEnable(true);
    updateTrackingRectOfButtons(true);
}

void QMButtonController::updateMainWnd(int rows)
{
    const geo::Grown grown = geo::growWindow(m_main->windowFrame(), geo::nibFrames(), rows);
    if (grown.stoppedAtBottom) {
        qmLog("Hopdeck: updateMainWnd main window origin.y is too low!");
    }
    // Stored before the frame is set, because setWindowFrame lays the window out from the row
    // count.
    m_rows = rows;
    m_main->setWindowFrame(grown.frame);
}

void QMButtonController::updateAreaView(int rows)
{
    m_rows = rows;
    m_main->relayout();
    // There are pictures for one row and for two. With more rows the area keeps the background it
    // had, drawn over its whole height.
    if (rows <= 1) {
        m_qmSlideButtonView->setBackGroundPic("background.png");
    } else if (rows == 2) {
        m_qmSlideButtonView->setBackGroundPic("background-2line.png");
    }
    m_qmSlideButtonView->update();
}

void QMButtonController::updateTipsView(int rows)
{
    // The strip at index 0 belongs to the window controller and is not deleted here; the loop
    // starts at 1 and removes only the strips this method made. With 3 rows it makes 2 more, so
    // each row has a strip at its own line index. The relayout at the end gives them their places.
    for (std::size_t i = 1; i < m_arrTipsView.size(); ++i) {
        delete m_arrTipsView[i];
    }
    m_arrTipsView.clear();
    m_arrTipsView.push_back(m_main->nibTipsView());
    for (int i = 0; i + 1 < std::max(rows, 1); ++i) {
        auto* strip = new QMTipsView(m_main->mainWindow());
        m_arrTipsView.push_back(strip);
        strip->show();
        strip->stackUnder(m_main->nibTipsView());
        strip->raise();
    }
    m_rows = rows;
    m_main->relayout();
}

// Undoes what an entry showed: the current button's light and setting caption, the tips and the
// help texts. The current index may have no entry, before the first entry or after a rebuild,
// hence the lookup.
void QMButtonController::removeTipViewAndSettingView()
{
    if (const auto it = m_dictButtonsInfo.find(m_iCurrButtonIndex); it != m_dictButtonsInfo.end()) {
        if (it->second.buttonSetting) {
            it->second.buttonSetting->mouseExited();
        }
        if (it->second.button) {
            it->second.button->changeLightView(false);
        }
    }
    for (std::size_t i = 0; i < m_arrTipsView.size(); ++i) {
        QMTipsView* strip = m_arrTipsView[i];
        if (i > 0) {
            // A strip at y = 100 that is 30 high becomes y = 130 with height 0. Its lower edge
            // stays put, and showAppInfoCallBack grows the strip upwards again from there.
            const QRect g = strip->geometry();  // collapsed onto its lower edge
            strip->setGeometry(g.x(), g.y() + g.height(), g.width(), 0);
        }
        strip->setImage({}, 0);
    }
    QMStretchView* view = m_main->stretchView();
    view->nameText()->clear();
    view->infoText()->clear();
    // With the panel unfolded this brings the title back in place of the button's texts; folded,
    // the labels are to stay hidden.
    view->setShowFlag(m_main->stretch().getStretched() ? 1 : 0);
    view->update();
}

void QMButtonController::quitQMWindow() { m_main->windowShouldCloseWithSender(true); }

// Called by the destructor, and earlier by closeQMWindow and showCustomizeWnd, so it has to bear
// being called more than once.
void QMButtonController::removeNotificationObservers()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    lv::plat::DistributedNotificationCenter::defaultCenter().removeObserver(this);
}

// Makes this index the current one; showAppInfoCallBack and the clearing of the tips follow from
// it. The true it returns is what lets QMButton::mouseEntered go on to light the button.
bool QMButtonController::mouseEnteredEventCallBack(int index)
{
    m_iPrevButtonIndex = m_iCurrButtonIndex;
    m_iCurrButtonIndex = index;
    return true;
}

bool QMButtonController::mouseSetButtonEnterEventCallBack(int index)
{
    const auto now = m_dictButtonsInfo.find(index);
    if (now == m_dictButtonsInfo.end()) {
        return true;
    }
    if (QMButton::isImageResizing()) {
        qmLog("isImageResizing == YES");
    }
    // Looked up before the new button is told, since mouseEntered changes m_iCurrButtonIndex.
    const auto old = m_dictButtonsInfo.find(m_iCurrButtonIndex);
    if (old != m_dictButtonsInfo.end() && old->second.button) {
        old->second.button->changeLightView(false);
    }
    now->second.button->mouseEntered();
    // The old caption is hidden before the new one is shown. When the pointer comes back to the
    // same cell both are the same button, and this order leaves it visible.
    if (old != m_dictButtonsInfo.end() && old->second.buttonSetting) {
        old->second.buttonSetting->mouseExited();
    }
    if (now->second.buttonSetting) {
        now->second.buttonSetting->mouseEntered();
    }
    return true;
}

void QMButtonController::showAppInfoCallBack(int index)
{
    const auto it = m_dictButtonsInfo.find(index);
    if (it == m_dictButtonsInfo.end()) {
        return;
    }
    const ButtonInfo& info = it->second;
    const QRect cell = info.buttonView->geometry();
    // The centre of the cell measured from the window's side: the area's left edge, the cell's
    // place in its row and half its width. An edge of 30, a cell at 100 and a width of 80 give
    // 170.
    const double x = m_qmSlideButtonView->getButtonsViewWidth() + cell.x() + cell.width() / 2.0;
    // The strips are rebuilt after the buttons, so for a moment a button's line may have no strip
    // yet.
    if (info.lineIndex < 0 || static_cast<std::size_t>(info.lineIndex) >= m_arrTipsView.size()) {
        return;
    }
    QMTipsView* strip = m_arrTipsView[static_cast<std::size_t>(info.lineIndex)];
    const bool stretched = m_main->stretch().getStretched();
    if (!stretched) {
        if (info.lineIndex != 0) {
            // The strip takes the top strip's height, its top edge where it was placed.
            const QRect g = strip->geometry();
            const int h = m_main->nibTipsView()->height();
            strip->setGeometry(g.x(), g.y() + g.height() - h, g.width(), h);
        }
        strip->setImage(info.tipView, x);
    } else {
        // In the unfolded window the button's name and text go to the help panel, so the strip is
        // collapsed and emptied instead of showing the same name twice.
        if (info.lineIndex != 0) {
            const QRect g = strip->geometry();
            strip->setGeometry(g.x(), g.y() + g.height(), g.width(), 0);
        }
        strip->setImage({}, 0);
    }
    strip->update();
    if (stretched) {
        QMStretchView* view = m_main->stretchView();
        view->setShowFlag(0);
        QFont font = QApplication::font();
        font.setPixelSize(16);
        view->nameText()->setFont(font);
        view->nameText()->setStyleSheet("color: black");
        // The title name comes first, then the application's name, and an empty text if there is
        // neither.
        view->nameText()->setText(qs(info.appTitleName.value_or(info.appName.value_or(""))));
        view->infoText()->setText(qs(info.refText.value_or("")));
        view->update();
    }
}

// Clears the current tip in either case. Turning off always takes effect, but turning on is
// ignored while the window is covered, so a caller inside a modal question cannot wake the cells
// early.
void QMButtonController::updateTrackingRectOfButtons(bool on)
{
    removeTipViewAndSettingView();
    if (!on || !isCovered()) {
        m_qmSlideButtonView->setTracking(on);
    }
}

void QMButtonController::slideButtonClicked(bool toRight)
{
    // A reference to the flag of the chosen direction, so that clearing it below blocks further
    // clicks that way until moveToNextButton sets the same flag again.
    bool& enabled = toRight ? m_bSlideLeftEnabled : m_bSlideRightEnabled;
    if (!enabled || m_bIsMoving) {
        return;
    }
    m_bIsDirectionToRight = toRight;
    m_iTimerRoopTimes = m_iQMSlideRoopTimes;
    // True means no timer is running. Only then is one started; a slide in progress was already
    // turned away above.
    if (m_bIsTimerInvalid) {
        enabled = false;
        m_bIsTimerInvalid = false;
        m_bIsMoving = true;
        m_main->startTick(std::chrono::milliseconds(10));
    }
}

void QMButtonController::moveToNextButton()
{
    // No slide distance in this window: every tick ends the slide at once.
    m_bIsMoving = false;
    m_main->stopTick();
    // Marks the timer as free again, without which the next slide click would never start one. The
    // direction stored by slideButtonClicked tells which flag to give back.
    m_bIsTimerInvalid = true;
    updateTrackingRectOfButtons(true);
    (m_bIsDirectionToRight ? m_bSlideLeftEnabled : m_bSlideRightEnabled) = true;
}

// ---------------------------------------------------------------------------------------
// Window controller

QMMainController::QMMainController() : lv::plat::LvMonitorWndController(), m_stretch(this)
{
    // The window comes first, as the views and the button controller are built as its children.
    // m_wndWindow owns it and m_window is a plain pointer to the same object, valid only as long
    // as the owner holds it.
    auto window = std::make_unique<QMMainWindow>(this);
    m_window = window.get();
    m_wndWindow = std::move(window);
    m_wndWindow->installEventFilter(this);
    m_strWindowName = "QMMainMenu";
    m_window->setObjectName("QMMainMenu");

    const geo::NibFrames& nib = geo::nibFrames();
    m_buttons = std::make_unique<QMButtonController>(this);
    m_area = m_buttons->getButtonAreaView();
    auto* shadow = new QGraphicsDropShadowEffect(m_area);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 140));
    // The area takes ownership of the effect, so it is not deleted anywhere here.
    m_area->setGraphicsEffect(shadow);
    m_tipsView = new QMTipsView(m_window);
    m_tipsView->setObjectName("m_nibTipsView");
    m_stretchArea = new QWidget(m_window);
    m_stretchView = new QMStretchView(m_stretchArea);
    m_helpView = new QMHelpView(m_stretchArea, this);

    // The window centred at the status level, laid out for one row.
    const geo::Rect screen = screenFrame();
    const geo::Rect centred = geo::centreWindow({nib.window.w, nib.window.h}, screen);
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFrame(centred);

    // The stored fold state: folded windows start 110 shorter, their top edge kept.
    if (checkQMStretchSetting() == 0) {
        // The frame changes before the state does, so the layout made inside this call is still
        // the unfolded one. The relayout after this block settles the views for the folded window.
        setWindowFrame(geo::foldWindow(windowFrame(), true));
        m_stretch.setStretched(false);
        m_stretchView->setShowFlag(0);
    } else {
        m_stretchView->setShowFlag(1);
    }
    relayout();
    observe();
    g_current = this;
}

QMMainController::~QMMainController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    if (g_current == this) {
        g_current = nullptr;
    }
    // The window and its views go before the button controller their events reach.
    if (m_wndWindow) {
        m_wndWindow->removeEventFilter(this);
        // m_window and the view pointers are dangling after this; nothing below may use them.
        m_wndWindow.reset();
    }
    m_buttons.reset();
}

void QMMainController::observe()
{
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, kNotifyShowWindow, nullptr,
                       [this](const Notification&) { showQMWindow(); });
    center.addObserver(this, kNotifyCloseWindow, nullptr,
                       [this](const Notification& n) { closeQMWindow(n.userInfo.get()); });
}

// The inverse of setWindowFrame. On a screen 1000 high starting at row 0, a window at Qt row 200
// and 300 high has its lower edge at 1000 - 200 - 300 = 500.
geo::Rect QMMainController::windowFrame() const
{
    const QRect g = m_window->geometry();
    const double screenH = screenFrame().h;
    return geo::Rect{double(g.x()), screenH - (g.y() - screenTop()) - g.height(), double(g.width()),
                     double(g.height())};
}

// The one way the window is moved or resized here, by dragging, folding and growing alike. It ends
// in a relayout, so the views follow each change of the frame.
void QMMainController::setWindowFrame(const geo::Rect& frame)
{
    const double screenH = screenFrame().h;
    const int top = static_cast<int>(screenH - frame.top()) + screenTop();
    m_window->setGeometry(static_cast<int>(frame.x), top, static_cast<int>(frame.w),
                          static_cast<int>(frame.h));
    placeWindow(QPoint(static_cast<int>(frame.x), top));
    relayout();
}

void QMMainController::relayout()
{
    // There is nothing to lay out until the button controller exists; the rest depends on its row
    // count and strips.
    if (!m_buttons) {
        return;
    }
    const bool folded = !m_stretch.getStretched();
    const geo::ContentLayout c = geo::layoutContent(geo::nibFrames(), m_buttons->rows(), folded);
    const double h = m_window->height();
    place(m_area, c.area, h);
    place(m_tipsView, c.tipStrip, h);
    // The help area: its container under the button area, the title panel above the bar.
    const geo::Rect help = c.helpView;
    // Folded, the container is just the bar; unfolded, the title panel's height is added. With a
    // bar of 20 and a panel of 110 that makes 130, the bar at the container's foot and the panel
    // starting at 20.
    const geo::Rect container{help.x, help.y, help.w, help.h + (folded ? 0 : c.stretchView.h)};
    place(m_stretchArea, container, h);
    place(m_helpView, geo::Rect{0, 0, help.w, help.h}, container.h);
    m_stretchView->setVisible(!folded);
    if (!folded) {
        place(m_stretchView, geo::Rect{0, help.h, c.stretchView.w, c.stretchView.h}, container.h);
    }
    const auto& strips = m_buttons->tipStrips();
    // Strip 0 is m_tipsView, placed above from its own frame, so strip i takes further frame i -
    // 1. Both bounds are tested because the strips and the row count do not change in the same
    // step.
    for (std::size_t i = 1; i < strips.size() && i - 1 < c.furtherTips.size(); ++i) {
        place(strips[i], c.furtherTips[i - 1], h);
    }
    m_tipsView->raise();
    for (std::size_t i = 1; i < strips.size(); ++i) {
        strips[i]->raise();
    }
    // Raised after the strips, so the cover lies over everything else and keeps the clicks off it.
    if (isCovered()) {
        m_viewCover->setGeometry(0, 0, m_window->width(), m_window->height());
        m_viewCover->raise();
    }
}

void QMMainController::showQMWindow()
{
    m_window->show();
    makeWindowFront();
    // Taking the flag off hides the window, which is why it is shown a second time. It starts on
    // top of other windows and from then on can be covered by them.
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    m_window->show();
    m_window->activateWindow();
    m_window->setFocus(Qt::OtherFocusReason);
    m_bIsWindowOpened = 1;
}

// Ends the run exactly once; later calls return at the flag. Only the return code is copied from
// the caller's dictionary, before the observers are removed, and it is posted when the window is
// already closed.
void QMMainController::closeQMWindow(const Dict* userInfo)
{
    if (m_bClosed) {
        return;
    }
    // Has to be set before the window is closed: windowShouldClose lets the close through on this
    // flag and would otherwise ask the cancel question again.
    m_bClosed = true;
    Dict info;
    if (userInfo != nullptr) {
        if (const auto it = userInfo->find(kReturnCodeKey); it != userInfo->end()) {
            info.emplace(kReturnCodeKey, it->second);
        }
    }
    NotificationCenter::defaultCenter().removeObserver(this);
    m_buttons->removeNotificationObservers();
    m_buttons->messagePanel()->hide();
    m_window->close();
    m_bIsWindowOpened = 0;
    NotificationCenter::defaultCenter().post(Notification{
        kNotifyBundleReturnCode, nullptr, std::make_shared<const Dict>(std::move(info))});
}

// The window and the button controller share the files, as both need the folder for their
// messages.
void QMMainController::getFileURLs(std::shared_ptr<QMFiles> files)
{
    m_qmFiles = files;
    m_buttons->getFileURLs(std::move(files));
}

bool QMMainController::cancelQMWindow()
{
    std::string folder;
    if (m_qmFiles && m_qmFiles->getFileFolderPath()) {
        folder = m_qmFiles->getFileFolderPath()->string();
    } else {
        qmLog("closeQMWindow:fileFolderURL==nil");
    }
    // The question deletes files: keeping them is the default answer (Return) and Esc is
    // Cancel, so that no key alone throws a scan away.
    const std::string title = localText("LUMIVANE_MANAGER");
    const std::string keep = localText("NO_BUTTON");
    const std::string remove = localText("YES_BUTTON");
    const std::string cancel = localText("CANCEL_BUTTON");
    const std::string message =
        lv::plat::fillFormat(getLocalString("QM_DELETE_FILE").value_or(""), {folder});
    QMAlert alert{};
    alert.title = title.c_str();
    alert.message = message.c_str();
    alert.defaultButton = keep.c_str();
    alert.alternateButton = remove.c_str();
    alert.otherButton = cancel.c_str();
    alert.escapeButton = 3;
    m_buttons->setEnable(false);
    const int answer = withModalStatus([&] { return runAlertOnHost(alert); });
    // Enabled again before the answer is handled, since checkFiles may cover and uncover the
    // window for an alert of its own.
    m_buttons->setEnable(true);
    int code = 0;
    // 1 is the default button, which keeps the files, and 0 the alternate, which deletes them. Any
    // other answer, Cancel among them, leaves the run open and returns false.
    if (answer == 1) {
        code = static_cast<int>(kQMRetClosedKeepFiles);
    } else if (answer == 0) {
        code = static_cast<int>(kQMRetClosedDeleteFiles);
    } else {
        return false;
    }
    checkFiles();
    const Dict info = codeInfo(code);
    closeQMWindow(&info);
    return true;
}

// With a sender the user is asked, and true means the run has been closed. Without one there is no
// question, and true only allows the close.
bool QMMainController::windowShouldCloseWithSender(bool hasSender)
{
    return hasSender ? cancelQMWindow() : true;
}

// While a settings window is open, activating this window puts the settings window back in front.
void QMMainController::windowDidBecomeKey()
{
    if (m_buttons && m_buttons->isSettingWndOpened()) {
        m_buttons->makeSettingWndFront();
    }
}

bool QMMainController::windowShouldClose()
{
    // The window closes itself when the run ends; any other close asks first.
    return m_bClosed || cancelQMWindow();
}

void QMMainController::onTick() { m_buttons->moveToNextButton(); }

// The state is that of a "don't show" box, so it is turned round: ticked, 1, posts false, and
// unticked, 0, posts true. Tracking is off while the notice is up so that no tip appears behind
// it. An unknown state is logged and posts false.
void QMMainController::selectIfShowQM(int state)
{
    bool answer = false;
    if (state == 1) {
        m_buttons->updateTrackingRectOfButtons(false);
        (void)LvRunAlertPanel(localText("LUMIVANE_MANAGER"), localText("OK_BUTTON"), "", "",
                              getLocalString("QM_SHOW_MENU_NEXT_TIME"));
        m_buttons->updateTrackingRectOfButtons(true);
        answer = false;
    } else if (state == 0) {
        answer = true;
    } else {
        qmLog("selectIfShowQM:unknown state");
    }
    NotificationCenter::defaultCenter().post(
        Notification{kNotifyShowNextTime, nullptr,
                     std::make_shared<const Dict>(Dict{{"BUNDLE_SHOW_QM", answer}})});
}

void QMMainController::showHelp()
{
    const std::string page = localText("HOPDECK_HELP");
    (void)LocateHelpPage(page.c_str(), nullptr);
}

void QMMainController::showCustomizeWnd()
{
    // Moves a controller left from before to the retired ones, which the next line then deletes.
    releaseCustomize();
    m_retiredCustomize.clear();  // none of them is on the call stack here
    m_custSettingWndController = std::make_unique<QMCustomizeSettingWndController>();
    // Out of sight, not closed: closing asks the cancel question.
    m_window->hide();
    const std::string folder = m_qmFiles && m_qmFiles->getFileFolderPath()
                                   ? m_qmFiles->getFileFolderPath()->string()
                                   : std::string();
    const std::uint32_t rc = m_custSettingWndController->openWindow(folder);
    auto& center = NotificationCenter::defaultCenter();
    if (rc == 0) {
        // While the customize window is open, the show and close notifications must not act on the
        // hidden window. Only the three outcomes registered below are listened to.
        center.removeObserver(this);
        m_buttons->removeNotificationObservers();
        center.addObserver(this, kNotifyCloseCustomize, nullptr, [this](const Notification&) {
            releaseCustomize();
            // Whichever outcome comes first removes all three handlers, so a run cannot both
            // reopen and close.
            NotificationCenter::defaultCenter().removeObserver(this);
            postToHost("QMREOPEN");
        });
        const auto closeWith = [this](int code) {
            releaseCustomize();
            NotificationCenter::defaultCenter().removeObserver(this);
            checkFiles();
            const Dict info = codeInfo(code);
            closeQMWindow(&info);
        };
        center.addObserver(this, kNotifyDeleteFileFolder, nullptr,
                           [closeWith](const Notification&) {
                               closeWith(static_cast<int>(kQMRetClosedDeleteFiles));
                           });
        center.addObserver(this, kNotifyNotDeleteFileFolder, nullptr,
                           [closeWith](const Notification&) {
                               closeWith(static_cast<int>(kQMRetClosedKeepFiles));
                           });
        return;
    }
    // The codes are compared as unsigned values because openWindow returns one, hence the cast of
    // the settings code.
    if (rc == kQMErrNoDestination || rc == static_cast<std::uint32_t>(kListSettingsUnreadable)) {
        releaseCustomize();
        // Only this controller's own handlers are dropped; the button controller keeps its own, as
        // it goes on to show the message.
        center.removeObserver(this);
        if (rc == kQMErrNoDestination && !customizationUsable()) {
            SetAsideQMSetting();  // the order itself is what no list can be built with
        }
        // The message panel's buttons end the run; they are the only way out now.
        center.addObserver(this, kNotifyCloseWindow, nullptr,
                           [this](const Notification& n) { closeQMWindow(n.userInfo.get()); });
        if (rc != kQMErrNoDestination) {
            m_buttons->launchMsgWithTitle(
                localText("ALERT_PANEL_WINDOW_TITLE"),
                lv::plat::fillFormat(localText("QM_SETTINGS_UNREADABLE"),
                                     {std::to_string(kListSettingsUnreadable), folder}),
                localText("OK_BUTTON"), std::nullopt, std::nullopt, 4, kListSettingsUnreadable);
            return;
        }
        m_buttons->launchMsgWithTitle(
            localText("ALERT_PANEL_WINDOW_TITLE"),
            lv::plat::fillFormat(localText("QM_NO_APP_THEN_DELETE_FILE"),
                                 {std::to_string(kQMErrNoDestination), folder}),
            localText("YES_BUTTON"), localText("NO_BUTTON"), std::nullopt, 4,
            static_cast<int>(kQMErrNoDestination));
        return;
    }
    // Any other failure gives up on customizing and asks the host to open the menu again, as
    // closing the customize window does.
    releaseCustomize();
    center.removeObserver(this);
    postToHost("QMREOPEN");
}

void QMMainController::releaseCustomize()
{
    // It may be the caller (its own notification): it is kept, closed, until the window
    // controller goes or the next customize window opens.
    if (m_custSettingWndController) {
        m_custSettingWndController->closeWindow();
        m_retiredCustomize.push_back(std::move(m_custSettingWndController));
    }
}

// Returns 0 when the files are all there. Otherwise, and also when no files were ever handed over
// (-2), it shows a notice with the window disabled. The callers in this class go on closing
// whatever it returns.
int QMMainController::checkFiles()
{
    const int rc = m_qmFiles ? m_qmFiles->checkFilesExist() : -2;
    if (rc != 0) {
        m_buttons->setEnable(false);
        (void)LvRunAlertPanel(localText("LUMIVANE_MANAGER"), localText("OK_BUTTON"), "", "",
                              getLocalString("DISKFULL"));
        m_buttons->setEnable(true);
    }
    return rc;
}

// Closes the run with the given choice, without the question and without the check of the files
// that cancelQMWindow makes.
void QMMainController::sendDeleteFileMsg(bool deleteFiles)
{
    const Dict info =
        codeInfo(static_cast<int>(deleteFiles ? kQMRetClosedDeleteFiles : kQMRetClosedKeepFiles));
    closeQMWindow(&info);
}

// ---------------------------------------------------------------------------------------

QMWindowViews::QMWindowViews() : m_controller(std::make_unique<QMMainController>()) {}

void QMWindowViews::getFileURLs(std::shared_ptr<QMFiles> files)
{
    m_controller->getFileURLs(std::move(files));
}

// A null result means there is no widget application, so the caller has to test it. A plain
// QCoreApplication is not enough, since widgets cannot be created without a QApplication.
std::unique_ptr<QMRunViews> loadQMMainMenu()
{
    // The window needs the host's widget application.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return nullptr;
    }
    return std::make_unique<QMWindowViews>();
}

}  // namespace lv::hopdeck
