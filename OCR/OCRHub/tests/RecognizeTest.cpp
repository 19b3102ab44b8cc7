// Page recognition: image preparation per engine and resolution, and the engines' results
// turned into the word list.
#include "Recognize.h"

#include "Engine.h"
#include "OcrHubFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "ocrhub/OCRHub.h"

namespace {

using namespace lv::test;
using namespace lv::ocr;

// Flattens the linked list into one string by following next, so a whole result can be compared
// with a single literal. A null list gives an empty string, and each code keeps its low 16 bits.
std::u16string codes(const tagPAGEOCRWORDRESULT* list)
{
    std::u16string out;
    for (; list != nullptr; list = list->next) {
        out.push_back(static_cast<char16_t>(list->code));
    }
    return out;
}

class Recognize : public OcrHubTest
{
};

TEST_F(Recognize, PagesAreReducedToTheEnginesResolutionBeforeRecognition)
{
    installFineShim();
    ASSERT_EQ(kEngineFine, setLangAndEngine(11));
    struct Case
    {
        const char* name;
        int depth, dpi, width;
        int seenDepth, seenDpi, seenWidth;
    };
    // The first three numbers go in and the last three are what the engine must see. Colour and
    // gray come down to 300 dpi and 1-bit pages to 600, so 64 pixels at 600 dpi become 64 * 300 /
    // 600 = 32.
    const Case cases[] = {
        {"colour_600_halved_to_24_bit", 32, 600, 64, 24, 300, 32},
        {"gray_600_halved", 8, 600, 64, 8, 300, 32},
        {"bits_1200_halved", 1, 1200, 64, 1, 600, 32},
        {"bits_600_kept", 1, 600, 64, 1, 600, 64},
        {"colour_300_made_24_bit", 32, 300, 64, 24, 300, 64},
        {"gray_300_kept", 8, 300, 64, 8, 300, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A 1-bit row is fixed at 8 bytes, which fits because the cases are 64 pixels wide. A
        // 1-bit case of another width needs its own row size here.
        const int rowBytes = c.depth == 32 ? c.width * 4 : c.depth == 8 ? c.width : 8;
        _P2IIMG image{};
        image.depth = c.depth;
        image.width = image.height = c.width;
        image.rowBytes = rowBytes;
        image.size = static_cast<std::uint32_t>(rowBytes * c.width);
        image.xRes = image.yRes = c.dpi;
        // Comes from calloc because the loop ends by passing whatever pointer the record then
        // holds to free.
        image.data = static_cast<std::uint8_t*>(std::calloc(image.size, 1));
        tagPAGEOCRWORDRESULT* list = nullptr;
        EXPECT_EQ(kOcrOk, ExecRecognize(&image, 11, 12, &list, 612, 792));
        EXPECT_EQ(nullptr, list);  // nothing scripted: nothing read
        EXPECT_EQ(c.seenDepth, calls().depth);
        EXPECT_EQ(c.seenDpi, calls().dpi);
        EXPECT_EQ(c.seenWidth, calls().width);
        EXPECT_EQ(11, calls().language);
        std::free(image.data);
    }
}

TEST_F(Recognize, EuropeanWordsBecomeOneNodePerCharacterWithSpacesAndLineEnds)
{
    std::uint32_t ab[] = {'a', 'b', 0};
    std::uint32_t c[] = {'c', 0};
    // Boxes are in pixels with y growing downwards, and the text pointers lead to zero-terminated
    // 32-bit codes.
    tagOEMOCRWordResults words[2] = {};
    words[0] = {300, 600, 400, 700, ab, 0, nullptr, 0, 230, 0, 1};
    words[1] = {450, 600, 500, 700, c, 0, nullptr, 0, 240, 0, 1};
    tagOEMOCRTextLineResults line{300, 600, 500, 700, 690, 2, words};
    tagOEMOCRTextRegionResults region{0, 1, 300, 600, 500, 700, 1, &line};
    tagOEMOCRPageResult page{};
    page.regionCount = 1;
    page.regions = &region;

    tagPAGEOCRWORDRESULT* list = nullptr;
    // The last argument is pixels per point: 300 / 72 is about 4.167, so x 400 becomes 96 and y
    // 600 becomes 144. The page height of 792 then turns y round to count from the bottom edge.
    ASSERT_EQ(kOcrOk, ExecABBYYOCRResult(&list, &page, 612, 792, 300.0f / 72.0f));
    EXPECT_EQ(u"ab c\n", codes(list));
    const tagPAGEOCRWORDRESULT* a = list;
    const tagPAGEOCRWORDRESULT* b = a->next;
    EXPECT_EQ(72, a->left);  // 300 px at 300 dpi: one inch
    EXPECT_EQ(96, a->right);
    EXPECT_EQ(792 - 144, a->top);
    EXPECT_EQ(792 - 168, a->bottom);
    EXPECT_EQ(11.0, a->fontSize);  // 230 twentieths of a point, whole points
    // The engine gives one box per word, so both characters of "ab" carry the same one.
    EXPECT_EQ(a->left, b->left);
    EXPECT_EQ(a->top, b->top);
    EXPECT_EQ(0, a->next->next->left);  // the space carries no box
    OCRFreeSearchPDFResult(&list);
    EXPECT_EQ(nullptr, list);

    // a page on which the engine found nothing gives no words, not a failure
    tagOEMOCRPageResult empty{};
    EXPECT_EQ(kOcrOk, ExecABBYYOCRResult(&list, &empty, 612, 792, 1.0f));
    EXPECT_EQ(nullptr, list);
    EXPECT_EQ(kOcrParameter, ExecABBYYOCRResult(&list, nullptr, 612, 792, 1.0f));
}

TEST_F(Recognize, JapaneseCharactersAreDecodedAndPlacedFromTheBitmapHeight)
{
    // Fills just the first candidate of a character; the rest of the record stays zero.
    auto record = [](std::uint16_t code, std::uint16_t l, std::uint16_t t, std::uint16_t r,
                     std::uint16_t b, double size, std::uint16_t vertical) {
        tagCharColor c{};
        c.candidates[0].code = code;
        c.left = l;
        c.top = t;
        c.right = r;
        c.bottom = b;
        c.size = size;
        c.vertical = vertical;
        return c;
    };
    // Codes arrive as Shift-JIS, so 0x82A0 must come out as U+3042. The seven records cover each
    // reason to keep or drop one, and three survive.
    tagCharColor chars[] = {
        record(0x82A0, 100, 100, 140, 140, 40, 1),  // あ
        record(0x41, 150, 100, 170, 140, 0, 1),     // size 0: left out
        record(0xFFFD, 0, 0, 0, 0, 40, 0),          // no character
        record(0x8140, 180, 100, 180, 140, 40, 1),  // empty box: left out
        record(10, 0, 0, 0, 0, 0, 0),               // line end: always kept
        record(0x48, 200, 100, 230, 140, 40, 0),    // H
        record(0xFFFE, 0, 0, 0, 0, 0, 0),           // the end mark is not converted
    };
    // The layout takes an array of pointers to records, so both arrays must outlive the
    // conversion.
    tagCharColor* pointers[std::size(chars)];
    for (std::size_t i = 0; i < std::size(chars); ++i) {
        pointers[i] = &chars[i];
    }
    BITMAPINFOHEADER bitmap{};
    bitmap.biHeight = 1000;
    XITLOCR_LAYOUT_STRUCTURE layout{};
    layout.chars = pointers;
    layout.charCount = static_cast<int>(std::size(chars));
    layout.bitmap = &bitmap;

    tagPAGEOCRWORDRESULT* list = nullptr;
    ASSERT_EQ(kOcrOk, ExecKNJROCRResult(&list, &layout, 2.0f));
    EXPECT_EQ(u"\u3042\nH", codes(list));
    EXPECT_EQ(1, list->direction);
    EXPECT_EQ(50, list->left);
    // The y values are turned round with the bitmap's height before scaling, so no page height is
    // passed. The bottom edge is (1000 - 140) / 2 = 430, and size 40 becomes 20.
    EXPECT_EQ(450, list->top);  // (1000 - 100) / 2
    EXPECT_EQ(430, list->bottom);
    EXPECT_EQ(20.0, list->fontSize);
    OCRFreeSearchPDFResult(&list);
    // A layout without its character array is refused, even though charCount still says seven.
    layout.chars = nullptr;
    EXPECT_EQ(kOcrParameter, ExecKNJROCRResult(&list, &layout, 2.0f));
}

}  // namespace
