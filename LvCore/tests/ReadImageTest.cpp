/*
 * Checks that image files of several formats are read into pages with the expected depth, row
 * layout and resolution, and that unusable files give an error code and no objects. Small files
 * are built byte by byte in a temporary home, so the expected pixels are known exactly. The reader
 * hands back a page and a description that the caller must dispose of, which the Read holder does
 * at the end of its scope.
 */
#include "lvcore/ReadImage.h"

#include "lvcore/JpegFiles.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Read
{
    LVIMG* page = nullptr;
    ImageDescription* desc = nullptr;
    ~Read()
    {
        DisposeLVIMG(page);
        DisposeImageDescription(desc);
    }
};

void write(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// Lowest byte first, as BMP headers store numbers: 3937 is 0x0F61 and becomes 61 0F 00 00.
std::string le32(std::uint32_t v)
{
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// A 2 x 2 24-bit BMP at 3937 pixels per metre (100 dpi): bottom-up rows of B, G, R.
std::string bmp24()
{
    // The explicit lengths keep the zero bytes, which would otherwise end the string. Each row has
    // 2 * 3 = 6 bytes and is padded to 8, since BMP rows are multiples of 4.
    std::string pixels = std::string(
                             "\x00\x00\xff"
                             "\x00\xff\x00",
                             6) +
                         std::string(2, '\0') +
                         std::string(
                             "\xff\x00\x00"
                             "\xff\xff\xff",
                             6) +
                         std::string(2, '\0');
    std::string info = le32(40) + le32(2) + le32(2) + std::string("\x01\x00\x18\x00", 4) + le32(0) +
                       le32(16) + le32(3937) + le32(3937) + le32(0) + le32(0);
    // The headers take 14 + 40 = 54 bytes, which is where the pixels start; with 16 bytes of
    // pixels the file has 70.
    return "BM" + le32(54 + 16) + le32(0) + le32(54) + info + pixels;
}

TEST(ReadImage, FormatsGivePagesByTheRowRules)
{
    lv::test::TempHome home;
    const fs::path dir = home.root();
    write(dir / "c.bmp", bmp24());
    write(dir / "bits.pbm", std::string("P4\n# comment\n10 2\n\xC0\x40\x00\x00", 22));
    write(dir / "gray.pgm", std::string("P5 3 1 255\n\x00\x80\xff", 14));

    Read c;
    ASSERT_EQ(0, ReadToLVIMG(&c.page, &c.desc, (dir / "c.bmp").c_str()));
    EXPECT_EQ(32, c.page->depth);
    // Two pixels of 4 bytes need only 8, so rows are padded and the second begins at data[16].
    // Each pixel is a 0 byte followed by red, green and blue.
    EXPECT_EQ(16, c.page->rowBytes);
    EXPECT_EQ(100, c.desc->hRes);
    EXPECT_EQ(c.page->size, c.desc->dataSize);
    // top row (stored last): blue, white; bottom row: red, green
    const std::uint8_t top[8] = {0, 0, 0, 255, 0, 255, 255, 255};
    EXPECT_EQ(0, std::memcmp(top, c.page->data, 8));
    EXPECT_EQ(255, c.page->data[16 + 1]);

    Read b;
    ASSERT_EQ(0, ReadToLVIMG(&b.page, &b.desc, (dir / "bits.pbm").c_str()));
    EXPECT_EQ(1, b.page->depth);
    EXPECT_EQ(0xC0, b.page->data[0]);
    // The PBM file states no resolution, so 72 is the reader's default.
    EXPECT_EQ(72, b.desc->vRes);

    Read g;
    ASSERT_EQ(0, ReadToLVIMG(&g.page, &g.desc, (dir / "gray.pgm").c_str()));
    EXPECT_EQ(8, g.page->depth);
    EXPECT_EQ(0x80, g.page->data[1]);

    // a JPEG page file comes back with its density as whole dpi
    const Rect r{0, 0, 8, 8};
    LVIMG* page = nullptr;
    ASSERT_EQ(0, CreateNewLVIMGPtr(&page, &r, 32));
    std::memset(page->data, 200, page->size);
    ImageDescription desc;
    desc.hRes = desc.vRes = 72;
    fs::path url = dir / "p.jpg";
    ASSERT_EQ(0, WriteLVIMGToJPEG(page, &desc, 512, 0, &url));
    DisposeLVIMG(page);
    ImageDescription* info = nullptr;
    ASSERT_EQ(0, ReadImageFileInfo(&info, url.c_str()));
    EXPECT_EQ(72, info->hRes);
    EXPECT_EQ(32, info->depth);
    DisposeImageDescription(info);
}

TEST(ReadImage, BadFilesGiveCodesAndNothingElse)
{
    lv::test::TempHome home;
    const fs::path dir = home.root();
    std::string cut = bmp24();
    cut.resize(cut.size() - 5);
    write(dir / "cut.bmp", cut);
    // Only a header, declaring 1.6 billion pixels. It gets another code than the cut file,
    // although its pixels are missing too.
    write(dir / "huge.pgm", "P5 40000 40000 255\n");
    write(dir / "zero.pgm", "P5 0 5 255\n");
    write(dir / "text.txt", "hello");
    write(dir / "deep.pgm", "P5 1 1 65535\n\x00\x00");
    struct Case
    {
        const char* name;
        std::int32_t code;
    };
    const Case cases[] = {{"cut.bmp", -50},    {"huge.pgm", -108},  {"zero.pgm", -50},
                          {"text.txt", -4960}, {"deep.pgm", -4960}, {"missing.png", -43}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Read r;
        // An invalid pointer shows that the reader sets page to null on failure. If it did not,
        // the destructor of Read would dispose of this address.
        r.page = reinterpret_cast<LVIMG*>(0x1);
        EXPECT_EQ(c.code, ReadToLVIMG(&r.page, &r.desc, (dir / c.name).c_str()));
        EXPECT_EQ(nullptr, r.page);
        EXPECT_EQ(nullptr, r.desc);
    }
    // The file x does not exist, yet the result is 0 and not the -43 of a missing file, so the
    // request is settled before the file is looked for.
    EXPECT_EQ(0, ReadToLVIMG(nullptr, nullptr, "x"));  // nothing asked: nothing done
}

}  // namespace
