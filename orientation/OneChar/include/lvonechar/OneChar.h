// Single-character recognizer of the orientation engine: loads the character dictionaries
// into a work table, takes the text line a character belongs to, and recognises one
// character of a 1-bit image as up to ten candidate codes with an agreement status and a
// confidence distance.
//
// Codes are 16-bit Shift-JIS values (JIS X 0208) as numbers, lead byte in the high half
// ('あ' is 0x82A0); 0 means no character.
//
// Calling order: rec_pro_start once; then for every character rec_strinf_set for its line
// and rec_pro_onechar; finally rec_pro_end. Nothing here throws, and nothing allocates after
// rec_pro_start. A work table belongs to one caller at a time (it is not locked).
#pragma once

#include "lvplat/Errors.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

/// The recognizer's state. It lives in memory the caller provides: kRecWorkTableBytes bytes,
/// aligned as malloc aligns, from before rec_pro_start until after rec_pro_end.
struct REC_WORKTABLE;

/// Size of the block a caller provides for one work table.
inline constexpr std::size_t kRecWorkTableBytes = 12288;

/// Kind bits of the kind mask (one per character class of the dictionary).
inline constexpr std::int32_t kRecKindKatakana = 1;
inline constexpr std::int32_t kRecKindUpperLatin = 2;
inline constexpr std::int32_t kRecKindDigit = 4;
inline constexpr std::int32_t kRecKindSymbol = 8;
inline constexpr std::int32_t kRecKindHiragana = 16;
inline constexpr std::int32_t kRecKindLowerLatin = 32;
inline constexpr std::int32_t kRecKindKanji = 256;
inline constexpr std::int32_t kRecKindKanji2 = 512;
inline constexpr std::int32_t kRecKindOther = 1024;
/// Every kind (0x73F).
inline constexpr std::int32_t kRecKindAll = 1855;

namespace lv::onechar {

inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kBadArgument = -1;
inline constexpr std::int32_t kMainDictionaryNotOpened = -12;
inline constexpr std::int32_t kOutOfMemory = -21;
inline constexpr std::int32_t kDictionaryNotValid = -32;

inline constexpr ErrorInfo kErrors[] = {
    {kOk, "ok", ""},
    {kBadArgument, "bad argument", "null pointer, box outside the image, or table not started"},
    {kMainDictionaryNotOpened, "main dictionary not opened", "The main dictionary cannot be read."},
    {kOutOfMemory, "out of memory", ""},
    {kDictionaryNotValid, "dictionary not valid", "A dictionary header is not valid."},
};
static_assert(codesAreUnique(kErrors));

/// File name of the main dictionary among the main bundle's resources.
inline constexpr const char* kMainDictionaryName = "OneChar.dic";
/// <main bundle>/Contents/Resources/OneChar.dic, where the build installs it.
std::filesystem::path mainDictionaryPath();

}  // namespace lv::onechar

/// Loads the main dictionary (mainDic) and, when userDic names a readable file, the user
/// dictionary into wt, and builds its lists; `unused` is not read. Returns 0; -12 the main
/// file cannot be opened; -32 a header is missing or its validity word is 0; -21 out of
/// memory; -1 a null mainDic or wt. On failure every buffer is released again. A table that
/// was started before is released first.
[[nodiscard]] std::int32_t rec_pro_start(const char* mainDic, std::int32_t unused,
                                         const char* userDic, REC_WORKTABLE* wt);

/// Announces the text line of the next characters: box in image pixels (inclusive),
/// vertical 0 for a horizontal line. Adapts the coarse search window to how often the last
/// characters were recognised unanimously. Returns 0 (-1 for a table not started).
std::int32_t rec_strinf_set(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                            std::int32_t vertical, REC_WORKTABLE* wt);

/// Recognises the character inside the box (x1, y1)-(x2, y2), inclusive, of a 1-bit image
/// (most significant bit leftmost, a set bit black, bytesPerRow bytes a row; the box must lie
/// inside the image). kindMask restricts the candidates to its kind bits (kRecKindAll: all);
/// userDictionary 0 leaves out the user dictionary's entries.
///
/// Outputs, always written: codes[0..9] (best first, the unused ones 0), count 0-10, status
/// 1 unanimous (or rejected, then count 0), 2 the outline comparison agrees, 3 no agreement,
/// 4 the difference re-ranking agrees; distance 0-32000, smaller is more certain, 0 with
/// count 0. A box without a black pixel that has a black neighbour, or whose ink is more
/// than 399 pixels wide or tall, is rejected.
///
/// Returns 0; -1 for a null pointer, a box outside the image or a table not started (the
/// outputs that exist then hold a reject).
[[nodiscard]] std::int32_t rec_pro_onechar(const std::uint8_t* pixels, std::int32_t bytesPerRow,
                                           std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                           std::int32_t y2, std::uint16_t* codes,
                                           std::int32_t* count, std::int32_t* status,
                                           std::int32_t* distance, std::int32_t kindMask,
                                           std::int32_t userDictionary, REC_WORKTABLE* wt);

/// Releases everything rec_pro_start allocated; mode and learnDic are not read. Safe on a
/// table that was never started or is already released. Returns 0.
std::int32_t rec_pro_end(std::int32_t mode, const char* learnDic, REC_WORKTABLE* wt);

/// The release behind rec_pro_end. Returns 0.
std::int32_t worktable_free(REC_WORKTABLE* wt);
