// Start and end of the page engine: what each language start allocates and names, the
// dictionary names from the installed profile and its position file, and the parameter dump.
#include "lvdudoru/Dudoru.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using lv::plist::Dict;
using lv::plist::Value;

// The temporary home is a member, so it exists before SetUp creates the install folder and is
// removed only after TearDown has ended the engine.
class EngineStart : public ::testing::Test
{
protected:
    void SetUp() override { fs::create_directories(root()); }
    // Ends the engine even when a failed ASSERT left the test early, so the next test does not
    // inherit a started one. After a normal end this is merely a second call.
    void TearDown() override { (void)dudoru_end(nullptr); }
    static fs::path root() { return lv::paths::installRoot(); }
    // An ASSERT in a helper leaves only the helper: the failure is recorded, but the calling test
    // carries on.
    static void writeProfile(const Dict& keys)
    {
        ASSERT_EQ(0, lv::plist::writeFile(root() / "dudoruC.ini", Value(keys)));
    }
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the engine opens the file.
    static void writeText(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
    lv::test::TempHome m_home;
};

TEST_F(EngineStart, LatinStartAllocatesNothingAndEndsCleanly)
{
    ASSERT_EQ(0, dudoru_init(0));
    const DudoruState& s = dudoru_state();
    EXPECT_EQ(nullptr, s.hKTJWORK);
    EXPECT_STREQ("", s.lrndic0);
    // No profile was written here, so this is the built-in value; the profile-driven test replaces
    // it with 9.
    EXPECT_EQ(5, s.DUSTSQ);
    EXPECT_EQ(kRecogniserOcrHub, s.baskelmur_f);
    EXPECT_EQ(0, dudoru_end(nullptr));
    EXPECT_EQ(0, dudoru_end(nullptr));  // ending twice is harmless
}

TEST_F(EngineStart, LanguageStartTakesTheWorkAreaAndNamesTheLearningDictionary)
{
    struct Case
    {
        std::uint32_t flags;
        Dict profile;
        const char* learning;  // file name beside the profile
    };
    // The last case supplies both keys and expects flag word 7 to take DIC2fname, where the
    // Japanese start takes DIC2Mname.
    const Case cases[] = {
        {kDudoruJapanese, {}, "LRNJ.STG"},
        {kDudoruSimplifiedChinese, {}, "LRNG.STG"},
        {kDudoruTraditionalChinese, {}, "LRNB.STG"},
        {kDudoruKorean, {}, "LRNK.STG"},
        {kDudoruJapanese, {{"DIC2Mname", "mine.stg"}}, "mine.stg"},
        {kDudoruJapanese, {{"DIC2Mname", ""}}, "LRNJ.STG"},  // an empty value is missing
        {0x00000007, {{"DIC2fname", "plain.stg"}, {"DIC2Mname", "m.stg"}}, "plain.stg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.learning);
        // The profile is rewritten on every pass, so a name from one case cannot reach the next.
        writeProfile(c.profile);
        ASSERT_EQ(0, dudoru_init(c.flags));
        // This is a reference to the live state, so the checks after dudoru_end see the cleared
        // fields without fetching it again.
        const DudoruState& s = dudoru_state();
        EXPECT_NE(nullptr, s.hKTJWORK);
        EXPECT_EQ((root() / c.learning).string(), std::string(s.lrndic0));
        EXPECT_EQ(0, dudoru_end(nullptr));
        EXPECT_EQ(nullptr, s.hKTJWORK);
        EXPECT_STREQ("", s.lrndic0);
    }
}

TEST_F(EngineStart, DictionaryNamesComeFromThePositionFileBesideTheProfile)
{
    // Each tag is followed by its name on the next line. DICNAME_PAT_USER1 has no name, and the
    // tag after it must not be swallowed as one: dic1 is still expected to be d1.dic. The last
    // pair ends in CR LF, and k2.mgt must come back without the CR.
    const std::string tags =
        "; dictionaries of the Japanese set\n"
        "DICNAME_EVEC_FILE\nevec.dic\nDICNAME_DIST_FILE\ndist.dic\n"
        "DICNAME_DIC_FILE0\nd0.dic\nDICNAME_KANRI_FILE0\nk0.mgt\n"
        "DICNAME_PAT_USER1\nDICNAME_DIC_FILE1\nd1.dic\nDICNAME_KANRI_FILE1\nk1.mgt\n"
        "DICNAME_DIC_FILE2\nd2.dic\nDICNAME_KANRI_FILE2\r\nk2.mgt\r\n";
    // The profile names an evec dictionary as well, so finding evec.dic shows that the position
    // file wins over the profile.
    writeProfile({{"DicPosPath_JP", "jp.prf"}, {"EVECMfname", "fromprofile.dic"}});
    writeText(root() / "jp.prf", tags);
    ASSERT_EQ(0, dudoru_init(kDudoruJapanese));
    DictionaryNames names;
    ASSERT_EQ(0, f5al_resolve_names(13, &names));
    const std::string folder = root().string() + "/";
    EXPECT_EQ(folder + "evec.dic", names.evec);
    EXPECT_EQ(folder + "k0.mgt", names.kanri0);
    EXPECT_EQ(folder + "d1.dic", names.dic1);
    EXPECT_EQ(folder + "k2.mgt", names.kanri2);

    // a name too long for the recogniser's buffers: the profile's names instead
    writeText(root() / "jp.prf", "DICNAME_EVEC_FILE\n" + std::string(300, 'x') + "\n" + tags);
    // One name of 300 characters discards the whole position file, not just that entry. The good
    // tags still follow it, yet dic1 falls back to user1m.dic instead of d1.dic.
    ASSERT_EQ(0, f5al_resolve_names(13, &names));
    EXPECT_EQ(folder + "fromprofile.dic", names.evec);
    EXPECT_EQ(folder + "user1m.dic", names.dic1);

    // no position file for simplified Chinese: its own defaults
    ASSERT_EQ(0, f5al_resolve_names(10, &names));
    EXPECT_EQ(folder + "USER1G.DIC", names.dic1);
    EXPECT_EQ(folder + "USER2G.MGT", names.kanri2);

    // names with a folder of their own are taken as they stand
    writeProfile({{"DIC1fname", "/opt/dict/u1.dic"}});
    ASSERT_EQ(0, f5al_resolve_names(0, &names));
    EXPECT_EQ("/opt/dict/u1.dic", names.dic1);
    // Only the name given in the profile changes; the rest keep their defaults in the install
    // folder.
    EXPECT_EQ(folder + "user1.mag", names.kanri1);
}

TEST_F(EngineStart, ProfileDrivenStartReadsTheSelectorAndTuning)
{
    // The values are strings in the profile but numbers in the state: "9" becomes 9. CALL "0"
    // selects the internal recogniser in place of the OCR hub that the plain start chose.
    writeProfile({{"CALL", "0"}, {"DUSTSQ", "9"}, {"KASURE", "1"}});
    ASSERT_EQ(0, dudoru_init_H());
    const DudoruState& s = dudoru_state();
    EXPECT_EQ(kRecogniserInternal, s.baskelmur_f);
    EXPECT_EQ(9, s.DUSTSQ);
    EXPECT_EQ(1, s.ktjkasure_f);
    EXPECT_EQ(nullptr, s.hKTJWORK);
    EXPECT_EQ((root() / "dudoruC.ini").string(), std::string(s.iniflpt));
}

TEST_F(EngineStart, ParameterDumpIsWrittenToTheLogFolder)
{
    // The home is fresh, so the log folder is created before the first dump.
    fs::create_directories(lv::paths::logsDir());
    KTJ_INF request{};
    request.chcategory = kAllCategories;
    request.rcgarea = {1, 2, 30, 40};
    KTJBITMAP picture;
    // 31 and 41 differ from the area's 30 and 40, so a dump that mixed up the two records would
    // fail the text comparison.
    picture.width = 31;
    picture.height = 41;
    ASSERT_EQ(0, putparam(0, &request, nullptr));
    ASSERT_EQ(0, putparam(1, &request, &picture));
    ASSERT_EQ(0, putparam(4, &request, nullptr));
    std::ifstream in(lv::paths::logsDir() / "ninlog.txt");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Position 0 means that the log opens with the start entry. The later entries are looked up
    // anywhere, since all three calls add to the same file.
    EXPECT_EQ(0u, text.find("**** ktj_init   ****\nopenfont := "));
    EXPECT_NE(std::string::npos, text.find("**** ktj_pginit ****\n--- KTJINF ---\n"));
    EXPECT_NE(std::string::npos, text.find("chcategory := 0x73f\n"));
    // This text spans the end of the request section and the start of the picture section, which
    // fixes their order as well as their values.
    EXPECT_NE(std::string::npos,
              text.find("rcgarea.ymax := 40\n--- KTJBITMAP_1 ---\nwidth := 31\n"));
    EXPECT_NE(std::string::npos, text.find("**** ktj_end    ****\n\n"));
}

}  // namespace
