// The marker OCR calls: start and end, one page's marked areas read through the OCR control
// library, and the release of a result.
//
// Notes
//   (1) The OCR control library is opened once, by its path in the library folder, and
//       stays open for the life of the process.
//   (2) The page handed on is the 24-bit page: a 32-bit page is first turned into one.
#include "HiliteOCR.h"

#include "lvplat/AtomicFile.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>

#include "ocrhub/OCRHub.h"

namespace lv::hilite {

namespace {

typedef int (*ExecRecogOneAreaFn)(_P2IIMG* image, bool gapFill, std::uint8_t lineOrientation,
                                  short kind, MarkerOCR_RESULT_DATA* result);

// One record for the process. Bit 0 of sequence is what the calls test for "started"; ocrMode is 0
// until ocrInit sets it.
struct LibraryState
{
    void* ocrHub = nullptr;
    int sequence = 0;  // 7 once started
    int ocrMode = 0;   // 1 European engine, 2 the others
};

LibraryState& state()
{
    static LibraryState s;
    return s;
}

// A failed opening leaves the handle null, so the next call tries again.
bool openOcrHub()
{
    LibraryState& s = state();
    if (s.ocrHub == nullptr) {
        s.ocrHub = lv::plat::openLibrary(lv::paths::libDir() / "libOCRHub.so",
                                         lv::plat::kOpenNow | lv::plat::kOpenLocal);
    }
    return s.ocrHub != nullptr;
}

// 32-bit pixels (alpha first) to a new 24-bit page, blue, green, red.
bool dropAlpha(const _P2IIMG& page, _P2IIMG* out, std::uint8_t** owned)
{
    *out = page;
    out->depth = 24;
    out->colorOrder = 1;
    // Rows are rounded up to a multiple of four bytes: a width of 5 needs 15 bytes and gets 16.
    out->rowBytes = (page.width * 3 + 3) / 4 * 4;
    out->size = static_cast<std::uint32_t>(out->rowBytes) * static_cast<std::uint32_t>(page.height);
    *owned = static_cast<std::uint8_t*>(std::malloc(out->size == 0 ? 1 : out->size));
    if (*owned == nullptr) {
        return false;
    }
    if (profileInt("LOG", "OutAlphaImage", 0) != 0) {
        dumpAlphaImage(page);
    }
    for (int y = 0; y < page.height; ++y) {
        const std::uint8_t* src = page.data + static_cast<std::size_t>(y) * page.rowBytes;
        std::uint8_t* dst = *owned + static_cast<std::size_t>(y) * out->rowBytes;
        for (int x = 0; x < page.width; ++x, src += 4, dst += 3) {
            // Both source orders end up as blue, green, red, which is what the colorOrder of 1 set
            // above announces.
            if (page.colorOrder == 0) {  // x, R, G, B
                dst[0] = src[3];
                dst[1] = src[2];
                dst[2] = src[1];
            } else {  // B, G, R, x
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
            }
        }
    }
    // The new page points into the buffer handed back through owned. The caller frees that one and
    // leaves the source page's data alone.
    out->data = *owned;
    return true;
}

// This library's filler: rgbOrder 1 for colour order 0, a set bit black.
bool fillIdcd(const _P2IIMG& page, IDCD_IMAGE* out)
{
    *out = IDCD_IMAGE{};
    // The record gets its own copy, which the caller frees. One byte is asked for when the size is
    // 0, because malloc(0) may return null and would look like a failure.
    out->data = static_cast<std::uint8_t*>(std::malloc(page.size == 0 ? 1 : page.size));
    if (out->data == nullptr) {
        return false;
    }
    std::memcpy(out->data, page.data, page.size);
    out->width = static_cast<std::uint16_t>(page.width);
    out->height = static_cast<std::uint16_t>(page.height);
    out->bpl = static_cast<std::uint16_t>(page.rowBytes);
    out->length = page.size;
    out->dpi = static_cast<std::uint16_t>(page.xRes);
    out->depth = static_cast<std::uint8_t>(page.depth);
    out->rgbOrder = page.colorOrder == 0 ? 1 : 0;
    out->bwBlack = 1;
    return true;
}

// Null and empty text count as blank, as does text made up of spaces (32 and the wide 0x3000),
// line feeds and the marks 0xFFFE and 0xFFFF.
bool blankText(const std::uint32_t* text)
{
    for (const std::uint32_t* c = text; c != nullptr && *c != 0; ++c) {
        if (*c != 0xFFFE && *c != 0xFFFF && *c != 10 && *c != 32 && *c != 0x3000) {
            return false;
        }
    }
    return true;
}

}  // namespace

// In the user's private temporary folder no other user can read the page or put a link in
// a dump's place; each file is replaced whole.
void dumpAlphaImage(const _P2IIMG& page)
{
    std::filesystem::path folder;
    // The dump is a side product: without a folder, or when a write fails, the caller hears
    // nothing and the page is still processed.
    if (lv::paths::privateTempDir(&folder) != 0) {
        return;
    }
    const std::span<const std::uint8_t> rows(
        page.data, static_cast<std::size_t>(page.rowBytes) * static_cast<std::size_t>(page.height));
    (void)lv::plat::replaceFileAtomically(folder / kAlphaImageDump, rows, 0600);
    char info[96];
    // The fixed text takes 29 characters and three ints at most 11 each, 62 in all, so the buffer
    // is large enough and length is the number of characters in it.
    const int length = std::snprintf(info, sizeof info, "nBPL = %d\nnWidth = %d\nnHeight = %d\n",
                                     page.rowBytes, page.width, page.height);
    const std::span<const std::uint8_t> text(reinterpret_cast<const std::uint8_t*>(info),
                                             static_cast<std::size_t>(length));
    (void)lv::plat::replaceFileAtomically(folder / kImageInfoDump, text, 0600);
}

// When already started, it returns kOk without looking at language; a change of language needs
// ocrEnd first.
short ocrInit(int language)
{
    LibraryState& s = state();
    if ((s.sequence & 1) != 0) {
        return kOk;
    }
    if (!openOcrHub()) {
        return kStartFailed;
    }
    const auto setLang = lv::plat::findFunction<SetLangAndEngineFn>(s.ocrHub, "SetLangAndEngine");
    if (setLang == nullptr) {
        return kStartFailed;
    }
    (void)setLang(language);
    s.ocrMode = language >= kLangEnglish && language <= kLangTurkish ? 1 : 2;
    // Set last, so that a start that failed above leaves the sequence at 0 and the other calls go
    // on refusing.
    s.sequence = 7;
    return kOk;
}

// The library is looked for first, then the sequence is checked, then the pointers; until these
// pass, result is untouched. After kOk the caller releases the result with freeResultData.
short markerOcr2(_P2IIMG* page, int, MARKEROCR_C_INFO, int markerMode, MARKEROCR_OPT options,
                 MarkerOCR_RESULT_DATA* result)
{
    LibraryState& s = state();
    ExecRecogOneAreaFn recognise = nullptr;
    if (openOcrHub()) {
        recognise = lv::plat::findFunction<ExecRecogOneAreaFn>(s.ocrHub, "ExecRecogOneArea");
    }
    if (recognise == nullptr) {
        say("Parameter Error.");
        return kParameter;
    }
    if ((s.sequence & 1) == 0) {
        return kOutOfSequence;
    }
    if (result == nullptr || page == nullptr) {
        say("Parameter Error.");
        return kParameter;
    }
    *result = MarkerOCR_RESULT_DATA{};
    result->rsv[0] = 1;

    // A 24-bit page goes to the recogniser through this copy of its header, with the caller's own
    // pixels; for a 32-bit page dropAlpha replaces the header.
    _P2IIMG page24 = *page;
    std::uint8_t* owned24 = nullptr;
    IDCD_IMAGE image{};
    // Each exit from here on calls this. Both pointers start as null, and free accepts null.
    const auto release = [&] {
        std::free(image.data);
        std::free(owned24);
    };
    if (page->depth == 32) {
        if (!dropAlpha(*page, &page24, &owned24) || !fillIdcd(page24, &image)) {
            release();
            return kOk;
        }
    } else if (!fillIdcd(*page, &image)) {
        release();
        return kOk;
    }
    // Only 24-bit pages pass, and a row must have room for its pixels: a width of 100 needs a bpl
    // of at least 300.
    if (image.data == nullptr || image.width * image.depth / 8 > image.bpl || image.depth != 24 ||
        image.rgbOrder > 1) {
        say("Parameter Error.");
        release();
        return kParameter;
    }
    int rc = searchMarkerAreas(image, markerMode, options.ScannerType, result);
    if (rc == kTooManyColours) {
        say("Too Many Colors.");
    } else if (rc == kTooManyMarkers) {
        say("Too Many Markers.");
    } else if (rc == kOk && result->ColorAreaNum == 0) {
        say("No Marker.");
    }
    // A rejected page leaves nothing for the caller to free.
    if (rc != kOk) {
        (void)freeResultData(result);
        release();
        return static_cast<short>(rc);
    }
    // A page without marker is a success with no areas, and the recogniser is not called.
    if (result->ColorAreaNum == 0) {
        release();
        return kOk;
    }
    // Gap filling is on unless the settings turn it off.
    const bool gapFill = profileInt("MarkerOCR", "MkHokanMode", 1) != 0;
    std::uint8_t mode = 0;
    if (s.ocrMode == 2) {
        mode = 2;
    } else if (s.ocrMode != 1) {
        (void)freeResultData(result);
        release();
        return kOutOfSequence;
    }
    // page24 may point into owned24, so the buffers can be released only after this call.
    rc = recognise(&page24, gapFill, mode, 1, result);
    release();
    if (rc != 0) {
        say("No Recognize Result.");
        (void)freeResultData(result);
        return static_cast<short>(rc);
    }
    // Blank text is reported in a message, but the areas and the text stay in the result and the
    // call succeeds.
    if (blankText(result->RecogResult)) {
        say("No Recognize Result.");
    }
    return kOk;
}

// Pointers and count are cleared after the release, so a second call on the same result finds
// nothing to free and returns kOk.
short freeResultData(MarkerOCR_RESULT_DATA* result)
{
    if (result == nullptr) {
        say("Parameter Error.");
        return kParameter;
    }
    std::free(result->area);
    result->area = nullptr;
    if (result->PicImage != nullptr) {
        // ColorAreaNum is the length of PicImage, which is why it is reset only further down.
        for (int i = 0; i < result->ColorAreaNum; ++i) {
            std::free(result->PicImage[i].data);
        }
        std::free(result->PicImage);
        result->PicImage = nullptr;
    }
    std::free(result->RecogResult);
    result->RecogResult = nullptr;
    result->LayoutStr = nullptr;
    result->ColorAreaNum = 0;
    std::memset(result->rsv, 0, sizeof result->rsv);
    return kOk;
}

// The handle in ocrHub is kept, so a later ocrInit need not open the library again.
short ocrEnd()
{
    LibraryState& s = state();
    if ((s.sequence & 1) == 0) {
        return kOutOfSequence;
    }
    s.sequence = 0;
    s.ocrMode = 0;
    return kOk;
}

// Closing the library and clearing the handle makes the next call open it from the library folder
// then in force.
void resetLibraryStateForTesting()
{
    LibraryState& s = state();
    if (s.ocrHub != nullptr) {
        (void)lv::plat::closeLibrary(s.ocrHub);
    }
    s = LibraryState{};
}

}  // namespace lv::hilite
