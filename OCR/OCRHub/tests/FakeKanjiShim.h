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
    // the last area reading
    int areaCalls = 0;
    int areaBitCount = 0;
    int areaWidth = 0;
    int areaHeight = 0;
    int areaDpi = 0;
    int areaRight = 0;  // of the area handed with the picture
    int areaBottom = 0;
    int direction = 0;
    unsigned mask = 0;
    unsigned option = 0;
    int freedBinary = 0;  // black-and-white cuts handed back for release
};

/// One scripted character of an area reading, its box in the cut's pixels.
struct FakeAreaChar
{
    unsigned short code;
    unsigned short left;
    unsigned short top;
    unsigned short right;
    unsigned short bottom;
};

/// A block every page recognition reports left out unread, in hundredths of the page bitmap's
/// width and height.
struct FakeLeftOut
{
    int left;
    int top;
    int right;
    int bottom;
};

typedef const FakeKanjiCalls* (*FakeKanjiCallsFn)(void);
typedef void (*FakeKanjiOwnsFn)(int);
/// The characters (at most 16) and the result of the next area readings.
typedef void (*FakeKanjiScriptAreaFn)(const FakeAreaChar* chars, int count, int result);
/// The blocks (at most 4) the page recognitions report left out from now on; a worker process
/// takes them from LV_FAKEKANJI_LEFT_OUT ("left,top,right,bottom" in hundredths).
typedef void (*FakeKanjiScriptLeftOutFn)(const FakeLeftOut* blocks, int count);
/// The next page recognition waits until the file exists (a minute at most); a worker process's
/// wrapper makes the file LV_FAKEKANJI_START_MARK names as its engine starts.
typedef void (*FakeKanjiHoldFirstPageFn)(const char* file);
}
