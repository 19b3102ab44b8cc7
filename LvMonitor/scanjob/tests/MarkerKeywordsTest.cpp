// Marker keywords without a display: the merge renders each page file to its image through
// the PDF-to-images bundle, the marker library reads it, and the keywords go into the
// attribute list of the result file.
#include "ScanJobFixture.h"

#include "lvcore/OcrLibraryState.h"
#include "lvcore/SystemVersion.h"
#include "lvcore/TempFiles.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Paths.h"
#include "lvplat/PdfDocument.h"
#include "lvplat/PropertyList.h"
#include "lvscanjob/LvScanJob.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <ostream>

namespace {

using namespace lv::test;

class HeadlessMarkerKeywords : public ScanJobFixture
{
protected:
    void SetUp() override
    {
        ScanJobFixture::SetUp();
        const fs::path bundle = lv::paths::bundlesDir() / "LvPDF2Image.bundle/Contents";
        fs::create_directories(bundle / "MacOS");
        fs::copy_file(LV_PDF2IMAGE_MODULE, bundle / "MacOS/LvPDF2Image");
        lv::plist::Dict info;
        info["CFBundleExecutable"] = lv::plist::Value("LvPDF2Image");
        ASSERT_EQ(0, lv::plist::writeFile(bundle / "Info.plist", lv::plist::Value(info)));
        lv::paths::setLibDirForTesting(LV_TEST_OCRHUB_DIR);
        g_pDLLModule = nullptr;
        g_bIsLoadLibrary = false;
        ABBYY_exist = false;
        m_marker = lv::plat::openLibrary(fs::path(LV_TEST_OCRHUB_DIR) / "libHiliteOCR.so",
                                         lv::plat::kOpenNow | lv::plat::kOpenLocal);
        ASSERT_NE(nullptr, m_marker);
    }

    void TearDown() override
    {
        (void)lv::plat::closeLibrary(m_marker);
        g_pDLLModule = nullptr;
        g_bIsLoadLibrary = false;
        ABBYY_exist = false;
        lv::paths::setLibDirForTesting({});
        lv::app::DELETE_FILE_MODE = 0;
        ScanJobFixture::TearDown();
    }

    void script(const std::vector<std::uint32_t>& codes)
    {
        using Fn = void (*)(const std::uint32_t*, int);
        const auto fn = lv::plat::findFunction<Fn>(m_marker, "TestMarkerOcr_script");
        ASSERT_NE(nullptr, fn);
        fn(codes.data(), static_cast<int>(codes.size()));
    }

    // width, height, x dpi, depth, language, scanner type, marker mode; and the pages read
    int seen(std::array<int, 7>* values)
    {
        using Fn = int (*)(int*);
        const auto fn = lv::plat::findFunction<Fn>(m_marker, "TestMarkerOcr_seen");
        EXPECT_NE(nullptr, fn);
        return fn != nullptr ? fn(values->data()) : -1;
    }

    // The marker recognition on, in English, on every page of a file.
    void markersOn()
    {
        set(kCfgDoMarkerOCR, 1);
        set(kCfgPDFLagOcr, 10);
        set(kCfgPDFPageOcr, 0);  // every page of a file
    }

    // Two scanned sheets, each with its preview, and their fronts saved; the first is judged
    // black and white (saved as a TIFF) when `firstBlackAndWhite`.
    void scanTwoSheets(bool firstBlackAndWhite = false)
    {
        for (std::size_t i = 0; i < 2; ++i) {
            LV_SHEET_IMG sheet;  // a scanned sheet has its preview
            sheet.frontPreviewFile = m_home.home() / ("preview" + std::to_string(i) + ".jpg");
            writeText(sheet.frontPreviewFile, "preview");
            sc->job().sheets().put(sheet, i + 1);
        }
        ASSERT_EQ(0, saveFace(0, true, 0, nullptr, firstBlackAndWhite));
        ASSERT_EQ(0, saveFace(1, true));
    }

    void* m_marker = nullptr;
};

std::vector<std::uint32_t> codesOf(const std::u32string& text)
{
    std::vector<std::uint32_t> codes;
    for (const char32_t c : text) {
        codes.push_back(c == U'|' ? 0xFFFE : static_cast<std::uint32_t>(c));
    }
    return codes;
}

TEST_F(HeadlessMarkerKeywords, MarkedWordsOfAHeadlessScanBecomeTheResultFilesKeywords)
{
    markersOn();
    set(kCfgMarkerMode, 2);
    // a character beyond U+FFFF stays one whole character
    script(codesOf(U"alpha, beta|\U00020B9Fx\n|"));
    lv::app::DELETE_FILE_MODE = 1;  // the attribute list stays for the test to read
    ASSERT_NO_FATAL_FAILURE(scanTwoSheets());
    job->doScanFinish();

    std::array<int, 7> values{};
    EXPECT_EQ(2, seen(&values));                                          // both pages were read
    EXPECT_EQ((std::array<int, 7>{80, 100, 100, 40, 10, 0, 2}), values);  // 40: 8-bit gray
    std::string folder;
    ASSERT_EQ(0, GetTempFolder(&folder, "MarkerOCRFiles"));
    lv::plist::Value attributes;
    ASSERT_EQ(0, lv::plist::readFile(fs::path(folder) / "Scan001.plist", &attributes));
    const lv::plist::Value* list = attributes.find("Keywords");
    ASSERT_NE(nullptr, list);
    ASSERT_NE(nullptr, list->asArray());
    std::vector<std::string> keywords;
    for (const lv::plist::Value& k : *list->asArray()) {
        keywords.push_back(k.asString() != nullptr ? *k.asString() : "?");
    }
    const std::string wide =
        "\xF0\xA0\xAE\x9F"
        "x";
    const std::vector<std::string> expected = {"alpha", "beta", wide, "alpha", "beta", wide};
    EXPECT_EQ(expected, keywords);
    // the page images were removed once read
    fs::path temporary;
    ASSERT_EQ(0, lv::paths::privateTempDir(&temporary));
    for (const auto& e : fs::recursive_directory_iterator(temporary)) {
        EXPECT_NE(".jpg", e.path().extension()) << e.path();
    }
}

TEST_F(HeadlessMarkerKeywords, ABlackAndWhitePageLeavesNoRenderedImageBehind)
{
    markersOn();
    script(codesOf(U"alpha|"));
    lv::app::DELETE_FILE_MODE = 1;  // the job folders stay: only the marker step cleans up
    ASSERT_NO_FATAL_FAILURE(scanTwoSheets(true));
    job->doScanFinish();

    std::array<int, 7> values{};
    EXPECT_EQ(1, seen(&values));  // the TIFF page gets no marker recognition
    fs::path temporary;
    ASSERT_EQ(0, lv::paths::privateTempDir(&temporary));
    std::vector<fs::path> images;
    for (const auto& e : fs::recursive_directory_iterator(temporary)) {
        if (e.path().extension() == ".tif" || e.path().extension() == ".jpg") {
            images.push_back(e.path());
        }
    }
    EXPECT_TRUE(images.empty()) << images.front();
    EXPECT_TRUE(fs::is_directory(temporary / "PDFImageFiles"));  // the bundle did render
}

// The emulated system version for one test.
struct MarkerSystem
{
    explicit MarkerSystem(std::uint32_t bcd) { lv::core::setEmulatedSystemVersionForTesting(bcd); }
    ~MarkerSystem() { lv::core::setEmulatedSystemVersionForTesting(0); }
    MarkerSystem(const MarkerSystem&) = delete;
    MarkerSystem& operator=(const MarkerSystem&) = delete;
};

TEST_F(HeadlessMarkerKeywords, BeforeTenSixTheResultFileGetsItsKeywordsWithoutTheWriterTool)
{
    const MarkerSystem system(0x1058);
    markersOn();
    script(codesOf(U"alpha, beta|"));
    lv::app::DELETE_FILE_MODE = 1;  // a property list for the tool would stay behind
    ASSERT_NO_FATAL_FAILURE(scanTwoSheets());
    job->doScanFinish();

    std::array<int, 7> values{};
    EXPECT_EQ(2, seen(&values));
    lv::plat::PdfDocument pdf;
    ASSERT_EQ(0, pdf.open(saveFolder / "Scan001.pdf"));
    EXPECT_EQ(2u, pdf.pageCount());
    lv::plat::PdfInfo info = pdf.info();
    EXPECT_EQ("alpha, beta, alpha, beta", info["Keywords"]);
    EXPECT_EQ(0u, info["Creator"].rfind("Lumivane Manager #", 0)) << info["Creator"];
    std::string folder;
    ASSERT_EQ(0, GetTempFolder(&folder, "MarkerOCRFiles"));
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        EXPECT_NE(".plist", e.path().extension()) << e.path();
    }
}

struct MarkerSizeCase
{
    std::uint32_t system;
    std::uintmax_t resultFileSize;
    int pagesRead;
};

void PrintTo(const MarkerSizeCase& c, std::ostream* os)
{
    *os << std::hex << "system " << c.system << ", result file of " << c.resultFileSize << " bytes"
        << std::dec;
}

class MarkerSizeLimit : public HeadlessMarkerKeywords,
                        public testing::WithParamInterface<MarkerSizeCase>
{
};

TEST_P(MarkerSizeLimit, AResultFilePastTheSystemsLimitGetsNoMarkerRecognition)
{
    const MarkerSizeCase c = GetParam();
    const MarkerSystem system(c.system);
    markersOn();
    set(kCfgFileSplit, 1);
    set(kCfgSplitPageNumber, 1);  // a result file per page
    script({});                   // no marked areas: nothing is written into the files
    ASSERT_NO_FATAL_FAILURE(scanTwoSheets());
    fs::resize_file(saveFolder / "Scan001.pdf", c.resultFileSize);  // sparse: no disk used
    job->doScanFinish();

    std::array<int, 7> values{};
    EXPECT_EQ(c.pagesRead, seen(&values));
}

INSTANTIATE_TEST_SUITE_P(
    Systems, MarkerSizeLimit,
    testing::Values(MarkerSizeCase{0x1049, 0x1FDFFFFF, 2}, MarkerSizeCase{0x1049, 0x1FE00000, 1},
                    MarkerSizeCase{0x1050, 0x1FE00000, 2}, MarkerSizeCase{0x1068, 0x3FDFFFFF, 2},
                    MarkerSizeCase{0x1068, 0x3FE00000, 1}),
    [](const testing::TestParamInfo<MarkerSizeCase>& param) {
        char name[48];
        std::snprintf(name, sizeof name, "System%X_Size%jX",
                      static_cast<unsigned>(param.param.system), param.param.resultFileSize);
        return std::string(name);
    });

TEST(MarkerKeywordText, CodesPastTheBasicPlaneAndNonCharactersAreWrittenAsValidText)
{
    struct Case
    {
        std::vector<std::uint32_t> codes;
        std::string keyword;
    };
    const Case cases[] = {
        {{0x20B9F, 0xFFFE}, "\xF0\xA0\xAE\x9F"},
        {{0x10FFFF, 0xFFFE}, "\xF4\x8F\xBF\xBF"},
        {{0xD800, 0x41, 0x110000, 0xFFFE},
         "\xEF\xBF\xBD"
         "A"
         "\xEF\xBF\xBD"},
        {{0xE9, 0x800, 0xFFFE}, "\xC3\xA9\xE0\xA0\x80"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> keywords;
        lv::scanjob::appendMarkerKeywords(c.codes.data(), c.codes.size(), &keywords);
        ASSERT_EQ(1u, keywords.size());
        EXPECT_EQ(c.keyword, keywords[0]);
    }
    // the limit counts a character past U+FFFF as two units and never splits it
    const std::string wide = "\xF0\xA0\xAE\x9F";
    const std::vector<std::string> limited =
        lv::scanjob::limitKeywords({std::string(254, 'a'), wide + wide});
    EXPECT_EQ(std::vector<std::string>{std::string(254, 'a')}, limited);
}

}  // namespace
