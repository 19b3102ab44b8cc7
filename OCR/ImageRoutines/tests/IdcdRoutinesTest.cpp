// The shared image routines of the recognition libraries on small records: Otsu's threshold
// and the black-and-white and gray copies of an area, the bit-row routines, the ink counts,
// the widening of a marked area to whole characters at every depth, and the scaling.
#include "ocrimage/IdcdRoutines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace lv::ocr;

// An IDCD_IMAGE over a vector the test keeps.
struct Record
{
    std::vector<std::uint8_t> pixels;
    IDCD_IMAGE image{};

    Record(int width, int height, int depth, std::uint8_t fill, int dpi = 300)
    {
        const int bpl = depth == 1 ? (width + 31) / 32 * 4 : (width * depth / 8 + 3) / 4 * 4;
        pixels.assign(static_cast<std::size_t>(bpl) * height, fill);
        image.width = static_cast<std::uint16_t>(width);
        image.height = static_cast<std::uint16_t>(height);
        image.bpl = static_cast<std::uint16_t>(bpl);
        image.data = pixels.data();
        image.dpi = static_cast<std::uint16_t>(dpi);
        image.length = static_cast<std::uint32_t>(pixels.size());
        image.depth = static_cast<std::uint8_t>(depth);
        image.bwBlack = 1;
    }
    std::uint8_t* at(int x, int y)
    {
        return &pixels[static_cast<std::size_t>(y) * image.bpl +
                       static_cast<std::size_t>(x) * image.depth / 8];
    }
    void setBit(int x, int y, bool on)
    {
        std::uint8_t& b = pixels[static_cast<std::size_t>(y) * image.bpl + (x >> 3)];
        const auto mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
        b = on ? static_cast<std::uint8_t>(b | mask) : static_cast<std::uint8_t>(b & ~mask);
    }
};

TEST(IdcdRoutines, OtsuSplitsTwoLevelsAtTheDarkerOneAndBlackensIt)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> levels;  // one row
        int threshold;
    };
    const Case cases[] = {
        {"half 40, half 200", {40, 40, 40, 200, 200, 200}, 40},
        {"one level", {90, 90, 90, 90}, 0},
        {"three levels", {10, 10, 120, 120, 250, 250}, 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int w = static_cast<int>(c.levels.size());
        EXPECT_EQ(c.threshold, threshold_otsu(c.levels.data(), w, 1, w));
        long histogram[256] = {};
        for (std::uint8_t v : c.levels) {
            ++histogram[v];
        }
        EXPECT_EQ(c.threshold, threshold_otsu_with_resion(histogram, w));
    }
    long none[256] = {};
    EXPECT_EQ(0, threshold_otsu_with_resion(none, 0));

    // the level at the threshold is black (a set bit), the one above white
    Record gray(6, 2, 8, 200);
    for (int x = 0; x < 3; ++x) {
        *gray.at(x, 0) = *gray.at(x, 1) = 40;
    }
    IDCD_IMAGE mono{};
    ASSERT_EQ(0, TransGray2Mono(&gray.image, &mono, nullptr));
    EXPECT_EQ(1, mono.depth);
    EXPECT_EQ(1, mono.bwBlack);
    EXPECT_EQ(4, mono.bpl);  // (6 + 31) / 8 rounded down to a multiple of 4
    EXPECT_EQ(0xE0, mono.data[0]);
    EXPECT_EQ(0xE0, mono.data[4]);
    std::free(mono.data);

    // my_filterOtsu binarises 8-bit pixels only
    std::uint8_t out[4] = {0x55, 0x55, 0x55, 0x55};
    EXPECT_EQ(0, my_filterOtsu(gray.pixels.data(), 6, 1, gray.image.bpl, 24, out, 4));
    EXPECT_EQ(0x55, out[0]);
    EXPECT_EQ(0, my_filterOtsu(gray.pixels.data(), 6, 1, gray.image.bpl, 8, out, 4));
    EXPECT_EQ(0xE0, out[0]);
}

TEST(IdcdRoutines, AreaCopiesCheckTheAreaAndTheDepth)
{
    struct Case
    {
        const char* name;
        ImgArea area;
        int code;
    };
    const Case cases[] = {
        {"inside", {2, 1, 5, 3}, 0},
        {"the whole image", {0, 0, 9, 4}, 0},
        {"right at the width", {2, 1, 10, 3}, kImgArgument},
        {"bottom at the height", {2, 1, 5, 5}, kImgArgument},
        {"inverted", {5, 1, 2, 3}, kImgArgument},
        {"left of the image", {-1, 1, 5, 3}, kImgArgument},
    };
    Record colour(10, 5, 24, 0);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 10; ++x) {
            std::uint8_t* p = colour.at(x, y);
            p[0] = 1;
            p[1] = static_cast<std::uint8_t>(10 * y + x);  // green
            p[2] = 3;
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDCD_IMAGE gray{};
        ASSERT_EQ(c.code, TransColor2Gray(&colour.image, &gray, &c.area));
        if (c.code != 0) {
            continue;
        }
        const int w = c.area.right - c.area.left + 1;
        EXPECT_EQ(w, gray.width);
        EXPECT_EQ(c.area.bottom - c.area.top + 1, gray.height);
        EXPECT_EQ((w + 3) / 4 * 4, gray.bpl);
        EXPECT_EQ(8, gray.depth);
        EXPECT_EQ(10 * c.area.top + c.area.left, gray.data[0]);
        EXPECT_EQ(10 * (c.area.top + 1) + c.area.left + 1, gray.data[gray.bpl + 1]);
        IDCD_IMAGE mono{};
        EXPECT_EQ(0, TransGray2Mono(&gray, &mono, nullptr));
        std::free(mono.data);
        std::free(gray.data);
    }
    IDCD_IMAGE out{};
    EXPECT_EQ(kImgDepth, TransGray2Mono(&colour.image, &out, nullptr));
    Record gray(4, 4, 8, 0);
    EXPECT_EQ(kImgDepth, TransColor2Gray(&gray.image, &out, nullptr));
}

TEST(IdcdRoutines, BitRowsShiftInvertAndCut)
{
    std::uint8_t bytes[] = {0x0F, 0xF0};
    ShiftBits(bytes, 2, 4);
    EXPECT_EQ(0xFF, bytes[0]);
    EXPECT_EQ(0x00, bytes[1]);
    ShiftBits(bytes, 2, 0);
    EXPECT_EQ(0xFF, bytes[0]);

    std::uint8_t bw[] = {0x0F, 0xF0, 0x00, 0xFF, 0x12};
    invertBW(bw, 1, 5);
    EXPECT_EQ((std::vector<std::uint8_t>{0xF0, 0x0F, 0xFF, 0x00, 0xED}),
              std::vector<std::uint8_t>(bw, bw + 5));
    std::uint8_t rgb[] = {1, 2, 3, 4, 5, 6, 9, 9};  // two pixels and the row's padding
    invertRGB(rgb, 2, 1, 8);
    EXPECT_EQ((std::vector<std::uint8_t>{3, 2, 1, 6, 5, 4, 9, 9}),
              std::vector<std::uint8_t>(rgb, rgb + 8));

    // columns 5 to 14 of row 1: the bits before and after the area are dropped and the row
    // starts at column 5
    Record mono(24, 3, 1, 0xFF);
    std::uint8_t* cut = nullptr;
    ASSERT_EQ(0, CutBinary(ImgArea{5, 1, 14, 2}, &mono.image, &cut));
    ASSERT_NE(nullptr, cut);
    EXPECT_EQ(0xFF, cut[0]);
    EXPECT_EQ(0xC0, cut[1]);  // ten pixels
    EXPECT_EQ(0x00, cut[2]);
    EXPECT_EQ(0xFF, cut[4]);  // the next row, 4 bytes on
    std::free(cut);
    EXPECT_EQ(0, CutBinary(ImgArea{0, 0, 23, 2}, &mono.image, &cut));
    EXPECT_EQ(nullptr, cut);  // the whole image is used as it is
    Record gray(8, 2, 8, 0);
    EXPECT_EQ(kImgNotBinary, CutBinary(ImgArea{0, 0, 3, 1}, &gray.image, &cut));
}

TEST(IdcdRoutines, InkCountsFollowTheBlackValueAndTheColourLimits)
{
    const auto point = [](int x, int y) {
        return static_cast<std::uint32_t>(x) | (static_cast<std::uint32_t>(y) << 16);
    };
    // 1 bit: columns 1 and 3 of rows 0 and 2 set
    Record mono(8, 3, 1, 0);
    for (int y : {0, 2}) {
        mono.setBit(1, y, true);
        mono.setBit(3, y, true);
    }
    unsigned columns[8] = {};
    unsigned rows[3] = {};
    ASSERT_EQ(0, get_hist(columns, rows, &mono.image, point(1, 0), point(4, 2), nullptr));
    EXPECT_EQ((std::vector<unsigned>{2, 0, 2, 0}), std::vector<unsigned>(columns, columns + 4));
    EXPECT_EQ((std::vector<unsigned>{2, 0, 2}), std::vector<unsigned>(rows, rows + 3));
    // a clear bit is black in the other convention
    mono.image.bwBlack = 0;
    unsigned whiteColumns[8] = {};
    unsigned whiteRows[3] = {};
    ASSERT_EQ(0, get_hist(whiteColumns, whiteRows, &mono.image, point(1, 0), point(4, 2), nullptr));
    EXPECT_EQ((std::vector<unsigned>{1, 3, 1, 3}),
              std::vector<unsigned>(whiteColumns, whiteColumns + 4));

    // 24 bits: dark gray ink counts; a bright pixel, a dark saturated one and a marker's
    // colour do not
    Record colour(4, 1, 24, 255);
    const std::uint8_t kInk[3] = {40, 50, 45};
    const std::uint8_t kDarkBlue[3] = {90, 10, 10};
    const std::uint8_t kYellow[3] = {60, 230, 240};
    std::copy(kInk, kInk + 3, colour.at(0, 0));
    std::copy(kDarkBlue, kDarkBlue + 3, colour.at(1, 0));
    std::copy(kYellow, kYellow + 3, colour.at(2, 0));
    const HistLimits limits{100, 40};
    unsigned colourColumns[4] = {};
    unsigned colourRows[1] = {};
    ASSERT_EQ(
        0, get_hist(colourColumns, colourRows, &colour.image, point(0, 0), point(3, 0), &limits));
    EXPECT_EQ((std::vector<unsigned>{1, 0, 0, 0}),
              std::vector<unsigned>(colourColumns, colourColumns + 4));
    EXPECT_EQ(1u, colourRows[0]);

    struct Refusal
    {
        const char* name;
        IDCD_IMAGE* image;
        std::uint32_t end;
        const HistLimits* limits;
        int code;
    };
    Record gray(4, 1, 8, 0);
    const Refusal refusals[] = {
        {"24 bits without limits", &colour.image, point(3, 0), nullptr, kImgArgument},
        {"8 bits", &gray.image, point(3, 0), &limits, kImgDepth},
        {"range past the image", &colour.image, point(4, 0), &limits, kImgArgument},
        {"no image", nullptr, point(3, 0), &limits, kImgArgument},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.code, get_hist(colourColumns, colourRows, r.image, 0, r.end, r.limits));
    }
}

// A line of three black "characters" 30 x 40 pixels at 300 dpi (the threshold is 3 pixels),
// with white gaps of 20 between them, on a white page: a marked area that cuts through the
// middle characters grows to their full height and to the gaps beside them.
TEST(IdcdRoutines, MarkedAreaWidensToWholeCharactersAtEveryDepth)
{
    constexpr int kW = 200;
    constexpr int kH = 120;
    const auto inCharacter = [](int x, int y) {
        for (int left : {30, 80, 130}) {
            if (x >= left && x < left + 30 && y >= 40 && y < 80) {
                return true;
            }
        }
        return false;
    };
    Record gray(kW, kH, 8, 255);
    Record colour(kW, kH, 24, 255);
    Record mono(kW, kH, 1, 0);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            if (inCharacter(x, y)) {
                *gray.at(x, y) = 0;
                std::fill_n(colour.at(x, y), 3, std::uint8_t{0});
                mono.setBit(x, y, true);
            }
        }
    }
    struct Case
    {
        const char* name;
        ImgArea area;
        ImgArea widened;
        ImgArea expected;
    };
    const Case cases[] = {
        // through the middle of the second character: out to the far ends of the white gaps
        // beside it, and over the character's whole height up to the box
        {"middle character", {90, 55, 100, 65}, {50, 15, 140, 105}, {60, 15, 129, 105}},
        // the box ends inside that character (right, bottom): the new edge is the box's
        {"box inside a character", {90, 55, 100, 65}, {60, 30, 105, 70}, {60, 30, 105, 70}},
        // an area in white moves to the end of the white run, just short of the character
        {"white area", {10, 45, 20, 50}, {0, 30, 50, 70}, {0, 30, 29, 70}},
    };
    for (const Record* r : {&gray, &colour, &mono}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "depth " << int{r->image.depth} << " " << c.name);
            ImgArea found{};
            ASSERT_EQ(0, SearchBoundary(&r->image, c.area, c.widened, &found));
            EXPECT_EQ(c.expected.left, found.left);
            EXPECT_EQ(c.expected.top, found.top);
            EXPECT_EQ(c.expected.right, found.right);
            EXPECT_EQ(c.expected.bottom, found.bottom);
        }
    }
    Record other(kW, kH, 16, 0);
    ImgArea found{};
    EXPECT_EQ(kImgArgument, SearchBoundary(&other.image, cases[0].area, cases[0].widened, &found));
    EXPECT_EQ(kImgDepth,
              GetBoundaryPoint(&gray.image, cases[0].area, cases[0].widened, 3, 3, &found));
}

TEST(IdcdRoutines, RecordCopiesFollowTheLibrarysFlavour)
{
    std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 0, 0};
    _P2IIMG page;
    page.data = pixels.data();
    page.depth = 24;
    page.colorOrder = 0;
    page.width = 2;
    page.height = 1;
    page.rowBytes = 8;
    page.size = 8;
    page.xRes = 300;
    page.yRes = 200;
    struct Case
    {
        IdcdFlavour flavour;
        int colorOrder;
        int rgbOrder;
        int bwBlack;
    };
    const Case cases[] = {
        {IdcdFlavour::Control, 0, 1, 1},
        {IdcdFlavour::Control, 1, 0, 1},
        {IdcdFlavour::European, 0, 0, 0},
        {IdcdFlavour::European, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flavour " << static_cast<int>(c.flavour)
                                        << " colour order " << c.colorOrder);
        page.colorOrder = c.colorOrder;
        IDCD_IMAGE out{};
        P2IIMG2IDCDIMAGE(&page, &out, c.flavour);
        ASSERT_NE(nullptr, out.data);
        EXPECT_NE(pixels.data(), out.data);
        EXPECT_EQ(pixels, std::vector<std::uint8_t>(out.data, out.data + 8));
        EXPECT_EQ(c.rgbOrder, out.rgbOrder);
        EXPECT_EQ(c.bwBlack, out.bwBlack);
        EXPECT_EQ(300, out.dpi);
        EXPECT_EQ(8u, out.length);
        EXPECT_EQ(8, out.bpl);
        mem_free(out.data);
    }
    mem_free(nullptr);
}

TEST(IdcdRoutines, ZoomSamplesTheNearestSourcePixelAndWhitensWhatLiesOutside)
{
    // 24 bits, 10 x 4: pixel (x, y) holds x, y, 7
    std::vector<std::uint8_t> colour(static_cast<std::size_t>(32) * 4, 0);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 10; ++x) {
            std::uint8_t* p =
                &colour[static_cast<std::size_t>(y) * 32 + 3 * static_cast<std::size_t>(x)];
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 7;
        }
    }
    _P2IIMG page;
    page.data = colour.data();
    page.depth = 24;
    page.colorOrder = 1;
    page.width = 10;
    page.height = 4;
    page.rowBytes = 32;
    page.size = static_cast<std::uint32_t>(colour.size());
    page.xRes = page.yRes = 300;
    struct Case
    {
        const char* name;
        double factor;
        int width;
        int height;
        int resolution;
        // source x of output pixels 0..width-1 in row 1, -1 for white; and the source row
        std::vector<int> sourceX;
        int sourceY;
    };
    const Case cases[] = {
        {"half", 0.5, 5, 2, 150, {0, 2, 4, 6, 8}, 2},
        {"same", 1.0, 10, 4, 300, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1},
        {"double", 2.0, 10, 4, 600, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, 0},
        {"a third, past the edge", 0.3, 4, 2, 90, {0, 3, 6, -1}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _P2IIMG out;
        ASSERT_EQ(0, ZoomImageForP2IIMG(&page, &out, c.factor));
        EXPECT_EQ(c.width, out.width);
        EXPECT_EQ(c.height, out.height);
        EXPECT_EQ((c.width * 24 + 31) / 32 * 4, out.rowBytes);
        EXPECT_EQ(c.resolution, out.xRes);
        EXPECT_EQ(c.resolution, out.yRes);
        EXPECT_EQ(1, out.colorOrder);
        EXPECT_EQ(c.width - 1, out.endX);
        for (int x = 0; x < c.width; ++x) {
            const std::uint8_t* p = out.data + out.rowBytes + 3 * std::ptrdiff_t{x};
            const int sx = c.sourceX[static_cast<std::size_t>(x)];
            if (sx < 0) {
                EXPECT_EQ((std::vector<int>{255, 255, 255}), (std::vector<int>{p[0], p[1], p[2]}))
                    << x;
            } else {
                EXPECT_EQ((std::vector<int>{sx, c.sourceY, 7}),
                          (std::vector<int>{p[0], p[1], p[2]}))
                    << x;
            }
        }
        mem_free(out.data);
    }

    // 1 bit: every other column black; at a third the pixel past the edge is white
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(4) * 3, 0);
    for (int y = 0; y < 3; ++y) {
        bits[static_cast<std::size_t>(y) * 4] = 0xAA;
        bits[static_cast<std::size_t>(y) * 4 + 1] = 0xAA;  // columns 0..9 used
    }
    _P2IIMG mono = page;
    mono.data = bits.data();
    mono.depth = 1;
    mono.rowBytes = 4;
    mono.height = 3;
    mono.size = 12;
    _P2IIMG half;
    ASSERT_EQ(0, ZoomImageForP2IIMG(&mono, &half, 0.5));
    EXPECT_EQ(4, half.rowBytes);
    EXPECT_EQ(0xF8, half.data[0]);  // columns 0, 2, 4, 6, 8: all black
    mem_free(half.data);
    _P2IIMG third;
    ASSERT_EQ(0, ZoomImageForP2IIMG(&mono, &third, 0.3));
    // sources 0, 3, 6 and 10 (outside): black, white, black, white
    EXPECT_EQ(0xA0, third.data[0]);
    mem_free(third.data);

    _P2IIMG out;
    EXPECT_EQ(-1, ZoomImageForP2IIMG(&page, &out, 0));
    EXPECT_EQ(-1, ZoomImageForP2IIMG(&page, &out, 2.5));
    _P2IIMG gray = page;
    gray.depth = 8;
    EXPECT_EQ(-1, ZoomImageForP2IIMG(&gray, &out, 0.5));  // 8 bits are not scaled
}

}  // namespace
