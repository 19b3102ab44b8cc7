// The scan job from the first saved page to the hand-over: page arrival and page files,
// scan finishing, the result-file merge with marker keywords, and the searchable-PDF run.
//
// The job's parts, one name each:
//   configure  LvScanController::doScan (lvapp, ScanJobStart.cpp) reads the job's settings
//              (takeJobSettings), clears the state for a new job or run and starts the device.
//   state      lv::app::ScanJob (lvapp/ScanJob.h), the job's one home for what it counts,
//              writes and holds; the controller owns it.
//   run        lv::app::ScanJobSteps (lvapp/ScanJobSteps.h), the steps the controller, the
//              delegate and the coordinator call (the controller's scanJob()); LvScanJob
//              below carries them out, built once with the controller as its host.
//   read       ScanJob's readers, and the controller's status() for the scanner and the
//              application the job serves.
//
// Threads: scanComplete and saveImage run on the device object's transfer thread (saveImage
// also on the main thread for the held multi-feed pages); everything else on the main
// thread, except the searchable-PDF worker (makeSearchablePDF) and its progress callbacks.
// The main thread reads what page arrival wrote only after the notifications that follow.
#pragma once

#include "lvapp/ScanCodes.h"
#include "lvapp/ScanJobHost.h"
#include "lvapp/ScanJobSteps.h"
#include "lvcore/PdfPage.h"
#include "lvplat/Errors.h"
#include "lvscanjob/ScanJobWindows.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lv::scanjob {

namespace fs = std::filesystem;

// Results of saving a page (returned to the device's page processing).
inline constexpr std::int32_t kSaveInternal = 1;       // no sheet record
inline constexpr std::int32_t kSaveNoTempURL = 9;      // a folder URL cannot be made
inline constexpr std::int32_t kSaveFileTooLarge = 36;  // one PDF would pass 1 GiB
inline constexpr std::int32_t kSaveDiskFull = 38;      // disk or directory full, target gone
inline constexpr std::int32_t kSavePageLimit = 40;     // 1,000 pages in one PDF
inline constexpr std::int32_t kSaveJobTooLarge = 48;   // the job's output would pass 1 GiB
inline constexpr std::int32_t kSaveNoFileName = static_cast<std::int32_t>(0xf0000001);
// Results of the merge and finishing.
inline constexpr std::int32_t kMergeFailure = static_cast<std::int32_t>(0xd0040028);
inline constexpr std::int32_t kKeywordNoSpace = 85;

inline constexpr ErrorInfo kSaveErrors[] = {
    {kSaveInternal, "no sheet record", ""},
    {kSaveNoTempURL, "no temporary folder", ""},
    {kSaveFileTooLarge, "result file too large", ""},
    {kSaveDiskFull, "disk full", ""},
    {kSavePageLimit, "page limit of one file", ""},
    {kSaveJobTooLarge, "job too large", ""},
    {kSaveNoFileName, "no file name", ""},
    {kMergeFailure, "merge failed", ""},
    {kKeywordNoSpace, "no space for the keywords", ""},
};
static_assert(codesAreUnique(kSaveErrors));

// The windows' error numbers of the finishing.
using lv::app::kErrAllBlank;
using lv::app::kErrHandOverDiskFull;
using lv::app::kErrMergeDiskFull;
using lv::app::kErrSearchableNoSpace;
using lv::app::kErrUnsearchableNoSpace;

inline constexpr std::uint32_t kMaxPdfPages = 1000;
inline constexpr std::uint64_t kMaxJobJpegBytes = 0x40000000;
inline constexpr std::uint32_t kNoSplitPages = 9999;

/// Number of pages of a complete PDF written by our page writer; -1 when the file is not
/// one (missing, unfinished or without a page tree).
long pdfPageCount(const fs::path& file);

/// Keywords of the marker library's result codes: areas end at 0xFFFE, ", " splits a
/// keyword, 0xFFFF and line feeds are skipped; empty keywords are dropped. Texts are UTF-8
/// (a code that is no character becomes U+FFFD).
void appendMarkerKeywords(const std::uint32_t* codes, std::size_t count,
                          std::vector<std::string>* keywords);
/// The keyword list written into a PDF: trimmed, empty ones skipped, at most 255 UTF-16
/// units in all (the keyword that passes the limit is cut to fit, between characters).
std::vector<std::string> limitKeywords(const std::vector<std::string>& keywords);

class LvScanJob final : public lv::app::ScanJobSteps
{
public:
    /// The steps of `host`'s jobs, which show their windows through `windows`; both outlive
    /// the steps (the host owns them).
    LvScanJob(ScanJobWindows& windows, lv::app::ScanJobHost& host);
    ~LvScanJob() override;
    LvScanJob(const LvScanJob&) = delete;
    LvScanJob& operator=(const LvScanJob&) = delete;

    // ---- ScanJobSteps ----
    void scanComplete(LV_PAGE_COMPRESS* page, bool isLastPage) override;
    std::int32_t scanCompleteResult(LV_PAGE_COMPRESS* page, bool isLastPage) override
    {
        return scanCompleteWithResult(page, isLastPage);
    }
    /// A colour, gray or (for PDF files) black-and-white face encoded at the job's quality.
    void preparePage(LV_PAGE_COMPRESS* page) override;
    void closeResultPdf() override { closeOpenPdf(); }
    void doScanFinish() override;
    void releaseSheetArray(bool removeFolders) override;
    void cleanSheetArray() override;
    void removeSheetImageWithIndex(std::int32_t index) override;
    /// Drops the first business-card file entry that names the same file as `file`;
    /// nothing when the file does not exist or is not listed.
    void removeBizTempFileWithURL(const fs::path& file);
    void DoCancelSearchablePDF() override;
    void stopSearchableRun() override;
    void DoSearchablePDFFinish() override;
    void DoSearchablePDFError() override;
    void DoCreatThreadError() override;

    // ---- Page arrival ----
    /// The page's result: 0 or a code above (the device's page processing ends the run on
    /// any nonzero code). scanComplete keeps it in the job's lastSaveResult().
    [[nodiscard]] std::int32_t scanCompleteWithResult(LV_PAGE_COMPRESS* page, bool isLastPage);
    /// Saves a face as a page of the job, in these steps: readPageSettings,
    /// choosePageFolders, startResultFile, addPdfPage or writeJpegPage, recordSavedFace. The
    /// page is counted only when it is saved.
    [[nodiscard]] std::int32_t saveImage(LV_PAGE_COMPRESS* page);
    /// A free name in folder by the naming settings (temporary naming with isTempFolder).
    /// 0 (an empty folder gives no name), -4960, or a file-system code. *out cleared first.
    [[nodiscard]] std::int32_t getFileName(fs::path* out, const fs::path& folder,
                                           bool isTempFolder);
    /// True when the last result PDF holds the expected pages; an incomplete one is
    /// deleted and dropped from the lists.
    bool checkPDF(bool lastPageFailed);

    // ---- Finishing ----
    void finishStoppedJob(const lv::app::FinishOptions& options) override;
    void countIMFROccurPages(std::int32_t* multiFeed, std::int32_t* continued,
                             std::int32_t* repeated, std::int32_t scanRun);
    void setSheetIMGStatusWhenContinueScan() override;
    void releaseThumbNailImg();

    // ---- The multi-feed review (main thread)
    std::int32_t saveHeldMultiFeedPage() override;
    void discardHeldMultiFeedPage() override;
    void deleteSheetWithFiles(std::size_t index) override;
    void chooseThumbNailFromSheets() override;

    // ---- Merge ----
    [[nodiscard]] std::int32_t combineScanResultFiles();
    /// Final names made unique: [a, a, a, b] becomes [a, a000, a001, b].
    static void validateSearchablePDFNameArray(std::vector<fs::path>* names);

    // ---- Marker keywords ----
    /// 0 done (also when marker OCR is unavailable), -1 no marked area, or the library's
    /// start-up error. page is a _P2IIMG*; markerMode is the job's "MarkerMode".
    std::int32_t DoMarkerOCR(void* page, std::vector<std::string>* keywords, int language,
                             int scannerType, long markerMode);
    void doMarkerOCRWithURL(const fs::path& pageFile, std::vector<std::string>* keywords,
                            int* keyLength, int scannerType);
    /// 0, 85 (too little space, or the marked copy could not be put in place), or
    /// 0xf0000001 (the attribute list could not be written).
    [[nodiscard]] std::int32_t addKeyWordsToPDF(const std::vector<std::string>& keywords,
                                                const fs::path& pdf, bool searchable);
    /// Runs the attribute writer on a temporary copy; the destination is replaced only by
    /// a complete result. 0 or -1 (logged; the destination stays as it was).
    std::int32_t writeToURLByProcess(const fs::path& destination, const fs::path& source,
                                     const fs::path& attributes);
    static bool checkFileIsInSystemDisk(const fs::path& file);

    // ---- Searchable PDF ----
    void DoSearchablePDF();
    /// The worker's body; returns the code it posts ('Comp' or 'InEr').
    MonitorCommandID makeSearchablePDF();
    /// The run's pages whose recognition it stopped for taking too long, into the job.
    void noteTextCutShort(void* module);
    /// The run's pages whose text it could not all read surely, with their faces (the run's
    /// one-page files in its order), into the job.
    void noteTextUnsure(void* module, const std::vector<fs::path>& pageFiles);
    void moveSearchablePDF2SaveFolder();
    /// Opens the OCR control library once and loads its engines; the engines it reports
    /// installed go to the host.
    void loadDll();
    /// Starts the engines the job's recognition needs (once each), among those installed.
    void initEngine(long marker, long searchable, long language);
    /// Waits for a started worker (tests and shut-down).
    void joinSearchableWorker();

    // ---- What the job's files need and what becomes of their failures ----
    std::uint64_t roomNeeded() const override;
    void keepFolderFailuresForNextStart() override;

private:
    /// One page's saving, from step to step.
    struct PageSave
    {
        std::uint32_t count = 0;  // the page's number in the job
        std::size_t sheetIndex = 0;
        LV_SHEET_IMG sheet;
        std::shared_ptr<const lv::settings::JobSettings> settings;
        bool card = false;
        bool marker = false;
        bool pdf = false;
        bool split = false;
        bool searchable = false;
        std::uint32_t rate = 0;     // the JPEG quality
        std::uint32_t perFile = 1;  // pages of one result file
        fs::path resultFolder;
        fs::path searchableFolder;
        fs::path saveFolder;
        fs::path copyName;    // the page's own copy, for the sheet
        fs::path resultName;  // the result file the page starts, or its JPEG file
        bool startedFile = false;
    };
    /// The page's sheet and the job's settings; 0, kSaveInternal or kSavePageLimit.
    std::int32_t readPageSettings(LV_PAGE_COMPRESS* page, PageSave* save);
    /// The folders the page's files go to and the name of its own copy.
    std::int32_t choosePageFolders(PageSave* save);
    /// The page that begins a result file names it; for PDF the open file is ended and the
    /// new one started.
    std::int32_t startResultFile(PageSave* save);
    /// The page into the open PDF; a file the page started is taken back when it fails.
    std::int32_t addPdfPage(LV_PAGE_COMPRESS* page, PageSave* save);
    /// The page as a JPEG file and its copy.
    std::int32_t writeJpegPage(LV_PAGE_COMPRESS* page, PageSave* save);
    /// The sheet names the saved face's copy; the thumbnail and the device are told.
    void recordSavedFace(const LV_PAGE_COMPRESS* page, PageSave* save);
    void thumbNailFromSheet(const LV_SHEET_IMG& sheet, bool front);
    void closeOpenPdf();
    /// After PDF_End of the job's result `name` (any thread that writes the result lists):
    /// the list names the file where it ended up, or drops it (keeping its note) when no
    /// folder took it; a folder that could not take it is kept for tellFolderFailures.
    void resultPlaced(const fs::path& name, std::int32_t code, const fs::path& placed);
    /// A result that belonged at `wanted` was put at `placed`, in another folder: its save
    /// folder is kept for tellFolderFailures (nothing when placed is empty or in that folder).
    void noteIfElsewhere(const fs::path& wanted, const fs::path& placed);
    /// Tells the user (unless `tell` is false) of every result its save folder could not take
    /// and where its pages are, and forgets them (main thread); true when it told of one.
    bool tellFolderFailures(bool tell = true);
    void emptyFileCheck();
    void errorExit(std::uint32_t code);
    void finalCleanUp(bool cropOpened, bool dockRefresh);
    void cautionAlert(const char* messageKey);
    /// The coordinator's hand-over of the finished job (RunEnded: the page count is cleared
    /// first). false after an error exit for lack of room; *keepFiles: the crop report opened
    /// and its closing hands the files over.
    bool handOver(HandOverMoment moment, bool* keepFiles);
    void cautionAlertText(const std::string& message);
    bool enoughSpaceForSearchable();
    void deleteUnlessKept(fs::path* file);
    /// The merge is done with a sheet: its previews and card files go (the card files stay
    /// for the Zarer Aror), its page files stay in "ResultFiles".
    void releaseMergedSheet(LV_SHEET_IMG* sheet);
    /// One PDF per card, front page then back page, into outputFolder (the searchable
    /// folder, with the final names in the save folder); frees the sheet records.
    /// 0, 36, 38, or the code of a naming, volume or write failure.
    std::int32_t combineCardFiles(bool pdf, const fs::path& outputFolder,
                                  const fs::path& saveFolder, bool searchable,
                                  std::uint32_t perFile);

    /// The job's state, which the host keeps.
    lv::app::ScanJob& job() { return m_host.job(); }
    const lv::app::ScanJob& job() const { return m_host.job(); }

    // No job state lives here: it is all in the job (lv::app::ScanJob). These are the
    // job's collaborators.
    ScanJobWindows& m_windows;
    lv::app::ScanJobHost& m_host;
    std::thread m_worker;          // the searchable-PDF run
    void* m_pMarkerOCR = nullptr;  // the marker library, kept for the process's life
};

/// The hand-over record of a job made by the scanner of `deviceType`.
HandOver handOverOf(const lv::app::ScanJob& job, std::uint8_t deviceType, bool cropReport);

/// 0 with the job's save folder (ending in a separator), or -50 (none set, or a null out).
[[nodiscard]] std::int32_t getSaveFolder(const lv::settings::JobSettings& settings, fs::path* out);

/// The searchable-PDF run's progress: the recognition library's callbacks write it on the
/// run's thread, the progress window reads it on its own tick (main thread).
class SearchableProgress
{
public:
    /// What the window shows: the file and the page in work (from 1), the file's pages and
    /// the page's step (0 before the first, then 1-4 round).
    struct Values
    {
        std::int16_t file = 1;
        std::int16_t page = 1;
        std::int16_t filePages = 0;
        double step = 0.0;
    };
    /// Each value read on its own.
    Values values() const;
    /// The run starts from the first page.
    void reset();
    /// The library begins the page of the file (which has pageCount pages); a new page or
    /// file starts its steps over.
    void pageBegins(int file, int page, int pageCount);
    /// The library ended a step of the page.
    void stepDone();

    /// Told of every page the run begins (set while a run's thread lives), else null.
    ScanJobWindows* windows() const { return m_pWindows.load(); }
    void setWindows(ScanJobWindows* windows) { m_pWindows = windows; }
    /// Told of every file the run begins (set while a run's thread lives), else null.
    lv::app::ScanJobHost* host() const { return m_pHost.load(); }
    void setHost(lv::app::ScanJobHost* host) { m_pHost = host; }
    /// The manager ends: the run stops at its next page, or does not begin.
    bool stopForShutDown() const { return m_bStopForShutDown.load(); }
    void setStopForShutDown(bool stop) { m_bStopForShutDown = stop; }

private:
    std::atomic<std::int16_t> m_iCurrentDocNum{1};
    std::atomic<std::int16_t> m_iCurrentPageNum{1};
    std::atomic<std::int16_t> m_iDocPageNum{0};
    std::atomic<double> m_iPageStep{0.0};
    std::atomic<ScanJobWindows*> m_pWindows{nullptr};
    std::atomic<lv::app::ScanJobHost*> m_pHost{nullptr};
    std::atomic<bool> m_bStopForShutDown{false};
};
SearchableProgress& searchableProgress();

/// The OCR control library's progress callbacks (library thread).
extern "C" void SetAllPageProgressBar(int file, int page, int pageCount);
extern "C" void SetPageStepProgressBar();

}  // namespace lv::scanjob
