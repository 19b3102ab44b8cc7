// The Japanese engine wrapper: binding, the recognizer's start and end, and the page,
// one-area and one-character recognition.
//
// Contents
//   orvLoadLibrary()        IDR_DICT_DIR, the engine library and its fourteen functions
//   CRecognize              the one recognizer: start, end, results it keeps
//   regionChars()           one region's character records with their end record
//   orvExecRecognition()    page: layout, text regions, tables, the flat character list
//   orvExecRecogOneArea()   one area read as one region
//   orvExecRecogOneChar()   candidates for one character box
//
// Notes
//   (1) A result stays the recognizer's until it is released, replaced or the recognizer ends.
//   (2) Boxes are inclusive: right = x + width - 1, bottom = y + height - 1.
#include "KanjiShim.h"

#include "lvplat/DynamicLibrary.h"
#include "lvplat/Paths.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "glyph/IdrApi.h"

namespace lv::kanji {

namespace {

constexpr int kLanguageJapanese = 1041;
// Limits for the longer and the shorter side, so a page passes in either orientation. They are 441
// mm and 311.85 mm divided by 25.4, which is 420 by 297 mm with 5 percent added to each side.
constexpr double kMaxLongInches = 17.362204724409448;
constexpr double kMaxShortInches = 12.277559055118111;

// The engine's entry points. A null pointer means not bound: orvInitInstance tests InitJCharRecog
// for that, and orvUnLoadLibrary puts the whole record back to nulls so that no pointer into a
// closed library stays behind.
struct Idr
{
    void* module = nullptr;
    IDRInitJCharRecogFn InitJCharRecog = nullptr;
    IDRInitJPostProcFn InitJPostProc = nullptr;
    IDRSetPostProcModeFn SetPostProcMode = nullptr;
    IDRTerminateJPostProcFn TerminateJPostProc = nullptr;
    IDRTerminateJCharRecogFn TerminateJCharRecog = nullptr;
    IDRSetOriginalImageFn SetOriginalImage = nullptr;
    IDRColorLayoutRecogFn ColorLayoutRecog = nullptr;
    IDRFreeRegionInfFn FreeRegionInf = nullptr;
    IDRColorPartCharRecogFn ColorPartCharRecog = nullptr;
    IDRFreeCandInfFn FreeCandInf = nullptr;
    IDRColorTableStructureRecogFn ColorTableStructureRecog = nullptr;
    IDRFreeTableInfFn FreeTableInf = nullptr;
    IDRColorCellCharRecogFn ColorCellCharRecog = nullptr;
    IDRColorRecogOneCharFn ColorRecogOneChar = nullptr;
    IDRSetLanguageFn SetLanguage = nullptr;        // optional: a library that reads Japanese only
    IDRSetStopQueryFn SetStopQuery = nullptr;      // optional: a library that reads to the end
    IDRGetLeftOutTextFn GetLeftOutText = nullptr;  // optional: one that leaves nothing out
};

// Used in two places: stopAsked() polls it between the steps of a page, and the engine gets it too
// when it has IDRSetStopQuery. Null means never stop.
int (*g_stopQuery)(void) = nullptr;  // the caller's, kept over a reload

// The caller no longer wants the page being read.
bool stopAsked() { return g_stopQuery != nullptr && g_stopQuery() != 0; }

// Changed only by orvSetLanguage, and only to an id that passed its checks; orvLoadLibrary hands
// it to the engine.
int g_languageId = 1041;  // the language the library is told, kept over a reload

Idr& idr()
{
    static Idr state;
    return state;
}

// Writes the slot even when the name is not found, so a missing optional function leaves null
// there and callers can test the slot itself.
template <class Fn>
bool bind(void* module, Fn& slot, const char* name)
{
    slot = lv::plat::findFunction<Fn>(module, name);
    return slot != nullptr;
}

// Everything one result holds; the records point into these blocks.
struct ResultStore
{
    std::unique_ptr<XITLOCR_LAYOUT_STRUCTURE> layout;
    // Each region has its own heap block. The character records and the pointer lists hold region
    // addresses, which must not move when this vector grows.
    std::vector<std::unique_ptr<tagDomainColor>> regions;
    // The inner vectors sit behind unique_ptr for the same reason: growing the outer vector moves
    // only the owners, while the record addresses stay valid.
    std::vector<std::unique_ptr<std::vector<tagCharColor>>> chars;
    std::vector<std::unique_ptr<std::vector<tagCharColor*>>> charPointers;
    // This vector and allChars are the arrays that layout->regions and layout->chars point at, so
    // neither may change size once the layout is filled.
    std::vector<tagDomainColor*> regionPointers;
    std::vector<tagCharColor*> allChars;
};

class CRecognize
{
public:
    int start();
    int end();
    // Every pointer reached through the layout last handed out is dead after this.
    void releaseResult() { m_result.reset(); }

    // Stays 0 until a page or an area has been taken up; end() reads that as having no result to
    // release.
    int m_dpi = 0;
    // Size in pixels for a region none of whose characters has a usable extent; attach() sets it
    // along with the resolution.
    double m_defaultSize = 0;
    std::unique_ptr<ResultStore> m_result;
    // the blocks the last page's layout left out because their reading was not sure
    std::vector<XITLOCR_AREA> m_leftOut;
};

// The single owner of the recognizer. An empty pointer means not started, and the recognition
// calls then answer kNotLoaded.
std::unique_ptr<CRecognize>& instance()
{
    static std::unique_ptr<CRecognize> recognizer;
    return recognizer;
}

// Turns the engine's start codes into the wrapper's. Call it only with a failure: 0 would come out
// as kOther.
int startCode(int rc)
{
    switch (rc) {
        case 1:
            return kStartOrMemory;
        case 2:
            return kNotLoaded;
        case 512:
        case 1285:
            return kLanguage5;
        case 513:
            return kLanguage6;
        default:
            return kOther;
    }
}

// Brings up character recognition, then post-processing, then its mode. When a step fails, those
// already up are terminated in reverse order and the code of the failing step is returned.
int CRecognize::start()
{
    Idr& f = idr();
    int rc = f.InitJCharRecog(4);
    if (rc != 0) {
        return startCode(rc);
    }
    rc = f.InitJPostProc();
    if (rc == 0) {
        rc = f.SetPostProcMode(1);
        if (rc == 0) {
            return 0;
        }
        (void)f.TerminateJPostProc();
    }
    (void)f.TerminateJCharRecog();
    return startCode(rc);
}

// Releases the result and detaches the image before the engine goes down, then terminates in the
// reverse order of start(). Both terminations run even if the first fails; either failure gives
// kOther.
int CRecognize::end()
{
    Idr& f = idr();
    if (m_dpi != 0) {
        releaseResult();
    }
    (void)f.SetOriginalImage(nullptr, 0, 0);
    const int a = f.TerminateJPostProc();
    const int b = f.TerminateJCharRecog();
    return a != 0 || b != 0 ? kOther : 0;
}

// Low digit of a page error, added to 0x30000 for text regions and 0x50000 for tables. Engine code
// 514 in a text region becomes 0x30008. An unknown code adds 0, and the base alone still marks a
// failure.
int lowBits(int rc)
{
    switch (rc) {
        case 1:
            return 1;
        case 2:
            return 0xE;
        case 3:
            return 9;
        case 514:
            return 8;
        default:
            return 0;
    }
}

// The records of one region's characters into store; 0 or the engine's code.
int fillChars(const IDR_CHAR* list, int count, tagDomainColor* region, int vertical, int dpi,
              double defaultSize, ResultStore& store)
{
    // character size: the mean extent across the line (a line's height, a column's width)
    // rounded up to whole points, in pixels. Along a column the characters are only as long
    // as their ink, and small kana and stops are short: sized by that, a column's text would
    // be set well under its type's size and stand apart from its neighbours by what a reader
    // of the page's text takes for the gap between two blocks, and read out of order.
    double sum = 0;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        const IDR_CHAR& c = list[i];
        const int across = vertical != 0 ? c.width : c.height;
        // Records with position or extent 0 across the line stay out of the mean; counting unset
        // boxes would pull the size down.
        if ((vertical != 0 ? c.x : c.y) != 0 && across != 0) {
            sum += across;
            ++n;
        }
    }
    double size = defaultSize;
    if (n > 0 && dpi > 0) {
        // Example: a mean of 40 pixels at 300 dpi is 9.6 points, rounded up to 10, which gives 300
        // * 10 / 72 = 41.67 pixels.
        size = dpi * std::ceil(sum / n * 72.0 / dpi) / 72.0;
    }
    // One record more than the engine gave, for the end record. The vector gets its full length at
    // once and is never resized, because pointers to its elements are handed out below.
    auto records = std::make_unique<std::vector<tagCharColor>>(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i < count; ++i) {
        const IDR_CHAR& c = list[i];
        tagCharColor& r = (*records)[static_cast<std::size_t>(i)];
        r.region = region;
        r.vertical = static_cast<std::uint16_t>(vertical);
        // A code 10 record carries only its code, region and direction. Box, size and attribute
        // stay zero, and finishResult does not count it as a character.
        if (c.candidates[0].code == 10) {
            r.candidates[0].code = 10;
            continue;
        }
        // Only the sign of the engine's attribute is kept; orvExecRecogOneChar maps it the same
        // way.
        r.attribute = c.attribute < 0 ? 900 : 500;
        // An unset box must stay 0: with x and width both 0 the right edge would be -1, stored in
        // 16 bits as 65535. A normal box with x 10 and width 20 gets right 29.
        if (!(c.x == 0 && c.width == 0)) {
            r.left = static_cast<std::uint16_t>(c.x);
            r.right = static_cast<std::uint16_t>(c.x + c.width - 1);
        }
        if (!(c.y == 0 && c.height == 0)) {
            r.top = static_cast<std::uint16_t>(c.y);
            r.bottom = static_cast<std::uint16_t>(c.y + c.height - 1);
        }
        r.box2[0] = r.left;
        r.box2[1] = r.top;
        r.box2[2] = r.right;
        r.box2[3] = r.bottom;
        r.size = size;
        // The list ends at the first zero code or after ten candidates, whichever comes first.
        for (int k = 0; k < 10 && c.candidates[k].code != 0; ++k) {
            r.candidates[k].code = c.candidates[k].code;
            // Code 0x8140 gets the fixed score 1, whatever the engine gave it.
            r.candidates[k].score = c.candidates[k].code == 0x8140 ? 1 : c.candidates[k].score;
        }
    }
    // Every region closes with a code 12 record, even one with no characters, so charCount is at
    // least 1 after this function.
    tagCharColor& endRecord = records->back();
    endRecord.region = region;
    endRecord.vertical = static_cast<std::uint16_t>(vertical);
    endRecord.candidates[0].code = 12;
    auto pointers = std::make_unique<std::vector<tagCharColor*>>();
    for (tagCharColor& r : *records) {
        pointers->push_back(&r);
    }
    // Points at the vector's heap buffer. Moving the unique_ptr into the store below does not move
    // that buffer, so the address holds as long as the store does.
    region->chars = pointers->data();
    region->charCount = static_cast<int>(pointers->size());
    store.chars.push_back(std::move(records));
    store.charPointers.push_back(std::move(pointers));
    return 0;
}

// One text region's characters; 0 or the engine's code.
int regionChars(int x, int y, int w, int h, int vertical, tagDomainColor* region,
                ResultStore& store, const CRecognize& r)
{
    Idr& f = idr();
    std::vector<IDR_CHAR> all;
    int status = 0;
    // The engine gives a region's characters in batches and sets status to -1 with the last one.
    // status is passed back in on each call, so it must not be reset inside the loop.
    while (status != -1) {
        IDR_CHAR* list = nullptr;
        int count = 0;
        const int rc = f.ColorPartCharRecog(1, x, y, w, h, vertical, &status, &list, &count);
        if (rc != 0) {
            (void)f.FreeCandInf(list);
            return rc;
        }
        // Copied out before the engine's list is freed on the next line.
        all.insert(all.end(), list, list + count);
        (void)f.FreeCandInf(list);
    }
    // Converted once, after the last batch, so that the mean size covers the whole region and only
    // one end record is written.
    return fillChars(all.data(), static_cast<int>(all.size()), region, vertical, r.m_dpi,
                     r.m_defaultSize, store);
}

// Makes an empty region owned by the store and returns a plain pointer to it. A region whose
// reading then fails stays in the store but is not added to the list the result shows.
tagDomainColor* newRegion(ResultStore& store, int left, int top, int right, int bottom,
                          int direction)
{
    auto region = std::make_unique<tagDomainColor>();
    *region = tagDomainColor{};
    region->left = static_cast<std::uint16_t>(left);
    region->top = static_cast<std::uint16_t>(top);
    region->right = static_cast<std::uint16_t>(right);
    region->bottom = static_cast<std::uint16_t>(bottom);
    region->direction = static_cast<std::uint8_t>(direction);
    tagDomainColor* raw = region.get();
    store.regions.push_back(std::move(region));
    return raw;
}

// The result record over the store's regions; false when no region holds a character.
bool finishResult(ResultStore& store, const std::vector<tagDomainColor*>& regions, int left,
                  int top, int right, int bottom, int direction)
{
    // Copied into the store because the layout points at this array after the caller's list is
    // gone.
    store.regionPointers = regions;
    // Joins the regions in the order given, each with its own end record, into one flat list of
    // pointers to the same records.
    for (tagDomainColor* region : regions) {
        for (int i = 0; i < region->charCount; ++i) {
            store.allChars.push_back(region->chars[i]);
        }
    }
    bool any = false;
    for (tagCharColor* c : store.allChars) {
        // Codes 10 and 12 only structure the text, so a list made of nothing else counts as having
        // no characters.
        any = any || (c->candidates[0].code != 12 && c->candidates[0].code != 10);
    }
    if (!any || store.allChars.empty()) {
        return false;
    }
    // The last end record becomes the end of the whole text. Two regions with 3 and 2 records from
    // the engine give 7 entries: code 12 at index 3 and 0xFFFE at index 6. The record is shared,
    // so the last region's own list shows 0xFFFE too.
    store.allChars.back()->candidates[0].code = 0xFFFE;
    store.layout = std::make_unique<XITLOCR_LAYOUT_STRUCTURE>();
    XITLOCR_LAYOUT_STRUCTURE& l = *store.layout;
    l = XITLOCR_LAYOUT_STRUCTURE{};
    l.pageRecord.left = static_cast<std::uint16_t>(left);
    l.pageRecord.top = static_cast<std::uint16_t>(top);
    l.pageRecord.right = static_cast<std::uint16_t>(right);
    l.pageRecord.bottom = static_cast<std::uint16_t>(bottom);
    l.pageRecord.direction = static_cast<std::uint8_t>(direction);
    // Points into the same structure, so the layout must stay in its heap block; a copy of it
    // would still point at the original's page record.
    l.page = &l.pageRecord;
    l.regions = store.regionPointers.data();
    l.regionCount = static_cast<int>(store.regionPointers.size());
    l.chars = store.allChars.data();
    l.charCount = static_cast<int>(store.allChars.size());
    return true;
}

// orvExecRecogSlctArea skips the vertical resolution here, but a zero is still caught:
// resolutionOf then gives 0 and pageRecognition returns kEmptyImage. A negative height passes.
int checkBitmap(const BITMAPINFOHEADER* bitmap, bool checkY)
{
    if (bitmap->biWidth == 0 || bitmap->biHeight == 0 || bitmap->biXPelsPerMeter == 0 ||
        (checkY && bitmap->biYPelsPerMeter == 0)) {
        return kEmptyImage;
    }
    return 0;
}

// Must run before any recognition call, since the engine reads from the image set here. The
// vertical resolution serves for both axes.
int attach(CRecognize& r, BITMAPINFOHEADER* bitmap)
{
    r.m_dpi = resolutionOf(*bitmap);
    // 10.5 points in pixels, for example 43.75 at 300 dpi.
    r.m_defaultSize = r.m_dpi * 10.5 / 72.0;
    return idr().SetOriginalImage(bitmap, r.m_dpi, r.m_dpi);
}

// The blocks the page's layout left out, as areas of the page (inclusive boxes).
std::vector<XITLOCR_AREA> leftOutOfLayout()
{
    Idr& f = idr();
    std::vector<XITLOCR_AREA> areas;
    IDR_REGION* regions = nullptr;
    int count = 0;
    // Without the optional function, or when it fails, the list is simply empty; the page is not
    // failed for it.
    if (f.GetLeftOutText != nullptr && f.GetLeftOutText(&regions, &count) == 0) {
        for (int i = 0; i < count; ++i) {
            const IDR_REGION& g = regions[i];
            areas.push_back(XITLOCR_AREA{static_cast<std::uint16_t>(g.x),
                                         static_cast<std::uint16_t>(g.y),
                                         static_cast<std::uint16_t>(g.x + g.width - 1),
                                         static_cast<std::uint16_t>(g.y + g.height - 1)});
        }
    }
    // Freed even after a failed call, if the engine set the pointer.
    if (regions != nullptr) {
        (void)f.FreeRegionInf(regions);
    }
    return areas;
}

// Checks the size, attaches the image, asks for the layout, then reads text regions and table
// cells into a new store. The store becomes the recognizer's result only at the very end, so a
// failure leaves no half-built result and *out untouched. The earlier result is released first, so
// its pointers die even when this page fails.
int pageRecognition(CRecognize& r, BITMAPINFOHEADER* bitmap, XITLOCR_LAYOUT_STRUCTURE** out)
{
    Idr& f = idr();
    r.releaseResult();
    r.m_leftOut.clear();
    const int width = bitmap->biWidth;
    // A negative biHeight marks a bitmap stored top row first; its size is the absolute value.
    const int height = std::abs(bitmap->biHeight);
    r.m_dpi = resolutionOf(*bitmap);
    if (r.m_dpi <= 0) {
        return kEmptyImage;
    }
    // Example: 2480 by 3508 pixels at 300 dpi is 11.69 by 8.27 inches and passes; 6000 pixels on
    // the long side is 20 inches and is refused.
    const double longer = std::max(width, height) / static_cast<double>(r.m_dpi);
    const double shorter = std::min(width, height) / static_cast<double>(r.m_dpi);
    if (longer > kMaxLongInches || shorter > kMaxShortInches) {
        return kPageTooLarge;
    }
    if (stopAsked() || attach(r, bitmap) != 0) {
        return 0x40000;
    }
    IDR_REGION* regions = nullptr;
    int count = 0;
    int rc = f.ColorLayoutRecog(0, 0, width, height, &regions, &count);
    if (rc == 0 && stopAsked()) {
        // Takes the ordinary failure path below, which frees the regions and returns 0x40000, the
        // same code as a stop at any other point.
        rc = -1;  // a page no longer wanted: its regions are not read
    }
    if (rc != 0) {
        (void)f.FreeRegionInf(regions);
        return rc == 1 ? 0x40001 : rc == 256 ? 0x40009 : rc == 257 ? 0x40008 : 0x40000;
    }
    // Fetched right after the layout, before the page can fail for lack of text, so
    // orvGetLeftOutText can answer even when nothing was read.
    r.m_leftOut = leftOutOfLayout();
    int texts = 0;
    int tables = 0;
    for (int i = 0; i < count; ++i) {
        texts += regions[i].kind == IDR_HORIZONTAL_TEXT || regions[i].kind == IDR_VERTICAL_TEXT;
        tables += regions[i].kind == IDR_TABLE_REGION;
    }
    if (texts == 0 && tables == 0) {
        (void)f.FreeRegionInf(regions);
        return 0x40003;
    }
    auto store = std::make_unique<ResultStore>();
    std::vector<tagDomainColor*> kept;
    rc = 0;
    // The first hard error sets rc and ends the loop; regions of other kinds are passed over.
    for (int i = 0; i < count && rc == 0; ++i) {
        // Asked once per region here, not for each cell of a table.
        if (stopAsked()) {
            rc = 0x40000;
            break;
        }
        const IDR_REGION& g = regions[i];
        if (g.kind == IDR_HORIZONTAL_TEXT || g.kind == IDR_VERTICAL_TEXT) {
            const int vertical = g.kind == IDR_VERTICAL_TEXT ? 1 : 0;
            tagDomainColor* region =
                newRegion(*store, g.x, g.y, g.x + g.width - 1, g.y + g.height - 1, vertical);
            const int read = regionChars(g.x, g.y, g.width, g.height, vertical, region, *store, r);
            if (read == 0) {
                // Codes 514 and 516 only drop this region and the page goes on; any other failure
                // ends the page.
                kept.push_back(region);
            } else if (read != 514 && read != 516) {
                rc = 0x30000 + lowBits(read);
            }
        } else if (g.kind == IDR_TABLE_REGION) {
            IDR_TABLE* table = nullptr;
            const int found = f.ColorTableStructureRecog(g.x, g.y, g.width, g.height, &table);
            // Code 514, or success without a table, skips the region; other codes end the page
            // through rc.
            if (found != 0 || table == nullptr) {
                (void)f.FreeTableInf(table);
                if (found != 514 && found != 0) {
                    rc = 0x50000 + lowBits(found);
                }
                continue;
            }
            // The cells lie in one array, row after row; those without content are not read.
            for (int c = 0; c < table->rows * table->cellsPerRow && rc == 0; ++c) {
                const IDR_CELL& cell = table->cells[c];
                if (cell.hasContent == 0) {
                    continue;
                }
                // Cell positions count from the table's corner. With the table at x 100, a cell at
                // x 20 of width 50 spans 120 to 169 on the page.
                tagDomainColor* region = newRegion(*store, table->x + cell.x, table->y + cell.y,
                                                   table->x + cell.x + cell.width - 1,
                                                   table->y + cell.y + cell.height - 1, 0);
                int vertical = 0;
                IDR_CHAR* list = nullptr;
                int n = 0;
                int read = f.ColorCellCharRecog(table, &cell, 0, &list, &n);
                // A cell is first read as horizontal text. These three codes cause a second try as
                // vertical; if that gives one of them too, the cell is left out without failing
                // the page. The region's direction stays 0 and only its character records show a
                // vertical reading.
                if (read == 2 || read == 514 || read == 516) {
                    (void)f.FreeCandInf(list);
                    // Cleared because the list has just been freed: if the second call does not
                    // set it, the free at the end of the loop would release it twice.
                    list = nullptr;
                    vertical = 1;
                    read = f.ColorCellCharRecog(table, &cell, 1, &list, &n);
                }
                if (read == 0) {
                    (void)fillChars(list, n, region, vertical, r.m_dpi, r.m_defaultSize, *store);
                    kept.push_back(region);
                } else if (read != 2 && read != 514 && read != 516) {
                    rc = 0x50000 + lowBits(read);
                }
                (void)f.FreeCandInf(list);
            }
            (void)f.FreeTableInf(table);
        }
    }
    (void)f.FreeRegionInf(regions);
    if (rc != 0) {
        return rc;
    }
    if (!finishResult(*store, kept, 0, 0, width, height, 0)) {
        return kNoCharacters;
    }
    // Moving the store keeps the layout at its address, so the pointer given to the caller stays
    // valid until the result is released or replaced.
    r.m_result = std::move(store);
    *out = r.m_result->layout.get();
    return 0;
}

}  // namespace

int resolutionOf(const BITMAPINFOHEADER& header)
{
    return static_cast<int>((static_cast<long long>(header.biYPelsPerMeter) * 254 + 5000) / 10000);
}

// May be called again: an open module is reused, while the functions are looked up anew and the
// language and stop query are told again.
int orvLoadLibrary()
{
    Idr& f = idr();
    const std::string folder = lv::paths::libDir().string() + "/";
    // Set before the library is opened, so the folder is already in the environment when the
    // engine's code first runs. An existing value is overwritten.
    if (::setenv("IDR_DICT_DIR", folder.c_str(), 1) != 0) {
        return kNotLoaded;
    }
    if (f.module == nullptr) {
        f.module = lv::plat::openLibrary(lv::paths::libDir() / "libglyphmgr.so",
                                         lv::plat::kOpenNow | lv::plat::kOpenLocal);
    }
    void* m = f.module;
    // The chain stops at the first missing name, and a null module is never searched. All fourteen
    // are required; the three looked up afterwards may be absent.
    const bool bound = m != nullptr && bind(m, f.InitJCharRecog, "IDRInitJCharRecog") &&
                       bind(m, f.InitJPostProc, "IDRInitJPostProc") &&
                       bind(m, f.SetPostProcMode, "IDRSetPostProcMode") &&
                       bind(m, f.TerminateJPostProc, "IDRTerminateJPostProc") &&
                       bind(m, f.TerminateJCharRecog, "IDRTerminateJCharRecog") &&
                       bind(m, f.SetOriginalImage, "IDRSetOriginalImage") &&
                       bind(m, f.ColorLayoutRecog, "IDRColorLayoutRecog") &&
                       bind(m, f.FreeRegionInf, "IDRFreeRegionInf") &&
                       bind(m, f.ColorPartCharRecog, "IDRColorPartCharRecog") &&
                       bind(m, f.FreeCandInf, "IDRFreeCandInf") &&
                       bind(m, f.ColorTableStructureRecog, "IDRColorTableStructureRecog") &&
                       bind(m, f.FreeTableInf, "IDRFreeTableInf") &&
                       bind(m, f.ColorCellCharRecog, "IDRColorCellCharRecog") &&
                       bind(m, f.ColorRecogOneChar, "IDRColorRecogOneChar");
    if (!bound) {
        return kNotLoaded;
    }
    // Hands over a language chosen before loading or under an earlier load. The engine's answer is
    // ignored, so a refusal does not fail the load.
    if (bind(m, f.SetLanguage, "IDRSetLanguage")) {
        (void)f.SetLanguage(g_languageId);
    }
    if (bind(m, f.SetStopQuery, "IDRSetStopQuery")) {
        f.SetStopQuery(g_stopQuery);
    }
    (void)bind(m, f.GetLeftOutText, "IDRGetLeftOutText");
    return 0;
}

void orvSetStopQuery(int (*stopRequested)(void))
{
    g_stopQuery = stopRequested;
    if (idr().SetStopQuery != nullptr) {
        idr().SetStopQuery(stopRequested);
    }
}

// The recognizer must end first, because its end() calls into the library about to be closed. The
// language and stop query are globals outside Idr and survive for the next load.
int orvUnLoadLibrary()
{
    Idr& f = idr();
    if (f.module == nullptr) {
        return 0;
    }
    (void)orvExitInstance();
    const int rc = lv::plat::closeLibrary(f.module);
    f = Idr{};
    return rc;
}

// Only the low 16 bits of the id are looked at. On any refusal the language already in force stays
// recorded.
int orvSetLanguage(int languageId)
{
    const auto id = static_cast<std::uint16_t>(languageId);
    if (id != kLanguageJapanese && id != 2052 && id != 1028 && id != 1042) {
        return kLanguage6;
    }
    Idr& f = idr();
    // Nothing can be asked of the engine yet, so any of the four ids is accepted and 0 does not
    // promise that the engine can read it.
    if (f.module == nullptr) {
        g_languageId = id;  // told to the library when it is loaded
        return 0;
    }
    if (f.SetLanguage != nullptr) {
        if (f.SetLanguage(id) != 0) {
            return kLanguage6;
        }
    } else if (id != kLanguageJapanese) {
        return kLanguage6;  // the library reads Japanese only
    }
    g_languageId = id;
    return 0;
}

int orvInitInstance(int language)
{
    // An existing recognizer counts as success, before the language argument is even looked at.
    if (instance()) {
        return 0;
    }
    if (static_cast<std::uint16_t>(language) != kLanguageJapanese) {
        return kLanguage6;
    }
    if (idr().InitJCharRecog == nullptr) {
        return kNotLoaded;
    }
    // The nothrow form lets a failed allocation return kNoRecognizer; an exception would reach the
    // export guard and come out as kOther.
    auto made = std::unique_ptr<CRecognize>(new (std::nothrow) CRecognize);
    if (!made) {
        return kNoRecognizer;
    }
    const int rc = made->start();
    if (rc != 0) {
        (void)made->end();
        return rc;
    }
    // Published only after a successful start, so a non-empty instance() means the engine is up.
    instance() = std::move(made);
    return 0;
}

// The recognizer goes even if end() reports a failure, taking its result and left-out list with
// it, so the next orvInitInstance starts afresh. Without a recognizer this does nothing and
// returns 0.
int orvExitInstance()
{
    std::unique_ptr<CRecognize>& r = instance();
    if (!r) {
        return 0;
    }
    const int rc = r->end();
    r.reset();
    return rc;
}

int orvExecRecognition(BITMAPINFOHEADER* bitmap, XITLOCR_LAYOUT_STRUCTURE** out)
{
    if (bitmap == nullptr || out == nullptr) {
        return kNullArgument;
    }
    if (!instance()) {
        return kNotLoaded;
    }
    if (const int rc = checkBitmap(bitmap, true); rc != 0) {
        return rc;
    }
    return pageRecognition(*instance(), bitmap, out);
}

int orvExecRecogSlctArea(BITMAPINFOHEADER* bitmap, XITLOCR_LAYOUT_STRUCTURE** out,
                         const XITLOCR_AREA* area)
{
    if (bitmap == nullptr || out == nullptr) {
        return kNullArgument;
    }
    if (!instance()) {
        return kNotLoaded;
    }
    // A selected area is never read: a proper one returns kSelectAreaNotOffered, an empty or
    // reversed one, such as left 10 and right 10, kBadArea. Only a null area goes on, as a whole
    // page.
    if (area != nullptr) {
        return area->left < area->right && area->top < area->bottom ? kSelectAreaNotOffered
                                                                    : kBadArea;
    }
    if (const int rc = checkBitmap(bitmap, false); rc != 0) {
        return rc;
    }
    return pageRecognition(*instance(), bitmap, out);
}

// Reads the area as one region, with no layout step, no page size limit and no polling of
// stopAsked(). The left-out list of the last page is not touched.
int orvExecRecogOneArea(BITMAPINFOHEADER* bitmap, XITLOCR_LAYOUT_STRUCTURE** out,
                        const XITLOCR_AREA* area, XITLOCR_PARAM param)
{
    if (bitmap == nullptr || out == nullptr || area == nullptr) {
        return kNullArgument;
    }
    if (!instance()) {
        return kNotLoaded;
    }
    if (const int rc = checkBitmap(bitmap, true); rc != 0) {
        return rc;
    }
    CRecognize& r = *instance();
    r.releaseResult();
    if (attach(r, bitmap) != 0) {
        return 0x30000;
    }
    // Both edges belong to the area: left 100 and right 199 make a width of 100.
    const int w = area->right - area->left + 1;
    const int h = area->bottom - area->top + 1;
    // Direction 1 is vertical, 2 is decided below, and anything else is read as horizontal.
    int vertical = param.direction == 1 ? 1 : 0;
    // For an area at the origin, 50 wide and 200 high, 50 < 200 gives vertical.
    if (param.direction == 2) {
        // mixes size and position as the engine always has; areas at the origin decide by shape
        vertical = (w - area->left) < (h - area->top) ? 1 : 0;
    }
    auto store = std::make_unique<ResultStore>();
    // The region keeps the direction as the caller passed it, even 2; the direction actually used
    // is in the character records.
    tagDomainColor* region =
        newRegion(*store, area->left, area->top, area->right, area->bottom, param.direction);
    const int rc = regionChars(area->left, area->top, w, h, vertical, region, *store, r);
    if (rc != 0) {
        // The same codes as 0x30000 + lowBits(rc). Unlike on a page, 514 and 516 are failures
        // here, as there is no other region to go on with.
        switch (rc) {
            case 1:
                return 0x30001;
            case 2:
                return 0x3000E;
            case 3:
                return 0x30009;
            case 514:
                return 0x30008;
            default:
                return 0x30000;
        }
    }
    // A page without characters fails with kNoCharacters, but a single area succeeds with an empty
    // text, so the layout finishResult did not build is made here.
    if (!finishResult(*store, {region}, area->left, area->top, area->right, area->bottom,
                      param.direction)) {
        // a region without characters: its end record alone closes the text
        store->allChars.assign(region->chars, region->chars + region->charCount);
        // Fine without an emptiness test, since fillChars always adds an end record.
        store->allChars.back()->candidates[0].code = 0xFFFE;
        store->layout = std::make_unique<XITLOCR_LAYOUT_STRUCTURE>();
        *store->layout = XITLOCR_LAYOUT_STRUCTURE{};
        XITLOCR_LAYOUT_STRUCTURE& l = *store->layout;
        store->regionPointers = {region};
        // Copies the whole region, so here the page record also carries the character list and
        // count; finishResult fills in only its box and direction.
        l.pageRecord = *region;
        l.page = &l.pageRecord;
        l.regions = store->regionPointers.data();
        l.regionCount = 1;
        l.chars = store->allChars.data();
        l.charCount = static_cast<int>(store->allChars.size());
    }
    r.m_result = std::move(store);
    *out = r.m_result->layout.get();
    return 0;
}

// Returns the full number of blocks whatever the capacity, so a call with null areas gives the
// size to allocate. With 5 blocks and capacity 3, three are written and 5 is returned.
int orvGetLeftOutText(XITLOCR_AREA* areas, int capacity)
{
    const std::unique_ptr<CRecognize>& r = instance();
    if (!r) {
        return 0;
    }
    const std::vector<XITLOCR_AREA>& left = r->m_leftOut;
    for (int i = 0; areas != nullptr && i < capacity && i < static_cast<int>(left.size()); ++i) {
        areas[i] = left[static_cast<std::size_t>(i)];
    }
    return static_cast<int>(left.size());
}

int orvFreeRecogResult(XITLOCR_LAYOUT_STRUCTURE* result)
{
    if (result == nullptr) {
        return kNullArgument;
    }
    // Releases the recognizer's current result; the pointer passed in is only tested for null,
    // never followed or compared.
    if (instance()) {
        instance()->releaseResult();
    }
    return 0;
}

// Cuts the character's columns out of the caller's image into a temporary one-bit bitmap and has
// the engine read that. The recognizer's stored result is not touched. The two unnamed parameters
// are ignored.
int orvExecRecogOneChar(MUKI_CHAR_IMAGE image, MUKI_CHAR_PARAM, MUKI_SPACE_SIZE*, tagCharColor* out)
{
    if (out == nullptr) {
        return kNullArgument;
    }
    if (!instance()) {
        return kNotLoaded;
    }
    // xmin and xmax are inclusive bit columns, so xmax must lie below the bpl * 8 columns a row
    // holds.
    if (image.dpi == 0 || image.bpl == 0 || image.rows == 0 || image.data == nullptr ||
        image.xmax < image.xmin || image.xmax >= image.bpl * 8) {
        return kEmptyImage;
    }
    const int width = image.xmax - image.xmin + 1;
    const int height = image.rows;
    // Bitmap rows are padded to 4 bytes: width 32 gives 4 bytes, width 33 gives 8.
    const int stride = (width + 31) / 32 * 4;
    const std::size_t bytes =
        sizeof(BITMAPINFOHEADER) + 8 + static_cast<std::size_t>(stride) * height;
    // Zeroed memory matters: the loop below only sets black bits, so white pixels and the row
    // padding rely on it.
    auto* block = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    if (block == nullptr) {
        return kStartOrMemory;
    }
    BITMAPINFOHEADER header{};
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 1;
    header.biSizeImage = static_cast<std::uint32_t>(stride * height);
    // The inverse of resolutionOf: 300 dpi gives 3000127 / 254 = 11811, which converts back to
    // 300.
    header.biXPelsPerMeter = header.biYPelsPerMeter = (image.dpi * 10000 + 127) / 254;
    header.biClrUsed = 2;
    std::memcpy(block, &header, sizeof header);
    const std::uint8_t palette[8] = {255, 255, 255, 0, 0, 0, 0, 0};  // white, then black
    std::memcpy(block + sizeof header, palette, sizeof palette);
    std::uint8_t* rows = block + sizeof header + sizeof palette;
    // the character box's columns, bottom row first
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = image.data + static_cast<std::size_t>(y) * image.bpl;
        // A positive biHeight means the bottom row is stored first, so source row 0 goes to the
        // last row of the block.
        std::uint8_t* dst = rows + static_cast<std::size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const int sx = image.xmin + x;
            // The leftmost pixel is the highest bit. Column 10 is byte 1, mask 0x20; with xmin 10
            // it lands in byte 0, mask 0x80.
            if ((src[sx >> 3] & (0x80 >> (sx & 7))) != 0) {
                dst[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
            }
        }
    }
    Idr& f = idr();
    *out = tagCharColor{};
    int rc = f.SetOriginalImage(block, image.dpi, image.dpi);
    IDR_CHAR c{};
    if (rc == 0) {
        rc = f.ColorRecogOneChar(0, 0, width, height, &c);
    }
    (void)f.SetOriginalImage(nullptr, 0, 0);
    // Only after the image was detached on the line above, so the engine is not left pointing at
    // freed memory.
    std::free(block);
    if (rc != 0) {
        // By now *out has been cleared, so after a failure the caller finds an empty record and
        // not old values.
        return rc == 1     ? kStartOrMemory
               : rc == 2   ? kNotLoaded
               : rc == 3   ? kBadArea
               : rc == 514 ? kEmptyImage
                           : kOther;
    }
    out->attribute = c.attribute < 0 ? 900 : 500;
    // Positions count from the cut-out box: x 0 is column xmin of the caller's image, and xmin is
    // not added back.
    out->left = static_cast<std::uint16_t>(c.x);
    out->top = static_cast<std::uint16_t>(c.y);
    // Without extent the edge is 0, as x 3 with width 0 would otherwise give 2, left of its own
    // start.
    out->right = static_cast<std::uint16_t>(c.width > 0 ? c.x + c.width - 1 : 0);
    out->bottom = static_cast<std::uint16_t>(c.height > 0 ? c.y + c.height - 1 : 0);
    out->box2[0] = out->left;
    out->box2[1] = out->top;
    out->box2[2] = out->right;
    out->box2[3] = out->bottom;
    // Same candidate rule as in fillChars, but there is no end record, and region, size and
    // direction stay zero.
    for (int k = 0; k < 10 && c.candidates[k].code != 0; ++k) {
        out->candidates[k].code = c.candidates[k].code;
        out->candidates[k].score = c.candidates[k].code == 0x8140 ? 1 : c.candidates[k].score;
    }
    return 0;
}

}  // namespace lv::kanji
