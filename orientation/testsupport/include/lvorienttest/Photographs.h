// Photographs without text for the recognition tests and benchmarks: full pages of continuous
// tone as a camera or a print of one scans, generated (the same pixels on every run), so that
// a reading of the page can be held to finding no text on it.
#pragma once

#include "lvorienttest/TextPage.h"

#include <cstdint>

namespace lv::orienttest {

enum class PhotoKind
{
    ShadedShapes,  // lit balls, boxes and rings over a graded backdrop
    DarkHorizon,   // a bright sky over dark hills whose edge waves across the page
    Texture,       // foliage or gravel: blotches of every size and level, edge to edge
    FineGrain,     // a soft, mostly even scene under a film's heavy grain
    Scene,         // shaded shapes before a dark horizon, under a film's grain
    Gravel,        // a field of small stones, each lit from one side, edge to edge
    NightSky,      // a dark sky over a darker field, with a row of small lights
    HighKey,       // a pale, low-contrast scene (snow, mist, a white room)
    Noise,         // pure noise: every pixel its own level
    Landscape,     // a sky with clouds, far hills, a field with furrows and a tree line
};

/// The kinds the recognition and orientation tests were first tuned on.
inline constexpr PhotoKind kPhotoKinds[] = {PhotoKind::ShadedShapes, PhotoKind::DarkHorizon,
                                            PhotoKind::Texture, PhotoKind::FineGrain,
                                            PhotoKind::Scene};
/// The later kinds, which the generated page set adds.
inline constexpr PhotoKind kMorePhotoKinds[] = {PhotoKind::Gravel, PhotoKind::NightSky,
                                                PhotoKind::HighKey, PhotoKind::Noise,
                                                PhotoKind::Landscape};

/// A gray page of the given kind and size at `dpi`, varied by `seed` (placement, shapes,
/// grain); it holds no letter, digit or mark of writing.
GrayPage photograph(PhotoKind kind, int width, int height, int dpi, std::uint32_t seed);

/// The page with the photograph printed on it, its top left corner at (x, y); what falls
/// beyond the page's edges is cut off.
GrayPage withPhotograph(const GrayPage& page, const GrayPage& photo, int x, int y);

/// Smooth noise, 0 to 1, varying over about `cell` pixels: the photographs' clouds and
/// blotches, for other generated surfaces too.
double valueNoise(double x, double y, double cell, std::uint32_t seed);

/// The kind's name, for messages ("shaded-shapes").
const char* nameOf(PhotoKind kind);

}  // namespace lv::orienttest
