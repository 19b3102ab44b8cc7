// The small windows of the note document destination: the waiting window shown while scans
// are turned into PDF files, and the recognition progress window ("STNB2OCRInfoWnd") that the
// recognition drives. Main thread only.
#pragma once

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
/// posts "OCR_CANCEL" with it).
class STNB2OCRInfoWnd : public lv::plat::LvMonitorWndController
{
public:
    explicit STNB2OCRInfoWnd(std::function<void()> cancel);
    void setPagesSum(int pages);
    void setOCRMode(int mode);  // 0 all pages, 1 first page only
    void setPDFStartIndex(int first);
    /// Shows the window with a description key of the bundle's table.
    void openWindow(const char* descriptionKey);
    void closeWindow() override;
    /// The recognition's progress: document and page being recognised ("OCR_ENGINE_EXE_DESC").
    void showProgress(int document, int page, int pages);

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
