// The orientation decision's choices: languages, request word, page size and the European
// engine's presence to the action word and language list, and the refusals.
#include "EngineFixture.h"

#include "lvdudoru/Dudoru.h"
#include "lvdudoru/MukiEntries.h"
#include "lvdudoru/P2icMuki.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The action values are sums of bits: 14 is 8 + 4 + 2 and 12 is 8 + 4. The return code is kept
// apart from the action because a call can succeed and still leave nothing to do, as in the German
// case with rc 0 and action 0.
struct SettingCase
{
    const char* name;
    std::vector<int> langs;
    std::uint16_t request;
    // 1 stands for a large page and 2 for a small one.
    int picSize;
    bool european;
    int rc;
    std::uint32_t action;
    const char* abLang;  // null: left as it was
};

// Several rows differ in a single input, which ties a bit to its cause. Russian with request 7
// gives 12 on a large page and 8 on a small one, so the small page loses the 4. Take the European
// engine away from that small page and the 4 comes back in place of the 8.
const SettingCase kSettingCases[] = {
    {"japanese", {1}, 7, 1, true, 0, 1, nullptr},
    {"japanese page pass regardless of request", {1}, 2, 1, true, 0, 1, nullptr},
    {"korean", {4}, 1, 1, false, 0, 1, nullptr},
    {"english page pass", {10}, 1, 1, false, 0, 2, nullptr},
    {"english everything without european", {10}, 7, 1, false, 0, 6, nullptr},
    {"english everything with european", {10}, 7, 1, true, 0, 14, "English"},
    {"german layout only without european: nothing left", {11}, 4, 1, false, 0, 0, nullptr},
    {"russian large page", {16}, 7, 1, true, 0, 12, "Russian,English"},
    {"russian small page", {16}, 7, 2, true, 0, 8, "Russian,English"},
    {"russian without european", {16}, 7, 2, false, 0, 4, nullptr},
    {"russian page pass only", {16}, 1, 1, true, -1001, 0, nullptr},
    {"english then russian", {10, 16}, 7, 1, true, 0, 14, "English,Russian"},
    {"turkish small page keeps the page pass without layout request",
     {17},
     3,
     2,
     true,
     0,
     6,
     nullptr},
    {"french small page, layout requested", {12}, 5, 2, true, 0, 8, "French"},
    {"request word zero", {10}, 0, 1, true, -1001, 0, nullptr},
    {"request word high byte ignored", {10}, 0x0100, 1, true, -1001, 0, nullptr},
    {"mode 18 refused", {18}, 7, 1, true, -1001, 0, nullptr},
};

TEST(Decision, ActionWordFollowsLanguageRequestPageSizeAndEuropeanEngine)
{
    for (const SettingCase& c : kSettingCases) {
        SCOPED_TRACE(c.name);
        // The flag is set by hand, so the choice can be tested without loading a European engine.
        muki_ocr_state().ABBYY_exist = c.european;
        std::vector<std::int16_t> list(c.langs.begin(), c.langs.end());
        // Refused cases expect action 0, so starting from 99 shows that the word is written even
        // when the call returns -1001.
        std::uint32_t action = 99;
        char abLang[kMukiPathBytes] = "unchanged";
        EXPECT_EQ(c.rc, MUKIS_setting(&action, abLang, list.data(), static_cast<int>(list.size()),
                                      c.picSize, &c.request));
        EXPECT_EQ(c.action, action);
        EXPECT_STREQ(c.abLang != nullptr ? c.abLang : "unchanged", abLang);
    }
    // The state outlives the test, so the flag of the last case is wiped here before other tests
    // read it.
    muki_ocr_state() = MukiOcrState{};
}

// Two calls share the same input but have separate return codes, because the check can refuse a
// list that the list builder still accepts.
struct LangCase
{
    const char* name;
    std::vector<int> langs;
    int checkRc;
    int recogType;
    int listRc;
    std::vector<int> list;
};

// The first mode decides the type, and the list then keeps what fits it. {10, 2, 16, 0} gives type
// 10 and loses only the 2. Mode 0 is refused by the check when it comes first, yet the list
// builder takes {0, 10} unchanged. Mode 18 fails the check anywhere in these lists but is merely
// dropped by the builder.
const LangCase kLangCases[] = {
    {"japanese first reads japanese only", {1, 10}, 0, 1, 0, {1}},
    {"latin list drops the asian modes", {10, 2, 16, 0}, 0, 10, 0, {10, 16, 0}},
    {"russian is read as latin script", {16}, 0, 10, 0, {16}},
    {"first mode 5", {5}, -1001, 0, -1001, {}},
    {"first mode 0", {0, 10}, -1001, 0, 0, {0, 10}},
    {"mode 18", {10, 18}, -1001, 0, 0, {10}},
    {"fifteen modes", std::vector<int>(15, 10), -1001, 0, -1001, {}},
};

TEST(Decision, LanguageListsGiveTheRecognitionTypeAndWorkingList)
{
    for (const LangCase& c : kLangCases) {
        SCOPED_TRACE(c.name);
        std::int16_t type = 0;
        EXPECT_EQ(c.checkRc, check_lang(c.langs.data(), static_cast<int>(c.langs.size()), &type));
        EXPECT_EQ(c.recogType, type);
        // Room for 14 modes, which is why the fifteen-mode case has to be refused by both calls.
        std::int16_t list[14] = {};
        int length = -1;
        // A refused check leaves the type at 0, so the list is then built for type 10 instead;
        // this lets the builder be tested on input that the check turned down.
        const std::int16_t asked = c.checkRc == 0 ? type : 10;
        EXPECT_EQ(c.listRc, check_lang_and_mk_list(c.langs.data(), static_cast<int>(c.langs.size()),
                                                   asked, list, &length));
        // The length is meaningful only after success, so refused lists are not compared.
        if (c.listRc == 0) {
            EXPECT_EQ(std::vector<int>(list, list + length), c.list);
        }
    }
}

TEST(Decision, RefusalsAndUnknownLanguagesAnswerWithoutRecognition)
{
    lv::test::TempHome home;
    lv::orienttest::GrayPage page;
    page.width = 640;
    page.height = 480;
    page.bpl = 640;
    page.dpi = 300;
    page.pixels.assign(640 * 480, 255);
    _P2IIMG view = lv::dudorutest::grayView(page);
    _P2IIMG empty = view;
    empty.data = nullptr;
    // Only the record changes: the buffer still has 480 rows, so the page has to be turned away
    // before anything reads it by its claimed height.
    _P2IIMG tall = view;
    tall.height = 40000;  // claims more rows than the engine's boxes hold
    tall.endY = 0;
    const int english = 10;
    const int unknown[] = {7};
    const std::uint16_t all = 7;
    const std::uint16_t none = 0;
    struct Case
    {
        const char* name;
        _P2IIMG* page;
        bool dir;
        const int* langs;
        std::uint16_t count;
        const std::uint16_t* request;
        int rc;
    };
    // Each refusal spoils one argument and keeps the rest good, so the code returned belongs to
    // that argument: -1003 for the page, -1001 for the others. The last three rows are accepted
    // calls that find no direction.
    const Case cases[] = {
        {"no page", nullptr, true, &english, 1, &all, -1003},
        {"no pixels", &empty, true, &english, 1, &all, -1003},
        {"no result", &view, false, &english, 1, &all, -1001},
        {"no languages", &view, true, nullptr, 1, &all, -1001},
        {"no language count", &view, true, &english, 0, &all, -1001},
        {"no request", &view, true, &english, 1, nullptr, -1001},
        {"request zero", &view, true, &english, 1, &none, -1001},
        {"first mode 7 is no error", &view, true, unknown, 1, &all, 0},
        {"blank page stays unknown", &view, true, &english, 1, &all, 0},
        {"page too tall for the engine stays unknown", &tall, true, &english, 1, &all, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, dudoru_init(0));
        // Starting at -5 proves that 0 is written on refusals too, not just left over from before.
        int dir = -5;
        EXPECT_EQ(c.rc,
                  P2ICMUKI_recog(c.page, c.dir ? &dir : nullptr, c.langs, c.count, c.request));
        if (c.dir) {
            EXPECT_EQ(0, dir);
        }
        EXPECT_EQ(0, P2ICMUKI_end());
    }
}

// The limit is inclusive: 1200 / 300 x 1620 / 300 = 4 x 5.4 = 21.6 counts as small, while 1201
// columns give about 21.62 and count as large.
TEST(Decision, SmallPageRuleCountsAPageOfExactlyTheLimitAsSmall)
{
    lv::test::TempHome home;
    lv::dudorutest::TestOcrHub hub;
    ASSERT_TRUE(hub.loaded());
    // Without this flag the setting cases give Russian action 4 on a small page; with it they give
    // 8 for the small page and 12 for the large one, and that difference is what the two widths
    // exercise.
    muki_ocr_state().ABBYY_exist = true;
    pic_size_judg = true;
    judge_size = 21.6;
    // 4 x 5.4 inches at 300 dpi is exactly the limit: a small page goes to the layout
    // analysis whole; one column more makes it large, and only a few lines go
    for (const int width : {1200, 1201}) {
        SCOPED_TRACE(width);
        lv::orienttest::TextPageSpec spec;
        spec.font = lv::orienttest::serifFont();
        spec.lines = lv::dudorutest::russianLines();
        spec.lines.resize(8);
        spec.points = 7;
        spec.width = width;
        spec.height = 1620;
        spec.marginLeft = 60;
        spec.marginTop = 120;
        lv::orienttest::GrayPage page = lv::orienttest::renderTextPage(spec);
        _P2IIMG view = lv::dudorutest::grayView(page);
        // The layout analysis is made to answer 270 degrees, which both widths are expected to
        // report as direction 2.
        hub.setLayoutAnswer(270);
        ASSERT_EQ(0, dudoru_init(kDudoruJapanese));
        int dir = -5;
        const int russian = 16;
        const std::uint16_t request = 7;
        EXPECT_EQ(0, P2ICMUKI_recog(&view, &dir, &russian, 1, &request));
        EXPECT_EQ(0, P2ICMUKI_end());
        EXPECT_EQ(2, dir);
        const auto [w, h] = hub.layoutSize();
        if (width == 1200) {
            // The reported size is one less than the page each way: 1199 for 1200 columns and 1619
            // for 1620 rows.
            EXPECT_EQ(1199, w);
            EXPECT_EQ(1619, h);
        } else {
            // Under 400 of 1620 rows means that less than a quarter of the page height was handed
            // over.
            EXPECT_LT(h, 400);
        }
    }
    muki_ocr_state() = MukiOcrState{};
}

// A table position is not a mode: entry 9 carries mode 15 and entry 12 carries mode 0.
TEST(Decision, LanguageTableAndWindowsIdentifiers)
{
    LANG_BOX box[13];
    ASSERT_EQ(0, get_lang_info_2(box));
    EXPECT_STREQ("PortugueseBrazilian", box[9].name);
    EXPECT_EQ(15, box[9].mode);
    EXPECT_STREQ("English", box[12].name);
    EXPECT_EQ(0, box[12].mode);
    // Mode 16, Russian elsewhere in these tests, gets 1033 (US English) just like mode 10, not the
    // Russian identifier 1049.
    const std::pair<std::int16_t, std::uint16_t> ids[] = {{1, 1041}, {2, 2052},  {3, 1028},
                                                          {4, 1042}, {10, 1033}, {16, 1033}};
    for (const auto& [type, id] : ids) {
        std::uint16_t got = 0;
        EXPECT_EQ(0, set_init_id(&got, type));
        EXPECT_EQ(id, got) << type;
    }
}

}  // namespace
