/*
 * Checks how page images are laid out, converted to gray, viewed, copied and cut. Expected values
 * are either worked out by hand or taken from a second routine: the in-place cut is measured
 * against AutoSize, and the cut with its gray copy against the in-place cut followed by
 * GetGrayScaleCopy. That only works if the slower road runs on the same pixels, so a test makes
 * its copy or twin page before the cut changes them. Rows carry padding, so pixels are reached
 * through rowBytes and never through the width alone. PagePtr takes over each page that a routine
 * hands out.
 */
#include "lvcore/LVIMG.h"

#include "OwnedPage.h"

#include "lvplat/Vectors.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace {

using lv::coretest::PagePtr;

// The Rect is top, left, bottom, right, so height comes before width. A failed creation is
// reported and gives an empty owner, since ASSERT cannot be used in a function returning a value.
PagePtr makePage(std::int16_t width, std::int16_t height, std::int32_t depth)
{
    const Rect bounds{0, 0, height, width};
    LVIMG* page = nullptr;
    EXPECT_EQ(0, CreateNewLVIMGPtr(&page, &bounds, depth));
    return PagePtr(page);
}

// Compares member by member because a memcmp of the whole struct would also compare any padding
// between members. The name is compared over its full array, including bytes behind the text.
bool sameDescription(const ImageDescription& a, const ImageDescription& b)
{
    return a.idSize == b.idSize && a.cType == b.cType && a.version == b.version &&
           a.spatialQuality == b.spatialQuality && a.width == b.width && a.height == b.height &&
           a.hRes == b.hRes && a.vRes == b.vRes && a.dataSize == b.dataSize &&
           a.frameCount == b.frameCount && std::memcmp(a.name, b.name, sizeof a.name) == 0 &&
           a.depth == b.depth && a.clutID == b.clutID;
}

TEST(LVIMG, RowsFollowTheSixteenByteRule)
{
    struct Case
    {
        std::int32_t depth;
        std::int16_t width;
        std::int32_t rowBytes;
    };
    // A row is the pixels rounded up to whole bytes, then up to a multiple of 16: 129 one-bit
    // pixels need 17 bytes and get 32, and 2550 pixels of 32 bits need 10200 and get 10208. Depth
    // 40 uses one byte a pixel, like depth 8.
    const Case cases[] = {{1, 1, 16},  {1, 128, 16},      {1, 129, 32},  {8, 1, 16},
                          {8, 16, 16}, {8, 17, 32},       {40, 17, 32},  {32, 4, 16},
                          {32, 5, 32}, {32, 2550, 10208}, {1, 2550, 320}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << "/" << c.width);
        PagePtr page = makePage(c.width, 3, c.depth);
        ASSERT_TRUE(page);
        EXPECT_EQ(c.rowBytes, page->rowBytes);
        EXPECT_EQ(static_cast<std::uint32_t>(c.rowBytes * 3), page->size);
        EXPECT_EQ(c.width, page->width);
        EXPECT_EQ(3, page->height);
    }
    // The marker address is only compared, never followed. It shows that a refused depth, here 24,
    // leaves the caller's pointer alone.
    LVIMG* untouched = reinterpret_cast<LVIMG*>(0x1);
    const Rect r{0, 0, 10, 10};
    EXPECT_NE(0, CreateNewLVIMGPtr(&untouched, &r, 24));
    EXPECT_EQ(reinterpret_cast<LVIMG*>(0x1), untouched);
    // 32000 * 32000 * 4 is 4,096,000,000 bytes, which still fits an unsigned 32-bit size but not a
    // signed one.
    const Rect huge{0, 0, 32000, 32000};
    LVIMG* none = nullptr;
    EXPECT_EQ(-108, CreateNewLVIMGPtr(&none, &huge, 32));  // 4 GB: refused, not allocated
    EXPECT_EQ(nullptr, none);
}

TEST(LVIMG, GrayCopyUsesIntegerWeights)
{
    PagePtr colour = makePage(5, 1, 32);
    // Bytes are x, red, green, blue. The last pixel has only its x byte set and must come out as
    // 0.
    const std::uint8_t px[5][4] = {
        {0, 255, 255, 255}, {0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 255}, {9, 0, 0, 0}};
    std::memcpy(colour->data, px, sizeof px);
    ImageDescription desc;
    desc.depth = 32;
    desc.hRes = desc.vRes = 300;
    LVIMG* gray = nullptr;
    ASSERT_EQ(0, GetGrayScaleCopy(colour.get(), &gray, &desc));
    PagePtr owned(gray);
    EXPECT_EQ(8, gray->depth);
    // The weights 77, 150 and 29 add up to 256 and the sum is shifted right by 8, which rounds
    // down: red is 77 * 255 = 19635, giving 76, and white stays exactly 255.
    const std::uint8_t expected[5] = {255, 76, 149, 28, 0};
    EXPECT_EQ(0, std::memcmp(expected, gray->data, 5));
    // The description is updated in place: depth and data size become those of the gray page,
    // while the resolution is kept.
    EXPECT_EQ(8, desc.depth);
    EXPECT_EQ(gray->size, desc.dataSize);
    EXPECT_EQ(300, desc.hRes);
}

TEST(LVIMG, GrayCopyOfEveryPixelFollowsTheWeights)
{
    // widths around the 16- and 32-pixel blocks, extreme and random levels, a changing x
    // byte; with 128-bit vectors, 256-bit ones and the processor's widest
    using lv::plat::VectorWidth;
    for (const VectorWidth vectors :
         {VectorWidth::Narrow, VectorWidth::Wide, VectorWidth::Widest}) {
        // The vector width is a setting for the whole process, so the last line of the test puts
        // it back to the widest.
        lv::plat::setVectorWidthForTesting(vectors);
        for (const std::int16_t width :
             std::initializer_list<std::int16_t>{1, 15, 16, 17, 31, 32, 33, 53, 301}) {
            SCOPED_TRACE(testing::Message()
                         << width << ", up to " << (128 << static_cast<int>(vectors)) << " bits");
            PagePtr colour = makePage(width, 4, 32);
            // A fixed seed per width makes a failure repeatable.
            std::uint32_t seed = 12345u + static_cast<std::uint32_t>(width);
            for (std::uint32_t i = 0; i < colour->size; ++i) {
                seed = seed * 1664525u + 1013904223u;
                const std::uint32_t r = seed >> 24;
                // Levels 0 to 31 become 255 and 32 to 63 become 0, so about a quarter of the bytes
                // are extremes, where a sum that overflows or saturates would show.
                colour->data[i] = static_cast<std::uint8_t>(r < 32 ? 255 : r < 64 ? 0 : r);
            }
            LVIMG* gray = nullptr;
            ASSERT_EQ(0, GetGrayScaleCopy(colour.get(), &gray, nullptr));
            PagePtr owned(gray);
            for (std::int32_t y = 0; y < colour->height; ++y) {
                for (std::int32_t x = 0; x < width; ++x) {
                    const std::uint8_t* s = colour->data + y * colour->rowBytes + 4 * x;
                    // The plain formula is the reference for each vector path. Its largest sum,
                    // 256 * 255 = 65280, still fits in 16 bits.
                    const auto want =
                        static_cast<std::uint8_t>((77u * s[1] + 150u * s[2] + 29u * s[3]) >> 8);
                    ASSERT_EQ(want, gray->data[y * gray->rowBytes + x]) << x << "," << y;
                }
            }
        }
    }
    lv::plat::setVectorWidthForTesting(VectorWidth::Widest);
}

TEST(LVIMG, P2iViewAndCopyBack)
{
    PagePtr page = makePage(20, 4, 8);
    for (std::uint32_t i = 0; i < page->size; ++i) {
        page->data[i] = static_cast<std::uint8_t>(i);
    }
    ImageDescription desc;
    desc.hRes = 300;
    desc.vRes = 200;
    _P2IIMG view;
    ASSERT_EQ(0, LVIMG2P2IIMG(page.get(), &desc, &view));
    // The view points at the page's own pixels and copies nothing, so the page must outlive it.
    EXPECT_EQ(page->data, view.data);
    EXPECT_EQ(300, view.xRes);
    EXPECT_EQ(200, view.yRes);
    // The end coordinates are inclusive: 20 columns end at 19 and 4 rows at 3.
    EXPECT_EQ(19, view.endX);
    EXPECT_EQ(3, view.endY);

    LVIMG* copy = nullptr;
    ASSERT_EQ(0, P2IIMG2LVIMG(&view, &copy));
    PagePtr owned(copy);
    EXPECT_EQ(0, std::memcmp(page->data, copy->data, page->size));

    // a view with rows wider than the new page's: only the narrower row is copied
    std::vector<std::uint8_t> wide(64 * 2, 7);
    // The view has 10 pixels in rows of 64 bytes, while a new page of that width has rows of 16.
    // Copying 64 bytes a row would run past the page.
    _P2IIMG w{wide.data(), 8, 0, 10, 2, 64, 128, 300, 300, 0, 0, 9, 1};
    ASSERT_EQ(0, P2IIMG2LVIMG(&w, &copy));
    PagePtr owned2(copy);
    EXPECT_EQ(16, copy->rowBytes);
    // Byte 15 of the second row lies behind the 10 pixels, so the copy covers the full 16-byte
    // row, padding included.
    EXPECT_EQ(7, copy->data[16 + 15]);
}

TEST(LVIMG, AutoSizeCopiesRectangleOrWholePage)
{
    PagePtr page = makePage(6, 4, 32);
    for (std::int32_t y = 0; y < 4; ++y) {
        for (std::int32_t x = 0; x < 6; ++x) {
            // Each pixel holds ten times its row plus its column, so a value tells where it came
            // from.
            page->data[y * page->rowBytes + 4 * x + 1] = static_cast<std::uint8_t>(10 * y + x);
        }
    }
    ImageDescription desc;
    LVIMG* out = nullptr;
    // Points are given as v, h, and the bottom right corner is exclusive: rows 1 and 2, columns 2
    // to 4. The first pixel is therefore 12 and the last 24.
    ASSERT_EQ(0, AutoSize(page.get(), &desc, Point{1, 2}, Point{3, 5}, 0, &out));
    PagePtr part(out);
    EXPECT_EQ(3, out->width);
    EXPECT_EQ(2, out->height);
    EXPECT_EQ(12, out->data[1]);
    EXPECT_EQ(24, out->data[out->rowBytes + 4 * 2 + 1]);
    EXPECT_EQ(3, desc.width);

    // Two zero corners mean the whole page, not an empty cut.
    ASSERT_EQ(0, AutoSize(page.get(), &desc, Point{0, 0}, Point{0, 0}, 0, &out));
    PagePtr whole(out);
    EXPECT_EQ(6, out->width);
    EXPECT_EQ(4, out->height);

    // Column 9 is past the page's 6, so the cut is refused. The result pointer, which still held
    // the previous page, must come back null.
    EXPECT_EQ(-50, AutoSize(page.get(), &desc, Point{3, 3}, Point{4, 9}, 0, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(-50, AutoSize(page.get(), &desc, Point{}, Point{}, 0, nullptr));
}

// The cut made in the page itself gives AutoSize's pixels, size and description, its rows
// 16-byte aligned, for rectangles inside the page, at its edges and whole; a refused cut
// leaves the page as it was.
TEST(LVIMG, AutoSizeInPlaceCutsAsAutoSizeCopies)
{
    struct Case
    {
        Point topLeft;
        Point bottomRight;
        std::int32_t code;
    };
    // On this page of 37 columns and 23 rows, {23, 37} is the last corner allowed; 38 and 24 are
    // each one too far, and {9, 9} to {4, 4} runs backwards. {0, 9} to {0, 13} has equal top and
    // bottom and is still accepted; its expected size comes from AutoSize.
    const Case cases[] = {
        {{2, 3}, {20, 30}, 0},  {{0, 0}, {0, 0}, 0},     {{5, 0}, {23, 37}, 0},
        {{0, 9}, {0, 13}, 0},   {{22, 36}, {23, 37}, 0}, {{3, 3}, {4, 38}, -50},
        {{3, 3}, {24, 4}, -50}, {{9, 9}, {4, 4}, -50},
    };
    // The seed runs on from case to case, so each page gets other pixels.
    std::uint32_t seed = 8830;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.topLeft.v << ", " << c.topLeft.h << ") - ("
                                          << c.bottomRight.v << ", " << c.bottomRight.h << ")");
        PagePtr page = makePage(37, 23, 32);
        for (std::uint32_t i = 0; i < page->size; ++i) {
            seed = seed * 1103515245u + 12345u;
            page->data[i] = static_cast<std::uint8_t>(seed >> 16);
        }
        const std::vector<std::uint8_t> before(page->data, page->data + page->size);
        ImageDescription copyDesc;
        LVIMG* copy = nullptr;
        // AutoSize has to run first: it leaves the source page alone, while the in-place cut
        // overwrites it.
        ASSERT_EQ(c.code, AutoSize(page.get(), &copyDesc, c.topLeft, c.bottomRight, 0, &copy));
        PagePtr expected(copy);
        ImageDescription desc;
        ASSERT_EQ(c.code, AutoSizeInPlace(page.get(), &desc, c.topLeft, c.bottomRight));
        if (c.code != 0) {
            EXPECT_EQ(37, page->width);
            EXPECT_EQ(23, page->height);
            EXPECT_EQ(0, std::memcmp(before.data(), page->data, before.size()));
            continue;
        }
        ASSERT_EQ(expected->width, page->width);
        ASSERT_EQ(expected->height, page->height);
        EXPECT_EQ(0, page->rowBytes % 16);
        EXPECT_EQ(static_cast<std::uint32_t>(page->rowBytes) * page->height, page->size);
        EXPECT_EQ(copyDesc.width, desc.width);
        EXPECT_EQ(copyDesc.height, desc.height);
        for (std::int32_t y = 0; y < page->height; ++y) {
            // Each side steps by its own rowBytes, as only the visible 4 * width bytes of a row
            // have to agree.
            ASSERT_EQ(0, std::memcmp(expected->data + y * expected->rowBytes,
                                     page->data + y * page->rowBytes, 4 * page->width))
                << "row " << y;
        }
    }
    EXPECT_EQ(-50, AutoSizeInPlace(nullptr, nullptr, Point{}, Point{}));
}

// The cut that makes its gray copy in the same pass gives the page, the gray page and the gray
// description of AutoSizeInPlace followed by GetGrayScaleCopy of a copy of the description:
// with offsets, odd and vector-sized widths, the whole page, one row; a refused cut makes no
// gray page and leaves the page as it was.
TEST(LVIMG, TheCutWithItsGrayCopyIsTheCutThenTheGrayCopy)
{
    struct Case
    {
        Point topLeft;
        Point bottomRight;
        std::int32_t code;
    };
    // The page is 77 x 11. The cuts give widths such as 67, 33 and 16 as well as a single pixel at
    // the far corner; column 78 is one past the edge.
    const Case cases[] = {
        {{2, 3}, {9, 70}, 0},  {{0, 0}, {0, 0}, 0},    {{0, 0}, {11, 77}, 0},
        {{5, 0}, {6, 77}, 0},  {{0, 13}, {0, 46}, 0},  {{10, 76}, {11, 77}, 0},
        {{1, 1}, {11, 17}, 0}, {{3, 3}, {4, 78}, -50},
    };
    std::uint32_t seed = 96;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "(" << c.topLeft.v << ", " << c.topLeft.h << ") - ("
                                          << c.bottomRight.v << ", " << c.bottomRight.h << ")");
        PagePtr page = makePage(77, 11, 32);
        for (std::uint32_t i = 0; i < page->size; ++i) {
            seed = seed * 1103515245u + 12345u;
            page->data[i] = static_cast<std::uint8_t>(seed >> 16);
        }
        const std::vector<std::uint8_t> before(page->data, page->data + page->size);
        // The twin page takes the two separate steps, so it needs the same bytes before either cut
        // is made.
        PagePtr plain = makePage(77, 11, 32);
        std::memcpy(plain->data, page->data, page->size);

        ImageDescription plainDesc;
        plainDesc.hRes = plainDesc.vRes = 300;
        plainDesc.depth = 32;
        // Both roads must start from equal descriptions, or the comparison at the end would mean
        // nothing.
        ImageDescription desc = plainDesc;
        ASSERT_EQ(c.code, AutoSizeInPlace(plain.get(), &plainDesc, c.topLeft, c.bottomRight));
        ImageDescription grayDesc;
        LVIMG* grayRaw = reinterpret_cast<LVIMG*>(&seed);  // cleared on every road
        ASSERT_EQ(c.code, AutoSizeInPlaceWithGray(page.get(), &desc, c.topLeft, c.bottomRight,
                                                  &grayRaw, &grayDesc));
        PagePtr gray(grayRaw);
        if (c.code != 0) {
            EXPECT_EQ(nullptr, gray);
            EXPECT_EQ(77, page->width);
            EXPECT_EQ(0, std::memcmp(before.data(), page->data, before.size()));
            continue;
        }
        // Copied after the cut, so the gray description starts from the new width, height and data
        // size.
        ImageDescription expectedGrayDesc = plainDesc;
        LVIMG* expectedRaw = nullptr;
        ASSERT_EQ(0, GetGrayScaleCopy(plain.get(), &expectedRaw, &expectedGrayDesc));
        PagePtr expected(expectedRaw);

        ASSERT_NE(nullptr, gray);
        for (const auto& [got, want] :
             {std::pair{page.get(), plain.get()}, std::pair{gray.get(), expected.get()}}) {
            ASSERT_EQ(want->depth, got->depth);
            ASSERT_EQ(want->width, got->width);
            ASSERT_EQ(want->height, got->height);
            ASSERT_EQ(want->rowBytes, got->rowBytes);
            EXPECT_EQ(0, got->rowBytes % 16);
            EXPECT_EQ(want->size, got->size);
            // Bytes of visible pixels: four times the width for the colour page, once the width
            // for the gray one. Padding is left out of the comparison.
            const std::size_t row = static_cast<std::size_t>(got->width) * got->depth / 8;
            for (std::int32_t y = 0; y < got->height; ++y) {
                ASSERT_EQ(0, std::memcmp(want->data + std::ptrdiff_t{y} * want->rowBytes,
                                         got->data + std::ptrdiff_t{y} * got->rowBytes, row))
                    << "depth " << got->depth << " row " << y;
            }
        }
        EXPECT_TRUE(sameDescription(plainDesc, desc));
        // grayDesc went in with its default values, so the routine has to fill in each member
        // itself, resolution included.
        EXPECT_TRUE(sameDescription(expectedGrayDesc, grayDesc));
    }
    // without a gray page to fill it is the plain cut
    PagePtr page = makePage(20, 4, 32);
    // Null is accepted for the description and for both gray results. Columns 2 to 18 and rows 1
    // and 2 remain, giving 17 x 2.
    EXPECT_EQ(0, AutoSizeInPlaceWithGray(page.get(), nullptr, Point{1, 2}, Point{3, 19}, nullptr,
                                         nullptr));
    EXPECT_EQ(17, page->width);
    EXPECT_EQ(2, page->height);
}

TEST(LVIMG, BmpFileAndColourWorldArguments)
{
    lv::test::TempHome home;
    PagePtr page = makePage(3, 2, 32);
    std::memset(page->data, 0x40, page->size);
    const std::string bmp = (home.root() / "page.bmp").string();
    ASSERT_EQ(0, WriteLVIMGToBMP(page.get(), bmp.c_str()));
    EXPECT_EQ('B', std::ifstream(bmp).get());
    EXPECT_EQ(-50, WriteLVIMGToBMP(nullptr, bmp.c_str()));

    // Starting from a non-null marker shows that a missing profile file clears the result as well
    // as giving -43. A null name or null result pointer gives -50 instead.
    CMWorldRef world = reinterpret_cast<CMWorldRef>(0x1);
    EXPECT_EQ(-43, CreateCWfromDevClrProfile(&world, (home.root() / "none.icm").c_str()));
    EXPECT_EQ(nullptr, world);
    EXPECT_EQ(-50, CreateCWfromDevClrProfile(&world, nullptr));
    EXPECT_EQ(-50, CreateCWfromDevClrProfile(nullptr, "x"));
    EXPECT_EQ(-50, MatchImageCW(page.get(), nullptr));
}

}  // namespace
