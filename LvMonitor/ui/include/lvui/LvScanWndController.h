// The scan progress window: what the scan does now, how many pages and sheets it has, a
// preview of each page as it arrives (or the scanner's animation between pages) and the
// settings in force, with a cancel button. The same window hosts the continue-scan panel,
// which it switches to when the scan pauses for more sheets. Main thread only; previews are
// queued under a lock.
#pragma once

#include "lvplat/LvMonitorWndController.h"
#include "lvports/MonitorPort.h"
#include "lvports/WindowPresenter.h"
#include "lvui/ContinueScanHost.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QPushButton;

namespace lv::ui {

class LvContinueScanWndController;
class LvErrorMessageWndTitleView;
class LvErrorMessageWndView;

/// The preview area's tick while scanning, and the ticks without a preview after which the
/// animation runs again.
inline constexpr std::chrono::milliseconds kScanWindowTick{200};
inline constexpr int kPreviewQuietTicks = 15;

class LvScanWndController final : public lv::plat::LvMonitorWndController, public ContinueScanHost
{
public:
    explicit LvScanWndController(lv::coord::MonitorPort& port);
    ~LvScanWndController() override;

    /// The job as the window shows it (kept until the next call).
    void setFacts(const lv::coord::ScanWindowFacts& facts);
    const lv::coord::ScanWindowFacts& facts() const override { return m_facts; }

    /// Loads the form ("ScanWindow"): 0 or -50.
    std::int32_t openWndNibFile();
    /// Opens the window in the scan layout (true) or the continue layout: 0 or the failure.
    std::int32_t openWnd(std::uint32_t scanType, bool isScanWnd);
    /// Switches the layout: 0 or the failure of readConfig.
    std::int32_t updateLayout(std::uint32_t scanType, bool isScanWnd);
    void closeWindow() override;
    /// The settings summary.
    std::int32_t readConfig() override;
    /// The window's place into "Status window left" and "Status window top".
    std::int32_t saveConfig() override;

    void scanComplete(std::uint32_t pages);
    void updateSheetCount(std::int32_t sheets);
    /// A status code of the scan ('sssc', 'ssso' ...).
    void updateStatus(std::uint32_t code);
    /// The status line says the scanner is not answering (true), or shows scanning again.
    void showScannerSilence(bool silent);
    /// true: the close box and the cancel button are disabled (a cancel or end is under way).
    void setScanWindowScanCancelStatus(bool cancel) override;
    bool cancelState() const { return m_bCancelState; }
    /// The cancel button (also Escape and the close box).
    void cancelScanAction();
    /// Queues a page's preview; the next tick draws it.
    void setScanningPreview(lv::coord::ScanPreview preview);
    void playImages();
    void stopImages();
    /// A window to block while this one is up, or none.
    void setParentWindow(lv::plat::LvMonitorWndController* parent) { m_pParentWindow = parent; }

    LvContinueScanWndController& continueScan() { return *m_wndControllerContinueScan; }

    // What the continue-scan panel and a test read.
    lv::plat::LvMonitorWndController& scanWindow() override { return *this; }
    LvErrorMessageWndView* previewView() const override { return m_viewScanningPreview; }
    QRect imageFrame() const override { return m_ImageFrame; }
    QPushButton* cancelButton() const override { return m_btnScanCancel; }
    std::string statusText() const;
    std::string summaryText(const char* field) const;
    int animationFrame() const { return m_ScanImageIndex; }
    int previewQuietTicks() const { return m_iPreviewLastTime; }
    std::size_t queuedPreviews();
    bool isScanLayout() const { return m_bIsWindowOpened != 0; }

protected:
    bool windowShouldClose() override;
    void onTick() override;

private:
    void wakeUp();
    void drawQueuedPreviews();
    void drawPreview(const lv::coord::ScanPreview& preview);
    void drawAnimation();
    bool longPageIcon() const;
    void showScanLayout(bool shown);

    lv::coord::MonitorPort& m_port;
    lv::coord::ScanWindowFacts m_facts;
    std::unique_ptr<LvContinueScanWndController> m_wndControllerContinueScan;

    QLabel* m_txtPageCount = nullptr;
    QLabel* m_txtPageCountUnit = nullptr;
    QLabel* m_txtSheetCount = nullptr;
    QLabel* m_txtSheetCountUnit = nullptr;
    QLabel* m_txtScanMode = nullptr;
    QFrame* m_boxDivision2 = nullptr;
    LvErrorMessageWndTitleView* m_viewScanStatus = nullptr;
    QWidget* m_viewAnimation = nullptr;
    QLabel* m_imgViewScanWndIcon = nullptr;
    QLabel* m_imgWndLine = nullptr;
    QLabel* m_txtScanInfoApp = nullptr;
    QLabel* m_txtScanInfoImageQuality = nullptr;
    QLabel* m_txtScanInfoColorMode = nullptr;
    QLabel* m_txtScanInfoScanningSide = nullptr;
    QLabel* m_txtScanInfoFileFormat = nullptr;
    QLabel* m_txtScanInfoPaperSize = nullptr;
    QLabel* m_txtScanInfoOthers = nullptr;
    QPushButton* m_btnHelp = nullptr;
    QPushButton* m_btnFirstResponder = nullptr;
    QWidget* m_viewScanPanel = nullptr;
    std::uint32_t m_ScanType = 0;
    lv::plat::LvMonitorWndController* m_pParentWindow = nullptr;
    int m_iPreviewLastTime = kPreviewQuietTicks - 1;
    std::mutex m_imgArrayLock;
    std::deque<lv::coord::ScanPreview> m_arrScanningPreview;  // guarded by m_imgArrayLock
    QImage m_imgContinueScanWndLine;
    QImage m_imgContinueLScanWndLine;
    QImage m_imgScanWndIcon;
    QImage m_imgScanWndLongIcon;
    QPushButton* m_btnScanCancel = nullptr;
    int m_ScanImageIndex = 0;
    std::vector<QImage> m_arrScannerImage;
    std::vector<QImage> m_arrLongScannerImage;
    QRect m_ImageFrame;
    QFrame* m_boxDivision = nullptr;
    LvErrorMessageWndView* m_viewBack = nullptr;
    LvErrorMessageWndView* m_viewScanningPreview = nullptr;
    QString m_strBlank;
    long m_iContinueScan4K6200 = 0;
    bool m_bCancelState = false;
};

}  // namespace lv::ui
