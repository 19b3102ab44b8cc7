// The Japanese engine wrapper (libKanjiShim.so): binds the fourteen functions of
// Lib/libglyphmgr.so, keeps one recognizer for the process, and turns its regions and
// characters into XITLOCR_LAYOUT_STRUCTURE results. One caller at a time.
#pragma once

#include <cstdint>

#include "ocrhub/OCRHub.h"

namespace lv::kanji {

inline constexpr int kOther = 0x20000;
inline constexpr int kStartOrMemory = 0x20001;
inline constexpr int kNullArgument = 0x20002;
inline constexpr int kSelectAreaNotOffered = 0x20003;
inline constexpr int kLanguage5 = 0x20005;
inline constexpr int kLanguage6 = 0x20006;
inline constexpr int kEmptyImage = 0x20008;
inline constexpr int kBadArea = 0x20009;
inline constexpr int kNotLoaded = 0x2000E;
inline constexpr int kNoRecognizer = 0x10001;
inline constexpr int kNoCharacters = 8;
inline constexpr int kPageTooLarge = 0xFFFF;

// the records shared with the OCR control library
using ::XITLOCR_AREA;
using ::XITLOCR_PARAM;

/// dpi of a bitmap header: (y pixels per metre x 254 + 5000) / 10000.
int resolutionOf(const BITMAPINFOHEADER& header);

int orvLoadLibrary();
int orvUnLoadLibrary();
int orvInitInstance(int language);
/// The language read from now on (Windows language identifier: 1041 Japanese, 2052
/// simplified Chinese, 1028 traditional Chinese, 1042 Korean); 0, or 0x20006 for a language
/// the engine library does not read. Kept over a reload of the library.
int orvSetLanguage(int languageId);
int orvExitInstance();
/// What the engine library's readings ask after each word whether to stop (null: never),
/// kept over a reload of the library.
void orvSetStopQuery(int (*stopRequested)(void));
int orvExecRecognition(BITMAPINFOHEADER* bitmap, XITLOCR_LAYOUT_STRUCTURE** out);
int orvExecRecogSlctArea(BITMAPINFOHEADER* bitmap, XITLOCR_LAYOUT_STRUCTURE** out,
                         const XITLOCR_AREA* area);
int orvExecRecogOneArea(BITMAPINFOHEADER* bitmap, XITLOCR_LAYOUT_STRUCTURE** out,
                        const XITLOCR_AREA* area, XITLOCR_PARAM param);
int orvFreeRecogResult(XITLOCR_LAYOUT_STRUCTURE* result);
/// The blocks the last page recognition's layout left out because their characters were not
/// read surely enough to be text, as areas of its bitmap (rows from the top): their number,
/// the first `capacity` written to `areas`. None where the engine library tells none.
int orvGetLeftOutText(XITLOCR_AREA* areas, int capacity);
int orvExecRecogOneChar(MUKI_CHAR_IMAGE image, MUKI_CHAR_PARAM param, MUKI_SPACE_SIZE* area,
                        tagCharColor* out);

}  // namespace lv::kanji
