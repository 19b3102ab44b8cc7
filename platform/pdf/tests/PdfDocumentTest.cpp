// Reading and joining finished PDF files: pages in order with their images unchanged,
// information entries, refused inputs, and destinations that are never half-written.
#include "lvplat/PdfDocument.h"

#include "lvplat/Jpeg.h"
#include "lvplat/PdfWriter.h"
#include "lvplat/TiffFile.h"
#include "lvtest/BitonalPages.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lv::plat::PdfDocument;
using lv::plat::PdfInfo;
using lv::plat::PdfJoiner;
using lv::plat::PdfWriteMode;

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison and not as an exception.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Standard output of a command line made only of our own temporary paths.
std::string capture(const std::string& command)
{
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return text;
    }
    char buffer[4096];
    // Reads until fread gives 0, at the end of the output. The command's exit status is not
    // reported, so a failed command is noticed only by what its text lacks.
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        text.append(buffer, n);
    }
    ::pclose(pipe);
    return text;
}

// True only for exit status 0; qpdf also exits with another status for mere warnings, so those
// fail the check. The path sits in single quotes and must not contain one.
bool qpdfChecks(const fs::path& file)
{
    return std::system(("qpdf --check '" + file.string() + "' > /dev/null 2>&1").c_str()) == 0;
}

// The rows of a PBM file (bit 1 black, (width + 7) / 8 bytes apart); empty when it has none.
std::vector<std::uint8_t> pbmRows(const std::string& pbm)
{
    // "P4\n<width> <height>\n" and the rows
    std::size_t at = 0;
    // Steps over three separators, after "P4", the width and the height: in "P4\n803 600\n" the
    // position moves to 3, 7 and 11. Counting them, and not searching for the last line break,
    // matters because pixel bytes may equal a separator. A missing separator moves the position to
    // the end and gives no rows.
    for (int fields = 0; fields < 3 && at < pbm.size(); ++fields) {
        at = pbm.find_first_of(" \n", at);
        at = at == std::string::npos ? pbm.size() : at + 1;
    }
    return {pbm.begin() + static_cast<std::ptrdiff_t>(at), pbm.end()};
}

// The image of page `page` (1-based) as poppler's image extraction decodes it.
std::vector<std::uint8_t> popplerImage(const fs::path& file, int page, const fs::path& prefix)
{
    const std::string n = std::to_string(page);
    // The range is a single page and pdfimages counts its outputs from 000, so the file read below
    // is the page's first image. A later call with the same prefix overwrites it.
    if (std::system(("pdfimages -f " + n + " -l " + n + " '" + file.string() + "' '" +
                     prefix.string() + "' 2>/dev/null")
                        .c_str()) != 0) {
        return {};
    }
    return pbmRows(readFile(prefix.string() + "-000.pbm"));
}

// Black pixels of page `page` as poppler draws it in black and white at 72 dpi.
std::size_t popplerBlackPixels(const fs::path& file, int page, const fs::path& prefix)
{
    const std::string n = std::to_string(page);
    // With -singlefile the output is named after the prefix alone, without a page number.
    if (std::system(("pdftoppm -mono -r 72 -singlefile -f " + n + " -l " + n + " '" +
                     file.string() + "' '" + prefix.string() + "' 2>/dev/null")
                        .c_str()) != 0) {
        return 0;
    }
    std::size_t black = 0;
    for (const std::uint8_t b : pbmRows(readFile(prefix.string() + ".pbm"))) {
        // A set bit is a black pixel in PBM, so counting set bits counts black.
        black += static_cast<std::size_t>(__builtin_popcount(b));
    }
    return black;
}

// Page widths in points, in page order, as poppler reads them.
std::vector<int> pageWidths(const fs::path& file)
{
    // The page range makes pdfinfo print a size line for each page; up to 1000 pages are covered.
    const std::string info = capture("pdfinfo -f 1 -l 1000 '" + file.string() + "' 2>/dev/null");
    std::vector<int> widths;
    // The space after "Page" keeps the "Pages:" total out of the search.
    for (std::size_t at = info.find("\nPage "); at != std::string::npos;
         at = info.find("\nPage ", at + 1)) {
        const std::size_t size = info.find("size: ", at);
        // Other lines may also begin with "Page", such as the one for rotation, so the size must
        // stand before the end of the same line.
        if (size != std::string::npos && size < info.find('\n', at + 1)) {
            // Skips the 6 characters of "size: "; atoi passes over padding and stops at a decimal
            // point, so tests use whole widths.
            widths.push_back(std::atoi(info.c_str() + size + 6));
        }
    }
    return widths;
}

// Sorted, because a directory is listed in no fixed order and the tests compare whole listings.
// Hidden names are included, so a temporary file left behind would show up.
std::vector<fs::path> folderEntries(const fs::path& folder)
{
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        entries.push_back(entry.path().filename());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Keeps the PDFs of each test in a folder of their own below the temporary home, so that a listing
// of it shows exactly what the code under test created or left.
class PdfDocumentTest : public ::testing::Test
{
protected:
    PdfDocumentTest() { fs::create_directory(dir()); }
    fs::path dir() const { return m_home.root() / "files"; }

    // A scan-like file with one page per width, gray JPEG or (bitonal) 1-bit;
    // each page's image stream differs and is kept in m_images so that tests can look for its
    // exact bytes.
    fs::path makePdf(const std::string& name, const std::vector<int>& widths, bool bitonal = false)
    {
        const fs::path path = dir() / name;
        lv::plat::PdfWriter writer;
        // The file name becomes part of the creator entry, which lets a test tell whose
        // information a joined file carries.
        EXPECT_EQ(0, writer.open(path, "Scanner " + name));
        for (const int width : widths) {
            // These 1024 bytes serve both kinds of page: 32 x 32 gray pixels, or 32 rows of 32
            // bytes holding 256 one-bit pixels each.
            std::vector<std::uint8_t> pixels(32 * 32);
            for (std::size_t i = 0; i < pixels.size(); ++i) {
                // The page width enters the pattern, so pages of different widths get different
                // image data.
                pixels[i] = static_cast<std::uint8_t>(i * static_cast<std::size_t>(width) / 7);
            }
            if (bitonal) {
                EXPECT_EQ(0, writer.addBitonalPage(static_cast<float>(width), 200, pixels.data(),
                                                   256, 32, 32));
                std::vector<std::uint8_t> stream;
                lv::plat::BitonalScratch scratch;
                lv::plat::BitonalFilter filter{};
                // Encodes the same rows a second time, outside the writer, to learn which bytes
                // the file should contain.
                EXPECT_TRUE(lv::plat::encodeBitonalRows(pixels.data(), 256, 32, 32, scratch, stream,
                                                        &filter));
                m_images.emplace_back(stream.begin(), stream.end());
                continue;
            }
            std::vector<std::uint8_t> jpeg;
            EXPECT_EQ(lv::plat::JpegStatus::Ok,
                      lv::plat::jpegCompress(pixels.data(), lv::plat::JpegPixels::Gray8, 32, 32, 32,
                                             {}, jpeg));
            EXPECT_EQ(0, writer.addJpegPage(static_cast<float>(width), 200, jpeg, 32, 32, 1));
            m_images.emplace_back(jpeg.begin(), jpeg.end());
        }
        EXPECT_EQ(0, writer.close());
        return path;
    }

    lv::test::TempHome m_home;
    // Grows with every makePdf() call, in page order, so m_images[0] is the first page of the
    // first file made.
    std::vector<std::string> m_images;
};

// The distinct page widths act as page labels: reading them back shows the order, while the image
// streams are searched for byte by byte.
TEST_F(PdfDocumentTest, JoinedPagesKeepTheirOrderAndTheirImageBytes)
{
    const fs::path a = makePdf("a.pdf", {101, 102});
    const fs::path b = makePdf("b.pdf", {201}, true);

    PdfDocument doc;
    ASSERT_EQ(0, doc.open(a));
    EXPECT_EQ(2u, doc.pageCount());
    EXPECT_EQ("Scanner a.pdf", doc.info()["Creator"]);

    PdfJoiner whole;
    ASSERT_EQ(0, whole.addPages(a));
    ASSERT_EQ(0, whole.addPages(b));
    EXPECT_EQ(3u, whole.pageCount());
    const fs::path joined = dir() / "joined.pdf";
    ASSERT_EQ(0, whole.write(joined, PdfWriteMode::NewFileOnly));
    EXPECT_TRUE(qpdfChecks(joined));
    EXPECT_EQ((std::vector<int>{101, 102, 201}), pageWidths(joined));
    const std::string bytes = readFile(joined);
    for (const std::string& image : m_images) {
        // A decoded and newly compressed image would hardly give the same bytes, so finding them
        // shows that the stream was copied as it was.
        EXPECT_NE(std::string::npos, bytes.find(image)) << "an image was re-encoded";
    }
    EXPECT_NE(std::string::npos, capture("pdfinfo '" + joined.string() + "'").find("Scanner a.pdf"))
        << "the first file's creator";
    EXPECT_EQ(fs::perms(0644), fs::status(joined).permissions());

    // ranges: the second page of a, all of b, then the first page of a
    PdfJoiner picked;
    // The arguments are the first page, counted from 0, and the number of pages: 1, 1 is the
    // second page of a file.
    ASSERT_EQ(0, picked.addPages(a, 1, 1));
    ASSERT_EQ(0, picked.addPages(b, 0, PdfJoiner::kAllPages));
    ASSERT_EQ(0, picked.addPages(a, 0, 1));
    // The file has two pages, so index 2 lies past the end.
    EXPECT_EQ(lv::plat::kPdfNoSuchPage, picked.addPages(a, 2, 1));
    // Starts on an existing page but asks for one more than there is. The request is refused as a
    // whole and not shortened, and the count of 3 below shows that neither refusal added a page.
    EXPECT_EQ(lv::plat::kPdfNoSuchPage, picked.addPages(a, 1, 2));
    EXPECT_EQ(3u, picked.pageCount());
    const fs::path reordered = dir() / "reordered.pdf";
    ASSERT_EQ(0, picked.write(reordered, PdfWriteMode::NewFileOnly));
    EXPECT_TRUE(qpdfChecks(reordered));
    EXPECT_EQ((std::vector<int>{102, 201, 101}), pageWidths(reordered));
}

// Black-and-white pages are stored in Group 4 or Flate, whichever is smaller: every reader
// gets the same pixels from either, and so does poppler; qpdf checks both.
TEST_F(PdfDocumentTest, BitonalPagesReadTheSameFromGroup4AndFromFlate)
{
    struct Page
    {
        const char* filter;
        std::uint32_t width, height;
        // Wider than the pixels need: 803 pixels fill 101 bytes of 104, and 401 fill 51 of 52. The
        // writer therefore has to skip the padding at the end of each row.
        std::size_t rowBytes;
        std::vector<std::uint8_t> rows;
    };
    // One picture for each filter: the typed rows must come out smaller in Group 4 and the
    // dithered ones in Flate. The filter names checked below pin that choice.
    std::vector<Page> pages = {
        {"/CCITTFaxDecode", 803, 600, 104, lv::test::typedBitonalRows(803, 600, 104)},
        {"/FlateDecode", 401, 300, 52, lv::test::ditheredBitonalRows(401, 300, 52)},
    };
    const fs::path path = dir() / "bw.pdf";
    {
        // The inner block ends the writer's life before the file is read.
        lv::plat::PdfWriter writer;
        ASSERT_EQ(0, writer.open(path, "Scanner"));
        for (const Page& p : pages) {
            ASSERT_EQ(
                0, writer.addBitonalPage(static_cast<float>(p.width), static_cast<float>(p.height),
                                         p.rows.data(), p.width, p.height, p.rowBytes));
        }
        ASSERT_EQ(0, writer.close());
    }
    const std::string bytes = readFile(path);
    for (const Page& p : pages) {
        EXPECT_NE(std::string::npos, bytes.find(std::string("/Filter ") + p.filter)) << p.filter;
    }
    EXPECT_TRUE(qpdfChecks(path));

    // the file as written, with information entries set (as marker keywords are), and joined
    const fs::path marked = dir() / "marked.pdf";
    const fs::path joined = dir() / "joined.pdf";
    {
        PdfDocument doc;
        ASSERT_EQ(0, doc.open(path));
        ASSERT_EQ(0, doc.writeWithInfo(marked, {{"Keywords", "k"}}, PdfWriteMode::NewFileOnly));
        PdfJoiner joiner;
        // Takes the pages in reverse and from two different files, so the joined file starts with
        // the Flate page.
        ASSERT_EQ(0, joiner.addPages(marked, 1, 1));
        ASSERT_EQ(0, joiner.addPages(path, 0, 1));
        ASSERT_EQ(0, joiner.write(joined, PdfWriteMode::NewFileOnly));
    }
    struct Read
    {
        fs::path file;
        std::size_t index;
        std::size_t page;  // of pages
    };
    // Each entry gives the file, the page's index in it, and the source picture expected there;
    // the last two are crossed because the joined file is reversed.
    for (const Read& r : {Read{path, 0, 0}, Read{path, 1, 1}, Read{marked, 0, 0},
                          Read{marked, 1, 1}, Read{joined, 0, 1}, Read{joined, 1, 0}}) {
        const Page& p = pages[r.page];
        SCOPED_TRACE(r.file.filename().string() + " page " + std::to_string(r.index + 1));
        // Both sides of each comparison go through packedRows(), so rows with different padding
        // can be compared directly.
        const std::vector<std::uint8_t> pixels =
            lv::test::packedRows(p.rows, p.width, p.height, p.rowBytes);
        EXPECT_TRUE(qpdfChecks(r.file));
        PdfDocument doc;
        ASSERT_EQ(0, doc.open(r.file));
        lv::plat::PdfPageImage image;
        ASSERT_EQ(0, doc.pageImage(r.index, static_cast<int>(r.index) + 1, &image));
        EXPECT_TRUE(image.bitonal);
        EXPECT_NE(std::string::npos, image.entries.find(p.filter));
        const std::size_t packed = (p.width + 7) / 8;
        // Decoded rows carry no padding bytes: 101 * 600 = 60600 bytes for the first picture, 51 *
        // 300 = 15300 for the second.
        ASSERT_EQ(packed * p.height, image.decoded.size());
        EXPECT_TRUE(lv::test::packedRows(image.decoded, p.width, p.height, packed) == pixels);
        const std::vector<std::uint8_t> extracted =
            popplerImage(r.file, static_cast<int>(r.index) + 1, dir() / "image");
        ASSERT_EQ(packed * p.height, extracted.size());
        EXPECT_TRUE(lv::test::packedRows(extracted, p.width, p.height, packed) == pixels)
            << "poppler decodes other pixels";
        // drawn at one pixel a point, the page shows about as much black as its image
        std::size_t black = 0;
        for (const std::uint8_t b : pixels) {
            black += static_cast<std::size_t>(__builtin_popcount(b));
        }
        const std::size_t drawn =
            popplerBlackPixels(r.file, static_cast<int>(r.index) + 1, dir() / "render");
        // The tolerance is a twentieth of the image's own black: 10000 black pixels allow 500 more
        // or fewer.
        EXPECT_NEAR(static_cast<double>(black), static_cast<double>(drawn),
                    0.05 * static_cast<double>(black));
    }
}

// Group 4 code written by other programs: the filter's parameters are read as such, and
// code that cannot be decoded is no usable image.
TEST_F(PdfDocumentTest, Group4ImagesFromOtherWritersAreReadByTheirParameters)
{
    constexpr std::uint32_t kWidth = 203;
    constexpr std::uint32_t kHeight = 120;
    const std::vector<std::uint8_t> rows = lv::test::typedBitonalRows(kWidth, kHeight, 26);
    const std::vector<std::uint8_t> pixels = lv::test::packedRows(rows, kWidth, kHeight, 26);
    std::vector<std::uint8_t> inverted = pixels;
    for (std::uint8_t& b : inverted) {
        b = static_cast<std::uint8_t>(~b);
    }
    // A row is 26 bytes, or 208 bits, for 203 pixels, so the inversion above also flipped 5 unused
    // bits. A second pass gives them the same treatment as in the decoded rows they are compared
    // with.
    inverted = lv::test::packedRows(inverted, kWidth, kHeight, 26);
    std::vector<std::uint8_t> scratch;
    std::vector<std::uint8_t> g4;
    ASSERT_EQ(0, lv::plat::encodeG4(rows.data(), 26, kWidth, kHeight, scratch, &g4));
    // All-zero data of the same length: every Group 4 code word contains a 1 bit, so decoding
    // fails at the start.
    const std::vector<std::uint8_t> garbage(g4.size(), 0x00);
    const std::string size = "/Width 203 /Height 120 /BitsPerComponent 1 ";
    // The name also serves as the file name. pixels is null where no image is expected.
    struct Case
    {
        const char* name;
        std::string entries;
        const std::vector<std::uint8_t>* data;
        std::int32_t code;
        const std::vector<std::uint8_t>* pixels;
    };
    // The decoded bytes are the filter's own samples. Without BlackIs1 black is 0, so the first
    // case expects the inverted rows; with it set, the second expects the rows as drawn. The next
    // three carry the same valid code, so only their parameters can be the ground for refusal.
    const Case cases[] = {
        {"black as 0 by default, gray space",
         "/ColorSpace /DeviceGray /Filter /CCITTFaxDecode "
         "/DecodeParms << /K -1 /Columns 203 >>",
         &g4, 0, &inverted},
        {"filter and parameters in arrays",
         "/ImageMask true /Filter [/CCITTFaxDecode] /DecodeParms [<< /K -1 /Columns 203 /Rows "
         "120 /BlackIs1 true >>]",
         &g4, 0, &pixels},
        {"one-dimensional code", "/Filter /CCITTFaxDecode /DecodeParms << /K 0 /Columns 203 >>",
         &g4, lv::plat::kPdfNoImage, nullptr},
        {"columns other than the width",
         "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 1728 >>", &g4,
         lv::plat::kPdfNoImage, nullptr},
        {"rows other than the height",
         "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 203 /Rows 7 >>", &g4,
         lv::plat::kPdfNoImage, nullptr},
        {"not Group 4 code", "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 203 >>",
         &garbage, lv::plat::kPdfNoImage, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir() / (std::string(c.name) + ".pdf");
        {
            lv::plat::PdfWriter writer;
            ASSERT_EQ(0, writer.open(path, ""));
            // The entries and the data are handed over ready-made, which lets the test describe an
            // image in ways addBitonalPage() gives no control over.
            ASSERT_EQ(0, writer.addImageStreamPage(203, 120, size + c.entries, *c.data, {}, {}));
            ASSERT_EQ(0, writer.close());
        }
        PdfDocument doc;
        ASSERT_EQ(0, doc.open(path));
        lv::plat::PdfPageImage image;
        ASSERT_EQ(c.code, doc.pageImage(0, 1, &image));
        if (c.pixels != nullptr) {
            EXPECT_TRUE(image.bitonal);
            EXPECT_TRUE(lv::test::packedRows(image.decoded, kWidth, kHeight, 26) == *c.pixels);
        }
    }
}

// Follows one file through a refused write, a replacement of itself and a join, checking at each
// stage which entries win.
TEST_F(PdfDocumentTest, InformationEntriesAreWrittenOnACopyAndReadBack)
{
    const fs::path a = makePdf("a.pdf", {150});
    const std::string original = readFile(a);
    PdfDocument doc;
    ASSERT_EQ(0, doc.open(a));

    // a file that exists is never replaced unless asked
    EXPECT_EQ(-48, doc.writeWithInfo(a, {{"Keywords", "x"}}, PdfWriteMode::NewFileOnly));
    EXPECT_EQ(original, readFile(a));
    // An empty key is an error of its own, even where replacing is allowed.
    EXPECT_EQ(-50, doc.writeWithInfo(a, {{"", "x"}}, PdfWriteMode::ReplaceAtomically));

    // Text outside ASCII, plus the characters with a meaning inside PDF strings: parentheses, and
    // a backslash before a b, which would read back as a backspace if it were not escaped.
    const PdfInfo entries = {{"Keywords", "Größe, 名刺, (a) \\b"}, {"Title", "Card"}};
    ASSERT_EQ(0, doc.writeWithInfo(a, entries, PdfWriteMode::ReplaceAtomically));
    // The file itself is the only entry left, so the replacement went through without leaving a
    // temporary file.
    EXPECT_EQ((std::vector<fs::path>{"a.pdf"}), folderEntries(dir()));
    EXPECT_TRUE(qpdfChecks(a));
    EXPECT_NE(std::string::npos, readFile(a).find(m_images[0]));

    PdfDocument again;
    ASSERT_EQ(0, again.open(a));
    const PdfInfo info = again.info();
    EXPECT_EQ(entries.at("Keywords"), info.at("Keywords"));
    EXPECT_EQ("Card", info.at("Title"));
    EXPECT_EQ("Scanner a.pdf", info.at("Creator")) << "other entries stay";
    EXPECT_NE(std::string::npos, capture("pdfinfo '" + a.string() + "'").find("Größe, 名刺"));

    // a joined file takes entries set by the caller over the first file's
    PdfJoiner joiner;
    // Set before the first file is added, so the caller's creator must survive the one that a.pdf
    // brings along.
    ASSERT_EQ(0, joiner.setInfo({{"Creator", "Joined"}}));
    ASSERT_EQ(0, joiner.addPages(a));
    // The explicit length of 3 keeps the zero byte in the key; without it the string would end
    // after "a". The refused call must not disturb the creator set earlier, which is checked
    // below.
    EXPECT_EQ(-50, joiner.setInfo({{std::string("a\0b", 3), "x"}}));
    ASSERT_EQ(0, joiner.write(dir() / "j.pdf", PdfWriteMode::NewFileOnly));
    PdfDocument joined;
    ASSERT_EQ(0, joined.open(dir() / "j.pdf"));
    EXPECT_EQ("Joined", joined.info().at("Creator"));
    EXPECT_EQ("Card", joined.info().at("Title"));
}

// Every input is tried both by opening it and by adding it to a joiner that already holds a page,
// so the code and the absence of side effects are checked together.
TEST_F(PdfDocumentTest, UnreadableInputsGiveTheirCodesAndAddNothing)
{
    const fs::path good = makePdf("good.pdf", {120, 130});
    const std::string bytes = readFile(good);
    std::ofstream(dir() / "empty.pdf").flush();
    std::ofstream(dir() / "text.pdf") << "%PDF-1.4\nnot really\n";
    std::ofstream(dir() / "truncated.pdf", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    // The last "xref" in a PDF is the end of the word "startxref", so the cut takes away the
    // offset by which a reader finds the cross-reference table.
    std::string noTrailer = bytes.substr(0, bytes.rfind("xref"));
    std::ofstream(dir() / "notrailer.pdf", std::ios::binary) << noTrailer;
    fs::create_directory(dir() / "folder.pdf");
    {
        std::ofstream huge(dir() / "huge.pdf", std::ios::binary);
        huge << bytes;
    }
    // Begins with a sound PDF and is one byte over the limit. The extension is a hole, so it takes
    // hardly any disk space.
    fs::resize_file(dir() / "huge.pdf", lv::plat::kPdfMaxFileBytes + 1);  // sparse
    // The second file has an empty user password: many viewers open such a file without asking,
    // yet it has to be reported as encrypted like the first.
    for (const char* password : {"user", ""}) {
        const std::string out = (dir() / (std::string("locked-") + password + ".pdf")).string();
        ASSERT_EQ(0, std::system(("qpdf --encrypt '" + std::string(password) + "' owner 256 -- '" +
                                  good.string() + "' '" + out + "'")
                                     .c_str()));
    }

    const std::pair<const char*, std::int32_t> cases[] = {
        {"missing.pdf", -43},
        {"folder.pdf", -50},
        {"empty.pdf", lv::plat::kPdfDamaged},
        {"text.pdf", lv::plat::kPdfDamaged},
        {"truncated.pdf", lv::plat::kPdfDamaged},
        {"notrailer.pdf", lv::plat::kPdfDamaged},
        {"huge.pdf", lv::plat::kPdfTooLarge},
        {"locked-user.pdf", lv::plat::kPdfEncrypted},
        {"locked-.pdf", lv::plat::kPdfEncrypted},
    };
    // Taken after all the inputs exist, so any difference at the end comes from the calls under
    // test.
    const std::vector<fs::path> before = folderEntries(dir());
    PdfJoiner joiner;
    // One good page first, so that a count of 1 after each failure shows both that nothing was
    // added and that nothing was lost.
    ASSERT_EQ(0, joiner.addPages(good, 0, 1));
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(name);
        PdfDocument doc;
        EXPECT_EQ(code, doc.open(dir() / name));
        EXPECT_FALSE(doc.isOpen());
        EXPECT_EQ(0u, doc.pageCount());
        EXPECT_EQ(code, joiner.addPages(dir() / name));
        EXPECT_EQ(1u, joiner.pageCount());
    }
    EXPECT_EQ(before, folderEntries(dir())) << "nothing written beside the inputs";
    PdfDocument closed;
    // A document that was never opened has nothing to write, whatever the destination.
    EXPECT_EQ(-50, closed.writeWithInfo(dir() / "x.pdf", {}, PdfWriteMode::NewFileOnly));
}

// Covers refused destinations, writes that fail midway, and a replacement that succeeds, all with
// one joiner, which must stay usable after each failure.
TEST_F(PdfDocumentTest, DestinationsAreNeverHalfWrittenNorReplacedUnasked)
{
    const fs::path a = makePdf("a.pdf", {110, 111});
    PdfJoiner joiner;
    ASSERT_EQ(0, joiner.addPages(a));

    const fs::path taken = dir() / "taken.pdf";
    std::ofstream(taken) << "old";
    fs::create_directory(dir() / "out");
    const std::vector<fs::path> before = folderEntries(dir());
    // In turn: an existing file, an existing folder, a parent folder that does not exist, and a
    // path that names no file.
    EXPECT_EQ(-48, joiner.write(taken, PdfWriteMode::NewFileOnly));
    EXPECT_EQ(-48, joiner.write(dir() / "out", PdfWriteMode::NewFileOnly));
    EXPECT_EQ(-43, joiner.write(dir() / "none" / "x.pdf", PdfWriteMode::NewFileOnly));
    EXPECT_EQ(-50, joiner.write(dir() / "..", PdfWriteMode::NewFileOnly));
    EXPECT_EQ("old", readFile(taken));

    // a write that runs out of room keeps the old file and leaves no temporary file
    rlimit old{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write call fails instead and the code under test can report it.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered; the hard one stays, so the old value can be set again
    // without privileges. 256 bytes are too few for the joined file.
    small.rlim_cur = 256;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    // The results are only stored here and checked once the limit is lifted, because the limit
    // covers the whole process and could also stop the test's own output to a file.
    const std::int32_t full = joiner.write(taken, PdfWriteMode::ReplaceAtomically);
    const std::int32_t fullNew = joiner.write(dir() / "new.pdf", PdfWriteMode::NewFileOnly);
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &old));
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(-34, full);
    EXPECT_EQ(-34, fullNew);
    EXPECT_EQ("old", readFile(taken));
    EXPECT_EQ(before, folderEntries(dir()));

    // The same call that failed under the limit now succeeds, and the listing stays the same
    // because the name was already there.
    ASSERT_EQ(0, joiner.write(taken, PdfWriteMode::ReplaceAtomically));
    EXPECT_EQ((std::vector<int>{110, 111}), pageWidths(taken));
    EXPECT_EQ(before, folderEntries(dir()));
}

// The damage lies in an image's length, which opening the file does not notice, so the failure
// comes after copying has begun.
TEST_F(PdfDocumentTest, DamageFoundWhileCopyingChangesNothing)
{
    const fs::path good = makePdf("good.pdf", {120});
    const fs::path bad = makePdf("bad.pdf", {130, 140});
    // the first image's length runs past its data: found only when the image is read
    std::string bytes = readFile(bad);
    const std::string key = "/DCTDecode /Length ";
    // Finds the first image only, so the second page stays intact for the joiner below.
    const std::size_t at = bytes.find(key) + key.size();
    const std::size_t digits = bytes.find_first_not_of("0123456789", at) - at;
    // As many nines as there were digits, so 742 would become 999: the length is now too large,
    // but no byte of the file moves and the offsets in its cross-reference table stay right.
    bytes.replace(at, digits, std::string(digits, '9'));
    std::ofstream(bad, std::ios::binary) << bytes;
    const std::vector<fs::path> before = folderEntries(dir());

    PdfDocument doc;
    ASSERT_EQ(0, doc.open(bad));
    EXPECT_EQ(lv::plat::kPdfDamaged,
              doc.writeWithInfo(bad, {{"Title", "x"}}, PdfWriteMode::ReplaceAtomically));
    EXPECT_EQ(bytes, readFile(bad));
    EXPECT_EQ(before, folderEntries(dir()));

    PdfJoiner joiner;
    ASSERT_EQ(0, joiner.addPages(good));
    // Taking just the second page never reads the damaged image, so the call succeeds.
    ASSERT_EQ(0, joiner.addPages(bad, 1, 1)) << "the second page is sound";
    EXPECT_EQ(2u, joiner.pageCount());
    // Asks for both pages. The sound one must not stay behind when the other fails, which the
    // unchanged count and the widths of the written file confirm.
    EXPECT_EQ(lv::plat::kPdfDamaged, joiner.addPages(bad));
    EXPECT_EQ(2u, joiner.pageCount()) << "none of the damaged file's pages stay";
    ASSERT_EQ(0, joiner.write(dir() / "joined.pdf", PdfWriteMode::NewFileOnly));
    EXPECT_EQ((std::vector<int>{120, 140}), pageWidths(dir() / "joined.pdf"));
}

}  // namespace
