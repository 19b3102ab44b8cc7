// The older orientation entry points: vote counting, the combined entry's action flags and
// refusals, a rendered page through it, and the engine library path on this system.
#include "lvmuki/OlderEntries.h"

#include "EntryTestPages.h"

#include "lvcore/OcrLibraryState.h"
#include "lvdudoru/Dudoru.h"
#include "lvorienttest/PageViews.h"
#include "lvorienttest/TextPage.h"
#include "lvplat/Paths.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace {

TEST(OlderEntries, VoteCountersFindTheDirectionOrATie)
{
    // The candidate columns hold for check_dir_cand and the majority columns for
    // check_dir_maj_decision, which both get the same votes. A decided direction is the position
    // of the winning count starting from 1, so 9 in the first place gives 1; a tie gives 0.
    struct Case
    {
        const char* name;
        int votes[6];
        int minTotal;
        int candDir;
        bool candDecided;
        int majDir;  // -1: left unwritten
        bool majDecided;
    };
    // The two small-lead rows differ only in their last two counts. Votes 2 and 3 alone make 5,
    // under the minimum of 100, and the majority stays open; 90 and 10 more make 105 and direction
    // 2 is decided. The candidate is 2 both times.
    const Case cases[] = {
        {"tie_of_two", {3, 7, 7, 1, 0, 0}, 0, 0, false, 0, false},
        {"tie_after_a_larger", {3, 7, 9, 9, 0, 0}, 0, 0, false, 0, false},
        {"clear_first", {9, 1, 1, 1, 0, 0}, 0, 1, true, 1, true},
        {"margin_against_zero", {9, 8, 0, 0, 0, 0}, 100, 1, true, 1, true},
        {"small_lead_few_votes_stays_open", {2, 3, 0, 0, 0, 0}, 100, 2, true, -1, false},
        {"small_lead_enough_votes", {2, 3, 0, 0, 90, 10}, 100, 2, true, 2, true},
        {"no_votes", {0, 0, 0, 0, 0, 0}, 0, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting at -1 shows whether the call wrote a direction at all, since a tie writes 0.
        // Both variables are set again before the second call so that the first result cannot pass
        // for its answer.
        int dir = -1;
        bool decided = false;
        EXPECT_EQ(0, check_dir_cand(&dir, c.votes, 0, &decided));
        EXPECT_EQ(c.candDir, dir);
        EXPECT_EQ(c.candDecided, decided);
        dir = -1;
        decided = false;
        EXPECT_EQ(0, check_dir_maj_decision(&dir, c.votes, c.minTotal, &decided));
        EXPECT_EQ(c.majDir, dir);
        EXPECT_EQ(c.majDecided, decided);
    }
}

TEST(OlderEntries, ActionFlagsFollowModePageSizeAndEuropeanEngine)
{
    struct Case
    {
        const char* name;
        int mode;
        int sizeClass;
        bool european;
        int action;
        const char* langName;
    };
    // English gives 14 with the European engine and 6 without it, a difference of 8, and the
    // language name is filled only in the first case. Mode 1 gives 1 for both page sizes.
    const Case cases[] = {
        {"japanese", 1, 1, true, 1, ""},
        {"english_with_engine", 10, 1, true, 14, "English"},
        {"english_without_engine", 10, 1, false, 6, ""},
        {"russian_small_page", 16, 2, true, 8, "Russian,English"},
        {"russian_large_page", 16, 1, true, 12, "Russian,English"},
        {"unknown_mode_small_page", 30, 2, true, 8, ""},
        {"unknown_mode", 30, 1, true, 0, ""},
        {"japanese_small_page", 1, 2, true, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ABBYY_exist = c.european;
        IN_PARA_CMUKI para{c.mode, 0, 0, 0};
        int action = -1;
        char name[260] = {};
        EXPECT_EQ(0, Muki4_setting(&action, &para, &c.sizeClass, name));
        EXPECT_EQ(c.action, action);
        EXPECT_STREQ(c.langName, name);
    }
    // The flag is a global and the last row leaves it true, so it is put back before other tests
    // run in this process.
    ABBYY_exist = false;
    LANG_BOX table[20] = {};
    EXPECT_EQ(0, get_lang_info(table));
    EXPECT_STREQ("Russian,English", table[6].name);
    EXPECT_EQ(16, table[6].mode);
    EXPECT_EQ(0, table[8].mode);
}

TEST(OlderEntries, CombinedEntryReadsARenderedPageAndRefusesMissingInput)
{
    lv::test::TempHome home;
    // With everything null the answer is -1003, not -1001, so a missing image is reported ahead of
    // missing parameters.
    EXPECT_EQ(-1003, P2iGetMojiMuki4(nullptr, nullptr, nullptr, nullptr));
    _P2IIMG empty;
    IN_PARA_CMUKI para{10, 0, 0, 0};
    EXPECT_EQ(-1003, P2iGetMojiMuki4(&empty, &para, nullptr, nullptr));

    lv::orienttest::GrayPage page = lv::mukitest::englishPage(180);
    _P2IIMG view = lv::orienttest::grayView(page);
    EXPECT_EQ(-1001, P2iGetMojiMuki4(&view, nullptr, nullptr, nullptr));
    IN_PARA_CMUKI unknown{30, 0, 0, 0};
    // Muki4_setting accepts mode 30 and returns 0, but the combined entry refuses it.
    EXPECT_EQ(-1001, P2iGetMojiMuki4(&view, &unknown, nullptr, nullptr));
    // The refusals above are expected without this call. A failure here ends the test before the
    // page is read.
    ASSERT_EQ(0, dudoru_init(0));
    // The page was turned by 180 degrees, which the entry reports as 3.
    EXPECT_EQ(3, P2iGetMojiMuki4(&view, &para, nullptr, nullptr));
    EXPECT_EQ(0, dudoru_end(nullptr));
}

TEST(OlderEntries, EngineLibraryPathNeedsABackslashPath)
{
    lv::test::TempHome home;
    char path[260] = {};
    int mode = 0;
    EXPECT_EQ(-1004, MakeLoadPath(path));
    EXPECT_EQ(-1004, MakeLoadPath2(path, &mode));
    // The mode is written even though the path call fails.
    EXPECT_EQ(10, mode);  // no support flag in the profile
    mode = 7;
    EXPECT_EQ(-1004, MakeLoadPath2(path, &mode));
    EXPECT_EQ(-1004, P2iGetMojiMuki_Init2(1));
    EXPECT_EQ(-1005, P2iAIGetMojiMuki_Init());
}

}  // namespace
