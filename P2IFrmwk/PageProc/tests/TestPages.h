// Page images (LVIMG) for the page-processing tests.
#pragma once

#include "lvcore/LVIMG.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace lv::pageproc::test {

struct PageDeleter
{
    void operator()(LVIMG* p) const { DisposeLVIMG(p); }
};
using PagePtr = std::unique_ptr<LVIMG, PageDeleter>;

/// A page of the given size and depth with every byte set to `fill`, and its description.
inline PagePtr makePage(int width, int height, int depth, std::uint8_t fill, int dpi,
                        ImageDescription* desc)
{
    LVIMG* page = nullptr;
    const Rect bounds{0, 0, static_cast<std::int16_t>(height), static_cast<std::int16_t>(width)};
    Rect wide = bounds;
    if (width > 32767) {  // the 16-bit corners reach further from a negative origin
        wide.left = -32768;
        wide.right = static_cast<std::int16_t>(width - 32768);
    }
    EXPECT_EQ(0, CreateNewLVIMGPtr(&page, &wide, depth));
    if (page != nullptr) {
        std::memset(page->data, fill, page->size);
    }
    *desc = ImageDescription{};
    desc->width = static_cast<std::uint16_t>(width);
    desc->height = static_cast<std::uint16_t>(height);
    desc->hRes = dpi;
    desc->vRes = dpi;
    desc->depth = static_cast<std::int16_t>(depth);
    desc->dataSize = page != nullptr ? page->size : 0;
    return PagePtr(page);
}

inline std::uint8_t* row(const LVIMG* page, int y)
{
    return page->data + static_cast<std::size_t>(y) * page->rowBytes;
}

inline bool bitAt(const LVIMG* page, int x, int y)
{
    return (row(page, y)[x / 8] & (0x80 >> (x % 8))) != 0;
}

}  // namespace lv::pageproc::test
