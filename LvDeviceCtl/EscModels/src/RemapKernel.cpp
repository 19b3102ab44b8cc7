// Row kernel of the bilinear remap.
//
// Method
//   Each position splits into a tap and the next one with weights (1 - f) and f; a weight
//   within 1e-6 of zero becomes exactly 0, which adds exactly nothing to the float sum, so
//   the taps it would have read make no difference and the bytes are those of skipping them.
//   The taps are summed per channel in single precision in the order (x1, y1), (x0, y1),
//   (x1, y0), (x0, y0) and truncated. Where the columns' first taps advance one pixel per
//   column (every run between two skipped source pixels), both taps of a row are two
//   contiguous byte streams, and the loop over a run's channel values vectorises.
#include "RemapKernel.h"

#include "WideKernels.h"

#include <cstddef>
#include <cstring>

namespace lv::esc {

namespace {

constexpr float kTapEpsilon = 1e-6f;
constexpr int kShortestRun = 8;  // shorter runs are taken column by column

struct Split
{
    int i0;
    int i1;
    float f;  // weight of i1
    float g;  // weight of i0
};

Split split(float position, int last)
{
    if (!(position > 0.0f)) {
        position = 0.0f;  // NaN and negative positions take the first pixel
    } else if (position > static_cast<float>(last)) {
        position = static_cast<float>(last);  // past the end: the last pixel itself
    }
    Split s;
    s.i0 = static_cast<int>(position);
    s.i1 = s.i0 < last ? s.i0 + 1 : s.i0;
    const float f = position - static_cast<float>(s.i0);
    const float g = 1.0f - f;
    s.f = f > kTapEpsilon ? f : 0.0f;
    s.g = g > kTapEpsilon ? g : 0.0f;
    return s;
}

inline std::uint8_t truncated(float s)
{
    const int v = static_cast<int>(s);
    return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

// The channel values [from, to) of a contiguous run: tap x0 of value v lies at v + shift in a
// row, tap x1 one pixel further.
template <int C>
LV_ESC_INLINE void runOfRow(const std::uint8_t* __restrict r0, const std::uint8_t* __restrict r1,
                            float fy, float gy, const float* __restrict fv,
                            const float* __restrict gv, int from, int to, int shift,
                            std::uint8_t* __restrict out)
{
    for (int v = from; v < to; ++v) {
        const int j = v + shift;
        const float fx = fv[v];
        const float gx = gv[v];
        const float s =
            ((static_cast<float>(r1[j + C]) * (fx * fy) + static_cast<float>(r1[j]) * (gx * fy)) +
             static_cast<float>(r0[j + C]) * (fx * gy)) +
            static_cast<float>(r0[j]) * (gx * gy);
        out[v] = truncated(s);
    }
}

// A run on a whole line (the next line's weight is 0, the line's own 1): only the line's two
// taps add anything, and (x1 f + x0 g) is the full sum exactly.
template <int C>
LV_ESC_INLINE void runOfLine(const std::uint8_t* __restrict r0, const float* __restrict fv,
                             const float* __restrict gv, int from, int to, int shift,
                             std::uint8_t* __restrict out)
{
    for (int v = from; v < to; ++v) {
        const int j = v + shift;
        const float s = static_cast<float>(r0[j + C]) * fv[v] + static_cast<float>(r0[j]) * gv[v];
        out[v] = truncated(s);
    }
}

void runOfLine3Plain(const std::uint8_t* r0, const float* fv, const float* gv, int from, int to,
                     int shift, std::uint8_t* out)
{
    runOfLine<3>(r0, fv, gv, from, to, shift, out);
}
LV_ESC_WIDE_TARGET void runOfLine3Wide(const std::uint8_t* r0, const float* fv, const float* gv,
                                       int from, int to, int shift, std::uint8_t* out)
{
    runOfLine<3>(r0, fv, gv, from, to, shift, out);
}
void runOfLine1Plain(const std::uint8_t* r0, const float* fv, const float* gv, int from, int to,
                     int shift, std::uint8_t* out)
{
    runOfLine<1>(r0, fv, gv, from, to, shift, out);
}
LV_ESC_WIDE_TARGET void runOfLine1Wide(const std::uint8_t* r0, const float* fv, const float* gv,
                                       int from, int to, int shift, std::uint8_t* out)
{
    runOfLine<1>(r0, fv, gv, from, to, shift, out);
}

// The same loop built for the plain and for the wide vector unit.
void runOfRow3Plain(const std::uint8_t* r0, const std::uint8_t* r1, float fy, float gy,
                    const float* fv, const float* gv, int from, int to, int shift,
                    std::uint8_t* out)
{
    runOfRow<3>(r0, r1, fy, gy, fv, gv, from, to, shift, out);
}
LV_ESC_WIDE_TARGET void runOfRow3Wide(const std::uint8_t* r0, const std::uint8_t* r1, float fy,
                                      float gy, const float* fv, const float* gv, int from, int to,
                                      int shift, std::uint8_t* out)
{
    runOfRow<3>(r0, r1, fy, gy, fv, gv, from, to, shift, out);
}
void runOfRow1Plain(const std::uint8_t* r0, const std::uint8_t* r1, float fy, float gy,
                    const float* fv, const float* gv, int from, int to, int shift,
                    std::uint8_t* out)
{
    runOfRow<1>(r0, r1, fy, gy, fv, gv, from, to, shift, out);
}
LV_ESC_WIDE_TARGET void runOfRow1Wide(const std::uint8_t* r0, const std::uint8_t* r1, float fy,
                                      float gy, const float* fv, const float* gv, int from, int to,
                                      int shift, std::uint8_t* out)
{
    runOfRow<1>(r0, r1, fy, gy, fv, gv, from, to, shift, out);
}

template <int C>
void pixel(const std::uint8_t* r0, const std::uint8_t* r1, float fy, float gy,
           const RemapColumns& cols, int x, std::uint8_t* out)
{
    const float fx = cols.f[static_cast<std::size_t>(x)];
    const float gx = cols.g[static_cast<std::size_t>(x)];
    const int a = cols.x0[static_cast<std::size_t>(x)] * C;
    const int b = cols.x1[static_cast<std::size_t>(x)] * C;
    for (int c = 0; c < C; ++c) {
        const float s = ((static_cast<float>(r1[b + c]) * (fx * fy) +
                          static_cast<float>(r1[a + c]) * (gx * fy)) +
                         static_cast<float>(r0[b + c]) * (fx * gy)) +
                        static_cast<float>(r0[a + c]) * (gx * gy);
        out[x * C + c] = truncated(s);
    }
}

template <int C>
void row(const std::uint8_t* r0, const std::uint8_t* r1, float fy, float gy,
         const RemapColumns& cols, std::uint8_t* out)
{
    const bool wide = useWideKernels();
    // a whole line: 0 x anything adds exactly nothing, and x 1 changes nothing
    const bool oneLine = fy == 0.0f && gy == 1.0f;
    auto* const run = C == 3 ? (wide ? &runOfRow3Wide : &runOfRow3Plain)
                             : (wide ? &runOfRow1Wide : &runOfRow1Plain);
    auto* const runOnLine = C == 3 ? (wide ? &runOfLine3Wide : &runOfLine3Plain)
                                   : (wide ? &runOfLine1Wide : &runOfLine1Plain);
    for (const RemapColumns::Run& stretch : cols.runs) {
        if (!stretch.contiguous) {
            for (int x = stretch.from; x < stretch.to; ++x) {
                pixel<C>(r0, r1, fy, gy, cols, x, out);
            }
        } else if (oneLine && stretch.whole) {
            std::memcpy(out + stretch.from * C, r0 + (stretch.from + stretch.shift) * C,
                        static_cast<std::size_t>(stretch.to - stretch.from) * C);
        } else if (oneLine) {
            runOnLine(r0, cols.fv.data(), cols.gv.data(), stretch.from * C, stretch.to * C,
                      stretch.shift * C, out);
        } else {
            run(r0, r1, fy, gy, cols.fv.data(), cols.gv.data(), stretch.from * C, stretch.to * C,
                stretch.shift * C, out);
        }
    }
}

}  // namespace

void splitColumns(const float* xRow, int width, int lineWidth, int shift, int sourceWidth,
                  int channels, RemapColumns* out)
{
    const auto n = static_cast<std::size_t>(width);
    const auto perValue = static_cast<std::size_t>(channels);
    out->x0.resize(n);
    out->x1.resize(n);
    out->f.resize(n);
    out->g.resize(n);
    out->fv.resize(n * perValue);
    out->gv.resize(n * perValue);
    out->runs.clear();
    auto sourceColumn = [shift, sourceWidth](int c) {
        const int s = c + shift;
        return s < 0 ? 0 : (s >= sourceWidth ? sourceWidth - 1 : s);
    };
    for (std::size_t x = 0; x < n; ++x) {
        const Split s = split(xRow[x], lineWidth - 1);
        out->x0[x] = sourceColumn(s.i0);
        out->x1[x] = sourceColumn(s.i1);
        out->f[x] = s.f;
        out->g[x] = s.g;
        for (std::size_t c = 0; c < perValue; ++c) {
            out->fv[x * perValue + c] = s.f;
            out->gv[x * perValue + c] = s.g;
        }
    }
    // runs of columns whose taps advance one source pixel per column
    auto at = [](const auto& v, int i) { return v[static_cast<std::size_t>(i)]; };
    int from = 0;
    while (from < width) {
        int to = from + 1;
        const int runShift = at(out->x0, from) - from;
        const bool startsRun = at(out->x1, from) == at(out->x0, from) + 1;
        if (startsRun) {
            while (to < width && at(out->x0, to) - to == runShift &&
                   at(out->x1, to) == at(out->x0, to) + 1) {
                ++to;
            }
        }
        const bool contiguous = startsRun && to - from >= kShortestRun;
        bool whole = true;
        for (int x = from; x < to && whole; ++x) {
            whole = at(out->f, x) == 0.0f && at(out->g, x) == 1.0f;
        }
        if (!out->runs.empty() && !contiguous && !out->runs.back().contiguous) {
            out->runs.back().to = to;  // column-by-column stretches join
        } else {
            out->runs.push_back({from, to, runShift, contiguous, whole});
        }
        from = to;
    }
}

void remapRow(const std::uint8_t* origin, std::ptrdiff_t sourceStep, int lastRow, float ys,
              const RemapColumns& columns, int channels, std::uint8_t* out)
{
    const Split s = split(ys, lastRow);
    const std::uint8_t* r0 = origin + s.i0 * sourceStep;
    const std::uint8_t* r1 = origin + s.i1 * sourceStep;
    if (channels == 3) {
        row<3>(r0, r1, s.f, s.g, columns, out);
    } else {
        row<1>(r0, r1, s.f, s.g, columns, out);
    }
}

void remapPixel(const std::uint8_t* origin, std::ptrdiff_t sourceStep, int lastRow, float ys,
                const RemapColumns& columns, int x, int channels, std::uint8_t* out)
{
    const Split s = split(ys, lastRow);
    const std::uint8_t* r0 = origin + s.i0 * sourceStep;
    const std::uint8_t* r1 = origin + s.i1 * sourceStep;
    if (channels == 3) {
        pixel<3>(r0, r1, s.f, s.g, columns, x, out);
    } else {
        pixel<1>(r0, r1, s.f, s.g, columns, x, out);
    }
}

void remapRows(const std::uint8_t* source, std::ptrdiff_t sourceStep, int sourceLines,
               const RemapColumns& columns, int channels, const float* yRows, int rows,
               std::uint8_t* destination, std::ptrdiff_t destinationStep)
{
    for (int y = 0; y < rows; ++y) {
        remapRow(source, sourceStep, sourceLines - 1, yRows[y], columns, channels,
                 destination + y * destinationStep);
    }
}

}  // namespace lv::esc
