// Engine choice, binding of the wrapper and the control exports.
#include "Engine.h"

#include "OcrHubFixture.h"

#include <gtest/gtest.h>

#include "ocrhub/OCRHub.h"

namespace {

using namespace lv::test;
using namespace lv::ocr;

// Checks how the hub picks an engine for a language, binds that engine's wrapper and lets go of it
// again. Cases that need a wrapper put one into the fixture's library directory, as a bare file
// from touchLib or a loadable one from installFineShim, then compare return codes, log lines and
// the scripted wrapper's counters. The chosen engine is kept between calls, so a case first sets
// it with setLangAndEngine or loadLibrary before it calls exports that take no language.
class Engine : public OcrHubTest
{
};

TEST_F(Engine, ChoiceFollowsTheLanguageAndTheInstalledWrappers)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> installed;
        int mask;
        std::vector<std::pair<int, int>> languageToEngine;
    };
    // The mask adds up the engine ids found: 1 for libKanjiShim.so, 2 for libFineShim.so, 4 for
    // ovocrwrp.so. With all three installed it is 4 + 2 = 6, not 7, as the outside wrapper
    // displaces the kanji one, and language 1 then goes to engine 4 instead of 1.
    const Case cases[] = {
        {"none", {}, 0, {{1, 0}, {10, 0}, {17, 0}}},
        {"european_only", {"libFineShim.so"}, 2, {{17, 2}, {10, 2}, {5, 0}, {1, 0}, {18, 0}}},
        {"kanji_and_european", {"libKanjiShim.so", "libFineShim.so"}, 3, {{1, 1}, {4, 1}, {16, 2}}},
        {"outside_wins_over_kanji",
         {"libKanjiShim.so", "ovocrwrp.so", "libFineShim.so"},
         6,
         {{1, 4}, {2, 4}, {0, 0}, {9, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one directory; emptying it keeps a row's mask independent of the rows
        // before it.
        for (const auto& f : fs::directory_iterator(m_lib)) {
            fs::remove(f.path());
        }
        for (const std::string& name : c.installed) {
            touchLib(name);
        }
        // No row expects -1, so a call that returns 0 without writing the mask fails even on the
        // row whose mask is 0.
        int mask = -1;
        EXPECT_EQ(0, getEngineIDInUse(&mask));
        EXPECT_EQ(c.mask, mask);
        for (const auto& [language, engine] : c.languageToEngine) {
            EXPECT_EQ(engine, setLangAndEngine(language)) << "language " << language;
        }
    }
    EXPECT_EQ(-50, getEngineIDInUse(nullptr));
}

TEST_F(Engine, BindingFailuresGiveSevenAndSayWhy)
{
    // no wrapper at all
    EXPECT_EQ(kOcrEngineLoad, loadLibrary(10));
    EXPECT_TRUE(logged("NODLL, load failed!!!"));
    EXPECT_TRUE(logged("EN Engine Load Failed"));

    // a wrapper that is not a library
    touchLib("libFineShim.so");
    // The file exists but cannot be opened as a library, so the log line differs from that of an
    // absent wrapper while the code stays the same.
    EXPECT_EQ(kOcrEngineLoad, loadLibrary(12));
    EXPECT_TRUE(logged("ABBYYDLL load failed!!!"));
    fs::remove(m_lib / "libFineShim.so");

    // a wrapper without one of the functions
    installFineShim(false);
    EXPECT_EQ(kOcrEngineLoad, loadLibrary(10));
    EXPECT_TRUE(logged("OCRHub:LoadLibrary:abocr_LoadLibrary Error."));
    // After the failed binding, initialising reports the load error too, and does not run on a
    // half-bound wrapper.
    EXPECT_EQ(kOcrEngineLoad, initEngine(10));
}

TEST_F(Engine, LoadFunctionFailureGivesSevenAndIsCalledOnEveryLoad)
{
    installFineShim();
    FakeScript failing;
    failing.loadResult = 2;
    script(failing);
    EXPECT_EQ(kOcrEngineLoad, loadLibrary(10));
    EXPECT_TRUE(logged("OCRHub:LoadLibrary:Load abLoadLibrary error."));
    // Scripting anew also zeroes the wrapper's counters, so the 2 loads expected below are the two
    // good ones, without the failed one.
    script(FakeScript{});
    EXPECT_EQ(kOcrOk, loadLibrary(10));
    EXPECT_EQ(kOcrOk, loadLibrary(11));
    EXPECT_EQ(2, calls().load);
    EXPECT_EQ(kOcrOk, initEngine(10));
}

TEST_F(Engine, FreeEngineEndsTheEuropeanInstanceAndForgetsTheMissingPath)
{
    installFineShim();
    ASSERT_EQ(kEngineFine, setLangAndEngine(10));
    ASSERT_EQ(0, setMissPath("/gone/file.pdf"));
    EXPECT_STREQ("/gone/file.pdf", getMissFilePath());
    EXPECT_EQ(kOcrOk, freeEngine());
    EXPECT_EQ(1, calls().exit);
    EXPECT_EQ(nullptr, getMissFilePath());

    FakeScript failing;
    failing.exitResult = 0x10003;  // only the low 16 bits count
    script(failing);
    EXPECT_EQ(kOcrEngineEnd, freeEngine());

    (void)setLangAndEngine(5);  // no engine for this language
    EXPECT_EQ(kOcrParameter, freeEngine());
}

TEST_F(Engine, RunFlagTakesOnlyZeroAndOne)
{
    EXPECT_EQ(kOcrOk, setExecPDF(0));
    for (const int bad : {2, -1}) {
        EXPECT_EQ(kOcrParameter, setExecPDF(bad));
        // The flag was set to 0 above, so a refused value that was stored all the same would show
        // here.
        EXPECT_EQ(0, hub().g_iExecFlag.load());
    }
    EXPECT_EQ(kOcrOk, setExecPDF(1));
    EXPECT_EQ(1, hub().g_iExecFlag.load());
}

TEST_F(Engine, UnloadClosesTheWrapperAndALaterJobBindsItAgain)
{
    installFineShim();
    ASSERT_EQ(kOcrOk, loadLibrary(10));
    EXPECT_EQ(0, unLoadLibrary());
    EXPECT_EQ(nullptr, hub().european.module);
    EXPECT_EQ(nullptr, hub().european.execRecognition);
    (void)setLangAndEngine(10);
    // No loadLibrary comes before this: the check itself has to bind the wrapper again, as the
    // function pointers were cleared by the unload.
    EXPECT_EQ(kOcrOk, checkDLLModule(0));
    EXPECT_NE(nullptr, hub().european.execRecognition);
}

TEST_F(Engine, LayoutAnalysisReportsTheTurnOrSixWithoutTheEuropeanSide)
{
    std::vector<std::uint8_t> pixels(64 * 64, 255);
    _P2IIMG page{pixels.data(), 8, 0, 64, 64, 64, 64 * 64, 300, 300, 0, 0, 63, 63};
    int degrees = 0;
    (void)setLangAndEngine(1);
    EXPECT_EQ(kOcrParameter, execMukiLayoutAnalysis(&page, 0, &degrees));

    installFineShim();
    FakeScript turned;
    turned.degrees = 270;
    script(turned);
    ASSERT_EQ(kOcrOk, loadLibrary(10));
    EXPECT_EQ(kOcrOk, execMukiLayoutAnalysis(&page, 0, &degrees));
    EXPECT_EQ(270, degrees);
    // Mode 11 is the one in which the scripted wrapper fills in the turn and makes no page result.
    EXPECT_EQ(11, calls().mode);
    EXPECT_EQ(kOcrParameter, execMukiLayoutAnalysis(nullptr, 0, &degrees));
}

}  // namespace
