// Photographs without text through the searchable run as the scan job calls it, with every
// recognition library the product installs: no language gives them a text layer, and a
// caption printed above one is read alone.
#include "lvorienttest/EditDistance.h"
#include "lvorienttest/Photographs.h"
#include "lvorienttest/TextPage.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Jpeg.h"
#include "lvplat/Paths.h"
#include "lvplat/PdfWriter.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ocrhub/OCRHub.h"

namespace {

namespace fs = std::filesystem;
using lv::orienttest::GrayPage;
using lv::orienttest::PhotoKind;

std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Adds the page as the scan job writes it: a gray JPEG page, or a 1-bit page.
void addPage(lv::plat::PdfWriter& writer, const GrayPage& page, bool mono)
{
    const float width = static_cast<float>(page.width) * 72.0f / static_cast<float>(page.dpi);
    const float height = static_cast<float>(page.height) * 72.0f / static_cast<float>(page.dpi);
    if (mono) {
        const lv::orienttest::MonoPage bits = lv::orienttest::toMono(page);
        ASSERT_EQ(0, writer.addBitonalPage(width, height, bits.bits.data(),
                                           static_cast<std::uint32_t>(bits.width),
                                           static_cast<std::uint32_t>(bits.height), bits.bpl));
    } else {
        std::vector<std::uint8_t> jpeg;
        lv::plat::JpegEncodeOptions options;
        options.quality = 80;
        ASSERT_EQ(lv::plat::JpegStatus::Ok,
                  lv::plat::jpegCompress(page.pixels.data(), lv::plat::JpegPixels::Gray8,
                                         static_cast<std::uint32_t>(page.width),
                                         static_cast<std::uint32_t>(page.height),
                                         static_cast<std::size_t>(page.bpl), options, jpeg));
        ASSERT_EQ(0, writer.addJpegPage(width, height, jpeg, static_cast<std::uint32_t>(page.width),
                                        static_cast<std::uint32_t>(page.height), 1));
    }
}

// The product's recognition libraries in a private library folder (the OCR control library,
// the European engine, the outside library and the engine library behind it), loaded and
// started as the application core starts them.
class Photographs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const fs::path lib = m_home.root() / "Lib";
        fs::create_directories(lib / "Intel");
        fs::create_symlink(LV_OCRHUB_MODULE, lib / "libOCRHub.so");
        fs::create_symlink(LV_FINESHIM_MODULE, lib / "libFineShim.so");
        fs::create_symlink(LV_FRENGINE_MODULE, lib / "Intel/libFREngine.so");
        fs::create_symlink(LV_OVOCRWRP_MODULE, lib / "ovocrwrp.so");
        fs::create_symlink(LV_GLYPHMGR_MODULE, lib / "libglyphmgr.so");
        ::setenv("LUMIVANE_ROOT", m_home.root().c_str(), 1);
        lv::paths::setLibDirForTesting(lib);
        m_hub =
            lv::plat::openLibrary(lib / "libOCRHub.so", lv::plat::kOpenNow | lv::plat::kOpenLocal);
        ASSERT_NE(nullptr, m_hub);
        const auto load = lv::plat::findFunction<LoadLibraryFn>(m_hub, "LoadLibrary");
        const auto init = lv::plat::findFunction<InitEngineFn>(m_hub, "InitEngine");
        ASSERT_EQ(0, load(kLangJapanese));
        ASSERT_EQ(0, load(kLangEnglish));
        ASSERT_EQ(0, init(kLangJapanese));
        ASSERT_EQ(0, init(kLangEnglish));
        m_setLanguage = lv::plat::findFunction<SetLangAndEngineFn>(m_hub, "SetLangAndEngine");
        m_run =
            lv::plat::findFunction<ExecSearchablePDFWithUrlsFn>(m_hub, "ExecSearchablePDFWithUrls");
        m_destinationsRun =
            lv::plat::findFunction<ExecSearchPDFWithFileURLsFn>(m_hub, "ExecSearchPDFWithFileURLs");
        ASSERT_NE(nullptr, m_setLanguage);
        ASSERT_NE(nullptr, m_run);
        ASSERT_NE(nullptr, m_destinationsRun);
    }
    void TearDown() override
    {
        if (m_hub != nullptr) {
            (void)lv::plat::findFunction<UnLoadLibraryFn>(m_hub, "UnLoadLibrary")();
            (void)lv::plat::closeLibrary(m_hub);
        }
        lv::paths::setLibDirForTesting({});
        ::unsetenv("LUMIVANE_ROOT");
    }

    lv::test::TempHome m_home;
    void* m_hub = nullptr;
    SetLangAndEngineFn m_setLanguage = nullptr;
    ExecSearchablePDFWithUrlsFn m_run = nullptr;  // the scan job's
    ExecSearchPDFWithFileURLsFn m_destinationsRun = nullptr;
};

struct PhotoPage
{
    PhotoKind kind;
    bool mono;  // scanned in black and white
};

// A5 pages, so that every language reads the five of them in a few seconds.
const PhotoPage kPhotoPages[] = {
    {PhotoKind::ShadedShapes, false}, {PhotoKind::DarkHorizon, false}, {PhotoKind::Texture, false},
    {PhotoKind::FineGrain, false},    {PhotoKind::Scene, true},
};

// Every language of the menus: the Japanese side's four, the European engine's eight.
const int kLanguages[] = {kLangJapanese,   kLangChineseSimplified, kLangChineseTraditional,
                          kLangKorean,     kLangEnglish,           kLangGerman,
                          kLangFrench,     kLangItalian,           kLangSpanish,
                          kLangPortuguese, kLangRussian,           kLangTurkish};

// A full-page photograph (shaded shapes, a dark horizon, texture, fine grain, and all of them
// in black and white) gets no text layer in any language, through the scan job's run and the
// destinations' (every other language); and the engine reads no text on it, not even text
// that the control library's check against the page's print would leave out.
TEST_F(Photographs, GetNoTextLayerInAnyLanguage)
{
    // the scan's result file and its one-page files, as the scan job leaves them
    const fs::path result = m_home.root() / "result.pdf";
    lv::plat::PdfWriter all;
    ASSERT_EQ(0, all.open(result, "Lumivane test"));
    std::vector<std::string> pagePaths;
    std::uint32_t seed = 3;
    for (const PhotoPage& p : kPhotoPages) {
        const GrayPage photo = lv::orienttest::photograph(p.kind, 1748, 2480, 300, seed++);
        const fs::path file =
            m_home.root() / (std::string(lv::orienttest::nameOf(p.kind)) + ".pdf");
        lv::plat::PdfWriter one;
        ASSERT_EQ(0, one.open(file, "Lumivane test"));
        ASSERT_NO_FATAL_FAILURE(addPage(one, photo, p.mono));
        ASSERT_EQ(0, one.close());
        ASSERT_NO_FATAL_FAILURE(addPage(all, photo, p.mono));
        pagePaths.push_back(file.string());
    }
    ASSERT_EQ(0, all.close());
    std::vector<const char*> pages;
    for (const std::string& p : pagePaths) {
        pages.push_back(p.c_str());
    }
    const std::string input = result.string();
    const fs::path log = lv::paths::logsDir() / "Console.log";
    bool scanJob = true;
    for (const int language : kLanguages) {
        SCOPED_TRACE("language " + std::to_string(language) +
                     (scanJob ? ", the scan job's run" : ", the destinations' run"));
        const fs::path output = m_home.root() / ("searchable-" + std::to_string(language) + ".pdf");
        const std::string out = output.string();
        const char* inputs[] = {input.c_str()};
        const char* outputs[] = {out.c_str()};
        const LvUrlList inputList{1, inputs};
        const LvUrlList pageList{static_cast<int>(pages.size()), pages.data()};
        const LvUrlList outputList{1, outputs};
        (void)m_setLanguage(language);
        ASSERT_EQ(
            0, scanJob ? m_run(&inputList, 0, language, nullptr, nullptr, &pageList, 0, &outputList)
                       : m_destinationsRun(&inputList, 0, language, nullptr, nullptr, &outputList,
                                           pageList.count, 1));
        scanJob = !scanJob;
        const fs::path text = output.string() + ".txt";
        ASSERT_EQ(0, std::system(("pdftotext -q '" + out + "' '" + text.string() + "'").c_str()));
        const std::string layer = readAll(text);
        EXPECT_TRUE(std::all_of(layer.begin(), layer.end(),
                                [](char c) { return c == ' ' || c == '\n' || c == '\f'; }))
            << "text layer: \"" << layer << "\"";
    }
    EXPECT_EQ(std::string::npos, readAll(log).find("read where the page shows no print"))
        << readAll(log);
}

struct CaptionCase
{
    const char* name;
    int language;
    std::vector<const char*> lines;
    PhotoKind kind;
    bool mono;
};

const CaptionCase kCaptionCases[] = {
    {"korean_over_fine_grain",
     kLangKorean,
     {"회의 장소가 삼층 회의실로 바뀌었습니다.", "이번 주 금요일까지 답장을 보내 주십시오.",
      "자세한 내용은 총무과에 문의하시기 바랍니다."},
     PhotoKind::FineGrain,
     false},
    {"korean_over_a_scene_in_black_and_white",
     kLangKorean,
     {"오래된 다리 옆에서 찍은 사진입니다.", "왼쪽이 우리 집이고 오른쪽이 학교입니다."},
     PhotoKind::Scene,
     true},
    {"chinese_over_texture",
     kLangChineseSimplified,
     {"这是去年夏天在公园里拍的照片。", "左边是我家，右边是学校。"},
     PhotoKind::Texture,
     false},
};

// A few lines of print above a photograph on an A4 page: the text layer holds the lines, read
// within 10 %, and nothing of the photograph (whose region the reader's layout may take for a
// column of text of its own).
TEST_F(Photographs, ACaptionAboveOneIsReadAlone)
{
    for (const CaptionCase& c : kCaptionCases) {
        SCOPED_TRACE(c.name);
        lv::orienttest::TextPageSpec spec;
        spec.font = lv::orienttest::cjkFont();
        spec.points = 12;
        std::u32string expected;
        for (const char* line : c.lines) {
            spec.lines.push_back(lv::orienttest::utf32(line));
            expected += lv::orienttest::withoutSpaces(spec.lines.back());
        }
        const GrayPage page = lv::orienttest::withPhotograph(
            lv::orienttest::renderTextPage(spec),
            lv::orienttest::photograph(c.kind, 1900, 2000, 300, 5), 290, 1200);
        const fs::path pdf = m_home.root() / (std::string(c.name) + ".pdf");
        lv::plat::PdfWriter writer;
        ASSERT_EQ(0, writer.open(pdf, "Lumivane test"));
        ASSERT_NO_FATAL_FAILURE(addPage(writer, page, c.mono));
        ASSERT_EQ(0, writer.close());
        const std::string in = pdf.string();
        const std::string out =
            (m_home.root() / (std::string(c.name) + "-searchable.pdf")).string();
        const char* inputs[] = {in.c_str()};
        const char* outputs[] = {out.c_str()};
        const LvUrlList inputList{1, inputs};
        const LvUrlList outputList{1, outputs};
        (void)m_setLanguage(c.language);
        ASSERT_EQ(0,
                  m_run(&inputList, 0, c.language, nullptr, nullptr, &inputList, 0, &outputList));
        const fs::path text = out + ".txt";
        ASSERT_EQ(0, std::system(("pdftotext -q '" + out + "' '" + text.string() + "'").c_str()));
        const std::u32string found =
            lv::orienttest::withoutSpaces(lv::orienttest::utf32(readAll(text)));
        EXPECT_LE(static_cast<double>(lv::orienttest::editDistance(expected, found)),
                  0.1 * static_cast<double>(expected.size()))
            << lv::orienttest::utf8(found);
    }
}

}  // namespace
