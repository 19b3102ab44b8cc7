/*
 * Compresses images made in memory, then reads the stream back whole, or after it was cut,
 * overwritten or given another frame size. Pixels pass through jpegCompress into a byte vector,
 * and jpegDecompress asks a callback for its destination, handing over the header's facts and
 * taking back a buffer and its row length. The tests watch that callback to learn whether memory
 * was requested at all and which rows were written. Each test builds its own data, so they can run
 * in any order.
 */
#include "lvplat/Jpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using lv::plat::JpegEncodeOptions;
using lv::plat::JpegPixels;
using lv::plat::JpegStatus;

// A busy gray-and-colour pattern so that quality changes the size.
std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h)
{
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(y * w + x) * 4];
            // The first byte of an XRGB32 pixel carries no colour; the three after it do.
            p[0] = 0;
            // The casts keep the low eight bits, which gives sharp jumps: x = 10, y = 20 makes 130
            // xor 200 = 74 here, and in the next byte x = 60 turns 300 into 44.
            p[1] = static_cast<std::uint8_t>((x * 7 + y * 3) ^ (x * y));
            p[2] = static_cast<std::uint8_t>(x * 5);
            p[3] = static_cast<std::uint8_t>(y * 9 + (x >> 2));
        }
    }
    return px;
}

// Writes a new frame size into the first baseline frame header.
void claimSize(std::vector<std::uint8_t>& jpeg, std::uint16_t width, std::uint16_t height)
{
    // The search starts behind the two-byte start marker and stops while i + 8, the last byte
    // written below, is still inside the data.
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // Marker, two length bytes and the sample precision come first, then height before
            // width, each high byte first: 18000 is stored as 0x46, 0x50.
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            return;
        }
    }
    ADD_FAILURE() << "no frame header";
}

// Compresses the same picture each time, so only the quality taken from the scale can change the
// size. The check is an EXPECT because a fatal assertion cannot be used in a function that returns
// a value.
std::size_t compressedSize(std::uint32_t scale)
{
    const auto px = pattern(128, 96);
    JpegEncodeOptions o;
    o.quality = lv::plat::jpegQualityFromScale(scale);
    std::vector<std::uint8_t> out;
    EXPECT_EQ(JpegStatus::Ok,
              lv::plat::jpegCompress(px.data(), JpegPixels::XRGB32, 128, 96, 128 * 4, o, out));
    return out.size();
}

TEST(Jpeg, QualityScaleIsMonotonicAndNamedLevelsDifferInSize)
{
    int previous = 0;
    // Runs past 788, the highest level used below, so the quality must also stay within 100 beyond
    // it.
    for (std::uint32_t s = 0; s <= 1100; ++s) {
        const int q = lv::plat::jpegQualityFromScale(s);
        ASSERT_GE(q, previous);
        ASSERT_GE(q, 1);
        ASSERT_LE(q, 100);
        previous = q;
    }
    const std::uint32_t levels[] = {0, 287, 389, 450, 512, 788};
    std::size_t last = 0;
    for (const std::uint32_t level : levels) {
        SCOPED_TRACE(level);
        const std::size_t size = compressedSize(level);
        // With 5000 bytes at the level below, this one needs more than 5100; the first level only
        // has to be above 0.
        EXPECT_GT(size, last + last / 50);  // at least 2% larger than the level below
        last = size;
    }
}

TEST(Jpeg, GrayPageIsOneComponentWithDensityAndComment)
{
    std::vector<std::uint8_t> gray(40 * 30, 200);
    JpegEncodeOptions o;
    // The two densities differ so that swapped axes would show.
    o.xDpi = 300;
    o.yDpi = 150;
    o.comment = "creator text";
    std::vector<std::uint8_t> out;
    ASSERT_EQ(JpegStatus::Ok,
              lv::plat::jpegCompress(gray.data(), JpegPixels::Gray8, 40, 30, 40, o, out));
    lv::plat::JpegInfo info;
    ASSERT_EQ(JpegStatus::Ok, lv::plat::jpegReadInfo(out, info));
    EXPECT_EQ(1, info.components);
    EXPECT_EQ(1, info.densityUnit);
    EXPECT_EQ(300, info.xDensity);
    EXPECT_EQ(150, info.yDensity);
    const std::string bytes(out.begin(), out.end());
    const auto com = bytes.find("\xFF\xFE");
    ASSERT_NE(std::string::npos, com);
    // The text follows the two marker bytes and a two-byte length, hence + 4.
    EXPECT_EQ("creator text", bytes.substr(com + 4, 12));
    EXPECT_LT(bytes.find("JFIF"), com);  // behind the JFIF segment
}

TEST(Jpeg, DecodeRoundTripAndBadData)
{
    std::vector<std::uint8_t> px(64 * 48 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        // Smooth ramps that never wrap (at most 63 * 4 = 252 and 47 * 5 = 235), so the loss at
        // quality 95 stays small.
        px[i + 1] = static_cast<std::uint8_t>((i / 4) % 64 * 4);
        px[i + 2] = static_cast<std::uint8_t>((i / 4) / 64 * 5);
        px[i + 3] = 128;
    }
    std::vector<std::uint8_t> out;
    JpegEncodeOptions o;
    o.quality = 95;
    ASSERT_EQ(JpegStatus::Ok,
              lv::plat::jpegCompress(px.data(), JpegPixels::XRGB32, 64, 48, 64 * 4, o, out));
    std::vector<std::uint8_t> back;
    auto alloc = [&](const lv::plat::JpegInfo& info, std::size_t& rowBytes) {
        rowBytes = info.width * 4;
        back.assign(rowBytes * info.height, 0);
        return back.data();
    };
    ASSERT_EQ(JpegStatus::Ok, lv::plat::jpegDecompress(out, JpegPixels::XRGB32, 1 << 20, alloc));
    int worst = 0;
    for (std::size_t i = 0; i < px.size(); ++i) {
        // The unused first byte is skipped, as it need not survive the round trip.
        if (i % 4 != 0) {
            worst = std::max(worst, std::abs(int(px[i]) - int(back[i])));
        }
    }
    EXPECT_LT(worst, 12);

    struct Bad
    {
        const char* name;
        std::vector<std::uint8_t> data;
        std::uint64_t cap;
        JpegStatus status;
    };
    std::vector<std::uint8_t> truncated(out.begin(), out.begin() + out.size() / 2);
    std::vector<std::uint8_t> garbage(out.size(), 0x55);
    std::vector<std::uint8_t> corrupt = out;
    // The last two bytes, the end marker, stay whole, so the damage lies inside the data.
    for (std::size_t i = out.size() / 2; i < out.size() - 2; i += 7) {
        corrupt[i] = 0xFF;  // markers in the middle of the entropy-coded data
    }
    // The cap counts decoded bytes: 64 * 48 * 4 is 12288, and the last case allows one less.
    const Bad cases[] = {
        {"truncated", truncated, 1 << 20, JpegStatus::Corrupt},
        {"not_jpeg", garbage, 1 << 20, JpegStatus::Corrupt},
        {"corrupt", corrupt, 1 << 20, JpegStatus::Corrupt},
        {"above_cap", out, 64 * 48 * 4 - 1, JpegStatus::TooLarge},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status, lv::plat::jpegDecompress(c.data, JpegPixels::XRGB32, c.cap, alloc));
    }
    EXPECT_EQ(JpegStatus::BadArgument,
              lv::plat::jpegCompress(px.data(), JpegPixels::XRGB32, 0, 48, 256, o, out));
    // A frame header has two bytes for the width, so 65535 is the most it can state. The refusal
    // has to come before any row is read, since px is far shorter than 70000 pixels.
    EXPECT_EQ(JpegStatus::TooLarge,
              lv::plat::jpegCompress(px.data(), JpegPixels::XRGB32, 70000, 1, 0, o, out));
}

// A short stream whose frame header claims a huge page is refused before the caller is asked
// for a buffer: Huffman data spends at least a bit on every block.
TEST(Jpeg, FrameLargerThanItsDataIsRefusedBeforeAnythingIsAllocated)
{
    std::vector<std::uint8_t> gray(16 * 16, 128);
    std::vector<std::uint8_t> tiny;
    JpegEncodeOptions o;
    o.quality = 10;
    ASSERT_EQ(JpegStatus::Ok,
              lv::plat::jpegCompress(gray.data(), JpegPixels::Gray8, 16, 16, 16, o, tiny));
    // the same few bytes declared as each coding: Huffman, progressive, arithmetic
    for (const std::uint8_t frame : {0xC0, 0xC2, 0xC9, 0xCA}) {
        SCOPED_TRACE(frame);
        std::vector<std::uint8_t> bomb = tiny;
        // The size goes in first, because claimSize finds the header by its 0xC0 marker, which the
        // loop below may replace.
        claimSize(bomb, 18000, 18000);
        for (std::size_t i = 2; i + 1 < bomb.size(); ++i) {
            if (bomb[i] == 0xFF && bomb[i + 1] == 0xC0) {
                bomb[i + 1] = frame;
                break;
            }
        }
        bool asked = false;
        std::vector<std::uint8_t> buffer;
        auto alloc = [&](const lv::plat::JpegInfo& info, std::size_t& rowBytes) {
            asked = true;
            rowBytes = info.width;
            buffer.resize(rowBytes * info.height);
            return buffer.data();
        };
        // The frame needs 324,000,000 bytes, well under the cap of 2^31, so the cap is not what
        // refuses it. Its 2250 * 2250 blocks would take over 600,000 bytes at one bit each, far
        // more than a 16 x 16 picture holds.
        EXPECT_EQ(JpegStatus::Corrupt,
                  lv::plat::jpegDecompress(bomb, JpegPixels::Gray8, std::uint64_t{1} << 31, alloc));
        EXPECT_FALSE(asked);
        lv::plat::JpegInfo info;
        EXPECT_EQ(JpegStatus::Ok, lv::plat::jpegReadInfo(bomb, info));  // the header alone is fine
        EXPECT_EQ(18000u, info.width);
    }
}

// Once the data runs out or turns corrupt the decode ends: the rows below are never filled
// with invented pixels.
TEST(Jpeg, DecodeStopsAtTheFirstCorruptRow)
{
    const std::uint32_t w = 256;
    const std::uint32_t h = 256;
    std::vector<std::uint8_t> noise(w * h);
    std::uint32_t seed = 12345;
    for (std::uint8_t& p : noise) {
        // Unsigned arithmetic wraps, so the noise is the same in every run; the top byte is used
        // because the low bits of such a generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        p = static_cast<std::uint8_t>(seed >> 24);
    }
    std::vector<std::uint8_t> out;
    JpegEncodeOptions o;
    o.quality = 95;
    ASSERT_EQ(JpegStatus::Ok,
              lv::plat::jpegCompress(noise.data(), JpegPixels::Gray8, w, h, w, o, out));
    claimSize(out, w, 4096);  // the data holds 256 of the 4096 rows
    std::vector<std::uint8_t> rows;
    auto alloc = [&](const lv::plat::JpegInfo& info, std::size_t& rowBytes) {
        rowBytes = info.width;
        // The fill value marks bytes the decoder has not written.
        rows.assign(rowBytes * info.height, 0xA5);
        return rows.data();
    };
    EXPECT_EQ(JpegStatus::Corrupt,
              lv::plat::jpegDecompress(out, JpegPixels::Gray8, std::uint64_t{1} << 30, alloc));
    // Here the buffer was requested: 256 x 4096 is 16384 blocks, or 2048 bytes at one bit each,
    // which the noisy stream exceeds, so the fault only shows while decoding.
    ASSERT_EQ(w * 4096u, rows.size());
    // Only rows 3072 to 4095 are checked, far below the 256 real ones, which leaves the decoder
    // room to stop a little late.
    const auto untouched = std::count(rows.end() - w * 1024, rows.end(), 0xA5);
    EXPECT_EQ(w * 1024, untouched);
}

}  // namespace
