// The shared searchable-PDF step.
//
// Notes
//   (1) The library is bound once per recognition: getEngineIDInUse, LoadLibrary (1 with a
//       Japanese engine, then 10), InitEngine, SetLangAndEngine, ExecSearchPDFWithFileURLs,
//       FreeEngine, UnLoadLibrary. Unloading releases the engines, so the process forgets
//       that they were loaded and started: a second run in the same process loads them again.
//   (2) Chinese and Korean (2 to 4) are read by the Japanese engine as Japanese (1) is, so
//       all four start it.
//   (3) SetExecPDF may be called from the main thread while the recognition thread closes the
//       library: both hold the binding's lock, so a cancel never calls into a closed library.
//   (4) The files before the first recognised one were made searchable by the manager; they
//       are copied unchanged into the output folder so every source has its output.
//   (5) A page the library recognised gets its progress call and then four steps when its
//       words were drawn, fewer when it found none or could not read the page; the pages
//       with fewer reach the destination with the run's end, so it can tell the user which
//       pages hold no text.
#include "lvdestocr/OcrController.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/MainLoop.h"
#include "lvplat/NotificationQueue.h"
#include "lvplat/Paths.h"
#include "lvplat/SysLog.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "ocrhub/OCRHub.h"

namespace lv::dest {

namespace {

void log(const char* where, const std::string& text)
{
    lv::plat::console().write(lv::plat::SysLogPriority::Notice,
                              std::string("[") + where + "]:" + text);
}

// Either bit 1 or bit 4 counts as a Japanese engine: 3 & 5 gives 1 and 6 & 5 gives 4, both true,
// while 2 & 5 gives 0.
bool hasJapaneseEngine(int mask) { return (mask & 0x5) != 0; }

/// The process's binding of the library.
struct Binding
{
    std::mutex mutex;  // guards module and setExec against a cancel from the main thread
    void* module = nullptr;
    SetExecPDFFn setExec = nullptr;
    bool loaded = false;  // opened, and both LoadLibrary calls succeeded
    // The engines getEngineIDInUse reported. EndDll leaves the value, but loadDll rewrites it
    // before loaded can become true again, so initEngine never reads a stale one.
    int mask = 0;
    bool analysisExist = false;  // the Japanese engine was started
    bool abbyyExist = false;     // the European engine was started
};

Binding& binding()
{
    static Binding b;
    return b;
}

// Opens the library on the first call and hands back the same handle while it stays open, so
// recognise can call this again after loadDll. Returns null when the open fails, and a later call
// tries again.
void* openModule()
{
    Binding& b = binding();
    std::lock_guard lock(b.mutex);
    if (b.module == nullptr) {
        b.module = lv::plat::openLibrary(lv::paths::libDir() / "libOCRHub.so",
                                         lv::plat::kOpenNow | lv::plat::kOpenLocal);
        if (b.module == nullptr) {
            log("loadDll", "dlopen err is " + lv::plat::lastLoaderError());
        }
    }
    return b.module;
}

// Reports success through b.loaded alone: each early return leaves it false, and recognise turns
// that into kOcrEngineFailed. The module may still be open after such a return, and the next call
// reuses its handle.
void loadDll()
{
    Binding& b = binding();
    if (b.loaded) {
        return;
    }
    void* module = openModule();
    if (module == nullptr) {
        return;
    }
    // All three functions are looked up before the first is called, so a library lacking one of
    // them is left untouched.
    const auto load = lv::plat::findFunction<LoadLibraryFn>(module, "LoadLibrary");
    const auto setExec = lv::plat::findFunction<SetExecPDFFn>(module, "SetExecPDF");
    const auto engines = lv::plat::findFunction<GetEngineIDInUseFn>(module, "getEngineIDInUse");
    if (load == nullptr || setExec == nullptr || engines == nullptr) {
        log("loadDll", "dlsym err is " + lv::plat::lastLoaderError());
        return;
    }
    {
        // dealOCRCancel reads setExec on another thread, hence the lock. From here on a cancel
        // reaches the library, even before the recognition itself has begun.
        std::lock_guard lock(b.mutex);
        b.setExec = setExec;
    }
    int mask = 0;
    if (engines(&mask) != 0) {
        log("loadDll", "getEngineIDInUse failed.");
        return;
    }
    b.mask = mask;
    if (mask == 0) {
        log("loadDll", "loaddll:OCR engine doesn't exist!");
        return;
    }
    // The Japanese load depends on the mask, the load of 10 does not: mask 2 asks for 10 alone,
    // mask 3 for 1 and then 10, and both must return 0.
    if (hasJapaneseEngine(mask) && load(1) != 0) {
        log("loadDll", "Load engine error for LoadLibrary KNJR.");
        return;
    }
    if (load(10) != 0) {
        log("loadDll", "Load engine error for LoadLibrary ABBYY.");
        return;
    }
    b.loaded = true;
}

// Starts just the engine the language needs, after loadDll has succeeded. Failure is not returned:
// it shows as analysisExist or abbyyExist staying false, which recognise checks before it goes on.
void initEngine(int language)
{
    Binding& b = binding();
    if (!b.loaded) {
        return;
    }
    const auto init = lv::plat::findFunction<InitEngineFn>(b.module, "InitEngine");
    if (init == nullptr) {
        log("initEngine", "dlsym err is " + lv::plat::lastLoaderError());
        return;
    }
    // Language 4 with mask 6 starts engine 1 and language 12 starts engine 10. Language 1 with
    // mask 2 starts nothing and logs nothing here; recognise then ends the run.
    if (language >= 1 && language <= 4) {
        if (hasJapaneseEngine(b.mask) && !b.analysisExist) {
            // The result is judged as a 16-bit value, and 0 means the engine started.
            b.analysisExist = static_cast<std::int16_t>(init(1)) == 0;
            if (!b.analysisExist) {
                log("initEngine", "Load engine error for InitEngine KNJR.");
            }
        }
    } else if (!b.abbyyExist) {
        b.abbyyExist = static_cast<std::int16_t>(init(10)) == 0;
        if (!b.abbyyExist) {
            log("initEngine", "Load engine error for InitEngine ABBYY.");
        }
    }
}

// Holds the lock from the first check to the last reset, so a concurrent cancel either finishes
// before the unload or finds setExec null. The caller frees the engine first, because the function
// for that lies in the module closed here.
void EndDll()
{
    Binding& b = binding();
    std::lock_guard lock(b.mutex);
    if (b.module == nullptr) {
        return;
    }
    const auto unload = lv::plat::findFunction<UnLoadLibraryFn>(b.module, "UnLoadLibrary");
    if (unload == nullptr) {
        log("EndDll", "dlsym err is " + lv::plat::lastLoaderError());
        return;
    }
    // Has to precede closeLibrary: the function pointer is valid only while the module is open.
    unload();
    b.setExec = nullptr;
    (void)lv::plat::closeLibrary(b.module);
    b.module = nullptr;
    b.loaded = false;
    b.analysisExist = false;
    b.abbyyExist = false;
}

/// Copies the files the manager already made searchable (sources 1 .. start - 1).
std::int32_t copyRecognisedFiles(const std::vector<fs::path>& sources,
                                 const std::vector<fs::path>& outputs, int start)
{
    // start counts from 1 and must be at least 1, since start - 1 is cast to an unsigned type.
    // With 5 sources, start 3 copies indexes 0 and 1, start 1 copies nothing, and a start past the
    // end is capped at the number of sources.
    const std::size_t count = std::min(sources.size(), static_cast<std::size_t>(start - 1));
    for (std::size_t i = 0; i < count; ++i) {
        std::error_code ec;
        // The error_code overloads matter here: this runs on the recognition thread, and an
        // exception escaping a thread's function ends the process. A missing source and a missing
        // output folder both give -43.
        if (!fs::is_regular_file(sources[i], ec) ||
            !fs::is_directory(outputs[i].parent_path(), ec)) {
            log("MakeSearchablePDF",
                "fileExistsAtPath failed. path = [" + sources[i].string() + "].");
            return -43;
        }
        // Asked again before every copy, because the copies already made have used up space.
        if (IsEnoughFreeSizeInRootDisk(sources[i], 1.0F, outputs[i].parent_path()) == 0) {
            return kOcrDiskFull;
        }
        // Without options copy_file refuses to overwrite, so an output that already exists also
        // ends here with 1.
        if (!fs::copy_file(sources[i], outputs[i], ec)) {
            log("MakeSearchablePDF", "copyPath failed. srcPath = [" + sources[i].string() +
                                         "], desPath = [" + outputs[i].string() + "].");
            return 1;
        }
    }
    return 0;
}

}  // namespace

// Runs before the recognition thread starts, so the counts and unread pages of an earlier run do
// not reach the next one.
void OcrProgress::reset()
{
    currentDoc = 1;
    currentPage = 1;
    docPages = 0;
    pageStep = 0.0;
    // -1 means no page is open: closePage then records nothing and SetPageStepProgressBar does not
    // count.
    pageSteps = -1;
    stepsFile = 0;
    stepsPage = 0;
    unread.clear();
}

// Judges the page that was open and marks it closed. A count of 2 adds the page to unread, a count
// of 4 does not, and a second call in a row does nothing because pageSteps is already -1.
void OcrProgress::closePage()
{
    constexpr int kStepsOfAReadPage = 4;
    if (pageSteps >= 0 && pageSteps < kStepsOfAReadPage) {
        unread.push_back({stepsFile, stepsPage});
    }
    pageSteps = -1;
}

OcrProgress& ocrProgress()
{
    static OcrProgress progress;
    return progress;
}

// Keeps two records of the page: currentDoc, currentPage and pageStep describe the progress, while
// stepsFile, stepsPage and pageSteps decide whether the page had text. File and page count from 1.
extern "C" void SetAllPageProgressBar(int file, int page, int pageCount)
{
    OcrProgress& p = ocrProgress();
    if (file != p.currentDoc.load() || page != p.currentPage.load()) {
        p.pageStep = 0.0;
        p.currentDoc = static_cast<std::int16_t>(file);
        p.currentPage = static_cast<std::int16_t>(page);
    }
    p.docPages = static_cast<std::int16_t>(pageCount);
    // A page's count is final only when another page begins, so the previous one is closed here.
    // If file 2 got two steps, the call for file 3 adds {2, 1} to unread. closePage must come
    // before the assignments, as it reads the old stepsFile and stepsPage. A repeated call for the
    // same page keeps its count.
    if (p.pageSteps < 0 || file != p.stepsFile || page != p.stepsPage) {
        p.closePage();
        p.stepsFile = file;
        p.stepsPage = page;
        p.pageSteps = 0;
    }
}

extern "C" void SetPageStepProgressBar()
{
    OcrProgress& p = ocrProgress();
    const double next = p.pageStep.load() + 1.0;
    // The shown step cycles through 1 to 4, so a fifth step becomes 1 again. pageSteps below does
    // not wrap, which keeps a page with more than four steps out of unread.
    p.pageStep = next > 4.0 ? 1.0 : next;
    if (p.pageSteps >= 0) {
        ++p.pageSteps;
    }
}

// Packs a run's result into the notification; ocrResultOf unpacks it. Path and unread pages are
// left out when empty, so a reader has to accept their absence.
void sendOcrNotification(bool finished, std::int32_t code, const std::string& path,
                         const std::vector<OcrUnreadPage>& unread)
{
    auto info = std::make_shared<lv::plist::Dict>();
    (*info)[kOcrCodeKey] = code;
    if (!path.empty()) {
        (*info)[kOcrPathKey] = path;
    }
    if (!unread.empty()) {
        lv::plist::Array pages;
        for (const OcrUnreadPage& p : unread) {
            // Each page travels as a two-number array, file first and then page, the order
            // ocrResultOf expects.
            pages.emplace_back(lv::plist::Array{p.file, p.page});
        }
        (*info)[kOcrUnreadKey] = std::move(pages);
    }
    lv::plat::NotificationQueue::defaultQueue().enqueueOnMainThread(
        {finished ? kOcrFinishNotification : kOcrCancelNotification, nullptr, std::move(info)},
        lv::plat::PostingStyle::Asap, lv::plat::kCoalesceNone);
}

// The reverse of sendOcrNotification. A key that is absent or of the wrong type leaves that field
// of the result at its default instead of failing.
OcrResult ocrResultOf(const lv::plat::Notification& notification)
{
    OcrResult result;
    if (!notification.userInfo) {
        return result;
    }
    if (auto it = notification.userInfo->find(kOcrCodeKey); it != notification.userInfo->end()) {
        (void)it->second.toInt32(&result.code);
    }
    if (auto it = notification.userInfo->find(kOcrPathKey);
        it != notification.userInfo->end() && it->second.asString() != nullptr) {
        result.path = *it->second.asString();
    }
    if (auto it = notification.userInfo->find(kOcrUnreadKey);
        it != notification.userInfo->end() && it->second.asArray() != nullptr) {
        for (const lv::plist::Value& pair : *it->second.asArray()) {
            const lv::plist::Array* numbers = pair.asArray();
            OcrUnreadPage page;
            // An entry that is not exactly two numbers is skipped and the rest are still read.
            if (numbers != nullptr && numbers->size() == 2 && (*numbers)[0].toInt32(&page.file) &&
                (*numbers)[1].toInt32(&page.page)) {
                result.unread.push_back(page);
            }
        }
    }
    return result;
}

// Joins the pages with commas, filling pageFormat with the page first and the file second. With
// the format "p. %@ of %@", page 1 of the second file gives "p. 1 of f2.pdf"; file 9 with an empty
// list gives "p. 3 of 9" for page 3.
std::string unreadPagesText(const std::vector<OcrUnreadPage>& pages,
                            const std::vector<fs::path>& files, std::string_view pageFormat)
{
    std::string text;
    for (const OcrUnreadPage& p : pages) {
        // File numbers count from 1. The lower bound is tested before the cast, since a negative
        // number would turn into a huge index.
        const bool known = p.file >= 1 && static_cast<std::size_t>(p.file) <= files.size();
        const std::string file =
            known ? files[static_cast<std::size_t>(p.file) - 1].filename().string()
                  : std::to_string(p.file);
        if (!text.empty()) {
            text += ", ";
        }
        text += alertMessage(pageFormat, {std::to_string(p.page), file});
    }
    return text;
}

// Closes the module without FreeEngine or UnLoadLibrary. It must not be called during a run,
// because the recognition thread uses the module's functions without holding this lock.
void resetOcrLibraryForTesting()
{
    Binding& b = binding();
    std::lock_guard lock(b.mutex);
    if (b.module != nullptr) {
        (void)lv::plat::closeLibrary(b.module);
    }
    b.module = nullptr;
    b.setExec = nullptr;
    b.loaded = false;
    b.mask = 0;
    b.analysisExist = false;
    b.abbyyExist = false;
}

/// What the controller shares with the task that reports the thread's end.
struct OcrController::Shared
{
    // Guards owner. Tasks on the main loop hold it while they use the controller, so the
    // destructor cannot finish in the middle of one.
    std::mutex mutex;
    OcrController* owner = nullptr;  // null once the controller is gone
    std::thread thread;
    // Set before the thread starts and cleared by the task that reports the end, or at once when
    // the thread could not be created.
    std::atomic<bool> running{false};
};

OcrController::OcrController(OcrProgressWindow& window, const lv::Clock& clock)
    : m_window(window), m_clock(clock), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

// Clearing owner first turns tasks still waiting in the main loop into no-ops. The join must
// follow, as MakeSearchablePDF works on this object's members. Nothing here cancels the run, so
// destruction waits until the recognition returns.
OcrController::~OcrController()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->owner = nullptr;
    }
    if (m_shared->thread.joinable()) {
        m_shared->thread.join();
    }
}

// Call this before DoSearchablePDF, whose thread reads these values. A null record returns -50 and
// leaves the earlier values in place.
std::int32_t OcrController::setConfigValue(const OcrRunSettings* settings)
{
    if (settings == nullptr) {
        log("setConfigValue", "Parameter g_stnb2SettingInfo = nil");
        return -50;
    }
    m_nAllPageCount = settings->pdfPages;
    m_nLanguageValue = settings->language;
    m_nOCRMode = settings->firstPageOnly;
    if (settings->managerOcr == 1) {
        m_nCancelPDFIndex = settings->cancelPdfs;
        m_nSplitPageNum = settings->splitPageNum;
    } else {
        // Without recognition by the manager the run begins at file 1, whatever cancelPdfs holds:
        // managerOcr 0 with cancelPdfs 2 still starts at 1.
        m_nCancelPDFIndex = 1;
        m_nSplitPageNum = 0;
    }
    return 0;
}

// Stays true after the library has returned, until the end task has run on the main thread.
bool OcrController::isRunning() const { return m_shared->running.load(); }

// Starts the run and returns 0 even when the thread cannot be created; the outcome arrives as the
// finish notification.
std::int32_t OcrController::DoSearchablePDF()
{
    // A finished thread stays joinable until joined, and assigning over a joinable std::thread
    // terminates the process. Joining before the reset also keeps the old thread from writing into
    // the new run's progress.
    if (m_shared->thread.joinable()) {
        m_shared->thread.join();
    }
    ocrProgress().reset();
    // In mode 1 one page is read per file, so the total is the number of files: two files with 6
    // pages in all give 2.
    m_window.setPagesSum(m_nOCRMode == 1 ? static_cast<int>(m_arrSrcFilesURL.size())
                                         : m_nAllPageCount);
    m_window.setOCRMode(m_nOCRMode);
    m_window.setPDFStartIndex(m_nCancelPDFIndex);
    if (m_window.openWindow(m_arrSrcFilesURL) != 0) {
        log("DoSearchablePDF", "progress window failed to open.");
    }
    m_window.setOCRProcessDesc("OCR_ENGINE_INIT_DESC");
    // Set before the thread exists, so that it cannot overwrite the false written by the run's
    // end.
    m_shared->running = true;
    try {
        m_shared->thread = std::thread([this] { MakeSearchablePDF(); });
    } catch (const std::system_error&) {
        // reported as the run's failure, so the destination never waits for an end
        log("DoSearchablePDF", "pthread_create failed.");
        log("DoSearchablePDF", "create thread error.");
        m_shared->running = false;
        m_window.closeWindow();
        sendOcrNotification(true, kOcrEngineFailed);
    }
    return 0;
}

// Passes the stop request on and returns without waiting; the run then ends through its usual
// notification. While setExec is null, before loadDll has found it or after EndDll, the call does
// nothing.
void OcrController::dealOCRCancel()
{
    Binding& b = binding();
    std::lock_guard lock(b.mutex);
    if (b.setExec != nullptr) {
        b.setExec(0);
    }
}

// Runs on the recognition thread and returns the run's code, 0 for success. The engine checks come
// before the output folder is made, so a run without a usable engine creates none.
std::int32_t OcrController::recognise()
{
    loadDll();
    initEngine(m_nLanguageValue);
    Binding& b = binding();
    if (!b.loaded) {
        log("MakeSearchablePDF", "g_bIsLoadLibrary is not true.");
        return kOcrEngineFailed;
    }
    void* module = openModule();
    const auto exec =
        lv::plat::findFunction<ExecSearchPDFWithFileURLsFn>(module, "ExecSearchPDFWithFileURLs");
    const auto setLang = lv::plat::findFunction<SetLangAndEngineFn>(module, "SetLangAndEngine");
    // FreeEngine is not called here, but its absence stops the run before any work starts, since
    // MakeSearchablePDF needs it afterwards.
    if (exec == nullptr || setLang == nullptr ||
        lv::plat::findFunction<FreeEngineFn>(module, "FreeEngine") == nullptr) {
        log("MakeSearchablePDF", "dlsym err is " + lv::plat::lastLoaderError());
        return kOcrEngineFailed;
    }
    if (m_nLanguageValue >= 1 && m_nLanguageValue <= 4 ? !b.analysisExist : !b.abbyyExist) {
        log("MakeSearchablePDF", m_nLanguageValue >= 1 && m_nLanguageValue <= 4
                                     ? "ANALYSIS_exist is not true."
                                     : "ABBYY_exist is not true.");
        return kOcrEngineFailed;
    }
    setLang(m_nLanguageValue);

    fs::path folder;
    if (const std::int32_t made = GetNoteRelaytmpFolder(&folder, m_clock); made != 0) {
        return made;
    }
    std::vector<fs::path> outputs;
    for (const fs::path& source : m_arrSrcFilesURL) {
        // Output i belongs to source i and takes its file name, so sources sharing a name would
        // share an output path.
        outputs.push_back(folder / source.filename());
    }
    m_arrDestFilesURL = outputs;
    const int start = std::max(m_nCancelPDFIndex, 1);
    // This code is on the recognition thread, so the window is reached through a main-loop task.
    onMainThread(
        [](OcrController& owner) { owner.m_window.setOCRProcessDesc("OCR_ENGINE_EXE_DESC"); });

    std::vector<std::string> sourceText;
    std::vector<std::string> outputText;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        sourceText.push_back(m_arrSrcFilesURL[i].string());
        outputText.push_back(outputs[i].string());
    }
    // The pointers are collected in a second loop, once the string vectors have stopped growing.
    // Growth moves the strings, and a short string keeps its characters inside itself, so pointers
    // taken earlier could dangle. The strings must outlive the exec call.
    std::vector<const char*> sourcePtrs;
    std::vector<const char*> outputPtrs;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        sourcePtrs.push_back(sourceText[i].c_str());
        outputPtrs.push_back(outputText[i].c_str());
    }
    const LvUrlList sourceList{static_cast<int>(sourcePtrs.size()), sourcePtrs.data()};
    const LvUrlList outputList{static_cast<int>(outputPtrs.size()), outputPtrs.data()};
    // The full lists are passed even when start is above 1, so the file numbers in the progress
    // calls match positions in m_arrSrcFilesURL.
    return afterRecognition(exec(&sourceList, m_nOCRMode, m_nLanguageValue, SetAllPageProgressBar,
                                 SetPageStepProgressBar, &outputList, m_nAllPageCount, start));
}

// Must run while the library is still open, as it may ask it for the missing file. The earlier
// files are copied only after a successful recognition, and a failed copy replaces the 0 with its
// own code.
std::int32_t OcrController::afterRecognition(std::int32_t r)
{
    void* module = binding().module;
    if (r == 0) {
        r = copyRecognisedFiles(m_arrSrcFilesURL, m_arrDestFilesURL,
                                std::max(m_nCancelPDFIndex, 1));
    } else if (r == 13) {
        const auto missing = lv::plat::findFunction<GetMissFilePathFn>(module, "GetMissFilePath");
        const char* path = missing != nullptr ? missing() : nullptr;
        // Without a path the code stays 13; kOcrFileMissing is reported only together with a file
        // to name.
        if (path != nullptr && *path != '\0') {
            m_strMissingFile = path;
            r = kOcrFileMissing;
        }
    } else {
        log("MakeSearchablePDF",
            "funcExecSearchPDFWithFileURLs failed. code = [" + std::to_string(r) + "].");
    }
    return r;
}

// Runs the task on the main thread if the controller still exists by then. The task holds the
// shared pointer, not the controller. It must not destroy the controller, because the destructor
// takes the mutex held here.
void OcrController::onMainThread(std::function<void(OcrController&)> task)
{
    std::shared_ptr<Shared> shared = m_shared;
    lv::plat::MainLoop::post([shared, task = std::move(task)] {
        std::lock_guard lock(shared->mutex);
        if (shared->owner != nullptr) {
            task(*shared->owner);
        }
    });
}

// The recognition thread's whole body: recognise, settle the unread pages, release the library,
// then post the end. The library is closed before the end is posted, so a run started in response
// finds it released.
void OcrController::MakeSearchablePDF()
{
    m_strMissingFile.clear();
    const std::int32_t r = recognise();
    // the last page's steps are complete once the run returned; only a run that ended well
    // tells its pages without text (a failed run keeps no output)
    ocrProgress().closePage();
    std::vector<OcrUnreadPage> unread;
    if (r == 0) {
        unread = ocrProgress().unread;
        for (const OcrUnreadPage& page : unread) {
            log("MakeSearchablePDF", "no text on page " + std::to_string(page.page) + " of file " +
                                         std::to_string(page.file) + ".");
        }
    }
    // loaded can be true although no engine started, and the library is still freed and unloaded
    // then. When loading failed, both steps are skipped.
    if (binding().loaded) {
        if (const auto freeEngine =
                lv::plat::findFunction<FreeEngineFn>(binding().module, "FreeEngine")) {
            freeEngine();
        }
        EndDll();
    }
    // the end: close the window and post "OCR_FINISH" on the main thread
    std::shared_ptr<Shared> shared = m_shared;
    // The task gets copies, because the controller and its members may be gone when it runs. The
    // notification is sent even then; only closing the window depends on the owner.
    const std::string missing = m_strMissingFile;
    lv::plat::MainLoop::post([shared, r, missing, unread] {
        {
            // The lock covers just the window call and is released before the notification is
            // sent.
            std::lock_guard lock(shared->mutex);
            if (shared->owner != nullptr) {
                shared->owner->m_window.closeWindow();
            }
        }
        // Cleared before the notification goes out, so a receiver that asks isRunning gets false.
        shared->running = false;
        sendOcrNotification(true, r, missing, unread);
    });
}

}  // namespace lv::dest
