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
//   (2) Rows whose x positions equal the previous row's and whose y positions are all equal
//       go through the row kernel (RemapKernel.cpp), which splits positions once per column
//       and once per row; other rows are taken pixel by pixel. The bytes are the same.
#include "RemapKernel.h"

#include "lvesc/EscErrors.h"
#include "lvesc/FirmImage.h"

#include <cstring>
#include <new>

using lv::esc::kRemapBadArgument;
using lv::esc::kRemapOk;

namespace {

bool rowIsConstant(const float* row, int n)
{
    for (int x = 1; x < n; ++x) {
        if (row[x] != row[0]) {
            return false;
        }
    }
    return true;
}

int remap(int channels, const std::uint8_t* source, IppiSize sourceSize, int sourceStep,
          IppiRect region, const float* xMap, int xMapStep, const float* yMap, int yMapStep,
          std::uint8_t* destination, int destinationStep, IppiSize destinationSize)
{
    if (source == nullptr || destination == nullptr || xMap == nullptr || yMap == nullptr ||
        sourceSize.width < 1 || sourceSize.height < 1 || destinationSize.width < 1 ||
        destinationSize.height < 1 || region.width < 1 || region.height < 1 || xMapStep < 1 ||
        yMapStep < 1 || sourceStep < sourceSize.width * channels ||
        destinationStep < destinationSize.width * channels || region.x < 0 || region.y < 0 ||
        region.x > sourceSize.width - region.width ||
        region.y > sourceSize.height - region.height) {
        return kRemapBadArgument;
    }
    const std::uint8_t* origin = source + static_cast<std::ptrdiff_t>(region.y) * sourceStep +
                                 static_cast<std::ptrdiff_t>(region.x) * channels;
    const int width = destinationSize.width;
    lv::esc::RemapColumns columns;
    const float* columnsRow = nullptr;  // the x-map row `columns` was split from
    for (int y = 0; y < destinationSize.height; ++y) {
        const float* xRow = xMap + static_cast<std::ptrdiff_t>(y) * xMapStep;
        const float* yRow = yMap + static_cast<std::ptrdiff_t>(y) * yMapStep;
        if (columnsRow == nullptr ||
            std::memcmp(xRow, columnsRow, sizeof(float) * static_cast<std::size_t>(width)) != 0) {
            lv::esc::splitColumns(xRow, width, region.width, 0, region.width, channels, &columns);
            columnsRow = xRow;
        }
        std::uint8_t* out = destination + static_cast<std::ptrdiff_t>(y) * destinationStep;
        if (rowIsConstant(yRow, width)) {
            lv::esc::remapRow(origin, sourceStep, region.height - 1, yRow[0], columns, channels,
                              out);
        } else {
            for (int x = 0; x < width; ++x) {
                lv::esc::remapPixel(origin, sourceStep, region.height - 1, yRow[x], columns, x,
                                    channels, out);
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
    return remap(3, source, sourceSize, sourceStep, region, xMap, xMapStep, yMap, yMapStep,
                 destination, destinationStep, destinationSize);
}

int FirmImage::DoRemap_8u_C1R_Linear(const std::uint8_t* source, IppiSize sourceSize,
                                     int sourceStep, IppiRect region, const float* xMap,
                                     int xMapStep, const float* yMap, int yMapStep,
                                     std::uint8_t* destination, int destinationStep,
                                     IppiSize destinationSize)
{
    return remap(1, source, sourceSize, sourceStep, region, xMap, xMapStep, yMap, yMapStep,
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
