// The recognizer's work table: the loaded dictionary, its lists, the stage lists, the
// profile buffers of the current character and the state kept from one character to the
// next. It lives in the caller's 12288-byte block; the large buffers hang off it.
#pragma once

#include "MojiPattern.h"

#include "lvonechar/OneChar.h"

#include <cstdint>

namespace lv::onechar {

inline constexpr int kMaxSide = 400;  // characters of 400 pixels or more are rejected
inline constexpr int kMaxDiagonals = 2 * kMaxSide;
inline constexpr int kNormalSide = 54;  // small characters are enlarged to 54 x 54
inline constexpr int kNormalBytesPerRow = 8;
inline constexpr int kNormalBitmapBytes = 512;
inline constexpr int kFinalRoom = 11;
inline constexpr int kMaxCodes = 10;
inline constexpr int kClassCount = 16;
inline constexpr int kInitialBun1Window = 27;

/// Profiles of the character box, filled by make_hist in one pass over the box. Indexes
/// run over the columns (0..w-1), rows (0..h-1) or diagonals of the box.
struct Profiles
{
    std::int32_t colRuns[kMaxSide];
    std::int32_t rowRuns[kMaxSide];
    std::int32_t colBlack[kMaxSide];
    std::int32_t rowBlack[kMaxSide];
    std::int32_t topDepth[kMaxSide];
    std::int32_t bottomDepth[kMaxSide];
    std::int32_t leftDepth[kMaxSide];
    std::int32_t rightDepth[kMaxSide];
    std::int32_t topEdge[3][kMaxSide];     // row where the 1st, 2nd, 3rd run starts; -1 none
    std::int32_t bottomEdge[3][kMaxSide];  // row where the last, 2nd-last, 3rd-last run ends
    std::int32_t leftEdge[3][kMaxSide];
    std::int32_t rightEdge[3][kMaxSide];
    std::int32_t colState[kMaxSide];
    std::int32_t rowQuarter[kMaxSide];
    std::int32_t colQuarter[kMaxSide];
    std::int32_t rowCell[kMaxSide];
    std::int32_t colCell[kMaxSide];
    std::int32_t diagSum[kMaxDiagonals];   // runs along x + y = const, trimmed
    std::int32_t diagDiff[kMaxDiagonals];  // runs along x - y = const, trimmed
    std::int32_t diagSumState[kMaxDiagonals];
    std::int32_t diagDiffState[kMaxDiagonals];
    std::int32_t meshCount[25];  // black pixels per quarter, five to a row
    std::int32_t rowQuarterBound[4];
    std::int32_t colQuarterBound[4];
    std::int32_t w;
    std::int32_t h;
    std::int32_t diagSumLength;
    std::int32_t diagDiffLength;
    std::uint8_t bitmap[kNormalBitmapBytes];  // 64 x 64 bits for enlarged characters
};

/// A box in image pixels, inclusive. Trivial, so that the work table stays a plain record.
struct Box
{
    int x1;
    int y1;
    int x2;
    int y2;
    int width() const { return x2 - x1 + 1; }
    int height() const { return y2 - y1 + 1; }
};

inline constexpr std::uint64_t kStartedMark = 0x4f4e454348415231ULL;

}  // namespace lv::onechar

struct REC_WORKTABLE
{
    std::uint64_t started;  // kStartedMark between rec_pro_start and rec_pro_end

    // dictionary entries and their lists (every list holds listRoom pointers)
    lv::onechar::MOJI_PATTERN* dic;
    std::int32_t dicRoom;
    std::int32_t dicCount;
    std::int32_t listRoom;
    lv::onechar::MOJI_PATTERN** special[3];  // kinds small, flat, tall
    std::int32_t specialCount[3];
    lv::onechar::MOJI_PATTERN** classList[lv::onechar::kClassCount];
    std::int32_t classCount[lv::onechar::kClassCount];
    lv::onechar::MOJI_PATTERN** scratch;
    std::int32_t scratchCount;

    // acceptance bounds of the current character, held to 0..255
    std::uint8_t upper4sdf[16];
    std::uint8_t lower4sdf[16];
    std::uint8_t upperPeri[16];
    std::uint8_t lowerPeri[16];
    std::uint8_t upperMesh[16];
    std::uint8_t lowerMesh[16];

    // stage lists
    lv::onechar::MOJI_PATTERN** stage[3];
    std::int32_t stageCount[3];
    lv::onechar::MOJI_PATTERN** result;
    std::int32_t resultCount;
    lv::onechar::MOJI_PATTERN* finalList[lv::onechar::kFinalRoom];
    std::int32_t finalCount;
    std::int32_t status;
    lv::onechar::MOJI_PATTERN spare[2];  // copies whose code the final judgement changed

    // the current character
    lv::onechar::Box charBox;   // true extent in image pixels
    std::int32_t featureWidth;  // of the image the features were taken from
    std::int32_t featureHeight;
    lv::onechar::Profiles* profiles;

    // the previous character
    std::int32_t prevClass;
    std::uint16_t prevCode;
    std::int16_t prevStatus;

    // the current line
    lv::onechar::Box line;
    std::int32_t lineVertical;
    std::int32_t lineSize;

    // coarse search window and its adaptation
    std::int32_t bun1Window;
    std::int32_t counted;
    std::int32_t countedStatus1;
    std::uint8_t option;  // option byte of the main dictionary
};

static_assert(sizeof(REC_WORKTABLE) <= kRecWorkTableBytes);
static_assert(alignof(REC_WORKTABLE) <= alignof(std::max_align_t));
