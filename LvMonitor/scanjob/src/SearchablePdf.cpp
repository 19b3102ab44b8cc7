// Searchable PDF: a worker thread hands the job's result PDFs to the OCR control library,
// which writes a searchable copy of each under its final name; the end codes arrive on the
// main thread, whose handlers deliver the files and finish the job.
//
// Notes
//   (1) Final names never replace a file of the user: a taken name is moved to the next
//       free numbered name before the run starts.
//   (2) The plain result is put under its final name before the run starts, and the run
//       writes its searchable copies beside the inputs; a searchable copy replaces the plain
//       file only when it is complete and holds as many pages. A stop, a failed run or the
//       manager's end at any point therefore leaves the plain result in place.
//   (3) Failed runs deliver the unsearchable files the same way, straight from their
//       temporary names, so no other file of the save folder is ever moved or renamed.
#include "JobHelpers.h"

#include "lvcore/OcrLibraryState.h"
#include "lvcore/ResultJournal.h"
#include "lvcore/TempFiles.h"
#include "lvcore/TraceLog.h"
#include "lvmonitor/AppState.h"
#include "lvmonitor/Common.h"
#include "lvmonitor/MonitorNotification.h"
#include "lvmonitor/NConfigMethods.h"
#include "lvplat/AtomicFile.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Paths.h"
#include "lvplat/Strings.h"
#include "lvplat/SysLog.h"
#include "lvscanjob/LvScanJob.h"
#include "lvscanjob/OcrLibraries.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

namespace lv::scanjob {

using lv::app::ScanJobHost;
using namespace detail;

namespace {

// The pages a list export of the recognition library gives (its count first, then the list;
// none where the library has no such export).
std::vector<int> listedPages(int (*list)(int* pages, int capacity))
{
    if (list == nullptr) {
        return {};
    }
    std::vector<int> pages(static_cast<std::size_t>(std::max(list(nullptr, 0), 0)));
    const int n = list(pages.data(), static_cast<int>(pages.size()));
    pages.resize(static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(pages.size()))));
    return pages;
}

std::atomic<SetExecPDFFn> funcSetExecPDF{nullptr};

struct UrlList
{
    explicit UrlList(const std::vector<fs::path>& files)
    {
        for (const fs::path& f : files) {
            strings.push_back(f.string());
        }
        for (const std::string& s : strings) {
            pointers.push_back(s.c_str());
        }
        list.count = static_cast<int>(pointers.size());
        list.paths = pointers.data();
    }
    std::vector<std::string> strings;
    std::vector<const char*> pointers;
    LvUrlList list{};
};

// The name itself when free, else name000.pdf, name001.pdf ... (a file of the user is
// never replaced by a searchable output).
fs::path freeFinalName(const fs::path& name, const std::vector<fs::path>& taken)
{
    auto used = [&](const fs::path& p) {
        return fileExists(p) || std::find(taken.begin(), taken.end(), p) != taken.end();
    };
    if (!used(name)) {
        return name;
    }
    const fs::path stem = name.parent_path() / name.stem();
    const std::string ext = name.extension().string();
    for (unsigned n = 0;; ++n) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%.3u", n);
        fs::path candidate = stem;
        candidate += suffix;
        candidate += ext;
        if (!used(candidate)) {
            return candidate;
        }
    }
}

// Where the run writes the searchable copy of a temporary input: beside it.
fs::path searchableOutputOf(const fs::path& input)
{
    fs::path out = input;
    out.replace_extension(".searchable.pdf");
    return out;
}

// The plain result under its final name (the next free one when the name was taken
// meanwhile), or in another folder of the user when the save folder cannot take it; the name
// it got, or empty when it could not be copied (logged).
fs::path placePlainResult(const fs::path& input, const fs::path& final)
{
    fs::path name = final;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::int32_t r = lv::plat::copyFileAtomically(input, name, false);
        if (r == 0) {
            return name;
        }
        if (r != -48) {
            LvTraceFailure("placePlainResult", 0, r,
                           ("The result " + input.string() + " cannot be put in place.").c_str());
            return lv::core::keepResultElsewhere(final, [&input](const fs::path& to) {
                return lv::plat::copyFileAtomically(input, to, false);
            });
        }
        name = freeFinalName(final, {});
    }
    return {};
}

}  // namespace

SearchableProgress& searchableProgress()
{
    static SearchableProgress progress;
    return progress;
}

SearchableProgress::Values SearchableProgress::values() const
{
    Values v;
    v.file = m_iCurrentDocNum.load();
    v.page = m_iCurrentPageNum.load();
    v.filePages = m_iDocPageNum.load();
    v.step = m_iPageStep.load();
    return v;
}

void SearchableProgress::reset()
{
    m_iCurrentDocNum = 1;
    m_iCurrentPageNum = 1;
    m_iDocPageNum = 0;
    m_iPageStep = 0.0;
}

void SearchableProgress::pageBegins(int file, int page, int pageCount)
{
    if (page != m_iCurrentPageNum.load() || file != m_iCurrentDocNum.load()) {
        m_iPageStep = 0.0;
    }
    m_iCurrentPageNum = static_cast<std::int16_t>(page);
    m_iDocPageNum = static_cast<std::int16_t>(pageCount);
    m_iCurrentDocNum = static_cast<std::int16_t>(file);
}

void SearchableProgress::stepDone()
{
    const double next = m_iPageStep.load() + 1.0;
    m_iPageStep = next > 4.0 ? 1.0 : next;
}

extern "C" void SetAllPageProgressBar(int file, int page, int pageCount)
{
    SearchableProgress& p = searchableProgress();
    p.pageBegins(file, page, pageCount);
    if (lv::app::ScanJobHost* host = p.host()) {
        host->searchableFileBegun(file);
    }
    if (p.stopForShutDown()) {
        // a stop asked for before the library began its run is asked again here, on the
        // run's own thread: the library takes it at the next page
        if (SetExecPDFFn stop = funcSetExecPDF.load()) {
            (void)stop(0);
        }
    }
    if (ScanJobWindows* windows = p.windows()) {
        windows->searchablePDFProgress(file, page, pageCount);
    }
}

extern "C" void SetPageStepProgressBar() { searchableProgress().stepDone(); }

void LvScanJob::loadDll()
{
    if (g_bIsLoadLibrary.load()) {
        return;
    }
    if (g_pDLLModule.load() == nullptr) {
        g_pDLLModule = lv::plat::openLibrary(lv::paths::libDir() / "libOCRHub.so",
                                             lv::plat::kOpenNow | lv::plat::kOpenLocal);
        if (g_pDLLModule.load() == nullptr) {
            g_bIsLoadLibrary = false;
            consoleLine("dlopen err is " + lv::plat::lastLoaderError());
            consoleLine("Load engine error for get g_pDLLModule.");
            return;
        }
    }
    void* module = g_pDLLModule.load();
    const auto load = lv::plat::findFunction<LoadLibraryFn>(module, "LoadLibrary");
    if (!load) {
        g_bIsLoadLibrary = false;
        consoleLine("dlsym err is " + lv::plat::lastLoaderError());
        consoleLine("Load engine error for get funcLoadLibrary.");
        return;
    }
    const auto engines = lv::plat::findFunction<GetEngineIDInUseFn>(module, "getEngineIDInUse");
    int mask = 0;
    if (!engines || engines(&mask) != 0) {
        g_bIsLoadLibrary = false;
        return;
    }
    m_host.setEngineMask(static_cast<std::uint32_t>(mask));
    if (mask == 0) {
        g_bIsLoadLibrary = false;
        consoleLine("loaddll:OCR engine doesn't exist!");
        return;
    }
    if ((mask & 0x5) != 0 && load(1) != 0) {
        g_bIsLoadLibrary = false;
        consoleLine("Load engine error for LoadLibrary KNJR.");
    }
    g_bIsLoadLibrary = load(10) == 0;
    if (!g_bIsLoadLibrary.load()) {
        consoleLine("Load engine error for LoadLibrary ABBYY.");
    }
}

void LvScanJob::initEngine(long marker, long searchable, long language)
{
    if (!g_bIsLoadLibrary.load()) {
        return;
    }
    const auto init = lv::plat::findFunction<InitEngineFn>(g_pDLLModule.load(), "InitEngine");
    if (!init) {
        consoleLine("dlsym err is " + lv::plat::lastLoaderError());
        consoleLine("Load engine error for get funcInitEngine.");
        return;
    }
    lv::core::AppState& state = lv::core::appState();
    bool european = false;
    bool japanese = false;
    if (marker == 0 && searchable == 0) {
        switch (state.LANG_ID.load()) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 6:
            case 32:
                european = true;
                break;
            case 11:
            case 19:
            case 23:
                japanese = true;
                break;
            default:
                european = state.g_bIsEnglishLanguageVersion.load();
                japanese = !european;
        }
    } else if (language >= 1 && language <= 4) {
        // Chinese and Korean are read by the Japanese-side engine as Japanese is; leaving it
        // unstarted would fail every such job
        japanese = true;
    } else {
        european = true;
    }
    if (european && !ABBYY_exist.load()) {
        ABBYY_exist = init(10) == 0;
        if (!ABBYY_exist.load()) {
            consoleLine("Load engine error for InitEngine ABBYY.");
        }
    }
    if (japanese && (m_host.engineMask() & 0x5) != 0 && !ANALYSIS_exist.load()) {
        ANALYSIS_exist = init(1) == 0;
        if (!ANALYSIS_exist.load()) {
            consoleLine("Load engine error for InitEngine KNJR.");
        }
    }
}

void LvScanJob::joinSearchableWorker()
{
    if (m_worker.joinable()) {
        m_worker.join();
    }
    searchableProgress().setWindows(nullptr);
    searchableProgress().setHost(nullptr);
}

void LvScanJob::DoSearchablePDF()
{
    // final names that are taken by the user's files move to the next free name
    std::vector<fs::path> finals;
    for (const fs::path& name : job().finalFiles()) {
        finals.push_back(freeFinalName(name, finals));
    }
    // the plain results are in place before the run: whatever becomes of it, they stay
    job().searchableOutputs().clear();
    job().placedPlain().clear();
    const std::vector<fs::path>& inputs = job().resultFiles();
    for (std::size_t i = 0; i < inputs.size() && i < finals.size(); ++i) {
        const fs::path placed = placePlainResult(inputs[i], finals[i]);
        noteIfElsewhere(finals[i], placed);
        if (!placed.empty()) {
            finals[i] = placed;
            job().placedPlain().push_back(placed);
            lv::core::forgetResult(inputs[i]);
        }
        job().searchableOutputs().push_back(searchableOutputOf(inputs[i]));
        removeQuietly(job().searchableOutputs().back());
    }
    job().setFinalFiles(finals);
    (void)tellFolderFailures();
    m_windows.openSearchablePDFWindow(job().resultFiles(), job().finalFiles());
    joinSearchableWorker();
    searchableProgress().setWindows(&m_windows);
    searchableProgress().setHost(&m_host);
    searchableProgress().setStopForShutDown(false);
    try {
        m_worker = std::thread([this] {
            const MonitorCommandID code =
                lv::guardCall("MakeSearchablePDF", MonitorCommandID::SearchablePDFInitError,
                              [&] { return makeSearchablePDF(); });
            (void)SendNotificationQueueToMonitor(code, 1);
        });
    } catch (const std::system_error&) {
        LvTraceFailure("DoSearchablePDF", 0, 0, "create thread");
        m_host.sendCommondToMonitor(
            static_cast<std::uint32_t>(MonitorCommandID::CreateSearchablePDFThreadError));
    }
}

// The pages whose recognition the run stopped at the time a page may take: logged, and kept
// for the scan's end, which names them. The run's one-page files are the job's pages in order.
void LvScanJob::noteTextCutShort(void* module)
{
    job().textCutShort().clear();
    std::vector<int> pages =
        listedPages(lv::plat::findFunction<GetOverrunPagesFn>(module, "GetOverrunPages"));
    for (const int page : pages) {
        consoleLine("In MakeSearchablePDF method, the text of page " + std::to_string(page) +
                    " took too long to read: the page keeps the text read so far.");
    }
    job().textCutShort() = std::move(pages);
}

// The pages whose text the run could not all read surely: logged, and kept with their faces
// for the scan's end, which names them. `pageFiles`: the run's one-page files in its order.
void LvScanJob::noteTextUnsure(void* module, const std::vector<fs::path>& pageFiles)
{
    job().textUnsure().clear();
    const std::vector<int> pages =
        listedPages(lv::plat::findFunction<GetUnsurePagesFn>(module, "GetUnsurePages"));
    for (const int page : pages) {
        lv::app::JobPage named;
        if (page >= 1 && static_cast<std::size_t>(page) <= pageFiles.size()) {
            named = job().pageFace(pageFiles[static_cast<std::size_t>(page - 1)]);
        }
        named.page = page;
        consoleLine("In MakeSearchablePDF method, the text of page " + std::to_string(page) +
                    " could not all be read surely: what could not was left out of its text.");
        job().textUnsure().push_back(named);
    }
}

MonitorCommandID LvScanJob::makeSearchablePDF()
{
    const MonitorCommandID failed = MonitorCommandID::SearchablePDFInitError;
    const auto settings = m_host.jobSettings();
    loadDll();
    initEngine(settings->doMarkerOcr, settings->pdfSearchable, settings->pdfLagOcr);
    if (!g_bIsLoadLibrary.load()) {
        consoleLine("In MakeSearchablePDF method, g_bIsLoadLibrary is not true.");
        return failed;
    }
    void* module = g_pDLLModule.load();
    const auto init = lv::plat::findFunction<InitEngineFn>(module, "InitEngine");
    const auto exec =
        lv::plat::findFunction<ExecSearchablePDFWithUrlsFn>(module, "ExecSearchablePDFWithUrls");
    const auto setLang = lv::plat::findFunction<SetLangAndEngineFn>(module, "SetLangAndEngine");
    const auto freeEngine = lv::plat::findFunction<FreeEngineFn>(module, "FreeEngine");
    const auto setExec = lv::plat::findFunction<SetExecPDFFn>(module, "SetExecPDF");
    const struct
    {
        bool found;
        const char* name;
    } required[] = {{init != nullptr, "funcInitEngine"},
                    {exec != nullptr, "funcExecSearchablePDFWithUrls"},
                    {setLang != nullptr, "funcSetLangAndEngine"},
                    {freeEngine != nullptr, "funcFreeEngine"},
                    {setExec != nullptr, "funcSetExecPDF"}};
    for (const auto& r : required) {
        if (!r.found) {
            consoleLine("dlsym err is " + lv::plat::lastLoaderError());
            consoleLine(std::string("In MakeSearchablePDF method, ") + r.name + " is null.");
            return failed;
        }
    }
    funcSetExecPDF = setExec;
    const long language = settings->pdfLagOcr;
    const long firstPageOnly = settings->pdfPageOcr;
    if (language >= 1 && language <= 4 ? !ANALYSIS_exist.load() : !ABBYY_exist.load()) {
        consoleLine(language >= 1 && language <= 4
                        ? "In MakeSearchablePDF method, ANALYSIS_exist is not true."
                        : "In MakeSearchablePDF method, ABBYY_exist is not true.");
        return failed;
    }
    (void)setLang(static_cast<int>(language));
    if (fs::path folder; tempFolder("ResultFiles", &folder) != 0 || folder.empty()) {
        consoleLine("In MakeSearchablePDF method, strFolder is null.");
        return failed;
    }
    const std::vector<fs::path> pages = resultPageFiles();
    const int perFile = settings->fileSplit ? static_cast<int>(settings->splitPageNumber) : 0;
    const UrlList inputs(job().resultFiles());
    const UrlList pageList(pages);
    const UrlList outputs(job().searchableOutputs());
    if (searchableProgress().stopForShutDown()) {
        return failed;  // the manager ends: the plain results stay as they are
    }
    const short r =
        exec(&inputs.list, static_cast<int>(firstPageOnly), static_cast<int>(language),
             SetAllPageProgressBar, SetPageStepProgressBar, &pageList.list, perFile, &outputs.list);
    noteTextCutShort(module);
    noteTextUnsure(module, pages);
    if (r == 0) {
        return MonitorCommandID::SearchablePDFDoFinish;
    }
    if (r == 9) {
        job().setLastReturn(kErrSearchableNoSpace);
    }
    job().setSearchableError(r);
    consoleLine("In MakeSearchablePDF method, funcExecSearchablePDFWithUrls.");
    return failed;
}

void LvScanJob::DoCancelSearchablePDF()
{
    if (SetExecPDFFn stop = funcSetExecPDF.load()) {
        (void)stop(0);
    }
}

void LvScanJob::stopSearchableRun()
{
    if (!m_worker.joinable()) {
        return;
    }
    searchableProgress().setStopForShutDown(true);
    DoCancelSearchablePDF();
    joinSearchableWorker();
}

void LvScanJob::DoSearchablePDFFinish()
{
    joinSearchableWorker();
    m_windows.closeSearchablePDFWindow();
    const bool keep = m_host.deleteFileMode();
    for (std::size_t i = 0; i < job().finalFiles().size() && i < job().resultFiles().size(); ++i) {
        const fs::path& input = job().resultFiles()[i];
        const fs::path final = job().finalFiles()[i];
        const fs::path output =
            i < job().searchableOutputs().size() ? job().searchableOutputs()[i] : fs::path();
        const bool placed = std::find(job().placedPlain().begin(), job().placedPlain().end(),
                                      final) != job().placedPlain().end() &&
                            fileExists(final);
        const long plainPages = pdfPageCount(placed ? final : input);
        const long pages = output.empty() ? -1 : pdfPageCount(output);
        std::int32_t r = -1;
        if (pages > 0 && pages == plainPages) {
            // a complete searchable copy replaces the plain file in one rename
            r = lv::plat::copyFileAtomically(output, final, true);
        }
        if (r != 0 && !placed && fileExists(input)) {
            // no searchable copy: the plain result itself becomes the final file
            const fs::path name = placePlainResult(input, final);
            r = name.empty() ? -1 : 0;
            if (!name.empty()) {
                job().setFinalFile(i, name);
            }
        }
        if (r != 0 && !placed) {
            LvTraceFailure(__func__, 0, r, ("change file " + input.string() + " failed").c_str());
            continue;  // the input stays for the recovery at the next start
        }
        if (!output.empty()) {
            removeQuietly(output);
        }
        if (!keep && fileExists(input)) {
            removeQuietly(input);
        }
    }
    job().searchableOutputs().clear();
    job().placedPlain().clear();
    if (!keep) {
        (void)DeleteTempFolder("SearchablePDFFiles");
    }
    job().adoptFinalFiles();
    finishStoppedJob({});
}

void LvScanJob::DoSearchablePDFError()
{
    joinSearchableWorker();
    m_windows.closeSearchablePDFWindow();
    if (job().lastReturn() == kErrSearchableNoSpace) {
        job().setCombineFileError(true);
        (void)SendNotificationQueueToMonitor(MonitorCommandID::OcurError, 1);
        return;
    }
    const std::int16_t code = job().searchableError();
    const std::string format =
        lv::plat::localizedString("FailToInitOCREngine").value_or("FailToInitOCREngine %d");
    (void)MsgNotifyHasHelp(localized("OrvLvMon"),
                           lv::plat::fillFormat(format, {std::to_string(code != 0 ? code : -51)}),
                           "AlertFailToInitOCREngineURL");
    DoSearchablePDFFinish();
}

void LvScanJob::DoCreatThreadError()
{
    m_windows.closeSearchablePDFWindow();
    LvTraceFailure(__func__, 0, 0, "Create SearchablePDF Thread Error!");
    DoSearchablePDFFinish();
}

void LvScanJob::moveSearchablePDF2SaveFolder()
{
    for (std::size_t i = 0; i < job().resultFiles().size() && i < job().finalFiles().size(); ++i) {
        const fs::path final = job().finalFiles()[i];
        if (std::find(job().placedPlain().begin(), job().placedPlain().end(), final) !=
                job().placedPlain().end() &&
            fileExists(final)) {
            continue;  // the plain result is in place since the run started
        }
        const fs::path name = placePlainResult(job().resultFiles()[i], freeFinalName(final, {}));
        if (name.empty()) {
            LvTraceFailure(__func__, 0, 0,
                           (job().resultFiles()[i].string() + " move failed!").c_str());
        } else {
            noteIfElsewhere(final, name);
            job().setFinalFile(i, name);
        }
    }
    (void)tellFolderFailures();
    job().placedPlain().clear();
    job().adoptFinalFiles();
}

}  // namespace lv::scanjob
