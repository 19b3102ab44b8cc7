// Connected-component labelling of 1-bit bitmaps: boxes, numbering, passes, label image and
// bad input.
#include "lvimg/lbl.h"

#include "Box.h"

#include "lvimg/CABitmap.h"
#include "lvimg/RunLabel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

/// A 1-bit image drawn as rows of '#' (black) and '.' (white); the bitmap borrows `bytes`.
struct Drawing
{
    std::vector<unsigned char> bytes;
    CABitmap bmp;

    Drawing(const std::vector<std::string>& rows, int bpl = 0)
    {
        const int width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
        const int height = static_cast<int>(rows.size());
        if (bpl == 0) {
            // Rows are rounded up to whole 32-bit words: a width of 73 gives (73 + 31) / 32 = 3
            // words, so 12 bytes. A stride passed in replaces this and must itself cover the
            // width, since nothing checks it before the pixels are written.
            bpl = ((width + 31) / 32) * 4;
        }
        // All bytes start at 0, which is white. The one extra byte keeps the vector non-empty, so
        // data() can be handed over even for a drawing without rows.
        bytes.assign(static_cast<std::size_t>(bpl) * height + 1, 0);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (rows[y][x] == '#') {
                    // The leftmost pixel is the highest bit of its byte: x = 10 lands in byte 1
                    // with the mask 0x80 >> 2 = 0x20.
                    bytes[y * bpl + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
                }
            }
        }
        // From here on the vector must not be resized, or the bitmap would point at released
        // memory.
        bmp.set(width, height, 1, bpl, bytes.data());
    }
    // There is no range check, so callers must test the coordinates first, as the flood fill does
    // for its neighbours.
    bool black(int x, int y) const
    {
        return (bytes[y * bmp.m_bpl + x / 8] & (0x80 >> (x % 8))) != 0;
    }
};

using lv::imgtest::Box;

/// The entries 1..count, after checking what every labelling result must hold.
std::vector<Box> boxesOf(const LBL_DATA& d)
{
    std::vector<Box> boxes;
    EXPECT_NE(nullptr, d.rects);
    // ASSERT macros need a function returning void, so the null case is recorded by EXPECT and
    // then left by hand before the entries are touched.
    if (d.rects == nullptr) {
        return boxes;
    }
    // Entry 0 is an all-zero placeholder that belongs to no component, which lets a component's
    // number be its index; the array therefore holds count + 1 entries.
    const KRECT& zero = d.rects[0];
    EXPECT_TRUE(zero.x1 == 0 && zero.y1 == 0 && zero.x2 == 0 && zero.y2 == 0 && zero.label == 0);
    int largest = 0;
    for (int i = 1; i <= d.count; ++i) {
        const KRECT& r = d.rects[i];
        EXPECT_EQ(i, r.label);
        EXPECT_EQ(0, r.spare[0] | r.spare[1] | r.spare[2] | r.spare[3]);
        // The size of a box is its width in whole bytes times its rows. A box over columns 3 to 12
        // and two rows gives (9 + 8) / 8 = 2 bytes, so 4 in all. With no components the maximum
        // stays 0.
        largest = std::max(largest, ((r.x2 - r.x1 + 8) / 8) * (r.y2 - r.y1 + 1));
        boxes.push_back(Box{r.x1, r.y1, r.x2, r.y2});
    }
    EXPECT_EQ(largest, d.maxsize);
    return boxes;
}

/// Flood fill over the area: boxes in the order of each component's first pixel (row-major),
/// and each pixel's component number.
std::vector<Box> referenceBoxes(const Drawing& p, const ARECT2& a, std::vector<int>* numbers)
{
    // Both corners are inclusive and the area must lie inside the drawing, because the scan reads
    // its pixels unchecked. Labels are indexed relative to the area's corner, not the bitmap's.
    const int w = a.x2 - a.x1 + 1;
    const int h = a.y2 - a.y1 + 1;
    std::vector<int> label(static_cast<std::size_t>(w) * h, 0);
    std::vector<Box> boxes;
    for (int y = a.y1; y <= a.y2; ++y) {
        for (int x = a.x1; x <= a.x2; ++x) {
            // A black pixel that still has label 0 is the first one of a new component in reading
            // order, so the next free number can be given at once and needs no later renumbering.
            if (!p.black(x, y) || label[(y - a.y1) * w + (x - a.x1)] != 0) {
                continue;
            }
            const int n = static_cast<int>(boxes.size()) + 1;
            Box box{x, y, x, y};
            std::vector<std::pair<int, int>> stack{{x, y}};
            // Pixels are labelled when they are pushed, not when they are popped. Otherwise a
            // pixel with several black neighbours would go on the stack several times.
            label[(y - a.y1) * w + (x - a.x1)] = n;
            while (!stack.empty()) {
                const auto [cx, cy] = stack.back();
                stack.pop_back();
                box = Box{std::min(box.x1, cx), std::min(box.y1, cy), std::max(box.x2, cx),
                          std::max(box.y2, cy)};
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = cx + dx;
                        const int ny = cy + dy;
                        // The bounds come before the pixel read, so the short circuit protects it.
                        // They also cut connections that run outside the area: two parts joined
                        // only out there count as two components. Diagonal steps are included, so
                        // contact at a corner joins.
                        if (nx < a.x1 || nx > a.x2 || ny < a.y1 || ny > a.y2 || !p.black(nx, ny)) {
                            continue;
                        }
                        int& l = label[(ny - a.y1) * w + (nx - a.x1)];
                        if (l == 0) {
                            l = n;
                            stack.emplace_back(nx, ny);
                        }
                    }
                }
            }
            boxes.push_back(box);
        }
    }
    if (numbers != nullptr) {
        *numbers = label;
    }
    return boxes;
}

// One picture with the area asked for, the corners the result record must report after clipping,
// and the boxes in the order of their first pixels.
struct AreaCase
{
    const char* name;
    std::vector<std::string> rows;
    ARECT2 area;  // x2 == -2: the whole bitmap
    ARECT2 clipped;
    std::vector<Box> expected;
};

// The marker is -2 rather than -1 because a real area may end at column -1, as the case that lies
// left of the bitmap does.
constexpr ARECT2 kWhole{0, 0, -2, -2};

// Each entry gives name, rows, requested area, clipped area and boxes. In the word boundary case
// row 0 is black in columns 68 to 71 and row 1 in 0 to 61 and 67 to 72. The right-hand runs touch
// and form one box from 67 to 72, which comes first because it starts a row higher.
const std::vector<AreaCase> kAreaCases = {
    {"empty_image", {"........", "........"}, kWhole, {0, 0, 7, 1}, {}},
    {"one_black_pixel", {"#"}, kWhole, {0, 0, 0, 0}, {{0, 0, 0, 0}}},
    {"one_white_pixel", {"."}, kWhole, {0, 0, 0, 0}, {}},
    {"corner_contact_joins",
     {"........", "........", "........", "........", "........", ".....#..", "......#."},
     kWhole,
     {0, 0, 7, 6},
     {{5, 5, 6, 6}}},
    {"gap_of_one_separates",
     {"........", ".....#.#"},
     kWhole,
     {0, 0, 7, 1},
     {{5, 1, 5, 1}, {7, 1, 7, 1}}},
    {"higher_component_first_even_when_right",
     {"......##", "#.....##", "#.......", "#......."},
     kWhole,
     {0, 0, 7, 3},
     {{6, 0, 7, 1}, {0, 1, 0, 3}}},
    {"u_shape_merges_late",
     {"#...#.#", "#...#.#", "#...#.#", "#####.#"},
     kWhole,
     {0, 0, 6, 3},
     {{0, 0, 4, 3}, {6, 0, 6, 3}}},
    {"v_shape_arms_meet_at_bottom_corner",
     {"#...#", ".#.#.", "..#.."},
     kWhole,
     {0, 0, 4, 2},
     {{0, 0, 4, 2}}},
    {"staircase_merging_three_labels",
     {"#.#.#", "#.#.#", "#####"},
     kWhole,
     {0, 0, 4, 2},
     {{0, 0, 4, 2}}},
    {"touching_every_border",
     {"##########", "#........#", "#..####..#", "#........#", "##########"},
     kWhole,
     {0, 0, 9, 4},
     {{0, 0, 9, 4}, {3, 2, 6, 2}}},
    {"runs_across_word_boundaries",
     {std::string(68, '.') + "####.", std::string(62, '#') + "....." + "######"},
     kWhole,
     {0, 0, 72, 1},
     {{67, 0, 72, 1}, {0, 1, 61, 1}}},
    {"area_inside_one_byte",
     {"################", "################"},
     {9, 0, 12, 1},
     {9, 0, 12, 1},
     {{9, 0, 12, 1}}},
    {"area_rows_limit_the_component",
     {"#.......", "#.......", "########", "#......."},
     {0, 0, 7, 1},
     {0, 0, 7, 1},
     {{0, 0, 0, 1}}},
    {"boxes_in_bitmap_coordinates",
     {"##......", "........", "...##...", "...##..."},
     {2, 1, 7, 3},
     {2, 1, 7, 3},
     {{3, 2, 4, 3}}},
    {"area_partly_outside_is_clipped",
     {"....", ".##.", "...."},
     {-5, -5, 30, 30},
     {0, 0, 3, 2},
     {{1, 1, 2, 1}}},
    {"area_starting_right_of_bitmap_is_the_origin_pixel",
     {"#...", "...."},
     {20, 0, 30, 1},
     {0, 0, 0, 0},
     {{0, 0, 0, 0}}},
    {"area_ending_left_of_bitmap_is_empty", {"####"}, {-5, 0, -1, 0}, {0, 0, -1, 0}, {}},
};

TEST(Lbl, LabelsEveryAreaCaseWithExactBoxesAndLeavesPixelsAlone)
{
    for (const AreaCase& c : kAreaCases) {
        SCOPED_TRACE(c.name);
        // The widest drawing has 73 columns, so 16 bytes, or 128 columns, hold every case. The
        // longer rows show that the labeller steps by the stride and not by the width.
        for (const int bpl : {0, 16}) {  // default rows and page-image rows
            SCOPED_TRACE(bpl);
            Drawing p(c.rows, bpl);
            // This copy is compared at the end to prove that labelling wrote nothing into the
            // borrowed pixels.
            const std::vector<unsigned char> before = p.bytes;
            CLbl_data d;
            const int rc = c.area.x2 == -2 ? lbl_main2(p.bmp, d) : lbl_main2(p.bmp, d, c.area);
            ASSERT_EQ(0, rc);
            EXPECT_EQ(c.clipped.x1, d.x1);
            EXPECT_EQ(c.clipped.y1, d.y1);
            EXPECT_EQ(c.clipped.x2, d.x2);
            EXPECT_EQ(c.clipped.y2, d.y2);
            EXPECT_EQ(static_cast<int>(c.expected.size()), d.count);
            EXPECT_EQ(c.expected, boxesOf(d));
            EXPECT_EQ(before, p.bytes);
        }
    }
}

TEST(Lbl, FlatEntryTurnsOriginAndSizeIntoCorners)
{
    Drawing p({"#.......#", ".........", "....##..."});
    ABITMAP rec;
    p.bmp.getABITMAP(rec);
    struct FlatCase
    {
        const char* name;
        bool whole;
        ARECT area;
        std::vector<Box> expected;
    };
    // The area is x, y, width and height here: {4, 1, 2, 2} means columns 4 to 5 and rows 1 to 2,
    // and boxes still come back in bitmap coordinates. In the last case 8 + 0x7fffffff does not
    // fit an int, so the size has to be limited without forming that sum.
    const FlatCase cases[] = {
        {"null_area_is_whole_bitmap", true, {}, {{0, 0, 0, 0}, {8, 0, 8, 0}, {4, 2, 5, 2}}},
        {"origin_and_size", false, {4, 1, 2, 2}, {{4, 2, 5, 2}}},
        {"zero_width_is_empty", false, {0, 0, 0, 3}, {}},
        {"negative_height_is_empty", false, {0, 0, 9, -4}, {}},
        {"size_that_would_wrap_is_clipped", false, {8, 0, 0x7fffffff, 1}, {{8, 0, 8, 0}}},
    };
    for (const FlatCase& c : cases) {
        SCOPED_TRACE(c.name);
        LBL_DATA d;
        ASSERT_EQ(0, lbl_main2(&rec, c.whole ? nullptr : &c.area, &d));
        EXPECT_EQ(c.expected, boxesOf(d));
        EXPECT_EQ(0, lbl_free2(&d));
        EXPECT_EQ(nullptr, d.rects);
    }
}

/// Random pictures of several densities against the flood fill; the run labeller must find
/// the same boxes in the same order, numbered by its own (ascending) labels.
TEST(Lbl, AgreesWithFloodFillOnRandomPictures)
{
    // The seed is fixed and the generator's output is set by the standard, so a failing round
    // fails again in the next run.
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        const int width = 1 + static_cast<int>(rng() % 150);
        const int height = 1 + static_cast<int>(rng() % 40);
        const unsigned density = 10 + rng() % 60;  // percent black
        std::vector<std::string> rows(height, std::string(width, '.'));
        for (auto& row : rows) {
            for (char& px : row) {
                px = rng() % 100 < density ? '#' : '.';
            }
        }
        // Odd rounds use strides in multiples of 16 bytes: a width of 129 gives 16 * (256 / 128) =
        // 32. Even rounds pass 0 for the default stride.
        Drawing p(rows, round % 2 ? 16 * ((width + 127) / 128) : 0);
        // Calls inside a braced list run from left to right, so x1 takes its random number before
        // y1 and the sequence stays repeatable.
        ARECT2 area{static_cast<int>(rng() % width), static_cast<int>(rng() % height), 0, 0};
        // The second corner is drawn from what is left after the first: width 10 and x1 = 7 give
        // x2 from 7 to 9. The area thus has at least one pixel and stays inside the bitmap, as the
        // flood fill requires.
        area.x2 = area.x1 + static_cast<int>(rng() % (width - area.x1));
        area.y2 = area.y1 + static_cast<int>(rng() % (height - area.y1));
        SCOPED_TRACE(::testing::Message() << "round " << round << " " << width << "x" << height);

        std::vector<int> numbers;
        const std::vector<Box> expected = referenceBoxes(p, area, &numbers);

        CLbl_data d;
        ASSERT_EQ(0, lbl_main2(p.bmp, d, area));
        ASSERT_EQ(expected, boxesOf(d));

        CLbl_data d3;
        CABitmap labels;
        ASSERT_EQ(0, lbl_main3(p.bmp, d3, labels, area));
        ASSERT_EQ(expected, boxesOf(d3));
        ASSERT_EQ(16, labels.m_depth);
        // The label image has the size of the area, so its pixel (0, 0) is the area's corner. This
        // is the same layout as `numbers`, and the two can be compared index by index.
        ASSERT_EQ(area.x2 - area.x1 + 1, labels.m_width);
        ASSERT_EQ(area.y2 - area.y1 + 1, labels.m_height);
        for (int y = 0; y < labels.m_height; ++y) {
            for (int x = 0; x < labels.m_width; ++x) {
                unsigned long v = 0;
                ASSERT_EQ(0, labels.pget(x, y, v));
                ASSERT_EQ(numbers[y * labels.m_width + x], static_cast<int>(v)) << x << "," << y;
            }
        }

        LBL_DATA k;
        ASSERT_EQ(0, img_mono2label(p.bytes.data(), p.bmp.m_bpl, width, height, area.x1, area.y1,
                                    area.x2, area.y2, &k));
        // boxesOf cannot be used on this result, because it demands that entry i carries label i.
        // Here labels may skip values as long as they rise from entry to entry.
        ASSERT_EQ(static_cast<int>(expected.size()), k.count);
        for (int i = 1; i <= k.count; ++i) {
            const KRECT& r = k.rects[i];
            ASSERT_EQ(expected[i - 1], (Box{r.x1, r.y1, r.x2, r.y2}));
            if (i > 1) {
                ASSERT_LT(k.rects[i - 1].label, r.label);
            }
        }
        EXPECT_EQ(0, lbl_free2_k(&k));
    }
}

/// 1000 single pixels on every other row and column of 2004 x 200, plus a vertical bar at
/// column 2002 over rows 100-150. A pass may hold 64000 - 1002 labels before a row; the first
/// pass passes that after row 124, so the second starts again at row 124 and the bar gets one
/// entry from each pass, both including row 124.
Drawing passSplitPicture()
{
    // Dots lie on even rows and columns with a white pixel between them, so none touch, not even
    // diagonally. That makes 1000 components in each of 100 rows.
    std::vector<std::string> rows(200, std::string(2004, '.'));
    for (int y = 0; y < 200; y += 2) {
        for (int x = 0; x < 2000; x += 2) {
            rows[y][x] = '#';
        }
    }
    // Column 2002 is four to the right of the last dot column, 1998, so the bar is a component of
    // its own.
    for (int y = 100; y <= 150; ++y) {
        rows[y][2002] = '#';
    }
    return Drawing(rows);
}

TEST(Lbl, ComponentCrossingAPassBoundaryGetsOneEntryFromEachPass)
{
    const Drawing p = passSplitPicture();
    CLbl_data d;
    ASSERT_EQ(0, lbl_main2(p.bmp, d));
    const std::vector<Box> boxes = boxesOf(d);
    // Rows 0 to 124 hold 63 dotted rows, so 63000 dots and the bar. Rows 124 to 198 hold 38, so
    // 38000 dots and the bar again. The bar's first entry is number 51001: the 51 dotted rows from
    // 0 to 100 come before it.
    ASSERT_EQ(63001 + 38001, d.count);
    // First pass: rows 0-124; the bar is the last component starting in row 100.
    EXPECT_EQ((Box{2002, 100, 2002, 124}), boxes[51001 - 1]);
    EXPECT_EQ((Box{1998, 124, 1998, 124}), boxes[63001 - 1]);
    // Second pass: row 124 again, its dots first, then the bar.
    EXPECT_EQ((Box{0, 124, 0, 124}), boxes[63002 - 1]);
    // The second pass starts numbering at 63002. The 1000 dots of row 124 reach 64001 and the bar
    // follows as 64002, with its top at row 124 because this pass has not seen the rows above.
    EXPECT_EQ((Box{2002, 124, 2002, 150}), boxes[64002 - 1]);
    EXPECT_EQ((Box{1998, 198, 1998, 198}), boxes.back());
}

TEST(Lbl, LabelImageHoldsOnePassAndLeavesTheRestZero)
{
    const Drawing p = passSplitPicture();
    CLbl_data d;
    CABitmap labels;
    ASSERT_EQ(0, lbl_main3(p.bmp, d, labels));
    // With a label image the work ends after the first pass, so the count is 63001 and not the
    // 101002 of the plain call.
    ASSERT_EQ(63001, d.count);
    unsigned long v = 0;
    ASSERT_EQ(0, labels.pget(2002, 124, v));
    EXPECT_EQ(51001u, v);
    ASSERT_EQ(0, labels.pget(1998, 124, v));
    EXPECT_EQ(63001u, v);
    // Several of these pixels are black in the picture, such as (2002, 126) and (0, 150). They
    // must still read 0, since they lie below the last row of the pass.
    for (const int y : {125, 126, 150, 199}) {
        for (const int x : {0, 2002}) {
            ASSERT_EQ(0, labels.pget(x, y, v));
            EXPECT_EQ(0u, v) << x << "," << y;
        }
    }
}

TEST(Lbl, RefusesUnreadableOrTooLargeInputWithAZeroRecord)
{
    std::vector<unsigned char> pixels(40000, 0xFF);
    struct BadCase
    {
        const char* name;
        int width, height, bpl;
        const unsigned char* data;
        ARECT2 area;
    };
    // The 64-pixel row needs 8 bytes but its stride is 4. The last two bitmaps fit the 40000 bytes
    // exactly or with room to spare, so their refusal comes from the area reaching column or row
    // 32767.
    const BadCase cases[] = {
        {"no_pixels", 8, 2, 4, nullptr, {0, 0, 7, 1}},
        {"rows_shorter_than_width", 64, 1, 4, pixels.data(), {0, 0, 63, 0}},
        {"column_32767_cannot_be_boxed", 40000, 1, 5000, pixels.data(), {32000, 0, 33000, 0}},
        {"row_32767_cannot_be_boxed", 8, 40000, 1, pixels.data(), {0, 32767, 7, 32767}},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        CABitmap bmp;
        bmp.set(c.width, c.height, 1, c.bpl, c.data);
        LBL_DATA d;
        // A non-zero count beforehand shows that a refused call clears the record instead of
        // leaving it as it was.
        d.count = 7;
        EXPECT_EQ(-1, lbl_main2(bmp, d, c.area));
        EXPECT_EQ(nullptr, d.rects);
        EXPECT_EQ(0, d.count);
        EXPECT_EQ(0, d.x2);
        CABitmap labels;
        EXPECT_EQ(-1, lbl_main3(bmp, d, labels, c.area));
        EXPECT_EQ(nullptr, labels.m_data);
    }
    LBL_DATA d;
    d.count = 7;
    // The cast selects the overload that takes a bitmap record. A null bitmap still clears the
    // result, and the next call shows that a null result is refused as well.
    EXPECT_EQ(-1, lbl_main2(static_cast<const ABITMAP*>(nullptr), nullptr, &d));
    EXPECT_EQ(0, d.count);
    EXPECT_EQ(-1, lbl_main2(static_cast<const ABITMAP*>(nullptr), nullptr, nullptr));
}

TEST(Lbl, EmptyBitmapGivesNoComponentsAndNothingIsRead)
{
    CABitmap empty;
    CLbl_data d;
    ASSERT_EQ(0, lbl_main2(empty, d));
    EXPECT_EQ(0, d.count);
    EXPECT_EQ(0, d.maxsize);
    // No components is a success, and the array with its zero entry exists even then, so the
    // record has to be freed like any other.
    ASSERT_NE(nullptr, d.rects);
    EXPECT_EQ(0, d.rects[0].x2);
}

TEST(Lbl, FreeZeroesTheRecordWithOrWithoutRects)
{
    // This record never received an array. Freeing it must clear the plain fields all the same,
    // and a null record is accepted with 0.
    LBL_DATA d;
    d.x2 = 5;
    d.count = 3;
    EXPECT_EQ(0, lbl_free(&d));
    EXPECT_EQ(0, d.x2);
    EXPECT_EQ(0, d.count);
    EXPECT_EQ(0, lbl_free(nullptr));

    CLbl_data held;
    Drawing p({"#.#"});
    ASSERT_EQ(0, lbl_main2(p.bmp, held));
    held.Free();
    EXPECT_EQ(nullptr, held.rects);
    EXPECT_EQ(0, held.count);
}

}  // namespace
