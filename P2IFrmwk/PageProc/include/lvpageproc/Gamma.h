// Per-channel tone tables of the colour pages (".gmm" resources: 256 red, 256 green and 256
// blue output levels), their readers and the conversion of a page.
//
// Tables are read on the thread that initialises a device and only read afterwards;
// GammaConvert runs on the page-processing thread, one page at a time. Nothing throws.
#pragma once

#include "lvcore/LVIMG.h"

#include <cstdint>
#include <filesystem>

/// Bytes of a table, in memory and at the start of a ".gmm" file.
inline constexpr std::size_t kGammaTableBytes = 768;

/// Reads the first 768 bytes of the file into a new block (std::malloc) that the caller
/// releases with ReleaseGammaLUT. *table is null on every failure. The URL is consumed:
/// once turned into a file reference it is cleared, whatever happens next. 0; -50 null or
/// empty arguments; -43 no such file; -4960 the block cannot be allocated; the file system's
/// code when the file cannot be opened or read; -52 fewer than 768 bytes.
[[nodiscard]] std::int16_t ReadGammaLUT(std::filesystem::path* url, std::uint8_t** table);
/// ReadGammaLUT, then every entry remapped for document mode (darker text, cleaner white).
[[nodiscard]] std::int16_t ReadGammaLUTForDoc(std::filesystem::path* url, std::uint8_t** table);
/// The document remap of one entry.
std::uint8_t GammaDocRemap(std::uint8_t entry);
/// Converts the R, G and B bytes of every pixel of a 32-bit page in place; the first byte
/// of a pixel is kept. 0; -50 for a null argument or a page that is not 32-bit.
[[nodiscard]] std::int32_t GammaConvert(LVIMG* page, const std::uint8_t* table);
/// Null is ignored.
void ReleaseGammaLUT(std::uint8_t* table);
