// The row-at-a-time normal sharpening mask gives exactly the results of the straightforward
// per-pixel form it replaced, kept here as the reference, in each of its builds: plain, 256-bit
// vectors and the processor's widest (each where the processor runs it).
#include "lvpageproc/Unsharp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// The former per-pixel form: the sparse 5 x 5 mean is worked out byte by byte from copies of
// the original rows.
void referenceNormalMask(std::vector<std::uint8_t>& page, int bpp, int width, int height,
                         int rowBytes, int strength)
{
    int table[256];
    for (int d = 0; d < 256; ++d) {
        // Differences up to 7 add nothing, and above that the excess is scaled: at strength 150 a
        // difference of 20 gives 13 * 150 / 100 = 19. A negative strength gives negative entries,
        // which pull the pixel towards the mean instead. The 64-bit product cannot overflow for
        // any `int` strength.
        table[d] = d <= 7 ? 0
                          : std::min(255, static_cast<int>(
                                              (d - 7) * static_cast<std::int64_t>(strength) / 100));
    }
    // Every mean has to come from unsharpened pixels. Reading from `page` would mix in rows and
    // pixels that this loop has already changed.
    const std::vector<std::uint8_t> original = page;
    // In a 32-bit pixel byte 0 is not a colour and stays as it is.
    const int first = bpp == 4 ? 1 : 0;
    const int step = 2 * bpp;
    // The window reaches two rows and two columns to each side, so a border two pixels wide is
    // never changed. A 5 x 5 page has one pixel to sharpen, and a page with fewer than 5 rows or
    // columns has none.
    for (int y = 2; y <= height - 3; ++y) {
        const std::uint8_t* r0 = original.data() + static_cast<std::size_t>(y - 2) * rowBytes;
        const std::uint8_t* r2 = original.data() + static_cast<std::size_t>(y) * rowBytes;
        const std::uint8_t* r4 = original.data() + static_cast<std::size_t>(y + 2) * rowBytes;
        std::uint8_t* dst = page.data() + static_cast<std::size_t>(y) * rowBytes;
        for (int x = 2; x <= width - 3; ++x) {
            for (int c = first; c < bpp; ++c) {
                const int i = x * bpp + c;
                const int corners = r0[i - step] + r0[i + step] + r4[i - step] + r4[i + step];
                const int cross = r0[i] + r2[i - step] + r2[i] + r2[i + step] + r4[i];
                // The weights add up to 4 * 3 + 5 * 4 = 32, so the shift by 5 leaves a flat area
                // at its own value. For a centre of 132 among 100s the mean is (3 * 400 + 4 * 532)
                // / 32 = 104. The difference of 28 gives 31 at strength 150, and the pixel becomes
                // 163.
                const int s = (3 * corners + 4 * cross) >> 5;
                const int v = r2[i];
                const int d = std::abs(v - s);
                if (d > 7) {
                    dst[i] = static_cast<std::uint8_t>(v > s ? std::min(255, v + table[d])
                                                             : std::max(0, v - table[d]));
                }
            }
        }
    }
}

_P2IIMG imageOf(std::vector<std::uint8_t>& pixels, int depth, int width, int height, int rowBytes)
{
    _P2IIMG img;
    // The image borrows the vector's storage, so the vector must outlive it and must not be
    // resized while it is in use.
    img.data = pixels.data();
    img.depth = depth;
    img.width = width;
    img.height = height;
    img.rowBytes = rowBytes;
    img.size = static_cast<std::uint32_t>(pixels.size());
    return img;
}

// Every row form must reproduce the reference exactly, rounding and clamping included. The whole
// buffers are compared, so a write into the border, the row padding or the unused byte of a 32-bit
// pixel also fails the test.
TEST(UnsharpEquality, NormalMaskMatchesThePerPixelFormOnRandomPages)
{
    struct Case
    {
        int depth;
        int width;
        int height;
        int padding;  // bytes after each row
        int strength;
        int blockSize;  // 1: pure noise; larger: flat blocks with fine noise on top
    };
    // Strengths 264 and 265 straddle a limit: the largest excess is 255 - 7 = 248, and 248 * 264 =
    // 65472 still fits into 16 unsigned bits while 248 * 265 = 65720 does not. Strength 0 must
    // change nothing, and the 5 x 5 pages have a single inner pixel.
    const Case cases[] = {
        {32, 61, 37, 12, 150, 1}, {32, 64, 40, 0, 150, 6}, {32, 5, 5, 0, 150, 1},
        {32, 33, 9, 4, 400, 3},   {32, 47, 23, 20, 0, 1},  {32, 29, 19, 0, -80, 2},
        {8, 77, 31, 3, 150, 1},   {8, 64, 30, 0, 150, 5},  {8, 5, 6, 0, 150, 1},
        {8, 90, 12, 6, 1000, 4},  {8, 40, 40, 0, 60, 2},   {32, 50, 20, 0, 264, 1},
        {8, 50, 20, 0, 265, 1},   {32, 50, 20, 0, 265, 1}, {32, 301, 17, 8, 150, 3},
        {8, 333, 15, 0, 150, 2},
    };
    // One generator runs through all the cases, so adding or moving a case changes the random
    // pages of those after it.
    std::mt19937 rng(8830);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", " << c.width << " x "
                                        << c.height << ", strength " << c.strength);
        const int bpp = c.depth / 8;
        const int rowBytes = c.width * bpp + c.padding;
        std::vector<std::uint8_t> page(static_cast<std::size_t>(rowBytes) * c.height);
        std::uniform_int_distribution<int> byte(0, 255);
        std::uniform_int_distribution<int> noise(-12, 12);
        std::vector<int> blocks(page.size());
        for (int& b : blocks) {
            b = byte(rng);
        }
        for (int y = 0; y < c.height; ++y) {
            for (int i = 0; i < rowBytes; ++i) {
                // Bytes of the same channel in the same block share one base value. With 4-byte
                // pixels and blocks of 3, byte 30 is channel 2 of pixel 7, which lies in block 2,
                // so it reads entry 2 * 4 + 2 = 10 of its block row. The index never exceeds the
                // byte's own position, so it stays inside `blocks`.
                const int base = blocks[static_cast<std::size_t>(y / c.blockSize) * rowBytes +
                                        (i / bpp / c.blockSize) * bpp + i % bpp];
                // Noise of up to 12 either way puts differences from the mean on both sides of the
                // threshold of 7, so flat blocks exercise changed and unchanged pixels side by
                // side.
                const int v = c.blockSize == 1 ? base : std::clamp(base + noise(rng), 0, 255);
                page[static_cast<std::size_t>(y) * rowBytes + i] = static_cast<std::uint8_t>(v);
            }
        }
        std::vector<std::uint8_t> expected = page;
        referenceNormalMask(expected, bpp, c.width, c.height, rowBytes, c.strength);

        using lv::pageproc::UnsharpRows;
        for (const UnsharpRows rows :
             {UnsharpRows::Plain, UnsharpRows::Vector256, UnsharpRows::Widest}) {
            SCOPED_TRACE(rows == UnsharpRows::Plain       ? "plain rows"
                         : rows == UnsharpRows::Vector256 ? "256-bit rows"
                                                          : "the processor's widest rows");
            lv::pageproc::setUnsharpRowsForTesting(rows);
            // The mask runs in place, with the same image as source and target, so each form needs
            // a fresh copy of the unsharpened page.
            std::vector<std::uint8_t> sharpened = page;
            _P2IIMG img = imageOf(sharpened, c.depth, c.width, c.height, rowBytes);
            const UnsharpParams params{0, c.strength};
            ASSERT_EQ(1, DoUSM_NORMAL(&img, &img, 0, &params));
            EXPECT_EQ(expected, sharpened);
        }
        // The chosen row form stays in force for later calls, so it is set back for the tests that
        // do not choose one.
        lv::pageproc::setUnsharpRowsForTesting(lv::pageproc::UnsharpRows::Widest);
    }
}

// Work handed to the mask's pass runs on every row once, top to bottom, before the mask reads
// it: the page comes out as if the work had run over the whole page first, on pages the mask
// changes and on pages too small for it.
TEST(UnsharpEquality, RowWorkBeforeTheMaskIsAsIfItRanOverThePageFirst)
{
    struct Case
    {
        int depth;
        int width;
        int height;
    };
    struct Work
    {
        int rowBytes = 0;
        int rowsSeen = 0;
        bool inOrder = true;
        std::uint8_t* base = nullptr;
        static void run(std::uint8_t* rows, std::int32_t count, void* context)
        {
            auto* w = static_cast<Work*>(context);
            // The rows may arrive in batches of any size. Each batch must begin where the last one
            // ended, so a gap, a repeat or a step back makes the flag false, and it stays false.
            w->inOrder = w->inOrder &&
                         rows == w->base + static_cast<std::ptrdiff_t>(w->rowsSeen) * w->rowBytes;
            for (std::int32_t i = 0; i < count * w->rowBytes; ++i) {
                // Applying this twice differs from applying it once: 0 becomes 255 and then 128. A
                // row that was worked on twice therefore shows up in the page as well.
                rows[i] = static_cast<std::uint8_t>(255 - rows[i] / 2);  // changes every byte
            }
            w->rowsSeen += count;
        }
    };
    // The last two pages are 4 pixels wide and 4 rows high respectively, so the mask has no pixel
    // to change, but the work must still reach all their rows.
    for (const Case c : {Case{32, 41, 23}, Case{8, 37, 9}, Case{32, 4, 6}, Case{8, 9, 4}}) {
        SCOPED_TRACE(testing::Message()
                     << "depth " << c.depth << ", " << c.width << " x " << c.height);
        const int bpp = c.depth / 8;
        const int rowBytes = c.width * bpp + 4;
        std::vector<std::uint8_t> page(static_cast<std::size_t>(rowBytes) * c.height);
        std::mt19937 rng(c.width);
        for (std::uint8_t& b : page) {
            b = static_cast<std::uint8_t>(rng());
        }
        const auto sharpen = [&](std::vector<std::uint8_t>& pixels, UnsharpRowWork before) {
            _P2IIMG img = imageOf(pixels, c.depth, c.width, c.height, rowBytes);
            const UnsharpParams params{0, 150};
            return DoUSM_NORMAL(&img, &img, 0, &params, before);
        };
        std::vector<std::uint8_t> expected = page;
        Work first;
        first.rowBytes = rowBytes;
        first.base = expected.data();
        // The reference does the two steps apart: the work over the whole page, then the mask
        // without any work attached.
        Work::run(expected.data(), c.height, &first);
        ASSERT_EQ(1, sharpen(expected, {}));

        std::vector<std::uint8_t> fused = page;
        Work along;
        along.rowBytes = rowBytes;
        along.base = fused.data();
        // Sharpening row y reads row y + 2, so the work must already have reached that row by
        // then. Work that lags behind gives other means and a page that differs from the
        // reference.
        ASSERT_EQ(1, sharpen(fused, UnsharpRowWork{&Work::run, &along}));
        // The order check alone would accept a run that stops early, so the number of rows is
        // checked too.
        EXPECT_EQ(c.height, along.rowsSeen);
        EXPECT_TRUE(along.inOrder);
        EXPECT_EQ(expected, fused);
    }
}

// The mask hands on every row once, top to bottom, with the bytes the page ends up with, in
// each row form, with work before the mask or without, on pages the mask changes (in its
// vector and its table form) and on pages too small for it.
TEST(UnsharpEquality, FinishedRowsComeOnceInOrderWithTheirFinalBytes)
{
    struct Case
    {
        int depth;
        int width;
        int height;
        int strength;
        bool workBefore;
    };
    struct Finished
    {
        int rowBytes = 0;
        int next = 0;  // the row expected next
        bool inOrder = true;
        const std::uint8_t* base = nullptr;
        std::vector<std::uint8_t> seen;  // the rows as they were when handed on
        static void run(const std::uint8_t* rows, std::int32_t first, std::int32_t count,
                        void* context)
        {
            auto* f = static_cast<Finished*>(context);
            f->inOrder = f->inOrder && first == f->next &&
                         rows == f->base + static_cast<std::ptrdiff_t>(first) * f->rowBytes;
            // The bytes are copied at the moment of the call. If the mask changed a row after
            // handing it on, this copy would differ from the finished page.
            f->seen.insert(f->seen.end(), rows,
                           rows + static_cast<std::ptrdiff_t>(count) * f->rowBytes);
            f->next = first + count;
        }
    };
    // The lambda captures nothing, so it converts to the plain function pointer the mask takes,
    // and the row length has to come through `context`.
    const auto invert = [](std::uint8_t* rows, std::int32_t count, void* context) {
        const int rowBytes = *static_cast<int*>(context);
        for (std::int32_t i = 0; i < count * rowBytes; ++i) {
            rows[i] = static_cast<std::uint8_t>(255 - rows[i]);
        }
    };
    // Strengths 150 and 300 lie on either side of the point where 248 times the strength outgrows
    // 16 bits (37200 and 74400).
    const Case cases[] = {{32, 41, 23, 150, false}, {32, 29, 17, 150, true}, {8, 37, 9, 150, false},
                          {32, 50, 20, 300, false}, {8, 33, 11, 300, true},  {32, 4, 6, 150, true},
                          {8, 9, 4, 150, false}};
    using lv::pageproc::UnsharpRows;
    for (const UnsharpRows form :
         {UnsharpRows::Plain, UnsharpRows::Vector256, UnsharpRows::Widest}) {
        lv::pageproc::setUnsharpRowsForTesting(form);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "form " << static_cast<int>(form) << ", depth " << c.depth << ", "
                         << c.width << " x " << c.height << ", strength " << c.strength
                         << (c.workBefore ? ", work before" : ""));
            const int bpp = c.depth / 8;
            // Not const, because its address is passed on as the work's untyped, writable context.
            int rowBytes = c.width * bpp + 8;
            std::vector<std::uint8_t> page(static_cast<std::size_t>(rowBytes) * c.height);
            // The seed depends on the page size alone, so every row form gets the same page for a
            // given case.
            std::mt19937 rng(static_cast<unsigned>(c.width * 131 + c.height));
            for (std::uint8_t& b : page) {
                b = static_cast<std::uint8_t>(rng());
            }
            Finished finished;
            finished.rowBytes = rowBytes;
            finished.base = page.data();
            _P2IIMG img = imageOf(page, c.depth, c.width, c.height, rowBytes);
            const UnsharpParams params{0, c.strength};
            const UnsharpRowWork before =
                c.workBefore ? UnsharpRowWork{invert, &rowBytes} : UnsharpRowWork{};
            ASSERT_EQ(1, DoUSM_NORMAL(&img, &img, 0, &params, before,
                                      UnsharpFinishedRows{&Finished::run, &finished}));
            EXPECT_TRUE(finished.inOrder);
            // `next` ends one past the last row handed on, so it equals the height just when the
            // bottom row was delivered too, border rows included.
            EXPECT_EQ(c.height, finished.next);
            EXPECT_EQ(page, finished.seen);
        }
    }
    lv::pageproc::setUnsharpRowsForTesting(UnsharpRows::Widest);
}

}  // namespace
