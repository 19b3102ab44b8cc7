// Clean-up of recognised area texts, the outside library's settings file, and the members
// the libraries answer without doing anything.
//
// Notes
//   (1) A result text is a run of area segments, each closed by 0xFFFE; the last may end
//       without it. Line ends are 10.
#include "ocrimage/ResultText.h"

#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"

namespace lv::ocr {

namespace {

// Trims recognised text in place, one segment at a time, and reads integer settings from a
// property list. Both Main functions pass a formatter to the same segment walker. The formatter
// erases characters inside its segment and moves the segment's end by reference, so the walker
// still finds the next one. The settings reader answers with the caller's fallback whenever a
// lookup step fails.
constexpr wchar_t kAreaEnd = 0xFFFE;
constexpr wchar_t kLineEnd = 10;

// Runs format over every segment of text.
template <typename Format>
void eachSegment(std::wstring& text, Format format)
{
    int start = 0;
    while (start < static_cast<int>(text.size())) {
        const std::size_t mark = text.find(kAreaEnd, static_cast<std::size_t>(start));
        int end =
            mark == std::wstring::npos ? static_cast<int>(text.size()) : static_cast<int>(mark);
        format(text, start, end);
        if (mark == std::wstring::npos) {
            break;
        }
        // Uses the end that format has just updated; the old position would skip the start of the
        // next segment once characters were erased. A closing mark at the very end of the text
        // opens no further empty segment.
        start = end + 1;
    }
}

// Keeps the caller's end in step with the shortened text, so count must lie wholly before end.
void erase(std::wstring& text, int at, int count, int& end)
{
    text.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
    end -= count;
}

}  // namespace

bool IsEraseTarget(wchar_t c) { return c < 33 || c == 0x3000; }

// Trims the segment as a whole, then each line in it. " a \n\n" loses its leading space, then both
// line ends and the space before them, and gets one line end back: "a\n". A segment of blanks only
// becomes empty.
void FormatResultString(std::wstring& text, int start, int& end)
{
    while (start < end && IsEraseTarget(text[start])) {
        erase(text, start, 1, end);
    }
    bool removedLineEnd = false;
    while (end > start && IsEraseTarget(text[end - 1])) {
        removedLineEnd = removedLineEnd || text[end - 1] == kLineEnd;
        erase(text, end - 1, 1, end);
    }
    if (removedLineEnd && end > start) {
        text.insert(static_cast<std::size_t>(end), 1, kLineEnd);  // one closing line end stays
        ++end;
    }
    int lineStart = start;
    while (lineStart < end) {
        int lineEnd = lineStart;
        while (lineEnd < end && text[lineEnd] != kLineEnd) {
            ++lineEnd;
        }
        while (lineStart < lineEnd && IsEraseTarget(text[lineStart])) {
            erase(text, lineStart, 1, end);
            --lineEnd;
        }
        while (lineEnd > lineStart && IsEraseTarget(text[lineEnd - 1])) {
            erase(text, lineEnd - 1, 1, end);
            --lineEnd;
        }
        // Steps over the line end itself, so empty lines inside the segment stay.
        lineStart = lineEnd + 1;
    }
}

void FormatResultStringMain(std::wstring& text) { eachSegment(text, FormatResultString); }

void FormatResultString2(std::wstring& text, int start, int& end)
{
    int i = start;
    while (i + 1 < end) {
        // The last test keeps text[i + 2] inside the segment.
        if (text[i] != L',' || text[i + 1] != L' ' || i + 2 >= end) {
            ++i;
            continue;
        }
        const wchar_t next = text[i + 2];
        if (i == start || next == kLineEnd) {
            // i stays put after an erase, so runs collapse: "a, , , b" becomes "a, , b", then "a,
            // b".
            erase(text, i, 2, end);  // a separator before nothing
        } else if (next == L',') {
            // ", , " shrinks to ", ": the second comma goes with its space
            erase(text, i + 2, i + 3 < end && text[i + 3] == L' ' ? 2 : 1, end);
        } else {
            ++i;
        }
    }
}

void FormatResultStringMain2(std::wstring& text) { eachSegment(text, FormatResultString2); }

int GetPrivateProfileInt_ORVPLIST(std::string_view section, std::string_view key, int fallback,
                                  const std::filesystem::path& path)
{
    lv::plist::Value file;
    if (path.empty() || lv::plist::readFile(path, &file) != 0 || !file.isDict()) {
        return fallback;
    }
    const auto* sections = file.asDict();
    const auto found = sections->find(section);
    if (found == sections->end() || !found->second.isDict()) {
        return fallback;
    }
    // These pointers and iterators refer into file, which must outlive them.
    const auto* values = found->second.asDict();
    const auto value = values->find(key);
    std::int32_t number = 0;
    if (value == values->end() || !value->second.toInt32(&number)) {
        return fallback;
    }
    return number;
}

int asciiCodeMode()
{
    // The file is read again on every call; without a usable entry the mode is 1.
    return GetPrivateProfileInt_ORVPLIST("ORVOCR_Setting", "Mode_Ascii_Code", 1,
                                         lv::paths::libDir() / "ovocrwrp.plist");
}

int GetPrivateProfileInt(std::string_view /*section*/, std::string_view /*key*/, int fallback,
                         const std::filesystem::path& /*path*/)
{
    return fallback;
}

int ExecSegmentColorRecognition(BITMAPINFOHEADER* /*bitmap*/, XITLOCR_LAYOUT_STRUCTURE** /*layout*/)
{
    return 0;
}

}  // namespace lv::ocr
