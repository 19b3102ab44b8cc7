#include "lvplat/Names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Names, PlainFileNamesStandForOneEntryOfAFolder)
{
    struct Case
    {
        std::string name;
        bool plain;
        bool strict;
    };
    const Case cases[] = {
        {"Settings.plist", true, true},
        {".hidden", true, true},
        {"a..b", true, true},  // dots inside a name lead nowhere
        {"...", true, true},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"/", false, false},
        {"../Settings.plist", false, false},
        {"Sub/Settings.plist", false, false},
        {"Settings.plist/", false, false},
        {std::string(255, 'n'), true, true},
        {std::string(256, 'n'), true, false},  // above the file system's limit for one name
        {"Settings\0.plist"s, true, false},    // the system would read "Settings"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size() > 40 ? std::to_string(c.name.size()) + " bytes" : c.name);
        EXPECT_EQ(c.plain, lv::plat::isPlainFileName(c.name));
        EXPECT_EQ(c.strict, lv::plat::isStrictPlainFileName(c.name));
    }
}

TEST(Names, SameIgnoringCaseFoldsOnlyAsciiLetters)
{
    EXPECT_TRUE(
        lv::plat::sameIgnoringCase("jp.co.orv.Lumivane.MailRelay", "JP.CO.ORV.lumivane.mailrelay"));
    EXPECT_TRUE(lv::plat::sameIgnoringCase("", ""));
    EXPECT_FALSE(lv::plat::sameIgnoringCase("pdf", "pdfx"));  // a longer name is another name
    EXPECT_FALSE(lv::plat::sameIgnoringCase("pdfx", "pdf"));
    EXPECT_FALSE(lv::plat::sameIgnoringCase("jpg", "jpe"));
    EXPECT_FALSE(lv::plat::sameIgnoringCase("\xc3\xa9", "\xc3\x89"));  // é and É stay apart
    EXPECT_FALSE(lv::plat::sameIgnoringCase("[", "{"));  // 0x5B and 0x7B are no letters
}

}  // namespace
