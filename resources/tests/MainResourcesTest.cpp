// The main bundle's texts parse and carry the arguments their users fill in; its help book holds
// every page the product names.
#include "lvplat/PropertyList.h"
#include "lvplat/Strings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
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
        {"FailToInitOCREngine", 1},  // the recognition's code
        {"DeviceLockUnusable", 1},   // the file or folder in the lock's way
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

namespace {

namespace fs = std::filesystem;

const fs::path kHelpFolder = fs::path(LV_RESOURCES_DIR) / "main/English.lproj/OrvLvMonHelp";

std::set<std::string> installedHelpPages()
{
    std::set<std::string> pages;
    std::stringstream list(LV_HELP_PAGES);
    for (std::string page; std::getline(list, page, ',');) {
        pages.insert(page);
    }
    return pages;
}

std::string readText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct HelpReference
{
    fs::path table;
    std::string key;
    std::string page;
};

// Every help page a shipped strings table names: the values of the keys the Help controls
// look up ("...URL", "..._HELP", "..._HELP_105"), web addresses aside.
std::vector<HelpReference> helpReferences()
{
    const fs::path root = fs::path(LV_RESOURCES_DIR).parent_path();
    const std::regex keyAtLineStart(R"re(^\s*"((?:[^"\\]|\\.)*)"\s*=)re");
    const std::regex helpKey(R"re((URL|_HELP|_HELP_105)$)re");
    std::vector<HelpReference> found;
    for (const char* top : {"resources", "Hopdeck", "destinations"}) {
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root / top)) {
            if (e.path().extension() != ".strings") {
                continue;
            }
            lv::plat::StringsTable table;
            EXPECT_EQ(0, table.load(e.path())) << e.path();
            std::ifstream in(e.path());
            std::smatch m;
            for (std::string line; std::getline(in, line);) {
                if (!std::regex_search(line, m, keyAtLineStart) ||
                    !std::regex_search(m[1].str(), helpKey)) {
                    continue;
                }
                const std::string value = table.lookup(m[1].str()).value_or("");
                if (value.rfind("http", 0) != 0) {
                    found.push_back({e.path(), m[1].str(), value});
                }
            }
        }
    }
    return found;
}

}  // namespace

// A Help control whose page is not in the install tree opens nothing. Each page the strings
// tables and the print destination name is installed, and the folder holds only installed
// pages (a page left out of the install list is caught here, not by a user).
TEST(HelpBook, EveryPageTheProductNamesIsInstalled)
{
    const std::set<std::string> installed = installedHelpPages();
    for (const std::string& page : installed) {
        EXPECT_TRUE(fs::is_regular_file(kHelpFolder / page)) << page << " is listed, not written";
    }
    for (const fs::directory_entry& e : fs::directory_iterator(kHelpFolder)) {
        EXPECT_TRUE(installed.count(e.path().filename().string()))
            << e.path().filename() << " is never installed";
    }
    std::vector<HelpReference> references = helpReferences();
    EXPECT_GE(references.size(), 40u) << "the tables' help keys were not found";
    // the print settings window and the print dialog's pane name theirs in the code
    references.push_back({"print destination", "settings window", "lvh_sp_01.htm"});
    references.push_back({"print destination", "print dialog pane", "lvh_sp_02.htm"});
    for (const HelpReference& r : references) {
        EXPECT_TRUE(installed.count(r.page)) << r.table << ": \"" << r.key << "\" names \""
                                             << r.page << "\", which is not installed";
    }
}

// The lookups find the book in two ways: through the Info.plist's help book (systems with a
// help viewer) and through "HelpFolderName" (the manager) or the fixed "OrvLvMonHelp" (the
// Zarer Aror and the destinations) on the others. All of them must reach the one folder.
TEST(HelpBook, TheInfoPlistAndTheStringsNameTheInstalledFolder)
{
    lv::plist::Value info;
    ASSERT_EQ(0, lv::plist::readFile(fs::path(LV_RESOURCES_DIR) / "main/Info.plist", &info));
    const lv::plist::Value* name = info.find("CFBundleHelpBookName");
    ASSERT_TRUE(name != nullptr && name->isString());
    EXPECT_FALSE(name->asString()->empty());
    const lv::plist::Value* folder = info.find("CFBundleHelpBookFolder");
    ASSERT_TRUE(folder != nullptr && folder->isString());
    lv::plat::StringsTable strings;
    ASSERT_EQ(0,
              strings.load(fs::path(LV_RESOURCES_DIR) / "main/English.lproj/Localizable.strings"));
    for (const std::string& named :
         {*folder->asString(), strings.lookup("HelpFolderName").value_or("")}) {
        EXPECT_EQ(kHelpFolder.filename().string(), named);
    }
    EXPECT_EQ("OrvLvMonHelp", kHelpFolder.filename().string());
}

// Each page has a title, and its links go to installed pages and to anchors those pages have.
TEST(HelpBook, PagesHaveATitleAndLinkOnlyToWhatIsInstalled)
{
    const std::regex title(R"re(<title>([^<]+)</title>)re");
    const std::regex link(R"re(href="([^"]*)")re");
    const std::set<std::string> installed = installedHelpPages();
    for (const std::string& page : installed) {
        SCOPED_TRACE(page);
        const std::string text = readText(kHelpFolder / page);
        EXPECT_TRUE(std::regex_search(text, title));
        for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
            const std::string target = (*it)[1].str();
            const std::size_t hash = target.find('#');
            const std::string file = target.substr(0, hash);
            ASSERT_TRUE(installed.count(file)) << "a link to " << target;
            if (hash != std::string::npos) {
                EXPECT_NE(
                    std::string::npos,
                    readText(kHelpFolder / file).find("id=\"" + target.substr(hash + 1) + "\""))
                    << "a link to " << target;
            }
        }
    }
}
