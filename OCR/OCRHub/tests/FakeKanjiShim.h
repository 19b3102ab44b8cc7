// What the scripted Japanese wrapper was asked.
#pragma once

extern "C" {

struct FakeKanjiCalls
{
    int init = 0;
    int exit = 0;
    int language = 0;
    int recognise = 0;
    int freedLayout = 0;
    int bitCount = 0;  // of the last page's bitmap
    int width = 0;
    int height = 0;
    int dpi = 0;
};

typedef FakeKanjiCalls (*FakeKanjiCallsFn)(void);
typedef void (*FakeKanjiOwnsFn)(int);
}
