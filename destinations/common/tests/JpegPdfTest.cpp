// JPEG pages as one-page PDF files: the page size from the resolution, the JPEG bytes kept,
// the creator from the comment, and comment segments found only where a reader finds them.
#include "lvdestcommon/JpegPdf.h"

#include "lvplat/Jpeg.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Encodes a uniform mid-gray image with the same resolution on both axes. A failed encode is
// recorded by EXPECT_EQ but does not stop the test, so the caller still gets whatever the buffer
// holds.
Bytes makeJpeg(std::uint32_t width, std::uint32_t height, std::uint16_t dpi,
               std::string_view comment)
{
    // One byte per pixel, so the row stride passed below equals the width. The cast makes the
    // product a size_t before it can overflow 32 bits.
    Bytes gray(static_cast<std::size_t>(width) * height, 0x80);
    lv::plat::JpegEncodeOptions options;
    options.xDpi = dpi;
    options.yDpi = dpi;
    options.comment = comment;
    Bytes out;
    EXPECT_EQ(lv::plat::jpegCompress(gray.data(), lv::plat::JpegPixels::Gray8, width, height, width,
                                     options, out),
              lv::plat::JpegStatus::Ok);
    return out;
}

void writeFile(const fs::path& path, const Bytes& bytes)
{
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // the next statement reads them.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

Bytes readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // The empty braces stand for the end-of-stream iterator. A file that cannot be opened gives an
    // empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool contains(const Bytes& hay, const Bytes& needle)
{
    // An empty needle matches any non-empty hay, so a check is only meaningful with a needle that
    // has bytes.
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

bool contains(const Bytes& hay, std::string_view text)
{
    return contains(hay, Bytes(text.begin(), text.end()));
}

// In the decoy, APP0 starts at offset 2 and its length 6 counts the length field itself, so the
// next marker is at 2 + 2 + 6 = 10, the real comment. A plain search for FF FE would stop at
// offset 6 and read a length of 0x40.
TEST(JpegPdf, CommentSegmentsAreFoundByWalkingTheMarkers)
{
    // SOI, APP0 holding FF FE in its payload, COM "ab", SOS, EOI
    const Bytes decoy = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 0xFF, 0xFE, 0x00, 0x40, 0xFF,
                         0xFE, 0x00, 0x04, 'a',  'b',  0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9};
    // a comment only after the scan data starts is not a header comment
    const Bytes afterScan = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02, 0x12, 0xFF,
                             0xFE, 0x00, 0x04, 'x',  'y',  0xFF, 0xD9};
    // The length claims 256 bytes where 4 remain; the result is no comment, not a shortened one.
    const Bytes pastEnd = {0xFF, 0xD8, 0xFF, 0xFE, 0x01, 0x00, 'a', 'b'};
    // A segment length includes its own two bytes, so 1 is impossible, and subtracting 2 from it
    // would go below zero.
    const Bytes tooShort = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x01, 'a', 'b'};
    // Length 2 means no text: the comment exists and is "", which differs from nullopt.
    const Bytes empty = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x02, 0xFF, 0xD9};
    // The comment segment here is well formed, so only the missing FF D8 at the start rules it
    // out.
    const Bytes notJpeg = {0x89, 'P', 'N', 'G', 0xFF, 0xFE, 0x00, 0x03, 'a'};
    struct Case
    {
        const char* name;
        const Bytes& data;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"decoy in APP0", decoy, "ab"},
        {"after the scan data", afterScan, std::nullopt},
        {"length past the end", pastEnd, std::nullopt},
        {"length below 2", tooShort, std::nullopt},
        {"empty comment", empty, ""},
        {"not a JPEG", notJpeg, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lv::dest::jpegCommentBytes(c.data), c.expected) << c.name;
    }
    EXPECT_EQ(lv::dest::jpegCommentBytes(makeJpeg(8, 8, 300, "Lumivane Manager #K6400")),
              "Lumivane Manager #K6400");
}

TEST(JpegPdf, MacRomanTextBecomesUtf8)
{
    // ASCII passes through unchanged, while the four high bytes grow to 2, 2, 3 and 3 bytes of
    // UTF-8.
    EXPECT_EQ(lv::dest::macRomanToUtf8("K6400 \x80\x8E\xA5\xDB"),
              "K6400 \xC3\x84\xC3\xA9\xE2\x80\xA2\xE2\x82\xAC");
}

TEST(JpegPdf, PageIsSizedFromTheResolutionAndShowsTheJpegBytes)
{
    lv::test::TempHome home;
    const fs::path jpeg = home.root() / "scan.jpg";
    const Bytes data = makeJpeg(2480, 3508, 300, "Lumivane Manager #K6400");
    writeFile(jpeg, data);

    lv::dest::JpegPdfPage page;
    ASSERT_EQ(
        lv::dest::writeJpegAsPdf(jpeg, home.root() / "scan.pdf", "Lumivane Manager #K6400", &page),
        lv::dest::JpegPdfStatus::Ok);
    // Points are pixels * 72 / dpi: 2480 * 72 / 300 = 595.2 and 3508 * 72 / 300 = 841.92.
    EXPECT_DOUBLE_EQ(page.widthPt, 595.2);
    EXPECT_DOUBLE_EQ(page.heightPt, 841.92);
    const Bytes pdf = readFile(home.root() / "scan.pdf");
    // The whole JPEG must appear as one unbroken run, which a re-encoded image would not give.
    EXPECT_TRUE(contains(pdf, data));
    EXPECT_TRUE(contains(pdf, "/Creator (Lumivane Manager #K6400)"));
    EXPECT_TRUE(contains(pdf, "595.2 841.92"));

    // no resolution recorded: 72 dpi, and no creator when none is given
    writeFile(home.root() / "nodpi.jpg", makeJpeg(144, 72, 0, ""));
    ASSERT_EQ(
        lv::dest::writeJpegAsPdf(home.root() / "nodpi.jpg", home.root() / "nodpi.pdf", "", &page),
        lv::dest::JpegPdfStatus::Ok);
    // At 72 dpi one pixel is one point. The page variable still held the first file's size, so
    // these values also show that it was written again.
    EXPECT_DOUBLE_EQ(page.widthPt, 144.0);
    EXPECT_DOUBLE_EQ(page.heightPt, 72.0);
    EXPECT_FALSE(contains(readFile(home.root() / "nodpi.pdf"), "/Creator"));
}

TEST(JpegPdf, FailuresLeaveNoPdf)
{
    lv::test::TempHome home;
    const fs::path jpeg = home.root() / "a.jpg";
    writeFile(jpeg, makeJpeg(16, 16, 300, ""));
    // Starts as a JPEG but ends inside the frame header's length field, so the file is present yet
    // has no readable size.
    writeFile(home.root() / "broken.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0x00});
    writeFile(home.root() / "taken.pdf", Bytes{'x'});

    struct Case
    {
        fs::path jpeg;
        fs::path pdf;
        lv::dest::JpegPdfStatus expected;
    };
    // A folder given as the source counts as Missing, like an absent file. The last row has a good
    // source, but the target's parent folder does not exist.
    const Case cases[] = {
        {home.root() / "gone.jpg", home.root() / "gone.pdf", lv::dest::JpegPdfStatus::Missing},
        {home.root(), home.root() / "folder.pdf", lv::dest::JpegPdfStatus::Missing},
        {home.root() / "broken.jpg", home.root() / "broken.pdf",
         lv::dest::JpegPdfStatus::Unreadable},
        {jpeg, home.root() / "no" / "folder.pdf", lv::dest::JpegPdfStatus::WriteFailed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lv::dest::writeJpegAsPdf(c.jpeg, c.pdf, ""), c.expected) << c.jpeg;
        EXPECT_FALSE(fs::exists(c.pdf)) << c.pdf;
    }
    // an existing file is never replaced
    EXPECT_EQ(lv::dest::writeJpegAsPdf(jpeg, home.root() / "taken.pdf", ""),
              lv::dest::JpegPdfStatus::WriteFailed);
    // The status alone would not show whether the old content had been truncated before the
    // failure.
    EXPECT_EQ(readFile(home.root() / "taken.pdf"), Bytes{'x'});
}

}  // namespace
