// Clean-up of recognised area texts, the outside library's settings file, and the two
// members the recognition libraries answer without doing anything: their own profile and the
// colour-segment recognition.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

struct BITMAPINFOHEADER;
struct XITLOCR_LAYOUT_STRUCTURE;

namespace lv::ocr {

/// Blank characters of a result text: every code below 33 and the ideographic space.
bool IsEraseTarget(wchar_t c);

/// Cleans every area segment (closed by 0xFFFE) of a result text in place: blanks at the
/// ends of the segment and of its lines go, and a segment keeps at most one closing line end.
void FormatResultStringMain(std::wstring& text);
/// One segment [start, end), end at its 0xFFFE or the text's end; end follows the removals.
void FormatResultString(std::wstring& text, int start, int& end);

/// The keyword clean-up: ", , " runs shrink to one ", ", and a ", " at a segment's start
/// or before a line end goes.
void FormatResultStringMain2(std::wstring& text);
void FormatResultString2(std::wstring& text, int start, int& end);

/// An integer of section/key in a property-list file of sections; the default when the
/// file, the section or the key is missing or not a number.
int GetPrivateProfileInt_ORVPLIST(std::string_view section, std::string_view key, int fallback,
                                  const std::filesystem::path& path);

/// The character-class mode of the outside library: "ORVOCR_Setting"/"Mode_Ascii_Code" of
/// ovocrwrp.plist in the library folder, 1 when absent.
int asciiCodeMode();

/// The libraries' own profile: they have none, so every key reads as `fallback`, whatever
/// file `path` names.
int GetPrivateProfileInt(std::string_view section, std::string_view key, int fallback,
                         const std::filesystem::path& path);

/// Colour-segment recognition, which no engine here offers: 0, and neither the bitmap nor
/// *layout is touched (no layout is made, so there is nothing to free).
int ExecSegmentColorRecognition(BITMAPINFOHEADER* bitmap, XITLOCR_LAYOUT_STRUCTURE** layout);

}  // namespace lv::ocr
