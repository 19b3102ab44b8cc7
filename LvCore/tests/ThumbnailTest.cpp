/*
 * Checks page reductions against values worked out separately in plain loops, or against a second
 * routine that must agree byte for byte. It covers the choice of method for thumbnails and
 * previews, the resamplers and box reductions, resizing in place, and the preview collected from
 * rows while a page passes by. Pages are filled with repeatable patterns, so a failure comes back
 * on the next run. Several tests switch the vector width, a setting that outlasts the test, and
 * put it back to the widest at their end.
 */
#include "lvcore/Thumbnail.h"

#include "OwnedPage.h"

#include "lvcore/PageImageServices.h"
#include "lvplat/Vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// rec.data points into pixels. Moving an Image keeps that true, but a copy's rec still points at
// the source's pixels until it is set again.
struct Image
{
    std::vector<std::uint8_t> pixels;
    _P2IIMG rec{};
};

// Rows are packed without padding: 301 pixels take 1204 bytes in colour, 301 in gray and 38 in
// black and white. The i / 13 term keeps the pattern from simply repeating every 256 bytes.
Image makeImage(std::int32_t depth, std::int32_t w, std::int32_t h, std::int32_t dpi)
{
    Image img;
    const std::int32_t bpl = depth == 32 ? 4 * w : depth == 8 ? w : (w + 7) / 8;
    img.pixels.resize(static_cast<std::size_t>(bpl) * h);
    for (std::size_t i = 0; i < img.pixels.size(); ++i) {
        img.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
    }
    // The end coordinates are inclusive, hence w - 1 and h - 1.
    img.rec = _P2IIMG{img.pixels.data(),
                      depth,
                      0,
                      w,
                      h,
                      bpl,
                      std::uint32_t(img.pixels.size()),
                      dpi,
                      dpi,
                      0,
                      0,
                      w - 1,
                      h - 1};
    return img;
}

TEST(Thumbnail, MethodFollowsResolutionHeightAndDepth)
{
    struct Case
    {
        const char* name;
        std::int32_t depth, width, height, dpi;
        bool preview;
        std::int32_t outWidth, outHeight, outDepth, outRes;
        std::uint32_t basis;
    };
    // The height in millimetres, not in lines, chooses the method. 1476 lines at 150 dpi are
    // reduced by 3 to 492, while 531 lines become 531 * 2 / 3 = 354. Widths round down, so 301
    // gives 200. The preview of 3600 lines at 300 dpi, 12 inches, is reduced by 6 to 50 dpi.
    const Case cases[] = {
        // 150 dpi: 1476 lines are 249 mm, 531 lines 89 mm
        {"tall_colour_by_3", 32, 300, 1476, 150, false, 100, 492, 32, 50, 0},
        {"short_colour_two_thirds", 32, 300, 531, 150, false, 200, 354, 32, 100, 0},
        {"short_gray_two_thirds", 8, 301, 531, 150, false, 200, 354, 8, 100, 0},
        {"short_bw_by_1_is_gray", 1, 300, 531, 150, false, 300, 531, 8, 150, 0},
        {"75_dpi_copy", 8, 90, 200, 75, false, 90, 200, 8, 75, 0},
        {"preview_short_basis_100", 32, 300, 900, 150, true, 200, 600, 32, 100, 100},
        {"preview_tall_basis_50", 8, 600, 3600, 300, true, 100, 600, 8, 50, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image in = makeImage(c.depth, c.width, c.height, c.dpi);
        _P2IIMG out{};
        std::uint32_t basis = 0;
        // Only the preview call is given basis, so it stays 0 in the thumbnail cases.
        ASSERT_EQ(0, c.preview ? P2iPreviewZoomImage(&in.rec, &out, &basis)
                               : P2iMakeThumbnail(&in.rec, &out));
        EXPECT_EQ(c.outWidth, out.width);
        EXPECT_EQ(c.outHeight, out.height);
        EXPECT_EQ(c.outDepth, out.depth);
        EXPECT_EQ(c.outRes, out.xRes);
        // Output rows carry no padding: four bytes a pixel in colour, one in gray, which is also
        // what a black-and-white page turns into.
        EXPECT_EQ(c.outDepth == 32 ? 4 * c.outWidth : c.outWidth, out.rowBytes);
        EXPECT_EQ(c.outWidth - 1, out.endX);
        EXPECT_EQ(c.basis, basis);
        P2iFreeThumbnailImg(&out);
        EXPECT_EQ(nullptr, out.data);
    }
    Image bad = makeImage(8, 10, 10, 0);
    _P2IIMG out{};
    EXPECT_EQ(-1001, P2iMakeThumbnail(&bad.rec, &out));
    // The resolution is still 0 here, so the changed code shows that the depth is judged before
    // the resolution.
    bad.rec.depth = 16;
    EXPECT_EQ(-1003, P2iMakeThumbnail(&bad.rec, &out));
}

TEST(Thumbnail, ResamplersWeighTheirPixels)
{
    // 3 x 3 gray: a b c / d e f / g h i -> 2 x 2
    std::uint8_t px[9] = {10, 200, 30, 40, 50, 160, 70, 80, 250};
    _P2IIMG in{px, 8, 0, 3, 3, 3, 9, 150, 150, 0, 0, 2, 2};
    std::uint8_t res[4] = {};
    _P2IIMG out{res, 8, 0, 2, 2, 2, 4, 100, 100, 0, 0, 1, 1};
    AutoResize_Gray(&in, &out);
    // The weights 114 + 57 + 57 + 28 add up to 256, so the shift by 8 divides by their sum. Each
    // output pixel leans on its own corner, then on the two edge pixels beside it, then on the
    // centre. For res[0] that is 16220 >> 8 = 63.
    auto mix = [](int nearest, int b1, int b2, int far) {
        return (114 * nearest + 57 * b1 + 57 * b2 + 28 * far) >> 8;
    };
    EXPECT_EQ(mix(10, 200, 40, 50), res[0]);
    EXPECT_EQ(mix(30, 200, 160, 50), res[1]);
    EXPECT_EQ(mix(70, 80, 40, 50), res[2]);
    EXPECT_EQ(mix(250, 80, 160, 50), res[3]);

    // 2 x 2 box mean, and black-and-white sampling of the top-left pixel only
    std::uint8_t box[1] = {};
    // One output pixel by 2 covers only the top-left 2 x 2 of the 3 x 3 source; the third column
    // and row are left out.
    _P2IIMG boxOut{box, 8, 0, 1, 1, 1, 1, 75, 75, 0, 0, 0, 0};
    Resize_Gray(&in, &boxOut, 2);
    EXPECT_EQ((10 + 200 + 40 + 50) / 4, box[0]);
    std::uint8_t bits[2] = {0x80, 0x00};  // row 0: black, white; row 1: white, white
    // By 2, a single pixel of the block is sampled, so the result is either 0 or 255 and the other
    // three pixels must not matter.
    _P2IIMG bw{bits, 1, 0, 2, 2, 1, 2, 300, 300, 0, 0, 1, 1};
    Resize_Bw(&bw, &boxOut, 2);
    EXPECT_EQ(0, box[0]);
    std::uint8_t bits2[2] = {0x40, 0xC0};  // top-left white, the other three black
    bw.data = bits2;
    Resize_Bw(&bw, &boxOut, 2);
    EXPECT_EQ(255, box[0]);
}

// Each output byte of a box reduction is the mean of its n x n block, rounded down, for
// widths and heights that leave a remainder and rows with bytes behind the pixels; the x byte
// of a colour output pixel is not written.
TEST(Thumbnail, BoxReductionsTakeTheMeanOfEachBlock)
{
    struct Case
    {
        // padding is the number of bytes behind the pixels of each source row; n is the side of
        // the block.
        std::int32_t depth, width, height, padding, n;
    };
    // rows long enough for whole 512-bit sums and a rest; with 128-bit vectors, 256-bit ones
    // and the processor's widest; colour blocks up to 16 wide sum a pixel's bytes side by side
    // in one word, 17 wide ones one by one
    const Case sizes[] = {{32, 25, 14, 4, 2}, {32, 31, 20, 12, 3}, {32, 80, 40, 0, 6},
                          {8, 25, 14, 3, 2},  {8, 47, 23, 5, 6},   {8, 13, 13, 0, 13},
                          {32, 101, 9, 8, 3}, {8, 203, 8, 1, 4},   {32, 48, 33, 4, 16},
                          {32, 40, 17, 0, 17}};
    using lv::plat::VectorWidth;
    // Each size is run in each vector width, 10 sizes by 3 widths, since the widths may take
    // different paths to what must be the same result.
    std::vector<std::pair<Case, VectorWidth>> cases;
    for (const VectorWidth vectors :
         {VectorWidth::Narrow, VectorWidth::Wide, VectorWidth::Widest}) {
        for (const Case& c : sizes) {
            cases.emplace_back(c, vectors);
        }
    }
    for (const auto& [c, vectors] : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.depth << " bits, " << c.width << " x " << c.height << ", by " << c.n
                     << ", up to " << (128 << static_cast<int>(vectors)) << " bits");
        lv::plat::setVectorWidthForTesting(vectors);
        const std::int32_t bpp = c.depth / 8;
        const std::int32_t rowBytes = c.width * bpp + c.padding;
        std::vector<std::uint8_t> in(static_cast<std::size_t>(rowBytes) * c.height);
        // A fixed seed makes each run use the same bytes. The byte is taken from bit 16 upwards
        // because the low bits of such a generator repeat after a short period.
        std::uint32_t seed = 11;
        for (std::uint8_t& b : in) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(seed >> 16);
        }
        const _P2IIMG source{in.data(),
                             c.depth,
                             0,
                             c.width,
                             c.height,
                             rowBytes,
                             static_cast<std::uint32_t>(in.size()),
                             300,
                             300,
                             0,
                             0,
                             c.width - 1,
                             c.height - 1};
        // A remainder is dropped: 25 pixels by 2 give 12, and the last column enters no block.
        const std::int32_t w = c.width / c.n;
        const std::int32_t h = c.height / c.n;
        // The fill value makes bytes that the reduction leaves alone recognisable afterwards.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * bpp, 0x5A);
        _P2IIMG reduced{
            out.data(), c.depth,   0, w, h,     w * bpp, static_cast<std::uint32_t>(out.size()),
            300 / c.n,  300 / c.n, 0, 0, w - 1, h - 1};
        ASSERT_EQ(0, c.depth == 32 ? Resize_Color(&source, &reduced, c.n)
                                   : Resize_Gray(&source, &reduced, c.n));
        for (std::int32_t y = 0; y < h; ++y) {
            for (std::int32_t x = 0; x < w; ++x) {
                for (std::int32_t b = 0; b < bpp; ++b) {
                    const std::uint8_t got = out[static_cast<std::size_t>(y) * w * bpp +
                                                 static_cast<std::size_t>(x) * bpp + b];
                    // Byte 0 of a colour pixel must still hold the fill value; a vector store that
                    // wrote whole pixels would show here.
                    if (c.depth == 32 && b == 0) {
                        EXPECT_EQ(0x5A, got);
                        continue;
                    }
                    unsigned sum = 0;
                    for (std::int32_t j = 0; j < c.n; ++j) {
                        for (std::int32_t i = 0; i < c.n; ++i) {
                            // Row steps use the padded rowBytes, so a reduction that stepped by
                            // the pixel width alone would drift away from this sum.
                            sum += in[static_cast<std::size_t>(y * c.n + j) * rowBytes +
                                      static_cast<std::size_t>(x * c.n + i) * bpp + b];
                        }
                    }
                    // The integer division rounds down, so a reduction that rounded to nearest
                    // would fail. The first wrong byte ends the test instead of reporting
                    // thousands.
                    ASSERT_EQ(sum / static_cast<unsigned>(c.n * c.n), got)
                        << "x " << x << ", y " << y << ", byte " << b;
                }
            }
        }
    }
    // Later tests in the same process would otherwise run with the last width set above.
    lv::plat::setVectorWidthForTesting(VectorWidth::Widest);
}

// A black-and-white page's reduction samples every other pixel of every other row of each
// n x n block (white counting 255): for odd and even n, blocks starting anywhere in a byte,
// rows packed to the last byte and rows with bytes behind them, and blocks wider than the
// reduction's word.
TEST(Thumbnail, BlackAndWhiteReductionSamplesEveryOtherPixelOfEachBlock)
{
    struct Case
    {
        std::int32_t width, height, padding, n;
    };
    const Case cases[] = {{16, 4, 0, 2},    {61, 9, 0, 3},    {97, 13, 2, 6}, {413, 24, 0, 12},
                          {130, 26, 1, 13}, {200, 48, 0, 24}, {121, 5, 0, 5}, {180, 60, 3, 58},
                          {57, 57, 0, 57},  {250, 61, 0, 61}};
    using lv::plat::VectorWidth;
    for (const VectorWidth vectors : {VectorWidth::Narrow, VectorWidth::Wide}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << ", by " << c.n
                                              << (vectors == VectorWidth::Wide ? ", 256-bit" : ""));
            lv::plat::setVectorWidthForTesting(vectors);
            // Rounded up to whole bytes: 61 pixels take 8 bytes, the last of them only partly
            // used.
            const std::int32_t rowBytes = (c.width + 7) / 8 + c.padding;
            std::vector<std::uint8_t> in(static_cast<std::size_t>(rowBytes) * c.height);
            std::uint32_t seed = 5;
            for (std::uint8_t& b : in) {
                seed = seed * 1103515245u + 12345u;
                b = static_cast<std::uint8_t>(seed >> 16);
            }
            const _P2IIMG source{in.data(),
                                 1,
                                 0,
                                 c.width,
                                 c.height,
                                 rowBytes,
                                 static_cast<std::uint32_t>(in.size()),
                                 600,
                                 600,
                                 0,
                                 0,
                                 c.width - 1,
                                 c.height - 1};
            const std::int32_t w = c.width / c.n;
            const std::int32_t h = c.height / c.n;
            std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h, 0x5A);
            _P2IIMG reduced{
                out.data(), 8,         0, w, h,     w,    static_cast<std::uint32_t>(out.size()),
                600 / c.n,  600 / c.n, 0, 0, w - 1, h - 1};
            ASSERT_EQ(0, Resize_Bw(&source, &reduced, c.n));
            // Samples along one side of a block: n = 3 takes offsets 0 and 2, so 2; n = 6 takes 0,
            // 2 and 4, so 3; n = 13 takes 7.
            const unsigned per = static_cast<unsigned>((c.n + 1) / 2);
            for (std::int32_t y = 0; y < h; ++y) {
                for (std::int32_t x = 0; x < w; ++x) {
                    unsigned sum = 0;
                    for (std::int32_t j = 0; j < c.n; j += 2) {
                        for (std::int32_t i = 0; i < c.n; i += 2) {
                            const std::int32_t px = x * c.n + i;
                            const std::uint8_t byte =
                                in[static_cast<std::size_t>(y * c.n + j) * rowBytes + px / 8];
                            // The leftmost pixel is the highest bit of its byte and a set bit is
                            // black, so it adds nothing.
                            sum += (byte & (0x80 >> (px % 8))) != 0 ? 0 : 255;
                        }
                    }
                    // The divisor is the number of samples, not n * n. By 3 with one of the four
                    // samples black, the result is 765 / 4 = 191.
                    ASSERT_EQ(sum / (per * per), out[static_cast<std::size_t>(y) * w + x])
                        << "x " << x << ", y " << y;
                }
            }
        }
    }
    lv::plat::setVectorWidthForTesting(VectorWidth::Widest);
}

TEST(Thumbnail, AutoResolutionWorksInPlace)
{
    for (const std::int32_t depth : {32, 8}) {
        SCOPED_TRACE(depth);
        Image page = makeImage(depth, 301, 100, 300);
        Image copy = page;
        // The copied record still points at the page's own pixels; the reference must be made from
        // bytes that the resize in place does not touch.
        copy.rec.data = copy.pixels.data();
        // Two thirds of 301 x 100, both rounded down.
        const std::int32_t w = 200, h = 66;
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(w) * h * (depth / 8));
        _P2IIMG ref{expected.data(), depth, 0, w, h, w * (depth / 8), 0, 200, 200, 0, 0, 0, 0};
        depth == 32 ? AutoResize_Color(&copy.rec, &ref) : AutoResize_Gray(&copy.rec, &ref);
        // The result overwrites the source from the start of the same buffer. Output rows are
        // packed, 800 bytes in colour where the source had 1204, so expected and page.pixels can
        // be compared with one index.
        ASSERT_EQ(0, LvSvcAutoResoResize(&page.rec));
        EXPECT_EQ(w, page.rec.width);
        EXPECT_EQ(h, page.rec.height);
        EXPECT_EQ(200, page.rec.xRes);
        EXPECT_EQ(w - 1, page.rec.endX);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (depth == 32 && i % 4 == 0) {
                continue;  // byte 0 of a pixel carries no colour
            }
            ASSERT_EQ(expected[i], page.pixels[i]) << i;
        }
    }
    // A page already at 200 dpi succeeds and keeps its size and its bytes.
    Image dpi200 = makeImage(8, 30, 30, 200);
    const std::vector<std::uint8_t> before = dpi200.pixels;
    EXPECT_EQ(0, LvSvcAutoResoResize(&dpi200.rec));
    EXPECT_EQ(30, dpi200.rec.width);
    EXPECT_EQ(before, dpi200.pixels);
    // Black and white is refused with the same code the thumbnail gives for a depth it does not
    // take.
    Image bits = makeImage(1, 30, 30, 300);
    EXPECT_EQ(-1003, LvSvcAutoResoResize(&bits.rec));
}

// The preview made from the rows of a page as a pass hands them on is byte for byte
// QDPreviewZoomImg's, for the box reductions it serves: colour and gray, long and short
// pages, sizes the factor does not divide, rows handed on one by one or in bunches, in each
// vector form. Where it does not serve, or the page changed, it makes nothing.
TEST(Thumbnail, PreviewFromRowsIsTheZoomedPreview)
{
    struct Case
    {
        std::int32_t depth, width, height, dpi;
        std::int32_t bunch;  // rows per call
    };
    const Case cases[] = {
        {32, 2480, 3508, 300, 1},  // an A4 colour page: reduced by 6
        {32, 413, 1871, 300, 7},   {8, 419, 1869, 300, 5},   {32, 601, 1001, 300, 3},
        {32, 203, 1250, 200, 2},   {8, 603, 701, 200, 64},   {32, 251, 3801, 600, 40},
        {8, 401, 299, 600, 1},     {32, 125, 7501, 1200, 9}, {32, 850, 1101, 100, 1000},
        {32, 1299, 1833, 400, 11}, {8, 5, 4, 300, 1},        {32, 97, 131, 300, 2},
    };
    using lv::plat::VectorWidth;
    for (const VectorWidth vectors :
         {VectorWidth::Widest, VectorWidth::Wide, VectorWidth::Narrow}) {
        lv::plat::setVectorWidthForTesting(vectors);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "depth " << c.depth << ", " << c.width << " x " << c.height << " at "
                         << c.dpi << ", up to " << (128 << static_cast<int>(vectors)) << " bits");
            // The order is top, left, bottom, right, in 16-bit numbers; the tallest page here,
            // 7501 lines, fits.
            const Rect bounds{0, 0, static_cast<std::int16_t>(c.height),
                              static_cast<std::int16_t>(c.width)};
            LVIMG* raw = nullptr;
            ASSERT_EQ(0, CreateNewLVIMGPtr(&raw, &bounds, c.depth));
            // Takes ownership at once, so the page is freed even when a later ASSERT leaves the
            // test.
            const lv::coretest::PagePtr page(raw);
            std::uint32_t seed = static_cast<std::uint32_t>(c.width * 31 + c.height);
            // Fills the whole buffer, so bytes behind the pixels of a row hold noise too and would
            // show if they leaked into a sum.
            for (std::uint32_t i = 0; i < page->size; ++i) {
                seed = seed * 1103515245u + 12345u;
                page->data[i] = static_cast<std::uint8_t>(seed >> 24);
            }
            ImageDescription desc{};
            desc.hRes = desc.vRes = c.dpi;
            LVIMG* expectedRaw = nullptr;
            std::uint32_t expectedBasis = 0;
            ASSERT_EQ(0, QDPreviewZoomImg(page.get(), &desc, &expectedRaw, &expectedBasis));
            const lv::coretest::PagePtr expected(expectedRaw);

            lv::core::PreviewFromRows rows(page.get(), &desc);
            ASSERT_TRUE(rows.usable());
            for (std::int32_t y = 0; y < c.height; y += c.bunch) {
                // The last bunch may be short: 1101 rows by 1000 come as 1000 and then 101.
                // Bunches need not line up with the reduction's blocks.
                const std::int32_t count = std::min(c.bunch, c.height - y);
                // The static form takes the object as its last argument; the feed helper further
                // down uses the member add instead.
                lv::core::PreviewFromRows::addRows(
                    page->data + static_cast<std::size_t>(y) * page->rowBytes, y, count, &rows);
            }
            std::uint32_t basis = 0;
            // The caller owns the page that take returns.
            const lv::coretest::PagePtr made(rows.take(page.get(), &desc, &basis));
            ASSERT_NE(nullptr, made);
            EXPECT_EQ(expectedBasis, basis);
            ASSERT_EQ(expected->depth, made->depth);
            ASSERT_EQ(expected->width, made->width);
            ASSERT_EQ(expected->height, made->height);
            ASSERT_EQ(expected->rowBytes, made->rowBytes);
            // Only the pixel bytes of a row are compared, since bytes behind them may differ. Byte
            // 0 of each colour pixel is included here, so the two ways must agree on it as well.
            const std::size_t used =
                static_cast<std::size_t>(expected->width) * expected->depth / 8;
            for (std::int32_t y = 0; y < expected->height; ++y) {
                const std::size_t at = static_cast<std::size_t>(y) * expected->rowBytes;
                ASSERT_EQ(0, std::memcmp(expected->data + at, made->data + at, used))
                    << "row " << y;
            }
            EXPECT_EQ(nullptr, rows.take(page.get(), &desc, &basis));  // once only
        }
    }
    lv::plat::setVectorWidthForTesting(VectorWidth::Widest);

    // what it does not serve, and pages that changed or lost rows on the way
    const auto pageOf = [](std::int32_t depth, std::int16_t w, std::int16_t h) {
        LVIMG* raw = nullptr;
        const Rect bounds{0, 0, h, w};
        EXPECT_EQ(0, CreateNewLVIMGPtr(&raw, &bounds, depth));
        std::memset(raw->data, 0x5a, raw->size);
        return lv::coretest::PagePtr(raw);
    };
    ImageDescription desc{};
    desc.hRes = desc.vRes = 150;
    // 531 lines at 150 dpi are 89 mm, a short page that needs 2/3 resampling rather than whole
    // blocks.
    const auto shortPage = pageOf(32, 300, 531);  // 2/3 resampling
    EXPECT_FALSE(lv::core::PreviewFromRows(shortPage.get(), &desc).usable());
    desc.hRes = desc.vRes = 300;
    const auto mono = pageOf(1, 800, 1200);
    EXPECT_FALSE(lv::core::PreviewFromRows(mono.get(), &desc).usable());
    const auto page = pageOf(32, 120, 80);
    // Hands on the page row by row in order, leaving out the row numbered skip; -1 matches no row
    // and so feeds the whole page.
    const auto feed = [&](lv::core::PreviewFromRows& rows, std::int32_t skip) {
        for (std::int32_t y = 0; y < page->height; ++y) {
            if (y != skip) {
                rows.add(page->data + static_cast<std::size_t>(y) * page->rowBytes, y, 1);
            }
        }
    };
    std::uint32_t basis = 0;
    {
        lv::core::PreviewFromRows rows(page.get(), &desc);
        // A gap in the middle: rows after it still arrive, so having seen the last row must not
        // count as having seen them all.
        feed(rows, 17);
        EXPECT_EQ(nullptr, lv::coretest::PagePtr(rows.take(page.get(), &desc, &basis)));
    }
    {
        lv::core::PreviewFromRows rows(page.get(), &desc);
        feed(rows, page->height - 1);  // the last row never came
        EXPECT_EQ(nullptr, lv::coretest::PagePtr(rows.take(page.get(), &desc, &basis)));
    }
    {
        lv::core::PreviewFromRows rows(page.get(), &desc);
        feed(rows, -1);
        ImageDescription changed = desc;
        // Every row arrived, but the resolution given to take differs from the one the object was
        // built with, so the collected sums no longer fit the page.
        changed.vRes = 200;
        EXPECT_EQ(nullptr, lv::coretest::PagePtr(rows.take(page.get(), &changed, &basis)));
    }
    {
        // The counterpart to the three refusals: the same page with all its rows and an unchanged
        // description does give a preview, so the nulls above come from what was altered.
        lv::core::PreviewFromRows rows(page.get(), &desc);
        feed(rows, -1);
        EXPECT_NE(nullptr, lv::coretest::PagePtr(rows.take(page.get(), &desc, &basis)));
    }
}

}  // namespace
