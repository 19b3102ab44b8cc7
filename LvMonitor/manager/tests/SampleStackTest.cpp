// The sample stacks of the ESC-command scanners, scanned as a user runs them: the build is
// installed into a staged tree and scripts/scan-job scans the stack from the simulator with
// the manager of that tree (the K6200's sheets fed by hand, the job ended with its button). The
// result PDF must pass qpdf's check, hold the pages pdfinfo counts, and show every face with
// content in the stack's order (front before back), the backs the right way round, and no blank
// face; no typed face is named as a page whose text did not show which way up it is. The stacks
// are scanned with automatic page size, so every page must come out within 1 mm of its sheet's
// size: the crop finds the paper's edges, not its print.
//
// A page is told by the darkness of a grid laid over its content, compared with the faces
// the simulator draws: the content's box is found on the page itself, so the comparison
// holds whether the page was cut to the paper's edges or to its content.

#include "lvsim/Image.h"
#include "lvtest/StagedInstall.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Gray
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    std::uint8_t at(int x, int y) const
    {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

Gray grayOf(const lv::sim::Image& image)
{
    Gray g;
    g.width = static_cast<int>(image.width);
    g.height = static_cast<int>(image.height);
    g.pixels.resize(std::size_t{image.width} * image.height);
    for (std::size_t i = 0; i < g.pixels.size(); ++i) {
        const std::uint8_t* p = &image.rgb[3 * i];
        g.pixels[i] = static_cast<std::uint8_t>((77 * p[0] + 150 * p[1] + 29 * p[2]) >> 8);
    }
    return g;
}

std::optional<Gray> readPgm(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    Gray g;
    int maxval = 0;
    in >> magic >> g.width >> g.height >> maxval;
    in.get();
    if (!in || magic != "P5" || g.width <= 0 || g.height <= 0 || maxval != 255) {
        return std::nullopt;
    }
    g.pixels.resize(static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height));
    in.read(reinterpret_cast<char*>(g.pixels.data()),
            static_cast<std::streamsize>(g.pixels.size()));
    if (!in) {
        return std::nullopt;
    }
    return g;
}

constexpr int kColumns = 6;
constexpr int kRows = 8;
constexpr std::uint8_t kInk = 160;  // darker than this is content

// The mean darkness of a kColumns x kRows grid over the page's content, read turned over
// sideways when `mirrored`; nothing for a page without content. A 3 % border is left out
// (what is left of the backing at a cut edge), and rows and columns with only a speck or
// two of ink do not widen the content's box.
std::optional<std::vector<double>> contentGrid(const Gray& page, bool mirrored)
{
    const int marginX = page.width * 3 / 100;
    const int marginY = page.height * 3 / 100;
    std::vector<int> rowInk(static_cast<std::size_t>(page.height), 0);
    std::vector<int> columnInk(static_cast<std::size_t>(page.width), 0);
    for (int y = marginY; y < page.height - marginY; ++y) {
        for (int x = marginX; x < page.width - marginX; ++x) {
            if (page.at(x, y) < kInk) {
                ++rowInk[static_cast<std::size_t>(y)];
                ++columnInk[static_cast<std::size_t>(x)];
            }
        }
    }
    const auto span = [](const std::vector<int>& ink, int least) -> std::pair<int, int> {
        int first = -1;
        int last = -1;
        for (int i = 0; i < static_cast<int>(ink.size()); ++i) {
            if (ink[static_cast<std::size_t>(i)] >= least) {
                first = first < 0 ? i : first;
                last = i;
            }
        }
        return {first, last + 1};
    };
    const auto [top, bottom] = span(rowInk, std::max(3, page.width / 100));
    const auto [left, right] = span(columnInk, std::max(3, page.height / 100));
    if (top < 0 || left < 0 || bottom - top < kRows || right - left < kColumns) {
        return std::nullopt;
    }
    std::vector<double> grid(kColumns * kRows, 0.0);
    std::vector<int> count(kColumns * kRows, 0);
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            int column = (x - left) * kColumns / (right - left);
            if (mirrored) {
                column = kColumns - 1 - column;
            }
            const int cell = (y - top) * kRows / (bottom - top) * kColumns + column;
            grid[static_cast<std::size_t>(cell)] += 255 - page.at(x, y);
            ++count[static_cast<std::size_t>(cell)];
        }
    }
    for (std::size_t i = 0; i < grid.size(); ++i) {
        grid[i] /= std::max(count[i], 1);
    }
    return grid;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const double n = static_cast<double>(a.size());
    double meanA = 0;
    double meanB = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        meanA += a[i] / n;
        meanB += b[i] / n;
    }
    double ab = 0;
    double aa = 0;
    double bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - meanA) * (b[i] - meanB);
        aa += (a[i] - meanA) * (a[i] - meanA);
        bb += (b[i] - meanB) * (b[i] - meanB);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// A face the page may show: a simulator pattern, as drawn or turned over sideways.
struct Candidate
{
    std::string name;  // "letter", "letter turned over", ...
    std::vector<double> grid;
};

// The faces of the stack's sheets, and those of its cards (named "... card").
std::vector<Candidate> candidates(std::uint32_t width, std::uint32_t height,
                                  std::uint32_t cardWidth, std::uint32_t cardHeight)
{
    std::vector<Candidate> out;
    for (const bool card : {false, true}) {
        if (card && cardWidth == 0) {
            break;
        }
        for (const char* pattern : {"letter", "text", "photo"}) {
            lv::sim::Image image;
            EXPECT_TRUE(lv::sim::makePattern(pattern, card ? cardWidth : width,
                                             card ? cardHeight : height, &image, nullptr))
                << pattern;
            const Gray gray = grayOf(image);
            for (const bool mirrored : {false, true}) {
                const auto grid = contentGrid(gray, mirrored);
                EXPECT_TRUE(grid.has_value()) << pattern;
                out.push_back({std::string(pattern) + (card ? " card" : "") +
                                   (mirrored ? " turned over" : ""),
                               grid.value_or(std::vector<double>(kColumns * kRows, 0.0))});
            }
        }
    }
    return out;
}

// What the page shows: the best-matching candidate, or "blank"; with the two best
// correlations for the failure message.
std::string identify(const Gray& page, const std::vector<Candidate>& faces, std::string* detail)
{
    const auto grid = contentGrid(page, false);
    if (!grid) {
        *detail = "no content";
        return "blank";
    }
    std::vector<std::pair<double, std::string>> scores;
    for (const Candidate& c : faces) {
        scores.emplace_back(correlation(*grid, c.grid), c.name);
    }
    std::sort(scores.rbegin(), scores.rend());
    std::ostringstream text;
    text << scores[0].second << " " << scores[0].first << ", then " << scores[1].second << " "
         << scores[1].first;
    *detail = text.str();
    return scores[0].second;
}

using lv::test::capture;
using lv::test::shellQuoted;

// Size of a sheet in millimetres.
struct SheetSize
{
    double width = 0;
    double height = 0;
};

SheetSize atSheetDpi(double widthPx, double heightPx)
{
    constexpr double kSheetDpi = 150;  // the stacks' sheets are drawn at the scripts' default
    return {widthPx * 25.4 / kSheetDpi, heightPx * 25.4 / kSheetDpi};
}

// The sheet of the simulator's "skewed" page of that size: a letter turned by 3 degrees,
// the image being the box around it.
SheetSize skewedSheet(double widthPx, double heightPx)
{
    const double a = 3.0 * 3.14159265358979323846 / 180.0;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const double inner = c * c - s * s;
    return atSheetDpi(std::floor((widthPx * c - heightPx * s) / inner),
                      std::floor((heightPx * c - widthPx * s) / inner));
}

// The pages' sizes from pdfinfo's "Page    N size: W x H pts" lines, in millimetres.
std::vector<SheetSize> pageSizes(const std::string& info)
{
    std::vector<SheetSize> sizes;
    std::istringstream lines(info);
    for (std::string line; std::getline(lines, line);) {
        int page = 0;
        double w = 0;
        double h = 0;
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf pts", &page, &w, &h) == 3) {
            sizes.push_back({w * 25.4 / 72, h * 25.4 / 72});
        }
    }
    return sizes;
}

struct StackCase
{
    const char* name;
    const char* file;  // in sim/samples
    std::uint32_t width;
    std::uint32_t height;  // of the stack's sheets at 150 dpi
    std::vector<const char*> pages;
    std::vector<SheetSize> sizes;  // of the pages' sheets
    std::uint32_t cardWidth = 0;   // of its business cards at 150 dpi (0: none)
    std::uint32_t cardHeight = 0;
    // the faces that show no text, as the manager names a face ("sheet 2 (front)"): the only
    // ones that may be named as kept as fed for want of a way up
    std::vector<std::string> withoutText;
};

void PrintTo(const StackCase& c, std::ostream* out) { *out << c.file; }

const SheetSize kA4 = atSheetDpi(1240, 1754);
const SheetSize kLetter = atSheetDpi(1275, 1650);

const StackCase kStacks[] = {
    {"K230",
     "k230.txt",
     1240,
     1754,
     {"letter", "text", "photo", "letter", "text", "letter"},
     {kA4, kA4, kA4, skewedSheet(1240, 1754), kA4, kA4},
     0,
     0,
     {"sheet 2 (front)"}},
    {"K6400",
     "k6400.txt",
     1275,
     1650,
     {"photo", "letter", "letter", "text", "text"},
     {kLetter, kLetter, skewedSheet(1275, 1650), kLetter, kLetter},
     0,
     0,
     {"sheet 1 (front)"}},
    {"K6200",
     "k6200.txt",
     1240,
     1754,
     {"letter", "photo", "text", "letter card"},
     {kA4, kA4, kA4, atSheetDpi(532, 325)},
     532,
     325,
     {"sheet 2 (front)"}},
};

class SampleStackTest : public ::testing::TestWithParam<StackCase>
{
protected:
    // One staged install tree for all stacks, as scripts/run makes it.
    static void SetUpTestSuite()
    {
        s_install =
            std::make_unique<lv::test::StagedInstall>(LV_CMAKE_COMMAND, LV_BINARY_DIR, "sample");
        if (!s_install->ok()) {
            ADD_FAILURE() << "staging the install tree failed:\n" << s_install->log();
        }
    }

    static void TearDownTestSuite() { s_install.reset(); }

    static std::unique_ptr<lv::test::StagedInstall> s_install;
    lv::test::TempHome m_home;
};

std::unique_ptr<lv::test::StagedInstall> SampleStackTest::s_install;

TEST_P(SampleStackTest, ScanJobWritesEveryFaceWithContentInOrderAndDropsTheBlankOnes)
{
    const StackCase& c = GetParam();
    ASSERT_TRUE(s_install->ok());
    const fs::path stack = fs::path(LV_SOURCE_DIR) / "sim/samples" / c.file;
    ASSERT_TRUE(fs::exists(stack));
    int status = 0;
    const std::string log = s_install->scanJob(LV_SOURCE_DIR, stack, &status);
    ASSERT_EQ(0, status) << log;

    // the result files as scan-job lists them
    std::vector<fs::path> pdfs;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("  /") && line.ends_with(".pdf")) {
            pdfs.emplace_back(line.substr(2));
        }
    }
    ASSERT_EQ(1u, pdfs.size()) << log;
    const fs::path& pdf = pdfs[0];
    // every typed face tells which way up it is: none is named as kept as fed
    const std::size_t named = log.find("left as fed: ");
    if (named != std::string::npos) {
        std::istringstream faces(log.substr(named + 13, log.find('\n', named) - named - 13));
        for (std::string face; std::getline(faces >> std::ws, face, ',');) {
            EXPECT_NE(c.withoutText.end(),
                      std::find(c.withoutText.begin(), c.withoutText.end(), face))
                << face << " is named as kept as fed, though it is typed\n"
                << log;
        }
    }
    const std::string check = capture("qpdf --check " + shellQuoted(pdf), &status);
    EXPECT_EQ(0, status) << check;
    const std::string info = capture("pdfinfo " + shellQuoted(pdf), &status);
    ASSERT_EQ(0, status) << info;
    const std::size_t at = info.find("\nPages:");
    ASSERT_NE(std::string::npos, at) << info;
    EXPECT_EQ(c.pages.size(), std::stoul(info.substr(at + 7))) << info;
    const std::string sizeInfo = capture(
        "pdfinfo -f 1 -l " + std::to_string(c.pages.size()) + " " + shellQuoted(pdf), &status);
    ASSERT_EQ(0, status) << sizeInfo;
    const std::vector<SheetSize> sizes = pageSizes(sizeInfo);
    ASSERT_EQ(c.sizes.size(), sizes.size()) << sizeInfo;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        EXPECT_NEAR(c.sizes[i].width, sizes[i].width, 1.0);
        EXPECT_NEAR(c.sizes[i].height, sizes[i].height, 1.0);
    }

    const fs::path prefix = m_home.root() / "page";
    const std::string rendered =
        capture("pdftoppm -gray -r 30 " + shellQuoted(pdf) + " " + shellQuoted(prefix), &status);
    ASSERT_EQ(0, status) << rendered;
    std::vector<fs::path> pages;
    for (const fs::directory_entry& e : fs::directory_iterator(m_home.root())) {
        if (e.path().filename().string().starts_with("page-") && e.path().extension() == ".pgm") {
            pages.push_back(e.path());
        }
    }
    // page-1.pgm ... page-N.pgm (with leading zeros from 10 pages on): by number
    std::sort(pages.begin(), pages.end(), [](const fs::path& a, const fs::path& b) {
        return std::stoi(a.stem().string().substr(5)) < std::stoi(b.stem().string().substr(5));
    });
    const std::vector<Candidate> faces = candidates(c.width, c.height, c.cardWidth, c.cardHeight);
    std::vector<std::string> seen;
    std::string details;
    for (const fs::path& file : pages) {
        const std::optional<Gray> page = readPgm(file);
        ASSERT_TRUE(page.has_value()) << file;
        std::string detail;
        seen.push_back(identify(*page, faces, &detail));
        details += file.filename().string() + ": " + detail + "\n";
    }
    const std::vector<std::string> expected(c.pages.begin(), c.pages.end());
    EXPECT_EQ(expected, seen) << details;
}

INSTANTIATE_TEST_SUITE_P(Stacks, SampleStackTest, ::testing::ValuesIn(kStacks),
                         [](const ::testing::TestParamInfo<StackCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
