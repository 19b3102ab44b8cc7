// Result-text clean-up, the outside library's settings file, and the libraries' own profile
// and colour-segment recognition, which they do not have.
#include "ocrimage/ResultText.h"

#include "lvplat/PropertyList.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ocrhub/OCRHub.h"

namespace {

using namespace lv::ocr;

TEST(ResultText, SegmentsLoseTheirBlanksAndKeepOneClosingLineEnd)
{
    struct Case
    {
        const char* name;
        std::wstring in;
        std::wstring out;
    };
    const Case cases[] = {
        {"ends_trimmed", L"  ab \n\n  \xFFFE", L"ab\n\xFFFE"},
        {"only_blanks", L" \x3000 \n\xFFFE", L"\xFFFE"},
        {"lines_trimmed", L" dog  \n cat", L"dog\ncat"},
        {"each_segment", L" a \xFFFE\n b\n\xFFFE",
         L"a\xFFFE"
         L"b\n\xFFFE"},
        {"empty_segment_stays", L"\xFFFE\xFFFE", L"\xFFFE\xFFFE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring text = c.in;
        FormatResultStringMain(text);
        EXPECT_TRUE(c.out == text);
    }
}

TEST(ResultText, KeywordSeparatorsShrinkAndLeaveTheEnds)
{
    std::wstring text = L", , red, blue, \n";
    FormatResultStringMain2(text);
    EXPECT_TRUE(text == L"red, blue\n");
    std::wstring run = L"a, , b\xFFFE, c";
    FormatResultStringMain2(run);
    EXPECT_TRUE(run ==
                L"a, b\xFFFE"
                L"c");
}

TEST(ResultText, SettingsFileGivesItsNumberOrTheDefault)
{
    lv::test::TempHome home;
    const auto file = home.root() / "ovocrwrp.plist";
    EXPECT_EQ(1, GetPrivateProfileInt_ORVPLIST("ORVOCR_Setting", "Mode_Ascii_Code", 1, file));
    lv::plist::Dict section{{"Mode_Ascii_Code", 2}, {"Name", "text"}};
    ASSERT_EQ(0, lv::plist::writeFile(file, lv::plist::Dict{{"ORVOCR_Setting", section}}));
    EXPECT_EQ(2, GetPrivateProfileInt_ORVPLIST("ORVOCR_Setting", "Mode_Ascii_Code", 1, file));
    EXPECT_EQ(7, GetPrivateProfileInt_ORVPLIST("ORVOCR_Setting", "Name", 7, file));
    EXPECT_EQ(7, GetPrivateProfileInt_ORVPLIST("Other", "Mode_Ascii_Code", 7, file));
}

// The libraries' own profile reads nothing, not even the outside library's file that holds the
// key; the colour-segment call answers 0 and leaves the page and the caller's layout alone.
TEST(ResultText, OwnProfileIsTheDefaultAndColourSegmentsAreLeftAlone)
{
    lv::test::TempHome home;
    const auto file = home.root() / "ovocrwrp.plist";
    lv::plist::Dict section{{"Mode_Ascii_Code", 2}};
    ASSERT_EQ(0, lv::plist::writeFile(file, lv::plist::Dict{{"ORVOCR_Setting", section}}));
    ASSERT_EQ(2, GetPrivateProfileInt_ORVPLIST("ORVOCR_Setting", "Mode_Ascii_Code", 1, file));
    EXPECT_EQ(1, GetPrivateProfileInt("ORVOCR_Setting", "Mode_Ascii_Code", 1, file));
    EXPECT_EQ(-7, GetPrivateProfileInt("", "", -7, {}));

    // a 1-bit 8 x 2 page: header, two palette entries, two rows of four bytes
    std::vector<std::uint8_t> dib(sizeof(BITMAPINFOHEADER) + 8 + 8, 0x5A);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    *header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 8, 2, 1, 1, 0, 8, 11811, 11811, 2, 0};
    const std::vector<std::uint8_t> page = dib;
    XITLOCR_LAYOUT_STRUCTURE held{};
    XITLOCR_LAYOUT_STRUCTURE* layout = &held;
    EXPECT_EQ(0, ExecSegmentColorRecognition(header, &layout));
    EXPECT_EQ(&held, layout);
    EXPECT_EQ(page, dib);
    EXPECT_EQ(0, ExecSegmentColorRecognition(nullptr, nullptr));
}

}  // namespace
