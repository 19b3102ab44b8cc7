// The searchable-PDF step the online document and note destinations share: the recognition
// library libOCRHub.so is opened by absolute path under the install root and bound by name,
// the recognition runs on a thread of its own, its progress is kept where the destination's
// progress window reads it, and its end reaches the main thread as the queued local
// notification "OCR_FINISH". Main thread unless said otherwise.
#pragma once

#include "lvplat/Clock.h"
#include "lvplat/NotificationCenter.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lv::dest {

namespace fs = std::filesystem;

/// The local notifications of the step. Their user info holds kOcrCodeKey (the result, an
/// integer), after kOcrFileMissing kOcrPathKey (the file that went missing), and after a run
/// that ended with 0 but left pages without text kOcrUnreadKey (an array of [file, page]
/// pairs, both numbered from 1).
inline constexpr const char* kOcrFinishNotification = "OCR_FINISH";
inline constexpr const char* kOcrCancelNotification = "OCR_CANCEL";
inline constexpr const char* kOcrCodeKey = "Code";
inline constexpr const char* kOcrPathKey = "Path";
inline constexpr const char* kOcrUnreadKey = "Unread";

/// Results the destinations tell apart (other library codes pass through unchanged).
inline constexpr std::int32_t kOcrEngineFailed = 7;  // library, function or engine missing
inline constexpr std::int32_t kOcrDiskFull = 9;
inline constexpr std::int32_t kOcrTooLarge = 12;        // a file over the library's limit
inline constexpr std::int32_t kOcrFileMissing = 0x100;  // a source went missing

/// What the step takes from a destination's settings record.
struct OcrRunSettings
{
    int pdfPages = 0;       // pages over all files the manager wrote ("PDFPages")
    int language = 0;       // recognition language id
    int firstPageOnly = 0;  // 1: first page of each file only
    int managerOcr = 0;     // 1: the manager already recognised some files
    int cancelPdfs = 0;     // the manager's stop: 1-based number of the first file left
    int splitPageNum = 0;   // the manager's split setting ("Split Page Num")
};

/// The progress window a destination supplies (its own form and texts).
class OcrProgressWindow
{
public:
    virtual ~OcrProgressWindow() = default;
    virtual void setPagesSum(int pages) = 0;
    virtual void setOCRMode(int firstPageOnly) = 0;
    /// The first file recognised, from 1.
    virtual void setPDFStartIndex(int index) = 0;
    /// Shows the window over these files; 0 or an error (the run goes on without it).
    virtual std::int32_t openWindow(const std::vector<fs::path>& files) = 0;
    /// The description line: a key of the destination's strings table.
    virtual void setOCRProcessDesc(const std::string& key) = 0;
    virtual void closeWindow() = 0;
};

/// A page the recognition wrote without text (it found no words, or could not read the page).
struct OcrUnreadPage
{
    int file = 0;  // from 1
    int page = 0;  // from 1
    bool operator==(const OcrUnreadPage&) const = default;
};

/// Where the recognition stands, written by the library's callbacks on the recognition
/// thread and read by the progress window's tick on the main thread.
struct OcrProgress
{
    std::atomic<std::int16_t> currentDoc{1};   // file number from 1
    std::atomic<std::int16_t> currentPage{1};  // page number from 1
    std::atomic<std::int16_t> docPages{0};     // pages of the current file
    std::atomic<double> pageStep{0.0};         // 0 to 4 within the current page
    void reset();

    /// The pages recognised so far that got no text: the library takes four steps for a page
    /// whose words it draws and fewer for one without. Recognition thread only (reset before
    /// it starts; read once its run returned).
    void closePage();
    int pageSteps = -1;  // steps of the page being recognised; -1 before the first page
    int stepsFile = 0;
    int stepsPage = 0;
    std::vector<OcrUnreadPage> unread;
};
OcrProgress& ocrProgress();

/// The library's progress callbacks (plain functions passed to the recognition).
extern "C" void SetAllPageProgressBar(int file, int page, int pageCount);
extern "C" void SetPageStepProgressBar();

class OcrController
{
public:
    /// `window` outlives the controller; `clock` names the output folder.
    OcrController(OcrProgressWindow& window, const lv::Clock& clock);
    /// Waits for a running recognition thread (cancel it first to stop it early).
    ~OcrController();
    OcrController(const OcrController&) = delete;
    OcrController& operator=(const OcrController&) = delete;

    /// Takes the record's values; -50 when there is no record. Without the manager's
    /// recognition the run starts at file 1.
    std::int32_t setConfigValue(const OcrRunSettings* settings);
    void setSrcFilesURL(std::vector<fs::path> files) { m_arrSrcFilesURL = std::move(files); }
    const std::vector<fs::path>& getSrcFilesURL() const { return m_arrSrcFilesURL; }
    /// The searchable files, one per source, once "OCR_FINISH" came with 0.
    const std::vector<fs::path>& getDestFilesURL() const { return m_arrDestFilesURL; }

    /// Opens the progress window and starts the recognition thread; 0. Every outcome,
    /// also a thread that cannot be started, arrives as "OCR_FINISH".
    std::int32_t DoSearchablePDF();
    /// Asks the running recognition to stop at the next page. Any thread.
    void dealOCRCancel();
    /// Whether the recognition thread has not finished yet.
    bool isRunning() const;

    int languageValue() const { return m_nLanguageValue; }
    int allPageCount() const { return m_nAllPageCount; }
    int ocrMode() const { return m_nOCRMode; }
    int cancelPdfIndex() const { return m_nCancelPDFIndex; }
    int splitPageNum() const { return m_nSplitPageNum; }

private:
    struct Shared;
    void MakeSearchablePDF();
    std::int32_t recognise();
    std::int32_t afterRecognition(std::int32_t r);
    /// Runs task on the main thread while the controller lives.
    void onMainThread(std::function<void(OcrController&)> task);

    OcrProgressWindow& m_window;
    const lv::Clock& m_clock;
    std::vector<fs::path> m_arrSrcFilesURL;
    std::vector<fs::path> m_arrDestFilesURL;  // written by the thread, read after its end
    int m_nLanguageValue = 0;
    int m_nAllPageCount = 0;
    int m_nOCRMode = 0;
    int m_nCancelPDFIndex = 1;
    int m_nSplitPageNum = 0;
    std::string m_strMissingFile;  // written by the thread, sent with its end
    std::shared_ptr<Shared> m_shared;
};

/// Posts "OCR_FINISH" (finished) or "OCR_CANCEL" on the main thread's queue, as soon as
/// possible, with the code (and the missing file's path, the pages left without text, when
/// given). Any thread.
void sendOcrNotification(bool finished, std::int32_t code, const std::string& path = {},
                         const std::vector<OcrUnreadPage>& unread = {});

/// What an "OCR_FINISH" or "OCR_CANCEL" notification carries.
struct OcrResult
{
    std::int32_t code = 0;
    std::string path;  // the file that went missing (kOcrFileMissing), else ""
    /// After a run that ended with 0: the pages it wrote without text, in the order read.
    std::vector<OcrUnreadPage> unread;
};
OcrResult ocrResultOf(const lv::plat::Notification& notification);

/// The pages left without text named for a message: each one `pageFormat` (a destination's
/// text with two "%@": the page number, then the name of its file among `files`, numbered
/// from 1), joined by ", ". A file number outside `files` names the file by its number.
std::string unreadPagesText(const std::vector<OcrUnreadPage>& pages,
                            const std::vector<fs::path>& files, std::string_view pageFormat);

/// Forgets the process's binding of the library (tests; no recognition may run).
void resetOcrLibraryForTesting();

}  // namespace lv::dest
