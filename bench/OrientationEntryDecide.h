// The orientation entry's answer for one gray page, as a page chain asks it.
#pragma once

#include "lvcore/LVIMG.h"
#include "lvorienttest/TextPage.h"

#include <memory>

namespace lv::bench {

struct LvimgDeleter
{
    void operator()(LVIMG* p) const { DisposeLVIMG(p); }
};
using LvimgPtr = std::unique_ptr<LVIMG, LvimgDeleter>;

/// The gray page as an 8-bit page of the image library, and its description; null when none
/// could be made.
LvimgPtr lvimgOf(const lv::orienttest::GrayPage& page, ImageDescription* desc);

/// Sets the application core's flags as after a start with every engine running.
void useStartedLibraries();

/// The entry's direction code for the page, with the profile's `language` and searchable PDF
/// on or off (the English edition); -1 when it failed.
int entryDecision(const lv::orienttest::GrayPage& page, int language, bool searchable);

}  // namespace lv::bench
