// The Japanese recognition library (Lib/libglyphmgr.so) as libKanjiShim drives it: fourteen
// plain functions bound by name, and IDRSetLanguage, IDRSetStopQuery and IDRGetLeftOutText,
// bound when present. The library reads Japanese with Tesseract (horizontal and vertical
// models), or simplified Chinese, traditional Chinese or Korean when asked; codes are in the
// language's Windows code page (932 Japanese, 936 simplified Chinese, 950 traditional Chinese,
// 949 Korean).
//
// Every function returns 0 or a code: 1 out of memory, 2 not started or no image, 3 bad
// rectangle, 514 nothing readable in the rectangle, 512 or 513 language data missing.
// One caller at a time.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr int kIdrMemory = 1;
inline constexpr int kIdrNotStarted = 2;
inline constexpr int kIdrBadRect = 3;
inline constexpr int kIdrNothing = 514;
inline constexpr int kIdrNoDictionary = 512;

enum IdrRegionKind
{
    IDR_HORIZONTAL_TEXT = 0,
    IDR_VERTICAL_TEXT = 1,
    IDR_PICTURE = 2,
    IDR_TABLE_REGION = 3,
};

struct IDR_REGION
{
    int kind;
    int x;
    int y;
    int width;
    int height;
};

struct IDR_CANDIDATE
{
    std::uint16_t code;   // Shift-JIS; 10 ends a line; 0 ends the list
    std::uint16_t score;  // distance: smaller is surer
};

struct IDR_CHAR
{
    int x;
    int y;
    int width;
    int height;
    IDR_CANDIDATE candidates[10];
    int attribute;  // negative when the reading is doubtful
};

struct IDR_CELL
{
    int x;  // relative to the table's origin
    int y;
    int width;
    int height;
    int hasContent;
};

struct IDR_TABLE
{
    int x;
    int y;
    int rows;
    int cellsPerRow;
    IDR_CELL* cells;  // rows x cellsPerRow
};

/// The image: a device-independent bitmap (header, palette, rows bottom-up) of 1, 8 or 24
/// bits, held by the caller while attached; null detaches.
struct IDR_BITMAPINFOHEADER;

typedef int (*IDRInitJCharRecogFn)(int mode);
typedef int (*IDRInitJPostProcFn)(void);
typedef int (*IDRSetPostProcModeFn)(int mode);
typedef int (*IDRTerminateJPostProcFn)(void);
typedef int (*IDRTerminateJCharRecogFn)(void);
typedef int (*IDRSetOriginalImageFn)(const void* bitmapInfo, int xDpi, int yDpi);
typedef int (*IDRColorLayoutRecogFn)(int x, int y, int width, int height, IDR_REGION** regions,
                                     int* count);
typedef int (*IDRFreeRegionInfFn)(IDR_REGION* regions);
/// Characters of one text region; call until *status is -1 (each call hands a new list).
typedef int (*IDRColorPartCharRecogFn)(int mode, int x, int y, int width, int height, int vertical,
                                       int* status, IDR_CHAR** chars, int* count);
typedef int (*IDRFreeCandInfFn)(IDR_CHAR* chars);
typedef int (*IDRColorTableStructureRecogFn)(int x, int y, int width, int height,
                                             IDR_TABLE** table);
typedef int (*IDRFreeTableInfFn)(IDR_TABLE* table);
typedef int (*IDRColorCellCharRecogFn)(const IDR_TABLE* table, const IDR_CELL* cell, int vertical,
                                       IDR_CHAR** chars, int* count);
/// Up to ten candidates for the character in the rectangle, into *out.
typedef int (*IDRColorRecogOneCharFn)(int x, int y, int width, int height, IDR_CHAR* out);
/// The language read from now on, by Windows language identifier: 1041 Japanese (the
/// default), 2052 simplified Chinese, 1028 traditional Chinese, 1042 Korean; 513 for any other.
typedef int (*IDRSetLanguageFn)(int languageId);
/// Optional: the function a reading asks after each word whether to stop (non-zero: stop, the
/// reading then finds nothing); null: readings run to their end.
typedef void (*IDRSetStopQueryFn)(int (*stopRequested)(void));
/// Optional: the blocks the last layout (IDRColorLayoutRecog) left out of its regions because
/// their characters were not read surely enough to be text (a photograph's shades read as
/// characters, or text the reader could not read), in the caller's pixels; freed with
/// IDRFreeRegionInf. A library without it leaves nothing out, or tells nothing of it.
typedef int (*IDRGetLeftOutTextFn)(IDR_REGION** regions, int* count);
}
