// The same-size error diffusions, worked out a 2 x 2 cell at a time with runs of white passed
// over, give exactly the bits of the straightforward pixel-by-pixel pass they replaced, kept
// here as the reference, and so does the doubling one, which shares their error rows: on
// pages of flat areas, edges, ramps and noise, at both edge distances, every level and odd
// sizes.
#include "lvpageproc/ErrorDiffusion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

struct DiffusionLevels
{
    int a, b, m, d, e;
};

struct DiffusionPage
{
    std::vector<std::uint8_t> pixels;
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    int dpi = 300;

    _P2IIMG view(int depth, int viewWidth, int viewHeight, int viewRowBytes)
    {
        _P2IIMG img;
        img.data = pixels.data();
        img.depth = depth;
        img.width = viewWidth;
        img.height = viewHeight;
        img.rowBytes = viewRowBytes;
        img.size = static_cast<std::uint32_t>(pixels.size());
        img.xRes = dpi;
        img.yRes = dpi;
        img.endX = viewWidth - 1;
        img.endY = viewHeight - 1;
        return img;
    }
};

// The largest and smallest of the eight pixels g away from (x, y), folded into hi and lo.
void referenceRing8(const DiffusionPage& in, int x, int y, int g, int& hi, int& lo)
{
    for (int dy = -g; dy <= g; dy += g) {
        for (int dx = -g; dx <= g; dx += g) {
            if (dx != 0 || dy != 0) {
                const int v = in.pixels[std::size_t(y + dy) * in.rowBytes + x + dx];
                hi = std::max(hi, v);
                lo = std::min(lo, v);
            }
        }
    }
}

// The former dithering step of the cell at slot k: its error shares to the right on this
// row and below on the next; true when the cell becomes black.
bool referenceDitherStep(std::vector<int>& cur, std::vector<int>& next, int k, int v,
                         const DiffusionLevels& l)
{
    const int vv = v + (cur[k] >> 4);
    int q = 0;
    bool black = false;
    if (vv < l.m) {
        black = true;
        q = vv > l.d ? vv - l.d : 0;
    } else if (vv < l.a) {
        q = (vv - l.a) >> 1;
    }
    cur[k + 1] += 7 * q;
    next[k - 1] += 3 * q;
    next[k] += 5 * q;
    next[k + 1] += q;
    return black;
}

// The former pass: pixel by pixel in page order, each decided pixel painting its cell.
// `scale` 1 paints one bit a pixel, 2 a 2 x 2 block.
void referenceDiffusion(const DiffusionPage& in, const DiffusionLevels& l, int scale,
                        DiffusionPage& out)
{
    const int g = in.dpi <= 300 ? 2 : 4;
    const int w = in.width;
    const int h = in.height;
    std::vector<int> cur(static_cast<std::size_t>(w) + 2, 0);
    std::vector<int> next(cur.size(), 0);
    const auto pixel = [&](int x, int y) { return in.pixels[std::size_t(y) * in.rowBytes + x]; };
    const auto paint = [&](int x, int y, bool black) {
        for (int dy = 0; dy < scale; ++dy) {
            for (int dx = 0; dx < scale; ++dx) {
                const int ox = scale * x + dx;
                std::uint8_t& byte =
                    out.pixels[std::size_t(scale * y + dy) * out.rowBytes + ox / 8];
                const auto mask = static_cast<std::uint8_t>(0x80 >> (ox % 8));
                byte = black ? static_cast<std::uint8_t>(byte | mask)
                             : static_cast<std::uint8_t>(byte & ~mask);
            }
        }
    };
    const auto markCell = [&](int cx, int cy) {
        for (int yy = cy; yy < cy + 2; ++yy) {
            for (int xx = cx; xx < cx + 2; ++xx) {
                if (pixel(xx, yy) < l.b) {
                    paint(xx, yy, true);
                }
            }
        }
    };
    const auto fillCell = [&](int cx, int cy, bool black) {
        for (int yy = cy; yy < cy + 2; ++yy) {
            for (int xx = cx; xx < cx + 2; ++xx) {
                paint(xx, yy, black);
            }
        }
    };
    for (int y = g; y < h - g; ++y) {
        const int cy = y & ~1;
        for (int x = g; x < w - g; ++x) {
            const int v = pixel(x, y);
            if (v > l.a) {
                continue;
            }
            const int cx = x & ~1;
            bool edge = false;
            if (v < l.d) {
                markCell(cx, cy);
            } else if (v < l.b) {
                int hi = 0;
                int lo = 255;
                referenceRing8(in, x, y, g, hi, lo);
                if (v - lo > l.e) {
                    fillCell(cx, cy, false);
                    edge = true;
                }
                if (hi - v > l.e) {
                    markCell(cx, cy);
                    edge = true;
                }
            }
            if (!edge && v < l.a && x % 2 == 0 && y % 2 == 0) {
                if (referenceDitherStep(cur, next, g + (x - g) / 2, v, l)) {
                    fillCell(cx, cy, true);
                }
            }
        }
        if (y % 2 == 0) {
            cur.swap(next);
            std::fill(next.begin(), next.end(), 0);
        }
    }
}

// The former doubling pass, each output pixel from interpolated gray values, as it stood
// beside the same-size one; it shares their error rows.
void referenceInterpolated(const DiffusionPage& in, const DiffusionLevels& l, DiffusionPage& out)
{
    const int g = in.dpi <= 300 ? 1 : 2;
    const int w2 = 2 * in.width;
    const int h2 = 2 * in.height;
    std::vector<int> cur(static_cast<std::size_t>(w2) + 2, 0);
    std::vector<int> next(cur.size(), 0);
    const auto pixel = [&](int x, int y) { return in.pixels[std::size_t(y) * in.rowBytes + x]; };
    const auto paint = [&](int x, int y, bool black) {
        std::uint8_t& byte = out.pixels[std::size_t(y) * out.rowBytes + x / 8];
        const auto mask = static_cast<std::uint8_t>(0x80 >> (x % 8));
        byte = black ? static_cast<std::uint8_t>(byte | mask)
                     : static_cast<std::uint8_t>(byte & ~mask);
    };
    for (int Y = 2 * g; Y < h2 - 2 * g; ++Y) {
        const int y = Y / 2;
        for (int X = 2 * g; X < w2 - 2 * g; ++X) {
            const int x = X / 2;
            int v = pixel(x, y);
            if (X % 2 == 1 && Y % 2 == 1) {
                v = (pixel(x, y) + pixel(x + 1, y) + pixel(x, y + 1) + pixel(x + 1, y + 1)) >> 2;
            } else if (X % 2 == 1) {
                v = (pixel(x, y) + pixel(x + 1, y)) >> 1;
            } else if (Y % 2 == 1) {
                v = (pixel(x, y) + pixel(x, y + 1)) >> 1;
            }
            if (v > l.a) {
                continue;
            }
            bool edge = false;
            if (v < l.d) {
                paint(X, Y, true);
            } else if (v < l.b) {
                int hi = 0;
                int lo = 255;
                referenceRing8(in, x, y, g, hi, lo);
                if (v - lo > l.e) {
                    paint(X, Y, false);
                    edge = true;
                }
                if (hi - v > l.e) {
                    paint(X, Y, true);
                    edge = true;
                }
            }
            if (!edge && v < l.a && X % 2 == 0 && Y % 2 == 0) {
                if (referenceDitherStep(cur, next, g + (X - 2 * g) / 2, v, l)) {
                    for (int dy = 0; dy < 2; ++dy) {
                        paint(X, Y + dy, true);
                        paint(X + 1, Y + dy, true);
                    }
                }
            }
        }
        if (Y % 2 == 1) {
            cur.swap(next);
            std::fill(next.begin(), next.end(), 0);
        }
    }
}

// A page of zeros, its rows `padding` bytes longer than its width.
DiffusionPage blankDiffusionPage(int width, int height, int padding, int dpi)
{
    DiffusionPage page;
    page.width = width;
    page.height = height;
    page.rowBytes = width + padding;
    page.dpi = dpi;
    page.pixels.resize(static_cast<std::size_t>(page.rowBytes) * height);
    return page;
}

// Flat blocks of random levels (white paper, black print, mid-tones) with ramps and noise of
// the given amplitude on top, so that every kind of pixel meets every other.
DiffusionPage makeGrayPage(int width, int height, int padding, int dpi, int block, int noise,
                           std::mt19937& random)
{
    DiffusionPage page = blankDiffusionPage(width, height, padding, dpi);
    const int across = page.rowBytes / block + 1;
    std::vector<int> levels(static_cast<std::size_t>(across) * (height / block + 1));
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> any(0, 255);
    for (int& level : levels) {
        const int k = kind(random);
        level = k < 5 ? 255 : k < 7 ? 10 : any(random);  // mostly paper, as on a page
    }
    std::uniform_int_distribution<int> grain(-noise, noise);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < page.rowBytes; ++x) {
            const int base = levels[std::size_t(y / block) * across + x / block];
            const int ramp = (x % block) * 3 - block;  // a soft side in every block
            page.pixels[std::size_t(y) * page.rowBytes + x] =
                static_cast<std::uint8_t>(std::clamp(base + ramp + grain(random), 0, 255));
        }
    }
    return page;
}

// Pixels at and around each of the levels (and an edge contrast away from the mark level) and
// between them, two of them to a cell, so that every comparison of the pass meets its boundary.
DiffusionPage makeThresholdPage(int width, int height, int dpi, const DiffusionLevels& l,
                                std::mt19937& random)
{
    std::vector<int> values = {0, 255};
    const int levels[] = {l.a, l.b, l.m, l.d};
    for (const int level : {l.a, l.b, l.m, l.d, l.b - 1 - l.e, l.b - 1 + l.e}) {
        for (int v = level - 1; v <= level + 1; ++v) {
            values.push_back(std::clamp(v, 0, 255));
        }
    }
    for (const int from : levels) {  // and between them, where errors grow
        for (const int to : levels) {
            if (from < to) {
                values.push_back(std::clamp((from + to) / 2, 0, 255));
            }
        }
    }
    DiffusionPage page = blankDiffusionPage(width, height, 0, dpi);
    std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
    for (int cy = 0; cy < height; cy += 2) {
        for (int cx = 0; cx < width; cx += 2) {
            const int two[2] = {values[pick(random)], values[pick(random)]};
            for (int y = cy; y < std::min(cy + 2, height); ++y) {
                for (int x = cx; x < std::min(cx + 2, width); ++x) {
                    page.pixels[std::size_t(y) * width + x] =
                        static_cast<std::uint8_t>(two[random() % 2]);
                }
            }
        }
    }
    return page;
}

// Stretches 16 to 40 pixels long, two rows high: print just darker than the black and cell
// levels (which the pass may take eight cells at a time), print below the black level but not
// the cell one, tones between and around those two levels (which leave error), paper and the
// white level, so that print meets error left by the rows and cells before it.
DiffusionPage makeStretchPage(int width, int height, int dpi, const DiffusionLevels& l,
                              std::mt19937& random)
{
    DiffusionPage page = blankDiffusionPage(width, height, 0, dpi);
    const int solid = std::min({l.a, l.b, l.d});
    const int print = std::min(solid, l.m);
    const int low = std::min(l.d, l.m);
    const int high = std::max(l.d, l.m);
    for (int cy = 0; cy < height; cy += 2) {
        for (int x = 0; x < width;) {
            const int length = 16 + static_cast<int>(random() % 25);
            const int kind = static_cast<int>(random() % 5);
            for (int i = x; i < std::min(x + length, width); ++i) {
                for (int y = cy; y < std::min(cy + 2, height); ++y) {
                    int v = 255;
                    if (kind == 0) {
                        v = print - 1 - static_cast<int>(random() % 3);
                    } else if (kind == 1) {  // below the black and mark levels, not the cell one
                        v = print + static_cast<int>(random() % std::max(1, solid - print));
                    } else if (kind == 2) {
                        v = low - 3 + static_cast<int>(random() % (high - low + 7));
                    } else if (kind == 3) {
                        v = l.a - 1 + static_cast<int>(random() % 3);
                    }
                    page.pixels[std::size_t(y) * width + i] =
                        static_cast<std::uint8_t>(std::clamp(v, 0, 255));
                }
            }
            x += length;
        }
    }
    return page;
}

// Stretches of print just darker than the black and cell levels beside tones a little lighter,
// never an edge contrast apart, on no paper: every cell dithers, the tones leave error for
// the print beside and below them, and the tones' own decisions follow the error they get.
DiffusionPage makeEdgelessPage(int width, int height, int dpi, const DiffusionLevels& l,
                               std::mt19937& random)
{
    DiffusionPage page = blankDiffusionPage(width, height, 0, dpi);
    const int print = std::clamp(std::min({l.a, l.b, l.d, l.m}) - 2, 0, 255);
    const int spread = std::max(1, std::min(l.e, 40) - 4);
    for (int cy = 0; cy < height; cy += 2) {
        for (int x = 0; x < width;) {
            const int length = 2 + static_cast<int>(random() % 30);
            const bool tone = random() % 2 == 0;
            for (int i = x; i < std::min(x + length, width); ++i) {
                for (int y = cy; y < std::min(cy + 2, height); ++y) {
                    const int v = tone ? print + 2 + static_cast<int>(random() % spread) : print;
                    page.pixels[std::size_t(y) * width + i] =
                        static_cast<std::uint8_t>(std::clamp(v, 0, 255));
                }
            }
            x += length;
        }
    }
    return page;
}

// The three forms against their references, onto a cleared page and onto one with bits set
// (the bits a page's cells leave alone stay as they were).
void expectTheReferenceBits(const DiffusionPage& in, const DiffusionLevels& l, std::mt19937& random)
{
    // 1: same size; 2: each pixel a 2 x 2 block; 3: doubled from interpolated values
    for (const int form : {1, 2, 3}) {
        const int scale = form == 1 ? 1 : 2;
        // the same-size form gathers a byte's cells before it writes them
        for (int round = 0; round < (form == 1 ? 2 : 1); ++round) {
            const bool prior = round == 1;
            SCOPED_TRACE(testing::Message()
                         << "form " << form << (prior ? ", bits set before" : ""));
            DiffusionPage expected;
            expected.width = scale * in.width;
            expected.height = scale * in.height;
            expected.rowBytes = (expected.width + 7) / 8 + 2;
            expected.pixels.assign(std::size_t(expected.rowBytes) * expected.height, 0);
            if (prior) {
                for (std::uint8_t& b : expected.pixels) {
                    b = static_cast<std::uint8_t>(random());
                }
            }
            DiffusionPage actual = expected;
            if (form == 3) {
                referenceInterpolated(in, l, expected);
            } else {
                referenceDiffusion(in, l, scale, expected);
            }
            DiffusionPage source = in;
            _P2IIMG src = source.view(8, in.width, in.height, in.rowBytes);
            _P2IIMG dst = actual.view(1, expected.width, expected.height, expected.rowBytes);
            const auto run = form == 1 ? img_errdifu : form == 2 ? img_errdifu2 : img_errdifu3;
            ASSERT_EQ(1, run(&src, &dst, l.a, l.b, l.m, l.d, l.e));
            for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
                ASSERT_EQ(expected.pixels[i], actual.pixels[i])
                    << "byte " << i % expected.rowBytes << " of row " << i / expected.rowBytes;
            }
        }
    }
}

TEST(ErrorDiffusionEquality, CellFormsMatchThePixelByPixelPassOnRandomPages)
{
    struct Case
    {
        int width;
        int height;
        int padding;  // bytes after each row
        int dpi;      // up to 300: edges 2 pixels away; above, 4
        int block;
        int noise;
    };
    const Case cases[] = {
        {67, 41, 3, 300, 7, 6},  {64, 30, 0, 300, 12, 2},  {48, 35, 16, 400, 9, 20},
        {101, 23, 5, 600, 5, 0}, {40, 29, 0, 300, 1, 255}, {9, 9, 0, 300, 3, 4},
        {10, 12, 0, 600, 2, 40}, {5, 5, 2, 300, 2, 100},   {200, 12, 4, 300, 25, 3},
    };
    // each level's offsets from the page thresholds 180 and 200, then sets outside the table:
    // everything above the white level, none, and levels out of their usual order
    std::vector<DiffusionLevels> levelSets;
    const int table[11][5] = {
        {-50, -80, -130, -170, 30}, {-30, -60, -110, -150, 30}, {-10, -40, -90, -130, 30},
        {10, -20, -70, -110, 30},   {20, -10, -60, -100, 30},   {30, 0, -50, -90, 30},
        {35, 5, -45, -85, 25},      {40, 10, -40, -80, 20},     {50, 20, -30, -70, 15},
        {60, 30, -20, -60, 10},     {70, 40, -10, -50, 5},
    };
    for (int level = -5; level <= 5; ++level) {
        const auto& t = table[level + 5];
        levelSets.push_back({180 + t[0], 180 + t[1], 180 + t[2], 180 + t[3], t[4]});
        if (level == -5 || level == 0 || level >= 4) {  // 4 and 5 whiten at 195 and above
            levelSets.push_back({200 + t[0], 200 + t[1], 200 + t[2], 200 + t[3], t[4]});
        }
    }
    levelSets.push_back({255, 190, 140, 100, 5});
    levelSets.push_back({-1, 190, 140, 100, 30});
    levelSets.push_back({300, 300, 300, 300, -5});
    levelSets.push_back({120, 200, 90, 150, 0});
    levelSets.push_back({200, 80, 120, 150, 10});
    std::mt19937 random(20261216);
    for (const Case& c : cases) {
        const DiffusionPage blocks =
            makeGrayPage(c.width, c.height, c.padding, c.dpi, c.block, c.noise, random);
        for (const DiffusionLevels& l : levelSets) {
            SCOPED_TRACE(testing::Message()
                         << c.width << " x " << c.height << " at " << c.dpi << " dpi, a " << l.a
                         << " b " << l.b << " m " << l.m << " d " << l.d << " e " << l.e);
            {
                SCOPED_TRACE("blocks");
                expectTheReferenceBits(blocks, l, random);
            }
            {
                SCOPED_TRACE("levels at the thresholds");
                expectTheReferenceBits(makeThresholdPage(c.width, c.height, c.dpi, l, random), l,
                                       random);
            }
            {
                SCOPED_TRACE("stretches of print and tone");
                expectTheReferenceBits(makeStretchPage(c.width, c.height, c.dpi, l, random), l,
                                       random);
            }
            SCOPED_TRACE("print and tone without edges");
            expectTheReferenceBits(makeEdgelessPage(c.width, c.height, c.dpi, l, random), l,
                                   random);
        }
    }
}

TEST(ErrorDiffusionEquality, ADarkCellAtTheWhiteLevelTakesNoErrorStep)
{
    // levels out of their usual order (white level below the black one): a cell of pixels at
    // the white level is marked black but takes no dithering step, so the error a lighter cell
    // left it reaches the cell after it unchanged, which stays white
    const DiffusionLevels l{120, 200, 90, 150, 0};
    DiffusionPage in;
    in.width = 12;
    in.height = 6;
    in.rowBytes = 12;
    in.pixels.assign(72, 255);
    const auto at = [&](int x, int y) -> std::uint8_t& { return in.pixels[y * 12 + x]; };
    at(2, 2) = 100;  // leaves -10 of error to the next cell
    at(4, 2) = at(5, 2) = at(4, 3) = at(5, 3) = 120;
    at(6, 2) = 91;  // white with no error, black with the cell before it dithered
    std::mt19937 random(5);
    expectTheReferenceBits(in, l, random);
}

TEST(ErrorDiffusionEquality, PrintAtTheCellLevelStillLeavesItsError)
{
    // a cell threshold below the black level: print at the cell threshold is all black but its
    // dithering leaves error, which turns some of the tone below it black
    const DiffusionLevels l{220, 200, 140, 150, 30};
    DiffusionPage in;
    in.width = 40;
    in.height = 16;
    in.rowBytes = 40;
    in.dpi = 600;
    in.pixels.assign(640, 155);
    for (int y = 4; y < 6; ++y) {
        std::fill_n(in.pixels.begin() + std::ptrdiff_t{y} * 40 + 8, 16, std::uint8_t{140});
    }
    DiffusionPage below;
    below.width = 40;
    below.height = 16;
    below.rowBytes = 5;
    below.pixels.assign(80, 0);
    referenceDiffusion(in, l, 1, below);
    EXPECT_NE(0, below.pixels[6 * 5 + 1] | below.pixels[6 * 5 + 2]);  // row 6, columns 8..23
    std::mt19937 random(3);
    expectTheReferenceBits(in, l, random);
}

}  // namespace
