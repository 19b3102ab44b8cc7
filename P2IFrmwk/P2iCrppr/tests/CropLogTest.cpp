// The crop engine's log: settings, folder, document cycle, record columns and dumps.
#include "lvcrop/CropLog.h"

#include "CropTestUtil.h"

#include "lvtest/ManualClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lv::croptest::CropFixture;
using lv::croptest::OwnedImage;

// Reads in binary so that sizes and line ends are compared byte for byte. A file that cannot be
// opened gives an empty string.
std::string readText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test a log folder of its own and a clock that moves only when told to, so the elapsed
// times in the log are exact numbers.
class CropLog : public CropFixture
{
protected:
    // Logging on at `mode` with the folder under the test's temporary root.
    void setLog(int mode, int max)
    {
        host().values["test/COMMON/LogMode"] = std::to_string(mode);
        host().values["test/COMMON/LogMax"] = std::to_string(max);
        host().values["test/COMMON/OutFilePath"] = tempDir().string();
    }
    fs::path logFolder() const { return tempDir() / "IPLog"; }
    std::string logText() const { return readText(logFolder() / "P2iCrppr.log"); }
    // Declared before m_scoped, which refers to it: members are destroyed in reverse order, so the
    // clock outlives its user.
    lv::test::ManualClock m_clock;
    lv::test::ScopedClock m_scoped{m_clock};
};

TEST_F(CropLog, WithoutSettingsLoggingIsOffAndTheDetectionSwitchesAreOn)
{
    lv::crop::setCropHost(nullptr);
    // Cleared first, so the ones found below must have been written by LogModeInit.
    g_DoGetDoc2 = g_DoModLine = g_DoYokosuji = 0;
    ASSERT_EQ(1, LogModeInit());
    EXPECT_EQ(0, g_iLogMode);
    EXPECT_EQ(1, g_iLogMax);
    EXPECT_EQ(1, g_DoGetDoc2);
    EXPECT_EQ(1, g_DoModLine);
    EXPECT_EQ(1, g_DoYokosuji);
    EXPECT_EQ("/IPLog/IPLog/", g_szLogPath);
}

TEST_F(CropLog, FolderIsMadeOneLevelDeepOrLoggingStaysOff)
{
    struct Case
    {
        const char* name;
        std::string setting;
        int result;
        const char* folder;  // expected, relative to the temporary root; "" none
    };
    const std::string root = tempDir().string();
    const Case cases[] = {
        {"existing_parent", root, 1, "IPLog"},
        {"trailing_slash_kept", root + "/", 1, "IPLog"},
        {"missing_parent", root + "/no/such", 0, ""},
        {"relative", "relative/dir", 0, ""},
        {"too_long", "/" + std::string(240, 'x'), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setLog(1, 3);
        // Replaces the path that setLog has just stored, while mode and maximum stay valid. A
        // failure can then come only from the path.
        host().values["test/COMMON/OutFilePath"] = c.setting;
        EXPECT_EQ(c.result, LogModeInit());
        EXPECT_EQ(c.result == 1 ? 1 : 0, g_iLogMode);
        if (c.result == 1) {
            EXPECT_TRUE(fs::is_directory(tempDir() / c.folder));
            // With or without a trailing slash in the setting, the stored path has exactly one
            // slash before the folder name.
            EXPECT_EQ(root + "/IPLog/", g_szLogPath);
        }
    }
}

TEST_F(CropLog, DocumentsCycleOverLogMaxAcrossPages)
{
    setLog(1, 3);
    std::vector<int> numbers;
    for (int doc = 0; doc < 5; ++doc) {
        ASSERT_EQ(1, LogModeInit());  // once per page, as the page entry does
        _P2IGDPINFO info;
        // The model number marks each document, so the text shows which ones are still in the log.
        info.scannerModel = doc;
        ASSERT_EQ(1, GetDocPos_LogInput(nullptr, &info, nullptr, nullptr));
        numbers.push_back(g_iLogCount);
    }
    // LogModeInit runs before every document and must not reset the count, or each number would be
    // 1.
    EXPECT_EQ((std::vector<int>{1, 2, 3, 1, 2}), numbers);
    const std::string text = logText();
    EXPECT_NE(std::string::npos, text.find("FILE No.1 ="));
    EXPECT_NE(std::string::npos, text.find("(In)Scanner Model      : 3\n"));
    EXPECT_NE(std::string::npos, text.find("(In)Scanner Model      : 4\n"));
    // Going back to No.1 starts the text anew. Only documents 3 and 4 remain, as No.1 and No.2,
    // and the earlier No.3 with model 2 is gone.
    EXPECT_EQ(std::string::npos, text.find("FILE No.3"));
    EXPECT_EQ(std::string::npos, text.find("(In)Scanner Model      : 2\n"));
}

TEST_F(CropLog, NoTextBlocksWhenLogMaxIsOutOfRange)
{
    // One value below and one above the accepted range. The calls still report success; they just
    // write nothing.
    for (int max : {0, 101}) {
        setLog(1, max);
        ASSERT_EQ(1, LogModeInit());
        EXPECT_EQ(1, GetDocPos_LogInput(nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(1, CropFree_LogInput());
        EXPECT_FALSE(fs::exists(logFolder() / "P2iCrppr.log")) << max;
    }
}

TEST_F(CropLog, BlocksAndRecordsHaveTheirExactColumns)
{
    setLog(3, 5);
    ASSERT_EQ(1, LogModeInit());
    _P2IGDPINFO info;
    info.sensorPosX = 118.4;
    info.sensorPosY = 6.3;
    info.gammaInfo = 1;
    _P2IDOCPOS pos;
    pos.skew = -1.25;
    pos.point[0] = {10, -20};
    pos.point[1] = {12345, -6};
    ASSERT_EQ(1, GetDocPos_LogInput(nullptr, &info, nullptr, &pos));
    // The first timed record, so its elapsed column shows 0.
    ASSERT_EQ(1, LogWrite(kLogTimeStart, "P2iCrppr_core", 42, "GetMiniImg START"));
    m_clock.advance(std::chrono::microseconds(1500));
    // Reports the 1500 microseconds that have passed since the start record.
    ASSERT_EQ(1, LogWrite(kLogTimeEnd, "P2iCrppr_core", 57, "GetMiniImg END"));
    // Tags are padded to 13 characters. This one has 17 and must run on into the module name
    // without being cut. It is not an end tag, so its time column is 0.
    ASSERT_EQ(1, LogWrite("[A_VERY_LONG_TAG]", "P2iCrppr_sub", 7, "x"));
    m_clock.advance(std::chrono::microseconds(500));
    // The process time counts from GetDocPos_LogInput, so it covers both advances: 1500 + 500 =
    // 2000.
    ASSERT_EQ(1, GetDocPos_LogResult(-4, &pos));
    _P2ICRPINFO crop;
    crop.mode = 3;
    ASSERT_EQ(1, CropImg_LogInput(nullptr, &crop, nullptr));
    // The clock has not moved since CropImg_LogInput, so this block's own time is 0 and does not
    // carry on from the 2000 above.
    ASSERT_EQ(1, CropImg_LogResult(0, nullptr));
    ASSERT_EQ(1, CropFree_LogInput());
    const std::string want =
        "========================== FILE No.1 ==========================\n"
        "[P2iGetDocPos]\n"
        "(In)Sensor Position(X) : 118.400000\n"
        "(In)Sensor Position(Y) : 6.300000\n"
        "(In)Gamma Info         : 1\n"
        "(In)e-Scan Mode        : 0\n"
        "(In)Scanner Model      : 0\n"
        "(In)Scan Side          : 0\n"
        "\n"
        "[TIME_S]     P2iCrppr_core\t    42         0\tGetMiniImg START\n"
        "[TIME_E]     P2iCrppr_core\t    57      1500\tGetMiniImg END\n"
        "[A_VERY_LONG_TAG]P2iCrppr_sub\t     7         0\tx\n"
        "\n"
        "(Out)Return Code       : -4\n"
        "(Out)Crop Skew         : -1.250000\n"
        "(Out)Crop Point0       : (   10,   -20)\n"
        "(Out)Crop Point1       : ( 12345,    -6)\n"  // the blank of a positive number
        "(Out)Crop Point2       : (    0,     0)\n"
        "(Out)Crop Point3       : (    0,     0)\n"
        "(Out)Process Time      : 2000\n"
        "\n"
        "[P2iCropping]\n"
        "(In)Crop Mode          : 3\n"
        "(In)Crop Skew          : 0.000000\n"
        "(In)Crop Point0        : (    0,     0)\n"
        "(In)Crop Point1        : (    0,     0)\n"
        "(In)Crop Point2        : (    0,     0)\n"
        "(In)Crop Point3        : (    0,     0)\n"
        "\n"
        "\n"
        "(Out)Return Code       : 0\n"
        "(Out)Process Time      : 0\n"
        "\n"
        "[P2iFreeCroppedImg]\n"
        "\n";
    // The whole text is compared at once, so a change in any column width or blank line shows up.
    EXPECT_EQ(want, logText());
}

TEST_F(CropLog, DumpsFollowTheLevel)
{
    OwnedImage page(5, 3, 8, 100);
    // Level 1 writes text only, level 2 adds the page given to the position search, and level 4
    // adds the input and result of the cut.
    for (int level : {1, 2, 4}) {
        SCOPED_TRACE(level);
        // Removes the files of the previous level, which would otherwise satisfy or spoil the
        // checks below. LogModeInit then makes the folder again.
        fs::remove_all(logFolder());
        setLog(level, 3);
        ASSERT_EQ(1, LogModeInit());
        ASSERT_EQ(1, GetDocPos_LogInput(&page.img, nullptr, nullptr, nullptr));
        ASSERT_EQ(1, CropImg_LogInput(&page.img, nullptr, nullptr));
        ASSERT_EQ(1, CropImg_LogResult(0, &page.img));
        char name[32];
        std::snprintf(name, sizeof name, "P2iCrpprPos%03d.raw", g_iLogCount);
        EXPECT_EQ(level >= 2, fs::exists(logFolder() / name));
        EXPECT_EQ(level >= 4, fs::exists(logFolder() / "03_P2iCrpprCut.raw"));
        EXPECT_EQ(level >= 4, fs::exists(logFolder() / "03_P2iCrpprResult.raw"));
    }
}

TEST_F(CropLog, BmpWriteRowsAndPaletteAndReadBack)
{
    struct Case
    {
        int depth;
        std::size_t size;  // 54 + palette + rows
        int bitsPerPixel;
    };
    // 54 is the 14-byte file header plus the 40-byte info header, and a palette takes 4 bytes per
    // entry. Rows are padded to 4 bytes: 5 pixels of 24 bits are 15 bytes, stored as 16. A 32-bit
    // image is written as 24-bit and so has the same size.
    const Case cases[] = {
        {1, 54 + 8 + 3 * 4, 1},
        {8, 54 + 1024 + 3 * 8, 8},
        {24, 54 + 3 * 16, 24},
        {32, 54 + 3 * 16, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        OwnedImage img(5, 3, c.depth, 300);
        img.img.data[0] = 0x11;
        img.img.data[1] = 0x22;
        img.img.data[2] = 0x33;
        img.img.data[3] = 0x44;
        const fs::path p = tempDir() / "dump.bmp";
        ASSERT_EQ(1, BmpWrite(&img.img, p.c_str()));
        const std::string b = readText(p);
        ASSERT_EQ(c.size, b.size());
        EXPECT_EQ(c.bitsPerPixel, static_cast<unsigned char>(b[28]));
        // The resolution is stored in pixels per metre: 300 / 0.0254 = 11811.
        EXPECT_EQ(11811,
                  static_cast<unsigned char>(b[38]) | (static_cast<unsigned char>(b[39]) << 8));
        // A BMP stores its rows bottom up, so the last row in the file is the top row of the
        // image. A third of the pixel bytes is one row; at depth 24 that is 48 / 3 = 16, so the
        // row starts at 102 - 16 = 86.
        const std::size_t lastRow = b.size() - (b.size() - 54 -
                                                (c.depth == 1   ? 8
                                                 : c.depth == 8 ? 1024
                                                                : 0)) /
                                                   3;
        if (c.depth == 1) {
            EXPECT_EQ(255, static_cast<unsigned char>(b[54]));  // entry 0 white
            EXPECT_EQ(0, static_cast<unsigned char>(b[58]));    // entry 1 black
            EXPECT_EQ(0x11, static_cast<unsigned char>(b[lastRow]));
        } else if (c.depth == 24) {
            EXPECT_EQ(0x33, static_cast<unsigned char>(b[lastRow]));  // B, G, R
        } else if (c.depth == 32) {
            EXPECT_EQ(0x44, static_cast<unsigned char>(b[lastRow]));  // x, R, G, B -> B, G, R
            EXPECT_EQ(0x22, static_cast<unsigned char>(b[lastRow + 2]));
        }
        // The 32-bit image comes back as 24-bit, so its bytes cannot be compared directly.
        if (c.depth != 32) {
            _P2IIMG back;
            ASSERT_EQ(1, BmpRead(&back, p.c_str()));
            // BmpRead allocates the pixels and leaves them to the caller to free.
            std::unique_ptr<std::uint8_t[]> owned(back.data);
            EXPECT_EQ(300, back.xRes);
            EXPECT_EQ(5, back.width);
            EXPECT_EQ(3, back.height);
            for (int y = 0; y < 3; ++y) {
                // Only bytes that hold pixels are compared, not the row padding. Five 1-bit pixels
                // fit in one byte.
                const int n = c.depth == 1 ? 1 : 5 * c.depth / 8;
                EXPECT_EQ(0, std::memcmp(back.data + y * back.rowBytes, img.px(0, y), n)) << y;
            }
        }
    }
    // Depth 16 is refused only after the file has been opened, which leaves an empty file behind.
    OwnedImage odd(5, 3, 16, 300);
    const fs::path p = tempDir() / "odd.bmp";
    EXPECT_EQ(0, BmpWrite(&odd.img, p.c_str()));
    EXPECT_TRUE(fs::exists(p));
    EXPECT_EQ(0u, fs::file_size(p));
    _P2IIMG none;
    // Starts with the right two letters but is too short for the headers.
    std::ofstream(tempDir() / "bad.bmp") << "BMnot really";
    EXPECT_EQ(0, BmpRead(&none, (tempDir() / "bad.bmp").c_str()));
}

TEST_F(CropLog, AnnotatedDumpsMarkLinesCornersAndEdgePoints)
{
    setLog(4, 3);
    ASSERT_EQ(1, LogModeInit());
    OwnedImage page(20, 16, 8, 100);
    _STRTLINE lines[2];
    lines[0].isVertical = 1;
    lines[0].xVertical = 5.7;
    lines[1].a = 0;
    lines[1].b = -8;
    // Corners use the upward frame, so (10, -4) is row 4. Two of them lie on the rim of the 20 x
    // 16 page, where some of the neighbours to be marked fall outside it.
    const tagPOINT corners[4] = {{10, -4}, {0, 0}, {19, -15}, {3, -3}};
    // Edge points hold column and row directly, unlike the corners above, so this one is on row
    // 12.
    EdgeList second = {{12, 12, kSideTop, 0}};
    ASSERT_EQ(1, LogImageLine(&page.img, lines, 2, "lines.bmp"));
    ASSERT_EQ(1, LogImagePoint(&page.img, corners, "points.bmp"));
    ASSERT_EQ(1, LogImageEdge(&page.img, nullptr, &second, nullptr, nullptr, "edges.bmp"));
    // Reads one pixel back as 0xRRGGBB. Three bytes per pixel are right even though the page is
    // 8-bit, because the annotated dumps are written in colour.
    auto rgbAt = [&](const char* name, int x, int y) {
        _P2IIMG img;
        EXPECT_EQ(1, BmpRead(&img, (logFolder() / name).c_str()));
        std::unique_ptr<std::uint8_t[]> owned(img.data);
        const std::uint8_t* p = img.data + y * img.rowBytes + 3 * x;
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    EXPECT_EQ(0xff0000, rgbAt("lines.bmp", 5, 3));   // column trunc(5.7)
    EXPECT_EQ(0, rgbAt("lines.bmp", 5, 0));          // rows 1 .. height - 2 only
    EXPECT_EQ(0xff0000, rgbAt("lines.bmp", 12, 8));  // row trunc(-b)
    EXPECT_EQ(0xff0000, rgbAt("points.bmp", 10, 3));
    EXPECT_EQ(0, rgbAt("points.bmp", 10, 4));  // the corner itself stays
    EXPECT_EQ(0xff0000, rgbAt("points.bmp", 11, 4));
    // Points passed as the second list are marked in green, on the neighbours above and to the
    // right.
    EXPECT_EQ(0x00ff00, rgbAt("edges.bmp", 12, 11));
    EXPECT_EQ(0x00ff00, rgbAt("edges.bmp", 13, 12));
}

}  // namespace
