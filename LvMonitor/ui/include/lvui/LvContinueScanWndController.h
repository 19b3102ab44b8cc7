// The continue-scan panel inside the scan window: the scan paused with the feeder empty (or
// the K6200 waits for the other half of an A3 carrier sheet); it shows the last page and
// offers Continue (more sheets into the same job) and Finish. Its close box asks whether the
// scanned pages are deleted. Main thread only.
#pragma once

#include "lvplat/LvSheetWndController.h"
#include "lvports/MonitorPort.h"
#include "lvui/ContinueScanHost.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>

class QFrame;
class QLabel;
class QPushButton;

namespace lv::ui {

class LvErrorMessageWndTitleView;
class LvErrorMessageWndView;

class LvContinueScanWndController final : public lv::plat::LvSheetWndControllerDelegate
{
public:
    LvContinueScanWndController(lv::coord::MonitorPort& port, ContinueScanHost& scan);
    ~LvContinueScanWndController() override;

    /// The scan window's form was loaded: the panel's widgets, texts and preview area.
    void setWndControllerScan();
    void setErrorWindowMembers(std::int32_t code, std::uint32_t allPages, std::int32_t sheets,
                               std::uint32_t unknownCode, const std::filesystem::path& thumbNail);
    /// Places the scan window at its kept origin (centred when that is off the screen).
    std::int32_t readConfig();
    /// false shows the panel, true hides it.
    void updateLayout(bool hide);
    /// Shows the panel with the model's texts and the last page: 0.
    std::int32_t openContinueScanWindow();
    void drawLastScanned();

    void resumeAction();
    void stopAction();
    /// The scanner's button while the panel is shown.
    void continueScan();
    void helpAction();
    /// The close box: true lets the window close.
    bool windowShouldClose();
    void closeWindow();
    void sheetWindowAction(lv::plat::LvSheetWndController* sender, int button,
                           std::uint32_t sheetWindowID) override;

    bool isWindowOpenning() const { return m_bIsWindowOpened; }
    lv::plat::LvSheetWndController& sheet() { return *m_sheetWndController; }
    // What a test reads.
    QPushButton* continueButton() const { return m_btnContinue; }
    QPushButton* finishButton() const { return m_btnFinish; }
    QString title() const;
    QString continueMessage() const;
    QString finishMessage() const;

private:
    lv::coord::MonitorPort& m_port;
    ContinueScanHost& m_wndControllerScan;
    bool m_bIsWindowOpened = false;
    std::int32_t m_lErrorCode = 0;
    std::int32_t m_siScanCnt = -1;
    std::uint32_t m_u32AllPages = 0;
    std::uint32_t m_uiUnkErr = 0;
    std::filesystem::path m_urlThumbNai;
    bool m_bClosed = false;
    QRect m_ImageFrame;
    QString m_strContinueMsg;
    QString m_strFinishMsg;
    QString m_strFinishTitle;
    std::unique_ptr<lv::plat::LvSheetWndController> m_sheetWndController;
    LvErrorMessageWndView* m_viewLastScan = nullptr;
    QImage m_imgFinishScanIcon;
    QImage m_imgStopScanIcon;
    QWidget* m_viewPanel = nullptr;
    QFrame* m_boxDivision = nullptr;
    QPushButton* m_btnContinue = nullptr;
    QPushButton* m_btnFinish = nullptr;
    QPushButton* m_btnHelp = nullptr;
    QLabel* m_imgContinueWndIcon = nullptr;
    QLabel* m_imgWndLine = nullptr;
    QLabel* m_imgViewFinishScanIcon = nullptr;
    QLabel* m_txtContinueMsg = nullptr;
    QLabel* m_txtFinishMsg = nullptr;
    QLabel* m_txtFinishTitle = nullptr;
    LvErrorMessageWndTitleView* m_viewContinueWndTitle = nullptr;
    QPushButton* m_btnFirstResponder = nullptr;
};

}  // namespace lv::ui
