// Searchable PDF runs: every output file is written anew, page by page, each page showing
// its scanned image stream exactly as stored with the recognised text over it.
//
// Contents
//   execSearchablePDFWithUrls()   result files rebuilt from the scan's one-page files
//   execSearchPDFWithFileURLs()   searchable copies of existing PDF files
//   OutputFile                    one file being written: writer, fonts, what it made
//   addPage()                     one page: image, recognition, text layer, space checks
//
// Notes
//   (1) The run flag is read before each file and each page; a stop replaces the current
//       and later outputs by copies of their inputs.
//   (2) Only files this run created are ever removed: an output name that is taken is
//       left alone (the file is skipped, or the copy after a stop fails).
//   (3) A file whose writing fails is an error of the run (9 when the disk filled, else
//       11), never a success with a broken file.
//   (4) The scan job's run has its pages recognised by worker processes (PageWorkers) when
//       the worker program is there and the pages are enough to pay for a worker's start:
//       the pages to recognise are planned in order, the workers and the run's own thread
//       take them as they come free, a few ahead, and each page is assembled in turn exactly
//       as the run makes it in-process, with the same progress calls. A worker that ends fails the
//       run (1) after its outputs are removed; a stop ends the waiting for a worker at once.
#include "SearchablePdf.h"

#include "Engine.h"
#include "PageImage.h"
#include "PageWorkers.h"
#include "Recognize.h"
#include "TextLayer.h"

#include "lvcore/SystemVersion.h"
#include "lvplat/OsErrors.h"
#include "lvplat/PdfDocument.h"
#include "lvplat/PdfWriter.h"
#include "lvplat/Volume.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

namespace lv::ocr {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kOcrSizeLimit = std::uint64_t{1} << 30;
constexpr std::int32_t kDiskFull = lv::os::dskFulErr;

fs::path entry(const LvUrlList* list, int i)
{
    if (list == nullptr || i < 0 || i >= list->count || list->paths == nullptr ||
        list->paths[i] == nullptr) {
        return {};
    }
    return fs::path(list->paths[i]);
}

bool fileIsExist(const fs::path& path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

void finished(int code) { logLine("ocr finished, err:[" + std::to_string(code) + "]."); }

// Systems before 10.5 measure the room a file needs by what its pages have taken so far, and
// check the whole file once more before it is written.
bool olderSystem() { return lv::core::emulatedSystemVersion() < 0x1050; }

struct Callbacks
{
    LvAllPageProgressFn progress;
    LvPageStepProgressFn step;
    void onProgress(int file, int page, int count) const
    {
        if (progress != nullptr) {
            progress(file, page, count);
        }
    }
    void onStep() const
    {
        if (step != nullptr) {
            step();
        }
    }
};

// Removes the outputs a run created; leaves every other file alone.
void removeCreated(const std::vector<fs::path>& created)
{
    for (const fs::path& p : created) {
        std::error_code ec;
        fs::remove(p, ec);
    }
}

struct PageJob
{
    const lv::plat::PdfDocument* document = nullptr;
    std::size_t index = 0;  // page in the document
    int number = 1;         // page number naming its image
    bool recognise = false;
    std::uint64_t diskSize = 0;
    fs::path diskPath;
    int language = 0;
    // set: the page is read by a worker, or here when none reads it, under this key
    PageWorkers* workers = nullptr;
    int key = 0;
    int place = 0;  // among the run's pages, from 1: what the log and the scan's end name
};

// How a page's reading went, beside its code.
struct Reading
{
    int rc = kOcrOk;  // the recognition's code
    bool overran = false;
    double seconds = 0;
    int unsure = 0;  // blocks of text left out because they were not read surely
};

enum class PageRead
{
    Added,
    NoImage,
    Stopped,  // the run flag went to 0 while a worker read the page
};

// Owns a word list until it is released or handed on.
struct WordList
{
    tagPAGEOCRWORDRESULT* head = nullptr;
    WordList() = default;
    WordList(const WordList&) = delete;
    WordList& operator=(const WordList&) = delete;
    ~WordList() { OCRFreeSearchPDFResult(&head); }
};

// The page's image as stored and, for a page to recognise, its words: read by a worker, or
// here, within the page's bound. 0 (with *read set, and *reading how the recognition went) or
// the code that ends the run.
int readPage(const PageJob& job, StoredImage* stored, WordList* words, Reading* reading,
             PageRead* read, const Callbacks& callbacks)
{
    *read = PageRead::NoImage;
    *reading = Reading{};
    WorkerPage page;
    const PageWorkers::Outcome taken = job.workers != nullptr && job.recognise
                                           ? job.workers->take(job.key, hub().g_iExecFlag, &page)
                                           : PageWorkers::Outcome::Here;
    if (taken == PageWorkers::Outcome::Stopped) {
        *read = PageRead::Stopped;
        return kOcrOk;
    }
    if (taken == PageWorkers::Outcome::Failed) {
        return kOcrProcessFailed;
    }
    if (taken == PageWorkers::Outcome::Read) {
        words->head = page.list;
        if (page.image != kOcrOk ||
            GetPageImageInfo(*job.document, job.index, job.number, nullptr, stored) != kOcrOk) {
            return kOcrOk;  // a page without a usable image is left out
        }
        *read = PageRead::Added;
        if (!CheckDiskVolumn(job.diskSize, job.diskPath)) {
            logLine("CheckDiskVolumn disk full before begin Page.");
            return kOcrDiskFull;
        }
        callbacks.onStep();
        *reading = Reading{page.recognised, page.overran, page.seconds, page.textUnsure};
        return kOcrOk;
    }
    _P2IIMG record{};
    const int got = GetPageImageInfo(*job.document, job.index, job.number, &record, stored);
    std::unique_ptr<std::uint8_t, void (*)(void*)> pixels(record.data, &std::free);
    if (got != kOcrOk) {
        return kOcrOk;  // a page without a usable image is left out
    }
    *read = PageRead::Added;
    if (!CheckDiskVolumn(job.diskSize, job.diskPath)) {
        logLine("CheckDiskVolumn disk full before begin Page.");
        return kOcrDiskFull;
    }
    if (job.recognise) {
        callbacks.onStep();
        const PageReadingBound bound;
        reading->rc =
            ExecRecognize(&record, job.language, 12, &words->head,
                          static_cast<int>(stored->boxWidth), static_cast<int>(stored->boxHeight));
        pixels.release();
        std::free(record.data);  // recognition may have replaced the buffer
        reading->overran = bound.overran();
        reading->seconds = bound.seconds();
        reading->unsure = hub().pageTextUnsure;
    }
    return kOcrOk;
}

// The characters of a word list (spaces and line ends left out).
int charactersOf(const tagPAGEOCRWORDRESULT* list)
{
    int n = 0;
    for (; list != nullptr; list = list->next) {
        n += list->code != 10 && list->code != 32 ? 1 : 0;
    }
    return n;
}

// 0 (with *read set) or the code that ends the run.
int addPage(const PageJob& job, OutputFile& out, const Callbacks& callbacks, PageRead* read)
{
    StoredImage stored;
    WordList words;
    Reading reading;
    if (const int failed = readPage(job, &stored, &words, &reading, read, callbacks);
        failed != kOcrOk || *read != PageRead::Added) {
        return failed;
    }
    const int rc = reading.rc;
    if (reading.overran) {
        // the page keeps what was read in its time, and the run goes on with the next page
        notePageCutShort(job.place, reading.seconds, rc == kOcrOk ? charactersOf(words.head) : 0);
    } else if (reading.unsure > 0) {
        // the page keeps the text read surely; the scan's end names it
        notePageTextUnsure(job.place, reading.unsure);
    }
    TextPage text;
    text.writer = &out.writer();
    text.fonts = &out.fonts();
    text.language = job.language;
    bool drew = false;
    if (job.recognise) {
        tagPAGEOCRWORDRESULT*& list = words.head;
        if (rc == kOcrOk && list != nullptr) {
            callbacks.onStep();
            const int drawn = DrawPDF(list, text);
            OCRFreeSearchPDFResult(&list);
            if (drawn != kOcrOk) {
                logLine("OCRHub: DrawPDF error.");
                return drawn;
            }
            drew = true;
        } else {
            OCRFreeSearchPDFResult(&list);
            if (rc != kOcrOk) {
                logLine("ExecRecognize failed error:[" + std::to_string(rc) + "].");
            }
        }
        if (!CheckDiskVolumn(job.diskSize, job.diskPath)) {
            logLine("CheckDiskVolumn diskfull before PDF File CGContextEndPage.");
            return kOcrDiskFull;
        }
    }
    const int written = pageWritten(
        out.writer().addImageStreamPage(stored.boxWidth, stored.boxHeight, stored.entries,
                                        stored.image.raw, text.overlay(), text.resources()));
    if (written != kOcrOk) {
        return written;
    }
    if (drew) {
        callbacks.onStep();
    }
    return kOcrOk;
}

// After a stop: outputs from `from` on become copies of their inputs. 0 or the copy's code.
int copyInputs(const LvUrlList* inputs, const LvUrlList* outputs, int from, int n,
               std::vector<fs::path>& created, bool checked)
{
    for (int k = from; k < n; ++k) {
        const fs::path in = entry(inputs, k);
        const fs::path out = entry(outputs, k);
        if (checked && !fileIsExist(in)) {
            logLine("ExecSearchPDFWithFileURLs: file:[" + in.string() +
                    "] to copy after cancel doesn't exist.");
            (void)setMissPath(in.c_str());
            return kOcrFileMissing;
        }
        std::error_code ec;
        const auto made = std::find(created.begin(), created.end(), out);
        if (made != created.end()) {
            fs::remove(out, ec);
            created.erase(made);
        }
        if (checked && !CheckDiskVolumn(GetOneFileSize(in), "/")) {
            return kOcrDiskFull;
        }
        if (out.empty() || !fs::copy_file(in, out, fs::copy_options::none, ec)) {
            logLine(out.string() + (checked ? " copy failed!" : " move failed!"));
            if (checked) {
                return kOcrCopyFailed;
            }
            continue;
        }
        created.push_back(out);
    }
    return kOcrOk;
}

// Pages of file i of n when the one-page files number `count`.
int pagesOfFile(int count, int n, int pagesPerFile, int i)
{
    return pagesPerFile == 0 ? count : i == n - 1 ? count - i * pagesPerFile : pagesPerFile;
}

// The one-page file of page j of file i; empty when there is none.
fs::path pageFileOf(const LvUrlList* pageFiles, int pagesPerFile, int i, int j)
{
    const long long slot = static_cast<long long>(i) * pagesPerFile + j;
    return slot < pageFiles->count ? entry(pageFiles, static_cast<int>(slot)) : fs::path();
}

// Workers for the pages the run will recognise, planned in the run's order (key: the page's
// place among all pages of the run): with first page only, the first page of each file, and
// a later one is asked for when it turns out to be needed. False (the run reads in-process)
// when there is no worker program or none starts.
bool startWorkers(PageWorkers& workers, const LvUrlList* pageFiles, int pagesPerFile, int n,
                  int firstPageOnly, int language)
{
    if (workerProgram().empty()) {
        return false;
    }
    std::vector<std::pair<int, std::string>> planned;
    int key = 0;
    for (int i = 0; i < n; ++i) {
        const int m = pagesOfFile(pageFiles->count, n, pagesPerFile, i);
        for (int j = 0; j < m; ++j, ++key) {
            const fs::path page = pageFileOf(pageFiles, pagesPerFile, i, j);
            if ((firstPageOnly != 1 || j == 0) && fileIsExist(page)) {
                planned.emplace_back(key, page.string());
            }
        }
    }
    const int count = workerCount(static_cast<int>(planned.size()), lv::plat::usableProcessors());
    const int started = workers.start(count, language);
    if (started == 0) {
        return false;
    }
    for (const auto& [place, path] : planned) {
        workers.plan(place, path);
    }
    return true;
}

}  // namespace

std::int32_t OutputFile::open(const fs::path& path, const lv::plat::PdfInfo& source)
{
    const auto creator = source.find("Creator");
    std::int32_t rc =
        m_writer->open(path, creator != source.end() ? creator->second : std::string());
    if (rc != 0) {
        return rc;
    }
    const auto keywords = source.find("Keywords");
    if (keywords != source.end()) {
        (void)m_writer->setInfo("Keywords", keywords->second);
    }
    return 0;
}

int OutputFile::close()
{
    std::int32_t rc = m_fonts.writeObjects(*m_writer);
    const std::int32_t closed = m_writer->close();  // removes the file after a failure
    rc = rc != 0 ? rc : closed;
    return pageWritten(rc);
}

int pageWritten(std::int32_t written)
{
    return written == 0 ? kOcrOk : written == kDiskFull ? kOcrDiskFull : kOcrPdfCreate;
}

std::uint64_t GetOneFileSize(const fs::path& path)
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

std::uint64_t GetFreeDiskSize(const fs::path& path)
{
    std::uint64_t bytes = 0;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : path;
    return lv::plat::volumeInfo().freeBytes(folder, &bytes) == 0 ? bytes : 0;
}

bool CheckDiskVolumn(std::uint64_t size, const fs::path& path)
{
    return GetFreeDiskSize("/") / 2 >= size && GetFreeDiskSize(path) >= size;
}

bool CheckIfExceedOCRSize(const LvUrlList* files)
{
    const fs::path first = entry(files, 0);
    if (!fileIsExist(first)) {
        return false;
    }
    lv::plat::PdfDocument document;
    if (document.open(first) != 0) {
        return false;
    }
    return GetOneFileSize(first) + document.pageCount() * kTextAllowance >= kOcrSizeLimit;
}

short execSearchablePDFWithUrls(const LvUrlList* inputs, int firstPageOnly, int,
                                LvAllPageProgressFn progress, LvPageStepProgressFn step,
                                const LvUrlList* pageFiles, int pagesPerFile,
                                const LvUrlList* outputs)
{
    HubState& h = hub();
    if (inputs == nullptr || inputs->count < 0 || outputs == nullptr ||
        outputs->count < inputs->count) {
        logLine("OCRHub: ExecSearchablePDFWithUrls: PARAM in_arrUrls error.");
        finished(kOcrParameter);
        return kOcrParameter;
    }
    if (pageFiles == nullptr || pageFiles->count <= 0 || pagesPerFile < 0) {
        logLine("OCRHub: ExecSearchablePDFWithUrls: PARAM in_arrOnePageUrl error.");
        finished(kOcrParameter);
        return kOcrParameter;
    }
    if (checkDLLModule(0) != kOcrOk) {
        finished(kOcrParameter);
        return kOcrParameter;
    }
    h.g_iExecFlag = 1;
    h.pagesCutShort.clear();
    h.pagesTextUnsure.clear();
    const StopReadingWithTheRun stopReading;
    const Callbacks callbacks{progress, step};
    const int n = inputs->count;
    std::uint64_t estimate = static_cast<std::uint64_t>(pageFiles->count) * kTextAllowance;
    for (int i = 0; i < n; ++i) {
        estimate += GetOneFileSize(entry(inputs, i));
    }
    const fs::path diskPath = entry(outputs, 0);
    std::vector<fs::path> created;
    PageWorkers workers;
    const bool useWorkers =
        startWorkers(workers, pageFiles, pagesPerFile, n, firstPageOnly, h.g_iLangID);
    auto errorEnd = [&](int code, const std::string& message) -> short {
        workers.stop();
        logLine(message);
        finished(code);
        removeCreated(created);
        return static_cast<short>(code);
    };
    auto cancel = [&](int from) -> short {
        workers.stop();
        (void)copyInputs(inputs, outputs, from, n, created, false);
        return kOcrOk;
    };
    const bool older = olderSystem();
    int firstKey = 0;  // of file i's first page
    for (int i = 0; i < n; ++i) {
        if (h.g_iExecFlag.load() == 0) {
            return cancel(i);
        }
        lv::plat::PdfDocument source;
        if (source.open(entry(inputs, i)) != 0) {
            return errorEnd(kOcrPdfCreate,
                            "OCRHub: ExecSearchablePDFWithUrls:pdfDocRef create error.");
        }
        const int m = pagesOfFile(pageFiles->count, n, pagesPerFile, i);
        if ((pagesPerFile == 0 || i == n - 1) && m != static_cast<int>(source.pageCount())) {
            logLine("some page is not exist");
        }
        const int key0 = firstKey;
        firstKey += std::max(m, 0);
        OutputFile out;
        if (out.open(entry(outputs, i), source.info()) != 0) {
            for (int j = 0; j < m; ++j) {
                workers.drop(key0 + j);
            }
            continue;  // an output that cannot be created is skipped
        }
        created.push_back(entry(outputs, i));
        bool restOfFile = false;  // set: pages get their image only
        std::uint64_t running = 0;
        for (int j = 0; j < m; ++j) {
            if (h.g_iExecFlag.load() == 0) {
                out.discard();
                return cancel(i);
            }
            const fs::path page = pageFileOf(pageFiles, pagesPerFile, i, j);
            lv::plat::PdfDocument onePage;
            if (!fileIsExist(page) || onePage.open(page) != 0) {
                workers.drop(key0 + j);
                continue;
            }
            const std::uint64_t pageSize = GetOneFileSize(page) + kTextAllowance;
            const std::uint64_t remaining = estimate < running ? pageSize : estimate - running;
            running += pageSize;
            PageJob job;
            job.document = &onePage;
            job.recognise = !restOfFile;
            job.diskSize = older ? running : remaining;
            job.diskPath = diskPath;
            job.language = h.g_iLangID;
            job.place = key0 + j + 1;
            if (useWorkers) {
                job.workers = &workers;
                job.key = key0 + j;
            }
            if (job.recognise) {
                callbacks.onProgress(i + 1, j + 1, m);
                callbacks.onStep();
            } else {
                workers.drop(key0 + j);
            }
            PageRead read = PageRead::NoImage;
            const int rc = addPage(job, out, callbacks, &read);
            if (rc == kOcrDiskFull) {
                return errorEnd(rc, "OCRHub: ExecSearchablePDFWithUrls:Disk full error.");
            }
            if (rc != kOcrOk) {
                return errorEnd(rc, "OCRHub: ExecSearchablePDFWithUrls: page error.");
            }
            if (read == PageRead::Stopped) {
                out.discard();
                return cancel(i);
            }
            if (job.recognise && read == PageRead::Added && firstPageOnly == 1) {
                restOfFile = true;  // the first usable page of the file was recognised
            }
        }
        if (older && !CheckDiskVolumn(running, diskPath)) {
            return errorEnd(kOcrDiskFull, "OCRHub: ExecSearchablePDFWithUrls:Disk full error.");
        }
        const int closed = out.close();
        if (closed != kOcrOk) {
            return errorEnd(closed, "OCRHub: ExecSearchablePDFWithUrls: file not written.");
        }
        if (h.g_iExecFlag.load() == 0) {
            return cancel(i);
        }
    }
    workers.finish();
    return kOcrOk;
}

short execSearchPDFWithFileURLs(const LvUrlList* sources, int firstPageOnly, int,
                                LvAllPageProgressFn progress, LvPageStepProgressFn step,
                                const LvUrlList* destinations, int totalPages, int firstFile)
{
    HubState& h = hub();
    logLine("ExecSearchPDFWithFileURLs in");
    auto leave = [&](short code) {
        h.g_iExecFlag = 1;
        return code;
    };
    if (sources == nullptr || sources->count <= 0 || destinations == nullptr ||
        destinations->count < sources->count) {
        logLine("ExecSearchPDFWithFileURLs: input param err.");
        return leave(kOcrParameter);
    }
    if (CheckIfExceedOCRSize(sources)) {
        logLine(
            "ExecSearchPDFWithFileURLs: some file whose size exceed 1G, couldn't be "
            "executed ocr.");
        return leave(kOcrFileTooLarge);
    }
    if (const int bound = checkDLLModule(0); bound != kOcrOk) {
        logLine("ExecSearchPDFWithFileURLs: checkDLLModule err:[" + std::to_string(bound) + "].");
        return leave(kOcrParameter);
    }
    h.pagesCutShort.clear();
    h.pagesTextUnsure.clear();
    const StopReadingWithTheRun stopReading;
    const Callbacks callbacks{progress, step};
    const int n = sources->count;
    int place = 0;  // of the page in hand among the run's pages
    const int first = firstFile < 1 ? 0 : std::min(firstFile - 1, n);
    std::uint64_t estimate = static_cast<std::uint64_t>(std::max(totalPages, 0)) * kTextAllowance;
    for (int i = first; i < n; ++i) {
        estimate += GetOneFileSize(entry(sources, i));
    }
    std::vector<fs::path> created;
    auto errorEnd = [&](int code, const std::string& message) -> short {
        logLine(message);
        finished(code);
        removeCreated(created);
        return leave(static_cast<short>(code));
    };
    auto cancel = [&](int from) -> short {
        const int rc = copyInputs(sources, destinations, from, n, created, true);
        return rc == kOcrOk ? leave(kOcrOk)
                            : errorEnd(rc, "ExecSearchPDFWithFileURLs: copy after cancel failed.");
    };
    for (int i = first; i < n; ++i) {
        if (h.g_iExecFlag.load() == 0) {
            return cancel(i);
        }
        const fs::path in = entry(sources, i);
        if (!fileIsExist(in)) {
            (void)setMissPath(in.c_str());
            return errorEnd(kOcrFileMissing, "ExecSearchPDFWithFileURLs: file:[" + in.string() +
                                                 "] to execute ocr doesn't exist.");
        }
        lv::plat::PdfDocument source;
        if (source.open(in) != 0) {
            return errorEnd(kOcrPdfCreate, "ExecSearchPDFWithFileURLs: file:[" + in.string() +
                                               "] to create pdfDocRef failed.");
        }
        const int m = static_cast<int>(source.pageCount());
        const fs::path dest = entry(destinations, i);
        if (dest.empty()) {
            continue;
        }
        std::error_code ec;
        if (!fs::is_directory(dest.parent_path(), ec)) {
            return errorEnd(kOcrFolderMissing, "ExecSearchPDFWithFileURLs: folder:[" +
                                                   dest.parent_path().string() +
                                                   "] to save ocr result files doesn't exist.");
        }
        OutputFile out;
        if (out.open(dest, source.info()) != 0) {
            continue;
        }
        created.push_back(dest);
        for (int p = 1; p <= m; ++p) {
            if (h.g_iExecFlag.load() == 0) {
                out.discard();
                return cancel(i);
            }
            PageJob job;
            job.document = &source;
            job.index = static_cast<std::size_t>(p - 1);
            job.number = p;
            job.recognise = firstPageOnly != 1 || p == 1;
            job.diskSize = estimate;
            job.diskPath = "/";
            job.language = h.g_iLangID;
            job.place = ++place;
            if (job.recognise) {
                callbacks.onProgress(i + 1, p, m);
                callbacks.onStep();
            }
            PageRead read = PageRead::NoImage;
            const int rc = addPage(job, out, callbacks, &read);
            if (rc != kOcrOk) {
                return errorEnd(
                    rc, "ExecSearchPDFWithFileURLs: page error:[" + std::to_string(rc) + "].");
            }
        }
        if (olderSystem() && !CheckDiskVolumn(estimate, "/")) {
            return errorEnd(
                kOcrDiskFull,
                "ExecSearchPDFWithFileURLs: CheckDiskVolumn disk full after the pages.");
        }
        const int closed = out.close();
        if (closed != kOcrOk) {
            return errorEnd(closed, "ExecSearchPDFWithFileURLs: file not written.");
        }
        if (h.g_iExecFlag.load() == 0) {
            return cancel(i);
        }
        const std::uint64_t done =
            GetOneFileSize(in) + static_cast<std::uint64_t>(m) * kTextAllowance;
        estimate = done > estimate ? 0 : estimate - done;
    }
    return leave(kOcrOk);
}

short execSearchablePDFForTestProgram(const LvUrlList* inputs, int firstPageOnly,
                                      LvAllPageProgressFn progress, LvPageStepProgressFn step,
                                      const char* outputFolder)
{
    HubState& h = hub();
    if (inputs == nullptr || inputs->count < 0 || outputFolder == nullptr ||
        checkDLLModule(0) != kOcrOk) {
        logLine("Parameter Error.");
        return kOcrParameter;
    }
    h.g_iExecFlag = 1;
    const Callbacks callbacks{progress, step};
    const int n = inputs->count;
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) {
        names.push_back((fs::path(outputFolder) / entry(inputs, i).filename()).string());
    }
    std::vector<const char*> pointers;
    for (const std::string& name : names) {
        pointers.push_back(name.c_str());
    }
    const LvUrlList outputs{n, pointers.data()};
    std::vector<fs::path> created;
    for (int i = 0; i < n; ++i) {
        if (h.g_iExecFlag.load() == 0) {
            (void)copyInputs(inputs, &outputs, i, n, created, false);
            return kOcrOk;
        }
        lv::plat::PdfDocument source;
        OutputFile out;
        if (source.open(entry(inputs, i)) != 0 || out.open(names[i], source.info()) != 0) {
            continue;
        }
        created.push_back(names[i]);
        const int m = static_cast<int>(source.pageCount());
        bool restOfFile = false;
        int rc = kOcrOk;
        for (int p = 1; p <= m && rc == kOcrOk; ++p) {
            if (h.g_iExecFlag.load() == 0) {
                out.discard();
                (void)copyInputs(inputs, &outputs, i, n, created, false);
                return kOcrOk;
            }
            PageJob job;
            job.document = &source;
            job.index = static_cast<std::size_t>(p - 1);
            job.number = p;
            job.recognise = !restOfFile;
            job.diskPath = names[i];  // size 0: no disk check
            job.language = h.g_iLangID;
            if (job.recognise) {
                callbacks.onProgress(i + 1, p, m);
                callbacks.onStep();
            }
            PageRead read = PageRead::NoImage;
            rc = addPage(job, out, callbacks, &read);
            if (job.recognise && read == PageRead::Added && firstPageOnly == 1) {
                restOfFile = true;
            }
        }
        if (rc != kOcrOk || out.close() != kOcrOk) {
            out.discard();  // a file that could not be completed is left out
            std::error_code ec;
            fs::remove(names[i], ec);
            created.pop_back();
        }
    }
    return kOcrOk;
}

}  // namespace lv::ocr
