// Colour, gray-or-mono and blank-page judgements on generated scanned pages.
#include "PageViews.h"

#include "lvimg/BlankJudge.h"
#include "lvimg/ColorJudge.h"
#include "lvimg/MonoGrayJudge.h"
#include "lvimgtest/ScannedPage.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

namespace {

using lv::imgtest::Rgb;
using lv::imgtest::ScannedPage;
using lv::pageproc::test::colourOf;
using lv::pageproc::test::grayOf;

constexpr int kDpi = 300;
constexpr int kA5Width = 1748;  // 148 x 210 mm at 300 dpi
constexpr int kA5Height = 2480;
constexpr Rgb kInk{25, 25, 30};

// A document on the scanner's dark background, lightly noisy, as the scanner delivers it.
ScannedPage scannedA5(std::uint32_t seed)
{
    ScannedPage p(kA5Width, kA5Height, kDpi);
    p.scannerBackground(6, 6, kA5Width - 12, kA5Height - 12, Rgb{40, 40, 45}, 8);
    p.noise(3, seed);
    return p;
}

struct DepthCase
{
    const char* name;
    std::function<void(ScannedPage&)> draw;
    int expected;
};

TEST(ColourJudgement, GivesColourGrayOrMonoForStampPhotoAndTextPages)
{
    const DepthCase cases[] = {
        {"text", [](ScannedPage& p) { p.text(150, 200, 1400, 1800, kInk, 1); }, 1},
        {"text with show-through and a faint tint",
         [](ScannedPage& p) {
             p.showThrough(150, 200, 1400, 1800, 30, 2);
             p.tint(150, 1200, 1400, 300, Rgb{252, 251, 249});
             p.text(150, 200, 1400, 1800, kInk, 3);
         },
         1},
        {"colour stamp on text",
         [](ScannedPage& p) {
             p.text(150, 200, 1400, 1800, kInk, 4);
             p.stamp(1200, 1900, p.px(10), p.px(2), Rgb{210, 40, 45});
         },
         32},
        {"gray photo with caption",
         [](ScannedPage& p) {
             p.photo(300, 400, p.px(60), p.px(45), false, 5);
             p.text(150, 1200, 1400, 600, kInk, 6);
         },
         8},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScannedPage page = scannedA5(7);
        c.draw(page);
        auto colour = colourOf(page);
        auto gray = grayOf(page);
        std::int32_t level = 0;
        EXPECT_EQ(c.expected, P2iGetBestDepthEx(&colour.view, &level, &gray.view, _P2IDOptG{}));
        EXPECT_EQ(c.expected,
                  P2iGetBestDepthEx2(&colour.view, 16, 0, 0, 0, &gray.view, _P2IDOptG{}));
        EXPECT_EQ(c.expected == 32 ? 32 : 1, P2iGetBestDepth(&colour.view, &level, 0, 0));
    }
}

TEST(ColourJudgement, IgnoresStampsInTheBorderAndDarkOrBluishTintsByRule)
{
    struct Case
    {
        const char* name;
        std::function<void(ScannedPage&)> draw;
        int sensor;
        int expected;
    };
    const Case cases[] = {
        // inside the 4/25-inch border of a page narrower than 160 mm: not a patch
        {"stamp in the border",
         [](ScannedPage& p) {
             p.rect(10, 900, 40, 40, Rgb{220, 30, 30});
         },
         0, 1},
        {"stamp inside",
         [](ScannedPage& p) {
             p.rect(200, 900, 40, 40, Rgb{220, 30, 30});
         },
         0, 32},
        // aligned to the 6-pixel blocks of the reduction, so no block mixes it with paper
        {"saturated but dark",
         [](ScannedPage& p) {
             p.rect(204, 900, 402, 402, Rgb{60, 0, 0});
         },
         0, 1},
        // spread 25: below the threshold 30, above the contact-sensor table at 200 (t - 5)
        {"faint blue tint, contact sensor",
         [](ScannedPage& p) {
             p.rect(200, 900, 400, 400, Rgb{175, 180, 200});
         },
         16, 1},
        {"faint red tint, contact sensor",
         [](ScannedPage& p) {
             p.rect(200, 900, 400, 400, Rgb{200, 180, 175});
         },
         16, 32},
        {"faint red tint, plain rule",
         [](ScannedPage& p) {
             p.rect(200, 900, 400, 400, Rgb{200, 180, 175});
         },
         0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScannedPage page(kA5Width, kA5Height, kDpi);
        c.draw(page);
        auto colour = colourOf(page);
        EXPECT_EQ(c.expected,
                  P2iGetBestDepthEx2(&colour.view, c.sensor, 0, 0, 0, nullptr, _P2IDOptG{}));
    }
}

TEST(ColourJudgement, RejectsPagesThatAreNot32BitAndSkipsAMissingPage)
{
    ScannedPage page(200, 200, kDpi);
    page.photo(20, 20, 160, 160, false, 1);
    auto gray = grayOf(page);
    std::int32_t level = 0;
    EXPECT_EQ(-1003, P2iGetBestDepth(&gray.view, &level, 0, 0));
    EXPECT_EQ(1, P2iGetBestDepth(nullptr, &level, 0, 0));
    // no colour page: straight to the gray-or-mono step, which rejects a colour "gray" page
    auto colour = colourOf(page);
    EXPECT_EQ(-1003, P2iGetBestDepthEx(nullptr, &level, &colour.view, _P2IDOptG{}));
}

TEST(MonoOrGray, IgnoresTheGutterOfAFacingPagesSpreadOnlyWhenTold)
{
    // a dark gutter shadow 6 mm wide down the middle of an A3 spread at 150 dpi
    ScannedPage page(2480, 1754, 150);
    page.text(100, 150, 2280, 1400, kInk, 9);
    page.photo(1240 - page.px(3), 100, page.px(6), 1550, false, 10);
    auto gray = grayOf(page);
    int result = 0;
    _P2IDOptG spread;
    spread.word[0] = 1;
    ASSERT_EQ(0, JudgeMonoOrGray(&gray.view, spread, &result));
    EXPECT_EQ(1, result);
    ASSERT_EQ(0, JudgeMonoOrGray(&gray.view, _P2IDOptG{}, &result));
    EXPECT_EQ(8, result);
}

TEST(MonoOrGray, MarksOnlyDarkAreasEightPixelsWideAndHighAwayFromTheLeftEdge)
{
    // 100-dpi gray image: a 7-pixel-high bar, an 8 x 8 square, a bar touching the left edge
    constexpr int kW = 64;
    constexpr int kH = 40;
    std::vector<std::uint8_t> px(kW * kH, 250);
    const auto fill = [&](int x, int y, int w, int h) {
        for (int yy = y; yy < y + h; ++yy) {
            for (int xx = x; xx < x + w; ++xx) {
                px[yy * kW + xx] = 20;
            }
        }
    };
    fill(10, 2, 30, 7);
    fill(20, 20, 8, 8);
    fill(0, 30, 12, 9);
    auto gray = lv::pageproc::test::viewOf(px, 8, kW, kH, kW, 100);
    std::vector<std::uint8_t> bits(((kW + 31) / 32) * 4 * kH, 0);
    auto mono = lv::pageproc::test::viewOf(bits, 1, kW, kH, ((kW + 31) / 32) * 4, 100);
    ASSERT_EQ(0, GM_Gray2BW_Table(&gray.view, &mono.view, 128));
    int marked = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool set =
                (mono.view.data[y * mono.view.rowBytes + x / 8] & (0x80 >> (x % 8))) != 0;
            marked += set ? 1 : 0;
            if (set) {
                EXPECT_TRUE(x >= 20 && x < 28 && y >= 20 && y < 28) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(64, marked);
}

// ---- blank page ----

// Sample grid of the blank scan on an A5 page at 300 dpi: the window starts 48 pixels in from
// the left (4/25 inch on a side under 158/25 inch) and 192 from the top (16/25 inch), with a
// sample every 7 pixels; allowance (12 x 24) / 7 = 41 at level 0.
constexpr int kMarginX = 48;
constexpr int kMarginY = 192;
constexpr int kStep = 7;
constexpr int kAllowance = 41;

ScannedPage showThroughA5()
{
    ScannedPage p(kA5Width, kA5Height, kDpi);
    p.showThrough(100, 150, 1500, 2100, 28, 11);
    p.noise(2, 12);
    return p;
}

// Single-pixel marks on distinct sample points (every other point, so no sample sees two).
void addMarks(ScannedPage& p, int count, int size = 1, int spacing = 2)
{
    for (int i = 0; i < count; ++i) {
        const int col = (i % 40) * spacing;
        const int row = (i / 40) * spacing + 10;
        p.dot(kMarginX + col * kStep - size / 2, kMarginY + row * kStep - size / 2, size, 60);
    }
}

TEST(BlankPage, ToleratesShowThroughAndCountsMarksUpToTheAllowance)
{
    struct Case
    {
        const char* name;
        int marks;
        int expected;
    };
    const Case cases[] = {
        {"show-through only", 0, 1},
        {"marks at the allowance", kAllowance, 1},
        {"one mark more", kAllowance + 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScannedPage page = showThroughA5();
        addMarks(page, c.marks);
        auto gray = grayOf(page);
        std::uint32_t level = 0;
        std::uint8_t option[20] = {};
        EXPECT_EQ(c.expected, P2iJugWhitePaper2(&gray.view, &level, 0, 0, option));
        int tileLevel = 0;
        EXPECT_EQ(c.expected, P2iJugWhitePaper(&gray.view, &tileLevel));
    }
}

TEST(BlankPage, DoubledDistanceSeesTheEdgesOfWideMarks)
{
    // 9-pixel marks: their edges lie 5 pixels from the sample, beyond the plain distance of 4
    ScannedPage page(kA5Width, kA5Height, kDpi);
    addMarks(page, kAllowance + 1, 9, 2);
    auto gray = grayOf(page);
    std::uint32_t level = 0;
    std::uint8_t plain[20] = {};
    std::uint8_t doubled[20] = {1};
    EXPECT_EQ(1, P2iJugWhitePaper2(&gray.view, &level, 0, 0, plain));
    EXPECT_EQ(0, P2iJugWhitePaper2(&gray.view, &level, 0, 0, doubled));
}

TEST(BlankPage, ThirdEntryReportsFaintMarksAndSoftDarkBlobs)
{
    struct Case
    {
        const char* name;
        std::function<void(ScannedPage&)> draw;
        int expected;
        bool faintCounted;
    };
    // a soft-edged dark patch: flat core, 3-mm ramps (contrast over 4 pixels stays below 30)
    const auto softPatch = [](ScannedPage& p, int core) {
        const int ramp = p.px(3);
        for (int r = ramp; r >= 0; --r) {
            const int level = 80 + (246 - 80) * r / ramp;
            p.rect(600 - r, 1000 - r, core + 2 * r, core + 2 * r, Rgb{level, level, level});
        }
    };
    const Case cases[] = {
        {"white", [](ScannedPage&) {}, 1, false},
        {"soft 12-mm patch", [&](ScannedPage& p) { softPatch(p, p.px(12)); }, 0, true},
        {"soft 2-mm patch", [&](ScannedPage& p) { softPatch(p, p.px(2)); }, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScannedPage page(kA5Width, kA5Height, kDpi);
        c.draw(page);
        auto gray = grayOf(page);
        std::uint32_t level = 1;
        std::uint8_t option[20] = {};
        int count = 0;
        EXPECT_EQ(c.expected, P2iJugWhitePaper3(&gray.view, &level, 0, 0, option, &count));
        EXPECT_EQ(c.faintCounted, count > 0) << count;
    }
}

TEST(BlankPage, SmoothToneAndPencilAreKeptHairsSpecksShowThroughAndEmptyPaperAreBlank)
{
    // A4 at 150 dpi, judged as the page service judges a face (level 1, no doubled
    // distance) and as it judges a carrier sheet's. A page of smooth tone has no marks;
    // only the dark-area check keeps it.
    constexpr int kWidth = 1240;
    constexpr int kHeight = 1754;
    struct Case
    {
        const char* name;
        std::function<void(ScannedPage&)> draw;
        int expected;  // 1 blank
    };
    const Case cases[] = {
        {"colour wash across the page",
         [](ScannedPage& p) {
             p.gradient(0, 0, kWidth, kHeight, Rgb{30, 60, 160}, Rgb{250, 220, 120}, false);
         },
         0},
        {"sky fading into the paper",
         [](ScannedPage& p) {
             p.gradient(0, 0, kWidth, kHeight, Rgb{110, 150, 210}, Rgb{244, 243, 240}, true);
         },
         0},
        {"dark gradient",
         [](ScannedPage& p) {
             p.gradient(0, 0, kWidth, kHeight, Rgb{20, 30, 40}, Rgb{90, 90, 100}, true);
         },
         0},
        {"soft landscape photo",
         [](ScannedPage& p) {
             p.gradient(0, 0, kWidth, kHeight / 2, Rgb{70, 130, 215}, Rgb{190, 220, 250}, true);
             p.gradient(0, kHeight / 2, kWidth, kHeight / 2, Rgb{150, 190, 120}, Rgb{60, 110, 50},
                        true);
         },
         0},
        {"textured photo", [](ScannedPage& p) { p.photo(100, 150, 1040, 1400, true, 7); }, 0},
        {"faint pencil note",
         [](ScannedPage& p) {
             p.text(200, 300, 800, 260, Rgb{196, 196, 200}, 8);
         },
         0},
        {"dust specks",
         [](ScannedPage& p) {
             for (int i = 0; i < 12; ++i) {
                 p.dot(150 + 83 * i, 200 + 121 * i, 1 + i % 3, 100 + 5 * i);
             }
         },
         1},
        // its few marks stay within the allowance, and the curve that spans more than 8 mm
        // each way is a line, not a dark area: the sheet holds nothing
        {"one hair", [](ScannedPage& p) { p.hair(400, 600, p.px(40), 1, 90, 9); }, 1},
        {"show-through", [](ScannedPage& p) { p.showThrough(150, 200, 940, 1300, 24, 10); }, 1},
        {"empty paper", [](ScannedPage&) {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScannedPage page(kWidth, kHeight, 150);
        c.draw(page);
        page.noise(2, 11);
        auto gray = grayOf(page);
        std::uint32_t level = 1;
        std::uint8_t option[20] = {};
        int count = 0;
        EXPECT_EQ(c.expected, P2iJugWhitePaper3(&gray.view, &level, 0, 0, option, &count));
        std::uint8_t carrier[20] = {1};
        EXPECT_EQ(c.expected, P2iJugWhitePaper2(&gray.view, &level, 0, 0, carrier));
    }
}

TEST(BlankPage, JudgesAReducedCopyAt600DpiAndRejectsOtherDepths)
{
    ScannedPage page(2 * kA5Width, 2 * kA5Height, 600);
    page.text(400, 400, 2800, 4000, kInk, 13);
    auto gray = grayOf(page);
    std::uint32_t level = 0;
    std::uint8_t option[20] = {};
    int count = 0;
    EXPECT_EQ(0, P2iJugWhitePaper3(&gray.view, &level, 0, 0, option, &count));
    auto colour = colourOf(page);
    EXPECT_EQ(-1003, P2iJugWhitePaper3(&colour.view, &level, 0, 0, option, &count));
    EXPECT_EQ(-1003, P2iJugWhitePaper2(&colour.view, &level, 0, 0, option));
    // a strip narrower than its margins has no window: not blank
    gray.view.endX = 60;
    EXPECT_EQ(0, P2iJugWhitePaper2(&gray.view, &level, 0, 0, option));
}

// Sheets whose only ink is a hair or a few specks are blank at every resolution; a sheet
// with one short typed line (a date, a page number: too few marks for the allowance) is kept.
TEST(BlankPage, AShortTypedLineIsKeptAHairOrSpecksAreNot)
{
    struct Case
    {
        const char* name;
        std::function<void(ScannedPage&)> draw;
        int expected;  // 1 blank
    };
    const Case cases[] = {
        {"a dark hair 80 mm long",
         [](ScannedPage& p) { p.hair(p.px(50), p.px(80), p.px(80), p.px(0.15), 60, 5); }, 1},
        {"a black hair 120 mm long",
         [](ScannedPage& p) { p.hair(p.px(40), p.px(60), p.px(120), p.px(0.1), 30, 3); }, 1},
        {"a hair and specks",
         [](ScannedPage& p) {
             p.hair(p.px(60), p.px(90), p.px(50), p.px(0.12), 80, 9);
             for (int i = 0; i < 10; ++i) {
                 p.dot(p.px(30 + 13 * i), p.px(40 + 21 * i), std::max(1, p.px(0.3)), 90);
             }
         },
         1},
        {"specks of a millimetre",
         [](ScannedPage& p) {
             for (int i = 0; i < 8; ++i) {
                 p.dot(p.px(30 + 17 * i), p.px(40 + 27 * i), p.px(1.0), 70);
             }
         },
         1},
        {"a typed line 40 mm long",
         [](ScannedPage& p) {
             p.text(p.px(30), p.px(40), p.px(40), p.px(3), Rgb{30, 30, 30}, 4);
         },
         0},
        {"a typed word 12 mm long",
         [](ScannedPage& p) {
             p.text(p.px(100), p.px(250), p.px(12), p.px(3), Rgb{30, 30, 30}, 6);
         },
         0},
    };
    for (const int dpi : {150, 200, 300}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(dpi) + " dpi");
            ScannedPage page(static_cast<int>(dpi * 210 / 25.4), static_cast<int>(dpi * 297 / 25.4),
                             dpi);
            c.draw(page);
            page.noise(2, 11);
            auto gray = grayOf(page);
            std::uint32_t level = 1;
            std::uint8_t option[20] = {};
            int count = 0;
            EXPECT_EQ(c.expected, P2iJugWhitePaper3(&gray.view, &level, 0, 0, option, &count));
        }
    }
}

TEST(BlankPage, SampleHistogramCountsEveryFourthPixelOfEveryFourthRowExactly)
{
    // the histogram behind the two-level threshold of the blank judgement and the error
    // diffusion, against counting every sample in doubles; widths around its 16-pixel step
    std::mt19937 random(7);
    for (const int width : {1, 4, 5, 12, 13, 16, 17, 28, 29, 64, 203}) {
        for (const int height : {1, 3, 9}) {
            SCOPED_TRACE(testing::Message() << width << " x " << height);
            const int rowBytes = width + 3;
            std::vector<std::uint8_t> pixels(static_cast<std::size_t>(rowBytes) * height);
            for (std::uint8_t& p : pixels) {
                // mostly paper and print, as on a page
                const unsigned r = random() % 8;
                p = static_cast<std::uint8_t>(r < 4 ? 255 : r < 6 ? 0 : random() % 256);
            }
            auto page = lv::pageproc::test::viewOf(pixels, 8, width, height, rowBytes, 300);
            double expected[256] = {};
            double samples = 0;
            for (int y = 0; y < height; y += 4) {
                for (int x = 0; x < width; x += 4) {
                    expected[pixels[static_cast<std::size_t>(y) * rowBytes + x]] += 1.0;
                    samples += 1.0;
                }
            }
            double hist[256];
            ASSERT_EQ(1, img_hist_make(&page.view, hist));
            for (int v = 0; v < 256; ++v) {
                ASSERT_EQ(expected[v] / samples * 100.0, hist[v]) << "level " << v;
            }
        }
    }
}

}  // namespace
