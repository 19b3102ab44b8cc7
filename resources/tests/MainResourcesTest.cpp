// The main bundle's texts parse and carry the arguments their users fill in.
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

int countObjectArguments(const std::string& text)
{
    int n = 0;
    for (std::size_t at = text.find("%@"); at != std::string::npos; at = text.find("%@", at + 2)) {
        ++n;
    }
    return n;
}

const char* const kEventKeys[] = {
    "00100", "00200", "00201", "00202", "00203", "00204", "00210", "00300", "00301", "00302",
    "01000", "01001", "01100", "10000", "10001", "20000", "20001", "20100", "20101", "20102",
    "20200", "20201", "20300", "20400", "21000", "30000", "65001", "65002", "65003", "65535"};

TEST(MainResources, EventTextsTakeTwoNamesAndTheLineHeadFour)
{
    for (const char* table : {"Localizable", "OS102EvtLog"}) {
        SCOPED_TRACE(table);
        lv::plat::StringsTable strings;
        ASSERT_EQ(0, strings.load(std::string(LV_RESOURCES_DIR) + "/main/English.lproj/" + table +
                                  ".strings"));
        ASSERT_EQ(4, countObjectArguments(strings.lookup("SYS_LOG_INFO").value_or("")));
        for (const char* key : kEventKeys) {
            SCOPED_TRACE(key);
            const auto text = strings.lookup(key);
            const bool oldSystemLacksIt =
                std::string(table) == "OS102EvtLog" &&
                (std::string(key) == "00301" || std::string(key) == "00302");
            if (oldSystemLacksIt) {
                EXPECT_FALSE(text.has_value());
            } else {
                ASSERT_TRUE(text.has_value());
                EXPECT_EQ(2, countObjectArguments(*text));
            }
        }
    }
}

// Every text the manager's own code looks up, with the arguments it fills in.
TEST(MainResources, ManagerAlertTextsExistWithTheirArguments)
{
    struct Key
    {
        const char* key;
        int arguments;
    };
    const Key keys[] = {
        {"OrvLvMon", 0},
        {"MoreThanOneScanner", 0},
        {"DeviceUsed", 0},
        {"FailToCreateDevice", 1},  // the code in hexadecimal
        {"FailToGetDataFile", 1},   // the status code
        {"LongPageMsg", 0},
        {"UnsupportCustPageSizeMsg", 4},  // the decimal separator, four times
        {"UnsupportCustPageSizeMsgCheckLength", 4},
        {"DeviceLockUnusable", 1},  // the file or folder in the lock's way
        {"DiskFull", 0},
        {"SaveFolderNotWritableKept", 2},  // the save folder, where the pages went
        {"SaveFolderGoneKept", 2},
        {"SaveFolderNotWritableHeld", 1},
        {"SaveFolderGoneLost", 1},
        {"FileNameHeadLeadingDash", 0},
    };
    lv::plat::StringsTable strings;
    ASSERT_EQ(
        0, strings.load(std::string(LV_RESOURCES_DIR) + "/main/English.lproj/Localizable.strings"));
    for (const Key& k : keys) {
        SCOPED_TRACE(k.key);
        const auto text = strings.lookup(k.key);
        ASSERT_TRUE(text.has_value());
        EXPECT_FALSE(text->empty());
        EXPECT_EQ(k.arguments, countObjectArguments(*text));
        const std::vector<std::string> args(static_cast<std::size_t>(k.arguments), "#");
        const std::string filled = lv::plat::fillFormat(*text, args);
        EXPECT_EQ(std::string::npos, filled.find('%')) << filled;
    }
}

// Without the carrier-sheet domain's name every scan start fails to open its settings.
TEST(MainResources, InfoPlistNamesTheCarrierSheetDomain)
{
    lv::plist::Value info;
    ASSERT_EQ(0, lv::plist::readFile(std::string(LV_RESOURCES_DIR) + "/main/Info.plist", &info));
    ASSERT_TRUE(info.isDict());
    const lv::plist::Value* unite = info.find("CFBundleUniteID");
    ASSERT_TRUE(unite != nullptr && unite->isString());
    EXPECT_EQ("jp.co.orv.Lumivane.P2IPAIRSET", *unite->asString());
}

// Every help page a text names is one of the installed pages.
TEST(MainResources, HelpTextsNameInstalledHelpPages)
{
    lv::plat::StringsTable strings;
    ASSERT_EQ(
        0, strings.load(std::string(LV_RESOURCES_DIR) + "/main/English.lproj/Localizable.strings"));
    const std::string folder = std::string(LV_RESOURCES_DIR) + "/main/English.lproj/" +
                               strings.lookup("HelpFolderName").value_or("(none)");
    std::vector<std::string> keys = {"TopicSearchURL", "DlgTrbleHlpURL", "AlertLaunchInvalidAppURL",
                                     "AlertFailToGetDataFileURL"};
    // the error window's help pages, by body number
    for (const char* body : {"00000101", "00000215", "00000301", "00000229", "00000171"}) {
        keys.push_back(std::string(body) + "_ErrorHelpURL");
    }
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        const auto page = strings.lookup(key);
        ASSERT_TRUE(page.has_value());
        EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + *page));
    }
}

}  // namespace

// A key defined twice silently takes its last text, so one of the two windows that use it
// shows the other's words.
TEST(MainResources, EveryShippedTableDefinesEachKeyOnce)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::path(LV_RESOURCES_DIR).parent_path();
    const std::regex keyAtLineStart(R"re(^\s*"((?:[^"\\]|\\.)*)"\s*=)re");
    int tables = 0;
    for (const char* top : {"resources", "Hopdeck", "destinations", "tools", "plugins"}) {
        if (!fs::is_directory(root / top)) {
            continue;
        }
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root / top)) {
            if (e.path().extension() != ".strings") {
                continue;
            }
            ++tables;
            std::ifstream in(e.path());
            std::set<std::string> seen;
            std::string line;
            std::smatch m;
            while (std::getline(in, line)) {
                if (std::regex_search(line, m, keyAtLineStart)) {
                    EXPECT_TRUE(seen.insert(m[1]).second)
                        << e.path() << " defines \"" << m[1] << "\" more than once";
                }
            }
        }
    }
    EXPECT_GE(tables, 3);
}
