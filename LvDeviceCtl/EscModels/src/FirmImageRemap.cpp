// Resampling of the imaging engine: bilinear remap through an x map and a y map.
//
// Contents
//   FirmImage::RemapImg()                 a block resampled into its target geometry
//   FirmImage::DoRemap_8u_C3R_Linear()    three-channel kernel
//   FirmImage::DoRemap_8u_C1R_Linear()    one-channel kernel
//
// Method
//   Destination pixel (x, y) is sampled at (xs, ys) read from the maps: x0 = trunc(xs),
//   y0 = trunc(ys), fx = xs - x0, fy = ys - y0. The taps (x0 + 1, y0 + 1), (x0, y0 + 1),
//   (x0 + 1, y0), (x0, y0) with weights fx fy, (1 - fx) fy, fx (1 - fy), (1 - fx)(1 - fy)
//   are summed per channel in single precision in that order, and the sum is truncated to a
//   byte. A tap whose row or column weight lies within 1e-6 of zero is not read, so integral
//   positions copy their pixel exactly and never touch the next line or pixel. These exact
//   rules fix the output bytes; a generic resize library gives different pixels.
//
// Notes
//   (1) A position beyond the region's last pixel or line (a narrowed line's map can run
//       up to one pixel past its end) is taken as that last pixel, so the sample repeats the
//       edge instead of reading outside the line.
//   (2) The engine's maps repeat one x row on every line and hold one value per y row; the
//       kernel notices both and splits each position into taps and weights once per column
//       and once per row instead of once per pixel. The bytes are the same either way.
#include "lvesc/EscErrors.h"
#include "lvesc/FirmImage.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

using lv::esc::kRemapBadArgument;
using lv::esc::kRemapOk;

namespace {

constexpr float kTapEpsilon = 1e-6f;

// One position split into its two taps and their weights.
struct Axis
{
    int i0 = 0;
    float f = 0.0f;     // weight of tap i0 + 1
    float g = 1.0f;     // weight of tap i0
    bool use1 = false;  // read tap i0 + 1
    bool use0 = true;   // read tap i0
};

Axis splitPosition(float position, int last)
{
    if (!(position > 0.0f)) {
        position = 0.0f;  // NaN and negative positions take the first pixel
    } else if (position > static_cast<float>(last)) {
        position = static_cast<float>(last);
    }
    Axis a;
    a.i0 = static_cast<int>(position);
    a.f = position - static_cast<float>(a.i0);
    a.g = 1.0f - a.f;
    a.use1 = a.f > kTapEpsilon;
    a.use0 = a.g > kTapEpsilon;
    return a;
}

template <int C>
inline void samplePixel(const std::uint8_t* row0, const std::uint8_t* row1, const Axis& ax,
                        const Axis& ay, std::uint8_t* out)
{
    const float w11 = ax.f * ay.f;
    const float w01 = ax.g * ay.f;
    const float w10 = ax.f * ay.g;
    const float w00 = ax.g * ay.g;
    const int x1 = (ax.i0 + 1) * C;
    const int x0 = ax.i0 * C;
    for (int c = 0; c < C; ++c) {
        float s = 0.0f;
        if (ay.use1) {
            if (ax.use1) {
                s += static_cast<float>(row1[x1 + c]) * w11;
            }
            if (ax.use0) {
                s += static_cast<float>(row1[x0 + c]) * w01;
            }
        }
        if (ay.use0) {
            if (ax.use1) {
                s += static_cast<float>(row0[x1 + c]) * w10;
            }
            if (ax.use0) {
                s += static_cast<float>(row0[x0 + c]) * w00;
            }
        }
        const int v = static_cast<int>(s);
        out[c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
    }
}

bool rowIsConstant(const float* row, int n)
{
    for (int x = 1; x < n; ++x) {
        if (row[x] != row[0]) {
            return false;
        }
    }
    return true;
}

template <int C>
int remap(const std::uint8_t* source, IppiSize sourceSize, int sourceStep, IppiRect region,
          const float* xMap, int xMapStep, const float* yMap, int yMapStep,
          std::uint8_t* destination, int destinationStep, IppiSize destinationSize)
{
    if (source == nullptr || destination == nullptr || xMap == nullptr || yMap == nullptr ||
        sourceSize.width < 1 || sourceSize.height < 1 || destinationSize.width < 1 ||
        destinationSize.height < 1 || region.width < 1 || region.height < 1 || xMapStep < 1 ||
        yMapStep < 1 || sourceStep < sourceSize.width * C ||
        destinationStep < destinationSize.width * C || region.x < 0 || region.y < 0 ||
        region.x > sourceSize.width - region.width ||
        region.y > sourceSize.height - region.height) {
        return kRemapBadArgument;
    }
    const std::uint8_t* origin = source + static_cast<std::ptrdiff_t>(region.y) * sourceStep +
                                 static_cast<std::ptrdiff_t>(region.x) * C;
    const int width = destinationSize.width;
    std::vector<Axis> columns(static_cast<std::size_t>(width));
    const float* columnsRow = nullptr;  // the x-map row `columns` was split from
    for (int y = 0; y < destinationSize.height; ++y) {
        const float* xRow = xMap + static_cast<std::ptrdiff_t>(y) * xMapStep;
        const float* yRow = yMap + static_cast<std::ptrdiff_t>(y) * yMapStep;
        if (columnsRow == nullptr ||
            std::memcmp(xRow, columnsRow, sizeof(float) * static_cast<std::size_t>(width)) != 0) {
            for (int x = 0; x < width; ++x) {
                columns[static_cast<std::size_t>(x)] = splitPosition(xRow[x], region.width - 1);
            }
            columnsRow = xRow;
        }
        std::uint8_t* out = destination + static_cast<std::ptrdiff_t>(y) * destinationStep;
        if (rowIsConstant(yRow, width)) {
            const Axis ay = splitPosition(yRow[0], region.height - 1);
            const std::uint8_t* row0 = origin + static_cast<std::ptrdiff_t>(ay.i0) * sourceStep;
            const std::uint8_t* row1 = ay.use1 ? row0 + sourceStep : row0;
            for (int x = 0; x < width; ++x) {
                samplePixel<C>(row0, row1, columns[static_cast<std::size_t>(x)], ay, out + x * C);
            }
        } else {
            for (int x = 0; x < width; ++x) {
                const Axis ay = splitPosition(yRow[x], region.height - 1);
                const std::uint8_t* row0 = origin + static_cast<std::ptrdiff_t>(ay.i0) * sourceStep;
                const std::uint8_t* row1 = ay.use1 ? row0 + sourceStep : row0;
                samplePixel<C>(row0, row1, columns[static_cast<std::size_t>(x)], ay, out + x * C);
            }
        }
    }
    return kRemapOk;
}

}  // namespace

int FirmImage::DoRemap_8u_C3R_Linear(const std::uint8_t* source, IppiSize sourceSize,
                                     int sourceStep, IppiRect region, const float* xMap,
                                     int xMapStep, const float* yMap, int yMapStep,
                                     std::uint8_t* destination, int destinationStep,
                                     IppiSize destinationSize)
{
    return remap<3>(source, sourceSize, sourceStep, region, xMap, xMapStep, yMap, yMapStep,
                    destination, destinationStep, destinationSize);
}

int FirmImage::DoRemap_8u_C1R_Linear(const std::uint8_t* source, IppiSize sourceSize,
                                     int sourceStep, IppiRect region, const float* xMap,
                                     int xMapStep, const float* yMap, int yMapStep,
                                     std::uint8_t* destination, int destinationStep,
                                     IppiSize destinationSize)
{
    return remap<1>(source, sourceSize, sourceStep, region, xMap, xMapStep, yMap, yMapStep,
                    destination, destinationStep, destinationSize);
}

FirmImageBuffer FirmImage::RemapImg(const std::uint8_t* source, _vortan_image_info sourceGeometry,
                                    const float* xMap, const float* yMap, _vortan_image_info target)
{
    const std::size_t size = static_cast<std::size_t>(target.dwBytePerLine) * target.dwLength;
    FirmImageBuffer result(new (std::nothrow) std::uint8_t[size == 0 ? 1 : size]);
    if (!result) {
        ImageEvtLog(0, 0x1510, 2, -1, {static_cast<std::int32_t>(size), 0, 0});
        return nullptr;
    }
    const IppiSize sourceSize{static_cast<int>(sourceGeometry.dwWidth),
                              static_cast<int>(sourceGeometry.dwLength)};
    const IppiRect region{0, 0, sourceSize.width, sourceSize.height};
    const IppiSize destinationSize{static_cast<int>(target.dwWidth),
                                   static_cast<int>(target.dwLength)};
    const int mapStep = static_cast<int>(target.dwWidth);
    const auto remapBlock = sourceGeometry.byImageComposition == kCompositionGray
                                ? &FirmImage::DoRemap_8u_C1R_Linear
                                : &FirmImage::DoRemap_8u_C3R_Linear;
    const int r = remapBlock(source, sourceSize, static_cast<int>(sourceGeometry.dwBytePerLine),
                             region, xMap, mapStep, yMap, mapStep, result.get(),
                             static_cast<int>(target.dwBytePerLine), destinationSize);
    if (r != kRemapOk) {
        ImageEvtLog(0, 0x1520, 4, r);
        return nullptr;
    }
    return result;
}
