// Working records of the carrier-sheet uniting: one face image and the measurements of one
// face. The uniting fills them; the diagnostics print them.
#pragma once

#include "lvimg/CABitmap.h"

#include <cstdint>

namespace lv::p2i {

/// Number of formal paper sizes.
inline constexpr int kFormalPaperCount = 25;

/// A point in dots.
struct Coor
{
    std::int32_t x = 0;
    std::int32_t y = 0;
};

/// The rectangle one formal size covers on a face.
struct CornerCoors
{
    Coor upperLeft;
    Coor upperRight;
    Coor lowerLeft;
    Coor lowerRight;
};

/// One face image being worked on. deleteFlag 1: freeing releases the bitmap.
struct p2iunite_Image
{
    CABitmap* image = nullptr;
    std::int32_t side = 0;  // 1 front, 2 back, 0 not set
    std::int32_t deleteFlag = 1;
};

/// The measurements of one face.
struct p2iunite_ImageControlInf
{
    double carrierSheetSkew = 0;  // degrees
    double contentSkew = 0;       // degrees
    std::int32_t kindOfProc = 0;  // 1 simplex, 2 front/back uniting, 3 no back face
    Coor basePoint;
    std::int32_t basePointPos = 0;  // 1 line at the left, 2 at the right
    std::int32_t paperHeightMaxCoor = 0;
    CornerCoors* cornerCoors = nullptr;         // kFormalPaperCount records
    std::int32_t* contentPutinPaper = nullptr;  // kFormalPaperCount entries
    std::int32_t foundShadow = 0;
    std::int32_t shadowUpperCoorY = 0;
    std::int32_t hasContent = 0;
    std::int32_t pastePosition = 0;
    std::int32_t copyOffsetY = 0;
};

}  // namespace lv::p2i

namespace lv::p2i {

/// One formal paper size. state: 0 never chosen automatically, 1 the size the user fixed, 2 a
/// candidate for one-sided pages, 3 a candidate for joined front/back pages.
struct p2iunite_FormalPaperInf
{
    double width = 0;   // millimetres
    double height = 0;  // millimetres
    std::int32_t sizeCode = 0;
    std::int32_t state = 0;
};

/// Size code: choose automatically.
inline constexpr int kSizeCodeAuto = 99;
/// Size code: the page takes the size of its content (one-sided pages only).
inline constexpr int kSizeCodeContent = 100;
/// What callers preset the chosen size to before calcFittestPaperSize.
inline constexpr int kNoFittingSize = -99;
/// US English: the 279.4 x 432 and letter sizes take the place of A3 and A4.
inline constexpr unsigned short kLanguageUsEnglish = 1033;

/// L millimetres in dots at res dots per inch, truncated toward zero.
inline int mmDots(double mm, int res) { return static_cast<int>(mm * res / 25.4); }

}  // namespace lv::p2i
