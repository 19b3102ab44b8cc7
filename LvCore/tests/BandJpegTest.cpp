/*
 * Exercises the converter that turns a picture, handed over in horizontal bands, into one JPEG
 * stream. The first test looks at contexts alone: the quantisation tables a level selects and the
 * parameters that are refused. The other two share a fixture that creates a context, opens a
 * compressor with that context's tables, and appends the output of each band to one stream. One of
 * them decodes the joined stream and compares it with the source pixels, the other walks through
 * accepted and refused band sequences.
 */
#include "lvcore/BandJpeg.h"

#include "lvplat/Jpeg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct ContextDeleter
{
    void operator()(FIJPGCONV_CONTEXT* c) const
    {
        std::int32_t e = 0;
        fiJpgConvTerm(c, &e);
    }
};
using ContextPtr = std::unique_ptr<FIJPGCONV_CONTEXT, ContextDeleter>;

// A refused level gives an empty pointer, and unique_ptr does not call its deleter for null.
ContextPtr makeContext(std::int32_t level, std::int32_t* error)
{
    FIJPGCONV_PARAM p;
    p.level = level;
    return ContextPtr(fiJpgConvInit(&p, 1, error));
}

TEST(BandJpeg, LevelsChooseTheirTables)
{
    std::int32_t e = 0;
    ContextPtr zero = makeContext(0, &e);
    ContextPtr four = makeContext(4, &e);
    ContextPtr three = makeContext(3, &e);
    ContextPtr seven = makeContext(7, &e);
    ASSERT_TRUE(zero && four && three && seven);
    EXPECT_EQ(0, std::memcmp(zero->luminance, four->luminance, 64));
    EXPECT_EQ(0, std::memcmp(zero->chrominance, four->chrominance, 64));
    // the typical tables in zigzag order: 16 11 12 14 12 10 ...
    const std::uint8_t start[6] = {16, 11, 12, 14, 12, 10};
    // Level 3 holds the typical tables undivided, which makes them the base for the quotients
    // below.
    EXPECT_EQ(0, std::memcmp(start, three->luminance, 6));
    EXPECT_EQ(99, three->chrominance[63]);
    EXPECT_EQ(8, four->luminance[0]);    // 16 / 2
    EXPECT_EQ(2, seven->luminance[0]);   // 16 / 25 is below 2
    EXPECT_EQ(3, seven->luminance[63]);  // 99 / 25, rounded down
    EXPECT_EQ(256, zero->state);

    EXPECT_EQ(nullptr, makeContext(9, &e));
    EXPECT_EQ(-1001, e);
    FIJPGCONV_PARAM custom;
    custom.level = 8;
    // One entry short of the 64 a table has, so the custom level is refused.
    custom.luminanceCount = 63;
    EXPECT_EQ(nullptr, fiJpgConvInit(&custom, 1, &e));
    EXPECT_EQ(-1001, e);
    // The caller may pass no error pointer; the refusal then shows only in the null result.
    EXPECT_EQ(nullptr, fiJpgConvInit(&custom, 1, nullptr));
    EXPECT_EQ(nullptr, fiJpgConvInit(&custom, 2, &e));
}

class Bands : public testing::Test
{
protected:
    void SetUp() override
    {
        std::int32_t e = 0;
        context = makeContext(4, &e);
        ASSERT_EQ(0, ComponentInit(context->luminance, context->chrominance, &compressor));
    }
    // Runs before the fixture's members are destroyed, so the compressor is closed while the
    // context still exists.
    void TearDown() override { ComponentClose(compressor); }
    std::vector<std::uint8_t> rgb(std::uint32_t width, std::uint32_t lines, std::uint32_t top)
    {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * lines * 3);
        for (std::uint32_t y = 0; y < lines; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                std::uint8_t* p = &px[(y * width + x) * 3];
                p[0] = static_cast<std::uint8_t>(2 * x);
                p[1] = static_cast<std::uint8_t>(5 * (y + top));
                p[2] = 100;
            }
        }
        return px;
    }
    // Runs one band; returns the result and appends the piece to stream.
    std::int32_t band(std::uint16_t imageHeight, std::uint32_t width, std::uint32_t lines,
                      std::uint32_t flags, std::uint32_t top)
    {
        const auto px = rgb(width, lines, top);
        // The third field takes the line count and the fourth the width.
        const Rect r{0, 0, static_cast<std::int16_t>(lines), static_cast<std::int16_t>(width)};
        const std::uint8_t dummy = 0;
        // A band without lines yields only the two-byte end marker. Its pixel vector is empty and
        // data() may then be null, hence the dummy byte.
        const std::uint32_t capacity =
            lines != 0 ? GetJpegBufferSize(px.data(), r, compressor) + 6 : 2;
        std::vector<std::uint8_t> out(capacity);
        std::uint32_t length = 0;
        const std::int32_t ok = fiJpgConvExec(context.get(), imageHeight, width, lines, flags,
                                              px.empty() ? &dummy : px.data(), r, out.data(),
                                              capacity, &length, &error, compressor);
        stream.insert(stream.end(), out.begin(), out.begin() + length);
        return ok;
    }

    ContextPtr context;
    ComponentInstance compressor = nullptr;
    std::vector<std::uint8_t> stream;
    std::int32_t error = 0;
};

TEST_F(Bands, ThreeBandsMakeOneDecodableStream)
{
    ASSERT_EQ(1, band(48, 100, 16, kBandFirst, 0));
    ASSERT_EQ(1, band(48, 100, 16, kBandMiddle, 16));
    ASSERT_EQ(1, band(48, 100, 16, kBandLast, 32));
    const std::string s(stream.begin(), stream.end());
    // The explicit length 4 is needed because the pattern contains a zero byte, where a plain C
    // string would end.
    const auto dri = s.find("\xFF\xDD\x00\x04", 0, 4);
    ASSERT_NE(std::string::npos, dri);
    // The restart interval counts 8 x 8 blocks in one band: 100 pixels need 13 blocks across, and
    // 16 lines make 2 rows.
    EXPECT_EQ(26, (std::uint8_t(s[dri + 4]) << 8) | std::uint8_t(s[dri + 5]));  // 2 x 13
    const auto rst0 = s.find("\xFF\xD0");
    const auto rst1 = s.find("\xFF\xD1");
    EXPECT_LT(dri, rst0);
    EXPECT_LT(rst0, rst1);
    // Three bands have two joints, so the numbering stops at the second restart marker. Within
    // coded data a plain FF byte is followed by 00 and cannot pass for one.
    EXPECT_EQ(std::string::npos, s.find("\xFF\xD2"));
    EXPECT_EQ("\xFF\xD9", s.substr(s.size() - 2));

    lv::plat::JpegInfo info;
    ASSERT_EQ(lv::plat::JpegStatus::Ok, lv::plat::jpegReadInfo(stream, info));
    EXPECT_EQ(100u, info.width);
    // The height comes from the imageHeight argument, not from the 16 lines of the first band.
    EXPECT_EQ(48u, info.height);
    std::vector<std::uint8_t> decoded;
    ASSERT_EQ(lv::plat::JpegStatus::Ok,
              lv::plat::jpegDecompress(stream, lv::plat::JpegPixels::RGB24, 1 << 20,
                                       [&](const lv::plat::JpegInfo& i, std::size_t& rowBytes) {
                                           // The size is known only once the decoder has read the
                                           // header, so the buffer is made here and the row stride
                                           // handed back.
                                           rowBytes = i.width * 3;
                                           decoded.resize(rowBytes * i.height);
                                           return decoded.data();
                                       }));
    const auto original = rgb(100, 48, 0);
    // Green changes by 5 a line, so a band placed 16 lines off would differ by 80, far above the
    // limit of 16 that is left for compression loss.
    int worst = 0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        worst = std::max(worst, std::abs(int(original[i]) - int(decoded[i])));
    }
    EXPECT_LT(worst, 16);  // bands two and three are where they belong

    // the context carries the next image
    stream.clear();
    // A whole image may have 20 lines, although a first band must be a multiple of 8.
    ASSERT_EQ(1, band(20, 100, 20, kBandWhole, 0));
    EXPECT_EQ(lv::plat::JpegStatus::Ok, lv::plat::jpegReadInfo(stream, info));
}

TEST_F(Bands, SequenceAndSizeRules)
{
    struct Step
    {
        std::uint32_t lines;
        std::uint32_t flags;
        std::uint32_t width;
        std::int32_t result;
        std::int32_t error;
    };
    // The steps run in order on one context. A refused band leaves the open image as it was: after
    // two refusals the matching middle band is still accepted.
    const Step steps[] = {
        {20, kBandFirst, 64, 0, -1001},   // a first band is a multiple of 8 lines
        {16, kBandMiddle, 64, 0, -1001},  // no image open
        {16, kBandFirst, 64, 1, 0},
        {8, kBandMiddle, 64, 0, -1001},   // middle bands keep the first band's height
        {16, kBandMiddle, 72, 0, -1001},  // and its width
        {16, kBandMiddle, 64, 1, 0},
        {24, kBandLast, 64, 0, -1001},  // a last band is not taller
        {0, kBandLast, 64, 1, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.lines << "/" << s.flags);
        stream.clear();
        EXPECT_EQ(s.result, band(32, s.width, s.lines, s.flags, 0));
        // error keeps its value between steps, so a 0 after a -1001 shows that success resets it.
        EXPECT_EQ(s.error, error);
    }
    // The stream is cleared before each step, so this is the output of the last one alone: zero
    // lines just close the image.
    EXPECT_EQ((std::vector<std::uint8_t>{0xFF, 0xD9}), stream);

    // With a damaged tag both calls refuse the context, and fiJpgConvTerm must not free it, as it
    // is used again below. The tag is put back so that the fixture's deleter can release the
    // context.
    context->headTag[0] = 'X';
    EXPECT_EQ(0, band(32, 64, 16, kBandFirst, 0));
    EXPECT_EQ(-1002, error);
    std::int32_t e = 0;
    EXPECT_EQ(0, fiJpgConvTerm(context.get(), &e));
    EXPECT_EQ(-1002, e);
    context->headTag[0] = 'J';
}

}  // namespace
