// Rendered pages as the device-independent bitmaps the recognition entry points take.
#pragma once

#include "lvorienttest/TextPage.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lv::glyphtest {

// A bottom-up 8-bit DIB of the page with a gray palette, at the page's resolution.
inline std::vector<std::uint8_t> dibOf(const lv::orienttest::GrayPage& page)
{
    // Rows of a DIB are padded to four bytes: a width of 2477 gives a stride of 2480.
    const int stride = (page.width + 3) / 4 * 4;
    // The vector starts zeroed, so header fields not written below (compression among them) stay
    // 0, which means uncompressed. 1024 is the palette, 256 entries of four bytes.
    std::vector<std::uint8_t> block(40 + 1024 + static_cast<std::size_t>(stride) * page.height);
    const std::int32_t head[] = {40, page.width, page.height};
    std::memcpy(block.data(), head, sizeof head);
    const std::uint16_t planesAndBits[] = {1, 8};
    std::memcpy(block.data() + 12, planesAndBits, sizeof planesAndBits);
    // Dots per inch to pixels per metre, rounded to the nearest: 300 gives 3000127 / 254 = 11811.
    const std::int32_t ppm = (page.dpi * 10000 + 127) / 254;
    std::memcpy(block.data() + 24, &ppm, 4);
    std::memcpy(block.data() + 28, &ppm, 4);
    const std::uint32_t colours = 256;
    std::memcpy(block.data() + 32, &colours, sizeof colours);
    for (int i = 0; i < 256; ++i) {
        std::memset(&block[40 + 4 * static_cast<std::size_t>(i)], i, 3);
    }
    // The positive height in the header means the last row comes first, so row 0 of the page lands
    // in the block's last stride. Copying by width leaves the padding zero.
    for (int y = 0; y < page.height; ++y) {
        std::memcpy(&block[40 + 1024 + static_cast<std::size_t>(page.height - 1 - y) * stride],
                    &page.pixels[static_cast<std::size_t>(y) * page.bpl],
                    static_cast<std::size_t>(page.width));
    }
    return block;
}

// A bottom-up 1-bit DIB of the page, at the page's resolution.
inline std::vector<std::uint8_t> dibOf(const lv::orienttest::MonoPage& page)
{
    // Padded to 32 pixels: a width of 2480 takes 310 bytes of bits and a stride of 312.
    const int stride = (page.width + 31) / 32 * 4;
    std::vector<std::uint8_t> block(40 + 8 + static_cast<std::size_t>(stride) * page.height);
    const std::int32_t head[] = {40, page.width, page.height};
    std::memcpy(block.data(), head, sizeof head);
    const std::uint16_t planesAndBits[] = {1, 1};
    std::memcpy(block.data() + 12, planesAndBits, sizeof planesAndBits);
    const std::uint32_t size = static_cast<std::uint32_t>(stride * page.height);
    std::memcpy(block.data() + 20, &size, 4);
    const std::int32_t ppm = (page.dpi * 10000 + 127) / 254;
    std::memcpy(block.data() + 24, &ppm, 4);
    std::memcpy(block.data() + 28, &ppm, 4);
    const std::uint32_t colours = 2;
    std::memcpy(block.data() + 32, &colours, sizeof colours);
    // entry 0 white, entry 1 black: a set bit is black
    std::memset(&block[40], 255, 3);
    for (int y = 0; y < page.height; ++y) {
        // Pixels start after the 40-byte header and the two palette entries, hence 48. Whole bytes
        // are copied, so a last byte only partly used brings its spare bits along.
        std::memcpy(&block[48 + static_cast<std::size_t>(page.height - 1 - y) * stride],
                    &page.bits[static_cast<std::size_t>(y) * page.bpl],
                    static_cast<std::size_t>((page.width + 7) / 8));
    }
    return block;
}

}  // namespace lv::glyphtest
