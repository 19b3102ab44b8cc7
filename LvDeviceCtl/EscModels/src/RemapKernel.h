// Row kernel of the bilinear remap, shared by the engine's resampling and the public remap
// entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lv::esc {

/// Where each destination column samples, shared by every row whose x positions are equal.
/// Tap columns are source columns and always lie inside the line; a skipped tap has
/// weight 0.
struct RemapColumns
{
    struct Run
    {
        int from = 0;  // columns [from, to)
        int to = 0;
        int shift = 0;            // x0 = x + shift and x1 = x0 + 1 on the whole run
        bool contiguous = false;  // else each column is taken on its own
        bool whole = false;       // every position of the run is a whole pixel
    };
    std::vector<int> x0;
    std::vector<int> x1;
    std::vector<float> f;   // weight of tap x1 (fx), 0 when skipped
    std::vector<float> g;   // weight of tap x0 (1 - fx), 0 when skipped
    std::vector<float> fv;  // f and g once per channel value
    std::vector<float> gv;
    std::vector<Run> runs;
};

/// Splits one row of x positions (`width` entries) sampling a line of `lineWidth` pixels of
/// `channels` bytes whose pixel c is source pixel c + shift, clamped to the source's
/// `sourceWidth` pixels (shift 0 and sourceWidth = lineWidth: the source line itself).
void splitColumns(const float* xRow, int width, int lineWidth, int shift, int sourceWidth,
                  int channels, RemapColumns* out);

/// One destination row sampled at line position ys of the source (lines sourceStep apart,
/// lastRow + 1 of them, starting at origin).
void remapRow(const std::uint8_t* origin, std::ptrdiff_t sourceStep, int lastRow, float ys,
              const RemapColumns& columns, int channels, std::uint8_t* out);

/// One destination pixel sampled at (xs, ys) against precomputed column data of column x.
void remapPixel(const std::uint8_t* origin, std::ptrdiff_t sourceStep, int lastRow, float ys,
                const RemapColumns& columns, int x, int channels, std::uint8_t* out);

/// Destination rows y < rows sample source line position yRows[y] through `columns`.
void remapRows(const std::uint8_t* source, std::ptrdiff_t sourceStep, int sourceLines,
               const RemapColumns& columns, int channels, const float* yRows, int rows,
               std::uint8_t* destination, std::ptrdiff_t destinationStep);

}  // namespace lv::esc
