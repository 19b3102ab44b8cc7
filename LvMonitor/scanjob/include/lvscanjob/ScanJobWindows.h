// The windows and hand-over operations of the user interface that finishing a scan job
// uses beyond LvUIControllerPort: continue-scan, crop report, searchable-PDF progress and
// wait windows, the hand-over to the Zarer Aror or to an application (showDoc), and the
// page rendering for marker keywords. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace lv::hopdeck {
class HopdeckHost;
}

namespace lv::scanjob {

struct HandOver
{
    std::vector<std::filesystem::path> files;      // the job's result files
    std::vector<std::filesystem::path> cardFiles;  // business-card page files
    bool bigPage = false;                          // a card-mode page larger than a card
    std::uint8_t deviceType = 0;                   // of the scanner that made the files
    bool doubleScan = false;                       // the last scan was two-sided
};

class ScanJobWindows
{
public:
    virtual ~ScanJobWindows() = default;
    virtual void openContinueScanWindow(std::int32_t code, std::int32_t unknownCode) = 0;
    /// True when the crop report window opened (its close handler then hands over).
    virtual bool openCropWindow() = 0;
    /// Opens the profile's (or the extension) application with the files: 0, -34 disk
    /// full; other failures are shown by the implementation itself.
    [[nodiscard]] virtual std::int32_t showDoc(const HandOver& job) = 0;
    /// Runs the Zarer Aror with the files; true while it runs (m_bQMLaunched).
    virtual bool lauchHopdeck(const HandOver& job) = 0;
    virtual void openSearchablePDFWindow(const std::vector<std::filesystem::path>& inputs,
                                         const std::vector<std::filesystem::path>& finals) = 0;
    virtual void closeSearchablePDFWindow() = 0;
    /// A page of the searchable run begins: file and page from 1, pages of that file. Called
    /// on the run's thread; a window that follows the progress with its own timer ignores it.
    virtual void searchablePDFProgress(int /*file*/, int /*page*/, int /*pageCount*/) {}
    virtual void openWaitMacOCRWindow(int kind) = 0;
    virtual void closeWaitMacOCRWindow() = 0;
    /// Renders the pages of the PDFs to image files appended to *images: 0, -34, else 80.
    [[nodiscard]] virtual std::int16_t convertPDFToImages(
        const std::vector<std::filesystem::path>& pdfs,
        std::vector<std::filesystem::path>* images) = 0;
};

/// Without windows: every request becomes a recorded line (and a line of `eventsFile`,
/// when given). showDoc opens the profile's application with the files when a display
/// exists; without one it records "showDoc <application>: <files>" instead. The crop
/// report has nothing to show: recorded, not opened. The Zarer Aror runs from the bundle
/// given to setHopdeck (its window stays hidden until it has one). Page images come from
/// the PDF-to-images bundle, as with windows.
class HeadlessScanJobWindows final : public ScanJobWindows
{
public:
    explicit HeadlessScanJobWindows(std::filesystem::path eventsFile = {});

    std::vector<std::string> events() const;
    /// Tests: the result of the next showDoc calls (none: the real hand-over).
    void setShowDocResult(std::int32_t result);
    /// The Zarer Aror that lauchHopdeck runs (null: none, nothing is run).
    void setHopdeck(lv::hopdeck::HopdeckHost* hopdeck) { m_hopdeck = hopdeck; }
    /// Who keeps the continue-scan window open (the user interface without windows); none:
    /// the request is only recorded.
    void setContinueScanWindow(std::function<void(std::int32_t, std::int32_t)> open)
    {
        m_openContinueScanWindow = std::move(open);
    }

    void openContinueScanWindow(std::int32_t code, std::int32_t unknownCode) override;
    bool openCropWindow() override;
    [[nodiscard]] std::int32_t showDoc(const HandOver& job) override;
    bool lauchHopdeck(const HandOver& job) override;
    void openSearchablePDFWindow(const std::vector<std::filesystem::path>& inputs,
                                 const std::vector<std::filesystem::path>& finals) override;
    void closeSearchablePDFWindow() override;
    void searchablePDFProgress(int file, int page, int pageCount) override;
    void openWaitMacOCRWindow(int kind) override;
    void closeWaitMacOCRWindow() override;
    [[nodiscard]] std::int16_t convertPDFToImages(
        const std::vector<std::filesystem::path>& pdfs,
        std::vector<std::filesystem::path>* images) override;

private:
    void record(const std::string& line);

    std::filesystem::path m_eventsFile;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;  // guarded by m_mutex
    bool m_fixedShowDoc = false;
    std::int32_t m_showDocResult = 0;
    lv::hopdeck::HopdeckHost* m_hopdeck = nullptr;
    std::function<void(std::int32_t, std::int32_t)> m_openContinueScanWindow;
};

}  // namespace lv::scanjob
