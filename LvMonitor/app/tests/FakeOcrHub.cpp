// A test-only stand-in for the OCR control library, built as its own module so that the
// manager's start-up opens it by name as it opens the real one. It reports the engines and
// answers the loads the test scripts, and keeps the calls it received (the loads and the
// engine starts).
#include <cstdint>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Script
{
    short enginesResult = 0;
    int engineMask = 0;
    short japaneseResult = 0;  // LoadLibrary(1)
    short europeanResult = 0;  // LoadLibrary(10)
};

Script g_script;
constexpr int kMaxCalls = 8;
int g_calls[kMaxCalls] = {};  // LoadLibrary's languages in order; 0 for UnLoadLibrary
int g_callCount = 0;
int g_inits[kMaxCalls] = {};  // InitEngine's languages in order
int g_initCount = 0;

void note(int call)
{
    if (g_callCount < kMaxCalls) {
        g_calls[g_callCount] = call;
    }
    ++g_callCount;
}

}  // namespace

FAKE_EXPORT short getEngineIDInUse(int* mask)
{
    if (!mask) {
        return -50;
    }
    *mask = g_script.engineMask;
    return g_script.enginesResult;
}

FAKE_EXPORT short LoadLibrary(int langId)
{
    note(langId);
    return langId == 1 ? g_script.japaneseResult : g_script.europeanResult;
}

FAKE_EXPORT short UnLoadLibrary()
{
    note(0);
    return 0;
}

FAKE_EXPORT short InitEngine(int langId)
{
    if (g_initCount < kMaxCalls) {
        g_inits[g_initCount] = langId;
    }
    ++g_initCount;
    return 0;
}

/// Test entry: the next answers, and a fresh call record.
FAKE_EXPORT void fakeOcrScript(short enginesResult, int engineMask, short japaneseResult,
                               short europeanResult)
{
    g_script = {enginesResult, engineMask, japaneseResult, europeanResult};
    g_callCount = 0;
    g_initCount = 0;
}

/// Test entry: copies up to `max` recorded calls; returns how many were made.
FAKE_EXPORT int fakeOcrCalls(int* out, int max)
{
    for (int i = 0; i < max && i < g_callCount && i < kMaxCalls; ++i) {
        out[i] = g_calls[i];
    }
    return g_callCount;
}

/// Test entry: copies up to `max` recorded InitEngine languages; returns how many were made.
FAKE_EXPORT int fakeOcrInits(int* out, int max)
{
    for (int i = 0; i < max && i < g_initCount && i < kMaxCalls; ++i) {
        out[i] = g_inits[i];
    }
    return g_initCount;
}
