// The windows and the hand-over of the user interface that finishing a scan job uses beyond
// LvUIControllerPort: continue-scan, searchable-PDF progress and wait windows, the hand-over
// of the result files (crop report, Zarer Aror or application), and the page rendering for
// marker keywords. The UI coordinator implements them. Main thread only.
#pragma once

#include "lvapp/ScanJob.h"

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
    std::uint32_t pages = 0;                       // pages of the job, told to the destinations
    bool cropReport = false;                       // the crop report is switched on
    std::vector<int> textCutShort;  // pages whose text recognition was stopped, from 1
    // pages whose text could not all be read surely, with their faces
    std::vector<lv::app::JobPage> textUnsure;
};

/// When a hand-over is asked for.
enum class HandOverMoment
{
    RunEnded,          // the last run of the job ended by itself
    JobEndedAtWindow,  // a window ended the job keeping its pages
    CropReportClosed,  // the crop report window closed
};

/// How the coordinator answered a hand-over.
enum class HandOverAnswer
{
    Nothing,      // nothing was to be handed over
    CropReport,   // the crop report window opened; its closing hands the files over
    ZarerAror,    // the Zarer Aror runs with the files until its "QMCLOSE"
    Application,  // the application was launched with the files (or a failure shown)
    NotLaunched,  // the application in charge cannot be found (shown); the files stay
    NoRoom,       // no room to hand the files over (the alert of UI error 81 follows)
};

class ScanJobWindows
{
public:
    virtual ~ScanJobWindows() = default;
    virtual void openContinueScanWindow(std::int32_t code, std::int32_t unknownCode) = 0;
    /// Hands the job's result files over: first the crop report, once per job, when it is on;
    /// then the Zarer Aror, or the profile's or the extension application.
    [[nodiscard]] virtual HandOverAnswer handOverResults(const HandOver& job,
                                                         HandOverMoment moment) = 0;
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
