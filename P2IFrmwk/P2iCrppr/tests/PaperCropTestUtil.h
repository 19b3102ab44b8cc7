// Helpers of the page crop tests: generated pages as page images with their descriptions.
#pragma once

#include "lvcore/LVIMG.h"
#include "lvcroptest/ScannedPageGen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace lv::croptest {

struct PageDeleter
{
    void operator()(LVIMG* p) const { DisposeLVIMG(p); }
};
using PagePtr = std::unique_ptr<LVIMG, PageDeleter>;

struct DescDeleter
{
    void operator()(ImageDescription* d) const { DisposeImageDescription(d); }
};
using DescPtr = std::unique_ptr<ImageDescription, DescDeleter>;

/// A page image holding the generated page, and its description.
inline void toPage(const ScannedPage& sp, PagePtr* page, DescPtr* desc)
{
    const Rect bounds{0, 0, static_cast<std::int16_t>(sp.height),
                      static_cast<std::int16_t>(sp.width)};
    LVIMG* p = nullptr;
    ASSERT_EQ(0, CreateNewLVIMGPtr(&p, &bounds, sp.depth));
    page->reset(p);
    ASSERT_EQ(sp.rowBytes, p->rowBytes);
    std::memcpy(p->data, sp.pixels.data(), sp.pixels.size());
    desc->reset(NewImageDescription());
    ImageDescription* d = desc->get();
    d->width = static_cast<std::uint16_t>(sp.width);
    d->height = static_cast<std::uint16_t>(sp.height);
    d->hRes = d->vRes = sp.dpi;
    d->depth = static_cast<std::int16_t>(sp.depth);
    d->dataSize = p->size;
}

}  // namespace lv::croptest
