// The Japanese recognition library over Tesseract, as libKanjiShim binds it: the seventeen IDR
// entry points over the engine (PageLayout.h). Every entry checks its arguments and the
// engine's state, and no exception leaves it.
#include "Engine.h"
#include "PageLayout.h"
#include "Tables.h"

#include "lvplat/Export.h"
#include "lvtess/PageScale.h"
#include "lvtess/Readers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <leptonica/allheaders.h>
#include <new>
#include <vector>

#include "glyph/IdrApi.h"

namespace {

using lv::glyph::engine;
using lv::glyph::Engine;

// Offers the engine to C callers as plain functions that check their arguments, call the engine
// and answer with a code, 0 for success. IDRInitJCharRecog must succeed before IDRSetOriginalImage
// takes a page, and the page must be attached before anything is read from it. IDRColorLayoutRecog
// finds the regions, after which the calls for regions, tables and cells can hand out what that
// pass left in the engine. Lists go out as copies from calloc, which the caller gives back through
// the matching IDRFree function, so they outlive a change of page.
IDR_CHAR* copyOut(const std::vector<IDR_CHAR>& chars)
{
    // The extra record keeps the size above zero for an empty list, so that null can only mean
    // memory ran out. It also leaves a zeroed record after the last one.
    auto* block = static_cast<IDR_CHAR*>(std::calloc(chars.size() + 1, sizeof(IDR_CHAR)));
    if (block != nullptr && !chars.empty()) {
        std::memcpy(block, chars.data(), chars.size() * sizeof(IDR_CHAR));
    }
    return block;
}

// Runs an entry's body and turns whatever it throws into a code, since a C caller cannot catch a
// C++ exception. Failures other than lack of memory share the code for an engine not started.
template <class Body>
int guarded(Body&& body) noexcept
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kIdrMemory;
    } catch (...) {
        return kIdrNotStarted;
    }
}

// Hands a character list out to the caller, who frees it with IDRFreeCandInf.
int handOut(const std::vector<IDR_CHAR>& found, IDR_CHAR** chars, int* count)
{
    *chars = copyOut(found);
    if (*chars == nullptr) {
        return kIdrMemory;
    }
    *count = static_cast<int>(found.size());
    return 0;
}

}  // namespace

// Checks the data of the language set at this moment, so IDRSetLanguage belongs before it. When a
// reader is missing, the charRecog flag keeps the value it had.
LV_EXPORT int IDRInitJCharRecog(int)
{
    return guarded([] {
        using lv::glyph::Reader;
        // the calling thread's readers start now, so that missing language data is told here
        if (lv::glyph::readerFor(Reader::Across) == nullptr ||
            lv::glyph::readerFor(Reader::Down) == nullptr ||
            lv::glyph::readerFor(Reader::Single) == nullptr) {
            return kIdrNoDictionary;
        }
        engine().charRecog = true;
        return 0;
    });
}

LV_EXPORT void IDRSetStopQuery(int (*stopRequested)(void))
{
    lv::tess::setStopQuery(stopRequested);
}

// An unknown identifier leaves the current language in place. No reader is started here, so
// missing data for the new language shows only when a reader is next asked for.
LV_EXPORT int IDRSetLanguage(int languageId)
{
    const lv::glyph::Language* l = lv::glyph::languageOf(languageId);
    if (l == nullptr) {
        return kIdrNoDictionary + 1;  // 513: language not offered
    }
    engine().language = l;
    return 0;
}

// Post-processing is no more than a flag here, and it can be set only after recognition has
// started.
LV_EXPORT int IDRInitJPostProc()
{
    engine().postProc = engine().charRecog;
    return engine().postProc ? 0 : kIdrNotStarted;
}

LV_EXPORT int IDRSetPostProcMode(int) { return engine().postProc ? 0 : kIdrNotStarted; }

LV_EXPORT int IDRTerminateJPostProc()
{
    engine().postProc = false;
    return 0;
}

// pixDestroy sets each pointer to null and accepts a null one, so a second call does no harm. The
// language chosen stays for the next start.
LV_EXPORT int IDRTerminateJCharRecog()
{
    Engine& e = engine();
    e.charRecog = false;
    e.read.clear();
    e.tables.clear();
    e.leftOut.clear();
    lv::tess::endReaders();
    pixDestroy(&e.picture);
    pixDestroy(&e.bits);
    return 0;
}

LV_EXPORT int IDRSetOriginalImage(const void* bitmapInfo, int xDpi, int)
{
    return guarded([&] {
        Engine& e = engine();
        // The old page and all that was read from it go first, so a call that fails leaves no page
        // attached rather than the previous one.
        pixDestroy(&e.picture);
        pixDestroy(&e.bits);
        e.read.clear();
        e.tables.clear();
        e.leftOut.clear();
        e.dpi = 0;
        e.width = 0;
        e.height = 0;
        e.factor = 1;
        // A null bitmap just detaches the page, which succeeds even when recognition is not
        // started.
        if (bitmapInfo == nullptr) {
            return 0;
        }
        if (!e.charRecog) {
            return kIdrNotStarted;
        }
        std::int32_t width = 0;
        std::int32_t height = 0;
        // Bytes 4, 8 and 14 of the bitmap header hold its width, height and bits per pixel. They
        // are copied out because the caller's memory need not be aligned.
        std::memcpy(&width, static_cast<const char*>(bitmapInfo) + 4, sizeof width);
        std::memcpy(&height, static_cast<const char*>(bitmapInfo) + 8, sizeof height);
        const int dpi = xDpi > 0 ? xDpi : 300;
        const int factor = lv::tess::reductionFor(dpi);
        e.picture = lv::glyph::grayOfBitmap(bitmapInfo, factor);
        if (e.picture == nullptr) {
            return kIdrBadRect;
        }
        // Size and factor are set only once the picture exists. The height loses its sign here, as
        // the sign tells only the order of the rows.
        e.dpi = dpi;
        e.factor = factor;
        e.width = width;
        e.height = height < 0 ? -height : height;
        pixSetResolution(e.picture, dpi / factor, dpi / factor);
        std::uint16_t bitCount = 0;
        std::memcpy(&bitCount, static_cast<const char*>(bitmapInfo) + 14, sizeof bitCount);
        // Only an unreduced 1-bit page qualifies, since reducing mixes neighbouring pixels into
        // levels between black and white.
        if (bitCount == 1 && factor == 1) {
            // its gray copy holds the two levels of its palette: black below the middle
            e.bits = pixThresholdToBinary(e.picture, 128);  // null (the gray copy) without memory
            if (e.bits != nullptr) {
                pixSetResolution(e.bits, dpi, dpi);
            }
        }
        return 0;
    });
}

LV_EXPORT int IDRColorLayoutRecog(int x, int y, int width, int height, IDR_REGION** regions,
                                  int* count)
{
    return guarded([&] {
        const Engine& e = engine();
        if (regions == nullptr || count == nullptr) {
            return kIdrBadRect;
        }
        *regions = nullptr;
        *count = 0;
        if (!e.charRecog || e.picture == nullptr) {
            return kIdrNotStarted;
        }
        if (!lv::glyph::inside(x, y, width, height)) {
            return kIdrBadRect;
        }
        std::vector<IDR_REGION> found;
        // The result is gathered in a vector first, so the caller's pointer stays null and the
        // count 0 when the pass fails.
        if (const int rc = lv::glyph::readLayout(x, y, width, height, &found); rc != 0) {
            return rc;
        }
        auto* block = static_cast<IDR_REGION*>(std::calloc(found.size() + 1, sizeof(IDR_REGION)));
        if (block == nullptr) {
            return kIdrMemory;
        }
        std::copy(found.begin(), found.end(), block);
        *regions = block;
        *count = static_cast<int>(found.size());
        return 0;
    });
}

// Asks for neither a started engine nor a page. With nothing left out it still succeeds, with a
// count of 0 and a block to be freed by IDRFreeRegionInf.
LV_EXPORT int IDRGetLeftOutText(IDR_REGION** regions, int* count)
{
    return guarded([&] {
        if (regions == nullptr || count == nullptr) {
            return kIdrBadRect;
        }
        const std::vector<IDR_REGION>& left = engine().leftOut;
        *regions = static_cast<IDR_REGION*>(std::calloc(left.size() + 1, sizeof(IDR_REGION)));
        *count = 0;
        if (*regions == nullptr) {
            return kIdrMemory;
        }
        std::copy(left.begin(), left.end(), *regions);
        *count = static_cast<int>(left.size());
        return 0;
    });
}

LV_EXPORT int IDRFreeRegionInf(IDR_REGION* regions)
{
    std::free(regions);
    return 0;
}

// The first argument is ignored. Once the pointers are checked, any failure leaves the list null
// and the count 0.
LV_EXPORT int IDRColorPartCharRecog(int, int x, int y, int width, int height, int vertical,
                                    int* status, IDR_CHAR** chars, int* count)
{
    return guarded([&] {
        const Engine& e = engine();
        if (status == nullptr || chars == nullptr || count == nullptr) {
            return kIdrBadRect;
        }
        *chars = nullptr;
        *count = 0;
        *status = -1;  // one call hands every character of the region
        if (!e.charRecog || e.picture == nullptr) {
            return kIdrNotStarted;
        }
        if (!lv::glyph::inside(x, y, width, height)) {
            return kIdrBadRect;
        }
        std::vector<IDR_CHAR> found;
        if (const int rc = lv::glyph::regionCharacters(x, y, width, height, vertical != 0, &found);
            rc != 0) {
            return rc;
        }
        return handOut(found, chars, count);
    });
}

LV_EXPORT int IDRFreeCandInf(IDR_CHAR* chars)
{
    std::free(chars);
    return 0;
}

// The structure of the ruled table the layout pass found at the rectangle; "no structure"
// for any other rectangle.
LV_EXPORT int IDRColorTableStructureRecog(int x, int y, int width, int height, IDR_TABLE** table)
{
    return guarded([&] {
        if (table == nullptr) {
            return kIdrBadRect;
        }
        *table = nullptr;
        // The table found still belongs to the engine and goes with the next page, hence the copy
        // below.
        const lv::glyph::Table* found = lv::glyph::tableAt(x, y, width, height);
        if (found == nullptr) {
            return kIdrNothing;
        }
        auto* out = static_cast<IDR_TABLE*>(std::calloc(1, sizeof(IDR_TABLE)));
        auto* cells =
            static_cast<IDR_CELL*>(std::calloc(found->cells.size() + 1, sizeof(IDR_CELL)));
        // Either allocation may have failed alone. Both are freed, as free accepts null.
        if (out == nullptr || cells == nullptr) {
            std::free(out);
            std::free(cells);
            return kIdrMemory;
        }
        std::copy(found->cells.begin(), found->cells.end(), cells);
        out->x = x;
        out->y = y;
        out->rows = found->rows;
        // Cells lie row by row, so with 4 to a row, the cell in row 2, column 1, counted from 0,
        // has index 9.
        out->cellsPerRow = found->columns;
        out->cells = cells;
        *table = out;
        return 0;
    });
}

LV_EXPORT int IDRFreeTableInf(IDR_TABLE* table)
{
    if (table != nullptr) {
        // The cells are a block of their own, reached through the table, so they must be freed
        // before it.
        std::free(table->cells);
        std::free(table);
    }
    return 0;
}

LV_EXPORT int IDRColorCellCharRecog(const IDR_TABLE* table, const IDR_CELL* cell, int vertical,
                                    IDR_CHAR** chars, int* count)
{
    if (table == nullptr || cell == nullptr || chars == nullptr || count == nullptr) {
        return kIdrBadRect;
    }
    // a cell of the table the layout pass read hands out the text read in it
    const int rc = guarded([&] {
        *chars = nullptr;
        *count = 0;
        std::vector<IDR_CHAR> text;
        const int read = lv::glyph::cellCharacters(*table, *cell, vertical != 0, &text);
        return read != 0 ? read : handOut(text, chars, count);
    });
    // An answer of -1 sends the cell on to be read as an ordinary region of the page. Any other
    // answer, success or error, is final.
    if (rc != -1) {
        return rc;
    }
    int status = 0;
    // Cells are placed relative to their table: a cell at 40, 60 in a table at 200, 300 is read at
    // 240, 360. The status is dropped, since this entry has no place for it.
    return IDRColorPartCharRecog(1, table->x + cell->x, table->y + cell->y, cell->width,
                                 cell->height, vertical, &status, chars, count);
}

// Fills the caller's own record, so there is nothing to free. The record is cleared before the
// engine and the rectangle are checked, so those errors leave it empty.
LV_EXPORT int IDRColorRecogOneChar(int x, int y, int width, int height, IDR_CHAR* out)
{
    return guarded([&] {
        const Engine& e = engine();
        if (out == nullptr) {
            return kIdrBadRect;
        }
        *out = IDR_CHAR{};
        if (!e.charRecog || e.picture == nullptr) {
            return kIdrNotStarted;
        }
        if (!lv::glyph::inside(x, y, width, height)) {
            return kIdrBadRect;
        }
        return lv::glyph::readOneCharacter(x, y, width, height, out);
    });
}
