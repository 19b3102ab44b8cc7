// Line-edge check and the images around the decision: the vote over flush and ragged line
// ends, the image cut for the layout analysis, the gray conversion and the engine picture.
#include "lvdudoru/KtjRecords.h"
#include "lvdudoru/P2icMuki.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Lines of height h at a pitch of 2 h (or the pitch given), from the given left to the
// given right ends.
std::vector<KTJLINE> linesWithEnds(const std::vector<int>& lefts, const std::vector<int>& rights,
                                   int h = 20, int pitch = 0)
{
    std::vector<KTJLINE> out;
    // The count comes from rights, so lefts must have at least as many entries.
    for (std::size_t i = 0; i < rights.size(); ++i) {
        KTJLINE l;
        l.xmin = static_cast<std::uint16_t>(lefts[i]);
        l.xmax = static_cast<std::uint16_t>(rights[i]);
        // Tops start at 100. With the default h of 20 they fall on 100, 140 and 180 and leave 20
        // empty rows between lines, while a pitch of 100 leaves 80.
        l.ymin =
            static_cast<std::uint16_t>(100 + (pitch > 0 ? pitch : 2 * h) * static_cast<int>(i));
        l.ymax = static_cast<std::uint16_t>(l.ymin + h);
        out.push_back(l);
    }
    return out;
}

// Takes the lines by value because the block only points at them: this copy lives until the check
// has returned, and the case table stays unchanged.
int flare(std::vector<KTJLINE> lines)
{
    KTJBLOCK block;
    block.line = lines.data();
    block.e_num = static_cast<std::uint16_t>(lines.size());
    // Starts at -1, which no case expects, so a call that succeeds without setting the direction
    // still fails its case.
    int dir = -1;
    EXPECT_EQ(0, judgeMukiLineFlare(&block, &dir));
    return dir;
}

TEST(LineFlare, FlushLeftRaggedRightLinesVoteTop)
{
    const std::vector<int> ragged = {1500, 1100, 1400, 1000, 1450, 1150, 1380,
                                     1020, 1490, 1130, 1420, 1050, 1470};
    const std::vector<int> flush(13, 200);
    const std::vector<int> right(13, 1500);
    std::vector<int> raggedLeft;
    for (int r : ragged) {
        // Mirrors each line within 200 to 1500: a right end of 1100 gives a left end of 600, so
        // the line keeps its width of 900 and only the ragged side changes.
        raggedLeft.push_back(1700 - r);
    }
    struct Case
    {
        const char* name;
        std::vector<KTJLINE> lines;
        int dir;
    };
    std::vector<KTJLINE> late = linesWithEnds(flush, ragged);
    // decided after the eleventh line: later lines flush on the right change nothing
    late[11].xmin = 600;
    // The last two lines now end at 1420 like the eleventh and start at 600 and 700 instead of
    // 200, so they speak for the opposite direction.
    late[11].xmax = late[10].xmax;
    late[12].xmin = 700;
    late[12].xmax = late[10].xmax;
    std::vector<KTJLINE> twelve = linesWithEnds(flush, ragged);
    twelve.pop_back();
    const Case cases[] = {
        {"flush left, ragged right", linesWithEnds(flush, ragged), 1},
        {"decided by the eleventh line", late, 1},
        {"twelve lines are too few", twelve, 0},
        {"flush right, ragged left", linesWithEnds(raggedLeft, right), 2},
        {"both edges flush", linesWithEnds(flush, right), 0},
        {"lines too far apart", linesWithEnds(flush, ragged, 20, 100), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.dir, flare(c.lines));
    }
}

struct Page
{
    Page(int width, int height, int depth) : bytes(static_cast<std::size_t>(width) * height * 3)
    {
        // The view points into bytes, so a copied Page would still show the buffer of the first
        // one.
        view.data = bytes.data();
        view.depth = depth;
        view.width = width;
        view.height = height;
        // Rows are packed without padding: 5 pixels at 24 bits take 15 bytes, and 64 pixels at 1
        // bit take 8. A 1-bit width is rounded up to whole bytes.
        view.rowBytes = depth == 1 ? (width + 7) / 8 : width * depth / 8;
        view.size = static_cast<std::uint32_t>(view.rowBytes * height);
        view.xRes = view.yRes = 300;
        view.endX = width - 1;
        view.endY = height - 1;
    }
    std::vector<std::uint8_t> bytes;
    _P2IIMG view;
};

TEST(LineFlare, LayoutImageIsCutAroundThreeCloseLinesOrCopiedFromTheLongest)
{
    Page page(2000, 1500, 8);
    struct Case
    {
        const char* name;
        std::vector<KTJLINE> lines;
        int pic_size;
        int width;
        int height;
    };
    const std::vector<int> lefts = {100, 100, 100};
    const std::vector<int> rights = {1100, 1200, 900};
    std::vector<KTJLINE> far = linesWithEnds(lefts, rights);
    for (std::size_t i = 0; i < far.size(); ++i) {
        // Tops at 100, 400 and 700 leave 280 empty rows between lines that are 20 high.
        far[i].ymin = static_cast<std::uint16_t>(100 + 300 * i);
        far[i].ymax = static_cast<std::uint16_t>(far[i].ymin + 20);
    }
    // The close lines span x 100 to 1200 and y 100 to 200, hence 1100 x 100 before the margins.
    // The longest far line is also 1100 wide, and 130 rows hold its four copies of 20 rows and 50
    // rows more. The whole page comes out at its endX and endY.
    const Case cases[] = {
        // thickness 20, margin 20 / 2.5 = 8 on each side
        {"three close lines", linesWithEnds(lefts, rights), 1, 1100 + 16, 100 + 16},
        {"lines far apart: four copies of the longest", far, 1, 1100, 130},
        {"small page: the whole page", far, 2, 1999, 1499},
        {"no lines: no image", {}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KTJLINE> lines = c.lines;
        KTJBLOCK block;
        block.line = lines.data();
        block.e_num = static_cast<std::uint16_t>(lines.size());
        _P2IIMG out;
        ASSERT_EQ(0, select_line_area(&page.view, &block, 1, c.pic_size, &out));
        EXPECT_EQ(c.width, out.width);
        EXPECT_EQ(c.height, out.height);
        // Having no lines counts as success and may leave no data, so the row checks apply only to
        // an image that was made.
        if (out.data != nullptr) {
            EXPECT_EQ(0, out.rowBytes % 4);
            EXPECT_EQ(8, out.depth);
        }
        // The caller owns the cut image and releases it with free, which accepts a null pointer.
        std::free(out.data);
    }
}

TEST(LineFlare, VerticalLinesTurnBackIntoPageCoordinates)
{
    Page page(800, 600, 8);
    std::vector<KTJLINE> lines = linesWithEnds({10}, {300});
    KTJBLOCK block;
    block.line = lines.data();
    block.e_num = 1;
    ASSERT_EQ(0, change_line_param(&page.view, &block));
    EXPECT_EQ(100, lines[0].xmin);  // the old top
    // The right end becomes the top, 599 - 300 = 299, and the left end becomes the bottom, 599 -
    // 10 = 589, so ymin stays below ymax.
    EXPECT_EQ(600 - 1 - 300, lines[0].ymin);
    EXPECT_EQ(120, lines[0].xmax);
    EXPECT_EQ(600 - 1 - 10, lines[0].ymax);
    lines = linesWithEnds({10}, {700});  // beyond the page's height once turned
    // The assignment may have replaced the vector's buffer, so the pointer is taken again. The
    // right end of 700 would now give 599 - 700 = -101, which no unsigned coordinate can hold.
    block.line = lines.data();
    EXPECT_EQ(-1007, change_line_param(&page.view, &block));
}

TEST(LineFlare, GrayCopyAndEnginePicture)
{
    Page colour(5, 2, 24);
    const std::uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 10, 20, 30};
    std::copy(std::begin(rgb), std::end(rgb), colour.bytes.begin());
    _P2IIMG gray;
    ASSERT_EQ(0, ConvRGB2GrayN(&colour.view, &gray));
    EXPECT_EQ(8, gray.rowBytes);  // padded to 4 bytes
    // The weights 77, 150 and 29 add up to 256, so white stays 255 after the shift. The last pixel
    // gives 770 + 3000 + 870 = 4640, and 4640 >> 8 is 18.
    const std::uint8_t expected[] = {(77 * 255) >> 8,
                                     (150 * 255) >> 8,
                                     (29 * 255) >> 8,
                                     255,
                                     (77 * 10 + 150 * 20 + 29 * 30) >> 8,
                                     0,
                                     0,
                                     0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(expected[i], gray.data[i]) << i;
    }
    std::free(gray.data);

    KTJBITMAP pic;
    Page deep(50, 50, 32);
    EXPECT_EQ(-1003, make_KTJpic(&deep.view, &pic, nullptr));
    Page thin(50, 50, 8);
    thin.view.endX = 0;
    EXPECT_EQ(-1003, make_KTJpic(&thin.view, &pic, nullptr));
    Page mono(64, 40, 1);
    ASSERT_EQ(0, make_KTJpic(&mono.view, &pic, nullptr));
    // The pixels still belong to mono's vector, which frees them at the end of the test, so
    // releasing pic must leave them alone.
    EXPECT_EQ(mono.view.data, pic.data);  // a 1-bit page is shared
    gree_gray_pic(&pic);
}

}  // namespace
