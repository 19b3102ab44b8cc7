// The records of marker OCR that cross the recognition libraries and the scan job: the
// wrappers' image record, one marked area, the marker colour and options, and the result of
// one marker OCR call. Plain structures in the host's layout; every field is named.
#pragma once

#include <cstdint>

extern "C" {

/// Image record of the wrappers and the marker OCR library. Owns no memory: whoever fills
/// `data` releases it.
struct IDCD_IMAGE
{
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t bpl;  // bytes per row
    std::uint8_t rsv1[2];
    std::uint8_t* data;  // top row first; 24-bit pixels 3 bytes, 1-bit most significant first
    std::uint32_t hDATA;
    std::uint16_t dpi;
    std::uint16_t rsv2;
    std::uint32_t length;   // bpl x height
    std::uint8_t depth;     // 1, 8 or 24
    std::uint8_t rgbOrder;  // 24-bit: 0 blue, green, red; 1 red, green, blue
    std::uint8_t bwBlack;   // 1-bit: 1 a set bit is black, 0 a clear bit is black
    std::uint8_t rsv3[5];
    void* rgbpallet;
};

/// One marker colour.
struct MARKEROCR_C_INFO
{
    std::uint8_t R;
    std::uint8_t G;
    std::uint8_t B;
};

struct MARKEROCR_OPT
{
    int ScannerType;  // 0, 1 or 0x1000
    int Reserved1;
    int Reserved2;
};

/// One marked area, an inclusive rectangle of the page image.
struct MARKEROCR_C_AREA
{
    std::uint16_t st_x;
    std::uint16_t ed_x;
    std::uint16_t st_y;
    std::uint16_t ed_y;
    std::uint8_t R;
    std::uint8_t G;
    std::uint8_t B;
    std::uint8_t pad;
    std::uint16_t hit_color_index;
};
static_assert(sizeof(MARKEROCR_C_AREA) == 14);

/// Result of one marker OCR call, owned by its caller and emptied by orvmkocr_FreeResultData.
/// RecogResult: each area's text (10 ends a line, 32 separates words) closed by 0xFFFE, in
/// the order of the area list, then 0; malloc'ed by the library that recognised the areas.
struct MarkerOCR_RESULT_DATA
{
    int ColorAreaNum;
    MARKEROCR_C_AREA* area;  // ColorAreaNum entries, malloc
    IDCD_IMAGE* PicImage;    // not filled by the marker OCR call
    std::uint32_t* RecogResult;
    void* LayoutStr;  // not used
    int Reserved;
    std::uint8_t rsv[8];  // rsv[0] 1 once the marker OCR call accepted the record
};
}
