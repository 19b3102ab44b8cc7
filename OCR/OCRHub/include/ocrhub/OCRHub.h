// The OCR control library (libOCRHub.so): its exported functions as callers bind them by
// name, the records it shares with the engine wrapper libraries (libFineShim.so,
// libKanjiShim.so, ovocrwrp.so), and its result codes.
//
// Records cross libraries by pointer in the host's layout; every field is named, so they
// hold on 64-bit builds. Lists of files travel as LvUrlList (UTF-8 paths).
#pragma once

#include "lvdudoru/MukiEntries.h"
#include "lvimg/P2IIMG.h"

#include <cstdint>

extern "C" {

// ---- result codes (16-bit values in an int; callers test the low 16 bits) ----
enum OcrHubResult
{
    kOcrOk = 0,
    kOcrProcessFailed = 1,  // a wrapper call or a conversion failed
    kOcrImageUndecodable = 3,
    kOcrNoPageImage = 4,
    kOcrParameter = 6,   // bad argument, or no engine bound for the current language
    kOcrEngineLoad = 7,  // engine library could not be loaded, bound or started
    kOcrEngineEnd = 8,
    kOcrDiskFull = 9,
    kOcrFontMissing = 10,
    kOcrPdfCreate = 11,     // a PDF could not be opened or written, or memory ran out
    kOcrFileTooLarge = 12,  // an input over 1 GiB with its text allowance
    kOcrFileMissing = 13,   // GetMissFilePath names it
    kOcrCopyFailed = 14,    // copying an input after a stop failed
    kOcrFolderMissing = 15,
};

enum OcrLangId
{
    kLangJapanese = 1,
    kLangChineseSimplified = 2,
    kLangChineseTraditional = 3,
    kLangKorean = 4,
    kLangEnglish = 10,
    kLangGerman = 11,
    kLangFrench = 12,
    kLangItalian = 13,
    kLangSpanish = 14,
    kLangPortuguese = 15,
    kLangRussian = 16,
    kLangTurkish = 17,
};

enum OcrEngineId
{
    kEngineNone = 0,
    kEngineKanji = 1,    // libKanjiShim.so
    kEngineFine = 2,     // libFineShim.so
    kEngineOutside = 4,  // ovocrwrp.so
};

struct LvUrlList
{
    int count;
    const char* const* paths;
};

typedef void (*LvAllPageProgressFn)(int file, int page, int pageCount);
typedef void (*LvPageStepProgressFn)(void);

// ---- the exports ----
typedef short (*GetEngineIDInUseFn)(int* mask);
typedef short (*LoadLibraryFn)(int language);
typedef short (*InitEngineFn)(int language);
typedef int (*SetLangAndEngineFn)(int language);
typedef short (*FreeEngineFn)(void);
typedef short (*UnLoadLibraryFn)(void);
typedef short (*SetExecPDFFn)(int run);
typedef const char* (*GetMissFilePathFn)(void);
/// The pages of the last searchable run whose reading was stopped because it ran past the
/// time a page may take (they keep the text read until then, or none): their places among the
/// run's pages, from 1 in the run's order. Returns how many there are and writes the first
/// `capacity` of them to `pages` (null with capacity 0 only counts). Same thread as the run.
typedef int (*GetOverrunPagesFn)(int* pages, int capacity);
/// The pages of the last searchable run whose text could not all be read surely: text that
/// shows on the page (not a photograph's shades) was read so unsurely that it was left out of
/// the text layer. Their places among the run's pages, from 1 in the run's order, as
/// GetOverrunPages gives its pages (a page cut short at its bound is not among them).
typedef int (*GetUnsurePagesFn)(int* pages, int capacity);
/// Rebuilds outputs[i] from the one-page files of inputs[i]; see ExecSearchablePDFWithUrls.
typedef short (*ExecSearchablePDFWithUrlsFn)(const LvUrlList* inputs, int firstPageOnly,
                                             int language, LvAllPageProgressFn allPages,
                                             LvPageStepProgressFn pageStep,
                                             const LvUrlList* pageFiles, int pagesPerFile,
                                             const LvUrlList* outputs);
typedef short (*ExecSearchPDFWithFileURLsFn)(const LvUrlList* sources, int firstPageOnly,
                                             int language, LvAllPageProgressFn allPages,
                                             LvPageStepProgressFn pageStep,
                                             const LvUrlList* destinations, int totalPages,
                                             int firstFile);
typedef int (*ExecMukiLayoutAnalysisFn)(_P2IIMG* page, int unused, int* degrees);

// ---- the page text result ----

/// One recognised character in PDF points (y up from the page's bottom); 32 separates
/// words, 10 ends a line. Allocated one node at a time with malloc; the list belongs to the
/// caller of the recognition.
struct tagPAGEOCRWORDRESULT
{
    int left;
    int top;
    int right;
    int bottom;               // bottom <= top
    std::uint16_t code;       // UTF-16 code unit
    std::uint16_t direction;  // 1 in vertical text
    double fontSize;          // points
    tagPAGEOCRWORDRESULT* next;
};

// ---- the European engine's page result (libFineShim.so) ----
//
// Allocation: the page record and the line arrays with malloc, the region and word arrays
// with new[], word texts with malloc. libOCRHub releases every level.

struct tagOEMOCRWordResults
{
    int left;
    int top;
    int right;
    int bottom;
    std::uint32_t* text;  // code points, 0-terminated
    int reserved1;
    void* reserved2;  // released by the reader when set (malloc)
    int styleFlags;
    int fontSize;  // twentieths of a point
    int confidence;
    int mark;
};

struct tagOEMOCRTextLineResults
{
    int left;
    int top;
    int right;
    int bottom;
    int baseline;
    int wordCount;
    tagOEMOCRWordResults* words;
};

struct tagOEMOCRTextRegionResults
{
    int orientation;  // degrees
    int kind;         // 1
    int left;
    int top;
    int right;
    int bottom;
    int lineCount;
    tagOEMOCRTextLineResults* lines;
};

struct tagOEMOCRPageResult
{
    std::uint8_t reserved[36];
    int regionCount;
    tagOEMOCRTextRegionResults* regions;
};

struct MarkerOCR_RESULT_DATA;

// ---- the Japanese engines' records (libKanjiShim.so, ovocrwrp.so) ----

#pragma pack(push, 2)
/// Header of a device-independent bitmap; palette and rows follow it in the same block.
struct BITMAPINFOHEADER
{
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct tagDomainColor;

/// One character of a Japanese engine's result.
struct tagCharColor
{
    tagDomainColor* region;
    std::uint8_t reserved1[4];
    std::uint16_t vertical;  // 1 in a vertical region
    struct
    {
        std::uint16_t code;  // Shift-JIS; 10 line end, 11 and 12 region ends
        std::uint16_t score;
    } candidates[10];
    std::uint16_t attribute;  // 900 flagged, else 500
    std::uint16_t reserved2;
    std::uint16_t left;
    std::uint16_t top;
    std::uint16_t right;
    std::uint16_t bottom;
    std::uint16_t box2[4];
    std::uint8_t reserved3[64];
    double size;  // character size in pixels
};

struct tagDomainColor
{
    void* reserved1;
    void* reserved2;
    std::uint16_t left;
    std::uint16_t top;
    std::uint16_t right;
    std::uint16_t bottom;
    std::uint8_t direction;  // 0 horizontal, 1 vertical
    std::uint8_t reserved3[3];
    tagCharColor** chars;
    int charCount;  // its end record included
};

/// A rectangle of a Japanese engine's picture, inclusive pixels.
struct XITLOCR_AREA
{
    std::uint16_t left;
    std::uint16_t top;
    std::uint16_t right;
    std::uint16_t bottom;
};

/// The parameter record of one-area recognition, passed by value (five words): the writing
/// direction (0 across, 1 down, 2 from the area's shape), the character-class mask and the
/// option of the outside library; the Japanese engine wrapper reads the direction only.
struct XITLOCR_PARAM
{
    std::uint8_t direction;
    std::uint8_t reserved[3];
    std::uint32_t mask;
    std::uint32_t option;  // its first byte
    std::uint32_t words[2];
};
static_assert(sizeof(XITLOCR_PARAM) == 20);

/// A Japanese engine's page or area result; kept by the wrapper until released.
struct XITLOCR_LAYOUT_STRUCTURE
{
    tagDomainColor* page;
    tagDomainColor** regions;
    int regionCount;
    std::uint8_t reserved1[32];
    tagCharColor** chars;  // every region's characters, end records included
    int charCount;         // the last entry's first code is 0xFFFE
    std::uint8_t reserved2[36];
    BITMAPINFOHEADER* bitmap;  // set by the caller before it reads the result
    tagDomainColor pageRecord;
};

// ---- the wrappers' exports, bound by name ----
typedef int (*AbocrLoadLibraryFn)(void);
typedef int (*AbocrUnLoadLibraryFn)(void);
typedef int (*AbocrPrePareImageFn)(int language);
typedef int (*AbocrExecRecognitionFn)(_P2IIMG* image, int mode, int* degrees,
                                      tagOEMOCRPageResult** result);
typedef int (*AbocrExecRecogOneAreaFn)(_P2IIMG* image, int gapFill, int lineOrientation, int kind,
                                       MarkerOCR_RESULT_DATA* result);
typedef int (*AbocrExitInstanceFn)(void);
/// Optional export of a wrapper: the function its engine's readings ask after each word
/// whether to stop (non-zero: stop; the page then fails); null: they run to their end.
typedef void (*AbocrSetStopQueryFn)(int (*stopRequested)(void));
typedef void (*OrvSetStopQueryFn)(int (*stopRequested)(void));
/// Optional export of a Japanese-side wrapper: the blocks the last page recognition's layout
/// left out because their characters were not read surely enough to be text, as areas of the
/// page bitmap (rows from the top, boxes inclusive). Returns their number and writes the first
/// `capacity` of them to `areas`; a wrapper without it leaves nothing out, or tells nothing.
typedef int (*OrvGetLeftOutTextFn)(XITLOCR_AREA* areas, int capacity);

typedef int (*OrvExecBinarizeFn)(void* image, void* out);
typedef int (*OrvFreeBinarizeFn)(void* out);
typedef int (*OrvInitInstanceFn)(int language);
/// Optional export of a Japanese-side wrapper: the language read from now on, as a Windows
/// language identifier (1041, 2052, 1028, 1042).
typedef int (*OrvSetLanguageFn)(int language);
typedef int (*OrvExitInstanceFn)(void);
typedef int (*OrvExecRecognitionFn)(BITMAPINFOHEADER* bitmap, XITLOCR_LAYOUT_STRUCTURE** layout,
                                    int reserved);
typedef int (*OrvFreeRecogResultFn)(XITLOCR_LAYOUT_STRUCTURE* layout);
/// The character picture and parameters travel by value as the orientation engine hands them.
typedef int (*OrvExecRecogOneCharFn)(MUKI_CHAR_IMAGE image, MUKI_CHAR_PARAM param,
                                     MUKI_SPACE_SIZE* area, tagCharColor* out);
typedef int (*OrvExecRecogOneAreaFn)(BITMAPINFOHEADER* bitmap, XITLOCR_LAYOUT_STRUCTURE** layout,
                                     XITLOCR_AREA* area, long reserved, XITLOCR_PARAM param);
typedef int (*OrvUnLoadLibraryFn)(void);
typedef int (*OrvLoadLibraryFn)(void);
}
