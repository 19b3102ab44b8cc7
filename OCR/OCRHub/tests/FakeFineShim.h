// What the scripted European wrapper does, and what it was asked.
#pragma once

extern "C" {

struct FakeScript
{
    int loadResult = 0;
    int prepareResult = 0;
    int recogniseResult = 0;
    int exitResult = 0;
    int emptyResult = 0;
    int degrees = 0;
    const char* lines = nullptr;  // recognised on every page: lines of words
    // set: the first recognition waits until this file is there (made by a worker's wrapper
    // as its engine starts or as that process ends, see LV_FAKESHIM_START_MARK and
    // LV_FAKESHIM_END_MARK)
    const char* waitForFile = nullptr;
    // pages (by the order of their recognition, bit 0 the first) read word by word for ever,
    // each word taking `wordTaken` (it moves the test's clock), until the stop query given
    // with abocr_SetStopQuery asks to stop; the page then fails as a stopped engine's does
    unsigned endlessPages = 0;
    void (*wordTaken)(void) = nullptr;
};

struct FakeCalls
{
    int load = 0;
    int prepare = 0;
    int recognise = 0;
    int exit = 0;
    int language = 0;
    int mode = 0;
    int depth = 0;  // of the last page recognised
    int dpi = 0;
    int width = 0;
};

typedef void (*FakeScriptFn)(const FakeScript*);
typedef const FakeCalls* (*FakeCallsFn)(void);
}
