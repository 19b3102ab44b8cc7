// BMP files: read back by a standard decoder, header bytes, and failures.
#include "BitmapTestUtil.h"

#include "lvimg/CABitmap.h"
#include "lvtest/TempHome.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using lv::img::test::fillRandom;
using lv::img::test::px;

// A file that cannot be opened yields an empty vector, which the failure tests use to show that no
// bytes were written; it does not tell a missing file from an empty one. Binary mode keeps
// line-end bytes unchanged on every platform.
std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads four bytes, lowest first. The top byte is widened to unsigned before the shift, because
// 128 or more shifted by 24 does not fit a signed int. Nothing checks the range, so at + 3 must
// lie inside the file.
std::uint32_t le32(const std::vector<unsigned char>& f, std::size_t at)
{
    return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (std::uint32_t{f[at + 3]} << 24);
}

// The colour a viewer must show for a pixel of the bitmap.
QRgb expectedColour(const CABitmap& b, int x, int y)
{
    const unsigned long v = px(b, x, y);
    switch (b.m_depth) {
        case 1:
            return v != 0 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
        case 4:
        case 8:
            if (b.m_colorMap != nullptr) {
                const AColorEntry& e = b.m_colorMap[v];
                return qRgb(e.red, e.green, e.blue);
            }
            // Without a map, depth 4 spreads to gray as 16 * v + 15: value 15 gives 255, but value
            // 0 gives 15, not black.
            return b.m_depth == 4 ? qRgb(int(16 * v + 15), int(16 * v + 15), int(16 * v + 15))
                                  : qRgb(int(v), int(v), int(v));
        case 24:  // packed: blue in bits 16-23, red in 0-7
            return qRgb(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
        default:  // leading byte, red, green, blue
            return qRgb(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF));
    }
}

// Qt serves as an independent decoder. The bitmaps get random padding bytes, so a writer that let
// padding leak into visible pixels would show up as a wrong colour.
TEST(BmpWriter, FilesReadBackPixelForPixelInAStandardDecoder)
{
    lv::test::TempHome home;
    struct Case
    {
        int depth;
        int width;
        int bpl;  // 0: default rows
        bool defaultMap;
    };
    const Case cases[] = {
        {1, 13, 0, false}, {1, 37, 16, false}, {4, 7, 0, false},   {4, 9, 16, true},
        {8, 5, 0, false},  {8, 6, 16, true},   {24, 3, 16, false}, {24, 5, 0, false},
        {32, 4, 0, false}, {32, 3, 16, false}, {1, 1, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "depth " << c.depth << " width " << c.width << " bpl " << c.bpl);
        CABitmap b;
        ASSERT_EQ(0, b.alloc(c.width, 5, c.depth, c.bpl));
        fillRandom(b, static_cast<unsigned>(c.depth * 100 + c.width), 50, true);
        // Masking to 4 bits is needed at depth 8, where a random value such as 200 would index
        // past the map in expectedColour.
        if (c.defaultMap) {
            b.setDefaultColorMap16();
            for (int y = 0; y < b.m_height; ++y) {
                for (int x = 0; x < b.m_width; ++x) {
                    b.pset(x, y, px(b, x, y) & 0x0F);  // the map has 16 entries
                }
            }
        }
        // The file holds inverted bits at depth 1 and reversed bytes at depth 32, so this snapshot
        // shows that the conversion is not done in the bitmap's own memory.
        const std::vector<unsigned char> before(b.m_data, b.m_data + b.m_size);
        const std::string path =
            (home.root() / ("out" + std::to_string(c.depth) + ".bmp")).string();
        ASSERT_EQ(0, b.write_file(path.c_str(), 0));
        EXPECT_EQ(0, std::memcmp(before.data(), b.m_data, b.m_size)) << "pixels changed";

        QImage img;
        ASSERT_TRUE(img.load(QString::fromStdString(path), "BMP"));
        ASSERT_EQ(c.width, img.width());
        ASSERT_EQ(5, img.height());
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // name() gives the colour as #rrggbb without alpha, so the leading byte of 32-bit
                // pixels plays no part in the comparison.
                ASSERT_EQ(QColor(expectedColour(b, x, y)).name(), QColor(img.pixel(x, y)).name())
                    << x << "," << y;
            }
        }
    }
}

TEST(BmpWriter, HeaderAndRowsFollowTheFileLayout)
{
    lv::test::TempHome home;
    const std::string path = (home.root() / "h.bmp").string();

    CABitmap mono;
    ASSERT_EQ(0, mono.alloc(10, 2, 1, 0));
    mono.pset(0, 1, 1ul);  // bottom row, first pixel
    mono.m_xppm = 11811;
    mono.m_yppm = 3937;
    ASSERT_EQ(0, mono.write_file(path.c_str(), 0));
    std::vector<unsigned char> f = readFile(path);
    ASSERT_EQ(70u, f.size());  // 54 + 2 palette entries + 2 rows of 4 bytes
    EXPECT_EQ('B', f[0]);
    EXPECT_EQ('M', f[1]);
    EXPECT_EQ(70u, le32(f, 2));
    EXPECT_EQ(0u, le32(f, 6));
    // The pixels start after the 54 header bytes and two 4-byte palette entries: 54 + 8 = 62.
    EXPECT_EQ(62u, le32(f, 10));
    EXPECT_EQ(40u, le32(f, 14));
    EXPECT_EQ(10u, le32(f, 18));
    EXPECT_EQ(2u, le32(f, 22));
    EXPECT_EQ(1, f[26]);
    EXPECT_EQ(1, f[28]);
    EXPECT_EQ(0u, le32(f, 30));
    // Image size: 2 rows of 4 bytes, since 10 one-bit pixels are padded to 32 bits.
    EXPECT_EQ(8u, le32(f, 34));
    EXPECT_EQ(11811u, le32(f, 38));
    EXPECT_EQ(3937u, le32(f, 42));
    EXPECT_EQ(2u, le32(f, 46));
    EXPECT_EQ(2u, le32(f, 50));
    // Palette entries are blue, green, red and a zero byte, with black at index 0 and white at
    // index 1. In the bitmap a set bit means black, so the writer inverts: 0x80 becomes 0x7F.
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 0, 255, 255, 255, 0}),
              std::vector<unsigned char>(f.begin() + 54, f.begin() + 62));
    // first stored row is the bottom row; black is a 0 bit, padding bits come out set
    EXPECT_EQ((std::vector<unsigned char>{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
              std::vector<unsigned char>(f.begin() + 62, f.end()));

    CABitmap colour;
    ASSERT_EQ(0, colour.alloc(3, 2, 24, 16));
    ASSERT_EQ(0, colour.write_file(path.c_str(), 0));
    EXPECT_EQ(54u + 2 * 12, readFile(path).size());  // 12 bytes a row, not 16

    CABitmap wide;
    ASSERT_EQ(0, wide.alloc(1, 1, 32, 0));
    const unsigned char pixel[4] = {0, 10, 20, 30};  // leading, red, green, blue
    std::memcpy(wide.m_data, pixel, 4);
    ASSERT_EQ(0, wide.write_file(path.c_str(), 0));
    f = readFile(path);
    // The previous file at this path had 78 bytes, so an exact 58 also shows that it was replaced,
    // not overwritten in part.
    ASSERT_EQ(58u, f.size());
    EXPECT_EQ((std::vector<unsigned char>{30, 20, 10, 0}),
              std::vector<unsigned char>(f.begin() + 54, f.end()));

    CABitmap four;
    ASSERT_EQ(0, four.alloc(2, 1, 4, 0));
    four.setDefaultColorMap16();
    ASSERT_EQ(0, four.write_file(path.c_str(), 0));
    f = readFile(path);
    // Entry 4 of the palette starts at 54 + 4 * 4 and is pure red, stored blue first.
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 255, 0}),
              std::vector<unsigned char>(f.begin() + 54 + 16, f.begin() + 54 + 20));

    // rows given shorter than the file's rows are padded with zero bytes
    unsigned char narrow[2] = {0xAB, 0xCD};
    CABitmap borrowed;
    // Eight pixels are declared but each row supplies one byte. The writer may take just that byte
    // per row; reading eight would run past the two-byte array.
    borrowed.set(8, 2, 8, 1, narrow);
    ASSERT_EQ(0, borrowed.write_file(path.c_str(), 0));
    // Depth 8 writes a full palette of 256 * 4 = 1024 bytes even though no map was set. Rows
    // follow bottom first, so 0xCD comes before 0xAB.
    f = readFile(path);
    EXPECT_EQ((std::vector<unsigned char>{0xCD, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0, 0, 0, 0, 0, 0, 0}),
              std::vector<unsigned char>(f.begin() + 54 + 1024, f.end()));
}

// Covers a null path, a directory that does not exist, a depth the writer does not support and a
// size the header cannot express. The last two must also leave no bytes at the path.
TEST(BmpWriter, FailuresReturnMinusOne)
{
    lv::test::TempHome home;
    CABitmap b;
    ASSERT_EQ(0, b.alloc(4, 4, 8, 0));
    EXPECT_EQ(-1, b.write_file(nullptr, 0));
    EXPECT_EQ(-1, b.write_file((home.root() / "missing" / "x.bmp").string().c_str(), 0));

    CABitmap sixteen;
    ASSERT_EQ(0, sixteen.alloc(4, 4, 16, 0));
    const std::string path = (home.root() / "16.bmp").string();
    EXPECT_EQ(-1, sixteen.write_file(path.c_str(), 0));
    EXPECT_TRUE(readFile(path).empty());

    EXPECT_EQ(-1, CABitmap::write_x(nullptr, b, nullptr, 0));

    // a file of more than 4 GiB cannot be described by the 32-bit sizes of the header
    unsigned char pixel[4] = {};
    CABitmap huge;
    // 70000 rows of 280000 bytes are 19.6 billion bytes. The buffer has 4, so the size must be
    // checked before the first pixel is read.
    huge.set(70000, 70000, 32, 280000, pixel);  // never read: refused first
    EXPECT_EQ(-1, huge.write_file(path.c_str(), 0));
    EXPECT_TRUE(readFile(path).empty());
}

}  // namespace
