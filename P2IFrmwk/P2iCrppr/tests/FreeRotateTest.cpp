/*
 * Checks the background estimate and the page turn on small synthetic pages. A helper builds
 * 32-bit gray pages whose last row can differ from the rest, and the turn tests pass them to
 * Rotate through pointers it may replace. Page ownership therefore sits in PagePtr and is handed
 * over around the calls.
 */
#include "lvcrop/FreeRotate.h"

#include "PaperCropTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using lv::croptest::PagePtr;

TEST(FreeRotate, BackgroundLevelIsTheMeanAboveTheDarkestQuarter)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> counts;  // level, count
        int n;
        int level;
    };
    // In the third row neither end counts: (3 * 100 + 3 * 200) / 6 = 150, while including the two
    // samples at 250 would give 175. With no samples the result is 0 rather than a division by
    // zero.
    const Case cases[] = {
        {"one_level", {{180, 40}}, 40, 180},
        {"two_levels", {{10, 4}, {200, 4}}, 8, 105},
        {"dark_quarter_skipped", {{0, 2}, {100, 3}, {200, 3}, {250, 2}}, 10, 150},
        {"no_samples", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int32_t h[256] = {};
        for (auto [level, count] : c.counts) {
            h[level] = count;
        }
        EXPECT_EQ(c.level, space_paint_cal(h, c.n));
    }
}

PagePtr page32(int width, int height, std::uint8_t topGray, std::uint8_t bottomGray)
{
    const Rect bounds{0, 0, static_cast<std::int16_t>(height), static_cast<std::int16_t>(width)};
    LVIMG* p = nullptr;
    // EXPECT, because ASSERT cannot return from a function with a result.
    EXPECT_EQ(0, CreateNewLVIMGPtr(&p, &bounds, 32));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t v = y == height - 1 ? bottomGray : topGray;
        std::memset(p->data + y * p->rowBytes, v, p->rowBytes);
    }
    return PagePtr(p);
}

TEST(FreeRotate, ZeroAngleGivesACopy)
{
    PagePtr page = page32(64, 48, 200, 90);
    // One odd green byte at column 7, row 5 makes a shifted copy differ; the darker last row
    // exposes a vertical flip.
    page->data[5 * page->rowBytes + 7 * 4 + 2] = 17;
    ImageDescription desc;
    desc.width = 64;
    desc.height = 48;
    desc.depth = 32;
    desc.hRes = desc.vRes = 100;
    LVIMG* p = page.get();
    ImageDescription* d = &desc;
    LVIMG* turned = nullptr;
    ASSERT_EQ(0, Rotate(&p, &d, &turned, nullptr, 0.0, false));
    PagePtr result(turned);
    ASSERT_EQ(64, turned->width);
    ASSERT_EQ(48, turned->height);
    int differing = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            // R, G, B; the first byte of a pixel carries nothing
            differing += std::memcmp(page->data + y * page->rowBytes + x * 4 + 1,
                                     turned->data + y * turned->rowBytes + x * 4 + 1, 3) != 0;
        }
    }
    EXPECT_EQ(0, differing);
}

TEST(FreeRotate, KeepSizeTurnsOnACanvasPaintedInTheBackground)
{
    PagePtr owned = page32(60, 40, 255, 128);
    ImageDescription desc;
    desc.width = 60;
    desc.height = 40;
    desc.depth = 32;
    desc.hRes = desc.vRes = 100;
    ImageDescription turnedDesc = desc;
    // Rotate exchanges p for the canvas here, so the page is released first and p gets a new owner
    // after the call; two owners could free one page twice.
    LVIMG* p = owned.release();
    ImageDescription* d = &desc;
    ImageDescription* td = &turnedDesc;
    LVIMG* turned = nullptr;
    ASSERT_EQ(0, Rotate(&p, &d, &turned, &td, 90.0, true));
    PagePtr canvas(p);
    PagePtr result(turned);
    // the canvas is h wide and w high; its margins blend from white to gray 128
    EXPECT_EQ(40, canvas->width);
    EXPECT_EQ(60, canvas->height);
    EXPECT_EQ(40, desc.width);
    EXPECT_EQ(255, canvas->data[1]);
    // Row 59 is the last of the canvas, where the blend has reached the bottom gray.
    EXPECT_NEAR(128, canvas->data[59 * canvas->rowBytes + 1], 3);
    EXPECT_EQ(60, turned->width);
    EXPECT_EQ(40, turned->height);
}

TEST(FreeRotate, RefusesNullArgumentsAndUnknownDepths)
{
    PagePtr owned = page32(16, 16, 255, 255);
    ImageDescription desc;
    desc.width = desc.height = 16;
    desc.depth = 24;
    LVIMG* p = owned.get();
    ImageDescription* d = &desc;
    LVIMG* turned = nullptr;
    EXPECT_EQ(-50, Rotate(nullptr, &d, &turned, nullptr, 5.0, false));
    // Keeping the size requires the second description, and its absence is reported ahead of the
    // depth of 24, which the next call reaches.
    EXPECT_EQ(-50, Rotate(&p, &d, &turned, nullptr, 5.0, true));
    EXPECT_EQ(-4960, Rotate(&p, &d, &turned, nullptr, 5.0, false));
    EXPECT_EQ(nullptr, turned);
}

}  // namespace
