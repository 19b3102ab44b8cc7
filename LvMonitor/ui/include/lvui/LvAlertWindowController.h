// Small scan-time windows: the alert window that asks what becomes of the scanned files when
// a scan cannot finish normally (UI errors 81-84), the crop report that starts the hand-over
// as it closes, and the wait window of the post-processing. Main thread only.
#pragma once

#include "lvplat/LvMonitorWndController.h"
#include "lvports/MonitorPort.h"
#include "lvports/WindowPresenter.h"

#include <cstdint>
#include <string>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace lv::ui {

class LvAlertWindowController final : public lv::plat::LvMonitorWndController
{
public:
    explicit LvAlertWindowController(lv::coord::MonitorPort& port);

    /// 0; -50 for error 0; any failure shows the stop alert and is returned.
    std::int32_t openWindowWithErrorCode(const lv::coord::AlertWindowContent& content);
    /// The message, buttons and icon of the error: 0 or 0xf0000001 (unknown error, a missing
    /// text or result folder).
    std::int32_t updateControlsInfo();
    void setButtonStatus(QPushButton* button, bool visible, bool isDefault);
    /// Yes (or OK) and No.
    void confirmAction();
    void denyAction();
    void closeWindow() override;

    std::int32_t errorCode() const { return m_lErrorCode; }
    std::string message() const;
    QPushButton* yesButton() const { return m_btnYES; }
    QPushButton* noButton() const { return m_btnNO; }

protected:
    bool windowShouldClose() override;
    bool escapeAction() override;

private:
    void drawWindowIcon();

    lv::coord::MonitorPort& m_port;
    lv::coord::AlertWindowContent m_content;
    QLabel* m_txtErrorMessage = nullptr;
    QPushButton* m_btnYES = nullptr;
    QPushButton* m_btnNO = nullptr;
    QLabel* m_imgViewCaution = nullptr;
    std::int32_t m_lErrorCode = 0;
};

class LvCropMessageWndController final : public lv::plat::LvMonitorWndController
{
public:
    explicit LvCropMessageWndController(lv::coord::MonitorPort& port);

    /// 0, or the failure after its stop alert. The message tells what `report` holds: the
    /// pages kept uncut, the sheets left as fed, or both; the check box (whether the report of
    /// uncut pages shows again) is there when it tells of uncut pages.
    std::int32_t openWindow(const lv::coord::CropReportContent& report = {});
    /// OK: the check box says whether the report is shown again; then the window closes.
    void okAction();
    /// 0; 0xf0000001 without a window. The hand-over runs as it closes.
    std::int32_t closeWindow(bool stopShowing);
    void closeWindow() override { (void)closeWindow(false); }
    void helpAction();

    QCheckBox* checkBox() const { return m_btnChk; }
    QPushButton* okButton() const { return m_btnOK; }
    /// The message as shown.
    std::string message() const;

protected:
    bool windowShouldClose() override;

private:
    lv::coord::MonitorPort& m_port;
    QCheckBox* m_btnChk = nullptr;
    QLabel* m_txtMessage = nullptr;
    QLabel* m_viewImageIcon = nullptr;
    QPushButton* m_btnOK = nullptr;
};

class LvWaitForMacOCRWndController final : public lv::plat::LvMonitorWndController
{
public:
    LvWaitForMacOCRWndController();

    /// Message kind 1 marker recognition, 2 resolution conversion, 3 of JPEG files, other
    /// none. 0, or the failure after its stop alert.
    std::int32_t openWindow(int kind);
    void closeWindow() override;
    std::string message() const;

protected:
    bool windowShouldClose() override { return false; }  // it goes when the work is done

private:
    QProgressBar* m_progressIndicator = nullptr;
    QLabel* m_txtContent = nullptr;
};

}  // namespace lv::ui
