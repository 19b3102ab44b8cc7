// Stand-in for the OCR control library until the recognition libraries are built: every
// export is present with its real signature, and every answer is "engine not available".
// It never produces recognised text or output files.
#include "lvscanjob/OcrLibraries.h"

#include <atomic>

#define LV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr short kNotLoaded = 7;  // the engine cannot be loaded or started
constexpr short kNotReady = 6;
std::atomic<int> g_run{1};

}  // namespace

LV_EXPORT short getEngineIDInUse(int* mask)
{
    if (mask == nullptr) {
        return -50;
    }
    *mask = 0;  // no engine installed
    return 0;
}

LV_EXPORT short LoadLibrary(int) { return kNotLoaded; }
LV_EXPORT void UnLoadLibrary() {}
LV_EXPORT short InitEngine(int) { return kNotLoaded; }
LV_EXPORT int SetLangAndEngine(int) { return 0; }  // no engine for any language
LV_EXPORT short FreeEngine() { return kNotReady; }

LV_EXPORT short SetExecPDF(int run)
{
    if (run != 0 && run != 1) {
        return kNotReady;
    }
    g_run = run;
    return 0;
}

LV_EXPORT short ExecSearchablePDFWithUrls(const LvUrlList*, int, int, LvAllPageProgressFn,
                                          LvPageStepProgressFn, const LvUrlList*, int,
                                          const LvUrlList*)
{
    return kNotLoaded;  // nothing is read or written
}
