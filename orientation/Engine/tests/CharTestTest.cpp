// Character-direction test: sample selection, the readings through the OCR control
// library's one-character entry, the reject lists and the thresholds.
#include "lvdudoru/CharTest.h"

#include "EngineFixture.h"

#include "lvdudoru/Dudoru.h"
#include "lvdudoru/MukiEntries.h"
#include "lvplat/Paths.h"
#include "lvplat/PropertyList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

using lv::orienttest::GrayPage;

// The corners are inclusive, hence side - 1: square(100, 100, 40) covers columns 100 to 139, and
// the next box at 150 starts after a gap of ten pixels.
KTJMOJI square(int x, int y, int side)
{
    KTJMOJI b;
    b.xmin = static_cast<std::uint16_t>(x);
    b.ymin = static_cast<std::uint16_t>(y);
    b.xmax = static_cast<std::uint16_t>(x + side - 1);
    b.ymax = static_cast<std::uint16_t>(y + side - 1);
    return b;
}

// A strip of a rendered Japanese page: the 1-bit strip, the gray page and their requests.
struct Strip
{
    // Sizes are given for 300 dpi and scale with dpi: 1200 by 900 with a margin of 40 at 300
    // becomes 600 by 450 with a margin of 20 at 150. The point size stays, so the same lines cover
    // fewer pixels. gray and mono have to be filled before strip and grayPic take pointers into
    // them, and those pointers hold only while this object keeps its buffers.
    explicit Strip(int dpi)
    {
        lv::orienttest::TextPageSpec spec;
        spec.font = lv::orienttest::japaneseFont();
        spec.points = 10.5;
        spec.dpi = dpi;
        spec.width = 1200 * dpi / 300;
        spec.height = 900 * dpi / 300;
        spec.marginLeft = spec.marginTop = 40 * dpi / 300;
        spec.lines = lv::dudorutest::japaneseLines();
        gray = lv::orienttest::renderTextPage(spec);
        mono = lv::orienttest::toMono(gray);
        strip.width = static_cast<std::uint16_t>(mono.width);
        strip.height = static_cast<std::uint16_t>(mono.height);
        strip.bpl = static_cast<std::uint16_t>(mono.bpl);
        strip.data = mono.bits.data();
        strip.h_dpi = strip.v_dpi = static_cast<std::uint16_t>(dpi);
        strip.depth = 1;
        // Takes over size and resolution from the finished 1-bit description; only row length,
        // data and depth differ for the gray picture. Copying earlier would leave those shared
        // fields unset.
        grayPic = strip;
        grayPic.bpl = static_cast<std::uint16_t>(gray.bpl);
        grayPic.data = gray.pixels.data();
        grayPic.depth = 8;
        request.chcategory = kAllCategories;
        // The area's right and bottom edges are inclusive, so the whole strip ends at width - 1
        // and height - 1.
        request.rcgarea = {0, 0, static_cast<std::uint32_t>(mono.width - 1),
                           static_cast<std::uint32_t>(mono.height - 1)};
        placement = request;
    }
    // The country goes into placement alone; request keeps the zero it was initialised with. A
    // test that passes only request, as the one for 1-bit cuts does, therefore runs with country
    // 0.
    int judge(int country)
    {
        placement.country = static_cast<std::uint8_t>(country);
        return dudoru_chdir3(&request, &strip, &placement, &grayPic, 1);
    }
    GrayPage gray;
    lv::orienttest::MonoPage mono;
    KTJBITMAP strip;
    KTJBITMAP grayPic;
    KTJ_INF request{};
    KTJ_INF placement{};
};

// Members are built before SetUp and destroyed after TearDown, so the temporary home and the test
// recogniser are there for both dudoru_init and dudoru_end.
class CharTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_hub.loaded());
        ASSERT_EQ(0, dudoru_init(kDudoruJapanese));
        // This state is reached through a global accessor and outlives a test, so it is reset here
        // to keep one test's values from changing the thresholds of the next.
        muki_ocr_state() = MukiOcrState{};
    }
    void TearDown() override { (void)dudoru_end(nullptr); }
    lv::test::TempHome m_home;
    lv::dudorutest::TestOcrHub m_hub;
};

TEST_F(CharTest, FourAlignedCandidatesGiveTheMiddleThreeFirst)
{
    // a row of four 40-pixel squares at 300 dpi, and one more far below
    std::vector<KTJMOJI> boxes = {square(100, 100, 40), square(150, 100, 40), square(200, 100, 40),
                                  square(250, 100, 40), square(600, 600, 40)};
    KTJMOJI samples[kMaxSamples];
    // Seven samples are asked for but only five boxes qualify, so all five come back. The order
    // matters: the boxes at 150, 200 and 250 come ahead of the row's first box at 100 and the lone
    // one at 600.
    const int n = slctsmpl1_1_prm2(boxes.data(), static_cast<int>(boxes.size()), 7, 300, samples);
    ASSERT_EQ(5, n);
    EXPECT_EQ(150, samples[0].xmin);
    EXPECT_EQ(200, samples[1].xmin);
    EXPECT_EQ(250, samples[2].xmin);
    for (int i = 0; i < 5; ++i) {
        // The choice is also marked in the caller's own boxes, not just copied into samples.
        EXPECT_EQ(kSmplChosen, boxes[static_cast<std::size_t>(i)].flag);
    }
    // too flat, too small and too large boxes are no candidates
    std::vector<KTJMOJI> others = {square(0, 0, 40), square(100, 0, 15), square(200, 0, 98)};
    // Leaves the first box 40 pixels wide but 26 high (rows 0 to 25), which makes it the flat one;
    // the other two fail by their sides of 15 and 98.
    others[0].ymax = static_cast<std::uint16_t>(others[0].ymin + 25);
    EXPECT_EQ(0, slctsmpl1_1_prm2(others.data(), 3, 7, 300, samples));
}

TEST_F(CharTest, SamplesThatReadAlikeTurnedAreRejectedForEveryCountry)
{
    // a recogniser that knows one letter, "O", reads every sample as it
    m_hub.learnAs(0x004F, U'O', lv::orienttest::serifFont());
    Strip s(300);
    for (int country : {kCountryJapanese, kCountrySimplifiedChinese, kCountryTraditionalChinese,
                        kCountryKorean}) {
        SCOPED_TRACE(country);
        // 5 means that no turn is named: with every sample rejected, none is left to vote.
        EXPECT_EQ(5, s.judge(country));
    }
}

TEST_F(CharTest, EngineReadingEntryRejectsByTheRequestsCountry)
{
    m_hub.learnAs(0x004F, U'O', lv::orienttest::serifFont());
    lv::dudorutest::Canvas ring(60, 60);
    // Four bars, each 8 pixels thick, draw a square ring from 10 to 49 around a hole from 18 to
    // 41. It is centred in the 60-pixel picture, so every quarter turn gives the same picture.
    ring.fill(10, 10, 49, 17);
    ring.fill(10, 42, 49, 49);
    ring.fill(10, 10, 17, 49);
    ring.fill(42, 10, 49, 49);
    const KTJBITMAP sample = ring.picture();
    struct Case
    {
        int country;
        int result;  // 5: a first-stage reject
    };
    for (const Case c :
         {Case{kCountryJapanese, 5}, Case{kCountryKorean, 5}, Case{kCountryLatin, 0}}) {
        SCOPED_TRACE(c.country);
        KTJ_INF request{};
        request.chcategory = kAllCategories;
        // Here the country is read from the request itself, unlike in Strip::judge, where it
        // travels in the placement.
        request.country = static_cast<std::uint8_t>(c.country);
        SMPL_RESULT out{};
        out.xmax = 59;  // the sample's rectangle: the whole picture
        out.ymax = 59;
        // Both start at -1, a value the reject does not give, so the zeros expected below show
        // that the call wrote them.
        std::int32_t distance = -1;
        std::int32_t score = -1;
        EXPECT_EQ(c.result, dudoru_smplrcg(&request, &sample, &out, &distance, &score, 0,
                                           acceptance_threshold(1)));
        // A rejected sample still reports what it was read as. The check is fatal because code[0]
        // means nothing without at least one candidate.
        ASSERT_GE(out.count, 1);
        EXPECT_EQ(0x004F, out.code[0]);
        if (c.result == 5) {
            EXPECT_EQ(0, distance);
            EXPECT_EQ(0, score);
        }
    }
}

TEST_F(CharTest, UprightStripOfKnownCharactersVotesUpright)
{
    const auto lines = lv::dudorutest::japaneseLines();
    // Teaches the recogniser the very lines that Strip renders, so the upright samples can be read
    // and the vote has something to go on.
    m_hub.learn(lines, lv::orienttest::japaneseFont());
    Strip s(300);
    struct Case
    {
        const char* name;
        bool grayPicture;  // false: samples cut from the 1-bit picture alone
    };
    for (const Case c : {Case{"gray cuts", true}, Case{"1-bit cuts", false}}) {
        SCOPED_TRACE(c.name);
        // The counter runs on through both cases, so each case compares the difference: 28 calls
        // for 7 samples in 4 turns.
        const int before = m_hub.oneCharCalls();
        EXPECT_EQ(
            1, c.grayPicture ? s.judge(kCountryJapanese) : dudoru_chdir2(&s.request, &s.strip, 1));
        EXPECT_EQ(7 * 4, m_hub.oneCharCalls() - before);  // seven samples, four readings each
        EXPECT_EQ(1, m_hub.lastLanguage());
    }
}

TEST_F(CharTest, LowResolutionStripAsksForFifteenEnlargedSamples)
{
    m_hub.learn(lv::dudorutest::japaneseLines(), lv::orienttest::japaneseFont());
    Strip s(150);
    const int before = m_hub.oneCharCalls();
    const int result = s.judge(kCountryJapanese);
    EXPECT_EQ(1, result);
    // Half the resolution brings 15 samples instead of 7, and so 60 readings instead of 28.
    EXPECT_EQ(15 * 4, m_hub.oneCharCalls() - before);
    // 10.5 points at 150 dpi are 22 pixels: the cut is enlarged twofold before reading
    EXPECT_GE(m_hub.lastSampleRows(), 36);
}

TEST_F(CharTest, UnboundRecogniserEndsTheStripWithAnError)
{
    // The recogniser is taken away after SetUp has started the library, so the error comes from
    // judging the strip and not from the start. -2 lies outside the codes 0 to 5 and cannot be
    // taken for a turn.
    dudoru_unbind_ocrhub();
    Strip s(300);
    EXPECT_EQ(-2, s.judge(kCountryJapanese));
}

// The lists are constant tables, so these checks need neither the fixture nor a started library.
TEST(CharTestTables, RejectListsHaveTheirSizesRangesAndExamples)
{
    EXPECT_EQ(58, reject_list_size("rjctlstE"));
    EXPECT_EQ(58, reject_list_size("rjctlstE_CHS"));
    EXPECT_EQ(58, reject_list_size("rjctlstE_CHT"));
    EXPECT_EQ(30, reject_list_size("rjctlstE_KS"));
    EXPECT_EQ(489, reject_list_size("rjctlstCHS"));
    EXPECT_EQ(528, reject_list_size("rjctlstCHT"));
    EXPECT_EQ(529, reject_list_size("rjctlstKRA"));
    EXPECT_EQ(164, reject_list_size("rjctlstJ"));
    // Japanese characters that read alike turned, in Shift_JIS; nothing else
    for (std::uint32_t code : {0x8142u /*。*/, 0x826Eu /*Ｏ*/, 0x88EAu /*一*/, 0x8CFBu /*口*/,
                               0x93FAu /*日*/, 0x8BE6u /*区*/}) {
        EXPECT_EQ(1, check_reject_codeJ(code)) << std::hex << code;
    }
    // The lists go by code, not by character: the full stop is found as 0x8142 in Shift_JIS but
    // not as 0xA1A3, and the plain letter O belongs to the first-stage list instead.
    for (std::uint32_t code : {0x82A0u /*あ*/, 0x004Fu /*O*/, 0xA1A3u /*。 in GB 2312*/, 0u}) {
        EXPECT_EQ(0, check_reject_codeJ(code)) << std::hex << code;
    }
    // "O" and "0" for every country; "L" only for Korean
    for (int country : {0, 2, 3, 4}) {
        EXPECT_EQ(1, check_reject_codeE2('O', country)) << country;
        EXPECT_EQ(1, check_reject_codeE2('0', country)) << country;
        EXPECT_EQ(country == 4 ? 1 : 0, check_reject_codeE2('L', country)) << country;
    }
    // Country 1 is left out of the loop above because not even "O" is rejected for it.
    EXPECT_EQ(0, check_reject_codeE2('O', 1));
    EXPECT_EQ(1, check_reject_codeE(0x826E));  // full-width O in Shift_JIS
    // first-stage full-width forms: GB 2312 Ｈ, Big5 Ｈ
    EXPECT_EQ(1, check_reject_codeE2(0xA3C8, 2));
    EXPECT_EQ(1, check_reject_codeE2(0xA2D6, 3));
    // second-stage examples
    for (std::uint32_t code : {0xA1A2u, 0xA1A3u, 0xD2BBu /*一*/, 0xCAAEu /*十*/, 0xC8FDu /*三*/,
                               0xBFDAu /*口*/, 0xCCEFu /*田*/, 0xBBD8u /*回*/}) {
        // Each country's list holds codes of its own encoding: the character for "one" is 0xD2BB
        // here, 0xA440 in the traditional Chinese list and 0x88EA in the Japanese one.
        EXPECT_EQ(1, check_reject_codeCHS(code)) << std::hex << code;
    }
    for (std::uint32_t code :
         {0xA141u, 0xA440u /*一*/, 0xA44Bu /*八*/, 0xA451u /*十*/, 0xA454u /*三*/, 0xA466u /*口*/,
          0xA468u /*士*/, 0xA473u /*山*/, 0xA475u /*工*/, 0xA5D0u /*田*/}) {
        EXPECT_EQ(1, check_reject_codeCHT(code)) << std::hex << code;
    }
    for (std::uint32_t code : {0x8143u, 0xB0EEu /*곡*/, 0xB0F8u /*공*/, 0xB4C2u /*는*/,
                               0xB8A6u /*를*/, 0xCDAFu /*古*/, 0xCFA2u /*口*/}) {
        EXPECT_EQ(1, check_reject_codeKRA(code)) << std::hex << code;
    }
    EXPECT_EQ(0, check_reject_codeCHS(0xB0A1));  // 啊 reads differently turned
}

TEST(CharTestTables, CategoryWordsCertaintyAndThresholds)
{
    struct Categ
    {
        std::uint32_t in;
        std::uint32_t out;
    };
    // Category bits convert separately and are joined by OR: 0x007 gives 0x596 and 0x038 gives
    // 0x1A68, and together 0x03F gives 0x1FFE. The full word 0x73F becomes 0xFFFF, which
    // cnvcategkk turns back below.
    for (const Categ c :
         {Categ{0x73F, 0xFFFF}, Categ{0x001, 0x410}, Categ{0x004, 0x082}, Categ{0x007, 0x596},
          Categ{0x008, 0x1040}, Categ{0x038, 0x1A68}, Categ{0x100, 0x001}, Categ{0x03F, 0x1FFE}}) {
        EXPECT_EQ(c.out, cnvcateg(c.in)) << std::hex << c.in;
    }
    EXPECT_EQ(0x73Fu, cnvcategkk(0xFFFF));
    struct Cert
    {
        int d;
        int c;
    };
    // A larger distance gives a larger number, so 1 is the best certainty. Distances 0 and 400
    // share it, 401 already gives 2, and 1418 gives 255, the most a byte can hold.
    for (const Cert c :
         {Cert{0, 1}, Cert{400, 1}, Cert{401, 2}, Cert{404, 3}, Cert{1418, 256 - 1}}) {
        EXPECT_EQ(c.c, dist2cert(c.d)) << c.d;
    }
    // The way back gives the far end of the range: of the distances with certainty 1, it returns
    // 400 and not 0.
    EXPECT_EQ(400, cert2dist(1));

    lv::test::TempHome home;
    ASSERT_EQ(0, dudoru_init(kDudoruJapanese));
    muki_ocr_state().g_nEGInUseNumber = 3;
    // The threshold depends on the argument and on shared state: with 3 in use it is 820 for 1 and
    // 4050 for 0, and with 4 in use 1050 for 1. Selecting the internal recogniser gives 12000
    // although the 4 is still set.
    EXPECT_EQ(820, acceptance_threshold(1));
    EXPECT_EQ(4050, acceptance_threshold(0));
    muki_ocr_state().g_nEGInUseNumber = 4;
    EXPECT_EQ(1050, acceptance_threshold(1));
    dudoru_state().baskelmur_f = kRecogniserInternal;
    EXPECT_EQ(12000, acceptance_threshold(1));
    // The forced selector is put back before dudoru_end, so that the end does not run with a
    // recogniser this test never started, and later tests find the usual one.
    dudoru_state().baskelmur_f = kRecogniserOcrHub;
    muki_ocr_state() = MukiOcrState{};
    (void)dudoru_end(nullptr);
}

}  // namespace

namespace {

TEST(InternalRecogniser, ProfileDrivenStartReadsStripsWithTheInstalledDictionary)
{
    lv::test::TempHome home;
    namespace fs = std::filesystem;
    const fs::path root = lv::paths::installRoot();
    fs::create_directories(root);
    // The profile has to be on disk before dudoru_init_H runs, since that call picks the
    // recogniser from it; CALL set to "0" selects the internal one.
    ASSERT_EQ(0, lv::plist::writeFile(root / "dudoruC.ini",
                                      lv::plist::Value(lv::plist::Dict{{"CALL", "0"}})));
    ASSERT_EQ(0, dudoru_init_H());
    ASSERT_EQ(kRecogniserInternal, dudoru_state().baskelmur_f);

    // no dictionary installed: the start fails and keeps nothing
    EXPECT_EQ(-1, ktj_init(kDudoruJapanese));
    // A failed start leaves no work area behind, so the same call can simply be repeated once the
    // dictionary is in place.
    EXPECT_EQ(nullptr, dudoru_state().hKTJWORK);

    const fs::path resources = lv::paths::mainBundle() / "Contents" / "Resources";
    fs::create_directories(resources);
    fs::copy_file(LV_ONECHAR_DIC, resources / "OneChar.dic");
    ASSERT_EQ(0, ktj_init(kDudoruJapanese));
    EXPECT_EQ(12000, acceptance_threshold(1));
    Strip s(300);
    // Only 0 and 180 are tried because a half turn keeps width, height and row length. The
    // descriptions and the request's area can then be reused with just the data pointers
    // exchanged; a quarter turn would swap the sides.
    for (int turn : {0, 180}) {
        SCOPED_TRACE(turn);
        lv::orienttest::GrayPage turned = lv::orienttest::turnPage(s.gray, turn);
        lv::orienttest::MonoPage mono = lv::orienttest::toMono(turned);
        KTJBITMAP strip = s.strip;
        strip.data = mono.bits.data();
        KTJBITMAP gray = s.grayPic;
        gray.data = turned.pixels.data();
        EXPECT_EQ(turn == 0 ? 1 : 3, dudoru_chdir3(&s.request, &strip, &s.placement, &gray, 1));
    }
    EXPECT_EQ(0, dudoru_end(nullptr));
    // Restored only after dudoru_end, so that the end runs with the same recogniser as the start.
    dudoru_state().baskelmur_f = kRecogniserOcrHub;
}

}  // namespace
