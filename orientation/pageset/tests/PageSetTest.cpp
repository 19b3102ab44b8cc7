/*
 * Checks the catalogue as a list of specs, and the pages rendered from it. The catalogue is built
 * once and shared read-only by the tests that need it. Each rendering test takes the first spec
 * its filter keeps, lowers it to 150 dpi, sets the fields it depends on and renders it, then holds
 * the pixels, lines and boxes against that spec. Fields a test leaves alone keep the values of
 * that first catalogue entry, so a change in the catalogue's order can change the page that is
 * tested.
 */
#include "lvpageset/PageSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using lv::pageset::Half;
using lv::pageset::Language;
using lv::pageset::Layout;
using lv::pageset::PageSpec;
using lv::pageset::PaperKind;

const std::vector<PageSpec>& pages()
{
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid in every test.
    static const std::vector<PageSpec> all = lv::pageset::catalogue({});
    return all;
}

// The first page the filter keeps, made small: 150 dpi.
PageSpec firstOf(const lv::pageset::Filter& filter)
{
    // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value.
    // An empty selection is therefore reported here and a default spec handed on, since front() of
    // an empty vector is undefined.
    const std::vector<PageSpec> kept = lv::pageset::select(pages(), filter);
    EXPECT_FALSE(kept.empty());
    PageSpec p = kept.empty() ? PageSpec{} : kept.front();
    p.dpi = 150;
    return p;
}

// Takes a copy because nth_element reorders it. For an even count it gives the upper of the two
// middle values: {1, 2, 3, 4} gives 3. The vector must not be empty.
int median(std::vector<int> v)
{
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Gathers which halves each face, language and reported case occurs in during one pass over the
// catalogue, then judges the collected sets.
TEST(PageSet, HeldOutPagesShareNoFaceNorWordingWithTheTuningHalf)
{
    std::set<std::string> names;
    // a family that sets several scripts (a pan-CJK one) is split per script
    std::map<std::pair<std::string, lv::pageset::Script>, std::set<Half>> halvesOfFace;
    std::map<std::pair<Language, Half>, int> perLanguage;
    std::map<std::string, std::set<Half>> reportedCases;
    for (const PageSpec& p : pages()) {
        EXPECT_TRUE(names.insert(p.name).second) << "two pages named " << p.name;
        // A page with text belongs to the half of its face; a page without text has no face to go
        // by, so its seed decides: odd is held out, even is tuning.
        if (p.hasText) {
            EXPECT_EQ(p.half, p.face.half) << p.name;
            halvesOfFace[{p.face.family, p.face.script}].insert(p.half);
            ++perLanguage[{p.language, p.half}];
        } else {
            EXPECT_EQ(p.half == Half::HeldOut, p.seed % 2 == 1) << p.name;
        }
        if (p.reported) {
            // The key is the name up to the first "-r"; without one, find gives npos and the whole
            // name is kept.
            reportedCases[p.name.substr(0, p.name.find("-r"))].insert(p.half);
        }
    }
    for (const auto& [face, halves] : halvesOfFace) {
        EXPECT_EQ(1u, halves.size()) << face.first << " sets pages of both halves";
    }
    // A language without pages gets a count of 0 from operator[] and so fails here. The extra
    // parentheses keep the macro from splitting its arguments at the comma inside the braces.
    for (const Language l : lv::pageset::kLanguages) {
        EXPECT_GT((perLanguage[{l, Half::Tuning}]), 10) << lv::pageset::codeOf(l);
        EXPECT_GT((perLanguage[{l, Half::HeldOut}]), 10) << lv::pageset::codeOf(l);
    }
    // Without this, two empty sets would compare equal below and the check would pass on nothing.
    EXPECT_FALSE(reportedCases.empty());
    std::set<std::string> casesByHalf[2];
    // The search for the closing hyphen starts at index 5, so an earlier hyphen stays part of the
    // id: "abcd-12-x" gives "abcd-12". Half must have the values 0 and 1, as it indexes the array.
    for (const auto& [name, halves] : reportedCases) {
        for (const Half h : halves) {
            // the case's id, without the face, size and paper that follow it
            casesByHalf[static_cast<int>(h)].insert(name.substr(0, name.find('-', 5)));
        }
    }
    EXPECT_EQ(casesByHalf[0], casesByHalf[1]) << "a reported kind of page is in one half only";
}

TEST(PageSet, EachScriptHasFacesInBothHalves)
{
    for (const lv::pageset::Script s :
         {lv::pageset::Script::Latin, lv::pageset::Script::Cyrillic, lv::pageset::Script::Japanese,
          lv::pageset::Script::ChineseSimplified, lv::pageset::Script::ChineseTraditional,
          lv::pageset::Script::Korean}) {
        const auto& faces = lv::pageset::installedFaces(s);
        const auto heldOut = std::count_if(faces.begin(), faces.end(),
                                           [](const auto& f) { return f.half == Half::HeldOut; });
        EXPECT_GE(heldOut, 1) << lv::pageset::nameOf(s);
        EXPECT_GE(static_cast<long>(faces.size()) - heldOut, 1) << lv::pageset::nameOf(s);
        // The difference is (tuning - held out), at most one either way: of 5 faces, 2 or 3 may be
        // held out, while 1 gives |5 - 2| = 3 and fails. The size is cast first so that the
        // subtraction is signed.
        EXPECT_LE(std::abs(static_cast<long>(faces.size()) - 2 * heldOut), 1)
            << lv::pageset::nameOf(s) << ": not half the faces held out";
    }
}

// Renders one spec upright and at each quarter turn, and expects the turned render to equal the
// upright bitmap turned afterwards, pixel for pixel.
TEST(PageSet, APageFedTurnedIsTheUprightPageTurned)
{
    lv::pageset::Filter f;
    f.layouts = {Layout::Note3};
    f.languages = {Language::Korean};
    PageSpec spec = firstOf(f);
    spec.turn = 0;
    const lv::pageset::Page upright = lv::pageset::render(spec);
    ASSERT_FALSE(upright.lines.empty());
    for (const int turn : {90, 180, 270}) {
        SCOPED_TRACE(turn);
        spec.turn = turn;
        const lv::pageset::Page fed = lv::pageset::render(spec);
        const lv::orienttest::GrayPage expected = lv::orienttest::turnPage(upright.gray, turn);
        // The sizes must agree before the rows are compared, or the comparison would read past the
        // smaller bitmap.
        ASSERT_EQ(expected.width, fed.gray.width);
        ASSERT_EQ(expected.height, fed.gray.height);
        for (int y = 0; y < expected.height; ++y) {
            // Only width pixels of a row are compared, and each bitmap steps by its own bpl, so
            // bytes after the last pixel do not count.
            ASSERT_TRUE(
                std::equal(fed.gray.pixels.begin() + static_cast<std::ptrdiff_t>(y) * fed.gray.bpl,
                           fed.gray.pixels.begin() + static_cast<std::ptrdiff_t>(y) * fed.gray.bpl +
                               fed.gray.width,
                           expected.pixels.begin() + static_cast<std::ptrdiff_t>(y) * expected.bpl))
                << "row " << y;
        }
        // The lines of the truth stay the same whichever way the page is fed; only the righting
        // code follows the turn.
        EXPECT_EQ(upright.lines, fed.lines);
        EXPECT_EQ(lv::orienttest::codeForTurn(turn), lv::pageset::rightingCode(fed.spec));
    }
}

// Every dark pixel of a page on white paper lies in the box of a line of its truth, and every
// line's box holds print: the truth says where the text is.
TEST(PageSet, TheTruthsLineBoxesHoldAllThePrint)
{
    for (const Layout layout :
         {Layout::Receipt, Layout::TwoColumns, Layout::Vertical, Layout::PhotoCaption}) {
        SCOPED_TRACE(lv::pageset::nameOf(layout));
        lv::pageset::Filter f;
        f.layouts = {layout};
        PageSpec spec = firstOf(f);
        // Plain paper, black ink, no pencil and no turn, so that dark pixels come from the print
        // or the photograph alone.
        spec.paper = lv::pageset::Paper{};
        spec.ink = 0;
        spec.pencil = false;
        spec.turn = 0;
        const lv::pageset::Page page = lv::pageset::render(spec);
        ASSERT_EQ(page.lines.size(), page.lineBoxes.size());
        ASSERT_FALSE(page.lines.empty());
        const int slack = 5;  // the scanner's softness spreads the ink
        // The box grown by the slack on each side; 5 pixels at 150 dpi are about 0.85 mm.
        const auto inABox = [&](int x, int y) {
            return std::any_of(page.lineBoxes.begin(), page.lineBoxes.end(), [&](const auto& b) {
                return x >= b.x0 - slack && x < b.x1 + slack && y >= b.y0 - slack &&
                       y < b.y1 + slack;
            });
        };
        // Counted with the exact boxes, without slack, so a line cannot pass on the ink of a close
        // neighbour. A pixel where boxes overlap counts for each of them.
        std::vector<int> inkPerLine(page.lineBoxes.size(), 0);
        int stray = 0;
        for (int y = 0; y < page.gray.height; ++y) {
            for (int x = 0; x < page.gray.width; ++x) {
                // print, however thin its strokes (the paper is at 252)
                if (page.gray.pixels[static_cast<std::size_t>(y) * page.gray.bpl + x] >= 200) {
                    continue;
                }
                bool found = false;
                for (std::size_t i = 0; i < page.lineBoxes.size(); ++i) {
                    const auto& b = page.lineBoxes[i];
                    if (x >= b.x0 && x < b.x1 && y >= b.y0 && y < b.y1) {
                        ++inkPerLine[i];
                        found = true;
                    }
                }
                // a photograph's dark pixels are no print
                const bool photo = layout == Layout::PhotoCaption && y < page.lineBoxes[0].y0;
                // The slack test comes last, so it runs only for dark pixels that no exact box
                // holds and that are not above the first caption line.
                stray += !found && !photo && !inABox(x, y) ? 1 : 0;
            }
        }
        EXPECT_EQ(0, stray);
        for (std::size_t i = 0; i < inkPerLine.size(); ++i) {
            EXPECT_GT(inkPerLine[i], 0) << "line " << i << ": " << page.lines[i];
        }
    }
}

// The paper comes out at the level its truth names, and print on it darker by what the ink
// takes: dark paper, faint ink and a gradient are what they say.
TEST(PageSet, PaperAndInkComeOutAtTheirLevels)
{
    struct Case
    {
        const char* name;
        PaperKind paper;
        int level;
        int levelFoot;
        int ink;
        int topLevel;   // the paper's median over the sheet's top tenth
        int footLevel;  // and over its foot's tenth
        int inkAtMost;  // the darkest tenth of the print
    };
    // The gradient's expected levels are those at the middle of each band: 244 - 0.05 * 39 is
    // about 242 at the top, and 244 - 0.95 * 39 about 207 at the foot.
    const Case cases[] = {
        {"white", PaperKind::White, 252, 252, 0, 252, 252, 90},
        {"dark 120", PaperKind::Dark, 120, 120, 0, 120, 120, 30},
        {"faint ink 190 on white", PaperKind::White, 250, 250, 190, 250, 250, 200},
        {"gradient 244 to 205", PaperKind::Gradient, 244, 205, 0, 242, 207, 80},
    };
    lv::pageset::Filter f;
    f.layouts = {Layout::FullPage};
    f.languages = {Language::English};
    PageSpec spec = firstOf(f);
    spec.turn = 0;
    spec.pencil = false;
    spec.blur = 0.7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Paper for each case, so nothing carries over from the one before.
        spec.paper = lv::pageset::Paper{};
        spec.paper.kind = c.paper;
        spec.paper.level = c.level;
        spec.paper.levelFoot = c.levelFoot;
        spec.paper.grain = 4;
        spec.ink = c.ink;
        const lv::pageset::Page page = lv::pageset::render(spec);
        const auto& g = page.gray;
        std::vector<int> top;
        std::vector<int> foot;
        std::vector<int> print;
        for (int y = 0; y < g.height; ++y) {
            for (int x = 0; x < g.width; ++x) {
                const int v = g.pixels[static_cast<std::size_t>(y) * g.bpl + x];
                if (y < g.height / 10) {
                    top.push_back(v);
                } else if (y >= g.height * 9 / 10) {
                    foot.push_back(v);
                }
                // Print is what lies over 40 below the paper's top level. For the gradient that is
                // below 202, just under the foot's level of 205, so the darker paper there is not
                // taken for print.
                if (v < c.topLevel - 40) {
                    print.push_back(v);
                }
            }
        }
        // The median ignores the print in a band as long as paper covers more than half of it.
        EXPECT_NEAR(c.topLevel, median(top), 3);
        EXPECT_NEAR(c.footLevel, median(foot), 3);
        ASSERT_FALSE(print.empty());
        std::sort(print.begin(), print.end());
        // After the sort, the entry at a tenth of the size bounds the darkest tenth. For faint ink
        // it must lie between 190 * 250 / 255 - 25 = 161 and 200; with ink 0 the lower bound is
        // -25 and always holds.
        EXPECT_LE(print[print.size() / 10], c.inkAtMost);
        // faint print stays faint: not darker than the ink itself
        EXPECT_GE(print[print.size() / 10], c.ink * c.level / 255 - 25);
    }
}

}  // namespace
