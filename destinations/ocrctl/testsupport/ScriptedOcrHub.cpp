// A scripted recognition library for the destinations' tests, loaded under the real
// library's name from a folder of its own. It records every call with its arguments, answers
// what the test scripted (installed engines, each function's result, a missing file), and a
// run copies each source from the first file on to its output while it reports progress: one
// page per file, with the four steps of a page whose words were drawn unless the test scripted
// fewer for it. A test may make the run wait until it is told to stop (SetExecPDF(0)).
#include "lvplat/Export.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ocrhub/OCRHub.h"

namespace {

struct Script
{
    int mask = 2;                        // the European engine
    std::map<std::string, int> results;  // function name -> result (0 when absent)
    std::string missingPath;             // after result 13
    bool waitForStop = false;
    std::vector<int> steps;  // steps of the run's pages in turn (4 when not scripted)
};

std::mutex g_mutex;
std::condition_variable g_changed;
Script g_script;
std::string g_calls;  // one line per call
bool g_executing = false;
bool g_stopped = false;
thread_local std::string g_callsCopy;

void record(const std::string& line)
{
    std::lock_guard lock(g_mutex);
    g_calls += line;
    g_calls += '\n';
}

int result(const char* function)
{
    std::lock_guard lock(g_mutex);
    const auto it = g_script.results.find(function);
    return it == g_script.results.end() ? 0 : it->second;
}

bool copyFile(const char* from, const char* to)
{
    std::FILE* in = std::fopen(from, "rb");
    if (in == nullptr) {
        return false;
    }
    std::FILE* out = std::fopen(to, "wb");
    bool ok = out != nullptr;
    char buffer[65536];
    std::size_t n = 0;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        ok = std::fwrite(buffer, 1, n, out) == n;
    }
    std::fclose(in);
    if (out != nullptr) {
        ok = std::fclose(out) == 0 && ok;
    }
    return ok;
}

}  // namespace

// ---- test entries ----

LV_EXPORT void ScriptedOcrHub_reset()
{
    std::lock_guard lock(g_mutex);
    g_script = Script{};
    g_calls.clear();
    g_executing = false;
    g_stopped = false;
}

LV_EXPORT void ScriptedOcrHub_setMask(int mask)
{
    std::lock_guard lock(g_mutex);
    g_script.mask = mask;
}

LV_EXPORT void ScriptedOcrHub_setResult(const char* function, int value)
{
    std::lock_guard lock(g_mutex);
    g_script.results[function] = value;
}

LV_EXPORT void ScriptedOcrHub_setMissingPath(const char* path)
{
    std::lock_guard lock(g_mutex);
    g_script.missingPath = path;
}

LV_EXPORT void ScriptedOcrHub_setWaitForStop(int wait)
{
    std::lock_guard lock(g_mutex);
    g_script.waitForStop = wait != 0;
}

LV_EXPORT void ScriptedOcrHub_setPageSteps(const int* steps, int count)
{
    std::lock_guard lock(g_mutex);
    g_script.steps.assign(steps, steps + count);
}

/// Waits until a run has started (1), or 0 after the safety limit.
LV_EXPORT int ScriptedOcrHub_waitUntilExecuting()
{
    std::unique_lock lock(g_mutex);
    return g_changed.wait_for(lock, std::chrono::seconds(60), [] { return g_executing; }) ? 1 : 0;
}

LV_EXPORT const char* ScriptedOcrHub_calls()
{
    std::lock_guard lock(g_mutex);
    g_callsCopy = g_calls;
    return g_callsCopy.c_str();
}

// ---- the library's exports ----

LV_EXPORT short getEngineIDInUse(int* mask)
{
    record("getEngineIDInUse");
    std::lock_guard lock(g_mutex);
    if (mask != nullptr) {
        *mask = g_script.mask;
    }
    const auto it = g_script.results.find("getEngineIDInUse");
    return static_cast<short>(it == g_script.results.end() ? 0 : it->second);
}

LV_EXPORT short LoadLibrary(int language)
{
    record("LoadLibrary " + std::to_string(language));
    return static_cast<short>(result(("LoadLibrary " + std::to_string(language)).c_str()));
}

LV_EXPORT short InitEngine(int language)
{
    record("InitEngine " + std::to_string(language));
    return static_cast<short>(result(("InitEngine " + std::to_string(language)).c_str()));
}

LV_EXPORT int SetLangAndEngine(int language)
{
    record("SetLangAndEngine " + std::to_string(language));
    return 0;
}

LV_EXPORT short SetExecPDF(int run)
{
    record("SetExecPDF " + std::to_string(run));
    std::lock_guard lock(g_mutex);
    if (run == 0) {
        g_stopped = true;
        g_changed.notify_all();
    }
    return 0;
}

LV_EXPORT const char* GetMissFilePath()
{
    std::lock_guard lock(g_mutex);
    return g_script.missingPath.empty() ? nullptr : g_script.missingPath.c_str();
}

LV_EXPORT short FreeEngine()
{
    record("FreeEngine");
    return 0;
}

LV_EXPORT short UnLoadLibrary()
{
    record("UnLoadLibrary");
    return 0;
}

LV_EXPORT short ExecSearchPDFWithFileURLs(const LvUrlList* sources, int firstPageOnly, int language,
                                          LvAllPageProgressFn allPages,
                                          LvPageStepProgressFn pageStep,
                                          const LvUrlList* destinations, int totalPages,
                                          int firstFile)
{
    const int count = sources != nullptr ? sources->count : -1;
    record("ExecSearchPDFWithFileURLs files=" + std::to_string(count) + " firstPageOnly=" +
           std::to_string(firstPageOnly) + " language=" + std::to_string(language) +
           " pages=" + std::to_string(totalPages) + " first=" + std::to_string(firstFile));
    if (sources == nullptr || destinations == nullptr || destinations->count != count) {
        return kOcrParameter;
    }
    {
        std::unique_lock lock(g_mutex);
        g_executing = true;
        g_changed.notify_all();
        if (g_script.waitForStop) {
            g_changed.wait(lock, [] { return g_stopped; });
        }
    }
    const int scripted = result("ExecSearchPDFWithFileURLs");
    if (scripted != 0) {
        return static_cast<short>(scripted);
    }
    std::vector<int> steps;
    {
        std::lock_guard lock(g_mutex);
        steps = g_script.steps;
    }
    for (int i = firstFile - 1, page = 0; i < count; ++i, ++page) {
        allPages(i + 1, 1, 1);
        const int n = static_cast<std::size_t>(page) < steps.size()
                          ? steps[static_cast<std::size_t>(page)]
                          : 4;
        for (int k = 0; k < n; ++k) {
            pageStep();
        }
        if (!copyFile(sources->paths[i], destinations->paths[i])) {
            return kOcrPdfCreate;
        }
    }
    return kOcrOk;
}
