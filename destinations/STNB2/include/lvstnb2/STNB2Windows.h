// The small windows of the note document destination: the waiting window shown while scans
// are turned into PDF files, and the recognition progress window ("STNB2OCRInfoWnd") that the
// recognition drives. Main thread only.
#pragma once

#include "lvdestocr/OcrController.h"
#include "lvplat/LvMonitorWndController.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <string>

namespace lv::stnb2 {

/// Texts of the bundle's strings table ("Bundles/STNB2.bundle").
std::string bundleText(const char* key);

/// The waiting window ("STNB2WaitingWnd"): an indeterminate bar while it is shown.
class STNB2WaitingController : public lv::plat::LvMonitorWndController
{
public:
    STNB2WaitingController();
    void startProgress();
    void stopProgress();

private:
    QProgressBar* m_progress = nullptr;
};

/// The recognition progress window. Its Cancel button calls the cancel handler (the run
/// posts "OCR_CANCEL" with it); while shown, its tick shows where the recognition stands.
class STNB2OCRInfoWnd : public lv::plat::LvMonitorWndController, public lv::dest::OcrProgressWindow
{
public:
    explicit STNB2OCRInfoWnd(std::function<void()> cancel);
    void setPagesSum(int pages) override;
    void setOCRMode(int mode) override;  // 0 all pages, 1 first page only
    void setPDFStartIndex(int first) override;
    std::int32_t openWindow(const std::vector<std::filesystem::path>& files) override;
    void setOCRProcessDesc(const std::string& key) override;
    void closeWindow() override;
    int pagesDone() const;

protected:
    void onTick() override;

private:
    std::function<void()> m_cancel;
    QLabel* m_description = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_btnCancel = nullptr;
    int m_pagesSum = 0;
    int m_ocrMode = 0;
    int m_startIndex = 1;
};

}  // namespace lv::stnb2
