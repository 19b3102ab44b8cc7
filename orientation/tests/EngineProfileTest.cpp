// Engine profile readers, path helpers, resolution conversions and the engine's BMP writer.
#include "lvorient/EngineProfile.h"

#include "lvcrop/CropLog.h"
#include "lvorient/PlistCropHost.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lv::plist::Dict;
using lv::plist::Value;

// Gives each test a home folder of its own. m_home is constructed before SetUp runs, so the
// preferences folder is created inside it.
class EngineProfile : public ::testing::Test
{
protected:
    void SetUp() override { fs::create_directories(lv::paths::preferencesDir()); }
    static void writeProfile(const char* name, const Dict& root)
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(0, lv::plist::writeFile(lv::paths::preferencesDir() / name, Value(root)));
    }
    static std::vector<std::uint8_t> readAll(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    lv::test::TempHome m_home;
};

TEST_F(EngineProfile, MissingProfileGivesEveryDefault)
{
    EXPECT_EQ(216, GetPrivateProfileInt("AREA", "JUDGE_SIZE", 216, nullptr));
    // Filled beforehand, so the check of the text also shows that the default was terminated.
    char out[16] = "xxxxxxxxxxxxxxx";
    EXPECT_EQ(-1, GetPrivateProfileString("LOG", "LOG_PATH", "/def/", out, sizeof out, nullptr));
    EXPECT_STREQ("/def/", out);
    // A null file name gives the default before any read is tried.
    EXPECT_EQ(7, GetPrivateProfileIntWithFileName("A", "B", 7, nullptr));
}

TEST_F(EngineProfile, ReadsIntegersAndStringsOfASection)
{
    // Covers the kinds of value the integer reader takes: a number, a string with digits, a real
    // cut to 12, and " -4x", where the blank is skipped and reading stops at the x, giving -4.
    writeProfile("DUDORU.plist",
                 Dict{{"LOG", Dict{{"MUKI4_LOG", 1}, {"LOG_PATH", "/tmp/muki/"}}},
                      {"AREA", Dict{{"JUDGE_SIZE", "30"}, {"REAL", 12.9}, {"NEG", " -4x"}}},
                      {"SIZE", Dict{{"P_SIZE", Value(Dict{})}}}});
    struct IntCase
    {
        const char* section;
        const char* key;
        int expected;
    };
    const IntCase ints[] = {
        {"LOG", "MUKI4_LOG", 1}, {"AREA", "JUDGE_SIZE", 30}, {"AREA", "REAL", 12},
        {"AREA", "NEG", -4},     {"AREA", "MISSING", 99},    {"NOSECTION", "X", 99},
        {"SIZE", "P_SIZE", 99},  // a dictionary is no integer
    };
    // The default 99 differs from every stored value, so a fallback cannot be mistaken for a read.
    for (const IntCase& c : ints) {
        EXPECT_EQ(c.expected, GetPrivateProfileInt(c.section, c.key, 99, nullptr))
            << c.section << "/" << c.key;
    }
    char out[32];
    EXPECT_EQ(0, GetPrivateProfileString("LOG", "LOG_PATH", "d", out, sizeof out, nullptr));
    EXPECT_STREQ("/tmp/muki/", out);
    // The conversion goes one way: the integer reader accepts strings, but the string reader
    // refuses numbers and falls back.
    EXPECT_EQ(-1, GetPrivateProfileString("LOG", "MUKI4_LOG", "d", out, sizeof out, nullptr));
    EXPECT_STREQ("d", out);  // numbers are not strings
}

TEST_F(EngineProfile, AValueLongerThanTheBufferIsNeverCutOff)
{
    const std::string longPath(300, 'p');
    writeProfile("DUDORU.plist", Dict{{"LOG", Dict{{"LOG_PATH", longPath}}}});
    char out[64];
    EXPECT_EQ(-1,
              GetPrivateProfileString("LOG", "LOG_PATH", "/default/", out, sizeof out, nullptr));
    EXPECT_STREQ("/default/", out);
    // Room for three characters and the terminator, so "/default/" is cut to "/de". Only a default
    // is shortened like this; a stored value is taken whole or not at all.
    char tiny[4];
    EXPECT_EQ(-1,
              GetPrivateProfileString("LOG", "LOG_PATH", "/default/", tiny, sizeof tiny, nullptr));
    EXPECT_STREQ("/de", tiny);  // the default, as much as fits
    // 301 bytes is the smallest buffer that takes the 300 characters, because a length equal to
    // the size is refused.
    std::vector<char> big(longPath.size() + 1);
    EXPECT_EQ(0, GetPrivateProfileString("LOG", "LOG_PATH", "", big.data(), big.size(), nullptr));
    EXPECT_EQ(longPath, big.data());
}

// Follows one cached profile through a rewrite, a removal, a new file and a change of home, with a
// read after each step.
TEST_F(EngineProfile, AProfileChangedRemovedOrPutBackIsSeenAtTheNextRead)
{
    const fs::path file = lv::paths::preferencesDir() / "DUDORU.plist";
    writeProfile("DUDORU.plist", Dict{{"RYOUIKI", Dict{{"MAX_MJSZ", 41}}}});
    EXPECT_EQ(41, GetPrivateProfileInt("RYOUIKI", "MAX_MJSZ", 45, nullptr));

    // rewritten in place at once, to the same size: its times may be those of the first write
    std::vector<std::uint8_t> text = readAll(file);
    const std::string old = "<integer>41</integer>";
    auto at = std::search(text.begin(), text.end(), old.begin(), old.end());
    ASSERT_NE(text.end(), at);
    // "<integer>" takes indexes 0 to 8 and the 4 is at 9, so index 10 is the 1; 41 becomes 42 and
    // the file keeps its size.
    at[10] = '2';
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(text.data()),
               static_cast<std::streamsize>(text.size()));
    // Path and stamp may both match the first read here. The new value is still seen because a
    // file this young is not settled, so its parsed form was not marked for reuse.
    EXPECT_EQ(42, GetPrivateProfileInt("RYOUIKI", "MAX_MJSZ", 45, nullptr));

    // a state taken keeps its values; the readers see the file as it is now
    const lv::orient::EngineProfile taken = lv::orient::EngineProfile::current();
    fs::remove(file);
    EXPECT_EQ(45, GetPrivateProfileInt("RYOUIKI", "MAX_MJSZ", 45, nullptr));
    // The object shares ownership of the tree it was made from, so replacing the cached root does
    // not touch it.
    EXPECT_EQ(42, taken.intValue("RYOUIKI", "MAX_MJSZ", 45));
    writeProfile("DUDORU.plist", Dict{{"RYOUIKI", Dict{{"MAX_MJSZ", 43}}}});
    EXPECT_EQ(43, GetPrivateProfileInt("RYOUIKI", "MAX_MJSZ", 45, nullptr));
    {
        const lv::test::TempHome other;  // another user's preferences, without a profile
        // The path is part of the cache's key, so the other home's missing profile gives the
        // default instead of the 43 read before.
        EXPECT_EQ(45, GetPrivateProfileInt("RYOUIKI", "MAX_MJSZ", 45, nullptr));
    }
    EXPECT_EQ(43, GetPrivateProfileInt("RYOUIKI", "MAX_MJSZ", 45, nullptr));
}

// Two readers, as the two faces of a sheet, while the profile is replaced: every state read
// is one whole file.
TEST_F(EngineProfile, ReadersOnTwoThreadsSeeWholeStatesOfAProfileBeingReplaced)
{
    // The writer puts the same number under both keys and only counts up. Unequal values would
    // mean a mixed state, and a smaller number than the last one a return to an older state.
    constexpr int kWrites = 40;
    writeProfile("DUDORU.plist", Dict{{"RYOUIKI", Dict{{"MIN_MJSZ", 0}, {"MAX_MJSZ", 0}}}});
    std::vector<int> mismatches(2, 0);
    std::vector<int> last(2, 0);
    std::vector<std::thread> readers;
    std::atomic<bool> done{false};
    for (int r = 0; r < 2; ++r) {
        // r is captured by value because the loop goes on changing it. Each thread writes only its
        // own element of the two vectors, which are not resized meanwhile, so they need no lock.
        readers.emplace_back([&, r] {
            while (!done.load()) {
                const lv::orient::EngineProfile p = lv::orient::EngineProfile::current();
                // The two defaults differ, so a read that finds no profile counts as a mismatch
                // too.
                const int a = p.intValue("RYOUIKI", "MIN_MJSZ", -1);
                const int b = p.intValue("RYOUIKI", "MAX_MJSZ", -2);
                mismatches[r] += a != b || a < last[r] ? 1 : 0;
                last[r] = a;
            }
        });
    }
    for (int i = 1; i <= kWrites; ++i) {
        writeProfile("DUDORU.plist", Dict{{"RYOUIKI", Dict{{"MIN_MJSZ", i}, {"MAX_MJSZ", i}}}});
    }
    done = true;
    // The counts are read only after the join, which makes the threads' writes visible here.
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(0, mismatches[0]);
    EXPECT_EQ(0, mismatches[1]);
    EXPECT_EQ(kWrites, GetPrivateProfileInt("RYOUIKI", "MIN_MJSZ", -1, nullptr));
}

TEST_F(EngineProfile, PathHelpersFitTheirBuffers)
{
    char home[512] = {};
    ASSERT_EQ(0, GetHomePath(home, sizeof home));
    EXPECT_EQ(lv::paths::home().string(), home);
    char tooSmall[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(-1, GetHomePath(tooSmall, sizeof tooSmall));
    // The buffer is cleared before the length is checked, so a refused path leaves an empty
    // string.
    EXPECT_EQ(0, tooSmall[0]);
    char pictures[512];
    getDefaultPath(pictures, sizeof pictures);
    EXPECT_EQ(lv::paths::userDir(lv::paths::UserDir::Pictures).string() + "/", pictures);
    // GetAppPath is given no size and clears kAppPathBytes bytes, so the caller's buffer must be
    // at least that long.
    char app[kAppPathBytes];
    EXPECT_EQ(1, GetAppPath(app));
    EXPECT_EQ(lv::paths::mainBundle().string(), app);
    EXPECT_EQ(0, FileExists((m_home.root() / "none").c_str()));
    // Existing means that fopen can open it for reading, which holds for a folder here; null
    // counts as 0, so the sum is 1.
    EXPECT_EQ(1, FileExists(m_home.root().c_str()) + FileExists(nullptr));
}

TEST(EngineResolution, DotsPerInchAndPerMetre)
{
    // 11811 * 100 / 3937 is exactly 300, and 300 * 3937 / 100 gives 11811 back.
    EXPECT_EQ(300u, GetDPI(11811));
    EXPECT_EQ(11811u, GetDPM(300));
    EXPECT_EQ(200u, GetDPI(7874));
    // Rounds by the first decimal alone: 2.5 has a 5 there and goes up, 2.49 has a 4 and stays at
    // 2.
    EXPECT_EQ(3, accuracy(2.5f));
    EXPECT_EQ(2, accuracy(2.49f));
}

TEST_F(EngineProfile, CreateBMPFileWritesHeaderPaletteAndPaddedRows)
{
    const fs::path one = m_home.root() / "one.bmp";
    const std::uint8_t bits[2] = {0x80, 0x40};  // 2 rows, 1 byte each: shorter than a row
    ASSERT_EQ(0, CreateBMPFile(one.c_str(), bits, 1, 3, 2, 1, 300));
    const std::vector<std::uint8_t> b = readAll(one);
    // 54 header bytes and 8 of palette make 62; a row of 3 one-bit pixels needs 1 byte and is
    // padded to 4, twice.
    ASSERT_EQ(62u + 8u, b.size());
    EXPECT_EQ(62, b[10]);
    EXPECT_EQ(1, b[28]);
    // OR is 0 only if all three bytes are 0, and AND is 255 only if all three are 255.
    EXPECT_EQ(0, b[54] | b[55] | b[56]);      // entry 0 black
    EXPECT_EQ(255, b[58] & b[59] & b[60]);    // entry 1 white
    EXPECT_EQ(11811u, b[38] | (b[39] << 8));  // 300 dpi in dots per metre
    EXPECT_EQ(0x80, b[62]);                   // rows in the order given
    EXPECT_EQ(0, b[63] | b[64] | b[65]);      // padding beyond the caller's row
    EXPECT_EQ(0x40, b[66]);

    const fs::path gray = m_home.root() / "gray.bmp";
    const std::uint8_t px[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(0, CreateBMPFile(gray.c_str(), px, 8, 5, 2, 5, 100));
    // 54 + 1024 bytes of palette are 1078; each row of 5 is padded to 8, so two take 16.
    EXPECT_EQ(1078u + 16u, readAll(gray).size());

    const fs::path deep = m_home.root() / "deep.bmp";
    // The depth is checked before the file is opened, so nothing is created.
    EXPECT_EQ(-2, CreateBMPFile(deep.c_str(), px, 32, 1, 1, 4, 100));
    EXPECT_FALSE(fs::exists(deep));
    EXPECT_EQ(-3, CreateBMPFile((m_home.root() / "no" / "x.bmp").c_str(), px, 8, 1, 1, 1, 100));
}

TEST_F(EngineProfile, CropHostReadsTheImageTestPreferencesAndTheEngineProfile)
{
    writeProfile(
        "jp.co.orv.Lumivane.ImageTest.plist",
        Dict{{"COMMON",
              Dict{{"LogMode", 1}, {"LogMax", 3}, {"OutFilePath", m_home.root().string()}}}});
    // Both files have a COMMON section but with different keys, so a key looked up in the wrong
    // file would not be found.
    writeProfile("DUDORU.plist", Dict{{"COMMON", Dict{{"DoYokosuji", 0}}}});
    lv::orient::PlistCropHost host;
    lv::crop::setCropHost(&host);
    ASSERT_EQ(1, LogModeInit());
    EXPECT_EQ(1, g_iLogMode);
    EXPECT_EQ(3, g_iLogMax);
    EXPECT_EQ(0, g_DoYokosuji);
    EXPECT_EQ(m_home.root().string() + "/IPLog/", g_szLogPath);
    EXPECT_TRUE(fs::is_directory(m_home.root() / "IPLog"));
    EXPECT_EQ(lv::paths::mainBundle() / "Contents/Resources/SinCos.bin",
              host.resourcePath("SinCos.bin"));
    // host is a local object, so it is taken out of use before it goes out of scope; the log mode
    // is global and would otherwise carry over into later tests.
    lv::crop::setCropHost(nullptr);
    g_iLogMode = 0;
}

}  // namespace
