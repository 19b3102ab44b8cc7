/*
 * Checks CropImg, which cuts a rectangle out of a page from four corners, a skew and a mode. The
 * pages are ramps, so a pixel's value tells the column plus row it came from and a misplaced cut
 * shows as a wrong byte. Corners are written as column and row, and request() turns them into the
 * engine's upward frame. Ownership is tested too: a successful cut takes over the source page, so
 * tests release it into the call, while a refused cut leaves it with the caller.
 */
#include "lvcrop/CropDeskew.h"

#include "PaperCropTestUtil.h"

#include "lvcore/PageImageServices.h"
#include "lvcrop/CropGeometry.h"
#include "lvcrop/PaperCrop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using lv::croptest::PagePtr;

/// 8 or 32-bit page at 100 dpi whose gray (or red) value is (x + y) & 0xFF.
PagePtr rampPage(int width, int height, int depth, _P2IIMG* view)
{
    // Rect is filled top, left, bottom, right, so the height comes before the width.
    const Rect bounds{0, 0, static_cast<std::int16_t>(height), static_cast<std::int16_t>(width)};
    LVIMG* p = nullptr;
    EXPECT_EQ(0, CreateNewLVIMGPtr(&p, &bounds, depth));
    const int bpp = depth == 32 ? 4 : 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = p->data + y * p->rowBytes + x * bpp;
            // A 32-bit pixel gets the same value in all four bytes, so a test can read any of
            // them.
            std::memset(px, (x + y) & 0xFF, static_cast<std::size_t>(bpp));
        }
    }
    ImageDescription desc;
    desc.hRes = desc.vRes = 100;
    desc.depth = static_cast<std::int16_t>(depth);
    EXPECT_EQ(0, LVIMG2P2IIMG(p, &desc, view));
    return PagePtr(p);
}

_P2ICRPINFO request(double skew, std::int32_t mode, std::initializer_list<tagPOINT> rows)
{
    _P2ICRPINFO r;
    r.skew = skew;
    r.mode = mode;
    int i = 0;
    for (const tagPOINT& p : rows) {
        r.point[i++] = tagPOINT{p.x, -p.y};  // the engine's upward frame
    }
    return r;
}

// A slanted quadrilateral: top-left, top-right, bottom-right, bottom-left as column and row.
const std::initializer_list<tagPOINT> kQuad = {{20, 30}, {150, 25}, {155, 170}, {18, 160}};

TEST(CropImg, UnturnedCutsTakeTheRectangleOfTheirMode)
{
    struct Case
    {
        const char* name;
        double skew;
        std::int32_t mode;
        int left, top, width, height;
        bool plainBuffer;
    };
    // Worked from kQuad, both edges included. Inner: columns max(20, 18) = 20 to min(150, 155) =
    // 150, so 131 wide. Bounding: columns 18 to 155, so 138 wide. Midpoints: columns (20 + 18) / 2
    // = 19 to 152 and rows 27 to 165, halves dropped, so 134 by 139.
    const Case cases[] = {
        {"straight_inner", 0.0, kCropModeNormal, 20, 30, 131, 131, false},
        {"straight_bounding", 0.0, kCropModeOverWrite, 18, 25, 138, 146, false},
        {"overwrite_midpoints", 1.0, kCropModeOverWrite, 19, 27, 134, 139, false},
        {"nodeskew_bounding", 1.0, kCropModeNoDeskew, 18, 25, 138, 146, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _P2IIMG view;
        PagePtr source = rampPage(200, 200, 8, &view);
        _P2ICRPINFO req = request(c.skew, c.mode, kQuad);
        _P2IIMG out;
        LVIMG* outPage = nullptr;
        ASSERT_EQ(0, CropImg(&view, &req, &out, &outPage, source.release()));
        // A plain-buffer result has no page behind it and is freed with P2iFreeCroppedImg instead.
        PagePtr result(c.plainBuffer ? nullptr : outPage);
        EXPECT_EQ(c.plainBuffer, outPage == nullptr);
        EXPECT_EQ(c.width, out.width);
        EXPECT_EQ(c.height, out.height);
        EXPECT_EQ(c.width - 1, out.endX);
        // First and last pixel together pin the position: for straight_inner they are 20 + 30 = 50
        // and (150 + 160) & 0xFF = 54.
        EXPECT_EQ((c.left + c.top) & 0xFF, out.data[0]);
        EXPECT_EQ((c.left + c.width - 1 + c.top + c.height - 1) & 0xFF,
                  out.data[(c.height - 1) * out.rowBytes + c.width - 1]);
        if (c.plainBuffer) {
            EXPECT_EQ(0, P2iFreeCroppedImg(&out));
        }
    }
}

TEST(CropImg, ResultUnder20MillimetresIsRefusedAndTheSourceKept)
{
    // Skew 0 takes the unturned path and skew 2 the turned one; both must refuse.
    for (double skew : {0.0, 2.0}) {
        _P2IIMG view;
        PagePtr source = rampPage(200, 200, 8, &view);
        // 71 columns at 100 dpi: the least is trunc(100 x 20 / 25.4) = 78
        _P2ICRPINFO req =
            request(skew, kCropModeNormal, {{20, 20}, {90, 20}, {90, 150}, {20, 150}});
        _P2IIMG out;
        LVIMG* outPage = nullptr;
        // Passed with get(), not release(): after a refusal the PagePtr still has to free the
        // page.
        EXPECT_EQ(-4, CropImg(&view, &req, &out, &outPage, source.get()));
        EXPECT_EQ(nullptr, outPage);
        EXPECT_EQ(40, source->data[20 * source->rowBytes + 20]);  // still readable, unchanged
    }
}

TEST(CropImg, TurnedCutWhitensBlackRowEndsOfColourPagesOnly)
{
    for (int depth : {8, 32}) {
        SCOPED_TRACE(depth);
        _P2IIMG view;
        PagePtr source = rampPage(300, 300, depth, &view);
        std::memset(source->data, 0, source->size);  // a black page
        _P2ICRPINFO req =
            request(2.0, kCropModeNormal, {{40, 40}, {250, 48}, {245, 260}, {35, 252}});
        _P2IIMG out;
        LVIMG* outPage = nullptr;
        ASSERT_EQ(0, CropImg(&view, &req, &out, &outPage, source.release()));
        PagePtr result(outPage);
        // The first byte of a 32-bit pixel is not a colour, so red is read at offset 1.
        const std::uint8_t* corner = out.data + (depth == 32 ? 1 : 0);
        EXPECT_EQ(depth == 32 ? 255 : 0, *corner);
    }
}

TEST(CropImg, TurnedCutHoldsThePixelsOfTheWholeTurnedPage)
{
    // the inner rectangle of these corners turned by -2 degrees reaches past the top and the
    // left of the page, so the turned page grows there
    struct Case
    {
        int depth;
        double skew;
        std::int32_t mode;
        std::initializer_list<tagPOINT> corners;
    };
    const Case cases[] = {
        {32, 2.0, kCropModeNormal, {{40, 40}, {250, 48}, {245, 260}, {35, 252}}},
        {8, -3.0, kCropModeNormal, {{20, 30}, {280, 25}, {285, 290}, {18, 280}}},
        {32, 1.5, kCropModeOverWrite + 1, {{4, -12}, {296, -6}, {299, 298}, {1, 294}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", skew " << c.skew);
        _P2IIMG view;
        PagePtr source = rampPage(300, 300, c.depth, &view);
        // no pure black, so the white-corner pass leaves the colour cut alone
        for (std::uint32_t i = 0; i < source->size; ++i) {
            // Maps every byte into 1..254: 0 becomes 1, 253 becomes 254 and 254 wraps to 1.
            source->data[i] = static_cast<std::uint8_t>(1 + source->data[i] % 254);
        }
        // the same cut made the long way: the whole page turned, the rectangle copied out
        _P2ICRPINFO sorted = request(c.skew, c.mode, c.corners);
        // Undoes the negation made by request(), so the points are rows again before they are
        // taken relative to the centre.
        for (tagPOINT& p : sorted.point) {
            p.y = -p.y;
        }
        const int cx = 150;
        const int cy = 150;
        const double rad = c.skew * 3.141592654 / 180.0;
        // Halves go away from zero, 2.5 to 3 and -2.5 to -3, because the cast alone truncates.
        auto roundAway = [](double v) { return static_cast<int>(v >= 0 ? v + 0.5 : v - 0.5); };
        tagPOINT turned[4];
        for (int i = 0; i < 4; ++i) {
            const double x = sorted.point[i].x - cx;
            const double y = -(sorted.point[i].y - cy);
            turned[i] = tagPOINT{roundAway(x * std::cos(rad) - y * std::sin(rad)),
                                 -roundAway(x * std::sin(rad) + y * std::cos(rad))};
        }
        // These y values grow downward, so the sorted order reads top-left, bottom-left,
        // bottom-right, top-right. The index pairs below depend on that.
        SortXPoints(turned);
        const bool inner = c.mode == kCropModeNormal;
        const tagPOINT* p = turned;
        const int left = (inner ? std::max(p[0].x, p[1].x) : std::min(p[0].x, p[1].x)) + cx;
        const int top = (inner ? std::max(p[0].y, p[3].y) : std::min(p[0].y, p[3].y)) + cy;
        const int right = (inner ? std::min(p[2].x, p[3].x) : std::max(p[2].x, p[3].x)) + cx;
        const int bottom = (inner ? std::min(p[1].y, p[2].y) : std::max(p[1].y, p[2].y)) + cy;
        ImageDescription desc;
        desc.depth = static_cast<std::int16_t>(c.depth);
        Rect rect{static_cast<std::int16_t>(top), static_cast<std::int16_t>(left),
                  static_cast<std::int16_t>(bottom), static_cast<std::int16_t>(right)};
        LVIMG* whole = nullptr;
        // Must run before CropImg, which takes the source over. The rectangle goes in by pointer
        // and is read again below to find the cut inside the turned page; in the third case its
        // top goes in as row -10.
        ASSERT_EQ(0, QDRotateEx(source.get(), &desc, &whole, c.skew, &rect));
        PagePtr wholePage(whole);

        _P2ICRPINFO req = request(c.skew, c.mode, c.corners);
        _P2IIMG out;
        LVIMG* outPage = nullptr;
        ASSERT_EQ(0, CropImg(&view, &req, &out, &outPage, source.release()));
        PagePtr result(outPage);
        // A turned cut leaves out its right and bottom edges, so there is no + 1 here, unlike the
        // unturned cuts.
        ASSERT_EQ(right - left, out.width);
        ASSERT_EQ(bottom - top, out.height);
        const int bpp = c.depth == 32 ? 4 : 1;
        for (int r = 0; r < out.height; ++r) {
            ASSERT_EQ(
                0,
                std::memcmp(whole->data + (rect.top + r) * whole->rowBytes + rect.left * bpp,
                            out.data + r * out.rowBytes, static_cast<std::size_t>(out.width) * bpp))
                << "row " << r;
        }
    }
}

TEST(CropImg, TurnedRectangleAboveThePageKeepsItsSize)
{
    _P2IIMG view;
    PagePtr source = rampPage(300, 300, 32, &view);
    _P2ICRPINFO req =
        request(1.5, kCropModeOverWrite + 1, {{40, -12}, {250, -6}, {245, 200}, {35, 194}});
    _P2IIMG out;
    LVIMG* outPage = nullptr;
    ASSERT_EQ(0, CropImg(&view, &req, &out, &outPage, source.release()));
    PagePtr result(outPage);
    // With the arithmetic of the test above, the top corners turn to row -9 and the bottom ones to
    // row 197, which gives 206 rows. Clamping at row 0 would leave only 197.
    EXPECT_GE(out.height, 206);  // the bounding rectangle reaches above row 0
    EXPECT_EQ(out.height, outPage->height);
    EXPECT_EQ(out.width, outPage->width);
}

}  // namespace
