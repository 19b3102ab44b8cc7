// Black-and-white pages of text on grey paper with a grain, as a recycled sheet scans, taken
// through the steps a black-and-white page goes through up to its diffusion: the paper comes
// out white, as it does on white paper, while the text keeps its strokes, light, pencil-grey
// and small type included, whatever the paper's grain; a page whose print the grain hides is
// named as one; pages on white paper, and other pages without grey, grainy paper, are left
// exactly as they are; a short note, on white paper or grey, comes out without dots.
#include "TestPages.h"

#include "lvcore/PageImageServices.h"
#include "lvorienttest/TextPage.h"
#include "lvpageproc/ErrorDiffusion.h"
#include "lvpageproc/GrayAdjust.h"
#include "lvpageproc/Unsharp.h"
#include "lvplat/Jpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using lv::orienttest::GrayPage;
using lv::pageproc::test::bitAt;
using lv::pageproc::test::makePage;
using lv::pageproc::test::PagePtr;
using lv::pageproc::test::row;

// A few lines of text, with the ink at `ink` (0 black .. 255 white) instead of black.
GrayPage textPage(double points, int ink, bool wholeSheet = false,
                  std::vector<const char*> lines = {
                      "Minutes of the tenants' meeting held on Tuesday",
                      "in the library: the roof, the stairs and the bins.",
                      "Next meeting: 14 March, 7 pm. All welcome."})
{
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::serifFont();
    spec.points = points;
    if (!wholeSheet) {
        spec.width = 1200;
        spec.height = 640;
        spec.marginLeft = 60;
        spec.marginTop = 60;
    }
    for (const char* line : lines) {
        spec.lines.push_back(lv::orienttest::utf32(line));
    }
    GrayPage page = lv::orienttest::renderTextPage(spec);
    for (std::uint8_t& v : page.pixels) {
        v = static_cast<std::uint8_t>(255 - (255 - v) * (255 - ink) / 255);
    }
    return page;
}

// The page as an 8-bit LVIMG; sets *desc.
PagePtr pageOf(const GrayPage& g, ImageDescription* desc)
{
    PagePtr page = makePage(g.width, g.height, 8, 255, g.dpi, desc);
    for (int y = 0; y < g.height; ++y) {
        std::memcpy(row(page.get(), y), &g.pixels[static_cast<std::size_t>(y) * g.bpl],
                    static_cast<std::size_t>(g.width));
    }
    return page;
}

// The page as the chain hands it to its diffusion below 600 dpi: grey paper whitened, its
// levels adjusted, sharpened by the normal mask at 150 %, then doubled. Sets *desc.
PagePtr asTheChainDoes(const GrayPage& g, ImageDescription* desc, bool* whitened)
{
    PagePtr page = pageOf(g, desc);
    const std::int32_t white = WhitenGreyPaper(page.get(), desc, 230);
    EXPECT_LE(0, white);
    *whitened = white == 1;
    LVIMG* adjusted = page.release();
    EXPECT_EQ(0, AdjustGrayImage(&adjusted, desc, 25, 230, 0, 0));
    page.reset(adjusted);
    const UnsharpParams strength{0, 150};
    EXPECT_EQ(0, LvSvcDoUSM2(page.get(), desc, 0, UsmSettingsBlock{}, &strength));
    LVIMG* doubled = nullptr;
    std::int32_t library = 0;
    EXPECT_EQ(0, QDGray2TimeScale(page.get(), desc, &doubled, &library));
    return PagePtr(doubled);
}

struct Diffused
{
    PagePtr page;
    ImageDescription desc;
    bool whitened = false;
};

Diffused diffuse(const GrayPage& g)
{
    Diffused d;
    PagePtr in = asTheChainDoes(g, &d.desc, &d.whitened);
    LVIMG* out = nullptr;
    EXPECT_EQ(0, ErrorDifusion(in.get(), &d.desc, &out, 0, nullptr));
    d.page.reset(out);
    return d;
}

// Black output pixels over paper (at least 8 output pixels from any ink of the clean page)
// and over ink.
struct Counts
{
    int onPaper = 0;
    int onInk = 0;
};

Counts countsOf(const LVIMG* mono, const GrayPage& clean)
{
    // the output is twice the size of the page
    std::vector<std::uint8_t> nearInk(static_cast<std::size_t>(clean.width) * clean.height, 0);
    for (int y = 0; y < clean.height; ++y) {
        for (int x = 0; x < clean.width; ++x) {
            if (clean.pixels[static_cast<std::size_t>(y) * clean.bpl + x] < 250) {
                for (int dy = -4; dy <= 4; ++dy) {
                    for (int dx = -4; dx <= 4; ++dx) {
                        const int yy = std::clamp(y + dy, 0, clean.height - 1);
                        const int xx = std::clamp(x + dx, 0, clean.width - 1);
                        nearInk[static_cast<std::size_t>(yy) * clean.width + xx] = 1;
                    }
                }
            }
        }
    }
    Counts c;
    for (int y = 0; y < mono->height; ++y) {
        for (int x = 0; x < mono->width; ++x) {
            if (!bitAt(mono, x, y)) {
                continue;
            }
            const std::size_t at = static_cast<std::size_t>(y / 2) * clean.width + x / 2;
            const bool ink =
                clean.pixels[static_cast<std::size_t>(y / 2) * clean.bpl + x / 2] < 250;
            if (ink) {
                ++c.onInk;
            } else if (nearInk[at] == 0) {
                ++c.onPaper;
            }
        }
    }
    return c;
}

// Two grains of the papers of about 225-250 that recycled sheets scan at: a page of a few lines
// on them, left grey, was taken for a faint page and its grain drawn as thousands of dots.
// Light text, pencil-grey text and small type keep at least 85 % of the black pixels they get
// on white paper; the paper gets none.
TEST(GrainyPaper, PaperComesOutWhiteAndTextKeepsItsStrokes)
{
    struct Case
    {
        const char* name;
        double points;
        int ink;
        bool wholeSheet;
    };
    const Case cases[] = {
        {"a few lines on a sheet", 11, 0, true},
        {"small type", 6, 0, false},
        {"light text", 11, 110, false},
        {"pencil grey", 11, 150, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GrayPage clean = textPage(c.points, c.ink, c.wholeSheet);
        const Diffused white = diffuse(clean);
        ASSERT_FALSE(white.whitened) << "white paper is left as it is";
        const Counts onWhite = countsOf(white.page.get(), clean);
        EXPECT_EQ(0, onWhite.onPaper);
        for (const auto& [paper, grain] : {std::pair{237.0, 7.0}, {228.0, 6.0}}) {
            SCOPED_TRACE(paper);
            const Diffused grey = diffuse(lv::orienttest::onGrainyPaper(clean, paper, grain));
            EXPECT_TRUE(grey.whitened);
            const Counts onGrey = countsOf(grey.page.get(), clean);
            EXPECT_LE(onGrey.onPaper, 20);
            EXPECT_GE(onGrey.onInk, onWhite.onInk * 85 / 100);
        }
    }
}

// A note of one line on the papers of recycled and grey office sheets, levels 220-245 with a
// grain of 14-24 levels. A grain wider than 20 levels was taken for a picture's tones and left
// grey, and on light paper the grain's light side, mostly cut off at 255, was read as narrow,
// so too little of it was made white: either way the diffusion drew the paper as dots, some
// hundreds of kilobytes of them, and the line was lost in them. Nor may the grain's rare deep
// pixels come out as specks where the page, of little print, is taken for a faint one.
TEST(GrainyPaper, WideGrainComesOutWhiteOnEveryPaper)
{
    GrayPage clean =
        textPage(12, 0, true, {"Please call the plumber about the kitchen sink on Monday."});
    clean.height /= 2;  // the top half of the sheet: a note of one line on an A5 sheet
    clean.pixels.resize(static_cast<std::size_t>(clean.bpl) * clean.height);
    const Diffused white = diffuse(clean);
    const Counts onWhite = countsOf(white.page.get(), clean);
    struct Case
    {
        double paper;
        double grain;
    };
    const Case cases[] = {{220, 14}, {220, 24}, {228, 24}, {236, 10},
                          {245, 14}, {245, 17}, {245, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.paper << " / " << c.grain);
        const GrayPage page = lv::orienttest::onGrainyPaper(clean, c.paper, c.grain);
        ImageDescription desc;
        PagePtr copy = pageOf(page, &desc);
        EXPECT_EQ(0, GreyPaperHidesPrint(copy.get(), &desc, 230));
        const Diffused grey = diffuse(page);
        EXPECT_TRUE(grey.whitened);
        const Counts onGrey = countsOf(grey.page.get(), clean);
        EXPECT_LE(onGrey.onPaper, 20);
        EXPECT_GE(onGrey.onInk, onWhite.onInk * 85 / 100);
    }
}

// Where black and white cannot show the print apart from the paper's grain, the page is named
// as such (it stays gray) and is not whitened: print so faint that the paper's whitening would
// take it, or paper too dark to be made white. Black print on the same papers, and faint print
// on a fine grain, show apart.
TEST(GrainyPaper, PrintTheGrainHidesIsNamed)
{
    struct Case
    {
        const char* name;
        int ink;
        double paper;
        double grain;
        int hides;
    };
    // clang-format off
    const Case cases[] = {
        {"faint print, wide grain", 195, 224, 22, 1},
        {"dark paper", 0, 165, 18, 1},
        {"dark tint, a scanner's noise", 0, 165, 3, 0},
        {"black print, wide grain", 0, 224, 22, 0},
        {"pencil grey, fine grain", 150, 228, 6, 0},
        {"faint print, white paper", 195, 255, 0, 0},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GrayPage clean = textPage(12, c.ink);
        const GrayPage page =
            c.grain > 0 ? lv::orienttest::onGrainyPaper(clean, c.paper, c.grain) : clean;
        ImageDescription desc;
        PagePtr copy = pageOf(page, &desc);
        EXPECT_EQ(c.hides, GreyPaperHidesPrint(copy.get(), &desc, 230));
        if (c.hides == 1) {
            EXPECT_EQ(0, WhitenGreyPaper(copy.get(), &desc, 230));
        }
    }
}

// The page as a scanner sends it: compressed at the scanners' quality of 90, which leaves a
// faint ringing about the print.
GrayPage asScanned(const GrayPage& g)
{
    std::vector<std::uint8_t> jpeg;
    lv::plat::JpegEncodeOptions options;
    options.quality = 90;
    EXPECT_EQ(lv::plat::JpegStatus::Ok,
              lv::plat::jpegCompress(g.pixels.data(), lv::plat::JpegPixels::Gray8,
                                     static_cast<std::uint32_t>(g.width),
                                     static_cast<std::uint32_t>(g.height),
                                     static_cast<std::size_t>(g.bpl), options, jpeg));
    GrayPage back = g;
    EXPECT_EQ(lv::plat::JpegStatus::Ok,
              lv::plat::jpegDecompress(jpeg, lv::plat::JpegPixels::Gray8, back.pixels.size(),
                                       [&back](const lv::plat::JpegInfo&, std::size_t& rowBytes) {
                                           rowBytes = static_cast<std::size_t>(back.bpl);
                                           return back.pixels.data();
                                       }));
    return back;
}

// The black components of at most 16 pixels of a one-bit page: no stroke of 12-point print
// at twice 300 dpi is that small, a dot of the paper or a halo about the print is.
int specksOf(const LVIMG* mono)
{
    const int w = mono->width;
    const int h = mono->height;
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(w) * h, 0);
    std::vector<int> stack;
    int specks = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!bitAt(mono, x, y) || seen[static_cast<std::size_t>(y) * w + x] != 0) {
                continue;
            }
            int size = 0;
            seen[static_cast<std::size_t>(y) * w + x] = 1;
            stack.push_back(y * w + x);
            while (!stack.empty()) {
                const int at = stack.back();
                stack.pop_back();
                ++size;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int xx = at % w + dx;
                        const int yy = at / w + dy;
                        if (xx < 0 || yy < 0 || xx >= w || yy >= h || !bitAt(mono, xx, yy) ||
                            seen[static_cast<std::size_t>(yy) * w + xx] != 0) {
                            continue;
                        }
                        seen[static_cast<std::size_t>(yy) * w + xx] = 1;
                        stack.push_back(yy * w + xx);
                    }
                }
            }
            specks += size <= 16 ? 1 : 0;
        }
    }
    return specks;
}

// A short note of one to three lines, Latin, Japanese, Chinese or Korean, as a scanner sends
// it: its print is well under 1 % of the page, and with the darkest 1 % counted over its paper
// too, the note was taken for a faint page, its paper left light grey and its strokes sharpened
// into halos: on white paper the halos, and on paper with a scanner's noise the whole paper,
// came out as dots (1,000 specks about a Japanese line, 200,000 over the noisy paper). On
// white, noisy and grey, grainy papers the note comes out as its strokes alone.
TEST(GrainyPaper, ShortNotesComeOutWithoutDots)
{
    struct Note
    {
        const char* name;
        std::string (*font)();
        std::vector<const char*> lines;
    };
    const Note notes[] = {
        {"Latin, one line",
         lv::orienttest::serifFont,
         {"Please call the plumber about the kitchen sink on Monday."}},
        {"Latin, three lines",
         lv::orienttest::sansFont,
         {"Minutes of the tenants' meeting held on Tuesday",
          "in the library: the roof, the stairs and the bins.",
          "Next meeting: 14 March, 7 pm. All welcome."}},
        {"Japanese, one line", lv::orienttest::japaneseFont, {"郵便物は受付に預けてあります。"}},
        {"Chinese, one line", lv::orienttest::cjkFont, {"请把钥匙放在前台。"}},
        {"Chinese, three lines",
         lv::orienttest::cjkFont,
         {"停车场入口在大楼后面。", "会议资料请在明天上午之前发给我。", "午饭十二点准备好。"}},
        {"Korean, one line", lv::orienttest::hangulFont, {"내일 회의는 취소되었습니다."}},
        {"Korean, three lines",
         lv::orienttest::cjkFont,
         {"주차장 입구는 건물 뒤편에 있습니다.", "회의 자료는 내일 오전까지 보내 주세요.",
          "점심 식사는 열두 시에 준비됩니다."}},
    };
    struct Paper
    {
        const char* name;
        double level;  // 255: white
        double grain;  // for white paper, a scanner's noise either way
    };
    const Paper papers[] = {
        {"white", 255, 0},
        {"white with noise", 250, 3},
        {"grey, wide grain", 220, 24},
        {"light grey, wide grain", 245, 17},
    };
    for (const Note& note : notes) {
        SCOPED_TRACE(note.name);
        lv::orienttest::TextPageSpec spec;
        spec.font = note.font();
        spec.points = 12;
        spec.height = 1240;  // an A5 sheet
        for (const char* line : note.lines) {
            spec.lines.push_back(lv::orienttest::utf32(line));
        }
        const GrayPage clean = lv::orienttest::renderTextPage(spec);
        const Diffused white = diffuse(clean);
        ASSERT_EQ(0, specksOf(white.page.get()));
        const Counts onWhite = countsOf(white.page.get(), clean);
        for (const Paper& paper : papers) {
            SCOPED_TRACE(paper.name);
            GrayPage page = clean;
            if (paper.level < 255 && paper.grain > 5) {
                page = lv::orienttest::onGrainyPaper(clean, paper.level, paper.grain);
            } else if (paper.level < 255) {
                std::uint32_t seed = 3;
                const int noise = static_cast<int>(paper.grain);
                for (std::uint8_t& v : page.pixels) {
                    seed = seed * 1103515245u + 12345u;
                    const int n = static_cast<int>((seed >> 16) % (2 * noise + 1)) - noise;
                    v = static_cast<std::uint8_t>(
                        std::clamp(static_cast<int>(v * paper.level / 255) + n, 0, 255));
                }
            }
            const Diffused scanned = diffuse(asScanned(page));
            EXPECT_LE(specksOf(scanned.page.get()), 3);
            const Counts counts = countsOf(scanned.page.get(), clean);
            EXPECT_LE(counts.onPaper, 20);
            EXPECT_GE(counts.onInk, onWhite.onInk * 85 / 100);
        }
    }
}

// Pages that are no grey, grainy paper are left exactly as they are: white paper with a
// scanner's noise, a flat grey tone, a dark page, and pictures whose light half spreads over
// many levels (a shaded page, a light ramp), which stretching would wash out.
TEST(GrainyPaper, OtherPagesAreLeftAlone)
{
    struct Case
    {
        const char* name;
        int level;
        int noise;      // levels either way
        int shade = 0;  // 1: a shaded picture about `level`, 2: a ramp from `level` to white
    };
    const Case cases[] = {
        {"white paper with noise", 250, 4}, {"flat grey", 200, 0},     {"dark", 60, 6},
        {"shaded picture", 128, 0, 1},      {"light ramp", 140, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageDescription desc;
        PagePtr page = makePage(400, 300, 8, 0, 300, &desc);
        std::uint32_t seed = 7;
        for (int y = 0; y < 300; ++y) {
            for (int x = 0; x < 400; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int n =
                    c.noise == 0 ? 0 : static_cast<int>((seed >> 16) % (2 * c.noise + 1)) - c.noise;
                int level = c.level;
                if (c.shade == 1) {
                    level += static_cast<int>(90 * std::sin(x / 23.0) * std::cos(y / 31.0));
                } else if (c.shade == 2) {
                    level += (255 - c.level) * x / 400;
                }
                row(page.get(), y)[x] = static_cast<std::uint8_t>(std::clamp(level + n, 0, 255));
            }
        }
        const std::vector<std::uint8_t> before(page->data, page->data + page->size);
        EXPECT_EQ(0, GreyPaperHidesPrint(page.get(), &desc, 230));
        EXPECT_EQ(0, WhitenGreyPaper(page.get(), &desc, 230));
        EXPECT_TRUE(std::equal(before.begin(), before.end(), page->data));
    }
    ImageDescription desc;
    PagePtr colour = makePage(16, 16, 32, 240, 300, &desc);
    EXPECT_EQ(-50, WhitenGreyPaper(colour.get(), &desc, 230));
    EXPECT_EQ(-50, WhitenGreyPaper(nullptr, &desc, 230));
    EXPECT_EQ(-50, GreyPaperHidesPrint(colour.get(), &desc, 230));
}

}  // namespace
