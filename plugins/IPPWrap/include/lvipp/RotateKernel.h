// The rotation back end of the rotation library: one affine turn of an 8-bit plane of one,
// three or four channels onto another, with linear or nearest-pixel sampling.
//
// Geometry: a source point (x, y) lands on the target at
//   (x cos a + y sin a + xShift, -x sin a + y cos a + yShift),
// x to the right and y downwards, so a positive angle turns counter-clockwise on the screen.
// Every target pixel is mapped back into the source; a target pixel whose source position
// lies outside the source keeps the value it had, or takes the background given.
//
// Reentrant: no state. Never throws.
#pragma once

#include <cstdint>

namespace lv::ipp {

/// Sampling codes, passed through from the callers unchanged.
inline constexpr int kInterNearest = 1;
inline constexpr int kInterLinear = 2;
/// Or'ed with a sampling code: target pixels along the source's border are blended with the
/// value they held, so the turned edge has no stairs.
inline constexpr int kSmoothEdge = static_cast<int>(0x80000000u);

/// Back-end status: 0, or one of these.
inline constexpr int kStsOk = 0;
inline constexpr int kStsBadSize = -6;  // empty plane, rows shorter than a line of pixels
inline constexpr int kStsNullPointer = -8;
inline constexpr int kStsBadChannels = -9;        // not 1, 3 or 4 channels
inline constexpr int kStsBadInterpolation = -22;  // neither linear nor nearest
inline constexpr int kStsNotInPlace = -100;       // rotateCenterInPlace: use a canvas

struct SourcePlane
{
    const std::uint8_t* pixels = nullptr;  // row 0 first
    int width = 0;
    int height = 0;
    int rowBytes = 0;
};

struct TargetPlane
{
    std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int rowBytes = 0;
};

/// Where the turn puts the source: the angle in degrees and the shifts of the mapping above.
struct Placement
{
    double angle = 0;
    double xShift = 0;
    double yShift = 0;
};

/// Where the target plane lies on the canvas the placement is made for: its first pixel is
/// the canvas's pixel (left, top). Every target pixel gets the very value the canvas's pixel
/// there would get, so drawing a part of the canvas needs no canvas.
struct Origin
{
    int left = 0;
    int top = 0;
};

/// Start-up of the back end; always 0 (nothing to prepare).
int staticInit();

/// Tests: true samples with the plain loops only, false with the processor's widest vectors
/// where they serve (the same bytes).
void setPlainSamplingForTesting(bool plain);
/// Tests: true keeps the vector sampling to 256-bit vectors, false lets it use 512-bit ones
/// where the processor has them (the same bytes).
void setNo512SamplingForTesting(bool no512);

/// The shifts under which the turn by angle degrees keeps (xCentre, yCentre) in place.
void getRotateShift(double xCentre, double yCentre, double angle, double* xShift, double* yShift);

/// Draws the turned source onto the target (see the geometry above). With a background
/// pixel (`channels` bytes) the target pixels the source does not reach receive it, and
/// smoothed edges blend with it; without one they keep their value. kStsOk, or a status for
/// bad planes, placements or sampling codes (the target is then untouched).
[[nodiscard]] int rotate(int channels, const SourcePlane& src, const TargetPlane& dst,
                         const Placement& where, int interpolation,
                         const std::uint8_t* background = nullptr, Origin origin = {});

/// As rotate, turning about (xCentre, yCentre) of the source, which stays at the same place
/// on the target.
[[nodiscard]] int rotateCenter(int channels, const SourcePlane& src, const TargetPlane& dst,
                               double angle, double xCentre, double yCentre, int interpolation,
                               const std::uint8_t* background = nullptr);

/// As rotateCenter with the page as both source and target, for turns of a few degrees with
/// a background: the page ends up holding the very bytes rotateCenter would draw onto a
/// target of its size. kStsNotInPlace (the page untouched) for a turn it cannot draw in
/// place (steep, a quarter or half turn, no background) or without the memory for a few
/// lines; otherwise rotateCenter's statuses.
/// drawn(row, y, context), when given, is called with each row of the turned page once its
/// bytes are final, from the threads that draw the page's bands (each row once; rows of
/// different bands at the same time).
using DrawnRow = void (*)(const std::uint8_t* row, std::int32_t y, void* context);
[[nodiscard]] int rotateCenterInPlace(int channels, const TargetPlane& page, double angle,
                                      double xCentre, double yCentre, int interpolation,
                                      const std::uint8_t* background, DrawnRow drawn = nullptr,
                                      void* context = nullptr);

}  // namespace lv::ipp
