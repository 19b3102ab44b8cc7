// The scan job's numbers in one place: the error numbers the windows show, the codes of the
// scan start, and the language numbers the start and the recognition engines are chosen by.
#pragma once

#include "lvcore/InterfaceLanguages.h"
#include "lvplat/Errors.h"

#include <cstdint>

namespace lv::app {

// Error numbers of the error, alert and continue-scan windows.
inline constexpr std::int32_t kUiErrSaveFolder = 22;          // device code 0xd0040028 shares it
inline constexpr std::int32_t kUiErrSaveFolderUnusable = 23;  // missing or not writable
inline constexpr std::int32_t kUiErrNoScanner = 25;           // no scanner connected
inline constexpr std::int32_t kUiErrCannotLaunch = 37;        // the destination cannot start
inline constexpr std::int32_t kSaveFolderFull = 38;           // the save folder is full
inline constexpr std::int32_t kUiErrPagesSaved = 39;          // the job holds pages already
inline constexpr std::uint32_t kErrHandOverDiskFull = 81;     // alert window from here to 84
inline constexpr std::uint32_t kErrMergeDiskFull = 82;
inline constexpr std::uint32_t kErrSearchableNoSpace = 83;
inline constexpr std::uint32_t kErrUnsearchableNoSpace = 84;
inline constexpr std::uint32_t kErrAllBlank = 97;

// Codes of the scan start.
inline constexpr std::uint32_t kPropertyListFailed = 0xc0000001;

inline constexpr ErrorInfo kScanErrors[] = {
    {kUiErrSaveFolderUnusable, "save folder missing or not writable", ""},
    {kUiErrNoScanner, "no scanner connected", ""},
    {kUiErrCannotLaunch, "destination cannot start", ""},
    {kSaveFolderFull, "save folder full", ""},
    {kUiErrPagesSaved, "pages already saved", ""},
    {kErrHandOverDiskFull, "disk full at the hand-over", ""},
    {kErrMergeDiskFull, "disk full while merging", ""},
    {kErrSearchableNoSpace, "no space for the searchable files", ""},
    {kErrUnsearchableNoSpace, "no space for the files", ""},
    {kErrAllBlank, "every page blank", ""},
    {kPropertyListFailed, "property list failed", "Failed to collect properties for scanning!"},
};
static_assert(codesAreUnique(kScanErrors));

// Interface languages (LANG_ID, the localisation's language code).
using lv::core::kLangEnglish;
using lv::core::kLangFrench;
using lv::core::kLangGerman;
using lv::core::kLangItalian;
using lv::core::kLangJapanese;
using lv::core::kLangKorean;
using lv::core::kLangRussian;
using lv::core::kLangSpanish;
using lv::core::kLangTraditionalChinese;

// Recognition languages (OcrLangId) the engines start with; 2-4 start no engine.
inline constexpr long kOcrJapaneseSide = 1;
inline constexpr long kOcrEuropeanSide = 10;
// Bits of the installed-engine mask that belong to the Japanese side.
using lv::core::kJapaneseEngines;

}  // namespace lv::app
