// The setting file's ranges and defaults, writing back only the destination's keys, the
// language menu from the strings table, and the decision whether to recognise.
#include "DocsFixture.h"

#include "lvdestcommon/DestRoutines.h"
#include "lvdestocrtest/ScriptedOcrHub.h"
#include "lvdocs/DocsSettings.h"
#include "lvdocs/STGDBundle.h"
#include "lvplat/Paths.h"

namespace {

using lv::docs::DocsdropSettingInfo;
using lv::docs::STGDPlistInfo;
using lv::docstest::DocsFixture;
namespace fs = std::filesystem;
using lv::plist::Dict;

// Each test puts a setting file on disk, or leaves it absent, then builds an STGDPlistInfo and
// checks both what construct() returns and what info() holds afterwards. The scripted hub stands
// in for the installed engines and must be set before construct() runs, because the default
// language is taken from it. DocsDecision at the end needs neither file nor hub, so it is a plain
// TEST.
class DocsSettingsTest : public DocsFixture
{
protected:
    lv::desttest::ScriptedOcrHub m_hub;  // the European engine installed
};

TEST_F(DocsSettingsTest, valuesOutOfRangeStopTheReading)
{
    struct Case
    {
        Dict manager;
        Dict lumivane;
        std::int32_t expected;
    };
    // One bad value in either dictionary is enough for 259. CancelPDFs is held against PDFPages: 5
    // of 3 pages is refused, while 3 of 3 passes. A negative "Split Page Num" is legal, unlike a
    // negative "PDFPages".
    const Case cases[] = {
        {{{"CancelPDFs", 5}, {"PDFPages", 3}}, {}, 259},
        {{{"ManagerOCR", 2}}, {}, 259},
        {{{"PDFPages", -1}}, {}, 259},
        {{}, {{"DeleteFile", 3}}, 259},
        {{}, {{"OCR", -1}}, 259},
        {{{"CancelPDFs", 3}, {"PDFPages", 3}, {"Split Page Num", -4}}, {{"PDFLagOCR", 12}}, 0},
    };
    for (const Case& c : cases) {
        writeSettings(c.manager, c.lumivane);
        STGDPlistInfo settings;
        EXPECT_EQ(c.expected, settings.construct());
    }
    // The file of the last case is still on disk, so a fresh object reads that one and shows its
    // values arriving unchanged, with "PDFLagOCR" landing in OCRLanguage.
    STGDPlistInfo settings;
    ASSERT_EQ(0, settings.construct());
    EXPECT_EQ(3, settings.info().CancelPDFs);
    EXPECT_EQ(-4, settings.info().SplitPageNum);
    EXPECT_EQ(12, settings.info().OCRLanguage);
}

TEST_F(DocsSettingsTest, missingFileGivesTheDefaultsOfTheInstalledEngine)
{
    // Nothing has been written yet, so construct() meets no file. That counts as success and
    // leaves unreadable() false, which tells a missing file from a damaged one.
    STGDPlistInfo settings;
    ASSERT_EQ(0, settings.construct());
    const DocsdropSettingInfo& info = settings.info();
    EXPECT_EQ(1, info.OCR);
    EXPECT_EQ(10, info.OCRLanguage);  // ELang_1
    EXPECT_EQ(0, info.PDFPageOCR);
    EXPECT_EQ(0, info.DeleteFile);
    EXPECT_EQ(1, info.ManagerPDFLagOCR);
    EXPECT_EQ("", info.KeyChain);
    EXPECT_FALSE(settings.unreadable());

    // The first object already took its default, so the new mask is tried on a second one.
    m_hub.reset();
    m_hub.setMask(1 | 2);
    STGDPlistInfo japanese;
    ASSERT_EQ(0, japanese.construct());
    // JLang_1: under the English menus English comes first, a Japanese engine or not
    EXPECT_EQ(10, japanese.info().OCRLanguage);
}

// A setting file that is there but cannot be read gives the defaults with the scans kept:
// nobody chose to delete them.
TEST_F(DocsSettingsTest, aFileThatCannotBeReadKeepsTheScans)
{
    // Two kinds of damage: XML that breaks off in the middle, and a well-formed plist whose root
    // is an array instead of a dictionary. construct() returns 0 for both, so only unreadable()
    // reports them.
    for (const char* text : {"<?xml version=\"1.0\"?><plist><dict><key>DeleteFile",
                             "<?xml version=\"1.0\"?><plist><array/></plist>"}) {
        SCOPED_TRACE(text);
        lv::docstest::writeBytes(lv::paths::preferencesDir() / lv::docs::kDefaultSettingFile, text);
        STGDPlistInfo damaged;
        ASSERT_EQ(0, damaged.construct());
        EXPECT_TRUE(damaged.unreadable());
        // Here 1 means the scans are kept, the reverse of how the name reads; a missing file gives
        // 0.
        EXPECT_EQ(1, damaged.info().DeleteFile);
        EXPECT_EQ(10, damaged.info().OCRLanguage);
    }
    // a file that reads, whose choice whether to delete does not
    for (const lv::plist::Value& own :
         {lv::plist::Value(Dict{{"DeleteFile", "0"}}), lv::plist::Value("DeleteFile")}) {
        // The first value holds "0" as a string, the second replaces the whole dictionary with a
        // string. Neither is converted: a "0" taken as a number would give 0 below, not 1.
        ASSERT_EQ(0,
                  lv::plist::writeFile(lv::paths::preferencesDir() / lv::docs::kDefaultSettingFile,
                                       lv::plist::Value(Dict{{"Lumivane Settings", own}})));
        STGDPlistInfo settings;
        ASSERT_EQ(0, settings.construct());
        EXPECT_EQ(1, settings.info().DeleteFile);
    }
}

// Without a language of its own the destination reads in the one the user chose in the
// manager, which the setting file carries for the scan; its own choice comes first.
TEST_F(DocsSettingsTest, withoutALanguageOfItsOwnTheManagersIsRead)
{
    struct Case
    {
        const char* name;
        Dict manager;
        Dict lumivane;
        std::int32_t language;
    };
    // An own language of 0 counts as no choice, so the second row falls through to the manager's
    // 4.
    const Case cases[] = {
        {"no_own_language", {{"PDFLagOCR", 11}}, {}, 11},
        {"own_language_zero", {{"PDFLagOCR", 4}}, {{"PDFLagOCR", 0}}, 4},
        {"own_language_first", {{"PDFLagOCR", 11}}, {{"PDFLagOCR", 12}}, 12},
        {"manager_language_no_engine_reads", {{"PDFLagOCR", 7}}, {}, 10},  // ELang_1
        {"no_manager_settings", {}, {}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(c.manager, c.lumivane);
        STGDPlistInfo settings;
        ASSERT_EQ(0, settings.construct());
        EXPECT_EQ(c.language, settings.info().OCRLanguage);
    }
}

TEST_F(DocsSettingsTest, savingWritesOnlyTheDestinationsKeys)
{
    // "Other" and "Extra" are foreign to the destination; they must survive the save, which
    // therefore has to merge into the existing file.
    writeSettings({{"PDFPages", 2}, {"Other", "kept"}},
                  {{"KeyChain", "Deva2VI_1"}, {"Extra", 7}, {"DeleteFile", 1}});
    STGDPlistInfo settings;
    ASSERT_EQ(0, settings.construct());
    EXPECT_EQ("Deva2VI_1", settings.info().KeyChain);
    // An empty KeyChain is saved by removing its key, not by storing an empty string.
    settings.info().KeyChain.clear();
    settings.info().DeleteFile = 0;
    settings.info().OCRLanguage = 13;
    ASSERT_TRUE(settings.savePlistConfig());
    const lv::plist::Value root = readSettings();
    const lv::plist::Value* lumivane = root.find("Lumivane Settings");
    ASSERT_NE(nullptr, lumivane);
    EXPECT_EQ(nullptr, lumivane->find("KeyChain"));
    EXPECT_EQ(lv::plist::Value(7), *lumivane->find("Extra"));
    EXPECT_EQ(lv::plist::Value(0), *lumivane->find("DeleteFile"));
    EXPECT_EQ(lv::plist::Value(13), *lumivane->find("PDFLagOCR"));
    EXPECT_EQ(lv::plist::Value("kept"), *root.find("Manager Settings")->find("Other"));
    EXPECT_EQ(lv::plist::Value(0), *root.find("LaunchMode"));

    // With IsSaveKeyChain at 1, modifyPlistAfterOK() writes back the key that the save above
    // removed.
    settings.info().IsSaveKeyChain = 1;
    settings.info().KeyChain = "Deva2VI_2";
    ASSERT_TRUE(settings.modifyPlistAfterOK());
    const lv::plist::Value after = readSettings();
    EXPECT_EQ(lv::plist::Value("Deva2VI_2"), *after.find("Lumivane Settings")->find("KeyChain"));
    EXPECT_EQ(lv::plist::Value(1), *after.find("Lumivane Settings")->find("IsSaveKeyChain"));
}

TEST_F(DocsSettingsTest, languageMenuFollowsTheStringsTable)
{
    const fs::path table =
        lv::paths::mainBundle() / "Contents/Resources/English.lproj/Localizable.strings";
    lv::docstest::writeBytes(table,
                             "\"JLang_1\" = \"1\";\n\"JLang_2\" = \"10\";\n"
                             "\"JLang_3\" = \"12\";\n\"JLang_4\" = \"20\";\n"
                             "\"JLang_5\" = \"0\";\n\"ELang_1\" = \"11\";\n");
    // The reset has to follow the writing of the table, so that the lookups below see the new
    // strings.
    lv::dest::resetLocalStringsForTesting();
    std::vector<std::string> pictures;
    std::vector<int> ids;
    for (const lv::docs::LanguageEntry& e : lv::docs::languageEntries(1 | 2)) {
        pictures.push_back(e.picture);
        ids.push_back(e.id);
    }
    // Five "JLang_" keys give four entries, as the id 0 adds none. The unknown id 20 comes back as
    // 10 with the English flag, so 10 appears twice.
    EXPECT_EQ((std::vector<std::string>{"jp.png", "en.png", "fr.png", "en.png"}), pictures);
    EXPECT_EQ((std::vector<int>{1, 10, 12, 10}), ids);
    // Without the Japanese bit the "ELang_" list is used, whose first id is 11 here.
    EXPECT_EQ(11, lv::docs::languageEntries(2).at(0).id);
    EXPECT_TRUE(lv::docs::languageEntries(0).empty());
}

TEST(DocsDecision, recognitionIsNeededByTheTable)
{
    struct Case
    {
        int ocr, managerOcr, split, pages, pageOcr, managerPageOcr, cancel;
        bool needed;
        int cancelAfter;
    };
    // CancelPDFs is both input and output: with a split of 2 it goes from 0 to 1, while with a
    // split of 1 a stop of 2 is left alone and itself makes recognition necessary.
    const Case cases[] = {
        {0, 0, 0, 3, 0, 0, 0, false, 0},  // destination recognition off
        {1, 0, 0, 1, 0, 0, 0, true, 0},   // the manager did none
        {1, 1, 0, 3, 0, 1, 0, true, 0},   // manager first pages only, destination all
        {1, 1, 0, 1, 0, 1, 0, false, 0},  // one page: nothing more to read
        {1, 1, 0, 3, 1, 1, 0, false, 0},  // both first pages only
        {1, 1, 2, 3, 0, 1, 0, true, 1},   // split files: all again from file 1
        {1, 1, 1, 3, 0, 1, 2, true, 2},   // split by one: the manager's stop decides
        {1, 1, 1, 3, 0, 1, 0, false, 0},
    };
    for (const Case& c : cases) {
        // A fresh info for each row, since isNeedExeOCR() may change the one it is given.
        DocsdropSettingInfo info;
        info.OCR = c.ocr;
        info.ManagerOCR = c.managerOcr;
        info.SplitPageNum = c.split;
        info.PDFPages = c.pages;
        info.PDFPageOCR = c.pageOcr;
        info.ManagerPDFPageOCR = c.managerPageOcr;
        info.CancelPDFs = c.cancel;
        EXPECT_EQ(c.needed, lv::docs::STGDBundle::isNeedExeOCR(info))
            << c.ocr << c.managerOcr << c.split << c.pages << c.pageOcr << c.managerPageOcr;
        EXPECT_EQ(c.cancelAfter, info.CancelPDFs);
    }
}

}  // namespace
