/*
 * Exercises the JPEG routines on two kinds of input: small streams put together byte by byte, and
 * streams encoded from synthetic pixels. The hand-made ones hold no decodable image, so they serve
 * only the routines that walk markers or save bytes. Encoded pages go through compressing,
 * reading, splitting and saving, and their pixels or marker bytes are checked afterwards. Pages
 * are owned by PagePtr, while descriptions, JPEG handles and split buffers each need their own
 * release call. Refused input is checked for its code and, where a routine hands out objects, for
 * null results.
 */
#include "lvcore/JpegFiles.h"

#include "OwnedPage.h"

#include "lvcore/Common.h"
#include "lvplat/Jpeg.h"
#include "lvtest/TempHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Binary mode keeps the marker bytes unchanged. A file that cannot be opened gives an empty
// vector, not an error, so callers check the size or contents.
Bytes readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// SOI, the given segments, a frame header and a scan header (no entropy data).
Bytes header(const Bytes& segments, std::uint8_t components = 3, std::uint16_t lines = 32,
             std::uint16_t samples = 48)
{
    Bytes b = {0xFF, 0xD8};
    b.insert(b.end(), segments.begin(), segments.end());
    // The length counts its own two bytes, the precision, height, width and component count (8
    // bytes in all) and three bytes per component: 17 for three components. The high length byte
    // is written as 0, so the sum has to stay below 256.
    const std::uint8_t sofLength = static_cast<std::uint8_t>(8 + 3 * components);
    // JPEG numbers are big-endian, and the height comes before the width.
    Bytes sof = {0xFF,
                 0xC0,
                 0,
                 sofLength,
                 8,
                 std::uint8_t(lines >> 8),
                 std::uint8_t(lines),
                 std::uint8_t(samples >> 8),
                 std::uint8_t(samples),
                 components};
    for (std::uint8_t c = 0; c < components; ++c) {
        sof.insert(sof.end(), {std::uint8_t(c + 1), 0x11, 0});
    }
    b.insert(b.end(), sof.begin(), sof.end());
    // The scan header is 8 bytes long for one component. Behind it stand two filler bytes and the
    // end marker, the four bytes that the header test subtracts from the stream size to get the
    // expected position.
    b.insert(b.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0x12, 0x34, 0xFF, 0xD9});
    return b;
}

// Gives 18 bytes: the two marker bytes and a segment whose length, 16, includes the length field
// itself. Version and densities are split high byte first, so 0x0101 is written as 1, 1. The last
// two zeros mean no thumbnail.
Bytes jfif(std::uint16_t version, std::uint8_t unit, std::uint16_t x, std::uint16_t y)
{
    return {0xFF,
            0xE0,
            0,
            16,
            'J',
            'F',
            'I',
            'F',
            0,
            std::uint8_t(version >> 8),
            std::uint8_t(version),
            unit,
            std::uint8_t(x >> 8),
            std::uint8_t(x),
            std::uint8_t(y >> 8),
            std::uint8_t(y),
            0,
            0};
}

TEST(JpegFiles, HeaderWalkReadsFrameAndDensity)
{
    struct Case
    {
        const char* name;
        Bytes data;
        std::int32_t code;
        std::int32_t hRes;
        std::int16_t depth;
    };
    // Resolutions are expected in 16.16 fixed point: 200 dpi is 200 * 65536 = 13107200, and 100
    // dots per cm is 254 dpi, or 16646144. Unit 0 gives only an aspect ratio, so 72 dpi stands in,
    // and an unknown unit passes the number through unshifted. Without a JFIF segment the
    // resolution is 0. One component gives depth 40, three or four give 32. A segment length of 1
    // is refused because the length field alone takes 2 bytes.
    const Case cases[] = {
        {"dpi", header(jfif(0x0101, 1, 200, 200)), 0, 13107200, 32},
        {"aspect", header(jfif(0x0102, 0, 1, 1)), 0, 72 << 16, 32},
        {"dots_per_cm", header(jfif(0x0101, 2, 100, 100)), 0, 16646144, 32},
        {"other_unit_plain", header(jfif(0x0101, 7, 300, 300)), 0, 300, 32},
        {"version_00ff_refused", header(jfif(0x00FF, 1, 200, 200)), -50, 0, 0},
        {"one_component", header({}, 1), 0, 0, 40},
        {"four_components", header({}, 4), 0, 0, 32},
        {"two_components", header({}, 2), -50, 0, 0},
        {"short_length", Bytes{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x01, 0xFF, 0xD9}, -50, 0, 0},
        {"sof_past_end", Bytes{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 8, 0}, -50, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = c.data;
        ImageDescription desc;
        // The same variable carries the stream length in and the offset behind the scan header
        // out, so it must be set again before every call.
        std::uint32_t position = static_cast<std::uint32_t>(data.size());
        EXPECT_EQ(c.code, QTJPEG_ReadJPEGHeader(data.data(), &position, &desc, false));
        if (c.code == 0) {
            EXPECT_EQ(48, desc.width);
            EXPECT_EQ(32, desc.height);
            EXPECT_EQ(c.depth, desc.depth);
            EXPECT_EQ(c.hRes, desc.hRes);
            EXPECT_EQ(c.hRes, desc.vRes);
            EXPECT_EQ(data.size() - 4, position);  // behind the scan header
            // The name is a Pascal string: the leading 0x0d is its length, 13 characters.
            EXPECT_EQ(std::string("\x0dLumivane_Jpeg"), std::string(desc.name));
        }
    }
}

TEST(JpegFiles, ChangeHeightAndFindMarkerWalkPastOtherSegments)
{
    // A length of 6 covers the length field and four payload bytes, which begin like a frame
    // header. A walk that looked for 0xFF 0xC0 byte by byte would stop there and leave the real
    // height at 32; only skipping by segment length reaches the true frame.
    const Bytes app1 = {0xFF, 0xE1, 0, 6, 0xFF, 0xC0, 0x12, 0x34};  // a fake marker inside
    Bytes data = header(app1);
    ASSERT_EQ(0, QTJPEG_ChangeHeight(data.data(), static_cast<std::uint32_t>(data.size()), 3300));
    ImageDescription desc;
    std::uint32_t position = static_cast<std::uint32_t>(data.size());
    ASSERT_EQ(0, QTJPEG_ReadJPEGHeader(data.data(), &position, &desc, false));
    EXPECT_EQ(3300, desc.height);
    EXPECT_EQ(0x12, data[8]);  // the APP1 payload stays as it was

    // Both start at 9 so that the zeros below show they were written. A marker that is absent is
    // no error: the code is 0 and position and length are 0.
    std::uint32_t pos = 9;
    std::uint32_t len = 9;
    EXPECT_EQ(0, QTJPEG_FindJPEGMarker(0xFE, data.data(), std::uint32_t(data.size()), &pos, &len));
    EXPECT_EQ(0u, pos);
    EXPECT_EQ(0u, len);
    EXPECT_EQ(0, QTJPEG_FindJPEGMarker(0xE1, data.data(), std::uint32_t(data.size()), &pos, &len));
    // The position is that of the length field, not of the 0xFF: two bytes for SOI and two for the
    // marker make 4.
    EXPECT_EQ(4u, pos);
    EXPECT_EQ(6u, len);
    EXPECT_EQ(-50, QTJPEG_FindJPEGMarker(0, data.data(), std::uint32_t(data.size()), &pos, &len));
}

using lv::coretest::PagePtr;

// Fills whole rows, padding included, with a repeatable pattern. The mask keeps the high four
// bits, so levels move in steps of 16: byte 6 of row 0 is 18 and becomes 16. The Rect is given as
// top, left, bottom, right, hence h before w.
PagePtr patternPage(std::int16_t w, std::int16_t h, std::int32_t depth)
{
    const Rect r{0, 0, h, w};
    LVIMG* p = nullptr;
    EXPECT_EQ(0, CreateNewLVIMGPtr(&p, &r, depth));
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t i = 0; i < p->rowBytes; ++i) {
            p->data[y * p->rowBytes + i] = static_cast<std::uint8_t>((i * 3 + y * 5) & 0xF0);
        }
    }
    return PagePtr(p);
}

TEST(JpegFiles, CompressThenReadGivesThePageBack)
{
    for (const std::int32_t depth : {32, 8}) {
        SCOPED_TRACE(depth);
        // 37 x 21 is no multiple of 8 either way, so the last blocks are only partly filled and
        // the true size has to survive the round trip.
        PagePtr page = patternPage(37, 21, depth);
        ImageDescription desc;
        desc.depth = static_cast<std::int16_t>(depth);
        // The resolution goes in as a plain 300 but is read back as 300 << 16. An 8-bit page
        // likewise comes back described as depth 40.
        desc.hRes = desc.vRes = 300;
        JpegHandle data = nullptr;
        ASSERT_EQ(0, QTJPEG_CompressJPEG(page.get(), &desc, 1024, 0, &data));
        EXPECT_EQ(data->size(), desc.dataSize);
        ImageDescription* read = nullptr;
        LVIMG* back = nullptr;
        ASSERT_EQ(0, QTJPEG_ReadJPEG(data->data(), std::uint32_t(data->size()), &read, &back));
        PagePtr owned(back);
        EXPECT_EQ(depth == 8 ? 40 : 32, read->depth);
        EXPECT_EQ(300 << 16, read->hRes);
        EXPECT_EQ(37, back->width);
        EXPECT_EQ(21, back->height);
        EXPECT_EQ(page->rowBytes, back->rowBytes);
        DisposeImageDescription(read);

        // a truncated stream gives a code and no page
        ImageDescription* none = nullptr;
        LVIMG* nothing = nullptr;
        EXPECT_NE(0,
                  QTJPEG_ReadJPEG(data->data(), std::uint32_t(data->size() / 2), &none, &nothing));
        EXPECT_EQ(nullptr, none);
        EXPECT_EQ(nullptr, nothing);

        // the same stream claiming a 22899 x 28744 page is refused without making the page
        Bytes huge(data->begin(), data->end());
        std::uint32_t sof = 0;
        std::uint32_t sofLength = 0;
        ASSERT_EQ(0, QTJPEG_FindJPEGMarker(0xC0, huge.data(), std::uint32_t(huge.size()), &sof,
                                           &sofLength));
        // The marker search returns the offset of the length field, so the height is at +3, behind
        // two length bytes and the precision, and the width at +5. The claimed page would need
        // about 2.6 GB at four bytes a pixel.
        huge[sof + 3] = 28744 >> 8;
        huge[sof + 4] = 28744 & 0xFF;
        huge[sof + 5] = 22899 >> 8;
        huge[sof + 6] = 22899 & 0xFF;
        EXPECT_EQ(-50, QTJPEG_ReadJPEG(huge.data(), std::uint32_t(huge.size()), &none, &nothing));
        EXPECT_EQ(nullptr, nothing);
        DisposeJpegHandle(data);
    }
    PagePtr page = patternPage(8, 8, 32);
    ImageDescription desc;
    JpegHandle data = nullptr;
    // A fourth argument of 3 is refused with -50, while a 1-bit page gives the separate code 9.
    EXPECT_EQ(-50, QTJPEG_CompressJPEG(page.get(), &desc, 512, 3, &data));
    PagePtr bits = patternPage(8, 8, 1);
    EXPECT_EQ(9, QTJPEG_CompressJPEG(bits.get(), &desc, 512, 2, &data));
    EXPECT_EQ(nullptr, data);
}

TEST(JpegFiles, PagesGetFittedHuffmanTablesSamePixelsInFewerBytes)
{
    PagePtr page = patternPage(640, 480, 32);
    ImageDescription desc;
    desc.depth = 32;
    desc.hRes = desc.vRes = 300;
    JpegHandle fitted = nullptr;
    ASSERT_EQ(0, QTJPEG_CompressJPEG(page.get(), &desc, 512, 0, &fitted));
    // The bytes are copied out because disposing the handle frees them.
    const Bytes optimised(fitted->begin(), fitted->end());
    DisposeJpegHandle(fitted);
    lv::plat::JpegEncodeOptions o;
    // Both encoders must use the same quality, or the pixels could differ and the sizes would say
    // nothing about the Huffman tables.
    o.quality = lv::plat::jpegQualityFromScale(512);
    Bytes typical;
    ASSERT_EQ(lv::plat::JpegStatus::Ok,
              lv::plat::jpegCompress(page->data, lv::plat::JpegPixels::XRGB32, 640, 480,
                                     static_cast<std::size_t>(page->rowBytes), o, typical));
    // The pixel buffer is made inside the callback, once the header has given the size: 640 * 4 =
    // 2560 bytes a row. The status check is an EXPECT because gtest's ASSERT macros cannot be used
    // in a function that returns a value.
    auto decode = [](const Bytes& jpeg) {
        Bytes pixels;
        EXPECT_EQ(lv::plat::JpegStatus::Ok,
                  lv::plat::jpegDecompress(jpeg, lv::plat::JpegPixels::XRGB32, 1 << 24,
                                           [&](const lv::plat::JpegInfo& info, std::size_t& row) {
                                               row = info.width * 4;
                                               pixels.assign(row * info.height, 0);
                                               return pixels.data();
                                           }));
        return pixels;
    };
    EXPECT_TRUE(decode(optimised) == decode(typical));
    EXPECT_LT(optimised.size(), typical.size());
}

// Two faces side by side, each restart interval half a band: front, back, front, ...
TEST(JpegFiles, SplitGivesBothFacesBack)
{
    constexpr std::uint32_t kFace = 32;
    constexpr std::uint32_t kHeight = 24;  // three bands: six intervals
    std::vector<std::uint8_t> px(2 * kFace * kHeight * 4);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < 2 * kFace; ++x) {
            std::uint8_t* p = &px[(y * 2 * kFace + x) * 4];
            const bool back = x >= kFace;
            // The faces get different gradients, so swapped or mixed intervals would show up as
            // wrong pixels.
            p[1] = static_cast<std::uint8_t>(back ? 40 + y * 4 : 200 - x * 3);
            p[2] = static_cast<std::uint8_t>(back ? 220 : x * 5 + y);
            p[3] = static_cast<std::uint8_t>(back ? x * 2 : 90);
        }
    }
    lv::plat::JpegEncodeOptions o;
    o.quality = 90;
    o.fullChroma = true;
    // With full chroma an MCU is 8 x 8, so 32 / 8 = 4 MCUs end an interval exactly at the edge
    // between the faces. Larger MCUs would make one interval run across both.
    o.restartMcus = kFace / 8;
    Bytes joined;
    ASSERT_EQ(lv::plat::JpegStatus::Ok,
              lv::plat::jpegCompress(px.data(), lv::plat::JpegPixels::XRGB32, 2 * kFace, kHeight,
                                     2 * kFace * 4, o, joined));
    // The joined stream decoded in one piece is the reference for both halves.
    ImageDescription* whole = nullptr;
    LVIMG* wholePage = nullptr;
    ASSERT_EQ(0, QTJPEG_ReadJPEG(joined.data(), std::uint32_t(joined.size()), &whole, &wholePage));
    PagePtr wholeOwned(wholePage);
    DisposeImageDescription(whole);

    // The split takes the buffer by address and both results are released with free, so the input
    // has to come from malloc.
    auto* d0 = static_cast<std::uint8_t*>(std::malloc(joined.size()));
    std::memcpy(d0, joined.data(), joined.size());
    std::uint8_t* d1 = nullptr;
    std::uint32_t l0 = std::uint32_t(joined.size());
    std::uint32_t l1 = 0;
    ImageDescription* desc = nullptr;
    ASSERT_EQ(0, QTJPEG_SplitJPEG(&d0, &d1, &l0, &l1, &desc));
    EXPECT_EQ(kFace, desc->width);
    const std::uint8_t* streams[2] = {d0, d1};
    const std::uint32_t lengths[2] = {l0, l1};
    for (int face = 0; face < 2; ++face) {
        SCOPED_TRACE(face);
        const std::string s(reinterpret_cast<const char*>(streams[face]), lengths[face]);
        // Each face receives three of the six intervals and needs two restart markers between
        // them. They must be numbered from D0 again in each stream, so D2 may not occur.
        EXPECT_NE(std::string::npos, s.find("\xFF\xD0"));
        EXPECT_NE(std::string::npos, s.find("\xFF\xD1"));
        EXPECT_EQ(std::string::npos, s.find("\xFF\xD2"));
        EXPECT_EQ("\xFF\xD9", s.substr(s.size() - 2));
        LVIMG* page = nullptr;
        ASSERT_EQ(0, QTJPEG_ReadSplitedJPEG(streams[face], lengths[face], desc, &page));
        PagePtr owned(page);
        // One description serves both faces; each read stores the length of its own stream in it.
        EXPECT_EQ(lengths[face], desc->dataSize);
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            // The back face starts 32 * 4 = 128 bytes into the joined row. The bytes must be
            // identical, not merely close, since splitting moves coded data without encoding it
            // again.
            ASSERT_EQ(0, std::memcmp(wholePage->data + y * wholePage->rowBytes + face * kFace * 4,
                                     page->data + y * page->rowBytes, kFace * 4))
                << "row " << y;
        }
    }
    std::free(d0);
    std::free(d1);
    DisposeImageDescription(desc);

    // a stream cut inside its entropy-coded data is refused
    auto* cut = static_cast<std::uint8_t*>(std::malloc(joined.size()));
    std::memcpy(cut, joined.data(), joined.size());
    std::uint32_t cutLength = std::uint32_t(joined.size() - 40);
    // d1 still holds the address freed above; clearing it makes the null check below speak for
    // this call alone.
    d1 = nullptr;
    EXPECT_EQ(-50, QTJPEG_SplitJPEG(&cut, &d1, &cutLength, &l1, &desc));
    EXPECT_EQ(nullptr, d1);
    EXPECT_EQ(nullptr, desc);
    // After a refusal the input buffer still belongs to the caller.
    std::free(cut);
}

TEST(JpegFiles, SaveNumbersTakenNamesAndWritesTheCreatorComment)
{
    lv::test::TempHome home;
    const fs::path dir = home.root() / "out";
    fs::create_directories(dir);
    PagePtr page = patternPage(16, 16, 8);
    ImageDescription desc;
    desc.hRes = desc.vRes = 200;
    fs::path url = dir / "Scan.jpg";
    // The path is both input and output: it returns the name really used. The second save starts
    // from the same name, finds it taken and gets Scan000.jpg instead of overwriting.
    ASSERT_EQ(0, WriteLVIMGToJPEG(page.get(), &desc, 512, 0, &url));
    EXPECT_EQ(dir / "Scan.jpg", url);
    ASSERT_EQ(0, WriteLVIMGToJPEG(page.get(), &desc, 512, 0, &url));
    EXPECT_EQ(dir / "Scan000.jpg", url);

    const Bytes file = readFile(url);
    const std::string creator = GetCommentWithHardWareType(nullptr);
    const std::string s(file.begin(), file.end());
    const auto com = s.find("\xFF\xFE");
    ASSERT_NE(std::string::npos, com);
    // The two big-endian length bytes count themselves and the text, with no terminating zero.
    EXPECT_EQ(creator.size() + 2,
              std::size_t(std::uint8_t(s[com + 2]) << 8 | std::uint8_t(s[com + 3])));
    EXPECT_EQ(creator, s.substr(com + 4, creator.size()));
    EXPECT_EQ(std::string::npos, s.find("\xFF\xFE", com + 2));  // only one comment

    // data without a comment gets one behind its APPn segments, never in front of SOI
    Bytes bare = header(jfif(0x0101, 1, 300, 300));
    // Allocated with new because DisposeJpegHandle releases it. After a successful save the handle
    // is still the caller's to dispose, unlike after the failure at the end.
    auto* handle = new Bytes(bare);
    fs::path plain = dir / "Bare.jpg";
    ASSERT_EQ(0, QTJPEG_SaveImgFile(&handle, std::uint32_t(bare.size()), 0, &plain));
    DisposeJpegHandle(handle);
    const Bytes written = readFile(plain);
    ASSERT_GE(written.size(), 24u);
    EXPECT_EQ(0xD8, written[1]);
    EXPECT_EQ(0xE0, written[3]);
    // SOI takes 2 bytes and the JFIF segment 18, so the comment marker starts at offset 20 and its
    // code is at 21.
    EXPECT_EQ(0xFE, written[2 + 18 + 1]);

    // Together with Scan.jpg and Scan000.jpg these files take each name up to Scan254.jpg, after
    // which the save gives up with -37.
    for (int n = 1; n <= 254; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "Scan%.3d.jpg", n);
        std::ofstream(dir / name) << "x";
    }
    JpegHandle data = nullptr;
    ASSERT_EQ(0, QTJPEG_CompressJPEG(page.get(), &desc, 512, 0, &data));
    fs::path full = dir / "Scan.jpg";
    // The entry count before and after shows that the failed save leaves no stray file in the
    // folder.
    const auto before = std::distance(fs::directory_iterator(dir), {});
    EXPECT_EQ(-37, QTJPEG_SaveImgFile(&data, desc.dataSize, 0, &full));
    EXPECT_EQ(nullptr, data);  // disposed on failure
    EXPECT_EQ(before, std::distance(fs::directory_iterator(dir), {}));
}

}  // namespace
