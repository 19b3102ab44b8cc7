// The windows and hand-over operations of the user interface that finishing a scan job
// uses beyond LvUIControllerPort: continue-scan, crop report, searchable-PDF progress and
// wait windows, the hand-over to the Zarer Aror or to an application (showDoc), and the
// page rendering for marker keywords. The UI coordinator implements them. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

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

}  // namespace lv::scanjob
