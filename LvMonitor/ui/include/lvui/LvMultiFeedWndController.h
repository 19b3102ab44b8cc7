// The multi-feed review: the sheets scanned so far as a strip of thumbnails with the
// multi-fed sheet marked, the choice to delete or keep it (and to remove repeated sheets),
// and the two ways on: continue scanning, or finish with the pages kept. What the choices do
// to the job's sheets and to the held page is the port's; the window only shows and asks.
// A fresh controller serves each review. Main thread only.
#pragma once

#include "lvplat/LvMonitorWndController.h"
#include "lvplat/LvSheetWndController.h"
#include "lvports/MonitorPort.h"
#include "lvui/MultiFeedHost.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QTabBar;

namespace lv::ui {

class LvMultiFeedImageListView;
class LvMultiFeedImageListBackView;
class LvMultiFeedWndBackView;
class LvMultiFeedHelpTextField;

/// The delete question's sheet id.
inline constexpr std::uint32_t kMultiFeedDeleteSheet = 2;

class LvMultiFeedWndController final : public lv::plat::LvMonitorWndController,
                                       public lv::plat::LvSheetWndControllerDelegate,
                                       public MultiFeedHost
{
public:
    explicit LvMultiFeedWndController(lv::coord::MonitorPort& port);
    ~LvMultiFeedWndController() override;

    /// Opens the window on the job's sheets. 0, or the failure after its alert.
    std::int32_t openWnd(std::int32_t status);
    void closeWindow() override;

    void faceOrBackAction(int segment);
    void deleteAction(bool checked);
    void helpAction();
    /// The finish button: as the close box.
    void saveAction();
    /// The continue button, and the scanner's button while the window is up.
    void continueScanAction();
    void setContinueBtnEnabled();
    void sheetWindowAction(lv::plat::LvSheetWndController* sender, int button,
                           std::uint32_t sheetWindowID) override;

    // What the strip reads.
    const lv::coord::MultiFeedReview& review() const override { return m_review; }
    bool repeatDelete() const override { return m_bRepeatDelete; }
    /// A template view's frame (empty for an unknown name).
    QRect templateFrame(const char* name) const override;
    void setFaceOrBackEnabled(bool enabled) override;

    // What a test reads.
    LvMultiFeedImageListView* strip() const { return m_viewImageList; }
    QScrollArea* stripScroller() const { return m_scrollImageList; }
    lv::plat::LvSheetWndController& sheet() { return *m_sheetWndController; }
    QPushButton* finishButton() const { return m_btnSave; }
    QPushButton* continueButton() const { return m_btnContinueScanning; }
    QCheckBox* repeatBox() const { return m_btnCheckDelete; }
    QTabBar* faceOrBack() const { return m_btnFaceOrBack; }

protected:
    bool windowShouldClose() override;

private:
    void wakeUp();
    void scrollStrip();

    lv::coord::MonitorPort& m_port;
    lv::coord::MultiFeedReview m_review;
    QPushButton* m_btnSave = nullptr;
    QLabel* m_txtMessage = nullptr;
    QLabel* m_txtDetailMessage = nullptr;
    QLabel* m_imgStop = nullptr;
    QScrollArea* m_scrollImageList = nullptr;
    LvMultiFeedImageListView* m_viewImageList = nullptr;
    LvMultiFeedImageListBackView* m_viewImageListBack = nullptr;
    LvMultiFeedWndBackView* m_viewWndBack = nullptr;
    QImage m_imgStopIcon;
    std::unique_ptr<lv::plat::LvSheetWndController> m_sheetWndController;
    QTabBar* m_btnFaceOrBack = nullptr;
    QCheckBox* m_btnCheckDelete = nullptr;
    QPushButton* m_btnContinueScanning = nullptr;
    LvMultiFeedHelpTextField* m_txtHelp = nullptr;
    std::int32_t m_nStatus = 0;
    bool m_bRepeatDelete = false;
    bool m_bClosed = false;  // a decision closes the window: the close box asks no more
};

}  // namespace lv::ui
