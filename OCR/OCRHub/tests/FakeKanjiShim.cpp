// A scripted Japanese engine wrapper for the tests: the exports of libKanjiShim.so and
// ovocrwrp.so. Every page reads as one character (Shift-JIS 0x82A0) followed by the end
// mark, leaving out the scripted blocks, and an area as the scripted characters; what it was
// given is kept for fakekanji_calls. In a recognition worker process the blocks come from the
// environment (LV_FAKEKANJI_LEFT_OUT), LV_FAKEKANJI_START_MARK=path makes the file as the
// engine starts, and LV_FAKEKANJI_OWNS_BITMAPS keeps the pages as the outside library does.
#include "FakeKanjiShim.h"

#include "lvplat/Export.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "ocrhub/OCRHub.h"

namespace {

// Answers as a Japanese engine would, from fixed or scripted results, and notes what it was given.
// Tests set up blocks, area characters, a hold file or bitmap ownership first; the hub's calls
// then read that state. Page and area recognition fill the same static layout and hand out its
// address, so a result holds only until the next recognition. A page call also leaves its bitmap
// and size behind for the later release and left-out calls, and the counters run on while the
// library stays loaded.
FakeKanjiCalls g_calls;
XITLOCR_LAYOUT_STRUCTURE g_layout;
tagCharColor g_chars[2];
tagCharColor* g_pointers[2];
bool g_ownsBitmaps = false;  // as the outside library, which keeps the pages it is given
// The last page's bitmap, kept as a pointer and not copied; it is freed on release only when the
// wrapper owns its pages.
BITMAPINFOHEADER* g_bitmap = nullptr;

FakeAreaChar g_areaScript[16];
int g_areaCount = 0;
int g_areaResult = 0;
// One entry more than the script can hold, for the end record.
tagCharColor g_areaChars[17];
tagCharColor* g_areaPointers[17];
tagDomainColor g_region;
tagDomainColor* g_regions[1];

FakeLeftOut g_leftOut[4];
int g_leftOutCount = 0;
bool g_leftOutScripted = false;  // else from the environment
std::string g_holdFor;           // the next page recognition waits for this file

// The scripted blocks, from the environment in a worker process.
int leftOutBlocks(FakeLeftOut* out)
{
    // A script wins even when it holds no blocks, so a test can ask for none whatever the
    // environment says.
    if (g_leftOutScripted) {
        for (int i = 0; i < g_leftOutCount; ++i) {
            out[i] = g_leftOut[i];
        }
        return g_leftOutCount;
    }
    const char* text = std::getenv("LV_FAKEKANJI_LEFT_OUT");
    FakeLeftOut b{};
    // All four numbers must be read: "10,20,30" gives no block. The environment can name one block
    // at most.
    if (text != nullptr &&
        std::sscanf(text, "%d,%d,%d,%d", &b.left, &b.top, &b.right, &b.bottom) == 4) {
        out[0] = b;
        return 1;
    }
    return 0;
}

}  // namespace

// The name is copied, so the caller's string need not outlive the call; an empty one means no
// wait.
LV_EXPORT void fakekanji_hold_first_page(const char* file) { g_holdFor = file; }

LV_EXPORT void fakekanji_script_left_out(const FakeLeftOut* blocks, int count)
{
    g_leftOutCount = count < 4 ? count : 4;
    for (int i = 0; i < g_leftOutCount; ++i) {
        g_leftOut[i] = blocks[i];
    }
    g_leftOutScripted = true;
}

// Turns the blocks, given in percent of the page, into pixels of the page last recognised, so a
// page recognition has to come first. On a page 200 pixels wide, 50 becomes 50 * 199 / 100 = 99
// and 100 becomes 199, the last column.
LV_EXPORT int orvocrwrp_GetLeftOutText(XITLOCR_AREA* areas, int capacity)
{
    FakeLeftOut blocks[4];
    const int n = leftOutBlocks(blocks);
    const int width = g_calls.width;
    // A bitmap with its rows from the top down has a negative height.
    const int height = g_calls.height < 0 ? -g_calls.height : g_calls.height;
    for (int i = 0; areas != nullptr && i < n && i < capacity; ++i) {
        areas[i] = XITLOCR_AREA{static_cast<unsigned short>(blocks[i].left * (width - 1) / 100),
                                static_cast<unsigned short>(blocks[i].top * (height - 1) / 100),
                                static_cast<unsigned short>(blocks[i].right * (width - 1) / 100),
                                static_cast<unsigned short>(blocks[i].bottom * (height - 1) / 100)};
    }
    // The full count is returned even when `areas` is null or `capacity` is smaller, so a caller
    // can ask for the number first.
    return n;
}

LV_EXPORT void fakekanji_owns_bitmaps(int owns) { g_ownsBitmaps = owns != 0; }

LV_EXPORT const FakeKanjiCalls* fakekanji_calls() { return &g_calls; }

LV_EXPORT int orvocrwrp_ExecBinarize(void*, void*) { return 0; }

LV_EXPORT int orvocrwrp_FreeBinarize(void* bitmap)
{
    ++g_calls.freedBinary;
    // The bitmap must come from malloc or calloc to be released this way.
    std::free(bitmap);
    return 0;
}
LV_EXPORT int orvocrwrp_LoadLibrary() { return 0; }
LV_EXPORT int orvocrwrp_UnLoadLibrary() { return 0; }

LV_EXPORT int orvocrwrp_InitInstance(int language)
{
    if (const char* mark = std::getenv("LV_FAKEKANJI_START_MARK"); mark != nullptr) {
        std::ofstream(mark) << "started\n";
    }
    ++g_calls.init;
    g_calls.language = language;
    return 0;
}

LV_EXPORT int orvocrwrp_ExitInstance()
{
    ++g_calls.exit;
    return 0;
}

LV_EXPORT int orvocrwrp_ExecRecognition(BITMAPINFOHEADER* bitmap, XITLOCR_LAYOUT_STRUCTURE** layout,
                                        int)
{
    // Waits at most 6000 * 10 ms, a minute, then reads the page anyway, so a file that never
    // appears cannot hang the run.
    for (int i = 0; !g_holdFor.empty() && i < 6000 && !std::filesystem::exists(g_holdFor); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Cleared so that later pages do not wait.
    g_holdFor.clear();
    ++g_calls.recognise;
    g_bitmap = bitmap;
    g_calls.bitCount = bitmap->biBitCount;
    g_calls.width = bitmap->biWidth;
    g_calls.height = bitmap->biHeight;
    // Cuts off the fraction: 11811 pixels a metre give exactly 300, but 5905 gives 149, where the
    // rounding in the area call gives 150.
    g_calls.dpi = bitmap->biXPelsPerMeter * 100 / 3937;
    // Drops the regions an earlier area recognition may have left in the shared layout; a page
    // result has only the flat list.
    g_layout = XITLOCR_LAYOUT_STRUCTURE{};
    g_chars[0] = tagCharColor{};
    g_chars[0].candidates[0].code = 0x82A0;
    g_chars[0].left = 1;
    g_chars[0].top = 1;
    g_chars[0].right = 9;
    g_chars[0].bottom = 9;
    g_chars[0].size = 8;
    g_chars[1] = tagCharColor{};
    g_chars[1].candidates[0].code = 0xFFFE;
    g_pointers[0] = &g_chars[0];
    g_pointers[1] = &g_chars[1];
    g_layout.chars = g_pointers;
    // The end mark counts as an entry, so one character read makes 2.
    g_layout.charCount = 2;
    *layout = &g_layout;
    return 0;
}

LV_EXPORT int orvocrwrp_FreeRecogResult(XITLOCR_LAYOUT_STRUCTURE* layout)
{
    // Only the layout handed out here is counted, so a wrong pointer shows as a missing release.
    // The layout is static and is not freed.
    g_calls.freedLayout += layout == &g_layout ? 1 : 0;
    if (g_ownsBitmaps || std::getenv("LV_FAKEKANJI_OWNS_BITMAPS") != nullptr) {
        std::free(g_bitmap);
        // Keeps a second release from freeing the same page again. Area recognition does not set
        // this pointer, so an area's bitmap stays with its caller.
        g_bitmap = nullptr;
    }
    return 0;
}

LV_EXPORT int orvocrwrp_ExecRecogOneChar(MUKI_CHAR_IMAGE, MUKI_CHAR_PARAM, MUKI_SPACE_SIZE*,
                                         tagCharColor* out)
{
    // Only the first candidate and the upper left corner are written; the rest of the record stays
    // as the caller left it.
    out->candidates[0].code = 0x82A0;
    out->candidates[0].score = 7;
    out->left = 3;
    out->top = 4;
    return 0;
}

LV_EXPORT void fakekanji_script_area(const FakeAreaChar* chars, int count, int result)
{
    // Cut to the 16 entries of the script, which leaves room for the end record in the result
    // arrays.
    g_areaCount = count < 16 ? count : 16;
    for (int i = 0; i < g_areaCount; ++i) {
        g_areaScript[i] = chars[i];
    }
    g_areaResult = result;
}

// One region of the scripted characters and its end record (0xFFFE, as the last entry of
// the flat list).
LV_EXPORT int orvocrwrp_ExecRecogOneArea(BITMAPINFOHEADER* bitmap,
                                         XITLOCR_LAYOUT_STRUCTURE** layout, XITLOCR_AREA* area,
                                         long, XITLOCR_PARAM param)
{
    ++g_calls.areaCalls;
    g_calls.areaBitCount = bitmap->biBitCount;
    g_calls.areaWidth = bitmap->biWidth;
    g_calls.areaHeight = bitmap->biHeight;
    g_calls.areaDpi = (bitmap->biXPelsPerMeter * 254 + 5000) / 10000;
    g_calls.areaRight = area->right;
    g_calls.areaBottom = area->bottom;
    g_calls.direction = param.direction;
    g_calls.mask = param.mask;
    g_calls.option = param.option;
    // A result with bit 8 set still comes with a layout and is returned at the end; another
    // non-zero one, such as 2, returns at once and leaves `*layout` untouched.
    if (g_areaResult != 0 && (g_areaResult & 8) == 0) {
        return g_areaResult;
    }
    g_layout = XITLOCR_LAYOUT_STRUCTURE{};
    g_region = tagDomainColor{};
    // Runs one past the script to write the end record: 3 characters fill entries 0 to 3, the last
    // with code 0xFFFE, and both counts below become 4.
    for (int i = 0; i <= g_areaCount; ++i) {
        g_areaChars[i] = tagCharColor{};
        g_areaChars[i].region = &g_region;
        g_areaPointers[i] = &g_areaChars[i];
        if (i < g_areaCount) {
            g_areaChars[i].candidates[0].code = g_areaScript[i].code;
            g_areaChars[i].left = g_areaScript[i].left;
            g_areaChars[i].top = g_areaScript[i].top;
            g_areaChars[i].right = g_areaScript[i].right;
            g_areaChars[i].bottom = g_areaScript[i].bottom;
        } else {
            g_areaChars[i].candidates[0].code = 0xFFFE;
        }
    }
    g_region.chars = g_areaPointers;
    g_region.charCount = g_areaCount + 1;
    g_region.right = area->right;
    g_region.bottom = area->bottom;
    g_regions[0] = &g_region;
    g_layout.regions = g_regions;
    g_layout.regionCount = 1;
    // The region and the flat list share one pointer array, so the hub finds the same characters
    // whichever way it walks the result.
    g_layout.chars = g_areaPointers;
    g_layout.charCount = g_areaCount + 1;
    *layout = &g_layout;
    return g_areaResult;
}
