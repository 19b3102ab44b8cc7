/*
 * Checks how numbers are read from the preferences and how the log modes decide which files
 * appear. A test writes a property list into the preferences folder, calls the code under test and
 * looks at the answer, the log text or the files on disk. The flat domain file is picked up by the
 * next read, while the image test file is followed by a call of LogModeInit. The log switches are
 * globals shared by the whole process, so the fixture sets them back to 0 after a test.
 */
#include "CarrierSheetPage.h"

#include "lvp2i/A3Attach.h"
#include "lvp2i/UniteLog.h"
#include "lvp2i/UniteSettings.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace lv::p2i;
using lv::p2itest::CarrierSheetSpec;
using lv::p2itest::makeCarrierSheet;
using lv::p2itest::PagePtr;
using lv::plist::Dict;
using lv::plist::Value;

// A file that cannot be opened gives an empty string and no error, so a missing log shows up as a
// failed search for its text.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SettingsLogTest : public ::testing::Test
{
protected:
    void SetUp() override { fs::create_directories(lv::paths::preferencesDir()); }
    void TearDown() override
    {
        g_uniteLogMode = 0;
        g_iLogMode = 0;
        g_iLogCount = 0;
    }
    static void write(const char* file, Dict values)
    {
        ASSERT_EQ(
            0, lv::plist::writeFile(lv::paths::preferencesDir() / file, Value(std::move(values))));
    }
    static void setDomain(Dict values) { write("jp.co.orv.Lumivane.P2IPAIRSET.plist", values); }

    lv::test::TempHome m_home;
};

TEST_F(SettingsLogTest, DomainNumbersAreReadAgainOnlyAfterTheFileChanged)
{
    EXPECT_EQ(kAbsent, getP2IPAIRSET_INIParam("P2IPAIRSET", "Process Mode"));
    // Three kinds of value: the integer comes back as it is, the string makes the reader fall back
    // to the caller's default, and 3.7 loses its fraction and becomes 3.
    setDomain({{"Process Mode", 2}, {"ICS_SIKII", "96"}, {"MARGIN", 3.7}});
    EXPECT_EQ(2, getP2IPAIRSET_INIParam("P2IPAIRSET", "Process Mode"));
    EXPECT_EQ(2, getPrivateProfileInt_UNITE("ANY SECTION", "Process Mode", 9)) << "flat domain";
    EXPECT_EQ(128, getPrivateProfileInt_UNITE("P2IUNITE_CARRIER_SHEET", "ICS_SIKII", 128))
        << "a string is not a number";
    EXPECT_EQ(3, getPrivateProfileInt_UNITE("CS_MARGIN", "MARGIN", 0));
    // The key exists with the value 2, yet without a section name the caller's default is
    // returned.
    EXPECT_EQ(5, getPrivateProfileInt_UNITE(nullptr, "Process Mode", 5));
    setDomain({{"Process Mode", 3}});  // same size, a new file
    EXPECT_EQ(3, getP2IPAIRSET_INIParam("P2IPAIRSET", "Process Mode"));
    // a file that cannot be read is no empty domain: the values last read stay
    std::ofstream(lv::paths::preferencesDir() / "jp.co.orv.Lumivane.P2IPAIRSET.plist")
        << "<plist><array/></plist>";
    // The stream above was a temporary, so the file is already written and closed when this read
    // happens.
    EXPECT_EQ(3, getP2IPAIRSET_INIParam("P2IPAIRSET", "Process Mode"));
    // A removed file does empty the domain, unlike one that cannot be parsed.
    fs::remove(lv::paths::preferencesDir() / "jp.co.orv.Lumivane.P2IPAIRSET.plist");
    EXPECT_EQ(kAbsent, getP2IPAIRSET_INIParam("P2IPAIRSET", "Process Mode"));
}

TEST_F(SettingsLogTest, LogModesWriteTheRecognitionLinesAndStepImages)
{
    ImageDescription desc;
    PagePtr page = makeCarrierSheet(CarrierSheetSpec{.dpi = 150}, &desc);
    const fs::path folder = uniteLogFolder();
    // The modes rise on purpose of the switch that lags by one call: the first call of a pass may
    // still run with the mode of the pass before, and a higher one left over could write files
    // that the lower mode must not produce.
    for (const int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        // Without this the files of the previous mode would satisfy or spoil the checks of this
        // one.
        fs::remove_all(folder);
        setDomain({{"LOG_MODE", mode}});
        int processMode = 0;
        int side = 0;
        // twice: the line search's log switch is the one the mark test read last
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(1, QDIsCarrierSheet(page.get(), &desc, &processMode, false, &side));
        }
        const std::string log = readAll(folder / "p2iunite.log");
        if (mode == 0) {
            EXPECT_FALSE(fs::exists(folder / "p2iunite.log"));
        } else {
            for (const char* line :
                 {"========== p2iunite_isCarrierSheetNewEx START ==========\n\n",
                  "========== p2iunite_isCarrierSheetNew START  ==========\n",
                  "[RESULT]Image Divide 0 : ( xs, xe, ys, ye ) = ( ",
                  "========== p2iunite_isCarrierSheetNew FINISH ==========\n\n",
                  "[TIME] DetectVLine Start :   ", "[VALUE]iVLinePos : LEFT\n",
                  "========== p2iunite_isCarrierSheetNewEx FINISH ==========\n\n"}) {
                EXPECT_NE(std::string::npos, log.find(line)) << line;
            }
        }
        for (const char* image :
             {"isCarrierSheet_srcImage.bmp", "CROP.bmp", "SmoothImage.bmp", "CROPEx.bmp"}) {
            // Checks presence and absence at once: the step images belong to mode 2, while the log
            // text is written in mode 1 as well.
            EXPECT_EQ(mode == 2, fs::exists(folder / image)) << image;
        }
    }
}

TEST_F(SettingsLogTest, ImageTestInputLogWrapsAfterItsLargestRecord)
{
    const fs::path out = m_home.root() / "x";
    write(kImageTestFile,
          {{"COMMON", Dict{{"LOG_MODE", 2}, {"LogMax", 3}, {"OutFilePath", out.string()}}}});
    ASSERT_EQ(1, LogModeInit());
    EXPECT_EQ(out.string() + "/IPLog/", std::string(g_szLogPath));
    ImageDescription desc;
    PagePtr page = makeCarrierSheet(CarrierSheetSpec{.dpi = 100, .heightMm = 20}, &desc);
    _P2IIMG record;
    ASSERT_EQ(0, LVIMG2P2IIMG(page.get(), &desc, &record));
    const std::string first = "========================== FILE No.";
    // LogMax is the highest record number, not a count: with 3 the records run 0, 1, 2, 3 and the
    // fifth call is 0 again. The log grows in between, which is why record 0 stays at its very
    // start.
    for (const int expected : {0, 1, 2, 3, 0}) {
        ASSERT_EQ(1, ProcessCS_LogInput(&record));
        const std::string log = readAll(out / "IPLog/p2iunite.log");
        EXPECT_EQ(0u, log.find(first + "0")) << "each run starts an empty log";
        EXPECT_NE(std::string::npos, log.find(first + std::to_string(expected)));
        char name[32];
        std::snprintf(name, sizeof name, "p2iunite%03d.bmp", expected);
        EXPECT_TRUE(fs::exists(out / "IPLog" / name));
    }
    EXPECT_EQ(std::string::npos, readAll(out / "IPLog/p2iunite.log").find(first + "1"))
        << "emptied again at 0";
    for (const int max : {1000, 0}) {
        write(
            kImageTestFile,
            {{"COMMON",
              Dict{{"LOG_MODE", 2}, {"LogMax", max}, {"OutFilePath", (out / "other").string()}}}});
        ASSERT_EQ(1, LogModeInit());
        // The answer is still 1 with a LogMax of 1000 or 0, so only the missing file shows that
        // nothing was logged.
        EXPECT_EQ(1, ProcessCS_LogInput(&record));
        EXPECT_FALSE(fs::exists(out / "other/IPLog/p2iunite.log")) << max;
    }
    write(kImageTestFile,
          {{"COMMON", Dict{{"LOG_MODE", 1}, {"OutFilePath", std::string(240, 'a')}}}});
    EXPECT_EQ(0, LogModeInit()) << "a folder name longer than its buffer";
}

}  // namespace
