// Area recognition with the Japanese engines (the Kanji wrapper, or the outside library):
// every marked area of a page is cut out, widened to whole characters, made black-and-white
// and read; the characters inside the area make one text per area, each closed by 0xFFFE.
#pragma once

#include "lvimg/P2IIMG.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "ocrhub/MarkerRecords.h"
#include "ocrhub/OCRHub.h"

namespace lv::ocr {

// Codes of the area engine.
inline constexpr int kAreaMemory = 0x10001;
inline constexpr int kAreaEngineMemory = 0x20001;
inline constexpr int kAreaParameter = 0x20002;
inline constexpr int kAreaRecognitionFailed = 1008;
inline constexpr int kAreaCopyMemory = 2001;
inline constexpr int kAreaEmptyCut = 3001;
inline constexpr int kAreaUnsupported = 4001;
inline constexpr int kAreaDepth = 0x60008;

/// A device-independent bitmap in one malloc'ed block: header, palette, bottom-up rows.
struct DibFree
{
    void operator()(BITMAPINFOHEADER* dib) const { std::free(dib); }
};
using DibPtr = std::unique_ptr<BITMAPINFOHEADER, DibFree>;

/// Bytes per DIB row of the given width and depth (a multiple of 4).
int dibStride(int width, int bits);
/// The first pixel row in memory (the bottom row) of a DIB.
std::uint8_t* dibRows(BITMAPINFOHEADER* dib);
/// dpi of a DIB: pixels per metre x 254 / 10000, rounded.
int dibResolution(const BITMAPINFOHEADER& dib);

/// The record's rows as a bottom-up DIB (format 1 only, copy 0 only); RGB pixels become
/// B,G,R and 1-bit pixels black = 1. 0, 4001, 3001 or 0x10001.
int ConvertIDCDtoDIB(const IDCD_IMAGE* image, short copy, DibPtr& out, short format);
/// A top-down copy of the DIB's rows (format 0); out->data malloc'ed. 0, 4001 or 2001.
int ConvertDIBtoIDCD(const BITMAPINFOHEADER* dib, short copy, IDCD_IMAGE* out, short format);

/// Copies `box` (bottom-up row numbers of the DIB, clamped to it). 0, 3001 empty,
/// 0x60008 depth, 0x10001 memory.
int CutDIB(const XITLOCR_AREA& box, const BITMAPINFOHEADER* source, DibPtr& out);

/// The 24-bit image's strongest channel binarised with Otsu's threshold (dark = set bits):
/// out->data malloc'ed. The outside engine's form doubles pages below 220 dpi first. 0 or -2.
int pv_ColorToMono(const _P2IIMG* in, _P2IIMG* out);
int pv_ColorToMono_ORVEngine(const _P2IIMG* in, _P2IIMG* out);

/// Clears everything of a 1-bit DIB outside the union box of the characters that meet
/// `area` (top-down pixels). 1 done, 0 when labelling failed.
int ClearBlocksLine(BITMAPINFOHEADER* dib, const XITLOCR_AREA& area);

/// Whether the boxes meet.
bool IsCrossArea(const XITLOCR_AREA& a, const XITLOCR_AREA& b);

/// The recognition object of one area call: engine 1 or 4, bound Japanese side.
class COcrEngine
{
public:
    explicit COcrEngine(int engine);
    virtual ~COcrEngine();
    COcrEngine(const COcrEngine&) = delete;
    COcrEngine& operator=(const COcrEngine&) = delete;

    /// Reads every area of `areas` from the bottom-up DIB; the result string gets one text
    /// per area closed by 0xFFFE, also when the loop stopped early. 0 or the first failure.
    int RecognizeBlocks(BITMAPINFOHEADER* image, bool gapFill, std::uint8_t lineOrientation,
                        std::uint16_t kind, const MarkerOCR_RESULT_DATA* areas);
    std::size_t GetRecogResultLength() const { return m_result.size(); }
    const std::wstring& result() const { return m_result; }

    /// The cut of `area` (top-down pixels of `source`), widened by `margin` across touching
    /// characters to the white gap beyond; *cutBox gets the box cut. 0 or a code.
    int GetCutDIB(const XITLOCR_AREA& area, const BITMAPINFOHEADER* source, int margin,
                  XITLOCR_AREA* cutBox, DibPtr& out);
    /// Replaces a colour or gray DIB by its black-and-white form. 0, 2, 0x10001, 0x10003.
    int DoBinarizeBitMAP(DibPtr& dib);

    /// Appends one engine character (Shift-JIS code) whose box is `box`.
    void SetCandidate(const XITLOCR_AREA& area, const XITLOCR_AREA& box, std::uint16_t code);
    /// Appends the characters of every region of the layout that lie in `area`.
    void SetRecogResult(const XITLOCR_AREA& area, const XITLOCR_LAYOUT_STRUCTURE* layout);

private:
    void release(DibPtr& cut, int* code);

    int m_engine;
    bool m_replaceUnknown = true;
    wchar_t m_replacement = L'?';
    bool m_formatResult = true;
    bool m_keepControlCodes = true;
    int m_asciiMode;
    std::uint16_t m_language = 1041;
    std::wstring m_result;
};

/// The area service for engines 1 and 4: result->RecogResult gets the texts (malloc'ed,
/// 0-terminated). 0 or an engine code.
int KNJR_ExecRecogOneArea(_P2IIMG* image, bool gapFill, std::uint8_t lineOrientation, short kind,
                          MarkerOCR_RESULT_DATA* result);

}  // namespace lv::ocr
