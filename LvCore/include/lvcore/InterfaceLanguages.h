// The interface languages (LANG_ID, the localisation's language code) and the installed
// recognition engines' mask, as the scan start and the page chains choose by them.
#pragma once

#include <cstdint>

namespace lv::core {

inline constexpr std::int32_t kLangEnglish = 0;
inline constexpr std::int32_t kLangFrench = 1;
inline constexpr std::int32_t kLangGerman = 2;
inline constexpr std::int32_t kLangItalian = 3;
inline constexpr std::int32_t kLangSpanish = 6;
inline constexpr std::int32_t kLangJapanese = 11;
inline constexpr std::int32_t kLangTraditionalChinese = 19;
inline constexpr std::int32_t kLangKorean = 23;
inline constexpr std::int32_t kLangRussian = 32;

/// Bits of the installed-engine mask that belong to the Japanese side.
inline constexpr std::uint32_t kJapaneseEngines = 0x5;

}  // namespace lv::core
