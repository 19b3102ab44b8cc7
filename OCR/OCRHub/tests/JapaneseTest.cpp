// The Japanese side with the scripted wrapper under either of its names: starts, ends,
// page preparation and the one-character service.
#include "Engine.h"
#include "FakeKanjiShim.h"
#include "OcrHubFixture.h"
#include "Recognize.h"

#include "lvplat/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "ocrhub/OCRHub.h"

namespace {

using namespace lv::test;
using namespace lv::ocr;

class Japanese : public OcrHubTest
{
protected:
    void install(const std::string& name)
    {
        fs::copy_file(fs::path(LV_FAKE_SHIM_DIR) / "FakeKanjiShim.so", m_lib / name);
        m_kanji = lv::plat::openLibrary(m_lib / name, lv::plat::kOpenNow | lv::plat::kOpenLocal);
        ASSERT_NE(nullptr, m_kanji);
        // the outside library keeps (and releases) the page bitmaps it is given
        lv::plat::findFunction<FakeKanjiOwnsFn>(
            m_kanji, "fakekanji_owns_bitmaps")(name == "ovocrwrp.so" ? 1 : 0);
    }
    void TearDown() override
    {
        OcrHubTest::TearDown();
        (void)lv::plat::closeLibrary(m_kanji);
    }
    FakeKanjiCalls calls()
    {
        return lv::plat::findFunction<FakeKanjiCallsFn>(m_kanji, "fakekanji_calls")();
    }
    void* m_kanji = nullptr;
};

TEST_F(Japanese, TheKanjiEngineStartsOnceAndLivesOnTheOutsideOneStartsEachTime)
{
    install("libKanjiShim.so");
    EXPECT_EQ(kOcrOk, initEngine(1));
    EXPECT_EQ(kOcrOk, initEngine(1));
    EXPECT_EQ(1, calls().init);
    EXPECT_EQ(1041, calls().language);
    EXPECT_EQ(kOcrOk, freeEngine());
    EXPECT_EQ(0, calls().exit);  // its instance lives as long as the process
    EXPECT_EQ(0, unLoadLibrary());
    (void)lv::plat::closeLibrary(m_kanji);
    m_kanji = nullptr;

    install("ovocrwrp.so");
    EXPECT_EQ(kEngineOutside, setLangAndEngine(1));
    EXPECT_EQ(kOcrOk, initEngine(1));
    EXPECT_EQ(kOcrOk, initEngine(1));
    EXPECT_EQ(2, calls().init);
    EXPECT_EQ(kOcrOk, freeEngine());
    EXPECT_EQ(1, calls().exit);
}

TEST_F(Japanese, PagesAreReducedByEngineAndReadBackAsText)
{
    struct Case
    {
        const char* lib;
        int depth, dpi, width;
        int bitCount, seenDpi, seenWidth;
    };
    const Case cases[] = {
        {"libKanjiShim.so", 1, 1200, 96, 8, 400, 32},  // a third, as gray
        {"ovocrwrp.so", 1, 1200, 96, 8, 600, 48},      // a half, as gray
        {"libKanjiShim.so", 1, 600, 96, 8, 300, 48},  {"libKanjiShim.so", 32, 600, 96, 24, 300, 48},
        {"ovocrwrp.so", 8, 300, 96, 8, 300, 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lib) + " " + std::to_string(c.dpi));
        resetForTesting();
        (void)lv::plat::closeLibrary(m_kanji);
        for (const auto& f : fs::directory_iterator(m_lib)) {
            fs::remove(f.path());
        }
        install(c.lib);
        (void)setLangAndEngine(1);
        const int rowBytes = c.depth == 32 ? c.width * 4 : c.depth == 8 ? c.width : 12;
        _P2IIMG image{};
        image.depth = c.depth;
        image.colorOrder = c.depth == 1 ? 1 : 0;
        image.width = image.height = c.width;
        image.rowBytes = rowBytes;
        image.size = static_cast<std::uint32_t>(rowBytes * c.width);
        image.xRes = image.yRes = c.dpi;
        image.data = static_cast<std::uint8_t*>(std::calloc(image.size, 1));
        tagPAGEOCRWORDRESULT* list = nullptr;
        EXPECT_EQ(kOcrOk, ExecRecognize(&image, 1, 12, &list, 0, 0));
        EXPECT_EQ(c.bitCount, calls().bitCount);
        EXPECT_EQ(c.seenDpi, calls().dpi);
        EXPECT_EQ(c.seenWidth, calls().width);
        EXPECT_EQ(1, calls().freedLayout);
        ASSERT_NE(nullptr, list);
        EXPECT_EQ(0x3042, list->code);
        EXPECT_EQ(nullptr, list->next);
        OCRFreeSearchPDFResult(&list);
        std::free(image.data);
    }
}

TEST_F(Japanese, OneCharacterPassesThroughAndNeedsTheJapaneseSide)
{
    MUKI_CHAR_IMAGE image{};
    MUKI_CHAR_PARAM param{};
    MUKI_SPACE_SIZE space{};
    MUKI_CANDIDATE candidates[3] = {};
    MUKI_CHAR_RESULT result{};
    result.candidates = candidates;
    EXPECT_EQ(-1, execMukiOneChar(image, param, &space, &result));
    install("libKanjiShim.so");
    ASSERT_EQ(kOcrOk, loadLibrary(1));
    EXPECT_EQ(0, execMukiOneChar(image, param, &space, &result));
    EXPECT_EQ(10, result.count);
    EXPECT_EQ(0x82A0, candidates[0].code);
    EXPECT_EQ(7, candidates[0].distance);
    EXPECT_EQ(3u | 4u << 16, result.words[1]);
}

}  // namespace
