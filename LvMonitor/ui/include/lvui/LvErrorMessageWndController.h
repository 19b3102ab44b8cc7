// The error and caution window: what stopped the scan, how many sheets and pages were
// scanned, the last page, and the choice to continue, finish with the pages kept, or close
// (with a confirmation before pages are dropped). Main thread only.
#pragma once

#include "lvplat/LvMonitorWndController.h"
#include "lvplat/LvSheetWndController.h"
#include "lvports/MonitorPort.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QFrame;

namespace lv::ui {

class LvErrorMessageWndView;
class LvErrorMessageWndTitleView;
class LvErrorMessageHelpTextField;

class LvErrorMessageWndController final : public lv::plat::LvMonitorWndController,
                                          public lv::plat::LvSheetWndControllerDelegate
{
public:
    explicit LvErrorMessageWndController(lv::coord::MonitorPort& port);
    ~LvErrorMessageWndController() override;

    /// The UI error, pages saved, sheets fed (-1 hides the count area), the device code
    /// behind the number (0: none) and the last page's thumbnail (empty: none).
    void setErrorWindowMembers(std::int32_t uiError, std::uint32_t allPages, std::int32_t sheets,
                               std::uint32_t unknownCode, const std::filesystem::path& thumbNail);
    /// The scanner model and scan the texts are chosen for, and the window the port is
    /// told of (the error window, or the continue-scan window it stands in for).
    void setScanContext(std::uint8_t deviceType, bool longPageScan);
    /// 0, or the failure (after its stop alert).
    std::int32_t openErrorWindow();
    std::int32_t openCautionWindow();
    void closeWindow() override;

    void resumeAction();
    /// The finish, quit or close button (and the close box).
    void stopAction();
    void helpAction();
    /// The scanner's button while the window is up.
    void continueScan();
    bool canContinueScan() const { return m_bContinueScanEnabled; }
    void sheetWindowAction(lv::plat::LvSheetWndController* sender, int button,
                           std::uint32_t sheetWindowID) override;

    // What a test reads.
    std::string headline() const;
    std::string body() const;
    /// The count area's texts: sheets fed and the pages line.
    std::string sheetCountText() const;
    std::string pageCountText() const;
    const std::string& helpLinkKey() const { return m_strHelpLinkKey; }
    lv::plat::LvSheetWndController& sheet() { return *m_sheetWndController; }
    bool isCloseForm() const;

protected:
    bool windowShouldClose() override;

private:
    std::int32_t openForm(bool caution);
    void wakeUp();
    void resetToNib();
    std::int32_t onOpen();
    void drawLastScanned();
    void doStop();
    /// Fits the form to what it shows: the advice's own height, one choice in one box, the
    /// close form without the empty choices; the window shrinks by what it no longer holds.
    void fitLayout();
    void moveFinishItemsTo(const QPoint& icon, const QPoint& title, const QPoint& message);

    lv::coord::MonitorPort& m_port;
    std::uint8_t m_deviceType = 0;
    bool m_longPageScan = false;
    static constexpr lv::coord::WindowId kRole = lv::coord::WindowId::Error;  // to the port
    std::int32_t m_lErrorCode = 0;
    std::int32_t m_siScanCnt = -1;
    std::uint32_t m_u32AllPages = 0;
    std::uint32_t m_uiUnkErr = 0;
    std::filesystem::path m_urlThumbNai;

    QLabel* m_viewWindowType = nullptr;
    LvErrorMessageWndView* m_viewLastScan = nullptr;
    QPushButton* m_btnContinue = nullptr;
    QPushButton* m_btnFinishOrQuit = nullptr;
    QLabel* m_txtFinishOrQuit = nullptr;
    QLabel* m_txtFinishOrQuitMsg = nullptr;
    QLabel* m_txtNoImg = nullptr;
    QLabel* m_txtMainMessage = nullptr;
    QLabel* m_txtSheetNumMsg = nullptr;
    QLabel* m_txtContinueScan = nullptr;
    QLabel* m_txtContinueMsg = nullptr;
    QLabel* m_txtLast = nullptr;
    QLabel* m_viewContinueScan = nullptr;
    QLabel* m_viewFinishScan = nullptr;
    QLabel* m_viewMessageLine = nullptr;
    QLabel* m_txtSheetNumTitle = nullptr;
    QLabel* m_txtSheetNumUnit = nullptr;
    QFrame* m_boxUp = nullptr;
    QFrame* m_boxDown = nullptr;
    QPushButton* m_btnHelp = nullptr;
    QPushButton* m_btnHelpForClose = nullptr;
    LvErrorMessageHelpTextField* m_txtTrouble = nullptr;
    LvErrorMessageHelpTextField* m_txtTroubleForClose = nullptr;
    QFrame* m_boxMain = nullptr;
    LvErrorMessageWndTitleView* m_viewHeadMsg = nullptr;
    QLabel* m_txtSheetCount = nullptr;
    QLabel* m_txtSheetCountUnit = nullptr;
    QLabel* m_txtLeftParenthesis = nullptr;
    std::unique_ptr<lv::plat::LvSheetWndController> m_sheetWndController;
    bool m_bClosed = false;
    QString m_strSheetNumMsg;
    QRect m_ImageFrame;
    QString m_strBtnTitle;
    QString m_strFinishOrQuit;
    QString m_strFinishOrQuitMsg;
    std::string m_strHelpLinkKey;
    QImage m_imageContinueScan;
    QImage m_imageFinishScan;
    QImage m_imageQuitScan;
    QImage m_imageCautionLine;
    QImage m_imageErrorLine;
    QString m_strContinueMsg;
    QPoint m_pointContinueIcon, m_pointContinueTitle, m_pointContinueMsg;
    QPoint m_pointQuitIcon, m_pointQuitTitle, m_pointQuitMsg;
    bool m_bContinueScanEnabled = false;
    /// The form's own place of each control and its size, restored at every opening.
    std::vector<std::pair<QWidget*, QRect>> m_nibGeometry;
    QSize m_nibSize;
    /// The last page is shown (not in the close form, which has none).
    bool m_bLastPageArea = true;
};

}  // namespace lv::ui
