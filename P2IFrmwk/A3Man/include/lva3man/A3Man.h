// The older carrier-sheet routine: a plug-in-style factory and interface whose services tell
// whether a page image shows the carrier sheet's band of marks, and unite the front and back
// of a large sheet folded once (B4, 11 x 17 inch or A3) into one page.
//
// Identity: plug-in type DC5B8432-68E7-11D8-93E0-000A95D8241A, factory
// 26438324-68E8-11D8-A80C-000A95D8241A, interface 1EAF025C-68E8-11D8-99E6-000A95D8241A
// (besides the base interface). One page at a time.
#pragma once

#include "lvcore/A3AttachInterface.h"
#include "lvcore/LVIMG.h"
#include "lvimg/P2IIMG.h"

#include <cstdint>
#include <vector>

class CABitmap;

namespace lv::a3man {

inline constexpr CFUUIDBytes kA3ManPlugInType = {{0xDC, 0x5B, 0x84, 0x32, 0x68, 0xE7, 0x11, 0xD8,
                                                  0x93, 0xE0, 0x00, 0x0A, 0x95, 0xD8, 0x24, 0x1A}};
inline constexpr CFUUIDBytes kA3ManFactory = {{0x26, 0x43, 0x83, 0x24, 0x68, 0xE8, 0x11, 0xD8, 0xA8,
                                               0x0C, 0x00, 0x0A, 0x95, 0xD8, 0x24, 0x1A}};
inline constexpr CFUUIDBytes kA3ManInterface = {{0x1E, 0xAF, 0x02, 0x5C, 0x68, 0xE8, 0x11, 0xD8,
                                                 0x99, 0xE6, 0x00, 0x0A, 0x95, 0xD8, 0x24, 0x1A}};

/// The interface's function table, in slot order.
struct A3ManInterface
{
    void* _reserved;
    std::int32_t (*QueryInterface)(void* self, CFUUIDBytes iid, void** out);
    std::uint32_t (*AddRef)(void* self);
    std::uint32_t (*Release)(void* self);
    bool (*QDIsCarrierSheet)(LVIMG* page, ImageDescription** desc);
    std::int32_t (*QDUniteImages)(LVIMG** out, LVIMG* frontPage, ImageDescription** frontDesc,
                                  LVIMG* backPage, ImageDescription** backDesc);
};

/// Results of QDUniteImages besides 0 and the placement's own codes (-3 the marks could not be
/// labelled, -4 the skew could not be measured).
inline constexpr std::int32_t kUniteBadArguments = -50;
inline constexpr std::int32_t kUniteNoMemory = -4960;

/// A paper, or its half sheet, in millimetres.
struct PaperInf
{
    double width;
    double height;
};

/// One face and what was found on it. Corners are x then y: top-left, bottom-left,
/// top-right, bottom-right, in the straightened bitmap's pixels.
struct myUniteImage
{
    CABitmap* bitmap;  // owned: the binarised, straightened face
    std::int32_t baseX;
    std::int32_t baseY;
    std::int32_t side;  // 1: the fold's base line lies at the right edge
    std::int32_t corners[8];
    std::int32_t resolution;  // dpi
    std::int32_t paperIndex;
    double skew;  // degrees
};

/// A new instance (one reference) for the plug-in type, null for any other.
void* A3ManFactory(void* allocator, const CFUUIDBytes* type);
/// Instances alive (the factory's instance records).
int liveInstances();

/// Loads the parameters and tests the page (8 or 32 bits) for the band of marks.
bool QDIsCarrierSheet(LVIMG* page, ImageDescription** desc);

/// The mark test: 1 the band of marks is there, 0 not, -2 out of memory.
int p2iunite_isCarrierSheet(const _P2IIMG* view);

/// Loads the parameters and unites the two faces (8, 32 or 40 bits) into a new 32-bit page
/// (*out, the caller disposes of it) whose size goes into the back description. 0;
/// kUniteBadArguments; kUniteNoMemory; -3 or -4 from the placement (no page then).
std::int32_t QDUniteImages(LVIMG** out, LVIMG* frontPage, ImageDescription** frontDesc,
                           LVIMG* backPage, ImageDescription** backDesc);

/// Clears the record and gives it an empty bitmap (null when memory runs out).
void initUniteImage(myUniteImage* face);
/// Allocates the face's bitmap: 1 bit filled with 0 (white), 32 bits with 255 (white),
/// other depths with 0. 0, or -2 (no bitmap, bad size or depth, no memory).
int allocUniteImage(myUniteImage* face, int width, int height, int depth);
/// Deletes the bitmap (and the pixels it owns).
void freeUniteImage(myUniteImage* face);
/// `out` borrows the view's pixels (nothing is copied) with its geometry and resolutions.
void change2CABitmap(const _P2IIMG* view, CABitmap* out);
/// Puts the rows of the two faces' bitmaps side by side into *out (the first face at the left
/// when its side flag is 1, else at the right), as high as the lower one; both 32-bit or both
/// 8-bit. 0; -1 for missing faces or other depths; -2 out of memory.
int uniteImages(CABitmap* out, const myUniteImage* first, const myUniteImage* second);
/// Places nothing: -1.
int calcBLInsideCoor(myUniteImage* face);
/// The half sheets of the papers (short side, long side): (long side x 0.5, short side).
std::vector<PaperInf> reCalcPaperArr(const PaperInf* papers, int count);
/// Places the half sheet on one face (the halves of reCalcPaperArr). 0; -2 out of memory;
/// -3 the marks could not be labelled; -4 the skew could not be measured.
int calcPaperSize(myUniteImage* result, const _P2IIMG* face, const PaperInf* halves, int count,
                  int languageId);
/// Places both faces, agrees on one paper and makes the united 32-bit page. 0, -1 for bad
/// arguments, -2 out of memory, or an error of calcPaperSize.
int p2iunite_uniteFaceBack(LVIMG** out, ImageDescription* desc, const _P2IIMG* front,
                           const _P2IIMG* back, const PaperInf* papers, int count, int languageId);
/// 1033 when the user's language is US English (or the system's own, unset or C locale),
/// else 0: from LC_ALL, LC_MESSAGES or LANG, the first that is set.
int userDefaultLangId();

}  // namespace lv::a3man
