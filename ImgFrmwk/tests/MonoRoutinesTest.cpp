// Black-and-white image routines on small hand-drawn pictures ('#' black, '.' white).
#include "lvimg/MonoRoutines.h"

#include "Box.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

/// A 1-bit image in a plain buffer with img_mono_cal_imginf rows.
struct Mono
{
    // Size in pixels. Width leaves the padding at the end of a row unrecorded: an image 40 pixels
    // wide needs 5 bytes a row but gets 16, so offsets into px must use bpl and not width.
    int width = 0;
    int height = 0;
    int bpl = 0;
    long size = 0;
    std::vector<unsigned char> px;

    // Zeroed bytes read back as white, so a new image is blank and a routine's black pixels can be
    // told from what was there before. The row and buffer sizes must be computed first, because px
    // is allocated from size.
    Mono(int w, int h) : width(w), height(h)
    {
        img_mono_cal_imginf(w, h, &bpl, &size);
        px.assign(static_cast<std::size_t>(size), 0);
    }
    // Reads rows[0] for the width, so the list must not be empty, and the other rows must be at
    // least as long as the first. A character other than '#' becomes white.
    explicit Mono(const std::vector<std::string>& rows)
        : Mono(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()))
    {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Arguments go row first, then column, whereas the rectangle and neighbour
                // routines below take x before y. Swapping them would transpose the picture.
                img_mono_set_value(px.data(), bpl, y, x, rows[y][x] == '#');
            }
        }
    }
    unsigned char* data() { return px.data(); }
    // Turns the pixels back into text for comparison. Padding bits to the right of width do not
    // appear here, so a test that cares about them has to compare px itself.
    std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        for (int y = 0; y < height; ++y) {
            std::string r;
            for (int x = 0; x < width; ++x) {
                r += img_mono_get_value(px.data(), bpl, y, x) != 0 ? '#' : '.';
            }
            out.push_back(r);
        }
        return out;
    }
};

using lv::imgtest::Box;

TEST(MonoRoutines, RowSizes)
{
    // Width, expected bytes per row, expected size for two rows. Rows grow in steps of 16 bytes,
    // or 128 pixels: 128 pixels still fit in 16 bytes, while 129 need 17 and are rounded up to 32,
    // giving 64 bytes for two rows.
    const int cases[][3] = {{1, 16, 32}, {100, 16, 32}, {128, 16, 32}, {129, 32, 64}};
    for (const auto& c : cases) {
        int bpl = 0;
        long size = 0;
        EXPECT_EQ(0, img_mono_cal_imginf(c[0], 2, &bpl, &size));
        EXPECT_EQ(c[1], bpl) << c[0];
        EXPECT_EQ(c[2], size) << c[0];
    }
}

TEST(MonoRoutines, PaintMatchesPixelByPixel)
{
    // Inclusive corners chosen around byte edges: 3..5 stays inside one byte, 7..8 straddles two,
    // 8..15 is exactly one, 0..39 is the full width, and 9..33 has partial bytes at both ends with
    // whole ones between.
    const Box rects[] = {{0, 0, 0, 0},  {3, 1, 5, 2},  {7, 0, 8, 3}, {1, 2, 30, 2},
                         {8, 0, 15, 4}, {0, 0, 39, 4}, {9, 3, 33, 4}};
    // The fixed seed gives the same backgrounds on each run, so a failure can be repeated.
    std::mt19937 rng(5);
    for (const Box& r : rects) {
        for (const bool black : {false, true}) {
            Mono img(40, 5);
            // Fills the padding bytes too. On a random background, a pixel wrongly changed or
            // wrongly left alone shows up for both colours, which a plain white or black one would
            // hide for one of them.
            for (auto& b : img.px) {
                b = static_cast<unsigned char>(rng());
            }
            // The copy must be taken after the random fill and before painting, so that both
            // images start from the same bits.
            Mono expected = img;
            for (int y = r.y1; y <= r.y2; ++y) {
                for (int x = r.x1; x <= r.x2; ++x) {
                    img_mono_set_value(expected.data(), expected.bpl, y, x, black ? 1 : 0);
                }
            }
            if (black) {
                img_mono_paint_kuro(img.data(), img.bpl, r.x1, r.y1, r.x2, r.y2);
            } else {
                img_mono_paint_siro(img.data(), img.bpl, r.x1, r.y1, r.x2, r.y2);
            }
            // Compares the raw bytes and not rows(), so a write that spills into the row padding
            // also fails.
            EXPECT_EQ(expected.px, img.px) << r << " black " << black;
        }
    }
}

TEST(MonoRoutines, NeighbourTestsCountOnlyInsideTheBounds)
{
    Mono img({".#..", "##..", "...."});
    // The neighbour tests take a pointer to the pixel's own row, not to the start of the image. It
    // has to agree with the y passed last: row1 goes with y = 1, and the last check passes row 2
    // with y = 2.
    const unsigned char* row1 = img.data() + img.bpl;
    // (1, 1): left and up black, right and down white.
    EXPECT_TRUE(ok_kuro_4kin(row1, img.bpl, 0, 0, 2, 2, 1, 1));
    EXPECT_FALSE(ok_kuro_4kin(row1, img.bpl, 1, 0, 2, 2, 1, 1));  // left neighbour outside
    // Two black neighbours out of eight are not enough here, although two out of four satisfied
    // the test above.
    EXPECT_FALSE(ok_kuro_8kin(row1, img.bpl, 0, 0, 2, 2, 1, 1));
    EXPECT_FALSE(ok_kuro_lose(row1, img.bpl, 0, 0, 2, 2, 1, 1));
    // The bounds now end at (1, 1), leaving left and up, both black. The diagonal (0, 0) is white
    // and still inside, yet the answer is true, so diagonals do not count in this test.
    EXPECT_TRUE(ok_kuro_lose(row1, img.bpl, 0, 0, 1, 1, 1, 1));  // the white ones lie outside
    EXPECT_TRUE(ok_kuro_gain(row1, img.bpl, 0, 0, 3, 2, 2, 1));
    EXPECT_FALSE(ok_kuro_gain(img.data() + 2 * img.bpl, img.bpl, 0, 0, 3, 2, 3, 2));
}

TEST(MonoRoutines, ValidAreaIgnoresIsolatedPixels)
{
    struct Case
    {
        // Printed on failure, since the cases share the same two checks.
        const char* name;
        std::vector<std::string> rows;
        // 0 when the box has extent both ways. The one-row line gives -1 although its box is
        // filled in, so a caller cannot take -1 to mean that no pixel counted; that case is the
        // box of four -1 values.
        int result;
        Box box;
    };
    const Case cases[] = {
        {"single pixel", {".....", "..#..", "....."}, -1, {-1, -1, -1, -1}},
        {"3x3 square", {"......", ".###..", ".###..", ".###..", "......"}, 0, {1, 1, 3, 3}},
        {"line ends not counted", {".......", ".#####.", "......."}, -1, {2, 1, 4, 1}},
        {"stray dots ignored",
         {"#.........", "...##.....", "...##.....", "..........", ".........#"},
         0,
         {3, 1, 4, 2}},
        {"box from several rows",
         {"..........", ".##.......", ".##....##.", "......###.", ".........."},
         0,
         {1, 1, 8, 3}},
    };
    for (const Case& c : cases) {
        Mono img(c.rows);
        // Starts as zeros, so the -1 corners expected for the single pixel must have been written
        // by the call even though it reports failure.
        Box b{};
        EXPECT_EQ(c.result, img_mono_yuko_ara(img.data(), img.bpl, 0, 0, img.width - 1,
                                              img.height - 1, &b.x1, &b.y1, &b.x2, &b.y2))
            << c.name;
        EXPECT_EQ(c.box, b) << c.name;
    }
    // Pixels left of the bounds do not count as neighbours.
    Mono sq(cases[1].rows);
    Box b{};
    EXPECT_EQ(0, img_mono_yuko_ara(sq.data(), sq.bpl, 2, 0, 5, 4, &b.x1, &b.y1, &b.x2, &b.y2));
    EXPECT_EQ((Box{2, 1, 3, 3}), b);
}

TEST(MonoRoutines, Copies)
{
    Mono src({"..........", ".#.##.....", ".####.#...", ".#..#.....", ".........."});
    // Area (1, 1)-(4, 3) centred on a 9 x 7 canvas: top-left (4 - 1, 3 - 1).
    Mono canvas(9, 7);
    // Starts all black, so the white border expected around the pasted area shows that the copy
    // clears the rest of the canvas.
    canvas.px.assign(canvas.px.size(), 0xFF);
    EXPECT_EQ(0, img_mono_data_copy(src.data(), src.bpl, 1, 1, 4, 3, 0, 0, canvas.data(),
                                    canvas.bpl, canvas.width, canvas.height, canvas.size));
    EXPECT_EQ((std::vector<std::string>{".........", ".........", "...#.##..", "...####..",
                                        "...#..#..", ".........", "........."}),
              canvas.rows());

    Mono dst({"######", "######", "######", "######"});
    // The last two arguments are the destination's top-left corner, here (2, 1). Area row "#.##"
    // lands in columns 2..5 of row 1 and its white pixel gives "###.##". Row 0 and columns 0..1
    // stay black, so pixels outside the pasted area are kept.
    EXPECT_EQ(0, img_mono_data_copy_1(src.data(), src.bpl, 1, 1, 4, 3, 0, 0, dst.data(), dst.bpl, 0,
                                      0, 0, 2, 1));
    EXPECT_EQ((std::vector<std::string>{"######", "###.##", "######", "###..#"}), dst.rows());

    // The black pixel at (0, 0) lies above the destination area, which starts at (0, 1), and must
    // survive the copy.
    Mono orDst({"#.....", "......", "......", "......"});
    img_mono_data_copy_2(src.data(), src.bpl, 1, 1, 4, 3, 0, 0, orDst.data(), orDst.bpl, 0, 0, 0, 0,
                         1);
    EXPECT_EQ((std::vector<std::string>{"#.....", "#.##..", "####..", "#..#.."}), orDst.rows());

    // Only significant pixels: (1, 1), (1, 3) and (4, 3) have one black 4-neighbour inside the
    // area; the rest of the destination area is cleared.
    Mono sig({"######", "######", "######", "######"});
    img_mono_data_copy_11(src.data(), src.bpl, 1, 1, 4, 3, 0, 0, sig.data(), sig.bpl, 0, 0, 0, 1,
                          0);
    EXPECT_EQ((std::vector<std::string>{"#..###", "######", "#....#", "######"}), sig.rows());
}

TEST(MonoRoutines, CentredCopyIsClippedToTheCanvas)
{
    Mono src({"#.#.#.#.#.#", "###########", "#.#.#.#.#.#"});
    Mono canvas(5, 1);
    EXPECT_EQ(0, img_mono_data_copy(src.data(), src.bpl, 0, 0, 10, 2, 0, 0, canvas.data(),
                                    canvas.bpl, canvas.width, canvas.height, canvas.size));
    // Top-left (2 - 5, 0 - 1): canvas row 0 shows source row 1 from column 3.
    EXPECT_EQ((std::vector<std::string>{"#####"}), canvas.rows());
    // Claims three rows while passing the size of one: 3 rows of 16 bytes need 48, and canvas.size
    // is 16. The call must refuse such a mismatch.
    EXPECT_EQ(-1, img_mono_data_copy(src.data(), src.bpl, 0, 0, 10, 2, 0, 0, canvas.data(),
                                     canvas.bpl, canvas.width, 3, canvas.size));
}

TEST(MonoRoutines, DilationAndErosion)
{
    struct Case
    {
        const char* name;
        bool expand;
        // Number of passes as a float. The 2.5 case expects two passes, so the fraction adds no
        // third one.
        float times;
        std::vector<std::string> src;
        std::vector<std::string> expected;
        // Follows the same counting rule as the valid area test: both erosions leave a lone pixel,
        // which has no black neighbours, so the box is four -1 values while the call itself still
        // returns 0.
        Box box;
    };
    const Case cases[] = {
        {"dilate once",
         true,
         1.0f,
         {".......", ".......", "...#...", ".......", "......."},
         {".......", "..###..", "..###..", "..###..", "......."},
         {2, 1, 4, 3}},
        {"dilate twice",
         true,
         2.5f,
         {".......", ".......", "...#...", ".......", "......."},
         {".#####.", ".#####.", ".#####.", ".#####.", ".#####."},
         {1, 0, 5, 4}},
        {"erode once",
         false,
         1.0f,
         {".......", "..###..", "..###..", "..###..", "......."},
         {".......", ".......", "...#...", ".......", "......."},
         {-1, -1, -1, -1}},
        {"erode three times",
         false,
         3.0f,
         {".........", ".#######.", ".#######.", ".#######.", ".#######.", ".#######.", ".#######.",
          ".#######.", "........."},
         {".........", ".........", ".........", ".........", "....#....", ".........", ".........",
          ".........", "........."},
         {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        Mono src(c.src);
        Mono canvas(src.width, src.height);
        Box b{};
        // Both routines must keep identical signatures, otherwise this choice does not compile.
        const auto fn = c.expand ? img_mono_expand : img_mono_contract_aa;
        // The whole source as the area, so the first pass writes at offset 0.
        EXPECT_EQ(0, fn(src.data(), src.bpl, 0, 0, src.width - 1, src.height - 1, c.times, 0,
                        canvas.data(), canvas.bpl, canvas.width, canvas.height, canvas.size, &b.x1,
                        &b.y1, &b.x2, &b.y2))
            << c.name;
        // A dilation pass also fills diagonals, so one pixel becomes 3x3 and then 5x5. An erosion
        // pass strips one ring: the 7x7 square shrinks to 5x5, 3x3 and finally its centre.
        EXPECT_EQ(c.expected, canvas.rows()) << c.name;
        EXPECT_EQ(c.box, b) << c.name;
    }
}

TEST(MonoRoutines, FirstPassWritesAtTheAreaOffset)
{
    Mono src({"..........", "..........", "......#...", "..........", ".........."});
    Mono canvas(5, 5);
    Box b{};
    // Area (4, 0)-(8, 4): the pixel (6, 2) lands at (2, 2); two dilations fill the canvas.
    EXPECT_EQ(
        0, img_mono_expand(src.data(), src.bpl, 4, 0, 8, 4, 2.0f, 0, canvas.data(), canvas.bpl,
                           canvas.width, canvas.height, canvas.size, &b.x1, &b.y1, &b.x2, &b.y2));
    EXPECT_EQ((std::vector<std::string>(5, "#####")), canvas.rows());
    EXPECT_EQ((Box{0, 0, 4, 4}), b);
    // A canvas smaller than the area takes only what fits.
    Mono small(2, 5);
    EXPECT_EQ(0,
              img_mono_expand(src.data(), src.bpl, 4, 0, 8, 4, 1.0f, 0, small.data(), small.bpl,
                              small.width, small.height, small.size, &b.x1, &b.y1, &b.x2, &b.y2));
    EXPECT_EQ((std::vector<std::string>{"..", ".#", ".#", ".#", ".."}), small.rows());
}

TEST(MonoRoutines, ContractKeepsTheRestOfTheCopy)
{
    Mono src({"####.......#", "####........", "####........", "####........"});
    // Starts white, so the black pixels expected outside the visited bounds, such as (11, 0), can
    // only have come from the copy.
    Mono dst(src.width, src.height);
    EXPECT_EQ(0, img_mono_contract(src.data(), src.bpl, 0, 0, 2, 2, 0, 0, dst.data(), dst.bpl, 0, 0,
                                   src.size));
    // Visited: columns 0..2, rows 0..2; the neighbour tests end at the bounds, so the area's
    // edge pixels keep their black outside neighbours out of the count. Column 3, row 3 and the
    // far pixel are copied unchanged.
    EXPECT_EQ(
        (std::vector<std::string>{"####.......#", "####........", "####........", "####........"}),
        dst.rows());
    // Here the bounds take in the white border, so the square's outer pixels do see white
    // neighbours and are removed. Compared with the case above, it is the bounds that decide
    // whether an edge erodes.
    Mono ring({".....", ".###.", ".###.", ".###.", "....."});
    Mono out(ring.width, ring.height);
    img_mono_contract(ring.data(), ring.bpl, 0, 0, 4, 4, 0, 0, out.data(), out.bpl, 0, 0,
                      ring.size);
    EXPECT_EQ((std::vector<std::string>{".....", ".....", "..#..", ".....", "....."}), out.rows());
}

TEST(MonoRoutines, ScaleAboutTheCentre)
{
    // A 4 x 4 square centred on a 16 x 16 canvas (cx = cy = 7) sits at 6..9; doubled it covers
    // 4..12, where the four corners blend to 0.25 and stay white.
    Mono src({"####", "####", "####", "####"});
    Mono canvas(16, 16);
    Box b{};
    // Running with a white and then a black canvas separates pixels the routine writes from those
    // it leaves alone.
    for (const unsigned char fill : {0x00, 0xFF}) {
        canvas.px.assign(canvas.px.size(), fill);
        EXPECT_EQ(0, img_mono_scale(src.data(), src.bpl, 0, 0, 3, 3, 2.0f, 2.0f, canvas.data(),
                                    canvas.bpl, canvas.width, canvas.height, canvas.size, &b.x1,
                                    &b.y1, &b.x2, &b.y2));
        const auto rows = canvas.rows();
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                // Doubling makes canvas offset d read source offset d / 2 about the centre. Offset
                // -3 reads -1.5, halfway between white and black: 0.5, which counts as black. At a
                // corner both directions are halfway, 0.5 * 0.5 = 0.25, which is white.
                const bool corner = (x == 4 || x == 12) && (y == 4 || y == 12);
                bool black = x >= 4 && x <= 12 && y >= 4 && y <= 12 && !corner;
                // The loop covers 0 .. 2 * cx - 1, that is 0..13 with cx = 7, so the last two rows
                // and columns keep the fill.
                if (x >= 14 || y >= 14) {
                    black = fill != 0;  // not visited: left as the caller had them
                }
                EXPECT_EQ(black ? '#' : '.', rows[y][x]) << x << ',' << y;
            }
        }
        // The valid area of the whole canvas, untouched pixels included.
        EXPECT_EQ(fill != 0 ? (Box{0, 0, 15, 15}) : (Box{4, 4, 12, 12}), b);
    }
    EXPECT_EQ(-1,
              img_mono_scale(src.data(), src.bpl, 0, 0, 3, 3, 0.0f, 2.0f, canvas.data(), canvas.bpl,
                             canvas.width, canvas.height, canvas.size, &b.x1, &b.y1, &b.x2, &b.y2));
}

TEST(MonoRoutines, RotationAboutTheCentre)
{
    Mono src({".........", ".####....", ".#.......", ".#.......", ".###.....", ".........",
              ".........", ".........", "........."});
    // Turned by 0, bilinear: rows and columns 1 .. 2 c - 1 reproduce the source.
    Mono canvas(9, 9);
    // The black fill must vanish completely, including row 8 and column 8, so unlike the scaling
    // above, rotation does not leave old pixels at the far edges.
    canvas.px.assign(canvas.px.size(), 0xFF);
    Box b{};
    EXPECT_EQ(0, img_mono_rotation(src.data(), src.bpl, 0, 0, 8, 8, 0.0, 0, canvas.data(),
                                   canvas.bpl, 9, 9, canvas.size, &b.x1, &b.y1, &b.x2, &b.y2));
    EXPECT_EQ(src.rows(), canvas.rows());
    // The right edge is 3 although row 1 is black up to column 4: (4, 1) has one black neighbour
    // and is not counted, while (3, 1) has two.
    EXPECT_EQ((Box{1, 1, 3, 4}), b);

    // Turned by 90 with the nearest pixel: canvas offset (x, y) reads source offset (-y, x).
    Mono nearest(9, 9);
    EXPECT_EQ(0, img_mono_rotation_1(src.data(), src.bpl, 0, 0, 8, 8, 90.0, 0, nearest.data(),
                                     nearest.bpl, 9, 9, nearest.size, &b.x1, &b.y1, &b.x2, &b.y2));
    const auto srcRows = src.rows();
    const auto rows = nearest.rows();
    for (int j = 0; j < 9; ++j) {
        for (int i = 0; i < 9; ++i) {
            // The quarter turn written out by hand about centre (4, 4). Canvas (1, 4) reads sx = 4
            // - 0 = 4 and sy = 4 - 3 = 1, so the end of the source's top bar at (4, 1) lands
            // there.
            const int sx = 4 - (j - 4);
            const int sy = 4 + (i - 4);
            char expected = '.';
            // Row and column 8 are not computed, as 2 * 4 = 8 is the end of the loop, and they
            // stay white from the new canvas.
            if (i < 8 && j < 8 && sx >= 0 && sx < 9 && sy >= 0 && sy < 9) {
                expected = srcRows[sy][sx];
            }
            EXPECT_EQ(expected, rows[j][i]) << i << ',' << j;
        }
    }
}

TEST(MonoRoutines, ScaleIntoANewBuffer)
{
    Mono src({"......", ".##...", ".##...", "......"});
    unsigned char* out = nullptr;
    int bpl = 0, w = 0, h = 0;
    long size = 0;
    Box b{};
    // The area (1, 1)-(3, 3) is 3x3, so doubling gives 6x6 and 6 rows of 16 bytes, 96 in all. The
    // routine allocates the buffer and hands it over through out; the caller releases it with
    // img_mono_scale_1_free.
    ASSERT_EQ(0, img_mono_scale_1(src.data(), src.bpl, 0, 0, 0, 1, 1, 3, 3, 2.0f, 2.0f, &out, &bpl,
                                  &w, &h, &size, &b.x1, &b.y1, &b.x2, &b.y2));
    // Stops the test here on null, because the buffer is read below.
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(6, w);
    EXPECT_EQ(6, h);
    EXPECT_EQ(16, bpl);
    EXPECT_EQ(96, size);
    // Covers the whole new image, not the black part, which ends at column and row 3.
    EXPECT_EQ((Box{0, 0, 5, 5}), b);
    Mono got(w, h);
    // Copying the bytes straight across relies on got having the same row size as the returned
    // buffer, which the checks above establish as 16.
    got.px.assign(out, out + size);
    EXPECT_EQ(
        (std::vector<std::string>{"####..", "####..", "####..", "###...", "......", "......"}),
        got.rows());
    EXPECT_EQ(0, img_mono_scale_1_free(&out));
    EXPECT_EQ(nullptr, out);
    // Freeing sets the pointer to null, and a second call on that null pointer is accepted and
    // returns 0.
    EXPECT_EQ(0, img_mono_scale_1_free(&out));

    // Under three pixels either way, or a factor that is not positive: -1 and no buffer.
    const float factors[][2] = {{1.0f, 0.5f}, {0.0f, 1.0f}, {-2.0f, 1.0f}};
    for (const auto& f : factors) {
        // The area is now 4x4. Factors 1.0 and 0.5 make it 4x2, and two rows are below the minimum
        // of three.
        EXPECT_EQ(-1, img_mono_scale_1(src.data(), src.bpl, 0, 0, 0, 0, 0, 3, 3, f[0], f[1], &out,
                                       &bpl, &w, &h, &size, &b.x1, &b.y1, &b.x2, &b.y2));
        EXPECT_EQ(nullptr, out);
    }
}

TEST(MonoRoutines, KeepOnlyTheLargestLabel)
{
    Mono src({"..........", ".###...#..", ".#.#......", ".###..##..", "......##..", "#........."});
    Mono dst(src.width, src.height);
    // Filled black, so that the white around the kept component must have been written by the
    // call, also outside the area.
    dst.px.assign(dst.px.size(), 0xFF);
    Box b{};
    // Area (1, 0)-(9, 4): three components inside it; (0, 5) lies outside and is not copied.
    EXPECT_EQ(
        3, img_mono_maxlabel_onlyone(src.data(), src.bpl, 1, 0, 9, 4, dst.data(), dst.bpl,
                                     dst.width, dst.height, dst.size, &b.x1, &b.y1, &b.x2, &b.y2));
    // The box is the area that was passed in, not the extent of the kept component, which is (1,
    // 1)-(3, 3). The return value above is the number of components found, not the number kept.
    EXPECT_EQ((Box{1, 0, 9, 4}), b);
    EXPECT_EQ((std::vector<std::string>{"..........", ".###......", ".#.#......", ".###......",
                                        "..........", ".........."}),
              dst.rows());

    // In place; a single component is left alone.
    Mono one({"....", ".##.", ".#..", "...."});
    // Keeps the raw bytes, so the check also notices a change in the row padding.
    const auto before = one.px;
    EXPECT_EQ(1, img_mono_maxlabel_onlyone_2(0, 0, 0, 0, 0, 0, one.data(), one.bpl, one.width,
                                             one.height, one.size, 0, 0, 3, 3));
    EXPECT_EQ(before, one.px);

    // The whole box of a smaller label is cleared, even where the kept component crosses it.
    Mono cross({"###.................", "#...................", "#.##################",
                "#...................", "###................."});
    // The bar has 18 pixels and the bracket on the left has 9, so the bar is kept. The bracket's
    // box is columns 0..2 over all five rows, and clearing it also removes the bar's first pixel
    // at (2, 2), leaving 17.
    EXPECT_EQ(2, img_mono_maxlabel_onlyone_2(0, 0, 0, 0, 0, 0, cross.data(), cross.bpl, cross.width,
                                             cross.height, cross.size, 0, 0, 19, 4));
    EXPECT_EQ((std::vector<std::string>{"....................", "....................",
                                        "...#################", "....................",
                                        "...................."}),
              cross.rows());

    // A destination that cannot hold the area.
    EXPECT_EQ(-1, img_mono_maxlabel_onlyone(src.data(), src.bpl, 1, 0, 9, 4, dst.data(), dst.bpl, 5,
                                            dst.height, dst.size, &b.x1, &b.y1, &b.x2, &b.y2));
}

}  // namespace
