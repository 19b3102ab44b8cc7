// Device command log: item texts and byte dumps, the folder, rotation of a large log (no
// rotated log replaces another, only the newest are kept) and the log mode setting.
#include "lvcmdblock/DeviceLog.h"

#include "lvplat/Clock.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/ManualClock.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace lv::cmdblock;
using namespace std::chrono_literals;

// Binary mode keeps line ends untranslated, so the comparisons see the exact bytes of the log. A
// file that can't be opened reads as an empty string, not as an error.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The prefix test includes the underscore, which leaves out the live DeviceLog.log but lets in
// other files with that prefix, such as DeviceLog_notes.txt. The folder must exist, or the
// iterator throws.
std::set<std::string> rotatedNames()
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(deviceLogFolder())) {
        const std::string n = e.path().filename().string();
        if (n.rfind("DeviceLog_", 0) == 0) {
            names.insert(n);
        }
    }
    return names;
}

// Builds the time part of a rotated log's name in local time, with each field after the year
// padded to two digits: 5 January 2009, 12:00:00 gives 20090105120000.
std::string stampOf(std::chrono::system_clock::time_point t)
{
    const lv::LocalTime l = lv::toLocalTime(t);
    char s[32];
    std::snprintf(s, sizeof s, "%d%.2d%.2d%.2d%.2d%.2d", l.year, l.month, l.day, l.hour, l.minute,
                  l.second);
    return s;
}

class DeviceLogTest : public ::testing::Test
{
protected:
    fs::path log() const { return deviceLogFolder() / "DeviceLog.log"; }
    // Kind 8 writes the text and a line feed, so a one-letter line adds two bytes. The size checks
    // below count on that.
    void line(const char* text) { LvDevCtlCommandLog::WriteToDeviceLog({0, text, nullptr}, 8); }

    lv::test::TempHome m_home;
    lv::test::ManualClock m_clock;
    lv::test::ScopedClock m_scoped{m_clock};
};

TEST_F(DeviceLogTest, ItemsAreWrittenInTheirExactTextsIntoAPrivateFolder)
{
    ASSERT_FALSE(fs::exists(deviceLogFolder()));
    // The expected tick is 12345ms: the 678 microseconds left over are cut off, as rounding would
    // give 12346.
    m_clock.advance(12345678us);
    std::uint8_t bytes[18];
    for (int i = 0; i < 18; ++i) {
        bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    LvDevCtlCommandLog::WriteToDeviceLog({0, "Request Sense", nullptr}, 0);
    LvDevCtlCommandLog::WriteToDeviceLog({0, nullptr, nullptr}, 5);
    LvDevCtlCommandLog::WriteToDeviceLog({10, nullptr, bytes}, 1);
    // Eighteen bytes are two more than one dump row holds, so the expected text breaks after AF
    // and puts B0 B1 on a second row.
    LvDevCtlCommandLog::WriteToDeviceLog({18, nullptr, bytes}, 3);
    LvDevCtlCommandLog::WriteToDeviceLog({4, nullptr, nullptr}, 4);  // no data: nothing at all
    // Kinds 2 and 7 print the first field as a number and kind 6 prints the tick, so the null data
    // pointer doesn't suppress them as it does kind 4.
    LvDevCtlCommandLog::WriteToDeviceLog({2, nullptr, nullptr}, 2);
    LvDevCtlCommandLog::WriteToDeviceLog({0, nullptr, nullptr}, 6);
    LvDevCtlCommandLog::WriteToDeviceLog({7, nullptr, nullptr}, 7);
    LvDevCtlCommandLog::WriteToDeviceLog({0, nullptr, nullptr}, 8);  // no name: nothing
    LvDevCtlCommandLog::WriteToDeviceLog({0, "never", bytes}, 9);    // unknown kind
    line("=== SystemPowerCallback begin ===");

    EXPECT_EQ(
        "[Command] :  Request Sense\n"
        "        TickTime1 :  12345ms\n"
        "        CDB       :  A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 \n"
        "        Data [Receive]\n"
        "                  :  A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF "
        "\n                  :  B0 B1 \n"
        "        Status    :  2\n"
        "        TickTime2 :  12345ms\n"
        "        Err       :  7\n"
        "=== SystemPowerCallback begin ===\n",
        readAll(log()));
    // The mask drops the set-id and sticky bits; what remains must be exactly read, write and
    // search for the owner, with nothing for group or others.
    EXPECT_EQ(fs::perms::owner_all, fs::status(deviceLogFolder()).permissions() & fs::perms::all);
    EXPECT_EQ(nullptr, LvDevCtlCommandLog::GetLogFormatString(9));
    EXPECT_STREQ("%s\n", LvDevCtlCommandLog::GetLogFormatString(8));
}

TEST_F(DeviceLogTest, ALogAboveTenMegabytesIsRotatedWithoutReplacingAnother)
{
    line("first");
    // Extending the file sets its size without writing ten megabytes of text. The size is compared
    // before a line is appended, so "a" still goes into this file and leaves it two bytes above
    // the limit.
    fs::resize_file(log(), kDeviceLogMaxSize);  // exactly the limit: it keeps growing
    line("a");
    EXPECT_EQ(kDeviceLogMaxSize + 2, fs::file_size(log()));
    EXPECT_TRUE(rotatedNames().empty());

    line("b");  // one byte and more above the limit: rotated, then a fresh log
    // The stamp can be worked out after the rotation because the manual clock hasn't moved since.
    const std::string stamp = stampOf(m_clock.wallNow());
    EXPECT_EQ("b\n", readAll(log()));
    EXPECT_EQ(std::set<std::string>{"DeviceLog_" + stamp + ".log"}, rotatedNames());

    // The unchanged clock yields the same stamp, which forces the _1 suffix.
    fs::resize_file(log(), kDeviceLogMaxSize + 1);  // again within the same second
    line("c");
    EXPECT_EQ("c\n", readAll(log()));
    EXPECT_EQ(
        (std::set<std::string>{"DeviceLog_" + stamp + ".log", "DeviceLog_" + stamp + "_1.log"}),
        rotatedNames());
    // A dot sorts before an underscore, so begin() is the name without a suffix. Its size is the
    // limit plus 2, whereas the second rotated log has the limit plus 1, which shows that the
    // first one was not overwritten.
    EXPECT_EQ(kDeviceLogMaxSize + 2, fs::file_size(deviceLogFolder() / *rotatedNames().begin()));
}

TEST_F(DeviceLogTest, ARotationDeletesNoOlderLog)
{
    // The first line creates the folder, which the streams below can't do themselves.
    line("x");
    std::set<std::string> before;
    for (int i = 0; i < 12; ++i) {  // older rotations, one a day
        const std::string name = "DeviceLog_200901" + std::to_string(10 + i) + "120000.log";
        std::ofstream(deviceLogFolder() / name) << i;
        before.insert(name);
    }
    std::ofstream(deviceLogFolder() / "DeviceLog_notes.txt") << "kept";
    before.insert("DeviceLog_notes.txt");
    fs::resize_file(log(), kDeviceLogMaxSize + 1);
    line("y");
    // All fourteen names must remain: twelve dated logs, the notes file and the new rotation.
    std::set<std::string> expected = before;
    expected.insert("DeviceLog_" + stampOf(m_clock.wallNow()) + ".log");
    EXPECT_EQ(expected, rotatedNames());
    EXPECT_EQ("y\n", readAll(log()));
}

TEST_F(DeviceLogTest, LogModeComesFromTheInfoPlist)
{
    const fs::path plist = lv::paths::mainBundle() / "Contents/Info.plist";
    fs::create_directories(plist.parent_path());
    struct Case
    {
        const char* name;
        lv::plist::Value info;
        std::uint32_t mode;
    };
    lv::plist::Dict on;
    on["LogMode"] = 1;
    lv::plist::Dict text;
    text["LogMode"] = "1";
    const Case cases[] = {
        {"on", on, 1},
        {"not_a_number", text, 0},
        {"absent", lv::plist::Dict{}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A value that no case expects, so that a result of 0 proves LoadLogMode stored it and
        // didn't just leave the old mode.
        LOG_MODE = 7;
        ASSERT_EQ(0, lv::plist::writeFile(plist, c.info));
        LoadLogMode();
        EXPECT_EQ(c.mode, LOG_MODE.load());
    }
    // With the file gone altogether the mode must also become 0, the same as for a missing key or
    // a text value.
    fs::remove(plist);
    LOG_MODE = 7;
    LoadLogMode();
    EXPECT_EQ(0u, LOG_MODE.load());
    // The mode is a global shared by the tests of this program, so it is put back for the next
    // one.
    LOG_MODE = 0;
}

}  // namespace
