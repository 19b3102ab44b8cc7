// A test OCR control library for the searchable-PDF run: the European engine is installed
// and starts, and a run copies every input PDF to its output, page by page with the
// progress callbacks, unless the test scripted another outcome. It keeps the arguments of
// the last run. Loaded from its own folder under the name of the real library.
#include "lvplat/Export.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "ocrhub/OCRHub.h"

namespace {

struct Script
{
    short result = 0;          // what the run returns
    bool truncate = false;     // outputs cut to half their bytes (an unfinished file)
    std::vector<int> overrun;  // pages whose reading the run stopped at their bound
    std::vector<int> unsure;   // pages whose text it could not all read surely
};

struct LastRun
{
    int inputs = -1;
    int pageFiles = -1;
    int pagesPerFile = -1;
    int language = -1;
    int firstPageOnly = -1;
};

Script g_script;
LastRun g_last;
std::atomic<int> g_run{1};

bool readFile(const char* path, std::string* out)
{
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        return false;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        out->append(buffer, n);
    }
    std::fclose(f);
    return true;
}

bool writeFile(const char* path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

// Page objects of a PDF written by the page writer ("/Type /Page" not followed by "s").
int pageCount(const std::string& pdf)
{
    int pages = 0;
    const std::string key = "/Type /Page";
    for (std::size_t at = pdf.find(key); at != std::string::npos; at = pdf.find(key, at + 1)) {
        if (at + key.size() >= pdf.size() || pdf[at + key.size()] != 's') {
            ++pages;
        }
    }
    return pages;
}

}  // namespace

/// Test entry: the outcome of the next runs.
LV_EXPORT void TestOcrHub_script(short result, int truncate)
{
    g_script = {result, truncate != 0, {}, {}};
    g_last = LastRun{};
    g_run = 1;
}

/// Test entry: the pages the next runs report as stopped at their bound (GetOverrunPages).
LV_EXPORT void TestOcrHub_overrun(const int* pages, int count)
{
    g_script.overrun.assign(pages, pages + count);
}

LV_EXPORT int GetOverrunPages(int* pages, int capacity)
{
    const int n = static_cast<int>(g_script.overrun.size());
    for (int i = 0; pages != nullptr && i < capacity && i < n; ++i) {
        pages[i] = g_script.overrun[static_cast<std::size_t>(i)];
    }
    return n;
}

/// Test entry: the pages the next runs report as read unsurely (GetUnsurePages).
LV_EXPORT void TestOcrHub_unsure(const int* pages, int count)
{
    g_script.unsure.assign(pages, pages + count);
}

LV_EXPORT int GetUnsurePages(int* pages, int capacity)
{
    const int n = static_cast<int>(g_script.unsure.size());
    for (int i = 0; pages != nullptr && i < capacity && i < n; ++i) {
        pages[i] = g_script.unsure[static_cast<std::size_t>(i)];
    }
    return n;
}

/// Test entry: the last run's input count, one-page file count, pages per file, language
/// and first-page flag (-1 before a run).
LV_EXPORT void TestOcrHub_lastRun(int* values)
{
    values[0] = g_last.inputs;
    values[1] = g_last.pageFiles;
    values[2] = g_last.pagesPerFile;
    values[3] = g_last.language;
    values[4] = g_last.firstPageOnly;
}

LV_EXPORT short getEngineIDInUse(int* mask)
{
    if (mask == nullptr) {
        return -50;
    }
    *mask = 2;  // the European engine
    return 0;
}

LV_EXPORT short LoadLibrary(int) { return 0; }
LV_EXPORT short UnLoadLibrary() { return 0; }
LV_EXPORT short InitEngine(int language) { return language == 10 ? 0 : 7; }
LV_EXPORT int SetLangAndEngine(int) { return 2; }
LV_EXPORT short FreeEngine() { return 0; }

LV_EXPORT short SetExecPDF(int run)
{
    if (run != 0 && run != 1) {
        return 6;
    }
    g_run = run;
    return 0;
}

LV_EXPORT short ExecSearchablePDFWithUrls(const LvUrlList* inputs, int firstPageOnly, int language,
                                          LvAllPageProgressFn allPages,
                                          LvPageStepProgressFn pageStep, const LvUrlList* pageFiles,
                                          int pagesPerFile, const LvUrlList* outputs)
{
    if (inputs == nullptr || outputs == nullptr || inputs->count != outputs->count) {
        return 6;
    }
    g_last = {inputs->count, pageFiles != nullptr ? pageFiles->count : -1, pagesPerFile, language,
              firstPageOnly};
    if (g_script.result != 0) {
        return g_script.result;
    }
    for (int i = 0; i < inputs->count && g_run.load() == 1; ++i) {
        std::string pdf;
        if (!readFile(inputs->paths[i], &pdf)) {
            return 1;
        }
        const int pages = pageCount(pdf);
        for (int page = 1; page <= pages; ++page) {
            allPages(i + 1, page, pages);
            for (int step = 0; step < 4; ++step) {
                pageStep();
            }
        }
        if (!writeFile(outputs->paths[i],
                       g_script.truncate ? pdf.substr(0, pdf.size() / 2) : pdf)) {
            return 9;
        }
    }
    return 0;
}
