// Area recognition with the Japanese engines (the Kanji wrapper, or the outside library):
// every marked area of a page is cut out, widened to whole characters, made black-and-white
// and read; the characters inside the area make one text per area, each closed by 0xFFFE.
#pragma once

#include "lvimg/P2IIMG.h"
#include "lvimg/lbl.h"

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
inline constexpr int kAreaInitialize = 0x20000;
inline constexpr int kAreaLabelOverflow = 0x20003;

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

/// Labels the black components of the inclusive rectangle (x1, y1) - (x2, y2) of 1-bit
/// top-down pixels (a set bit is black) into *labels, released with Freelabel. 0; 0x10001
/// when the labelling failed (nothing stays allocated); kAreaLabelOverflow for any other
/// result of the labelling.
int Getlabel(const std::uint8_t* pixels, int width, int height, int bytesPerRow, int x1, int y1,
             int x2, int y2, LBL_DATA* labels);
void Freelabel(LBL_DATA* labels);

/// Whether the double-byte code lies in the valid range of the language's code page (1028,
/// 1041, 1042 or 2052); false for any other language.
bool MultiByteLocaleArea(std::uint16_t language, std::uint16_t code);

/// Whether the boxes meet.
bool IsCrossArea(const XITLOCR_AREA& a, const XITLOCR_AREA& b);

/// A bitmap described for the engine's page calls: the record's own size, the bitmap, its
/// resolution, the area read (or the whole bitmap) and two parameters handed on.
struct XITL_OCR_BITMAP
{
    std::uint32_t size;
    BITMAPINFOHEADER* bitmap;
    std::int32_t resolution;  // dpi
    XITLOCR_AREA area;
    std::int32_t parameters[2];
};

/// The recognition object of one area call: engine 1 or 4, bound Japanese side.
class COcrEngine
{
public:
    explicit COcrEngine(int engine);
    virtual ~COcrEngine();
    COcrEngine(const COcrEngine&) = delete;
    COcrEngine& operator=(const COcrEngine&) = delete;

    /// Nothing to set up: kAreaInitialize.
    virtual int Initialize();

    /// Reads every area of `areas` from the bottom-up DIB; the result string gets one text
    /// per area closed by 0xFFFE, also when the loop stopped early. 0 or the first failure.
    int RecognizeBlocks(BITMAPINFOHEADER* image, bool gapFill, std::uint8_t lineOrientation,
                        std::uint16_t kind, const MarkerOCR_RESULT_DATA* areas);
    std::size_t GetRecogResultLength() const { return m_result.size(); }
    /// Copies the result string (GetRecogResultLength characters, no terminator) to out.
    void GetRecogResult(wchar_t* out) const;
    const std::wstring& result() const { return m_result; }

    /// RecognizeBlocks over one area covering the whole bitmap; the text has no end mark.
    /// 0 also after a warning of the engine, else its code.
    int RecognizeBlocksRetry(BITMAPINFOHEADER* image, bool gapFill, std::uint8_t lineOrientation,
                             std::uint16_t kind);
    /// Cuts every area of the record and appends only its end mark: one 0xFFFE per area,
    /// also after a failed cut. 0 or the first cut's failure.
    int RecognizeSelectArea(BITMAPINFOHEADER* image, const MarkerOCR_RESULT_DATA* areas);

    /// The cut of `area` (top-down pixels of `source`), widened by `margin` across touching
    /// characters to the white gap beyond; *cutBox gets the box cut. 0 or a code.
    int GetCutDIB(const XITLOCR_AREA& area, const BITMAPINFOHEADER* source, int margin,
                  XITLOCR_AREA* cutBox, DibPtr& out);
    /// Replaces a colour or gray DIB by its black-and-white form. 0, 2, 0x10001, 0x10003.
    int DoBinarizeBitMAP(DibPtr& dib);
    /// The work of DoBinarizeBitMAP: bitmap -> top-down record -> page view -> black and
    /// white (this engine's form) -> record -> new bottom-up bitmap. 0, 0x10001, 0x10003.
    int ConverColorBITMAPINFO2MonoBITMAPINFO(DibPtr& dib);

    /// Copies of the image records (pixels malloc'ed): a record's rgbOrder 1 is a view's
    /// colour order 0 and back; the view's valid area is the whole image and both its
    /// resolutions the record's. 0; kAreaParameter for a null argument; kAreaMemory (out->data
    /// stays null).
    int IDCDIMAGE2P2IIMG(const IDCD_IMAGE* source, _P2IIMG* out);
    int P2IIMG2IDCDIMAGE(const _P2IIMG* source, IDCD_IMAGE* out);

    /// Describes the bitmap for the engine: the area given, or the whole bitmap. 0, or
    /// kAreaParameter for a null bitmap or out.
    int GetXitl_OCR_Bitmap(BITMAPINFOHEADER* bitmap, const XITLOCR_AREA* area, int parameter1,
                           int parameter2, XITL_OCR_BITMAP* out) const;
    /// The engines' own parameters are set by the wrappers; nothing to make here.
    void CreateRecogParam();
    void SetEngineHandle(void* handle) { m_engineHandle = handle; }
    void SetEnginePath(const std::string& path) { m_enginePath = path; }
    /// The code page selector of the candidate checks (1041).
    std::uint16_t GetLangId() const { return m_language; }

    /// Appends one engine character (Shift-JIS code) whose box is `box`.
    void SetCandidate(const XITLOCR_AREA& area, const XITLOCR_AREA& box, std::uint16_t code);
    /// Appends the characters of every region of the layout that lie in `area`.
    void SetRecogResult(const XITLOCR_AREA& area, const XITLOCR_LAYOUT_STRUCTURE* layout);
    /// Appends the characters of one region that lie in `area`.
    void SetTextDomain(const XITLOCR_AREA& area, const tagDomainColor* region);
    /// The same for a region handed over by itself.
    void SetDomain(const XITLOCR_AREA& area, const tagDomainColor* region);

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
    std::string m_enginePath;        // kept for the caller; not read here
    void* m_engineHandle = nullptr;  // likewise
};

/// The area service for engines 1 and 4: result->RecogResult gets the texts (malloc'ed,
/// 0-terminated). 0 or an engine code.
int KNJR_ExecRecogOneArea(_P2IIMG* image, bool gapFill, std::uint8_t lineOrientation, short kind,
                          MarkerOCR_RESULT_DATA* result);

}  // namespace lv::ocr
