// The image test mode over generated folder trees: its settings reads, the folder walk and
// its order, each level's result file byte for byte (the clock is a manual one, so every
// time field is 0), the crop level's face alternation and row numbering, and the carrier-
// sheet level through the real plug-in.
#include "lvimagetest/ImageTest.h"

#include "CarrierSheetPage.h"

#include "lvcore/JpegFiles.h"
#include "lvcrop/CropLog.h"
#include "lvcroptest/ScannedPageGen.h"
#include "lvimagetest/CarrierSheetTest.h"
#include "lvimagetest/TestParams.h"
#include "lvorienttest/TextPage.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

namespace {

using lv::plist::Dict;
using lv::plist::Value;

// Runs the image test mode on small generated images in a temporary home folder and compares what
// it leaves on disk. In most ImageTestRun tests the order is the same: write the images, write the
// settings with writeSettings, call run, then read back the text files and look for the output
// images. The remaining tests call single readers and loaders directly, some of them on BMP files
// that writeBmp builds byte by byte. The loaded settings and the row counters are globals that
// outlive a run, so the fixture's destructor resets them.
struct PageDeleter
{
    void operator()(LVIMG* p) const { DisposeLVIMG(p); }
};
using PagePtr = std::unique_ptr<LVIMG, PageDeleter>;

/// The text as a regular expression that matches only itself.
std::string literal(const std::string& text)
{
    // In the replacement, $& is the matched character and the backslash before it is kept, so
    // "s1.bmp" becomes "s1\.bmp" and the dot no longer matches any character.
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

std::string readText(const fs::path& p)
{
    // Binary mode keeps line ends as they are for exact comparison. A missing file reads as empty
    // text, so comparing with "" does not by itself show that the file exists.
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeText(const fs::path& p, const std::string& text)
{
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the next call reads it.
    std::ofstream(p, std::ios::binary) << text;
}

PagePtr pageOf(const lv::croptest::ScannedPage& scan)
{
    Rect bounds;
    // The rectangle takes 16-bit coordinates, so a generated scan must stay below 32768 pixels on
    // each side.
    bounds.right = static_cast<std::int16_t>(scan.width);
    bounds.bottom = static_cast<std::int16_t>(scan.height);
    LVIMG* raw = nullptr;
    EXPECT_EQ(0, CreateNewLVIMGPtr(&raw, &bounds, scan.depth));
    PagePtr page(raw);
    // Copied row by row because the two buffers may pad their rows differently. The shorter row
    // length is the limit: a 500-byte scan row going into a 512-byte page row copies 500 bytes.
    for (int y = 0; y < scan.height; ++y) {
        std::memcpy(page->data + static_cast<std::size_t>(y) * page->rowBytes,
                    scan.pixels.data() + static_cast<std::size_t>(y) * scan.rowBytes,
                    static_cast<std::size_t>(std::min(page->rowBytes, scan.rowBytes)));
    }
    return page;
}

/// A small skewed document on a dark backing as the crop's front (or back) sensor sees it,
/// written as BMP or (".jpg") JPEG.
void writeScan(const fs::path& path, double skew = 2.0, bool back = false)
{
    lv::croptest::ScanSpec layout;
    // At 100 dpi the 100 x 140 mm document covers about 394 x 551 pixels, which keeps the runs
    // quick.
    layout.docWidthMm = 100;
    layout.docHeightMm = 140;
    layout.dpi = 100;
    layout.skewDegrees = skew;
    layout.sensorXmm = back ? 101.4 : 118.4;
    layout.sensorYmm = back ? 6.4 : 6.3;
    const PagePtr page = pageOf(lv::croptest::makeScannedPage(layout));
    fs::create_directories(path.parent_path());
    ImageDescription desc;
    desc.width = static_cast<std::uint16_t>(page->width);
    desc.height = static_cast<std::uint16_t>(page->height);
    desc.depth = static_cast<std::int16_t>(page->depth);
    // Must agree with layout.dpi above, because the file's resolution is taken from this
    // description and not from the pixels.
    desc.hRes = desc.vRes = 100;
    // The comparison is exact, so "p2.JPG" and every other extension take the JPEG branch below.
    if (path.extension() == ".bmp") {
        _P2IIMG view;
        // A failing ASSERT returns from this helper only; the calling test goes on with the
        // failure recorded.
        ASSERT_EQ(0, LVIMG2P2IIMG(page.get(), &desc, &view));
        ASSERT_EQ(1, BmpWrite(&view, path.c_str()));  // with its resolution in the header
        return;
    }
    // The writer takes a pointer to a path it may change, so it gets a copy of the const argument.
    fs::path url = path;
    ASSERT_EQ(0, WriteLVIMGToJPEG(page.get(), &desc, 512, 0, &url));
}

/// An English typed A4 page at 300 dpi, turned clockwise by turn, as an 8-bit BMP file.
void writeTextPage(const fs::path& path, int turn)
{
    static const char* const kText[] = {
        "The quick brown fox jumps over the lazy dog while the patient",
        "keeper of the old lighthouse gathers driftwood along the shore.",
        "Every morning he climbs the spiral stairs to polish the great lamp,",
        "checking the brass fittings and the heavy glass for any sign of frost.",
    };
    lv::orienttest::TextPageSpec layout;
    layout.font = lv::orienttest::serifFont();
    for (int i = 0; i < 24; ++i) {
        layout.lines.push_back(lv::orienttest::utf32(kText[i % 4]));
    }
    const lv::orienttest::GrayPage page =
        lv::orienttest::turnPage(lv::orienttest::renderTextPage(layout), turn);
    _P2IIMG view;
    // The view only borrows the pixels: page owns them and has to live until BmpWrite returns. The
    // cast is needed because the view's data pointer is not const.
    view.data = const_cast<std::uint8_t*>(page.pixels.data());
    view.depth = 8;
    view.width = page.width;
    view.height = page.height;
    view.rowBytes = page.bpl;
    view.xRes = view.yRes = page.dpi;
    fs::create_directories(path.parent_path());
    ASSERT_EQ(1, BmpWrite(&view, path.c_str()));
}

// Each test gets a fresh object of this class, and with it its own home folder, clock and input
// and output trees. A test reaches the code under test through writeSettings and run, in that
// order, since a run takes its level and folders from the file that writeSettings leaves.
class ImageTestRun : public ::testing::Test
{
protected:
    ImageTestRun() : m_clockScope(m_clock)
    {
        // The members are initialised before this body runs, so m_home already exists when the
        // preferences and desktop folders are asked for.
        fs::create_directories(lv::paths::preferencesDir());
        fs::create_directories(m_in);
        fs::create_directories(m_out);
        fs::create_directories(desktop());
    }
    ~ImageTestRun() override
    {
        // These globals would carry over into the next test of the same process, whose expected
        // row numbers start at 0.
        CloseTestInfoPlist();
        g_nCropRowID = 0;
        g_nThumbRowID = 0;
    }

    static fs::path desktop() { return lv::paths::userDir(lv::paths::UserDir::Desktop); }

    /// The test file with LEVEL, FILE_DUMP and the extra root entries.
    void writeSettings(int level, Dict extra = {}, int imageKind = 0)
    {
        Dict dump;
        dump["FILE_PATH"] = m_in.string();
        dump["FILE_OUT_PUT_PATH"] = m_out.string();
        dump["FILE_OUT_PUT_IMAGE"] = imageKind;
        // Set after the caller's entries, so LEVEL and FILE_DUMP win over entries of the same name
        // in extra. extra is taken by value, so the caller can go on using its own Dict.
        extra["LEVEL"] = level;
        extra["FILE_DUMP"] = dump;
        ASSERT_EQ(0, lv::plist::writeFile(ImageTestPlistPath(), Value(extra)));
    }

    void run(void* plugInRef = nullptr, _A3AttachInterfaceStruct* plugIn = nullptr)
    {
        // Switch on, front face and page 0 are the one combination that starts a run;
        // RunsOnlyForTheFirstFrontFaceWithTheSwitchOnAndEmptiesMuki tries the others.
        DoTPProcess(true, true, 0, plugInRef, plugIn, lv::muki::PageSettings{});
    }

    // The order of these members matters: m_in and m_out are built from m_home, and m_clockScope
    // refers to m_clock. Destruction runs backwards, so the scope ends while its clock still
    // exists.
    lv::test::TempHome m_home;
    lv::test::ManualClock m_clock;
    lv::test::ScopedClock m_clockScope;
    fs::path m_in = m_home.root() / "in";
    fs::path m_out = m_home.root() / "out";
};

TEST_F(ImageTestRun, ParamsReadPlainValuesAndSectionKeysAndRefuseTheWrongShape)
{
    Dict scanSetting;
    scanSetting["DPI"] = 300;
    Dict sheet;
    sheet["Custom_Height"] = 100.5;
    sheet["Name"] = "x";
    Dict root;
    root["LEVEL"] = 3;
    root["SCAN_SETTING"] = scanSetting;
    root["CARRERSHEET"] = sheet;
    ASSERT_EQ(0, SetTestInfo(Value(root)));

    struct Case
    {
        const char* section;
        const char* key;
        std::int32_t code;
        // What the caller's variable holds afterwards; -7 is its starting value and so marks a
        // read that must leave it alone.
        std::int32_t value;
    };
    const Case cases[] = {
        {"LEVEL", nullptr, 0, 3},
        {"SCAN_SETTING", "DPI", 0, 300},
        {"SCAN_SETTING", nullptr, -50, -7},  // a section read as a plain value
        {"SCAN_SETTING", "Missing", -50, -7},
        {"CARRERSHEET", "Custom_Height", 0, 100},  // a real read as an integer
        {"CARRERSHEET", "Name", -50, -7},          // a string is not a number
        {"NOPE", nullptr, -50, -7},
        {nullptr, nullptr, -50, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section ? c.section : "null") + "/" + (c.key ? c.key : "null"));
        // Reset for every case, so a value from an earlier successful read cannot pass for an
        // untouched one.
        std::int32_t value = -7;
        EXPECT_EQ(c.code, GetTestParamIntValue(c.section, c.key, &value));
        EXPECT_EQ(c.value, value);
    }
    double d = 0;
    EXPECT_EQ(0, GetTestParamDoubleValue("CARRERSHEET", "Custom_Height", &d));
    EXPECT_DOUBLE_EQ(100.5, d);
    std::string s;
    EXPECT_EQ(0, GetTestParamStrValue("CARRERSHEET", "Name", &s));
    EXPECT_EQ("x", s);
    // LEVEL holds the integer 3, and a string read does not convert it.
    EXPECT_EQ(-50, GetTestParamStrValue("LEVEL", nullptr, &s));
}

TEST_F(ImageTestRun, RunsOnlyForTheFirstFrontFaceWithTheSwitchOnAndEmptiesMuki)
{
    writeSettings(0);
    fs::create_directories(m_in / "sub");
    writeText(m_in / "sub/readme.txt", "x");
    const fs::path muki = desktop() / "Muki.txt";
    // The old text is a marker: as long as it is still there, no run has started.
    writeText(muki, "old");

    const lv::muki::PageSettings settings;
    // Each of the three calls breaks just one condition. The checks after them show that such a
    // call neither empties Muki.txt, nor creates output folders, nor leaves settings loaded.
    DoTPProcess(false, true, 0, nullptr, nullptr, settings);  // switch off
    DoTPProcess(true, false, 0, nullptr, nullptr, settings);  // back face
    DoTPProcess(true, true, 1, nullptr, nullptr, settings);   // second page
    EXPECT_EQ("old", readText(muki));
    EXPECT_FALSE(fs::exists(m_out / "sub"));
    EXPECT_FALSE(g_dictTestInfo.has_value());

    run();  // LEVEL 0 tests nothing, but the walk makes the output folders
    EXPECT_EQ("", readText(muki));
    EXPECT_TRUE(fs::is_directory(m_out / "sub"));
    // The run closes its settings at the end, so a later run reads the file afresh.
    EXPECT_FALSE(g_dictTestInfo.has_value());
}

TEST_F(ImageTestRun, ThumbnailLevelWalksSortedFoldersAndSharesSameNamedOutputFolders)
{
    // Written before p1.bmp, so the expected order has to come from sorting and not from creation.
    // The upper-case extension shows that image files are recognised without regard to case.
    writeScan(m_in / "a/p2.JPG");
    writeScan(m_in / "a/p1.bmp");
    writeText(m_in / "a/notes.txt", "not an image");
    // Its folder is also called "a", so its thumbnail has to land in the same output folder as
    // those of the top-level "a".
    writeScan(m_in / "b/a/p3.bmp");
    fs::create_directories(m_in / "c");  // empty: no output folder
    writeScan(m_in / "top.bmp");         // the root itself is not tested
    writeSettings(5);
    run();

    // There is one heading for all three rows: p3.bmp comes from b/a, but its output folder is the
    // one already named, and the numbering goes on from 1 to 2. The mark in the Result column is
    // the circle U+25CB.
    const std::string block = "Folder Name, " + (m_out / "a").string() + "\nNo.,File,Result,Speed";
    EXPECT_EQ(block + "\n0,p1.bmp,\u25CB,0\n1,p2.JPG,\u25CB,0\n2,p3.bmp,\u25CB,0",
              readText(m_out / "MakeThumbnail.csv"));
    for (const char* name : {"a/p1_r.bmp", "a/p2_r.bmp", "a/p3_r.bmp"}) {
        EXPECT_TRUE(fs::is_regular_file(m_out / name)) << name;
    }
    // b holds no image of its own, only a subfolder, and still gets an output folder, whereas the
    // empty c gets none.
    EXPECT_TRUE(fs::is_directory(m_out / "b"));
    EXPECT_FALSE(fs::exists(m_out / "c"));
    EXPECT_FALSE(fs::exists(m_out / "top_r.bmp"));
}

TEST_F(ImageTestRun, CropLevelAlternatesFacesAndContinuesRowsWhileTheFileExists)
{
    writeScan(m_in / "x/s1.bmp", 2.0);
    writeScan(m_in / "x/s2.bmp", -3.0, true);
    writeScan(m_in / "y/s3.bmp", 0.0);
    Dict extra;
    // Here SCAN_SETTING is a plain number, not a section as in the depth test. With 0 the faces
    // alternate; with 1, used further down, s2.bmp is treated as a front as well.
    extra["SCAN_SETTING"] = 0;
    extra["SCANNER"] = 14;
    writeSettings(3, extra);
    run();

    EXPECT_TRUE(fs::is_regular_file(m_out / "x/s1_r_Front.bmp"));
    EXPECT_TRUE(fs::is_regular_file(m_out / "x/s2_r_back.bmp"));
    EXPECT_TRUE(fs::is_regular_file(m_out / "y/s3_r_Front.bmp"));
    const fs::path csv = m_out / "Paper_Crop.csv";
    const std::string header = "\nNo.,File,Skew,P0(x),P0(y),P1(x),P1(y),P2(x),P2(y),P3(x),P3(y)";
    const std::string number = "-?[0-9]+";
    const std::string corners = "(," + number + "){8}";
    // The skew and the corners depend on what the crop detects, so only their form is fixed: a
    // signed number with three decimals, then eight signed integers. The row number and the file
    // name must match exactly, as in "0,s1.bmp,2.000,12,8," and so on.
    auto row = [&](int n, const char* file) {
        return literal("\n" + std::to_string(n) + "," + file) + ",-?[0-9]+\\.[0-9]{3}" + corners;
    };
    auto block = [&](const char* folder) {
        return literal("Folder Name, " + (m_out / folder).string() + header);
    };
    // The numbers run on across folders, so y starts with row 2. The two line ends before its
    // heading finish the last row of x and leave one empty line.
    const std::string first =
        block("x") + row(0, "s1.bmp") + row(1, "s2.bmp") + "\n\n" + block("y") + row(2, "s3.bmp");
    // regex_match has to cover the whole text, so even one extra line end after the last row would
    // fail.
    EXPECT_TRUE(std::regex_match(readText(csv), std::regex(first))) << readText(csv);

    // a second run goes on with the numbers, its first block set apart from the last row
    Dict front;
    front["SCAN_SETTING"] = 1;
    front["SCANNER"] = 14;
    writeSettings(3, front);
    run();
    // The pattern begins with the first run's whole text, so this also proves that the file was
    // appended to and not rewritten.
    const std::string second = first + "\n\n" + block("x") + row(3, "s1.bmp") + row(4, "s2.bmp") +
                               "\n\n" + block("y") + row(5, "s3.bmp");
    EXPECT_TRUE(std::regex_match(readText(csv), std::regex(second))) << readText(csv);
    EXPECT_TRUE(fs::is_regular_file(m_out / "x/s2_r_Front.bmp"));

    // without the file the numbers start again
    fs::remove(csv);
    // The row counter stands at 6 in memory by now, so a match with the first pattern shows that
    // the missing file, not a new process, sets it back to 0.
    run();
    EXPECT_TRUE(std::regex_match(readText(csv), std::regex(first))) << readText(csv);
}

TEST_F(ImageTestRun, DepthLevelAppendsOneLinePerImage)
{
    writeScan(m_in / "d/colour.bmp");
    Dict depth;
    depth["FUNCTION"] = 0;
    Dict scan;
    scan["DPI"] = 100;
    Dict extra;
    extra["DEPTH"] = depth;
    extra["SCAN_SETTING"] = scan;
    writeSettings(2, extra);
    run();
    // Which of the three depths is chosen for the generated scan is left open; the test fixes the
    // form of the line and that there is exactly one.
    EXPECT_TRUE(
        std::regex_match(readText(m_out / "result.csv"), std::regex("colour\\.bmp,(1|8|32)\n")))
        << readText(m_out / "result.csv");
    run();  // never emptied
    const std::string twice = readText(m_out / "result.csv");
    // Each image adds one line end, so two runs over a single image give two.
    EXPECT_EQ(2, std::count(twice.begin(), twice.end(), '\n'));
}

TEST_F(ImageTestRun, OrientationLevelWritesTheAngleThatTurnsEachPageUpright)
{
    // The prefixes a_, b_ and c_ fix the order of the lines, since the folder is walked in sorted
    // order.
    writeTextPage(m_in / "m/a_upright.bmp", 0);
    writeTextPage(m_in / "m/b_turned.bmp", 180);
    writeScan(m_in / "m/c_no_text.bmp");
    Dict log;
    log["FileMode"] = "BMP";
    log["ImageDpi"] = 300;
    Dict extra;
    extra["LOG"] = log;
    writeSettings(1, extra);
    run();
    // The angle is padded to four characters and the time to five. A page turned by 180 needs
    // another 180 to stand upright, and a page without text gives -1.
    EXPECT_EQ("a_upright.bmp,   0,    0\nb_turned.bmp, 180,    0\nc_no_text.bmp,  -1,    0\n",
              readText(desktop() / "Muki.txt"));
}

TEST_F(ImageTestRun, OrientationLoaderReadsTheLogKeysOfTheRunsOwnSettingsFile)
{
    writeScan(m_in / "page.bmp");
    writeScan(m_in / "page.jpg");
    // the user's test file says otherwise: a run given its own file must not read it
    Dict userLog;
    userLog["FileMode"] = "tif";
    userLog["ImageDpi"] = 999;
    writeSettings(1, Dict{{"LOG", Value(userLog)}});

    struct Case
    {
        const char* name;
        std::optional<std::string> fileMode;  // none: the key is absent
        std::optional<std::int64_t> imageDpi;
        const char* image;
        std::int32_t result;
        // A failed load is expected to leave 0 here, which no successful case uses.
        std::int32_t dpi;  // of the loaded view
    };
    const Case cases[] = {
        {"bmp at its resolution", "bmp", 200, "page.bmp", 0, 200},
        {"mode in any case", "BMP", 72, "page.bmp", 0, 72},
        {"jpg at the default resolution", "jpg", std::nullopt, "page.jpg", 0, 150},
        {"no keys: jpg at 150", std::nullopt, std::nullopt, "page.jpg", 0, 150},
        {"a BMP read as jpg fails", std::nullopt, 300, "page.bmp", -1, 0},
        {"an unknown mode fails", "png", 300, "page.bmp", -1, 0},
    };
    const fs::path file = m_home.root() / "own settings.plist";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dict log;
        if (c.fileMode) {
            log["FileMode"] = *c.fileMode;
        }
        if (c.imageDpi) {
            log["ImageDpi"] = *c.imageDpi;
        }
        // The same root goes to disk and into memory, so the loader finds equal values whichever
        // of the two it consults; only the user's file differs.
        const Dict root{{"LEVEL", Value(1)}, {"LOG", Value(log)}};
        ASSERT_EQ(0, lv::plist::writeFile(file, Value(root)));
        ASSERT_EQ(0, SetTestInfo(Value(root), file));
        EXPECT_EQ(file, TestInfoFilePath());
        _P2IIMG gray;
        EXPECT_EQ(c.result, GetTestMukiImage(&gray, m_in / c.image));
        EXPECT_EQ(c.dpi, gray.xRes);
        EXPECT_EQ(c.dpi, gray.yRes);
        // The loaded pixels belong to the caller and are released with free().
        std::free(gray.data);
    }
    // settings that come from no file read the LOG keys' defaults
    ASSERT_EQ(0, SetTestInfo(Value(Dict{{"LEVEL", Value(1)}})));
    _P2IIMG gray;
    ASSERT_EQ(0, GetTestMukiImage(&gray, m_in / "page.jpg"));
    EXPECT_EQ(150, gray.xRes);
    std::free(gray.data);
    // Closing must drop the source path together with the settings, otherwise a later lookup would
    // still point at this case's file.
    CloseTestInfoPlist();
    EXPECT_TRUE(TestInfoFilePath().empty());
}

/// The page-size settings the run hands the plug-in.
A3_PAGESIZE_PROPERTY g_handedOver;
// Goes into the plug-in table in place of a real page-size function and keeps the last property it
// was given, so the test can look at it after the run.
void recordPageSize(A3_PAGESIZE_PROPERTY property) { g_handedOver = property; }

/// One carrier-sheet face as a BMP file.
void writeCarrierFace(const fs::path& path, bool foldLeft)
{
    lv::p2itest::CarrierFaceSpec layout;
    layout.dpi = 100;
    layout.foldLeft = foldLeft;
    layout.marginMm = 3;
    layout.content = {{30, 60, 120, 90}};
    ImageDescription desc;
    // Fills desc as well, so the resolution written to the BMP file comes from the generated face.
    const lv::p2itest::PagePtr page = lv::p2itest::makeCarrierFace(layout, &desc);
    _P2IIMG view;
    ASSERT_EQ(0, LVIMG2P2IIMG(page.get(), &desc, &view));
    fs::create_directories(path.parent_path());
    ASSERT_EQ(1, BmpWrite(&view, path.c_str()));
}

TEST_F(ImageTestRun, CarrierSheetLevelJudgesAndUnitesPairsThroughThePlugIn)
{
    void* plugIn = lv::plat::openLibrary(LV_P2I_MODULE, lv::plat::kOpenNow | lv::plat::kOpenLocal);
    // An ASSERT, because the module handle is passed to both runs below; the loader's own message
    // tells why opening failed.
    ASSERT_NE(nullptr, plugIn) << lv::plat::lastLoaderError();
    _A3AttachInterfaceStruct table{};
    table.GetLocalPaperSizeParam = &recordPageSize;
    // A value the run should never send, so the 99 expected below proves that the function was
    // called.
    g_handedOver.pageSizeCode = 7;

    // The folds lie on opposite sides, which makes the two faces a matching pair.
    writeCarrierFace(m_in / "cs/f1.bmp", true);
    writeCarrierFace(m_in / "cs/f2.bmp", false);
    // The third image of the folder has no partner, which leads to the "Not File Open!" row.
    writeScan(m_in / "cs/f3.bmp");
    writeScan(m_in / "plain/p1.bmp");
    writeScan(m_in / "plain/p2.bmp");
    Dict sheet;
    sheet["PaperSize"] = 50;     // not a code: automatic
    sheet["Custom_Width"] = 40;  // too narrow: neither custom size is kept
    sheet["Custom_Height"] = 100;
    Dict extra;
    extra["CARRERSHEET"] = sheet;
    writeSettings(4, extra);
    // The exact comparison below leaves no room for this text, so the run has to empty the file
    // before it writes.
    writeText(m_out / "Carrer_Sheet.csv", "from an earlier run");
    run(plugIn, &table);

    // Without Carrer_Sheet_Proc the mode is 0, that is, images are taken in pairs. The paper size
    // 50 turns into 99, and the width of 40 discards the valid height of 100 along with itself.
    EXPECT_EQ(0u, g_handedOver.processMode);
    EXPECT_EQ(99u, g_handedOver.pageSizeCode);
    EXPECT_EQ(0.0, g_handedOver.customSizes[0].width);
    EXPECT_EQ(0.0, g_handedOver.customSizes[0].height);
    const std::string header = "\nNo.,File,JudgeResult,VLinePos,Speed,,ProcResult,Speed";
    // Images are taken two at a time. The first row of a pair carries the judgement and the
    // uniting; the second always says "Don't Process!", also when the first one failed, as in
    // plain. The headings name the input folder here, while the crop and thumbnail levels name the
    // output folder.
    EXPECT_EQ("\n\nFolder Name, " + (m_in / "cs").string() + header +
                  "\n0,f1.bmp,Success,1,0,,Success,0"
                  "\n1,f2.bmp,Don't Process!"
                  "\n2,f3.bmp,Not File Open!"
                  "\n\nFolder Name, " +
                  (m_in / "plain").string() + header +
                  "\n0,p1.bmp,Error : 0 : p2iunite_isCarrierSheetNewEx()"
                  "\n1,p2.bmp,Don't Process!",
              readText(m_out / "Carrer_Sheet.csv"));
    // The united image takes its name from the first file of the pair.
    EXPECT_TRUE(fs::is_regular_file(m_out / "cs/f1_r.bmp"));
    EXPECT_TRUE(fs::is_regular_file(m_out / "cs/stCropImg1.bmp"));
    EXPECT_TRUE(fs::is_regular_file(m_out / "cs/stCropImg2.bmp"));
    // A pair that is not judged to be a carrier sheet is not united, so no image is written for
    // it.
    EXPECT_FALSE(fs::exists(m_out / "plain/p1_r.bmp"));

    // single files: every image is judged alone
    sheet["Carrer_Sheet_Proc"] = 1;
    extra["CARRERSHEET"] = sheet;
    writeSettings(4, extra);
    // Leaves only the three images of cs, so the rows looked for below can come from no other
    // folder.
    fs::remove_all(m_in / "plain");
    run(plugIn, &table);
    EXPECT_EQ(1u, g_handedOver.processMode);
    const std::string single = readText(m_out / "Carrer_Sheet.csv");
    // In pair mode this row said "Don't Process!"; judged alone, the second face succeeds, and
    // f3.bmp now fails in the judgement instead of for want of a partner.
    EXPECT_NE(std::string::npos, single.find("\n1,f2.bmp,Success,")) << single;
    EXPECT_NE(std::string::npos,
              single.find("\n2,f3.bmp,Error : 0 : p2iunite_isCarrierSheetNewEx()"))
        << single;
    // Closed last, since both runs call into the module.
    EXPECT_EQ(0, lv::plat::closeLibrary(plugIn));
}

/// A BMP file of `rows` (top row first, each the row's bytes without padding), written
/// bottom-up for a positive height and top-down for a negative one, with `gap` bytes between
/// the headers and the rows and the compression field given.
void writeBmp(const fs::path& path, int bits, int width, const std::vector<std::string>& rows,
              bool topDown = false, int gap = 0, std::uint32_t compression = 0)
{
    const int height = static_cast<int>(rows.size());
    // BMP rows are padded to a multiple of four bytes. Three 8-bit pixels are 24 bits, (24 + 31) /
    // 32 * 4 = 4 bytes; 130 one-bit pixels give 161 / 32 * 4 = 20.
    const int stride = (bits * width + 31) / 32 * 4;
    std::string out;
    // BMP fields are little-endian; writing them byte by byte gives the same file on any host.
    const auto put16 = [&](std::uint32_t v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    };
    const auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    // The file header takes 14 bytes and the info header 40, so without a gap the rows start at
    // 54.
    const std::uint32_t offset = 54 + static_cast<std::uint32_t>(gap);
    out += "BM";
    put32(offset + static_cast<std::uint32_t>(stride * height));
    put32(0);
    put32(offset);
    put32(40);
    put32(static_cast<std::uint32_t>(width));
    // A negative height marks rows stored top-down; the cast keeps its bit pattern, so -2 is
    // written as FFFFFFFE.
    put32(static_cast<std::uint32_t>(topDown ? -height : height));
    put16(1);
    put16(static_cast<std::uint32_t>(bits));
    put32(compression);
    put32(static_cast<std::uint32_t>(stride * height));
    // Pixels per metre, across and then down: 3937 * 0.0254 is almost exactly 100 dpi.
    put32(3937);
    put32(3937);
    put32(0);
    put32(0);
    // Filled with a byte that the sample rows do not use, so a reader that ignores the row offset
    // returns visibly wrong pixels.
    out += std::string(static_cast<std::size_t>(gap), '\x5A');
    for (int r = 0; r < height; ++r) {
        // rows lists the top row first, and a positive height stores the bottom row first. With
        // two rows, r = 0 then writes rows[1].
        std::string row = rows[static_cast<std::size_t>(topDown ? r : height - 1 - r)];
        row.resize(static_cast<std::size_t>(stride), '\0');
        out += row;
    }
    writeText(path, out);
}

TEST(ImageTestFiles, BmpFilesAreReadTopDownIntoSixteenByteRows)
{
    lv::test::TempHome home;
    const fs::path dir = home.root();
    struct Case
    {
        const char* name;
        int bits;
        int width;
        std::vector<std::string> rows;
        bool topDown;
        int gap;
        // Rows are handed out padded to a multiple of 16 bytes: 3 pixel bytes take 16, while 18
        // and 17 take 32.
        int stride;  // of the rows handed out
    };
    const Case cases[] = {
        {"8 bits", 8, 3, {"\x01\x02\x03", "\x04\x05\x06"}, false, 0, 16},
        {"8 bits stored top-down", 8, 3, {"\x01\x02\x03", "\x04\x05\x06"}, true, 0, 16},
        {"24 bits with a palette gap",
         24,
         6,
         {std::string(18, '\x10'), std::string(18, '\x20')},
         false,
         8,
         32},
        {"1 bit, 130 wide",
         1,
         130,
         {std::string(17, '\xF0'), std::string(17, '\x0F')},
         false,
         0,
         32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / "page.bmp";
        writeBmp(file, c.bits, c.width, c.rows, c.topDown, c.gap);
        BmpFileHeader header;
        BmpInfoHeader info;
        std::uint8_t* extra = nullptr;
        std::uint8_t* pixels = nullptr;
        ASSERT_EQ(0, GetFileInfo(file, &header, &info, &extra, &pixels));
        // The letters "BM" read as a little-endian 16-bit number.
        EXPECT_EQ(0x4D42, header.bfType);
        EXPECT_EQ(54u + static_cast<std::uint32_t>(c.gap), header.bfOffBits);
        EXPECT_EQ(c.bits, info.biBitCount);
        EXPECT_EQ(c.width, info.biWidth);
        EXPECT_EQ(3937, info.biXPelsPerMeter);
        const auto rows = static_cast<std::uint32_t>(c.rows.size());
        // The size is that of the rows handed out, not the one stored in the file: the 8-bit case
        // has 4 * 2 = 8 bytes on disk and 16 * 2 = 32 here.
        EXPECT_EQ(static_cast<std::uint32_t>(c.stride) * rows, info.biSizeImage);
        // The bytes between the headers and the rows come back in a block of their own, which
        // stays null when there are none.
        EXPECT_EQ(c.gap == 0, extra == nullptr);
        for (std::uint32_t r = 0; r < rows; ++r) {
            // Only the real pixel bytes are compared, not the padding. Row 0 must be the top row
            // for both storage orders.
            const std::string& want = c.rows[r];
            EXPECT_EQ(want,
                      std::string(reinterpret_cast<const char*>(pixels) + std::size_t{r} * c.stride,
                                  want.size()))
                << "row " << r;
        }
        std::free(extra);
        std::free(pixels);
    }

    struct Bad
    {
        const char* name;
        std::string bytes;  // the file, or empty for none
    };
    std::string compressed;
    writeBmp(dir / "rle.bmp", 8, 3, {"\x01\x02\x03"}, false, 0, 1);
    compressed = readText(dir / "rle.bmp");
    writeBmp(dir / "good.bmp", 8, 3, {"\x01\x02\x03", "\x04\x05\x06"});
    const std::string good = readText(dir / "good.bmp");
    std::string notBmp = good;
    notBmp[0] = 'X';
    // The good file has 54 + 2 * 4 = 62 bytes. Without the last two it ends inside a row; cut to
    // 30 it ends inside the info header.
    const Bad bads[] = {
        {"missing", ""},
        {"not a BMP file", notBmp},
        {"compressed rows", compressed},
        {"shorter than its rows", good.substr(0, good.size() - 2)},
        {"headers only in part", good.substr(0, 30)},
    };
    for (const Bad& b : bads) {
        SCOPED_TRACE(b.name);
        const fs::path file = dir / "bad.bmp";
        // Removed for every case, so that "missing" really finds no file.
        fs::remove(file);
        if (!b.bytes.empty()) {
            writeText(file, b.bytes);
        }
        BmpFileHeader header;
        BmpInfoHeader info;
        // Neither pointer starts as null, so the checks below show that the failing call clears
        // both itself. The address is never read.
        std::uint8_t* extra = reinterpret_cast<std::uint8_t*>(1);
        std::uint8_t* pixels = reinterpret_cast<std::uint8_t*>(1);
        EXPECT_EQ(-1, GetFileInfo(file, &header, &info, &extra, &pixels));
        EXPECT_EQ(nullptr, extra);
        EXPECT_EQ(nullptr, pixels);
    }
}

TEST(ImageTestFiles, OlderOrientationImagesAreFoundAndReadAsGray)
{
    lv::test::TempHome home;
    // gray BMP files keep their pixels; colour ones are converted; 1-bit ones are refused
    const fs::path dir = home.root() / "images";
    fs::create_directories(dir);
    writeBmp(dir / "gray.bmp", 8, 3, {"\x01\x02\x03", "\x04\x05\x06"});
    // The length is given because the text starts with zero bytes, at which a plain literal would
    // end. The two pixels are 00 00 FF and white.
    writeBmp(dir / "colour.BMP", 24, 2, {std::string("\x00\x00\xFF\xFF\xFF\xFF", 6)});
    writeBmp(dir / "mono.bmp", 1, 8, {"\xF0"});
    _P2IIMG view;
    ASSERT_EQ(0, getP2IIMGFromBMP(dir / "gray.bmp", &view));
    EXPECT_EQ(8, view.depth);
    EXPECT_EQ(16, view.rowBytes);
    // This loader leaves the resolution at 0, whereas getGrayP2IIMGFromBMP below returns the
    // file's 100.
    EXPECT_EQ(0, view.xRes);
    // endX and endY name the last column and row, so they are one less than the width of 3 and the
    // height of 2.
    EXPECT_EQ(2, view.endX);
    EXPECT_EQ(1, view.endY);
    EXPECT_EQ(1, view.data[0]);
    // The second row starts one row length on, at byte 16.
    EXPECT_EQ(4, view.data[16]);
    std::free(view.data);
    ASSERT_EQ(0, getP2IIMGFromBMP(dir / "colour.BMP", &view));
    EXPECT_EQ(8, view.depth);
    EXPECT_EQ(2, view.width);
    // 29 * 255 = 7395, and shifted right by 8 that is 28. The three weights add up to 256, so the
    // white pixel next to it stays 255.
    EXPECT_EQ((77 * 0 + 150 * 0 + 29 * 255) >> 8, view.data[0]);  // first byte read as red
    EXPECT_EQ(255, view.data[1]);
    std::free(view.data);
    EXPECT_EQ(-1, getP2IIMGFromBMP(dir / "mono.bmp", &view));
    EXPECT_EQ(nullptr, view.data);

    // the same files through the page reader (a gray file with its palette): rows of 4
    // bytes, the file's resolution
    std::uint8_t grayPixels[8] = {1, 2, 3, 0, 4, 5, 6, 0};
    _P2IIMG grayPage;
    grayPage.data = grayPixels;
    grayPage.depth = 8;
    grayPage.width = 3;
    grayPage.height = 2;
    grayPage.rowBytes = 4;
    grayPage.size = 8;
    grayPage.xRes = grayPage.yRes = 100;
    grayPage.endX = 2;
    grayPage.endY = 1;
    // Kept outside dir, so it does not turn up in the folder listing checked further down.
    const fs::path grayFile = home.root() / "gray8.bmp";
    // BmpWrite reports success with 1, unlike the loaders, which return 0.
    ASSERT_EQ(1, BmpWrite(&grayPage, grayFile.c_str()));
    struct GrayCase
    {
        const char* file;
        std::int32_t result;
        int width;
        // Checks the end of the row as well as its start: the third gray pixel is 3, and the
        // second colour pixel is white.
        int lastPixel;  // of the first row
    };
    const GrayCase grayCases[] = {
        {"../gray8.bmp", 0, 3, 3},
        {"colour.BMP", 0, 2, 255},
        {"mono.bmp", -1, 0, 0},
    };
    for (const GrayCase& c : grayCases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(c.result, getGrayP2IIMGFromBMP(dir / c.file, &view));
        if (c.result != 0) {
            EXPECT_EQ(nullptr, view.data);
            continue;
        }
        EXPECT_EQ(8, view.depth);
        EXPECT_EQ(c.width, view.width);
        // Widths of 3 and of 2 both round up to 4 bytes.
        EXPECT_EQ(4, view.rowBytes);
        EXPECT_EQ(100, view.xRes);
        EXPECT_EQ(100, view.yRes);
        EXPECT_EQ(c.lastPixel, view.data[c.width - 1]);
        ImageDescription desc;
        getImageDesHandle(&desc, &view);
        EXPECT_EQ(100, desc.hRes);
        EXPECT_EQ(100, desc.vRes);
        std::free(view.data);
    }

    // the image list of TestMuki.plist: a folder's files of the mode, or one file
    writeText(dir / "notes.txt", "x");
    // A folder whose name ends in .bmp; the list must hold files only.
    fs::create_directories(dir / "folder.bmp");
    std::vector<fs::path> list;
    char path[260];
    EXPECT_EQ(-1, getImagePath(&list, path, sizeof path));  // no settings: no path
    fs::create_directories(lv::paths::preferencesDir());
    const fs::path settings = lv::paths::preferencesDir() / "TestMuki.plist";
    // A null mode leaves FileMode out of the file altogether, which is how the default mode gets
    // tested.
    const auto write = [&](const std::string& input, const char* mode) {
        Dict log;
        log["InputImagePath"] = input;
        if (mode != nullptr) {
            log["FileMode"] = mode;
        }
        Dict root;
        root["LOG"] = log;
        ASSERT_EQ(0, lv::plist::writeFile(settings, Value(root)));
    };
    write(dir.string(), "bmp");
    ASSERT_EQ(0, getImagePath(&list, path, sizeof path));
    EXPECT_EQ(dir.string(), std::string(path));
    // The list is sorted, "colour.BMP" matches the mode "bmp" without regard to case, and
    // notes.txt and folder.bmp are left out. mono.bmp is listed although the loaders refuse it, so
    // the choice goes by name and not by content.
    EXPECT_EQ((std::vector<fs::path>{dir / "colour.BMP", dir / "gray.bmp", dir / "mono.bmp"}),
              list);
    write(dir.string(), nullptr);  // jpg by default: none here
    ASSERT_EQ(0, getImagePath(&list, path, sizeof path));
    // The same vector held three paths after the call before, so it must be emptied even when
    // nothing matches.
    EXPECT_TRUE(list.empty());
    write((dir / "gray.bmp").string(), "BMP");
    ASSERT_EQ(0, getImagePath(&list, path, sizeof path));
    EXPECT_EQ((std::vector<fs::path>{dir / "gray.bmp"}), list);
    write("", "bmp");
    EXPECT_EQ(-1, getImagePath(&list, path, sizeof path));
}

}  // namespace
