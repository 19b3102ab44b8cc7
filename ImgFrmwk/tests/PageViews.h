// P2i views of generated pages for the tests.
#pragma once

#include "lvimg/P2IIMG.h"
#include "lvimgtest/ScannedPage.h"

#include <cstdint>
#include <vector>

namespace lv::pageproc::test {

/// A page's pixels with a P2i view over them (whole image as valid area).
struct PageBuffer
{
    std::vector<std::uint8_t> pixels;
    _P2IIMG view;
};

inline PageBuffer viewOf(std::vector<std::uint8_t> pixels, int depth, int width, int height,
                         int rowBytes, int dpi)
{
    PageBuffer b{std::move(pixels), {}};
    b.view.data = b.pixels.data();
    b.view.depth = depth;
    b.view.width = width;
    b.view.height = height;
    b.view.rowBytes = rowBytes;
    b.view.size = static_cast<std::uint32_t>(b.pixels.size());
    b.view.xRes = dpi;
    b.view.yRes = dpi;
    b.view.endX = width - 1;
    b.view.endY = height - 1;
    return b;
}

inline PageBuffer colourOf(const lv::imgtest::ScannedPage& page)
{
    int bpl = 0;
    auto px = page.colour(&bpl);
    return viewOf(std::move(px), 32, page.width(), page.height(), bpl, page.dpi());
}

inline PageBuffer grayOf(const lv::imgtest::ScannedPage& page)
{
    int bpl = 0;
    auto px = page.gray(&bpl);
    return viewOf(std::move(px), 8, page.width(), page.height(), bpl, page.dpi());
}

}  // namespace lv::pageproc::test
