// The Japanese side with the scripted wrapper under either of its names: starts, ends,
// page preparation, the text it leaves out unread, area recognition and the one-character
// service.
#include "AreaRecognition.h"
#include "Engine.h"
#include "FakeKanjiShim.h"
#include "OcrHubFixture.h"
#include "PageWorkers.h"
#include "Recognize.h"
#include "SearchablePdf.h"

#include "lvorienttest/Photographs.h"
#include "lvorienttest/TextPage.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Jpeg.h"
#include "lvplat/PdfWriter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ocrhub/OCRHub.h"
#include "ocrimage/IdcdRoutines.h"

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
        return *lv::plat::findFunction<FakeKanjiCallsFn>(m_kanji, "fakekanji_calls")();
    }
    void scriptArea(const std::vector<FakeAreaChar>& chars, int result = 0)
    {
        lv::plat::findFunction<FakeKanjiScriptAreaFn>(m_kanji, "fakekanji_script_area")(
            chars.data(), static_cast<int>(chars.size()), result);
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
        // white, with a black square where the wrapper reads its character (pixels 1 to 9 of
        // the page it is given)
        const int scale = c.width / c.seenWidth;
        for (int y = 0; y < c.width; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const bool black = x >= scale && x < 10 * scale && y >= scale && y < 10 * scale;
                std::uint8_t* row = image.data + static_cast<std::ptrdiff_t>(y) * rowBytes;
                if (c.depth == 1) {
                    row[x / 8] |= black ? static_cast<std::uint8_t>(0x80 >> (x % 8)) : 0;
                } else {
                    std::memset(row + x * (c.depth / 8), black ? 0 : 255, c.depth / 8);
                }
            }
        }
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

// Adds a gray page at 150 dpi as the scan job writes one.
void addGrayPage(lv::plat::PdfWriter& writer, const lv::orienttest::GrayPage& page)
{
    std::vector<std::uint8_t> jpeg;
    ASSERT_EQ(lv::plat::JpegStatus::Ok,
              lv::plat::jpegCompress(page.pixels.data(), lv::plat::JpegPixels::Gray8,
                                     static_cast<std::uint32_t>(page.width),
                                     static_cast<std::uint32_t>(page.height),
                                     static_cast<std::size_t>(page.bpl), {}, jpeg));
    ASSERT_EQ(0, writer.addJpegPage(static_cast<float>(page.width) * 72.0f / 150.0f,
                                    static_cast<float>(page.height) * 72.0f / 150.0f, jpeg,
                                    static_cast<std::uint32_t>(page.width),
                                    static_cast<std::uint32_t>(page.height), 1));
}

// An A6 page at 150 dpi: three lines of print in its top third, or a photograph there.
lv::orienttest::GrayPage a6Page(bool photograph)
{
    lv::orienttest::TextPageSpec spec;
    spec.font = lv::orienttest::sansFont();
    spec.dpi = 150;
    spec.points = 12;
    spec.width = 620;
    spec.height = 874;
    spec.marginLeft = 60;
    spec.marginTop = 60;
    for (const char* line :
         {"The meeting room has moved", "to the third floor; please", "reply by Friday."}) {
        spec.lines.push_back(lv::orienttest::utf32(photograph ? "" : line));
    }
    const lv::orienttest::GrayPage page = lv::orienttest::renderTextPage(spec);
    return photograph
               ? lv::orienttest::withPhotograph(
                     page,
                     lv::orienttest::photograph(lv::orienttest::PhotoKind::Scene, 560, 290, 150, 7),
                     30, 0)
               : page;
}

std::vector<int> unsurePages()
{
    std::vector<int> pages(static_cast<std::size_t>(getUnsurePages(nullptr, 0)));
    (void)getUnsurePages(pages.data(), static_cast<int>(pages.size()));
    return pages;
}

// A block the engine left out because it could not read it surely is text that could not be
// read where it shows print: the run names its page by its place (in this process, and where
// a worker process read it), and logs it. A block over a photograph, or nothing left out,
// names nothing; the next run starts afresh.
TEST_F(Japanese, PagesWhoseTextWasLeftOutUnreadAreNamedWhereTheBlockShowsPrint)
{
    install("ovocrwrp.so");
    ASSERT_EQ(kEngineOutside, setLangAndEngine(4));
    const auto leftOut =
        lv::plat::findFunction<FakeKanjiScriptLeftOutFn>(m_kanji, "fakekanji_script_left_out");
    const FakeLeftOut lines{8, 5, 62, 22};  // around the three lines (or over the photograph)
    const lv::orienttest::GrayPage text = a6Page(false);
    const lv::orienttest::GrayPage photo = a6Page(true);
    // the scan's result file and its one-page files
    const auto run = [&](const std::vector<const lv::orienttest::GrayPage*>& kinds) {
        const fs::path result = m_work / "result.pdf";
        std::vector<fs::path> pages;
        fs::remove(result);
        lv::plat::PdfWriter all;
        EXPECT_EQ(0, all.open(result, "Lumivane test"));
        for (const lv::orienttest::GrayPage* page : kinds) {
            pages.push_back(m_work / ("page" + std::to_string(pages.size()) + ".pdf"));
            fs::remove(pages.back());
            lv::plat::PdfWriter one;
            EXPECT_EQ(0, one.open(pages.back(), "Lumivane test"));
            addGrayPage(one, *page);
            addGrayPage(all, *page);
            EXPECT_EQ(0, one.close());
        }
        EXPECT_EQ(0, all.close());
        const fs::path out = m_work / "searchable.pdf";
        fs::remove(out);
        const PathList in({result});
        const PathList onePage(pages);
        const PathList outputs({out});
        EXPECT_EQ(kOcrOk, execSearchablePDFWithUrls(&in.list, 0, 4, nullptr, nullptr, &onePage.list,
                                                    0, &outputs.list));
        return unsurePages();
    };
    leftOut(&lines, 1);
    EXPECT_EQ((std::vector<int>{1, 3}), run({&text, &photo, &text}));
    EXPECT_TRUE(
        logged("OCRHub: page 3: 1 block(s) of its text could not be read surely and were "
               "left out of its text layer."))
        << ::testing::PrintToString(console());
    const FakeLeftOut bottom{0, 70, 99, 99};  // blank paper under the lines
    leftOut(&bottom, 1);
    EXPECT_EQ(std::vector<int>{}, run({&text, &photo}));
    leftOut(nullptr, 0);
    EXPECT_EQ(std::vector<int>{}, run({&text, &photo}));

    // read by worker processes too: the run's first page waits until a worker's engine has
    // started, so that a worker reads one of the pages however busy the machine
    fs::create_symlink(LV_OCR_WORKER, m_lib / kWorkerProgramName);
    setWorkerCountForTesting(3);
    ::setenv("LV_FAKEKANJI_LEFT_OUT", "8,5,62,22", 1);
    ::setenv("LV_FAKEKANJI_OWNS_BITMAPS", "1", 1);
    const std::string mark = (m_work / "worker-started").string();
    ::setenv("LV_FAKEKANJI_START_MARK", mark.c_str(), 1);
    leftOut(&lines, 1);
    lv::plat::findFunction<FakeKanjiHoldFirstPageFn>(m_kanji,
                                                     "fakekanji_hold_first_page")(mark.c_str());
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), run({&text, &text, &text, &text}));
    setWorkerCountForTesting(0);
    ::unsetenv("LV_FAKEKANJI_LEFT_OUT");
    ::unsetenv("LV_FAKEKANJI_OWNS_BITMAPS");
    ::unsetenv("LV_FAKEKANJI_START_MARK");
}

// A white 24-bit page (blue, green, red) as the marker library hands it on.
struct WhitePage
{
    std::vector<std::uint8_t> pixels;
    _P2IIMG image;
    WhitePage(int width, int height, int dpi)
        : pixels(static_cast<std::size_t>(width) * 3 * height, 255)
    {
        image.data = pixels.data();
        image.depth = 24;
        image.colorOrder = 1;
        image.width = width;
        image.height = height;
        image.rowBytes = width * 3;
        image.size = static_cast<std::uint32_t>(pixels.size());
        image.xRes = image.yRes = dpi;
        image.endX = width - 1;
        image.endY = height - 1;
    }
};

struct Areas
{
    std::vector<MARKEROCR_C_AREA> list;
    MarkerOCR_RESULT_DATA result{};
    explicit Areas(std::vector<MARKEROCR_C_AREA> areas) : list(std::move(areas))
    {
        result.ColorAreaNum = static_cast<int>(list.size());
        result.area = list.data();
    }
    ~Areas() { std::free(result.RecogResult); }
    std::u32string text() const
    {
        std::u32string t;
        for (const std::uint32_t* c = result.RecogResult; c != nullptr && *c != 0; ++c) {
            t += static_cast<char32_t>(*c);
        }
        return t;
    }
};

MARKEROCR_C_AREA area(int left, int top, int right, int bottom)
{
    MARKEROCR_C_AREA a{};
    a.st_x = static_cast<std::uint16_t>(left);
    a.ed_x = static_cast<std::uint16_t>(right);
    a.st_y = static_cast<std::uint16_t>(top);
    a.ed_y = static_cast<std::uint16_t>(bottom);
    return a;
}

TEST_F(Japanese, AreaTextKeepsOnlyTheCharactersInTheMarkedArea)
{
    install("libKanjiShim.so");
    ASSERT_EQ(kEngineKanji, setLangAndEngine(1));
    WhitePage page(1000, 800, 300);
    // gap filling at 300 dpi reaches 125 x 300 / 200 = 187 pixels: on a white page the cut
    // is the marked area grown by that much, from (113, 113)
    scriptArea({
        {0x82A0, 200, 200, 240, 240},  // inside
        {0x82A2, 0, 0, 20, 20},        // beside the marked area: dropped
        {0x8140, 0, 0, 20, 20},        // the wide space always stays
        {0xFFFD, 250, 200, 280, 240},  // unreadable inside: '?'
        {0xFFFD, 0, 300, 20, 320},     // unreadable outside: dropped
        {0x41, 300, 200, 320, 240},
        {0xB1, 330, 200, 340, 240},  // half-width kana
    });
    Areas a({area(300, 300, 500, 400)});
    ASSERT_EQ(kOcrOk, execRecogOneArea(&page.image, true, 2, 1, &a.result));
    EXPECT_EQ(U"あ　?Aｱ\uFFFF\uFFFE", a.text());
    EXPECT_EQ(1, calls().areaBitCount);
    EXPECT_EQ(201 + 2 * 187, calls().areaWidth);
    EXPECT_EQ(101 + 2 * 187, calls().areaHeight);
    EXPECT_EQ(201 + 2 * 187 - 1, calls().areaRight);
    EXPECT_EQ(0, calls().direction);  // the marked area is wider than high: across
    EXPECT_EQ(0u, calls().mask);
    EXPECT_EQ(0u, calls().option);

    // without gap filling the cut is the area itself and the engine decides by its shape;
    // with it, tall marked areas are read down the page
    Areas tall({area(300, 100, 340, 600)});
    scriptArea({{0x82A0, 0, 0, 20, 20}});
    ASSERT_EQ(kOcrOk, execRecogOneArea(&page.image, false, 2, 1, &tall.result));
    EXPECT_EQ(U"あ\uFFFF\uFFFE", tall.text());
    EXPECT_EQ(41, calls().areaWidth);
    EXPECT_EQ(501, calls().areaHeight);
    EXPECT_EQ(2, calls().direction);
    ASSERT_EQ(kOcrOk, execRecogOneArea(&page.image, true, 2, 1, &tall.result));
    EXPECT_EQ(1, calls().direction);

    // other areas widen by 20 x 300 / 200 = 30 pixels
    COcrEngine engine(kEngineKanji);
    IDCD_IMAGE copy{};
    P2IIMG2IDCDIMAGE(&page.image, &copy, IdcdFlavour::Control);
    DibPtr dib;
    ASSERT_EQ(0, ConvertIDCDtoDIB(&copy, 0, dib, 1));
    std::free(copy.data);
    Areas plain({area(300, 300, 500, 400)});
    ASSERT_EQ(0, engine.RecognizeBlocks(dib.get(), true, 0, 4, &plain.result));
    EXPECT_EQ(201 + 60, calls().areaWidth);
}

TEST_F(Japanese, AnAreaThatFailsStillLeavesOneEndMarkPerArea)
{
    install("libKanjiShim.so");
    ASSERT_EQ(kEngineKanji, setLangAndEngine(1));
    ASSERT_EQ(kOcrOk, checkDLLModule(0));
    WhitePage page(1000, 800, 300);
    IDCD_IMAGE copy{};
    P2IIMG2IDCDIMAGE(&page.image, &copy, IdcdFlavour::Control);
    DibPtr dib;
    ASSERT_EQ(0, ConvertIDCDtoDIB(&copy, 0, dib, 1));
    std::free(copy.data);
    scriptArea({{0x82A0, 10, 10, 30, 30}});
    // the second area lies beyond the page: nothing to cut
    Areas three({area(100, 100, 300, 200), area(2000, 100, 2100, 200), area(100, 500, 300, 600)});
    COcrEngine engine(kEngineKanji);
    EXPECT_EQ(kAreaEmptyCut, engine.RecognizeBlocks(dib.get(), false, 0, 1, &three.result));
    EXPECT_EQ(L"あ\uFFFF\uFFFE\uFFFE\uFFFE", engine.result());
    EXPECT_EQ(1, calls().areaCalls);

    // through the service: a failed reading gives 1 and no text; a warning is a success
    scriptArea({{0x82A0, 10, 10, 30, 30}}, 0x30001);
    Areas one({area(100, 100, 300, 200)});
    EXPECT_EQ(kOcrProcessFailed, execRecogOneArea(&page.image, true, 2, 1, &one.result));
    EXPECT_EQ(nullptr, one.result.RecogResult);
    EXPECT_TRUE(logged("KNJR_ExecRecogOneArea failed. err:[1008]"));
    scriptArea({{0x82A0, 10, 10, 30, 30}}, 0x30008);
    EXPECT_EQ(kOcrOk, execRecogOneArea(&page.image, false, 2, 1, &one.result));
    EXPECT_EQ(U"あ\uFFFF\uFFFE", one.text());

    // kind 4 across a column reads nothing and gives an empty text; other kinds are refused
    const int before = calls().areaCalls;
    EXPECT_EQ(kOcrOk, execRecogOneArea(&page.image, false, 2, 4, &one.result));
    ASSERT_NE(nullptr, one.result.RecogResult);
    EXPECT_EQ(0u, one.result.RecogResult[0]);
    EXPECT_EQ(before, calls().areaCalls);
    EXPECT_EQ(kOcrProcessFailed, execRecogOneArea(&page.image, false, 0, 2, &one.result));
    EXPECT_EQ(kOcrParameter, execRecogOneArea(nullptr, false, 0, 1, &one.result));
}

TEST_F(Japanese, TheOutsideEngineReadsLowResolutionAreasDoubled)
{
    install("ovocrwrp.so");
    ASSERT_EQ(kEngineOutside, setLangAndEngine(1));
    WhitePage page(500, 400, 150);
    // a dark mark inside the area, so that the engine's view keeps something
    for (int y = 160; y < 180; ++y) {
        for (int x = 160; x < 180; ++x) {
            std::fill_n(&page.pixels[static_cast<std::size_t>(y) * page.image.rowBytes + 3 * x], 3,
                        std::uint8_t{0});
        }
    }
    // positions in the doubled cut: the cut starts at (150 - 93) x 2 on a white page
    scriptArea({{0x82A0, 2 * (165 - 57), 2 * (165 - 57), 2 * (175 - 57), 2 * (175 - 57)},
                {0x82A2, 0, 0, 4, 4}});
    Areas a({area(150, 150, 250, 200)});
    ASSERT_EQ(kOcrOk, execRecogOneArea(&page.image, true, 2, 1, &a.result));
    EXPECT_EQ(U"あ\uFFFF\uFFFE", a.text());
    EXPECT_EQ(300, calls().areaDpi);
    EXPECT_EQ(2 * (101 + 2 * 93) - 1, calls().areaWidth);
    EXPECT_EQ(129u, calls().option);
    EXPECT_EQ(0x1FFFFu, calls().mask);
    EXPECT_EQ(2, calls().freedBinary);  // the marked area's own cut and the widened one
}

TEST(AreaImages, BitmapsCutsAndBinarisation)
{
    // a 1-bit record with black value 0 becomes a bitmap whose set bits are black
    std::vector<std::uint8_t> bits = {0x0F, 0xF0, 0, 0, 0xFF, 0x00, 0, 0};
    IDCD_IMAGE mono{};
    mono.width = 16;
    mono.height = 2;
    mono.bpl = 4;
    mono.data = bits.data();
    mono.dpi = 300;
    mono.length = 8;
    mono.depth = 1;
    mono.bwBlack = 0;
    DibPtr dib;
    ASSERT_EQ(0, ConvertIDCDtoDIB(&mono, 0, dib, 1));
    EXPECT_EQ(300, dibResolution(*dib));
    const std::uint8_t* rows = dibRows(dib.get());
    EXPECT_EQ(0x00, rows[0]);  // bottom row first
    EXPECT_EQ(0xFF, rows[1]);
    EXPECT_EQ(0xF0, rows[4]);
    EXPECT_EQ(0x0F, rows[5]);
    EXPECT_EQ(0x00, rows[6]);  // padding stays white
    // cuts start at their first column: columns 4-11 and 6-13 of the bottom row
    DibPtr cut;
    ASSERT_EQ(0, CutDIB(XITLOCR_AREA{4, 0, 11, 0}, dib.get(), cut));
    EXPECT_EQ(8, cut->biWidth);
    EXPECT_EQ(1, cut->biHeight);
    EXPECT_EQ(0x0F, dibRows(cut.get())[0]);
    ASSERT_EQ(0, CutDIB(XITLOCR_AREA{6, 0, 13, 0}, dib.get(), cut));
    EXPECT_EQ(0x3F, dibRows(cut.get())[0]);
    EXPECT_EQ(kAreaEmptyCut, CutDIB(XITLOCR_AREA{20, 0, 30, 1}, dib.get(), cut));
    EXPECT_EQ(kAreaUnsupported, ConvertIDCDtoDIB(&mono, 0, dib, 0));
    EXPECT_EQ(kAreaEmptyCut, ConvertIDCDtoDIB(&mono, 1, dib, 1));

    // the strongest channel carries the print: dark blue ink on yellow paper
    const int w = 40;
    std::vector<std::uint8_t> colour(static_cast<std::size_t>(w) * 3 * 10);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &colour[static_cast<std::size_t>(y) * w * 3 + 3 * x];
            const bool ink = x >= 10 && x < 20;
            p[0] = ink ? 120 : 60;  // blue
            p[1] = ink ? 30 : 230;
            p[2] = ink ? 30 : 240;  // red: the brightest sum
        }
    }
    _P2IIMG in;
    in.data = colour.data();
    in.depth = 24;
    in.colorOrder = 1;
    in.width = w;
    in.height = 10;
    in.rowBytes = w * 3;
    in.size = static_cast<std::uint32_t>(colour.size());
    in.xRes = in.yRes = 300;
    in.endX = w - 1;
    in.endY = 9;
    _P2IIMG out;
    ASSERT_EQ(0, pv_ColorToMono(&in, &out));
    EXPECT_EQ(8, out.rowBytes);
    EXPECT_EQ(0x00, out.data[0]);
    EXPECT_EQ(0x3F, out.data[1]);  // columns 10-15
    EXPECT_EQ(0xF0, out.data[2]);  // columns 16-19
    std::free(out.data);
    in.xRes = in.yRes = 150;
    ASSERT_EQ(0, pv_ColorToMono_ORVEngine(&in, &out));
    EXPECT_EQ(2 * w - 1, out.width);
    EXPECT_EQ(19, out.height);
    EXPECT_EQ(300, out.xRes);
    std::free(out.data);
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

// Starting and ending the Japanese side apart from InitEngine and FreeEngine, and the three
// routines exported for that.
TEST_F(Japanese, TheSideStartsAndEndsThroughItsOwnRoutines)
{
    // nothing bound yet: nothing to start, nothing to end
    EXPECT_EQ(kOcrEngineLoad, InitJPEngine());
    EXPECT_TRUE(logged("InitKNJREngine error."));
    EXPECT_EQ(0, FreeJPEngine());
    EXPECT_EQ(0, FreeABBYYEngine());

    install("libKanjiShim.so");
    ASSERT_EQ(kEngineKanji, setLangAndEngine(1));
    ASSERT_EQ(kOcrOk, checkDLLModule(0));
    EXPECT_EQ(kOcrOk, InitJPEngine());
    EXPECT_EQ(kOcrOk, InitJPEngine());
    EXPECT_EQ(1, calls().init);  // once per process
    EXPECT_EQ(0, FreeJPEngine());
    EXPECT_EQ(0, calls().exit);
    EXPECT_EQ(0, unLoadLibrary());
    (void)lv::plat::closeLibrary(m_kanji);
    m_kanji = nullptr;

    install("ovocrwrp.so");
    ASSERT_EQ(kEngineOutside, setLangAndEngine(1));
    ASSERT_EQ(kOcrOk, checkDLLModule(0));
    EXPECT_EQ(kOcrOk, InitJPEngine());
    EXPECT_EQ(kOcrOk, InitJPEngine());
    EXPECT_EQ(2, calls().init);  // started on every call
    EXPECT_EQ(0, FreeJPEngine());
    EXPECT_EQ(1, calls().exit);

    void* module =
        lv::plat::openLibrary(LV_OCRHUB_MODULE, lv::plat::kOpenNow | lv::plat::kOpenLocal);
    ASSERT_NE(nullptr, module);
    for (const char* name : {"InitJPEngine", "FreeJPEngine", "FreeABBYYEngine"}) {
        EXPECT_NE(nullptr, lv::plat::findFunction<int (*)()>(module, name)) << name;
    }
    (void)lv::plat::closeLibrary(module);
}

DibPtr whiteDib(int width, int height, int dpi)
{
    WhitePage page(width, height, dpi);
    IDCD_IMAGE copy{};
    P2IIMG2IDCDIMAGE(&page.image, &copy, IdcdFlavour::Control);
    DibPtr dib;
    EXPECT_EQ(0, ConvertIDCDtoDIB(&copy, 0, dib, 1));
    std::free(copy.data);
    return dib;
}

TEST_F(Japanese, WholeImageAndCutOnlyReadingsKeepTheirEndMarks)
{
    install("libKanjiShim.so");
    ASSERT_EQ(kEngineKanji, setLangAndEngine(1));
    ASSERT_EQ(kOcrOk, checkDLLModule(0));
    const DibPtr dib = whiteDib(400, 300, 300);
    COcrEngine engine(kEngineKanji);

    // the whole image as one area, its text without the end mark; a warning is a success
    struct Case
    {
        const char* name;
        int engineResult;
        int code;
        std::wstring text;
    };
    const Case cases[] = {
        {"read", 0, 0, L"\u3042\uFFFF"},
        {"warning", 0x30008, 0, L"\u3042\uFFFF"},
        {"failure", 0x30001, 0x30001, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptArea({{0x82A0, 10, 10, 30, 30}}, c.engineResult);
        EXPECT_EQ(c.code, engine.RecognizeBlocksRetry(dib.get(), false, 0, 4));
        EXPECT_EQ(c.text, engine.result());
        EXPECT_EQ(399, calls().areaRight);  // the cut is the whole image
    }

    // cuts alone: one end mark per area, the second beyond the page
    const int readings = calls().areaCalls;
    Areas three({area(10, 10, 50, 50), area(2000, 10, 2100, 50), area(60, 10, 90, 50)});
    EXPECT_EQ(kAreaEmptyCut, engine.RecognizeSelectArea(dib.get(), &three.result));
    EXPECT_EQ(L"\uFFFE\uFFFE\uFFFE", engine.result());
    EXPECT_EQ(readings, calls().areaCalls);  // nothing was read
    ASSERT_EQ(3u, engine.GetRecogResultLength());
    wchar_t copied[4] = {L'x', L'x', L'x', L'x'};
    engine.GetRecogResult(copied);
    EXPECT_EQ(std::wstring(L"\uFFFE\uFFFE\uFFFEx"), std::wstring(copied, 4));  // no terminator
    Areas two({area(10, 10, 50, 50), area(60, 10, 90, 50)});
    EXPECT_EQ(0, engine.RecognizeSelectArea(dib.get(), &two.result));
    EXPECT_EQ(L"\uFFFE\uFFFE", engine.result());
}

TEST(AreaEngine, MembersOutsideTheReadingFlow)
{
    COcrEngine engine(kEngineKanji);
    EXPECT_EQ(0x20000, engine.Initialize());
    EXPECT_EQ(1041, engine.GetLangId());
    engine.CreateRecogParam();
    engine.SetEnginePath("/nowhere");
    engine.SetEngineHandle(nullptr);
    EXPECT_EQ(1041, engine.GetLangId());

    // a region handed over by itself: only its characters in the area are kept
    tagCharColor inside{};
    inside.candidates[0].code = 0x82A0;
    inside.left = 12;
    inside.top = 12;
    inside.right = 18;
    inside.bottom = 18;
    tagCharColor outside = inside;
    outside.left = 40;
    outside.right = 48;
    tagCharColor end{};
    end.candidates[0].code = 12;
    tagCharColor* chars[] = {&inside, &outside, &end};
    tagDomainColor region{};
    region.chars = chars;
    region.charCount = 3;
    engine.SetDomain(XITLOCR_AREA{10, 10, 30, 30}, &region);
    EXPECT_EQ(std::wstring(L"\u3042\f"), engine.result());

    // the valid double-byte codes of each code page
    struct CodeCase
    {
        std::uint16_t language;
        std::uint16_t code;
        bool valid;
    };
    const CodeCase codes[] = {
        {1041, 0x8140, true}, {1041, 0x813F, false}, {1041, 0xFCFC, true},  {1041, 0xFCFD, false},
        {1028, 0xA140, true}, {1028, 0xF9FF, false}, {1042, 0xA1A1, true},  {1042, 0xA1A0, false},
        {1042, 0xFDFE, true}, {2052, 0xF7FE, true},  {2052, 0xF7FF, false}, {1033, 0x8140, false},
    };
    for (const CodeCase& c : codes) {
        EXPECT_EQ(c.valid, MultiByteLocaleArea(c.language, c.code))
            << c.language << " " << std::hex << c.code;
    }

    // the engine's descriptor of a bitmap: the area given, or the whole of it
    const DibPtr dib = whiteDib(120, 80, 300);
    XITL_OCR_BITMAP described{};
    ASSERT_EQ(0, engine.GetXitl_OCR_Bitmap(dib.get(), nullptr, 7, 9, &described));
    EXPECT_EQ(sizeof(XITL_OCR_BITMAP), described.size);
    EXPECT_EQ(dib.get(), described.bitmap);
    EXPECT_EQ(300, described.resolution);
    EXPECT_EQ(119, described.area.right);
    EXPECT_EQ(79, described.area.bottom);
    EXPECT_EQ(7, described.parameters[0]);
    EXPECT_EQ(9, described.parameters[1]);
    const XITLOCR_AREA part{5, 6, 7, 8};
    ASSERT_EQ(0, engine.GetXitl_OCR_Bitmap(dib.get(), &part, 0, 0, &described));
    EXPECT_EQ(5, described.area.left);
    EXPECT_EQ(8, described.area.bottom);
    EXPECT_EQ(kAreaParameter, engine.GetXitl_OCR_Bitmap(nullptr, nullptr, 0, 0, &described));

    // record copies both ways: a record's rgbOrder 1 is a view's colour order 0
    std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6, 0, 0};
    for (int rgbOrder : {0, 1}) {
        SCOPED_TRACE(rgbOrder);
        IDCD_IMAGE record{};
        record.width = 2;
        record.height = 1;
        record.bpl = 8;
        record.data = pixels.data();
        record.dpi = 200;
        record.length = 8;
        record.depth = 24;
        record.rgbOrder = static_cast<std::uint8_t>(rgbOrder);
        _P2IIMG view;
        ASSERT_EQ(0, engine.IDCDIMAGE2P2IIMG(&record, &view));
        EXPECT_NE(pixels.data(), view.data);
        EXPECT_EQ(pixels, std::vector<std::uint8_t>(view.data, view.data + 8));
        EXPECT_EQ(rgbOrder == 1 ? 0 : 1, view.colorOrder);
        EXPECT_EQ(200, view.xRes);
        EXPECT_EQ(200, view.yRes);
        EXPECT_EQ(1, view.endX);
        EXPECT_EQ(0, view.endY);
        IDCD_IMAGE back{};
        ASSERT_EQ(0, engine.P2IIMG2IDCDIMAGE(&view, &back));
        EXPECT_EQ(rgbOrder, back.rgbOrder);
        EXPECT_EQ(1, back.bwBlack);
        EXPECT_EQ(pixels, std::vector<std::uint8_t>(back.data, back.data + 8));
        std::free(view.data);
        std::free(back.data);
    }

    // labels of two black blocks; a rectangle holding one of them finds one
    std::vector<std::uint8_t> bits(static_cast<std::size_t>(4) * 8, 0);
    for (int y = 1; y < 3; ++y) {
        bits[static_cast<std::size_t>(y) * 4] = 0xC0;      // columns 0-1
        bits[static_cast<std::size_t>(y) * 4 + 1] = 0x0F;  // columns 12-15
    }
    struct LabelCase
    {
        const char* name;
        const std::uint8_t* pixels;
        int x2;
        int code;
        int count;
    };
    const LabelCase labelCases[] = {
        {"whole", bits.data(), 31, 0, 2},
        {"left part", bits.data(), 7, 0, 1},
        {"no pixels", nullptr, 31, kAreaMemory, 0},
    };
    for (const LabelCase& c : labelCases) {
        SCOPED_TRACE(c.name);
        LBL_DATA labels;
        EXPECT_EQ(c.code, Getlabel(c.pixels, 32, 8, 4, 0, 0, c.x2, 7, &labels));
        EXPECT_EQ(c.count, labels.count);
        Freelabel(&labels);
        EXPECT_EQ(nullptr, labels.rects);
    }
}

}  // namespace
