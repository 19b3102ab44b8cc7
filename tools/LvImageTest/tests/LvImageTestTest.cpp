// LvImageTest as its own process over generated scans: the per-file report and the test
// mode's run over a folder given directly.
#include "lvcore/LVIMG.h"
#include "lvcrop/CropLog.h"
#include "lvcroptest/ScannedPageGen.h"
#include "lvorienttest/TextPage.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

// A status of -1 means that the shell could not be started or did not exit normally; otherwise it
// is the exit status of the command.
struct ToolRun
{
    int status = -1;
    std::string out;
};

/// Runs the program with the arguments (quoted for the shell); its standard output.
ToolRun runTool(const std::string& args)
{
    ToolRun r;
    // The shell splits the arguments, so callers put paths in single quotes. Standard error is not
    // captured and goes wherever the test's own goes.
    std::FILE* p = ::popen((std::string("'") + LV_IMAGETEST_BIN + "' " + args).c_str(), "r");
    if (p == nullptr) {
        return r;
    }
    char buffer[512];
    // Longer lines arrive in pieces of up to 511 characters and are joined again here. Reading to
    // the end before closing also keeps the tool from writing into a closed pipe.
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) {
        r.out += buffer;
    }
    // pclose waits for the command and returns a wait status, not the exit status, hence the
    // macros below.
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

/// A scanned document (or, without one, the bare backing) as a BMP file at 150 dpi.
void writeScan(const fs::path& path, double skew, bool document, int depth = 32)
{
    lv::croptest::ScanSpec layout;
    layout.docWidthMm = 120;
    layout.docHeightMm = 160;
    layout.pageWidthMm = 150;
    layout.centreXmm = 75;
    layout.dpi = 150;
    layout.depth = depth;
    layout.skewDegrees = skew;
    layout.document = document;
    layout.sensorXmm = 118.4;
    const lv::croptest::ScannedPage scan = lv::croptest::makeScannedPage(layout);
    _P2IIMG view;
    // The view borrows the pixels, so scan has to stay alive until BmpWrite returns. The
    // const_cast is needed because the view's pointer is not const.
    view.data = const_cast<std::uint8_t*>(scan.pixels.data());
    view.depth = scan.depth;
    view.width = scan.width;
    view.height = scan.height;
    view.rowBytes = scan.rowBytes;
    view.xRes = view.yRes = scan.dpi;
    fs::create_directories(path.parent_path());
    // BmpWrite answers 1 for success here, unlike the property list calls in these tests, which
    // answer 0.
    ASSERT_EQ(1, BmpWrite(&view, path.c_str()));
}

TEST(LvImageTest, ReportsCutBoxSkewJudgementsAndTimeForEveryScanInTheFolder)
{
    lv::test::TempHome home;
    const fs::path in = home.root() / "scans";
    // The names fix the order of the report, which is sorted by path: a_tilted, b_gray, then the
    // file in the folder below. The text file must give no line at all.
    writeScan(in / "a_tilted.bmp", 3.0, true);
    writeScan(in / "b_gray.bmp", -1.5, true, 8);
    writeScan(in / "more/c_straight.bmp", 0.0, true);
    std::ofstream(in / "notes.txt") << "not a scan";

    const ToolRun r = runTool("'" + in.string() + "'");
    ASSERT_EQ(0, r.status) << r.out;
    const std::string number = "-?[0-9]+";
    const std::string corner = "\\(" + number + "," + number + "\\)";
    // Builds the pattern of one report line. The corner positions, the page size and the time are
    // matched by form alone; the skew and the colour are given by the caller.
    auto line = [&](const std::string& file, const std::string& skew, const std::string& colour) {
        return (in / file).string() + "  box " + corner + " " + corner + " " + corner + " " +
               corner + "  size [0-9]+x[0-9]+  skew " + skew + "  colour " + colour +
               "  blank no  [0-9]+\\.[0-9] ms\n";
    };
    // The skew may be off by about a tenth of a degree: 2.900 to 3.099 for the 3 degree page,
    // -1.400 to -1.599 for the gray one, and less than 0.1 either way for the straight one. The
    // gray page must report 8, since the tool judges colour on 32-bit pages and otherwise goes by
    // the depth.
    const std::string expected = line("a_tilted.bmp", "(3\\.0[0-9]{2}|2\\.9[0-9]{2})", "(1|8|32)") +
                                 line("b_gray.bmp", "-1\\.[45][0-9]{2}", "8") +
                                 line("more/c_straight.bmp", "-?0\\.0[0-9]{2}", "(1|8|32)");
    // regex_match has to cover the whole output, so an extra, missing or reordered line fails as
    // well.
    EXPECT_TRUE(std::regex_match(r.out, std::regex(expected))) << r.out;
}

TEST(LvImageTest, RunsTheTestModeOverTheGivenFolderAndRefusesBadArguments)
{
    lv::test::TempHome home;
    const fs::path in = home.root() / "scans";
    const fs::path out = home.root() / "results";
    writeScan(in / "p1.bmp", 1.0, true);
    writeScan(in / "p2.bmp", 0.0, true);

    // The output folder does not exist yet; the tool creates it.
    const ToolRun r = runTool("--level 5 --out '" + out.string() + "' '" + in.string() + "'");
    ASSERT_EQ(0, r.status) << r.out;
    std::ifstream csv(out / "MakeThumbnail.csv");
    std::stringstream text;
    text << csv.rdbuf();
    // Rows count from 0 and the last one ends without a newline. The speed varies from run to run,
    // so any digits will do.
    EXPECT_TRUE(std::regex_match(text.str(),
                                 std::regex("Folder Name, " + (out / "scans").string() +
                                            "\nNo\\.,File,Result,Speed\n0,p1\\.bmp,\u25CB,[0-9]+"
                                            "\n1,p2\\.bmp,\u25CB,[0-9]+")))
        << text.str();
    // The scanned folder's name is repeated below the output folder, and the image gets _r added
    // to its name.
    EXPECT_TRUE(fs::is_regular_file(out / "scans/p1_r.bmp"));

    EXPECT_EQ(1, runTool("").status);
    // The level is refused while the arguments are parsed, so the folders x and y are never looked
    // at or created.
    EXPECT_EQ(1, runTool("--level 9 --out x y").status);
    EXPECT_EQ(1, runTool("--level 3 '" + in.string() + "'").status);  // no output folder
    // The arguments are well formed here, so the unusable folder gives 2 and not the usage status
    // 1.
    EXPECT_EQ(2, runTool("'" + (home.root() / "missing").string() + "'").status);
    // Both folders are usable, which leaves the settings file as the reason for the 2: it exists,
    // but a BMP is no property list.
    EXPECT_EQ(2, runTool("--settings '" + (in / "p1.bmp").string() + "' --out '" + out.string() +
                         "' '" + in.string() + "'")
                     .status);
}

/// An English typed A4 page at 300 dpi, upright, as an 8-bit BMP file.
void writeTextPage(const fs::path& path)
{
    lv::orienttest::TextPageSpec layout;
    layout.font = lv::orienttest::serifFont();
    // Two texts alternate, 12 lines of each, and every pair reads on as one sentence.
    for (int i = 0; i < 24; ++i) {
        layout.lines.push_back(lv::orienttest::utf32(
            i % 2 ? "keeper of the old lighthouse gathers driftwood along the shore."
                  : "The quick brown fox jumps over the lazy dog while the patient"));
    }
    const lv::orienttest::GrayPage page = lv::orienttest::renderTextPage(layout);
    _P2IIMG view;
    // As in writeScan, the pixels are borrowed, so page must outlive the write.
    view.data = const_cast<std::uint8_t*>(page.pixels.data());
    view.depth = 8;
    view.width = page.width;
    view.height = page.height;
    view.rowBytes = page.bpl;
    view.xRes = view.yRes = page.dpi;
    fs::create_directories(path.parent_path());
    ASSERT_EQ(1, BmpWrite(&view, path.c_str()));
}

// A missing file reads as empty text, which then fails the pattern it is compared with instead of
// ending the test early.
std::string readText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LvImageTest, TheNamedSettingsFileGivesTheOrientationAndCropSwitches)
{
    lv::test::TempHome home;
    const fs::path in = home.root() / "pages";
    const fs::path out = home.root() / "results";
    writeTextPage(in / "upright.bmp");
    const fs::path cropLog = home.root() / "crop log";
    fs::create_directories(cropLog);  // the engine makes only its own "IPLog" inside
    using lv::plist::Dict;
    using lv::plist::Value;
    // One file serves both runs below: the LOG section is for the orientation test and the COMMON
    // section for the crop engine. It holds no LEVEL, so --level alone picks the test.
    const fs::path file = home.root() / "tuning.plist";
    ASSERT_EQ(
        0, lv::plist::writeFile(
               file, Value(Dict{
                         {"LOG", Value(Dict{{"FileMode", Value("bmp")}, {"ImageDpi", Value(300)}})},
                         {"COMMON", Value(Dict{{"LogMode", Value(1)},
                                               {"OutFilePath", Value(cropLog.string())}})}})));
    // The orientation result is read from the user's desktop folder, not from --out. The path is
    // worked out in this process while the tool runs in another, so both have to resolve the same
    // home.
    const fs::path muki = lv::paths::userDir(lv::paths::UserDir::Desktop) / "Muki.txt";
    fs::create_directories(muki.parent_path());

    // the orientation test reads the pages as the file's LOG keys say (the default, JPEG,
    // cannot read them, and the run would end without a line)
    ToolRun r = runTool("--level 1 --settings '" + file.string() + "' --out '" + out.string() +
                        "' '" + in.string() + "'");
    ASSERT_EQ(0, r.status) << r.out;
    EXPECT_TRUE(std::regex_match(readText(muki), std::regex("upright\\.bmp, +-?[0-9]+, +[0-9]+\n")))
        << readText(muki);

    // the crop engine's log is switched on by the file's COMMON section
    r = runTool("--level 3 --settings '" + file.string() + "' --out '" + out.string() + "' '" +
                in.string() + "'");
    ASSERT_EQ(0, r.status) << r.out;
    // The folder was empty before the runs, so IPLog inside it shows that OutFilePath from the
    // named file reached the engine.
    EXPECT_TRUE(fs::is_directory(cropLog / "IPLog"));
}

}  // namespace
