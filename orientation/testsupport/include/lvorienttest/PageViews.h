// Page records over the rendered test pages, as the image library, the orientation engine and
// the recognition libraries take a page: they share the page's pixels (the page outlives the
// record) and their valid area is the whole page.
#pragma once

#include "lvimg/P2IIMG.h"
#include "lvorienttest/TextPage.h"

#include <cstdint>

namespace lv::orienttest {

/// A record viewing `depth`-bit rows of `bpl` bytes.
inline _P2IIMG pageView(std::uint8_t* data, int depth, int width, int height, int bpl, int dpi)
{
    _P2IIMG p;
    p.data = data;
    p.depth = depth;
    p.width = width;
    p.height = height;
    p.rowBytes = bpl;
    p.size = static_cast<std::uint32_t>(bpl * height);
    p.xRes = p.yRes = dpi;
    p.endX = width - 1;
    p.endY = height - 1;
    return p;
}

/// A record viewing an 8-bit gray page.
inline _P2IIMG grayView(GrayPage& page)
{
    return pageView(page.pixels.data(), 8, page.width, page.height, page.bpl, page.dpi);
}

/// A record viewing a 1-bit page.
inline _P2IIMG monoView(MonoPage& page)
{
    return pageView(page.bits.data(), 1, page.width, page.height, page.bpl, page.dpi);
}

}  // namespace lv::orienttest
