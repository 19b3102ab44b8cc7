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
