// Shared set-up of the OCR control library tests.
#include "OcrHubFixture.h"

#include "Engine.h"

#include "lvorienttest/TextPage.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/Jpeg.h"
#include "lvplat/Paths.h"
#include "lvplat/PdfFont.h"
#include "lvplat/PdfWriter.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace lv::test {

void OcrHubTest::SetUp()
{
    m_lib = m_home.root() / "Lib";
    m_work = m_home.root() / "work";
    fs::create_directories(m_lib);
    fs::create_directories(m_work);
    lv::paths::setLibDirForTesting(m_lib);
    lv::plat::setVolumeInfoForTesting(&m_volumes);
    lv::plat::setConsoleForTesting(&m_console);
    lv::ocr::resetForTesting();
}

void OcrHubTest::TearDown()
{
    lv::ocr::resetForTesting();
    if (m_fake != nullptr) {
        (void)lv::plat::closeLibrary(m_fake);
    }
    lv::plat::setConsoleForTesting(nullptr);
    lv::plat::setVolumeInfoForTesting(nullptr);
    lv::plat::setFontRootForTesting({});
    lv::paths::setLibDirForTesting({});
}

void OcrHubTest::installFineShim(bool complete)
{
    const fs::path built =
        fs::path(LV_FAKE_SHIM_DIR) / (complete ? "FakeFineShim.so" : "FakeFineShimWithoutLoad.so");
    fs::copy_file(built, m_lib / "libFineShim.so", fs::copy_options::overwrite_existing);
    // the test's own handle keeps the library loaded, so that the script set through it
    // is the one the library under test sees
    m_fake =
        lv::plat::openLibrary(m_lib / "libFineShim.so", lv::plat::kOpenNow | lv::plat::kOpenLocal);
    ASSERT_NE(nullptr, m_fake) << lv::plat::lastLoaderError();
    script(FakeScript{});
}

void OcrHubTest::touchLib(const std::string& name) { std::ofstream(m_lib / name) << ""; }

void OcrHubTest::script(const FakeScript& s)
{
    auto set = lv::plat::findFunction<FakeScriptFn>(m_fake, "fakeshim_script");
    ASSERT_NE(nullptr, set);
    set(&s);
}

FakeCalls OcrHubTest::calls()
{
    auto get = lv::plat::findFunction<FakeCallsFn>(m_fake, "fakeshim_calls");
    return get != nullptr ? *get() : FakeCalls{};
}

namespace {

constexpr std::uint32_t kWidth = 850;
constexpr std::uint32_t kHeight = 1100;

// A page of print on a gradient, with thin bars that end where the seed says, so that
// renderings differ where pages differ. The print stands where the scripted engines read:
// a row of character-sized blocks under each of the European wrapper's lines (from half an
// inch down, half an inch apart, at 100 dpi) and one block in the top left corner, where the
// Japanese wrapper reads its character.
std::vector<std::uint8_t> pagePixels(int components, int seed)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * components);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const bool corner = x >= 1 && x <= 9 && y >= 1 && y <= 9;
            const bool print =
                y >= 50 && (y - 50) % 50 < 20 && x >= 50 && x < 800 && (x - 50) % 13 < 8;
            const bool bar = y >= 78 && (y - 78) % 150 < 6 && x > 50 &&
                             x + 30 * static_cast<std::uint32_t>(seed) < 800;
            for (int c = 0; c < components; ++c) {
                pixels[(static_cast<std::size_t>(y) * kWidth + x) * components + c] =
                    corner || print || bar ? static_cast<std::uint8_t>(20 + 40 * c)
                                           : static_cast<std::uint8_t>(200 + (x + y * c) % 50);
            }
        }
    }
    return pixels;
}

}  // namespace

fs::path OcrHubTest::writePdf(const std::string& name, const std::vector<PageKind>& pages,
                              int firstSeed)
{
    const fs::path path = m_work / name;
    lv::plat::PdfWriter writer;
    EXPECT_EQ(0, writer.open(path, "Lumivane test"));
    int seed = firstSeed;
    for (const PageKind kind : pages) {
        ++seed;
        if (kind == PageKind::Bitonal) {
            // typed lines where the European wrapper reads (from half an inch down, half an
            // inch apart, at 100 dpi), black where they are dark
            const std::size_t row = (kWidth + 7) / 8;
            lv::orienttest::TextPageSpec typed;
            typed.font = lv::orienttest::sansFont();
            typed.dpi = 100;
            typed.points = 24;  // a line every 36 points: half an inch
            typed.width = static_cast<int>(kWidth);
            typed.height = static_cast<int>(kHeight);
            typed.marginLeft = 50;
            typed.marginTop = 50;
            for (const char* line :
                 {"Invoice number 42, total due today for the goods", "Delivered on Monday by the",
                  "carrier to the warehouse at the north gate", "Please pay within thirty days"}) {
                typed.lines.push_back(lv::orienttest::utf32(line));
            }
            const lv::orienttest::GrayPage gray = lv::orienttest::renderTextPage(typed);
            std::vector<std::uint8_t> bits(row * kHeight, 0);
            for (std::uint32_t y = 0; y < kHeight; ++y) {
                for (std::uint32_t x = 0; x < kWidth; ++x) {
                    if (gray.pixels[static_cast<std::size_t>(y) * gray.bpl + x] < 128) {
                        bits[y * row + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                    }
                }
            }
            EXPECT_EQ(0, writer.addBitonalPage(612, 792, bits.data(), kWidth, kHeight, row));
            continue;
        }
        const int components = kind == PageKind::Colour ? 3 : 1;
        const auto pixels = pagePixels(components, seed % 7);
        std::vector<std::uint8_t> jpeg;
        lv::plat::JpegEncodeOptions options;
        options.quality = 60;
        EXPECT_EQ(lv::plat::JpegStatus::Ok,
                  lv::plat::jpegCompress(
                      pixels.data(),
                      components == 3 ? lv::plat::JpegPixels::RGB24 : lv::plat::JpegPixels::Gray8,
                      kWidth, kHeight, kWidth * components, options, jpeg));
        EXPECT_EQ(0, writer.addJpegPage(612, 792, jpeg, kWidth, kHeight, components));
    }
    EXPECT_EQ(0, writer.close());
    return path;
}

std::vector<std::string> OcrHubTest::console() const
{
    std::vector<std::string> lines;
    for (const auto& e : m_console.entries()) {
        lines.push_back(e.line);
    }
    return lines;
}

bool OcrHubTest::logged(const std::string& line) const
{
    for (const auto& e : m_console.entries()) {
        if (e.line == line) {
            return true;
        }
    }
    return false;
}

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string pdfText(const fs::path& pdf)
{
    const fs::path out = pdf.string() + ".txt";
    const std::string command = "pdftotext -q '" + pdf.string() + "' '" + out.string() + "'";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    return slurp(out);
}

std::string render(const fs::path& pdf, int page, const fs::path& work)
{
    const fs::path prefix = work / ("render-" + pdf.stem().string() + "-" + std::to_string(page));
    const std::string command = "pdftoppm -gray -r 20 -singlefile -f " + std::to_string(page) +
                                " -l " + std::to_string(page) + " '" + pdf.string() + "' '" +
                                prefix.string() + "'";
    if (std::system(command.c_str()) != 0) {
        return {};
    }
    return slurp(prefix.string() + ".pgm");
}

}  // namespace lv::test
