// The marker area search on synthetic colour pages (highlighter strokes over dark print), the
// break correction, the calling sequence, and one highlighted word read through the OCR
// control library and the European or the Japanese engine.
#include "HiliteOCR.h"

#include "lvorienttest/TextPage.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ocrhub/OCRHub.h"

namespace {

namespace fs = std::filesystem;

struct Colour
{
    std::uint8_t r;
    std::uint8_t g;
    std::uint8_t b;
};

// The channels of the yellow spread over 160 and those of the blue over 140, far from gray.
constexpr Colour kYellow{250, 240, 90};
constexpr Colour kBlue{110, 170, 250};

// A white 24-bit page (blue, green, red) with rows of dark "words".
struct ColourPage
{
    int width;
    int height;
    int dpi = 300;
    std::vector<std::uint8_t> bgr;

    // The bars cover rows 100..139, 200..239 and so on, in columns 80..199, 240..359 and so on. A
    // page too small for a whole bar, such as 64 by 32, stays white.
    ColourPage(int w, int h) : width(w), height(h), bgr(static_cast<std::size_t>(w) * 3 * h, 255)
    {
        // print: dark bars of words, 40 pixels high, every 100 pixels
        for (int y = 100; y + 40 < h; y += 100) {
            for (int x = 80; x + 120 < w; x += 160) {
                fill(x, y, x + 120, y + 40, Colour{20, 20, 20}, false);
            }
        }
    }
    int bpl() const { return width * 3; }
    // Paints a rectangle; a marker multiplies with what is below it, as ink on paper does.
    void fill(int x0, int y0, int x1, int y1, Colour c, bool marker)
    {
        // The end row and column are not painted, so a fill from 400 to 700 covers columns
        // 400..699.
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                std::uint8_t* p = &bgr[static_cast<std::size_t>(y) * bpl() + 3 * x];
                if (marker) {
                    // White takes the marker's colour exactly (255 * 90 / 255 = 90), while print
                    // stays dark: a blue value of 20 under yellow becomes 20 * 90 / 255 = 7.
                    p[0] = static_cast<std::uint8_t>(p[0] * c.b / 255);
                    p[1] = static_cast<std::uint8_t>(p[1] * c.g / 255);
                    p[2] = static_cast<std::uint8_t>(p[2] * c.r / 255);
                } else {
                    p[0] = c.b;
                    p[1] = c.g;
                    p[2] = c.r;
                }
            }
        }
    }
    // The record points into bgr, so the page must outlive it and the vector must not be resized
    // meanwhile.
    IDCD_IMAGE record()
    {
        IDCD_IMAGE r{};
        r.width = static_cast<std::uint16_t>(width);
        r.height = static_cast<std::uint16_t>(height);
        r.bpl = static_cast<std::uint16_t>(bpl());
        r.data = bgr.data();
        r.dpi = static_cast<std::uint16_t>(dpi);
        r.length = static_cast<std::uint32_t>(bgr.size());
        r.depth = 24;
        r.rgbOrder = 0;
        r.bwBlack = 1;
        return r;
    }
};

// The end is used in two ways: ColourPage::fill stops before x1 and y1, strokeImage paints them as
// well.
struct Stroke
{
    int x0;
    int y0;
    int x1;
    int y1;
    Colour colour;
};

// The strokes are painted in the order given; areas lists what must come back, in the order of the
// result.
struct SearchCase
{
    const char* name;
    std::vector<Stroke> strokes;
    int markerMode;
    int code;
    std::vector<Stroke> areas;  // expected areas (page pixels, to within one working pixel)
};

// In the marker mode 1 case the stroke listed last lies highest on the page and is the one kept,
// so the choice follows the position and not the order of painting. The stroke that is too short
// measures 80 by 60 page pixels, about 20 by 15 at four page pixels to one working pixel; the
// accepted ones are at least 300 long.
const SearchCase kSearches[] = {
    {"one yellow word", {{400, 90, 700, 150, kYellow}}, 0, 0, {{400, 90, 700, 150, kYellow}}},
    {"no marker", {}, 0, 0, {}},
    {"yellow and blue", {{400, 90, 700, 150, kYellow}, {400, 490, 700, 550, kBlue}}, 0, -5001, {}},
    {"two yellow words",
     {{400, 90, 700, 150, kYellow}, {400, 490, 900, 550, kYellow}},
     0,
     0,
     {{400, 90, 700, 150, kYellow}, {400, 490, 900, 550, kYellow}}},
    {"marker mode 1 keeps the first",
     {{400, 290, 700, 350, kYellow}, {400, 690, 900, 750, kYellow}, {200, 90, 500, 150, kYellow}},
     1,
     0,
     {{200, 90, 500, 150, kYellow}}},
    {"stroke shorter than the minimum", {{400, 90, 480, 150, kYellow}}, 0, 0, {}},
};

// Each test gets a new home, so a settings file written by one does not reach the next.
class HiliteSearch : public ::testing::Test
{
protected:
    lv::test::TempHome home;  // no MARKER_OCR.plist: the defaults
};

TEST_F(HiliteSearch, MarkedAreasAreFoundByColourAndShape)
{
    // 300 / 75 is 4 page pixels for one working pixel, plus 1 for rounding, which makes 5.
    const int tolerance = 300 / 75 + 1;  // one working pixel
    for (const SearchCase& c : kSearches) {
        SCOPED_TRACE(c.name);
        ColourPage page(1400, 1000);
        // The strokes go over the bars of print, so the search has to find an area that is
        // interrupted by dark words.
        for (const Stroke& s : c.strokes) {
            page.fill(s.x0, s.y0, s.x1, s.y1, s.colour, true);
        }
        MarkerOCR_RESULT_DATA result{};
        ASSERT_EQ(c.code, lv::hilite::searchMarkerAreas(page.record(), c.markerMode, 0, &result));
        // Fatal on a mismatch, because the loop below indexes result.area by the expected count.
        ASSERT_EQ(static_cast<int>(c.areas.size()), result.ColorAreaNum);
        for (std::size_t i = 0; i < c.areas.size(); ++i) {
            const MARKEROCR_C_AREA& a = result.area[i];
            const Stroke& e = c.areas[i];
            EXPECT_NEAR(e.x0, a.st_x, tolerance);
            // The stroke's end is exclusive and the area's is not, so a stroke to 700 should end
            // at 699, give or take the tolerance.
            EXPECT_NEAR(e.x1 - 1, a.ed_x, tolerance);
            EXPECT_NEAR(e.y0, a.st_y, tolerance);
            EXPECT_NEAR(e.y1 - 1, a.ed_y, tolerance);
            // The mean colour may differ a little from the pure ink, as the areas also contain
            // print and edges.
            EXPECT_NEAR(e.colour.r, a.R, 12);
            EXPECT_NEAR(e.colour.g, a.G, 12);
            EXPECT_NEAR(e.colour.b, a.B, 12);
        }
        // The search leaves the area array to its caller, who releases it with free.
        std::free(result.area);
    }
}

// The first pixel's channels spread over 10 and the second's over 150, on either side of the limit
// of 35.
TEST(HiliteGrayCut, OnlyChromaticPixelsStay)
{
    lv::hilite::CropSettings s;
    s.GrayThresh = 35;
    lv::hilite::WorkImage image;
    image.width = 2;
    image.height = 1;
    // Two pixels take 6 bytes; the other 2 are row padding, the two zeros at the end of the data.
    image.bpl = 8;
    image.rgbOrder = 1;
    image.pixels = {200, 200, 190, 250, 240, 100, 0, 0};
    lv::hilite::fixedGrayCut(image, s);
    EXPECT_TRUE(image.white(0, 0));
    EXPECT_FALSE(image.white(1, 0));
}

// The stroke runs along the middle row from column 2 to 9 with column 5 left white. After the
// correction column 5 must be filled, while columns 0, 1, 10 and 11 stay white, so the stroke has
// not grown at its ends.
TEST(HiliteBreaks, OnePixelGapInAStrokeClosesAndTheEndsStay)
{
    lv::hilite::WorkImage image;
    image.width = 12;
    image.height = 3;
    image.bpl = 36;
    image.rgbOrder = 1;
    image.pixels.assign(static_cast<std::size_t>(image.bpl) * 3, 255);
    for (int x = 2; x <= 9; ++x) {
        if (x != 5) {
            std::copy_n(std::begin({std::uint8_t{250}, std::uint8_t{240}, std::uint8_t{90}}), 3,
                        image.at(x, 1));
        }
    }
    lv::hilite::correctMarkerBreaks(image);
    for (int x = 0; x < 12; ++x) {
        EXPECT_EQ(x < 2 || x > 9, image.white(x, 1)) << x;
    }
}

// A white working image (red, green, blue bytes) with marker strokes painted in.
lv::hilite::WorkImage strokeImage(int width, int height, const std::vector<Stroke>& strokes)
{
    lv::hilite::WorkImage image;
    image.width = width;
    image.height = height;
    image.bpl = width * 3;
    image.rgbOrder = 1;
    image.pixels.assign(static_cast<std::size_t>(image.bpl) * height, 255);
    for (const Stroke& k : strokes) {
        // Here the end row and column are painted too, which lets the cases compare these numbers
        // directly with a label's rectangle.
        for (int y = k.y0; y <= k.y1; ++y) {
            for (int x = k.x0; x <= k.x1; ++x) {
                std::uint8_t* p = image.at(x, y);
                p[0] = k.colour.r;
                p[1] = k.colour.g;
                p[2] = k.colour.b;
            }
        }
    }
    return image;
}

// The labelling's joins and rejections at the working resolution with the default settings:
// a short gap between two strokes of one line is bridged (unless horizontal filling is off),
// more strokes than the most markers reject the page, and with scanner type 1 a marker too
// pale to be told from paper does not count as a colour of its own.
TEST_F(HiliteSearch, LabellingBridgesGapsAndRejectsByCountAndColour)
{
    constexpr Colour kPalePink{250, 220, 222};  // spread 30, below the gray limit of 35
    struct Case
    {
        const char* name;
        std::vector<Stroke> strokes;  // working pixels, inclusive
        bool horizontalFilling;
        int maxMarkers;
        int scannerType;
        int code;
        std::vector<Stroke> labels;
    };
    // The first pair leaves columns 50 to 52 blank, and the joined label spans rows 10 to 23, the
    // union of both. The strokes of the counting cases are 20 columns apart and must not be
    // bridged, or the count would fall. Three strokes pass a limit of 3 and fail a limit of 2. The
    // last two cases differ in the scanner type alone.
    const Case cases[] = {
        {"a three pixel gap on one line is bridged",
         {{10, 10, 49, 21, kYellow}, {53, 12, 92, 23, kYellow}},
         true,
         50,
         0,
         0,
         {{10, 10, 92, 23, kYellow}}},
        {"without horizontal filling the pieces stay apart",
         {{10, 10, 49, 21, kYellow}, {53, 12, 92, 23, kYellow}},
         false,
         50,
         0,
         0,
         {{10, 10, 49, 21, kYellow}, {53, 12, 92, 23, kYellow}}},
        {"as many strokes as markers allowed",
         {{10, 10, 49, 21, kYellow}, {70, 10, 109, 21, kYellow}, {130, 10, 169, 21, kYellow}},
         true,
         3,
         0,
         0,
         {{10, 10, 49, 21, kYellow}, {70, 10, 109, 21, kYellow}, {130, 10, 169, 21, kYellow}}},
        {"one stroke more than markers allowed",
         {{10, 10, 49, 21, kYellow}, {70, 10, 109, 21, kYellow}, {130, 10, 169, 21, kYellow}},
         true,
         2,
         0,
         lv::hilite::kTooManyMarkers,
         {}},
        {"a pale second colour rejects the page",
         {{10, 10, 49, 21, kYellow}, {10, 40, 49, 51, kPalePink}},
         true,
         50,
         0,
         lv::hilite::kTooManyColours,
         {}},
        {"scanner type 1 leaves the pale colour out of the count",
         {{10, 10, 49, 21, kYellow}, {10, 40, 49, 51, kPalePink}},
         true,
         50,
         1,
         0,
         {{10, 10, 49, 21, kYellow}, {10, 40, 49, 51, kPalePink}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read from the empty home, so these are the defaults, of which one is changed. The case
        // with too many markers reaches its code only while the default RjctMode is above 2.
        lv::hilite::CropSettings settings = lv::hilite::readCropSettings();
        settings.HHokanMode = c.horizontalFilling;
        lv::hilite::LabelOptions options;
        options.maxMarkers = c.maxMarkers;
        options.scannerType = c.scannerType;
        std::vector<lv::hilite::LABEL_WORK> labels;
        // The image is a temporary that lives until the end of this statement, long enough for the
        // labeller, which refers to it during the call.
        EXPECT_EQ(c.code, lv::hilite::labelMarkers(strokeImage(200, 70, c.strokes), settings,
                                                   options, &labels));
        // labelMarkers does not fill the list when it rejects a page, so there is nothing to
        // compare.
        if (c.code != 0) {
            continue;
        }
        std::vector<Stroke> found;
        for (const lv::hilite::LABEL_WORK& l : labels) {
            // The list can also hold oversized labels that were kept but made invalid; these are
            // not markers.
            if (l.bValidity != 0) {
                // By now the labels carry mean colours. Each stroke is painted in one flat colour,
                // so the means are exact and need no tolerance.
                found.push_back(
                    {l.st_x, l.st_y, l.ed_x, l.ed_y,
                     Colour{static_cast<std::uint8_t>(l.R), static_cast<std::uint8_t>(l.G),
                            static_cast<std::uint8_t>(l.B)}});
            }
        }
        // Labels come back in the order of their numbers, that is, by the first pixel met in the
        // scan, and the expected strokes are listed the same way.
        ASSERT_EQ(c.labels.size(), found.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            const Stroke& e = c.labels[i];
            const Stroke& f = found[i];
            // Comparing all seven numbers as one vector shows the whole label when a case fails.
            EXPECT_EQ(
                (std::vector<int>{e.x0, e.y0, e.x1, e.y1, e.colour.r, e.colour.g, e.colour.b}),
                (std::vector<int>{f.x0, f.y0, f.x1, f.y1, f.colour.r, f.colour.g, f.colour.b}));
        }
    }
}

// The chroma-slice tables come from MARKER_OCR.plist when their switch is on: an entry above
// 255 or a missing one takes the gray limit; a table whose switch is off keeps its built-in
// values; the variable gray cut then uses the tables read.
TEST_F(HiliteSearch, ChromaSliceTablesAreReadFromTheSettingsFile)
{
    using lv::plist::Dict;
    using lv::plist::Value;
    fs::create_directories(lv::paths::preferencesDir());
    // Two of the tables are switched on, the basic and the green one. ChrSliceNorm_200 is written
    // without a switch to show that the entry alone has no effect.
    ASSERT_EQ(0, lv::plist::writeFile(
                     lv::paths::preferencesDir() / "MARKER_OCR.plist",
                     Value(Dict{{"MarkerCrop", Value(Dict{{"GrayThresh", Value(40)},
                                                          {"ChrSliceSetMode", Value(1)},
                                                          {"ChrSlice_5", Value(300)},
                                                          {"ChrSlice_200", Value(60)},
                                                          {"ChrSliceNorm_200", Value(99)},
                                                          {"ChrSliceGreeSetMode", Value(1)},
                                                          {"ChrSliceGree_250", Value(200)}})}})));
    const lv::hilite::CropSettings s = lv::hilite::readCropSettings();
    // The limit in the file is 40, so a table entry of 40 below shows that the fallback is the
    // limit just read.
    EXPECT_EQ(40, s.GrayThresh);
    EXPECT_EQ(40, s.basic[5]);  // 300 is no threshold
    EXPECT_EQ(60, s.basic[200]);
    EXPECT_EQ(40, s.basic[100]);   // missing
    EXPECT_EQ(45, s.normal[200]);  // its switch is off: built in
    EXPECT_EQ(200, s.green[250]);
    EXPECT_EQ(40, s.green[0]);
    // The file says nothing about this table, so the built-in value has to be there.
    EXPECT_EQ(30, s.magenta[250]);

    // red largest (basic table at 200) and green-dominant (green table at 250): both pixels
    // stay with the built-in tables and go with the ones read
    lv::hilite::WorkImage image;
    image.width = 2;
    image.height = 1;
    image.bpl = 8;
    image.rgbOrder = 1;
    // The first pixel has its largest channel at 200 and a spread of 50, below the 60 read for it.
    // The second has its largest at 250 and a spread of 35, below the 200 read for it.
    image.pixels = {200, 180, 150, 240, 250, 215, 0, 0};
    // Copied before the cut, because variableGrayCut whitens pixels in place and the second half
    // of the test needs them unchanged.
    lv::hilite::WorkImage builtIn = image;
    lv::hilite::variableGrayCut(image, s);
    EXPECT_TRUE(image.white(0, 0));
    EXPECT_TRUE(image.white(1, 0));
    // With the file gone, readCropSettings gives the built-in tables again.
    fs::remove(lv::paths::preferencesDir() / "MARKER_OCR.plist");
    lv::hilite::variableGrayCut(builtIn, lv::hilite::readCropSettings());
    EXPECT_FALSE(builtIn.white(0, 0));
    EXPECT_FALSE(builtIn.white(1, 0));
}

TEST(HiliteSequence, CallsOutOfOrderAreRefused)
{
    lv::test::TempHome home;
    lv::hilite::resetLibraryStateForTesting();            // another test may have opened it
    lv::paths::setLibDirForTesting(home.root() / "Lib");  // no OCR control library
    MarkerOCR_RESULT_DATA result{};
    result.ColorAreaNum = 5;  // untouched by a refused call
    _P2IIMG page;
    // The page and the result are both there, so -4001 can come only from the library that is not
    // found; that check precedes the one for the sequence. The page's fields are not read before
    // the refusal.
    EXPECT_EQ(-4001, lv::hilite::markerOcr2(&page, 0, {}, 0, {}, &result));
    EXPECT_EQ(5, result.ColorAreaNum);
    // The start fails because the library cannot be opened, and it leaves the sequence as it was.
    // That is why the end right after it is out of sequence.
    EXPECT_EQ(-1, lv::hilite::ocrInit(kLangEnglish));
    EXPECT_EQ(-4005, lv::hilite::ocrEnd());
    // Null is refused, while a result that owns nothing is released with success.
    EXPECT_EQ(-4001, lv::hilite::freeResultData(nullptr));
    MarkerOCR_RESULT_DATA empty{};
    EXPECT_EQ(0, lv::hilite::freeResultData(&empty));
    // The folder set above belongs to this test's home, so the setting is taken back before other
    // tests run.
    lv::paths::setLibDirForTesting({});
}

// The debug dump of a 32-bit page goes to the user's private folder, readable by the user
// alone, and a link left under a dump's name is replaced, not followed.
TEST(HiliteDump, AlphaPagesAreDumpedIntoThePrivateFolder)
{
    lv::test::TempHome home;
    fs::path folder;
    ASSERT_EQ(0, lv::paths::privateTempDir(&folder));
    const fs::path elsewhere = home.root() / "elsewhere.dat";
    {
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the link is made.
        std::ofstream(elsewhere) << "keep";
    }
    fs::create_symlink(elsewhere, folder / lv::hilite::kAlphaImageDump);

    // Four pixels of four bytes, 8 bytes to a row. The values all differ, so a byte lost or moved
    // would show in the comparison.
    std::vector<std::uint8_t> pixels = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    _P2IIMG page;
    page.data = pixels.data();
    page.depth = 32;
    page.width = 2;
    page.height = 2;
    page.rowBytes = 8;
    page.size = 16;
    lv::hilite::dumpAlphaImage(page);

    const auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const fs::path raw = folder / lv::hilite::kAlphaImageDump;
    const fs::path info = folder / lv::hilite::kImageInfoDump;
    // The name must now be a plain file, and the file the link pointed to must still say "keep".
    // Together they show that the dump took the link's place and was not written through it.
    EXPECT_FALSE(fs::is_symlink(raw));
    EXPECT_EQ(std::string(pixels.begin(), pixels.end()), read(raw));
    EXPECT_EQ("nBPL = 8\nnWidth = 2\nnHeight = 2\n", read(info));
    EXPECT_EQ("keep", read(elsewhere));
    // Both dumps must have exactly mode 0600; a further bit for group or others fails the test.
    for (const fs::path& p : {raw, info}) {
        EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
                  fs::status(p).permissions() & fs::perms::all)
            << p;
    }
}

// With the OCR control library there, a marker call before the start or after the end is out
// of sequence and leaves the result as it was; so is a second end.
TEST(HiliteSequence, AMarkerCallOutsideAStartedRunIsOutOfSequence)
{
    lv::test::TempHome home;
    const fs::path lib = home.root() / "Lib";
    fs::create_directories(lib);
    // The built module appears under the name and in the folder where openOcrHub looks for it.
    fs::create_symlink(LV_OCRHUB_MODULE, lib / "libOCRHub.so");
    // Closes a library that an earlier test may have left open, so that this one is opened from
    // the folder set next.
    lv::hilite::resetLibraryStateForTesting();
    lv::paths::setLibDirForTesting(lib);
    // Too small for a bar of print, so it is plain white; the calls are refused before its pixels
    // matter.
    ColourPage page(64, 32);
    _P2IIMG image;
    image.data = page.bgr.data();
    image.depth = 24;
    image.colorOrder = 1;
    image.width = page.width;
    image.height = page.height;
    image.rowBytes = page.bpl();
    image.size = static_cast<std::uint32_t>(page.bgr.size());
    image.xRes = image.yRes = 300;
    MarkerOCR_RESULT_DATA result{};
    result.ColorAreaNum = 5;  // untouched by a refused call
    // Now the recogniser is found, so the refusal is -4005 and not the -4001 of the test without a
    // library.
    EXPECT_EQ(-4005, lv::hilite::markerOcr2(&image, 0, {}, 0, {}, &result));
    EXPECT_EQ(5, result.ColorAreaNum);
    // The start needs just SetLangAndEngine from the control library; no engine has to be loaded
    // for this test.
    ASSERT_EQ(0, lv::hilite::ocrInit(kLangEnglish));
    EXPECT_EQ(0, lv::hilite::ocrEnd());
    EXPECT_EQ(-4005, lv::hilite::markerOcr2(&image, 0, {}, 0, {}, &result));
    EXPECT_EQ(5, result.ColorAreaNum);
    EXPECT_EQ(-4005, lv::hilite::ocrEnd());
    // Leaves no open library behind from a folder that belongs to this test.
    lv::hilite::resetLibraryStateForTesting();
    lv::paths::setLibDirForTesting({});
}

// The whole chain: this library, libOCRHub.so, libFineShim.so and the engine.
TEST(HiliteChain, HighlightedWordBecomesTheAreaText)
{
    lv::test::TempHome home;
    const fs::path lib = home.root() / "Lib";
    fs::create_directories(lib / "Intel");
    // The control library and the shim go directly into Lib, the engine into its Intel folder.
    fs::create_symlink(LV_OCRHUB_MODULE, lib / "libOCRHub.so");
    fs::create_symlink(LV_FINESHIM_MODULE, lib / "libFineShim.so");
    fs::create_symlink(LV_FRENGINE_MODULE, lib / "Intel/libFREngine.so");
    lv::paths::setLibDirForTesting(lib);
    // the libraries opened below keep their own path providers: they find Lib by the root
    ASSERT_EQ(0, ::setenv("LUMIVANE_ROOT", home.root().c_str(), 1));
    // ocrInit and markerOcr2 call neither LoadLibrary nor InitEngine, so the test does it through
    // its own handle to the same control library.
    void* hub =
        lv::plat::openLibrary(lib / "libOCRHub.so", lv::plat::kOpenNow | lv::plat::kOpenLocal);
    ASSERT_NE(nullptr, hub);
    const auto load = lv::plat::findFunction<LoadLibraryFn>(hub, "LoadLibrary");
    const auto init = lv::plat::findFunction<InitEngineFn>(hub, "InitEngine");
    // The library is loaded before the engine is started; the end of the test undoes both in the
    // reverse order.
    ASSERT_EQ(0, load(kLangEnglish));
    ASSERT_EQ(0, init(kLangEnglish));

    lv::orienttest::TextPageSpec spec;
    spec.lines = {lv::orienttest::utf32("Please read the important keyword twice."),
                  lv::orienttest::utf32("Another line stays outside of the area.")};
    spec.font = lv::orienttest::sansFont();
    spec.points = 14;
    spec.width = 2480;
    spec.height = 800;
    const lv::orienttest::GrayPage gray = lv::orienttest::renderTextPage(spec);
    ColourPage page(gray.width, gray.height);
    // Each gray value goes into all three channels. This overwrites the whole page, including the
    // bars the constructor painted.
    for (int y = 0; y < gray.height; ++y) {
        for (int x = 0; x < gray.width; ++x) {
            std::fill_n(&page.bgr[static_cast<std::size_t>(y) * page.bpl() + 3 * x], 3,
                        gray.pixels[static_cast<std::size_t>(y) * gray.bpl + x]);
        }
    }
    // the first line's words: find "important" by its ink columns (the fourth word)
    const int top = 300;  // an inch down
    // Counts the dark pixels of each column in the rows 280..379 around the first line; a column
    // with none separates letters or words.
    std::vector<int> ink(static_cast<std::size_t>(gray.width), 0);
    for (int y = top - 20; y < top + 80; ++y) {
        for (int x = 0; x < gray.width; ++x) {
            ink[static_cast<std::size_t>(x)] +=
                gray.pixels[static_cast<std::size_t>(y) * gray.bpl + x] < 128 ? 1 : 0;
        }
    }
    std::vector<std::pair<int, int>> words;
    // Starts above the limit of 15, so the first column with ink opens a word and words.back() is
    // not called on an empty list. Later, 15 or more blank columns start a new word, while
    // narrower gaps between letters do not.
    int gap = 100;
    for (int x = 0; x < gray.width; ++x) {
        if (ink[static_cast<std::size_t>(x)] > 0) {
            if (gap >= 15) {
                words.push_back({x, x});
            }
            words.back().second = x;
            gap = 0;
        } else {
            ++gap;
        }
    }
    // The sentence has six words. Fewer would mean that words ran together and words[3] might not
    // be the intended one.
    ASSERT_GE(words.size(), 6u);
    // The marker reaches 6 pixels past the word on both sides and covers rows 278..351.
    page.fill(words[3].first - 6, top - 22, words[3].second + 6, top + 52, kYellow, true);

    // Describes the painted page without copying it; colorOrder 1 matches the blue, green, red
    // bytes of ColourPage.
    _P2IIMG image;
    image.data = page.bgr.data();
    image.depth = 24;
    image.colorOrder = 1;
    image.width = page.width;
    image.height = page.height;
    image.rowBytes = page.bpl();
    image.size = static_cast<std::uint32_t>(page.bgr.size());
    image.xRes = image.yRes = 300;
    ASSERT_EQ(0, lv::hilite::ocrInit(kLangEnglish));
    MarkerOCR_RESULT_DATA result{};
    ASSERT_EQ(0, lv::hilite::markerOcr2(&image, 0, {}, 0, {}, &result));
    ASSERT_EQ(1, result.ColorAreaNum);
    // The left edge of the marker, within the same 5 pixels that the area search is allowed.
    EXPECT_NEAR(words[3].first - 6, result.area[0].st_x, 5);
    ASSERT_NE(nullptr, result.RecogResult);
    std::u32string text;
    for (const std::uint32_t* c = result.RecogResult; *c != 0; ++c) {
        text += static_cast<char32_t>(*c);
    }
    // Neither the words beside the marker nor the second line may appear; after the word come the
    // two marks, then the terminating 0 that ends the loop above.
    EXPECT_EQ(std::u32string(U"important") + char32_t{0xFFFF} + char32_t{0xFFFE}, text);
    EXPECT_EQ(0, lv::hilite::freeResultData(&result));
    // The pointer is cleared as well as freed, so it cannot be released twice.
    EXPECT_EQ(nullptr, result.RecogResult);
    EXPECT_EQ(0, lv::hilite::ocrEnd());
    EXPECT_EQ(-4005, lv::hilite::ocrEnd());
    // The engine is freed while its library is still loaded.
    lv::plat::findFunction<FreeEngineFn>(hub, "FreeEngine")();
    lv::plat::findFunction<UnLoadLibraryFn>(hub, "UnLoadLibrary")();
    lv::paths::setLibDirForTesting({});
}

// The whole chain in Japanese: this library, libOCRHub.so, libKanjiShim.so and the engine.
TEST(HiliteChain, HighlightedJapaneseWordsBecomeTheAreaText)
{
    lv::test::TempHome home;
    const fs::path lib = home.root() / "Lib";
    fs::create_directories(lib);
    fs::create_symlink(LV_OCRHUB_MODULE, lib / "libOCRHub.so");
    fs::create_symlink(LV_KANJISHIM_MODULE, lib / "libKanjiShim.so");
    fs::create_symlink(LV_GLYPHMGR_MODULE, lib / "libglyphmgr.so");
    lv::paths::setLibDirForTesting(lib);
    ASSERT_EQ(0, ::setenv("LUMIVANE_ROOT", home.root().c_str(), 1));
    void* hub =
        lv::plat::openLibrary(lib / "libOCRHub.so", lv::plat::kOpenNow | lv::plat::kOpenLocal);
    ASSERT_NE(nullptr, hub);
    // As in the English chain, the engine is loaded and started through the test's own handle
    // before ocrInit.
    ASSERT_EQ(0, lv::plat::findFunction<LoadLibraryFn>(hub, "LoadLibrary")(kLangJapanese));
    ASSERT_EQ(0, lv::plat::findFunction<InitEngineFn>(hub, "InitEngine")(kLangJapanese));

    const std::u32string line = lv::orienttest::utf32("本日の会議資料を配布します。");
    lv::orienttest::TextPageSpec spec;
    spec.lines = {line};
    spec.font = lv::orienttest::japaneseFont();
    spec.points = 14;
    spec.width = 2480;
    spec.height = 800;
    const lv::orienttest::GrayPage gray = lv::orienttest::renderTextPage(spec);
    ColourPage page(gray.width, gray.height);
    // Clears the constructor's bars, leaving a white page to copy the rendered line onto.
    page.bgr.assign(page.bgr.size(), 255);
    // Starting from the far edges, the first dark pixel sets the bounds and later ones widen them.
    // Pixels below 128 count as ink.
    int inkLeft = gray.width;
    int inkTop = gray.height;
    int inkBottom = 0;
    for (int y = 0; y < gray.height; ++y) {
        for (int x = 0; x < gray.width; ++x) {
            const std::uint8_t v = gray.pixels[static_cast<std::size_t>(y) * gray.bpl + x];
            std::fill_n(&page.bgr[static_cast<std::size_t>(y) * page.bpl() + 3 * x], 3, v);
            if (v < 128) {
                inkLeft = std::min(inkLeft, x);
                inkTop = std::min(inkTop, y);
                inkBottom = std::max(inkBottom, y);
            }
        }
    }
    // full-width characters advance by one em: mark the fourth to seventh
    const double em = spec.points * spec.dpi / 72.0;
    // Three characters lie before the marked ones and the seventh is the last. With an em of 58.3
    // the stroke runs from about 179 to 394 pixels right of the first ink. The insets of 4 and 14
    // keep it off the characters on either side.
    const int from = inkLeft + static_cast<int>(3 * em) + 4;
    const int to = inkLeft + static_cast<int>(7 * em) - 14;
    // Eight rows above and below the ink, so the stroke encloses the characters in full height.
    page.fill(from, inkTop - 8, to, inkBottom + 8, kYellow, true);

    _P2IIMG image;
    image.data = page.bgr.data();
    image.depth = 24;
    image.colorOrder = 1;
    image.width = page.width;
    image.height = page.height;
    image.rowBytes = page.bpl();
    image.size = static_cast<std::uint32_t>(page.bgr.size());
    image.xRes = image.yRes = 300;
    ASSERT_EQ(0, lv::hilite::ocrInit(kLangJapanese));
    MarkerOCR_RESULT_DATA result{};
    ASSERT_EQ(0, lv::hilite::markerOcr2(&image, 0, {}, 0, {}, &result));
    // The four characters lie under one unbroken stroke, so there must be a single area.
    ASSERT_EQ(1, result.ColorAreaNum);
    ASSERT_NE(nullptr, result.RecogResult);
    std::u32string text;
    for (const std::uint32_t* c = result.RecogResult; *c != 0; ++c) {
        text += static_cast<char32_t>(*c);
    }
    // the engine's line end stays; its region end becomes 0xFFFF
    EXPECT_EQ(std::u32string(U"会議資料\n") + char32_t{0xFFFF} + char32_t{0xFFFE}, text);
    EXPECT_EQ(0, lv::hilite::freeResultData(&result));
    EXPECT_EQ(0, lv::hilite::ocrEnd());
    // The same order as in the English chain: first the engine, then its library.
    lv::plat::findFunction<FreeEngineFn>(hub, "FreeEngine")();
    lv::plat::findFunction<UnLoadLibraryFn>(hub, "UnLoadLibrary")();
    lv::paths::setLibDirForTesting({});
}

}  // namespace
