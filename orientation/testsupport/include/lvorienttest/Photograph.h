// Photographs without text, made for the tests of pages that show none: shaded shapes, a
// textured field, a dark ground under a light sky, each with a fine grain, as a scan of a
// print shows them. The same picture on every run.
#pragma once

#include "lvorienttest/TextPage.h"

#include <cstdint>

namespace lv::orienttest {

enum class PhotoKind
{
    Shaded,       // soft round shapes, lit from the upper left, on a graded background
    Textured,     // foliage: blobs of a millimetre or two, light and dark, over the whole
    DarkHorizon,  // a light sky, a low sun, a dark ground under a wavy horizon with hills
};

struct PhotoSpec
{
    PhotoKind kind = PhotoKind::Shaded;
    int width = 2480;  // A4 at 300 dpi
    int height = 3508;
    int dpi = 300;
    int grain = 12;  // +- levels of the fine grain over everything
    std::uint32_t seed = 1;
};

/// The photograph, filling the page.
GrayPage renderPhotograph(const PhotoSpec& spec);

}  // namespace lv::orienttest
