// Images out of scanned PDF files: JPEG pages byte for byte, 1-bit pages as TIFF files (PNG
// files before 10.4) with the page's resolution, names that never replace a file, and the
// statuses of a run.
#include "lvpdf2image/Pdf2Images.h"

#include "lvcore/SystemVersion.h"
#include "lvplat/DynamicLibrary.h"
#include "lvplat/ImageFile.h"
#include "lvplat/Jpeg.h"
#include "lvplat/PdfWriter.h"
#include "lvtest/BitonalPages.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <tiffio.h>

namespace {

namespace fs = std::filesystem;
using lv::pdf2image::LvPDF2Images;

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const fs::path& path)
{
    // A file that cannot be opened reads as zero bytes, so a missing image shows up as a failed
    // comparison.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A gray JPEG whose bytes differ with seed; size grows with side.
Bytes jpegOf(int seed, std::uint32_t side = 16)
{
    Bytes pixels(side * side);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // The cast keeps the low eight bits. With seed 1, pixel 0 is 11 and pixel 8 is (296 + 11)
        // ^ 1 = 306, stored as 50; with seed 2, pixel 0 is 22.
        pixels[i] =
            static_cast<std::uint8_t>((i * 37 + static_cast<std::size_t>(seed) * 11) ^ (i >> 3));
    }
    Bytes jpeg;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so cannot
    // stand in a function that has a result. The same holds for jpegPdf.
    EXPECT_EQ(lv::plat::JpegStatus::Ok,
              lv::plat::jpegCompress(pixels.data(), lv::plat::JpegPixels::Gray8, side, side, side,
                                     {}, jpeg));
    return jpeg;
}

// A PDF with one page without any image, written out by hand.
void writePdfWithoutImage(const fs::path& path)
{
    // Entry i becomes object i + 1, which the references such as "3 0 R" rely on. The stream
    // length of 3 counts "q Q" without its line break.
    const char* objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R >>",
        "<< /Length 3 >>\nstream\nq Q\nendstream",
    };
    std::string text = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        // Taken before the object is appended, so it is the offset of the object's first byte: 9
        // for the first one, just after the header line.
        offsets.push_back(text.size());
        text += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = text.size();
    // The 5 counts the free entry 0 and the four objects. Another object would need this count and
    // /Size raised together.
    text += "xref\n0 5\n0000000000 65535 f \n";
    for (const std::size_t o : offsets) {
        char entry[32];
        // A cross-reference entry must be exactly 20 bytes, hence the ten-digit padding and the
        // space before the line break.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
        text += entry;
    }
    text += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(path, std::ios::binary) << text;
}

// Gives each test a temporary home with an empty output folder and two input folders, so documents
// of the same file name can exist side by side. Paths listed by the latest run are kept in
// m_images.
class Pdf2ImagesTest : public ::testing::Test
{
protected:
    Pdf2ImagesTest()
    {
        fs::create_directories(m_out);
        fs::create_directories(m_home.root() / "in/other");
    }

    // One JPEG page per image, each 16 px on a page of `points` points.
    fs::path jpegPdf(const fs::path& path, const std::vector<Bytes>& images, float points = 72)
    {
        lv::plat::PdfWriter writer;
        EXPECT_EQ(0, writer.open(path, "Lumivane Manager #K250"));
        for (const Bytes& jpeg : images) {
            // The page is declared as 16 x 16 whatever the JPEG holds, including the 256-pixel one
            // of the disk-full test; on 72 points that gives 16 dpi.
            EXPECT_EQ(0, writer.addJpegPage(points, points, jpeg, 16, 16, 1));
        }
        EXPECT_EQ(0, writer.close());
        return path;
    }

    std::int32_t run(const std::vector<std::optional<fs::path>>& pdfs)
    {
        return LvPDF2Images(&pdfs, &m_images, m_out);
    }

    // Must stay declared before m_out, whose initializer calls root(): members are initialized in
    // order of declaration.
    lv::test::TempHome m_home;
    fs::path m_out = m_home.root() / "images";
    std::vector<fs::path> m_images;
};

TEST_F(Pdf2ImagesTest, JpegPagesAreWrittenByteForByteUnderFreeNames)
{
    const std::vector<Bytes> pages = {jpegOf(1), jpegOf(2)};
    const fs::path a = jpegPdf(m_home.root() / "in/a.pdf", pages);
    EXPECT_EQ(0, run({a}));
    ASSERT_EQ((std::vector<fs::path>{m_out / "a.pdf000.jpg", m_out / "a.pdf001.jpg"}), m_images);
    EXPECT_EQ(pages[0], bytesOf(m_images[0]));
    EXPECT_EQ(pages[1], bytesOf(m_images[1]));

    // A document of the same name elsewhere goes on after the names now taken; a file
    // already there is never replaced.
    std::ofstream(m_out / "a.pdf003.jpg") << "kept";
    const fs::path other = jpegPdf(m_home.root() / "in/other/a.pdf", {jpegOf(3), jpegOf(4)});
    EXPECT_EQ(0, run({other}));
    // The counter starts at 0 again for each document. Here 000 and 001 are taken, so page one
    // gets 002; page two starts at 003, finds it taken and gets 004.
    EXPECT_EQ((std::vector<fs::path>{m_out / "a.pdf002.jpg", m_out / "a.pdf004.jpg"}), m_images);
    EXPECT_EQ(jpegOf(4), bytesOf(m_out / "a.pdf004.jpg"));
    EXPECT_EQ(Bytes({'k', 'e', 'p', 't'}), bytesOf(m_out / "a.pdf003.jpg"));
}

TEST_F(Pdf2ImagesTest, BlackAndWhitePageBecomesATiffWithItsPixelsAndResolution)
{
    // 20 x 3 pixels on a page of 4.8 x 0.72 points: 300 dpi across, 300 down
    const std::uint8_t rows[3 * 4] = {0x80, 0x00, 0x10, 0,    0xFF, 0xFF,
                                      0xF0, 0,    0x01, 0x02, 0x30, 0};
    const fs::path pdf = m_home.root() / "in/bw.pdf";
    lv::plat::PdfWriter writer;
    ASSERT_EQ(0, writer.open(pdf, "Lumivane Manager #K250"));
    // A 20-pixel row needs (20 + 7) / 8 = 3 bytes, but the rows are 4 bytes apart, so the padding
    // byte must be skipped. As floats both page sizes lie slightly above their decimal values, and
    // the 300 dpi depends on resolutionOf rounding before it cuts.
    ASSERT_EQ(0, writer.addBitonalPage(4.8f, 0.72f, rows, 20, 3, 4));
    ASSERT_EQ(0, writer.close());

    EXPECT_EQ(0, run({pdf}));
    ASSERT_EQ((std::vector<fs::path>{m_out / "bw.pdf000.tif"}), m_images);
    TIFF* tiff = TIFFOpen(m_images[0].c_str(), "r");
    ASSERT_NE(nullptr, tiff);
    std::uint32_t width = 0, height = 0;
    std::uint16_t photometric = 0, bits = 0;
    float xRes = 0, yRes = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xRes);
    TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &yRes);
    EXPECT_EQ(20u, width);
    EXPECT_EQ(3u, height);
    EXPECT_EQ(1, bits);
    EXPECT_EQ(PHOTOMETRIC_MINISWHITE, photometric);  // set bits are black
    EXPECT_EQ(300.0f, xRes);
    EXPECT_EQ(300.0f, yRes);
    for (std::uint32_t y = 0; y < 3; ++y) {
        std::uint8_t line[3] = {};
        ASSERT_EQ(1, TIFFReadScanline(tiff, line, y, 0));
        EXPECT_EQ(rows[y * 4], line[0]);
        EXPECT_EQ(rows[y * 4 + 1], line[1]);
        // Pixels 16 to 19 sit in the high four bits of the third byte; the low four are padding
        // and may differ.
        EXPECT_EQ(rows[y * 4 + 2] & 0xF0, line[2] & 0xF0);
    }
    TIFFClose(tiff);
}

// Before 10.4 a black-and-white page is written as PNG, with its pixels and resolution; the
// JPEG pages stay JPEG whatever the system.
TEST_F(Pdf2ImagesTest, BeforeTenFourBlackAndWhitePagesBecomePngs)
{
    const std::uint8_t rows[3 * 4] = {0x80, 0x00, 0x10, 0,    0xFF, 0xFF,
                                      0xF0, 0,    0x01, 0x02, 0x30, 0};
    const fs::path pdf = m_home.root() / "in/bw.pdf";
    lv::plat::PdfWriter writer;
    ASSERT_EQ(0, writer.open(pdf, "Lumivane Manager #K250"));
    ASSERT_EQ(0, writer.addBitonalPage(4.8f, 0.72f, rows, 20, 3, 4));
    ASSERT_EQ(0, writer.addJpegPage(72, 72, jpegOf(1), 16, 16, 1));
    ASSERT_EQ(0, writer.close());
    // The last two cases stand on either side of the 0x103F limit in bitonalAsPng.
    const struct
    {
        std::uint32_t system;
        const char* bitonal;
    } cases[] = {{0x1020, "bw.pdf000.png"}, {0x1039, "bw.pdf000.png"}, {0x1040, "bw.pdf000.tif"}};
    for (const auto& c : cases) {
        // Without emptying the folder the names would count on: the second case would find
        // bw.pdf000.png taken and write bw.pdf001.png.
        fs::remove_all(m_out);
        fs::create_directories(m_out);
        lv::core::setEmulatedSystemVersionForTesting(c.system);
        const std::int32_t rc = run({pdf});
        // Set back before the checks, because a failing ASSERT leaves the test at once and the
        // process-wide setting would reach later tests.
        lv::core::setEmulatedSystemVersionForTesting(0);
        EXPECT_EQ(0, rc) << c.system;
        // Both kinds of page draw on one counter, so the JPEG of page two is 001 although its
        // extension has no 000.
        ASSERT_EQ((std::vector<fs::path>{m_out / c.bitonal, m_out / "bw.pdf001.jpg"}), m_images)
            << c.system;
    }
    lv::core::setEmulatedSystemVersionForTesting(0x1039);
    ASSERT_EQ(0, run({pdf}));
    lv::core::setEmulatedSystemVersionForTesting(0);
    const fs::path png = m_out / "bw.pdf000.png";
    // The last case left bw.pdf000.tif here, but a name counts as taken only with its extension,
    // so the PNG still gets 000.
    ASSERT_EQ(png, m_images.at(0)) << "beside the TIFF of the same page";
    const Bytes head = bytesOf(png);
    ASSERT_GE(head.size(), 8u);
    EXPECT_EQ(0, std::memcmp(head.data(), "\x89PNG\r\n\x1a\n", 8));
    lv::plat::ImageFileInfo info;
    ASSERT_EQ(lv::plat::ImageFileStatus::Ok, lv::plat::readImageFileInfo(png, info));
    EXPECT_EQ(20u, info.width);
    EXPECT_EQ(3u, info.height);
    EXPECT_EQ(300u, info.xDpi);
    EXPECT_EQ(300u, info.yDpi);
    std::vector<std::uint8_t> pixels;
    std::size_t stride = 0;
    ASSERT_EQ(lv::plat::ImageFileStatus::Ok,
              lv::plat::readImageFile(png, 1 << 20,
                                      [&](const lv::plat::ImageFileInfo& i, std::size_t& rowBytes) {
                                          rowBytes = stride = std::size_t{i.width} * 4;
                                          // The filler 0x7F is neither black nor white, so a pixel
                                          // the reader leaves untouched fails the check below.
                                          pixels.assign(stride * i.height, 0x7F);
                                          return pixels.data();
                                      }));
    for (std::size_t y = 0; y < 3; ++y) {
        for (std::size_t x = 0; x < 20; ++x) {
            // The leftmost pixel is the highest bit. For x = 19, y = 0 this tests rows[2] = 0x10
            // against 0x80 >> 3 = 0x10: black, so 0 is expected in the decoded pixel.
            const bool black = (rows[y * 4 + x / 8] & (0x80 >> (x % 8))) != 0;
            const std::uint8_t* p = &pixels[y * stride + x * 4];
            EXPECT_EQ(black ? 0 : 255, p[1]) << x << "," << y;
            EXPECT_EQ(p[1], p[3]) << x << "," << y;
        }
    }
}

TEST_F(Pdf2ImagesTest, TypedPagesStoredInGroup4BecomeTiffsWithTheirPixels)
{
    constexpr std::uint32_t kWidth = 803;
    constexpr std::uint32_t kHeight = 500;
    // Wider than the (803 + 7) / 8 = 101 bytes a row needs, so confusing stride with row width
    // would shift the rows.
    constexpr std::size_t kRowBytes = 104;
    const std::vector<std::uint8_t> rows = lv::test::typedBitonalRows(kWidth, kHeight, kRowBytes);
    const fs::path pdf = m_home.root() / "in/typed.pdf";
    lv::plat::PdfWriter writer;
    ASSERT_EQ(0, writer.open(pdf, "Lumivane Manager #K250"));
    ASSERT_EQ(0, writer.addBitonalPage(192.72f, 120.0f, rows.data(), kWidth, kHeight, kRowBytes));
    ASSERT_EQ(0, writer.close());
    const Bytes file = bytesOf(pdf);
    // Makes sure the page really is stored with fax compression; otherwise the test could pass
    // without that data being decoded.
    ASSERT_NE(std::string::npos, std::string(file.begin(), file.end()).find("/CCITTFaxDecode"));

    EXPECT_EQ(0, run({pdf}));
    ASSERT_EQ((std::vector<fs::path>{m_out / "typed.pdf000.tif"}), m_images);
    TIFF* tiff = TIFFOpen(m_images[0].c_str(), "r");
    ASSERT_NE(nullptr, tiff);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    ASSERT_EQ(kWidth, width);
    ASSERT_EQ(kHeight, height);
    std::vector<std::uint8_t> read(101 * kHeight);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        ASSERT_EQ(1, TIFFReadScanline(tiff, read.data() + y * 101, y, 0));
    }
    TIFFClose(tiff);
    // Each buffer is passed with its own stride, 101 for the TIFF rows and 104 for the source.
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both buffers.
    EXPECT_TRUE(lv::test::packedRows(read, kWidth, kHeight, 101) ==
                lv::test::packedRows(rows, kWidth, kHeight, kRowBytes));
}

TEST(Pdf2ImagesResolution, PixelsPerPointRoundToThreeDecimalsThenCut)
{
    // 595.2f is slightly more than 595.2, so the quotient is just under 300 and only the rounding
    // brings it to 300.
    EXPECT_EQ(300u, lv::pdf2image::resolutionOf(2480, 595.2f));
    // 2480 × 72 / 595.28 is about 299.9597, rounded to 299.96 and then cut to 299.
    EXPECT_EQ(299u, lv::pdf2image::resolutionOf(2480, 595.28f));
    EXPECT_EQ(200u, lv::pdf2image::resolutionOf(1700, 612.0f));  // 199.9999... rounds up
    EXPECT_EQ(0u, lv::pdf2image::resolutionOf(1700, 0.0f));
}

TEST_F(Pdf2ImagesTest, StatusIsTheOutcomeOfTheLastStep)
{
    const fs::path photo = jpegPdf(m_home.root() / "in/photo.pdf", {jpegOf(5)});
    const fs::path blank = m_home.root() / "in/blank.pdf";
    writePdfWithoutImage(blank);
    const fs::path broken = m_home.root() / "in/broken.pdf";
    std::ofstream(broken) << "%PDF-1.4 nothing else";

    EXPECT_EQ(2, run({photo, blank}));  // the image written, then a page without one
    EXPECT_EQ(1u, m_images.size());
    // The blank page sets 2, the broken file leaves that status alone, and the photo then sets 0.
    EXPECT_EQ(0, run({blank, broken, photo}));  // an unreadable document is skipped
    EXPECT_EQ(1u, m_images.size());
    EXPECT_EQ(2, run({photo, broken, blank}));

    m_images = {"untouched"};
    EXPECT_EQ(1, run({}));
    // An empty list is refused before the output list is cleared, so the old entry survives.
    EXPECT_EQ(std::vector<fs::path>{"untouched"}, m_images);
    // The photo is written before the empty slot is reached, and that return bypasses the deletion
    // reserved for -34.
    EXPECT_EQ(1, run({photo, std::nullopt}));
    EXPECT_EQ(1u, m_images.size());
    EXPECT_TRUE(fs::exists(m_images[0]));  // no deletion for a bad list
}

TEST_F(Pdf2ImagesTest, DiskFullRemovesEveryFileOfTheCall)
{
    const Bytes big = jpegOf(9, 256);
    ASSERT_GT(big.size(), 4096u);
    const fs::path pdf =
        jpegPdf(m_home.root() / "in/scan.pdf", {jpegOf(7), jpegOf(8), big, jpegOf(10)});
    rlimit old{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    // Writing past the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with an error the export can report.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;  // the third image cannot be written
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    const std::int32_t rc = run({pdf});
    // The limit covers the whole process, so it is lifted before the results are checked, and the
    // signal handler comes back only after that.
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &old));
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(-34, rc);
    // Images one and two fit under 4096 bytes. The third fails and ends the run, so the fourth is
    // not attempted.
    ASSERT_EQ(2u, m_images.size());  // still listed, but gone
    EXPECT_FALSE(fs::exists(m_images[0]));
    EXPECT_FALSE(fs::exists(m_images[1]));
    EXPECT_TRUE(fs::is_empty(m_out));  // no partial file either
}

// The bundle as the Zarer Aror and the manager open it: one C entry found by name.
TEST_F(Pdf2ImagesTest, BundleEntryWritesIntoThePrivateTemporaryFolder)
{
    void* library =
        lv::plat::openLibrary(LV_PDF2IMAGE_MODULE, lv::plat::kOpenNow | lv::plat::kOpenLocal);
    ASSERT_NE(nullptr, library) << lv::plat::lastLoaderError();
    const auto entry =
        lv::plat::findFunction<lv::pdf2image::LvPDF2ImagesFn>(library, "LvPDF2Images");
    ASSERT_NE(nullptr, entry);
    const fs::path pdf = jpegPdf(m_home.root() / "in/c.pdf", {jpegOf(11)});
    const std::string path = pdf.string();
    const char* list[] = {path.c_str()};
    std::vector<std::string> got;
    // A lambda without captures converts to the plain function pointer the entry takes, so the
    // vector travels through context. emplace_back copies the text, which is needed because the
    // pointer is good only during the call.
    const auto append = [](void* context, const char* image) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(image);
    };
    // Refused before any path is reported; the comparison with a single path below also shows that
    // this call added nothing.
    EXPECT_EQ(1, entry(nullptr, 0, append, &got));
    EXPECT_EQ(0, entry(list, 1, append, &got));
    fs::path folder;
    ASSERT_EQ(0, lv::pdf2image::imageFolder(&folder));
    EXPECT_EQ((std::vector<std::string>{(folder / "c.pdf000.jpg").string()}), got);
    EXPECT_EQ(jpegOf(11), bytesOf(got.at(0)));
    // The mode a new folder gets from create_directory depends on the umask, so this checks that
    // imageFolder sets 0700 itself.
    EXPECT_EQ(fs::perms::owner_all, fs::status(folder).permissions() & fs::perms::all);
}

}  // namespace
