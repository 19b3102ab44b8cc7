/*
 * Runs the PDF writer and the bilevel encoders on real files in a temporary home and on pages
 * built in memory. Finished PDFs go through the external qpdf tool, which must be installed, so a
 * file counts as good when another program accepts it. A writer is driven as open(), pages,
 * close(), with its output under a partial name until close() gives it the real one. Further cases
 * cut that path short by dropping the writer, limiting the file size or ending a child process,
 * then check what remains. Expected results are plain numbers, with 0 for success.
 */
#include "lvplat/PdfWriter.h"

#include "lvplat/OsErrors.h"
#include "lvplat/PngFile.h"
#include "lvplat/TiffFile.h"
#include "lvtest/BitonalPages.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(PdfWriter, NeverReplacesAndNeverLeavesAnIncompleteFile)
{
    lv::test::TempHome home;
    const fs::path taken = home.root() / "taken.pdf";
    std::ofstream(taken) << "old";
    lv::plat::PdfWriter writer;
    // A name already in use gives -48 and a missing parent folder -43. Neither spoils the writer:
    // the same object opens empty.pdf further down.
    EXPECT_EQ(-48, writer.open(taken, "creator"));
    EXPECT_EQ(-43, writer.open(home.root() / "no" / "x.pdf", "creator"));

    const fs::path abandoned = home.root() / "abandoned.pdf";
    {
        // Leaving this scope destroys the writer without close(), and the name it was opened for
        // must then not exist.
        lv::plat::PdfWriter w;
        ASSERT_EQ(0, w.open(abandoned, "creator"));
        const std::uint8_t row[2] = {0xF0, 0x0F};
        ASSERT_EQ(0, w.addBitonalPage(72, 72, row, 16, 1, 2));
        // 17 pixels need (17 + 7) / 8 = 3 bytes, one more than the stride of 2. The refusal comes
        // after a good page, so the writer is already in use.
        EXPECT_EQ(-50, w.addBitonalPage(72, 72, row, 17, 1, 2));  // rows too short
        EXPECT_EQ(-50, w.addJpegPage(72, 72, {}, 8, 8, 3));
    }
    EXPECT_FALSE(fs::exists(abandoned));

    const fs::path empty = home.root() / "empty.pdf";
    // Parentheses delimit a PDF literal string and a backslash escapes within it, so this creator
    // text damages the file unless it is escaped. The file also has no pages and must still pass.
    ASSERT_EQ(0, writer.open(empty, "a (creator) \\ text"));
    ASSERT_EQ(0, writer.close());
    EXPECT_EQ(0, std::system(("qpdf --check '" + empty.string() + "' > /dev/null").c_str()));
}

TEST(PdfWriter, BitonalPageIsFlateCompressedAndDecodesToItsRowsWithoutPadding)
{
    lv::test::TempHome home;
    const fs::path path = home.root() / "bits.pdf";
    // 1001 pixels: 126 bytes a row, stored 144 bytes apart; text-like runs of black
    constexpr std::uint32_t kWidth = 1001;
    constexpr std::uint32_t kHeight = 300;
    // (1001 + 7) / 8 = 126, and the last byte holds a single pixel and 7 spare bits. The pattern
    // sets some of these, and the decoded page must return them unchanged.
    constexpr std::size_t kPacked = 126;
    constexpr std::size_t kStride = 144;
    std::vector<std::uint8_t> rows(kStride * kHeight, 0x5A);  // padding must not show
    std::string expected;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::size_t x = 0; x < kPacked; ++x) {
            // Each band of 12 rows has 8 inked and 4 blank, with 3 of every 5 bytes inked and the
            // pattern shifted by one byte per band. At x = 2, row 0 gives 2 < 3 and ink, while row
            // 12 gives (2 + 1) % 5 = 3 and none.
            const auto b =
                static_cast<std::uint8_t>((y % 12 < 8 && (x + y / 12) % 5 < 3) ? 0xE7 : 0);
            rows[y * kStride + x] = b;
            expected += static_cast<char>(b);
        }
    }
    lv::plat::PdfWriter writer;
    ASSERT_EQ(0, writer.open(path, "creator"));
    ASSERT_EQ(0, writer.addBitonalPage(72, 72, rows.data(), kWidth, kHeight, kStride));
    ASSERT_EQ(0, writer.close());

    std::ifstream in(path, std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The palette maps bit 0 to FF, white, and bit 1 to 00, black, so set bits are ink.
    EXPECT_NE(std::string::npos, pdf.find("/ColorSpace [/Indexed /DeviceGray 1 <FF00>] "
                                          "/BitsPerComponent 1 /Filter /FlateDecode"));
    // The packed rows take 126 * 300 = 37800 bytes, so the whole file must stay under 9450.
    EXPECT_LT(pdf.size(), expected.size() / 4);
    const fs::path decoded = home.root() / "decoded.bin";
    // The number 4 relies on the order in which the writer numbers its objects: the first page's
    // image must keep it, or this reads another object.
    ASSERT_EQ(0, std::system(("qpdf --check '" + path.string() + "' > /dev/null && qpdf '" +
                              path.string() + "' --show-object=4 --filtered-stream-data > '" +
                              decoded.string() + "'")
                                 .c_str()));
    std::ifstream dec(decoded, std::ios::binary);
    const std::string bits((std::istreambuf_iterator<char>(dec)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(bits == expected) << bits.size() << " bytes decoded, " << expected.size()
                                  << " expected";
}

TEST(PdfWriter, BitonalPageTakesTheSmallerOfGroup4AndFlateAndBothKeepItsPixels)
{
    using lv::plat::BitonalFilter;
    struct Case
    {
        const char* name;
        bool typed;
        std::uint32_t width, height;
        // The rows need 160, 150 and 126 bytes in the cases below, which leaves 8, 0 and 2 bytes
        // of padding.
        std::size_t rowBytes;
        BitonalFilter smaller;
    };
    // a typed page is smaller in Group 4, a dithered one in Flate
    const Case cases[] = {
        {"typed, 150 dpi letter, padded rows", true, 1275, 1650, 168, BitonalFilter::G4},
        {"typed, a width of whole bytes", true, 1200, 400, 150, BitonalFilter::G4},
        {"dithered gradient, padded rows", false, 1001, 600, 128, BitonalFilter::Flate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> rows =
            c.typed ? lv::test::typedBitonalRows(c.width, c.height, c.rowBytes)
                    : lv::test::ditheredBitonalRows(c.width, c.height, c.rowBytes);
        const std::vector<std::uint8_t> pixels =
            lv::test::packedRows(rows, c.width, c.height, c.rowBytes);

        // Both coders use this buffer in turn, so the second must cope with whatever the first
        // left in it.
        std::vector<std::uint8_t> scratch;
        std::vector<std::uint8_t> g4;
        std::vector<std::uint8_t> flate;
        ASSERT_EQ(0, lv::plat::encodeG4(rows.data(), c.rowBytes, c.width, c.height, scratch, &g4));
        ASSERT_TRUE(
            lv::plat::flateBitonalRows(rows.data(), c.width, c.height, c.rowBytes, scratch, flate));
        std::vector<std::uint8_t> decoded;
        ASSERT_EQ(0, lv::plat::decodeG4(g4, c.width, c.height, false, &decoded));
        EXPECT_TRUE(decoded == pixels) << "Group 4 changed the pixels";

        lv::plat::BitonalScratch reused;
        std::vector<std::uint8_t> chosen;
        // Starting at Flate means the typed cases pass only if the call really sets the filter.
        BitonalFilter filter = BitonalFilter::Flate;
        ASSERT_TRUE(lv::plat::encodeBitonalRows(rows.data(), c.width, c.height, c.rowBytes, reused,
                                                chosen, &filter));
        EXPECT_EQ(c.smaller, filter);
        // The chosen bytes must equal those of the separate call, so both coders have to give the
        // same output for the same page each time.
        EXPECT_TRUE(chosen == (filter == BitonalFilter::G4 ? g4 : flate));
        const std::size_t small = std::min(g4.size(), flate.size());
        // clearly apart, so that the case shows the choice and not a tie
        EXPECT_LT(small * 5, std::max(g4.size(), flate.size()) * 4)
            << "Group 4 " << g4.size() << " bytes, Flate " << flate.size();
    }

    // the Group 4 coder refuses what it cannot take; the decoder refuses damaged code
    std::vector<std::uint8_t> scratch;
    std::vector<std::uint8_t> out;
    const std::uint8_t row[2] = {0xF0, 0x0F};
    EXPECT_EQ(-50, lv::plat::encodeG4(row, 1, 16, 1, scratch, &out));
    EXPECT_EQ(-50, lv::plat::decodeG4({}, 16, 1, false, &out));
    const std::vector<std::uint8_t> garbage(64, 0x00);  // no valid code at all
    EXPECT_NE(0, lv::plat::decodeG4(garbage, 16, 8, false, &out));

    // code that ends early gives the rows it holds and white below them, as a viewer shows it
    const std::vector<std::uint8_t> typed = lv::test::typedBitonalRows(400, 300, 50);
    std::vector<std::uint8_t> g4;
    ASSERT_EQ(0, lv::plat::encodeG4(typed.data(), 50, 400, 300, scratch, &g4));
    // The cut is at half the code bytes, which need not be half the rows. Hence the checks below
    // compare just the first 60 of 300 rows and look for white in the last one.
    const std::vector<std::uint8_t> half(g4.begin(),
                                         g4.begin() + static_cast<std::ptrdiff_t>(g4.size() / 2));
    ASSERT_EQ(0, lv::plat::decodeG4(half, 400, 300, false, &out));
    ASSERT_EQ(50u * 300u, out.size());
    const std::vector<std::uint8_t> pixels = lv::test::packedRows(typed, 400, 300, 50);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 50 * 60, pixels.begin()))
        << "the first rows differ";
    EXPECT_TRUE(std::all_of(out.end() - 50, out.end(), [](std::uint8_t b) { return b == 0; }))
        << "the rows past the code are not white";
}

// The PNG and TIFF writers and the bare Group 4 coder take a page whose rows hold all its
// pixels and refuse any other before reading a byte, leaving nothing of an earlier page.
TEST(BilevelEncoders, RefuseAPageTheirRowsCannotHold)
{
    using Encode = std::function<std::int32_t(const std::uint8_t*, std::size_t, std::uint32_t,
                                              std::uint32_t, std::vector<std::uint8_t>*)>;
    // Declared before the table because the Group 4 entry captures it by reference and needs it
    // alive for each call.
    std::vector<std::uint8_t> scratch;
    // The lambdas give three different signatures one shape, so that every refusal below runs
    // against every format.
    const std::pair<const char*, Encode> encoders[] = {
        {"PNG",
         [](const std::uint8_t* rows, std::size_t rowBytes, std::uint32_t width,
            std::uint32_t height, std::vector<std::uint8_t>* out) {
             return lv::plat::encodeBilevelPng(rows, rowBytes, width, height, 300, 300, out);
         }},
        {"TIFF",
         [](const std::uint8_t* rows, std::size_t rowBytes, std::uint32_t width,
            std::uint32_t height, std::vector<std::uint8_t>* out) {
             return lv::plat::encodeBilevelTiff(rows, rowBytes, width, height, 300, 300, out);
         }},
        {"Group 4",
         [&scratch](const std::uint8_t* rows, std::size_t rowBytes, std::uint32_t width,
                    std::uint32_t height, std::vector<std::uint8_t>* out) {
             return lv::plat::encodeG4(rows, rowBytes, width, height, scratch, out);
         }},
    };
    struct Refused
    {
        const char* name;
        bool rows;
        std::size_t rowBytes;
        std::uint32_t width;
        std::uint32_t height;
    };
    // Each case breaks a single condition. In the last, 9 pixels need (9 + 7) / 8 = 2 bytes but
    // the row has 1.
    const Refused refused[] = {
        {"no rows", false, 2, 16, 2},
        {"no width", true, 2, 0, 2},
        {"no height", true, 2, 16, 0},
        {"rows a byte shorter than their pixels", true, 1, 9, 2},
    };
    const std::vector<std::uint8_t> page{0xA5, 0x5A, 0xFF, 0x00};  // two rows of 16 pixels
    for (const auto& [format, encode] : encoders) {
        SCOPED_TRACE(format);
        std::vector<std::uint8_t> out;
        ASSERT_EQ(0, encode(page.data(), 2, 16, 2, &out));  // rows exactly as long as needed
        EXPECT_FALSE(out.empty());
        for (const Refused& c : refused) {
            SCOPED_TRACE(c.name);
            // Old bytes are put in first, since an output that was empty anyway could not show
            // that a refusal clears it.
            out.assign(8, 0x55);
            EXPECT_EQ(-50,
                      encode(c.rows ? page.data() : nullptr, c.rowBytes, c.width, c.height, &out));
            EXPECT_TRUE(out.empty()) << "bytes of the earlier page are left";
        }
        EXPECT_EQ(-50, encode(page.data(), 2, 16, 2, nullptr));
    }
}

TEST(PdfWriter, FullDiskGivesDiskFullAndKeepsThePagesBeforeIt)
{
    lv::test::TempHome home;
    const fs::path path = home.root() / "full.pdf";
    rlimit old{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
    // By default SIGXFSZ ends the process. Ignored, it lets the write beyond the limit return an
    // error that the writer can report.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit drops. The hard limit stays as it was, so the old value can be set again
    // afterwards.
    small.rlim_cur = 64 * 1024;  // writes beyond 64 KiB fail as on a full disk
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));

    lv::plat::PdfWriter writer;
    std::int32_t result = writer.open(path, "creator");
    // 40 KB pages of noise, which compression cannot shrink: the second one does not fit
    std::vector<std::uint8_t> rows(200 * 200);
    // A fixed seed makes the same noise on each run. The top byte is used because the low bits of
    // such a generator repeat quickly; the first state, 1015568748, gives 60.
    std::uint32_t state = 1;
    for (std::uint8_t& b : rows) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    int page = 0;
    // The count includes the page that fails: 40000 bytes fit into 65536, 80000 do not, so the
    // loop stops with page at 2.
    for (; page < 4 && result == 0; ++page) {
        result = writer.addBitonalPage(100, 100, rows.data(), 1600, 200, 200);
    }
    const std::int32_t closed = writer.close();

    // Both settings hold for the whole process and pass to child processes, so they are put back
    // before the expectations and before qpdf runs.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(-34, result);  // told by the page that did not fit
    EXPECT_EQ(2, page);
    EXPECT_EQ(0, closed);  // the first page's file completes in the room it has
    EXPECT_EQ(0, std::system(("qpdf --check '" + path.string() + "' > /dev/null").c_str()));
    std::ifstream in(path, std::ios::binary);
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The space after the 1 keeps a count such as 10 from matching.
    EXPECT_NE(std::string::npos, pdf.find("/Count 1 "));
}

// A file that cannot be opened reads as an empty string, so the result does not tell a missing
// file from an empty one.
std::string readAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Warnings from qpdf also give a nonzero exit status and count as refusal. The path is put in
// single quotes and must not contain one.
bool qpdfAccepts(const fs::path& p)
{
    return std::system(("qpdf --check '" + p.string() + "' > /dev/null 2>&1").c_str()) == 0;
}

// A child process writes `pages` pages and ends without closing the file, as a killed
// manager does.
void writeAndDie(const fs::path& path, int pages)
{
    // A failed ASSERT in this helper returns from the helper alone; the calling test goes on.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto* writer = new lv::plat::PdfWriter();  // never destroyed: the process just ends
        int rc = writer->open(path, "creator");
        const std::uint8_t rows[8] = {0xF0, 0x0F, 0xAA, 0x55, 0xF0, 0x0F, 0xAA, 0x55};
        for (int i = 0; i < pages && rc == 0; ++i) {
            rc = writer->addBitonalPage(72, 72, rows, 16, 4, 2);
        }
        // _exit skips exit handlers and the flushing of stdio buffers copied from the parent,
        // whose pending output would otherwise appear twice. The status tells the parent whether
        // the pages were written.
        _exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(PdfWriter, TheNameShowsOnlyTheCompleteFile)
{
    lv::test::TempHome home;
    const fs::path path = home.root() / "result.pdf";
    const fs::path partial = lv::plat::PdfWriter::partialPathOf(path);
    EXPECT_EQ(home.root() / ".result.pdf.part", partial);
    lv::plat::PdfWriter writer;
    ASSERT_EQ(0, writer.open(path, "creator"));
    const std::uint8_t row[2] = {0xF0, 0x0F};
    ASSERT_EQ(0, writer.addBitonalPage(72, 72, row, 16, 1, 2));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(partial));
    // The name counts as taken although no file bears it yet, because the partial file stands for
    // it.
    EXPECT_TRUE(lv::plat::PdfWriter::nameTaken(path));  // a second writer keeps off it
    lv::plat::PdfWriter second;
    EXPECT_NE(0, second.open(path, "creator"));
    ASSERT_EQ(0, writer.close());
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_TRUE(qpdfAccepts(path));

    // a file that took the name while the writer worked is kept; the writer's file goes
    const fs::path raced = home.root() / "raced.pdf";
    ASSERT_EQ(0, writer.open(raced, "creator"));
    // The name was free at open(), so close() has to check it again instead of replacing what is
    // there.
    std::ofstream(raced) << "the user's";
    EXPECT_EQ(-48, writer.close());
    EXPECT_EQ("the user's", readAll(raced));
    EXPECT_FALSE(fs::exists(lv::plat::PdfWriter::partialPathOf(raced)));
}

TEST(PdfWriter, AnInterruptedFileIsCompletedWithItsWholePages)
{
    lv::test::TempHome home;
    struct Case
    {
        const char* name;
        int pages;
        std::string tail;  // bytes a dying process left after the last page it wrote
        std::int32_t code;
        std::size_t kept;
    };
    // Pages take three objects each, starting at 4, so three pages end at 12 and the next tail
    // starts at 13. In the third case object 10 is whole but the page object 11 is cut, so the
    // count stays at 2.
    const Case cases[] = {
        {"three_whole_pages", 3, "", 0, 3},
        {"image_cut_short", 3,
         "13 0 obj\n<< /Type /XObject /Subtype /Image /Length 5000 >>\nstream\nabc", 0, 3},
        {"page_object_cut_short", 2,
         "10 0 obj\n<< /Length 4 >>\nstream\nabcdendstream\nendobj\n"
         "11 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox",
         0, 2},
        {"no_whole_page", 0, "", -50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = home.root() / (std::string(c.name) + ".pdf");
        const fs::path partial = lv::plat::PdfWriter::partialPathOf(path);
        writeAndDie(path, c.pages);
        ASSERT_TRUE(fs::exists(partial));
        EXPECT_FALSE(fs::exists(path));
        // Append mode matters: a plain ofstream would empty the file and lose the pages.
        std::ofstream(partial, std::ios::app | std::ios::binary) << c.tail;
        // 99 matches no expected count, so a call that leaves the count unset is noticed, even
        // where 0 is due.
        std::size_t pages = 99;
        EXPECT_EQ(c.code, lv::plat::PdfWriter::completeInterrupted(partial, &pages));
        EXPECT_EQ(c.kept, pages);
        if (c.code == 0) {
            // Completion works in place: the repaired file is still found under its partial name.
            EXPECT_TRUE(qpdfAccepts(partial)) << readAll(partial);
            EXPECT_NE(std::string::npos,
                      readAll(partial).find("/Count " + std::to_string(c.kept) + " "));
        }
    }
    // a file whose reads fail, in its header or past its first page, is left as it was:
    // whole pages may lie past the failure, and a later try that can read it gets them all
    const fs::path failing = home.root() / "failing.pdf";
    const fs::path failingPartial = lv::plat::PdfWriter::partialPathOf(failing);
    writeAndDie(failing, 3);
    const std::string written = readAll(failingPartial);
    for (const std::uint64_t failFrom : {std::uint64_t{4}, std::uint64_t{written.size() / 2}}) {
        SCOPED_TRACE(failFrom);
        lv::plat::PdfWriter::failPartialReadsFromForTesting(failFrom);
        std::size_t pages = 99;
        const std::int32_t code = lv::plat::PdfWriter::completeInterrupted(failingPartial, &pages);
        // The setting outlasts the call, so it is lifted before the expectations; otherwise the
        // later completion would fail as well.
        lv::plat::PdfWriter::failPartialReadsFromForTesting(UINT64_MAX);
        EXPECT_EQ(lv::os::ioErr, code);
        EXPECT_EQ(0u, pages);
        EXPECT_EQ(written, readAll(failingPartial));
    }
    std::size_t pages = 0;
    // The same file now gives all three pages, which shows that the failed tries cost nothing.
    EXPECT_EQ(0, lv::plat::PdfWriter::completeInterrupted(failingPartial, &pages));
    EXPECT_EQ(3u, pages);

    const fs::path other = home.root() / "other.pdf";
    std::ofstream(other) << "%PDF-1.7\nnot ours";
    // A PDF header alone does not make a file this writer's own. The count pointer may be null in
    // both calls.
    EXPECT_EQ(-50, lv::plat::PdfWriter::completeInterrupted(other, nullptr));
    EXPECT_EQ(-43, lv::plat::PdfWriter::completeInterrupted(home.root() / "none", nullptr));
}

}  // namespace
