// The Zarer Aror window of one run: the window controller (QMMainController) with its
// frameless window, the button controller (QMButtonController) with the button area, its
// destination buttons and tip strips, the help area that folds away, and the in-window
// message panel. Geometry comes from lvhopdeck/QMGeometry.h in lower-left coordinates and is
// turned into widget positions in one place. Main thread only, on the host's QApplication.
#pragma once

#include "lvhopdeck/QMGeometry.h"
#include "lvhopdeck/QMRunViews.h"
#include "lvhopdeckapi/QMBundleApi.h"
#include "lvplat/LvMonitorWndController.h"
#include "lvplat/NotificationCenter.h"
#include "lvplat/PropertyList.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QPushButton;
class QTimer;

namespace lv::plat {
struct DistributedNotification;
}

namespace lv::hopdeck {

class QMButtonController;
class QMCustomizeSettingWndController;
class QMFiles;
class QMMainController;
class QMStretchController;

/// Help-area height the fold takes away or gives back.
inline constexpr int kStretchHeight = geo::kFoldHeight;
/// The main preference that remembers the fold.
inline constexpr const char* kStretchKey = "Hopdeck Stretch";

/// The window: frameless, translucent, dragged by its body (its top kept on the screen), Esc
/// asks the cancel question while keys are on.
class QMMainWindow : public QWidget
{
public:
    explicit QMMainWindow(QMMainController* controller);
    void setKeyDownEnable(bool enable) { m_bIsKeyDownEnable = enable; }
    bool isKeyDownEnable() const { return m_bIsKeyDownEnable; }

protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QMMainController* m_controller;
    double m_grabX = 0;  // the mouse-down point less the window origin, lower-left
    double m_grabY = 0;
    bool m_bIsKeyDownEnable = true;
};

/// One destination's picture button: plain, or lit while the pointer is over it.
class QMButton : public QAbstractButton
{
public:
    QMButton(QWidget* parent, QMButtonController* controller, int index);
    int getButtonIndex() const { return m_iButtonIndex; }
    /// The pictures: the mirror (bottom row) or an empty picture of the name place under
    /// the icon, and the glowing icon; then the plain and lit merges.
    void drawViewImage(const QImage& icon, QSize namePlace);
    void drawBlankReverseImage(QSize namePlace);
    void drawEnterImage(const QImage& icon, QSize iconPlace);
    bool generateImagesWithImage(const QImage& icon, QSize iconPlace);
    void changeLightView(bool lit);
    /// The hover change: ignored while another button switches; the controller may refuse.
    void mouseEntered();
    bool isLit() const { return m_bLit; }
    const QImage& imageOver() const { return m_imageOver; }
    const QImage& imageExit() const { return m_imageExit; }
    static bool isImageResizing();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMButtonController* m_qmButtonController;
    int m_iButtonIndex;
    QImage m_image, m_imageOver, m_imageExit, m_bottomImage, m_enteredImage;
    bool m_bLit = false;
};

/// A destination's settings button: invisible until the pointer enters its cell.
class QMButtonSetting : public QAbstractButton
{
public:
    QMButtonSetting(QWidget* parent, int index);
    int getButtonIndex() const { return m_iButtonIndex; }
    void mouseEntered();
    void mouseExited();
    bool isShowing() const { return m_bShowing; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_iButtonIndex;
    QImage m_imageOver, m_imageExit;
    bool m_bShowing = false;
};

/// A strip the pointed-at destination's tip is drawn in.
class QMTipsView : public QWidget
{
public:
    explicit QMTipsView(QWidget* parent);
    void setImage(const QImage& image, double originX);
    const QImage& image() const { return m_Image; }
    double originX() const { return m_OriginX; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_Image;
    double m_OriginX = 0;
};

/// What the area records about one destination button.
struct ButtonInfo
{
    int lineIndex = 0;
    QWidget* buttonView = nullptr;
    QMButton* button = nullptr;
    std::optional<std::string> appName, refText, bundleID, appURL, bundleURL, appTitleName;
    std::optional<lv::plist::Value> appCardMode, appFileFormat;
    QImage tipView;
    QMButtonSetting* buttonSetting = nullptr;
    std::optional<std::string> appSettingAppPath, appSettingPlistPath, appSettingMethod;
};

/// One destination to add: the list entry the controller makes from a destination record.
struct AddButtonEntry
{
    std::optional<std::string> appInfoName;
    bool appInfoSettingEnable = false;
    std::string appInfoDecription;
    lv::plist::Dict record;  // "appUrl", "appBundleUrl", "appMultiName", ...
};

/// The button area: rows of cells, the close button, its background.
class QMButtonAreaView : public QWidget
{
public:
    QMButtonAreaView(QWidget* parent, QMButtonController* controller);
    /// Builds rows, cells and buttons and fills the buttons-info dictionary.
    void initQMButtonView(const std::vector<AddButtonEntry>& list,
                          std::map<int, ButtonInfo>* buttonsInfo);
    void setBackGroundPic(const std::string& name);
    int getButtonsViewWidth() const { return m_fQMButtonWidth; }
    const std::vector<QWidget*>& rows() const { return m_arrButtonsView; }
    QAbstractButton* quitButton() const { return m_qmQuitButton; }
    /// Pointer tracking of the cells: off while the buttons are covered or a notice is up.
    void setTracking(bool on) { m_bTracking = on; }
    bool isTracking() const { return m_bTracking; }
    const std::string& backgroundName() const { return m_strBackground; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool addButton(const AddButtonEntry& entry, int index, QWidget* row, const geo::Rect& cell,
                   const geo::RowFrames& frames, bool lastRow, int line,
                   std::map<int, ButtonInfo>* buttonsInfo);

    QMButtonController* m_ButtonController;
    std::vector<QWidget*> m_arrButtonsView;
    QImage m_imgBackGround;
    std::string m_strBackground;
    QAbstractButton* m_qmQuitButton = nullptr;
    int m_fQMButtonWidth = 0;
    bool m_bTracking = true;
};

/// The in-window message panel: title, message, up to three buttons, the manager's icon.
class QMMessagePanel : public QWidget
{
public:
    explicit QMMessagePanel(QMButtonController* controller);
    QLabel* icon() const { return m_icon; }
    QLabel* title() const { return m_title; }
    QLabel* content() const { return m_content; }
    QPushButton* button(int i) const { return m_buttons[i]; }

protected:
    /// Return and Esc press the default button: every panel's default keeps the scans.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_content;
    QPushButton* m_buttons[3];
};

/// The help area: the title panel (name and description of the pointed-at destination) and
/// the bar with help, customize, information and fold buttons and the show-next-time box.
class QMStretchView : public QWidget
{
public:
    explicit QMStretchView(QWidget* parent);
    /// The title request: the same value twice cancels it.
    void setShowFlag(int flag);
    int pendingShowFlag() const { return m_iIsFirstShow; }
    bool titleShown() const;
    QLabel* nameText() const { return m_name; }
    QLabel* infoText() const { return m_info; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_imgBackGround;
    QLabel* m_title;
    QLabel* m_line;
    QLabel* m_name;
    QLabel* m_info;
    int m_iIsFirstShow = -1;
};

class QMHelpView : public QWidget
{
public:
    QMHelpView(QWidget* parent, QMMainController* controller);
    void setStretchButtonToolTips(bool stretched);
    QAbstractButton* stretchButton() const { return m_stretch; }
    QAbstractButton* helpButton() const { return m_help; }
    QAbstractButton* customizeButton() const { return m_customize; }
    QCheckBox* showNextTimeBox() const { return m_showNextTime; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_imgBackGround;
    QAbstractButton* m_stretch;
    QAbstractButton* m_help;
    QAbstractButton* m_info;
    QAbstractButton* m_customize;
    QCheckBox* m_showNextTime;
};

/// Folds and unfolds the help area and remembers the choice in the main preferences.
class QMStretchController
{
public:
    explicit QMStretchController(QMMainController* controller) : m_controller(controller) {}
    /// The fold control: changes the view, stores the new state.
    void showStretchView();
    void changeView();
    bool changeQMStretchSetting();
    bool getStretched() const { return m_bIsStretched; }
    void setStretched(bool stretched) { m_bIsStretched = stretched; }
    geo::Rect getHelpViewRect() const;

private:
    QMMainController* m_controller;
    bool m_bIsStretched = true;
};

/// The stored fold state: 1 (unfolded) when the preferences cannot be read; a missing key is
/// stored as 0 (1 when that cannot be saved); else the stored value.
int checkQMStretchSetting();

/// The button controller: the buttons from the destination list, the message panel, the
/// cover, the window's and the strips' sizes, the pointer feedback.
class QMButtonController
{
public:
    explicit QMButtonController(QMMainController* main);
    ~QMButtonController();
    QMButtonController(const QMButtonController&) = delete;
    QMButtonController& operator=(const QMButtonController&) = delete;

    void getFileURLs(std::shared_ptr<QMFiles> files) { m_qmFiles = std::move(files); }
    /// 0, or -19 when no list could be made (the message panel is then up).
    int initQMButtonView();
    std::optional<std::vector<AddButtonEntry>> createAppListToAdded();

    void launchMsgWithTitle(const std::optional<std::string>& title,
                            const std::optional<std::string>& message,
                            const std::optional<std::string>& defaultButton,
                            const std::optional<std::string>& alternateButton,
                            const std::optional<std::string>& otherButton, int level, int code);
    void errMsgDefaultBtn();
    void errMsgAlterBtn();
    void errMsgOtherBtn();

    void setEnable(bool enable);
    void updateMainWnd(int rows);
    void updateAreaView(int rows);
    void updateTipsView(int rows);
    void removeTipViewAndSettingView();
    void quitQMWindow();
    void removeNotificationObservers();

    bool mouseEnteredEventCallBack(int index);
    bool mouseSetButtonEnterEventCallBack(int index);
    void showAppInfoCallBack(int index);
    /// A destination or settings button was clicked.
    void buttonAction(QAbstractButton* sender);
    /// A destination button's launch: the file, format, card and resolution rules, the
    /// conversions, the launch; then waiting for a built-in destination or closing with 0.
    void callAppWithAppNumber(int index);
    /// Card files are there (or the resolution is 600 dpi); else the "VENDRICKNOIMG" alert.
    bool checkTempFile();
    /// One PDF per card (front and, two-sided, back) through the host; the scanned files are
    /// deleted first. 0 with *out set; 0xff a card file missing, 0xee too little disk, 0xfe a
    /// card not converted (the PDFs made so far are deleted again).
    int createCardModeFile(std::vector<std::filesystem::path>* out,
                           const std::vector<std::filesystem::path>& files);

    /// Watching a launched destination (or setting application): its launch, its report
    /// on the session bus, its end, and the folder destination's watchdog.
    void noteApplicationDidLaunched(const lv::plat::Notification& notification);
    void dealNotificationFromApp(const lv::plat::DistributedNotification& notification);
    void noteApplicationTerminated(const lv::plat::Notification& notification);
    /// The main application was activated: while an application started here is watched,
    /// it is asked over the session bus to come to the front (it raises its own window).
    void makeCurrentExAppFront();
    void myTimerFireMethodFirst();
    void myTimerFireMethodSecond();

    /// The settings of a destination (its settings button).
    void callRivi2VareWithURL(const std::optional<std::string>& bundleURL, int opWnd,
                              const std::vector<std::filesystem::path>* files);
    void callDuve2ZizerWithURL(const std::optional<std::string>& bundleURL, int opWnd,
                               const std::vector<std::filesystem::path>* files);
    void callFolderdropWithURL(const std::optional<std::string>& bundleURL, int opWnd,
                               const std::vector<std::filesystem::path>* files);
    void callZiri2RUSettingWithURL(const std::optional<std::string>& bundleURL);
    void callNoteRelaySettingWithURL(const std::optional<std::string>& bundleURL);
    void callDeva2VIocSettingWithURL(const std::optional<std::string>& bundleURL);
    void callAppSetting(const ButtonInfo* entry);
    void callAppSettingWithApp(const std::filesystem::path& app);
    /// True when the setting file was prepared (a settings window will open).
    bool settingAppNeedWriteConfigToSettingFile(const ButtonInfo* entry);
    void settingAppNeedWriteConfigToQMSetting(const ButtonInfo* entry);
    void noteSettingTerminated(const lv::plat::Notification& notification);
    void dealWithSettingAppLaunch();
    void dealWithSettingAppTerminate();
    bool isSettingWndOpened() const;
    void makeSettingWndFront();
    QWidget* settingWindow() const { return m_settingWnd.data(); }

    int currentAppIndex() const { return m_iCurrentAppIndex; }
    bool isAppNotifyReceived() const { return m_bIsAppNotifyReceived; }
    int watchedProcess() const { return static_cast<int>(m_currentExAppPsn.lowLongOfPSN); }
    bool isLaunchSettingApp() const { return m_bIsLaunchSettingApp; }
    bool watchdogRunning() const;

    /// The folder destination's watchdog periods (1 s and 60 s).
    static void setWatchdogPeriodsForTesting(std::chrono::milliseconds first,
                                             std::chrono::milliseconds second);
    /// What ends the main application when the watchdog gives up (default: its event loop).
    static void setTerminateHostForTesting(std::function<void()> terminate);
    /// Tracking off, on, or renewed on every cell (none while the cover is up).
    void updateTrackingRectOfButtons(bool on);
    /// The slide buttons and the slide's tick; the buttons do not move.
    void slideButtonClicked(bool toRight);
    void moveToNextButton();

    QMButtonAreaView* getButtonAreaView() const { return m_qmSlideButtonView; }
    QMMessagePanel* messagePanel() const { return m_ErrorMsgWnd.get(); }
    const std::map<int, ButtonInfo>& buttonsInfo() const { return m_dictButtonsInfo; }
    const std::vector<QMTipsView*>& tipStrips() const { return m_arrTipsView; }
    int rows() const { return m_rows; }
    int errorMsgCode() const { return m_nErrorMsgCode; }
    bool isCovered() const;
    bool readsQMSetting() const { return m_bReadQMSetting; }
    bool isMoving() const { return m_bIsMoving; }

private:
    QMMainController* m_main;
    std::shared_ptr<QMFiles> m_qmFiles;
    QMButtonAreaView* m_qmSlideButtonView = nullptr;
    std::unique_ptr<QMMessagePanel> m_ErrorMsgWnd;
    std::vector<QMTipsView*> m_arrTipsView;
    std::map<int, ButtonInfo> m_dictButtonsInfo;
    int m_nErrorMsgCode = 0;
    int m_iPrevButtonIndex = 0;
    int m_iCurrButtonIndex = 0;
    int m_rows = 1;
    int m_iTimerRoopTimes = 0;
    int m_iQMSlideRoopTimes = 0;
    bool m_bReadQMSetting = true;
    bool m_bIsTimerInvalid = true;
    bool m_bIsDirectionToRight = true;
    bool m_bIsMoving = false;
    bool m_bSlideLeftEnabled = true;
    bool m_bSlideRightEnabled = true;

    void closeWithCode(int code);
    void orderOutAndWait(int index);
    struct DestinationObject;
    void releaseSettingWindow();
    /// A destination bundle's principal object (null on any failure, logged).
    std::shared_ptr<DestinationObject> loadDestination(const std::string& bundlePath,
                                                       const char* className);
    void launchFailure(const char* line);
    /// Settings that could not be opened: the launch-failure alert, then the window and its
    /// buttons back as they were, so the scanned files can still be handed over.
    void settingsUnavailable(const char* line);
    /// Loads className from the bundle into slot and hands it the files through its entry
    /// (opWnd 1 runs it, 0 opens its settings); a missing list ends the run with 0, a missing
    /// bundle or class alerts under label (settingsUnavailable).
    void runBundleWithFiles(std::shared_ptr<DestinationObject>& slot,
                            const std::optional<std::string>& bundleURL, const char* className,
                            const char* label, int opWnd,
                            const std::vector<std::filesystem::path>* files, const char* config);
    /// bundle's entry; any failure alerts with failure and ends the run with 0.
    void openBundleSettings(std::shared_ptr<DestinationObject>& slot,
                            const std::optional<std::string>& bundleURL, const char* className,
                            const char* menuName, const char* failure);

    int m_iCurrentAppIndex = -1;
    int m_iCurrentSettingButtonIndex = -1;
    bool m_bIsLaunchSettingApp = false;
    QMProcessSerialNumber m_currentExAppPsn{0, 0};
    std::string m_currentExAppPath;
    bool m_bIsAppNotifyReceived = false;
    int m_nReturnCode = 0;
    int m_launchedPid = 0;  // the process the last launch started; only its reports count
    std::unique_ptr<QTimer> m_timerFirst;
    std::unique_ptr<QTimer> m_timerSecond;
    std::shared_ptr<DestinationObject> m_BundleClassEmail, m_BundleClassPrint, m_BundleClassFolder,
        m_BundleClassGWForSetting, m_BundleClassEvernote2ForSetting,
        m_BundleClassGoogleDocForSetting;
    QPointer<QWidget> m_settingWnd;  // the destination's settings window, while it is open
};

/// The window controller of one run.
class QMMainController : public lv::plat::LvMonitorWndController
{
public:
    QMMainController();
    ~QMMainController() override;

    QMMainWindow* mainWindow() const { return m_window; }
    QMButtonController& buttons() { return *m_buttons; }
    QMStretchController& stretch() { return m_stretch; }
    QMStretchView* stretchView() const { return m_stretchView; }
    QMHelpView* helpView() const { return m_helpView; }
    QMTipsView* nibTipsView() const { return m_tipsView; }
    QMButtonAreaView* areaView() const { return m_area; }

    void showQMWindow();
    void closeQMWindow(const lv::plist::Dict* userInfo);
    void getFileURLs(std::shared_ptr<QMFiles> files);
    bool cancelQMWindow();
    bool windowShouldCloseWithSender(bool hasSender);
    /// The window became the active one: a destination's open settings window comes in front
    /// of it.
    void windowDidBecomeKey();
    void selectIfShowQM(int state);
    void showHelp();
    /// Hands the run over to the customize window: its end runs the Zarer Aror again (the
    /// host's "QMREOPEN") or ends the run.
    void showCustomizeWnd();
    QMCustomizeSettingWndController* customizeController() const
    {
        return m_custSettingWndController.get();
    }
    int checkFiles();
    void sendDeleteFileMsg(bool deleteFiles);
    bool isClosed() const { return m_bClosed; }

    /// The window's frame in lower-left screen coordinates, and setting it (the views follow).
    geo::Rect windowFrame() const;
    void setWindowFrame(const geo::Rect& frame);
    /// Lays the views out for the rows and the fold state.
    void relayout();
    const std::shared_ptr<QMFiles>& files() const { return m_qmFiles; }

protected:
    bool windowShouldClose() override;
    void onTick() override;

private:
    void observe();

    QMMainWindow* m_window = nullptr;  // owned by the base as m_wndWindow
    QMButtonAreaView* m_area = nullptr;
    QMTipsView* m_tipsView = nullptr;
    QWidget* m_stretchArea = nullptr;
    QMStretchView* m_stretchView = nullptr;
    QMHelpView* m_helpView = nullptr;
    QMStretchController m_stretch;
    std::unique_ptr<QMButtonController> m_buttons;
    std::shared_ptr<QMFiles> m_qmFiles;
    bool m_bClosed = false;
    std::unique_ptr<QMCustomizeSettingWndController> m_custSettingWndController;
    std::vector<std::unique_ptr<QMCustomizeSettingWndController>> m_retiredCustomize;

    void releaseCustomize();
};

/// The run's views as the principal class holds them.
class QMWindowViews final : public QMRunViews
{
public:
    QMWindowViews();
    void getFileURLs(std::shared_ptr<QMFiles> files) override;
    QMMainController& controller() { return *m_controller; }

private:
    std::unique_ptr<QMMainController> m_controller;
};

/// The window of the run on show (tests and the host's screenshots); null between runs.
QMMainController* currentQMMainController();

}  // namespace lv::hopdeck
