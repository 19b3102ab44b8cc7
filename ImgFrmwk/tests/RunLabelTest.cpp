// Run-based labelling with a region table: entries, label numbers, capacity, caller-owned work
// buffers, label equivalences and bad input.
#include "lvimg/RunLabel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

/// Rows of '#' (black) and '.' as an image record over its own bytes (4-byte rows).
struct Image
{
    std::vector<unsigned char> bytes;
    RunLabelImage rec;

    explicit Image(const std::vector<std::string>& rows)
    {
        rec.width = static_cast<int>(rows[0].size());
        rec.height = static_cast<int>(rows.size());
        // Rows are padded to whole 32-bit units: a width of 8 gives 4 bytes, a width of 33 gives
        // 8.
        rec.bpl = ((rec.width + 31) / 32) * 4;
        bytes.assign(static_cast<std::size_t>(rec.bpl) * rec.height, 0);
        for (int y = 0; y < rec.height; ++y) {
            for (int x = 0; x < rec.width; ++x) {
                if (rows[y][x] == '#') {
                    // The leftmost pixel is the top bit of its byte, so x = 10 sets 0x20 in byte
                    // 1.
                    bytes[y * rec.bpl + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
                }
            }
        }
        // The record points into this object's own vector, so a copied Image would still refer to
        // the source's bytes.
        rec.data = bytes.data();
    }
    int label(LBL_DATA* d) const
    {
        // Here the area carries the full width and height, whereas img_mono2label takes the last
        // column and row inclusively.
        const ARECT whole{0, 0, rec.width, rec.height};
        return lbl_main2_k(&rec, &whole, d);
    }
};

/// Every other pixel of every other row of an n x n image.
std::vector<std::string> dots(int n)
{
    std::vector<std::string> rows(n, std::string(n, '.'));
    for (int y = 0; y < n; y += 2) {
        for (int x = 0; x < n; x += 2) {
            rows[y][x] = '#';
        }
    }
    return rows;
}

// Black where x + y is even, so neighbours touch at corners alone and form one component only if
// diagonal contact joins.
std::vector<std::string> checkerboard(int n)
{
    std::vector<std::string> rows(n, std::string(n, '.'));
    for (int y = 0; y < n; ++y) {
        for (int x = (y % 2); x < n; x += 2) {
            rows[y][x] = '#';
        }
    }
    return rows;
}

// One region as the tests compare it: the box with inclusive corners, plus the label number it was
// filed under.
struct Entry
{
    int x1, y1, x2, y2, label;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    return os << '(' << e.x1 << ',' << e.y1 << ',' << e.x2 << ',' << e.y2 << " #" << e.label << ')';
}

// Reads the table from index 1 to count inclusive; slot 0 holds no region. With a count of 0 the
// table pointer is not followed, so it may be null.
std::vector<Entry> entriesOf(const LBL_DATA& d)
{
    std::vector<Entry> out;
    for (int i = 1; i <= d.count; ++i) {
        const KRECT& r = d.rects[i];
        out.push_back(Entry{r.x1, r.y1, r.x2, r.y2, r.label});
    }
    return out;
}

struct PictureCase
{
    const char* name;
    std::vector<std::string> rows;
    std::vector<Entry> expected;
};

TEST(RunLabel, MergesBoxesOfJoinedLabelsAndKeepsTheRootNumbers)
{
    std::vector<Entry> grid;
    for (int i = 0; i < 25; ++i) {
        const int x = 2 * (i % 5);
        const int y = 2 * (i / 5);
        // Isolated dots are numbered in reading order: i = 7 is the dot at x = 4, y = 2 and
        // carries label 8.
        grid.push_back(Entry{x, y, x, y, i + 1});
    }
    // In the non-consecutive case the first row hands out 1, 2 and 3. The second row joins 2 to 1,
    // so two entries remain, and the right-hand dot keeps number 3 although it sits at index 2.
    const PictureCase cases[] = {
        {"u_opening_upwards_takes_the_left_arm", {"#..#", "#..#", "####"}, {{0, 0, 3, 2, 1}}},
        {"corner_contact_joins", {"..#", ".#.", "#.."}, {{0, 0, 2, 2, 1}}},
        {"no_black_pixel", {"....", "...."}, {}},
        {"numbers_are_not_consecutive", {"#.#...#", "###...."}, {{0, 0, 2, 1, 1}, {6, 0, 6, 0, 3}}},
        // Row 2 joins 3 to 1, then 2 to 3, whose chain already runs below 2.
        {"chains_joined_out_of_order", {"#...#", "#.#.#", "##.##"}, {{0, 0, 4, 2, 1}}},
        {"checkerboard_is_one_component", checkerboard(8), {{0, 0, 7, 7, 1}}},
        {"ten_by_ten_holds_25_labels", dots(10), grid},
    };
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image img(c.rows);
        LBL_DATA d;
        ASSERT_LE(0, img.label(&d));
        EXPECT_EQ(c.expected, entriesOf(d));
        EXPECT_EQ(0, lbl_free2_k(&d));
    }
}

TEST(RunLabel, AreaIsLabelledInImageCoordinates)
{
    Image img({"#.......", "....##..", "....#...", "#......#"});
    LBL_DATA d;
    // Columns 2 to 6 and rows 1 to 3 shut out the black pixels at x = 0 and x = 7. The box comes
    // back as 4,1 to 5,2, not as 2,0 to 3,1 counted from the area's corner.
    ASSERT_LE(0, img_mono2label(img.rec.data, img.rec.bpl, 8, 4, 2, 1, 6, 3, &d));
    EXPECT_EQ((std::vector<Entry>{{4, 1, 5, 2, 1}}), entriesOf(d));
    EXPECT_EQ(0, img_mono2label_free(&d));
}

TEST(RunLabel, FullRegionTableGivesMinusTwoAndLeavesTheRecord)
{
    Image img(dots(12));  // capacity 34: label 33 is the last one handed out
    LBL_DATA d;
    // A recognisable address and count make any write to the record on the failing path visible.
    KRECT sentinel{};
    d.rects = &sentinel;
    d.count = 5;
    EXPECT_EQ(-2, img.label(&d));
    EXPECT_EQ(&sentinel, d.rects);
    EXPECT_EQ(5, d.count);
}

/// Caller-owned buffers for an 8 x 8 area, with the given table capacity.
struct CallerWork
{
    std::vector<KRECT> region;
    std::vector<std::uint32_t> row1 = std::vector<std::uint32_t>(8);
    std::vector<std::uint32_t> row2 = std::vector<std::uint32_t>(8);
    // The constructor fills this with 77, so a labelling that relied on a zeroed table would show
    // up here.
    std::vector<std::uint32_t> table;
    std::vector<std::uint32_t> list = std::vector<std::uint32_t>(14);
    std::vector<std::uint32_t> sort = std::vector<std::uint32_t>(14);
    RunLabelWork work;

    explicit CallerWork(int capacity) : region(capacity), table(capacity, 77)
    {
        // The work record takes row2 ahead of row1. It holds plain pointers into the vectors
        // above, so this object has to outlive the labelling call and the reading of its result.
        work = RunLabelWork{capacity,     region.data(), row2.data(), row1.data(),
                            table.data(), list.data(),   sort.data()};
    }
};

TEST(RunLabel, WorksInCallerBuffersAndNeverFreesThem)
{
    // A checkerboard needs only its first row's four labels: capacity 6 is enough, 5 is not
    // (the fourth label makes the next number reach it).
    Image img(checkerboard(8));
    {
        CallerWork own(6);
        LBL_DATA d;
        d.work = &own.work;
        ASSERT_LE(0, img.label(&d));
        // The result lies in the caller's region buffer, so entriesOf has to run before own goes
        // out of scope. The vectors release the memory there, which is why no free call follows.
        EXPECT_EQ(own.region.data(), d.rects);
        EXPECT_EQ((std::vector<Entry>{{0, 0, 7, 7, 1}}), entriesOf(d));
    }
    {
        CallerWork own(5);
        LBL_DATA d;
        d.work = &own.work;
        EXPECT_EQ(-2, img.label(&d));
        EXPECT_EQ(nullptr, d.rects);
    }
    // The capacity is sufficient but the buffers are null: that is a bad argument (-1), not a full
    // table (-2).
    RunLabelWork incomplete{6, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    LBL_DATA d;
    d.work = &incomplete;
    EXPECT_EQ(-1, img.label(&d));
}

TEST(RunLabel, RefusesAreasItCannotReadWithoutTouchingTheRecord)
{
    const std::vector<unsigned char> bytes(16, 0xFF);
    struct BadCase
    {
        const char* name;
        const unsigned char* data;
        int bpl, width, height, x1, y1, x2, y2;
    };
    // End coordinates are inclusive, so x2 = 8 is already outside a width of 8. A width of 16
    // needs 2 bytes per row, and 1 is refused. In the last case the stride does cover 70000
    // pixels, but column 65536 exceeds 65535; as the buffer has just 16 bytes, the refusal must
    // come before pixels are read.
    const BadCase cases[] = {
        {"no_pixels", nullptr, 4, 8, 4, 0, 0, 7, 3},
        {"right_of_image", bytes.data(), 4, 8, 4, 0, 0, 8, 3},
        {"below_image", bytes.data(), 4, 8, 4, 0, 0, 7, 4},
        {"negative_origin", bytes.data(), 4, 8, 4, -1, 0, 7, 3},
        {"empty_area", bytes.data(), 4, 8, 4, 5, 0, 4, 3},
        {"rows_shorter_than_width", bytes.data(), 1, 16, 4, 0, 0, 15, 3},
        {"column_beyond_16_bits", bytes.data(), 16384, 70000, 1, 65530, 0, 65536, 0},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        LBL_DATA d;
        d.count = 9;
        EXPECT_EQ(-1, img_mono2label(c.data, c.bpl, c.width, c.height, c.x1, c.y1, c.x2, c.y2, &d));
        EXPECT_EQ(nullptr, d.rects);
        EXPECT_EQ(9, d.count);
    }
    EXPECT_EQ(-1, img_mono2label(bytes.data(), 4, 8, 4, 0, 0, 7, 3, nullptr));
    LBL_DATA d;
    const ARECT zeroWidth{0, 0, 0, 4};
    EXPECT_EQ(-1, lbl_main2_k(nullptr, &zeroWidth, &d));
}

TEST(RunLabel, JoiningLabelsKeepsEveryEntryBelowItsIndex)
{
    struct JoinCase
    {
        const char* name;
        std::vector<std::uint32_t> table;
        std::uint32_t a, b;
        std::vector<std::uint32_t> expected;
    };
    // A 0 marks a root; other entries point to a smaller label. For 4 and 5 in the interleaved
    // case the chains end at roots 2 and 3, so 3 is hung below 2 and the entries of 4 and 5 stay
    // as they were. Swapping the arguments gives the same table.
    const JoinCase cases[] = {
        {"two_roots", {0, 0, 0, 0}, 1, 3, {0, 0, 0, 1}},
        {"already_joined", {0, 0, 0, 1}, 1, 3, {0, 0, 0, 1}},
        {"chain_below_a_is_merged_in", {0, 0, 0, 1}, 2, 3, {0, 0, 1, 1}},
        {"chains_interleave", {0, 0, 0, 0, 2, 3}, 4, 5, {0, 0, 0, 2, 2, 3}},
        {"larger_label_first", {0, 0, 0, 0, 2, 3}, 5, 4, {0, 0, 0, 2, 2, 3}},
        {"label_with_itself", {0, 0, 0}, 2, 2, {0, 0, 0}},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> t = c.table;
        EXPECT_EQ(0, kanri_same_add(nullptr, t.data(), c.a, c.b));
        EXPECT_EQ(c.expected, t);
    }
    // Label 4 runs 3, 2, 1 and is shortened to point straight at 1. Roots 1 and 5 keep their 0,
    // and 6 already points at its root.
    std::vector<std::uint32_t> t{0, 0, 1, 2, 3, 0, 5};
    EXPECT_EQ(0, kanri_same_origin(6, t.data()));
    EXPECT_EQ((std::vector<std::uint32_t>{0, 0, 1, 1, 1, 0, 5}), t);
}

TEST(RunLabel, FreeForgetsTheTableButKeepsTheCount)
{
    Image img({"#.#"});
    LBL_DATA d;
    ASSERT_LE(0, img.label(&d));
    EXPECT_EQ(0, img_mono2label_free(&d));
    EXPECT_EQ(nullptr, d.rects);
    // The count still says 2 while the table is gone, so entriesOf must not be used on a freed
    // record. A second free on the null table succeeds.
    EXPECT_EQ(2, d.count);
    EXPECT_EQ(0, lbl_free2_k(&d));
}

}  // namespace
