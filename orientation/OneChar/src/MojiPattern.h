// The pattern record shared by an input character and every dictionary entry, and the
// dictionary file layout. The first 336 bytes of a record are one record of the file.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace lv::onechar {

inline constexpr std::size_t kFileHeaderBytes = 256;
inline constexpr std::size_t kFileRecordBytes = 336;
inline constexpr std::size_t kHeaderCountOffset = 48;
inline constexpr std::size_t kHeaderOptionOffset = 52;

// Flag bits of a record.
inline constexpr std::uint8_t kSpecialMask = 0x0F;  // 1 small mark, 2 flat, 4 tall
inline constexpr std::uint8_t kSpecialSmall = 1;
inline constexpr std::uint8_t kSpecialFlat = 2;
inline constexpr std::uint8_t kSpecialTall = 4;
inline constexpr std::uint8_t kNotInVertical = 0x20;
inline constexpr std::uint8_t kNotInHorizontal = 0x40;

// Class bytes of the dictionary.
inline constexpr int kClassSymbol = 11;
inline constexpr int kClassHiragana = 21;
inline constexpr int kClassKatakana = 22;
inline constexpr int kClassUpperLatin = 31;
inline constexpr int kClassLowerLatin = 32;
inline constexpr int kClassDigit = 41;
inline constexpr int kClassKanji = 51;
inline constexpr int kClassKanji2 = 52;

// Indexes of the in-memory norms.
inline constexpr int kNorm4sdf = 0;
inline constexpr int kNormPeri = 1;
inline constexpr int kNormMesh = 2;
inline constexpr int kNormOtld1 = 3;
inline constexpr int kNormOtld2 = 4;

// Sizes of the feature blocks; otld holds layers 1 (0-99), 2 (100-199) and 3 (200-263).
inline constexpr int kOtldBytes = 264;
inline constexpr int kOtldLayerBytes = 100;

struct MOJI_PATTERN
{
    // --- the file record ---
    std::uint8_t code[2];  // Shift-JIS, lead byte first
    std::uint8_t flag;
    std::uint8_t classByte;
    std::uint8_t sdf[16];   // stroke counts: 6 column, 6 row, 2 + 2 diagonal sections
    std::uint8_t peri[16];  // depth from the top (4), left (4), bottom (4), right (4)
    std::uint8_t mesh[16];  // 4 x 4 density, row by row
    std::uint8_t otld[kOtldBytes];
    std::uint8_t colPeakHi;
    std::uint8_t colPeakLo;
    std::uint8_t rowPeakHi;
    std::uint8_t rowPeakLo;
    std::int16_t tywaHi;
    std::int16_t tywaLo;
    std::int16_t tysaHi;
    std::int16_t tysaLo;
    std::uint8_t colGap;  // 0 no gap, 1 gap, 2 (dictionary only) either
    std::uint8_t rowGap;
    std::int16_t fileBun1Key;
    std::uint8_t reserved[4];
    // --- in memory only ---
    std::uint32_t kind;  // kind bit from the class byte
    std::int32_t score[4];
    std::int32_t norm[5];
    std::uint8_t classIndex;  // coarse class of the input, 0-15
    std::uint8_t group;       // shape group of the input: 0 kana, 1 tubu, 2 kanj, 3 futo
    std::uint8_t origin;      // 0 main dictionary, 1 user dictionary
    std::int16_t bun1Key;
};

static_assert(offsetof(MOJI_PATTERN, sdf) == 4);
static_assert(offsetof(MOJI_PATTERN, peri) == 20);
static_assert(offsetof(MOJI_PATTERN, mesh) == 36);
static_assert(offsetof(MOJI_PATTERN, otld) == 52);
static_assert(offsetof(MOJI_PATTERN, colPeakHi) == 316);
static_assert(offsetof(MOJI_PATTERN, tywaHi) == 320);
static_assert(offsetof(MOJI_PATTERN, tysaLo) == 326);
static_assert(offsetof(MOJI_PATTERN, colGap) == 328);
static_assert(offsetof(MOJI_PATTERN, fileBun1Key) == 330);
static_assert(offsetof(MOJI_PATTERN, kind) == kFileRecordBytes);
// Records are copied from the little-endian file as they stand.
static_assert(std::endian::native == std::endian::little);

inline std::uint16_t codeOf(const MOJI_PATTERN& p)
{
    return static_cast<std::uint16_t>((p.code[0] << 8) | p.code[1]);
}

inline void setCode(MOJI_PATTERN& p, std::uint16_t code)
{
    p.code[0] = static_cast<std::uint8_t>(code >> 8);
    p.code[1] = static_cast<std::uint8_t>(code & 0xFF);
}

inline int specialKind(const MOJI_PATTERN& p) { return p.flag & kSpecialMask; }

}  // namespace lv::onechar
