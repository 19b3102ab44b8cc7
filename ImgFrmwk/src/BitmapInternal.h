// Row-level helpers shared by the bitmap sources: packed pixel access on a row pointer, 1-bit
// edge masks and bit-window loads. Inline so that inner loops carry no calls.
#pragma once

#include "lvimg/CABitmap.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace lv::img {

/// Largest side the 16.16 fixed-point paths can address.
inline constexpr int kMaxFixedSide = 32767;

/// Packed value of pixel x of a row (see CABitmap.h); 0 for a depth without a layout.
inline unsigned long getPacked(const unsigned char* row, int x, int depth)
{
    switch (depth) {
        case 1:
            return row[x >> 3] & (0x80u >> (x & 7));
        case 4:
            return (x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4);
        case 8:
            return row[x];
        case 16: {
            std::uint16_t w;
            __builtin_memcpy(&w, row + 2 * static_cast<std::ptrdiff_t>(x), 2);
            return w;
        }
        case 24: {
            const unsigned char* p = row + 3 * static_cast<std::ptrdiff_t>(x);
            return (static_cast<unsigned long>(p[0]) << 16) | (p[1] << 8) | p[2];
        }
        case 32: {
            const unsigned char* p = row + 4 * static_cast<std::ptrdiff_t>(x);
            return (static_cast<unsigned long>(p[0]) << 24) |
                   (static_cast<unsigned long>(p[1]) << 16) | (p[2] << 8) | p[3];
        }
        default:
            return 0;
    }
}

inline void setPacked(unsigned char* row, int x, int depth, unsigned long v)
{
    switch (depth) {
        case 1:
            if (v != 0) {
                row[x >> 3] |= static_cast<unsigned char>(0x80u >> (x & 7));
            } else {
                row[x >> 3] &= static_cast<unsigned char>(~(0x80u >> (x & 7)));
            }
            break;
        case 4: {
            unsigned char& b = row[x >> 1];
            if (x & 1) {
                b = static_cast<unsigned char>((b & 0xF0) | (v & 0x0F));
            } else {
                b = static_cast<unsigned char>((b & 0x0F) | ((v & 0x0F) << 4));
            }
            break;
        }
        case 8:
            row[x] = static_cast<unsigned char>(v);
            break;
        case 16: {
            const auto w = static_cast<std::uint16_t>(v);
            __builtin_memcpy(row + 2 * static_cast<std::ptrdiff_t>(x), &w, 2);
            break;
        }
        case 24: {
            unsigned char* p = row + 3 * static_cast<std::ptrdiff_t>(x);
            p[0] = static_cast<unsigned char>(v >> 16);
            p[1] = static_cast<unsigned char>(v >> 8);
            p[2] = static_cast<unsigned char>(v);
            break;
        }
        case 32: {
            unsigned char* p = row + 4 * static_cast<std::ptrdiff_t>(x);
            p[0] = static_cast<unsigned char>(v >> 24);
            p[1] = static_cast<unsigned char>(v >> 16);
            p[2] = static_cast<unsigned char>(v >> 8);
            p[3] = static_cast<unsigned char>(v);
            break;
        }
        default:
            break;
    }
}

inline bool bitAt(const unsigned char* row, int x)
{
    return (row[x >> 3] & (0x80u >> (x & 7))) != 0;
}

/// Keeps the pixels from x1 to the end of its byte.
inline unsigned char leftMask(int x1) { return static_cast<unsigned char>(0xFFu >> (x1 & 7)); }

/// Keeps the pixels from the start of its byte up to x2.
inline unsigned char rightMask(int x2)
{
    return static_cast<unsigned char>(~(0xFFu >> ((x2 & 7) + 1)));
}

/// Eight pixels starting at pixel s (may be negative), MSB first; bytes outside
/// [0, rowBytes) read as white.
inline unsigned char load8(const unsigned char* row, std::int64_t s, std::int64_t rowBytes)
{
    const std::int64_t b = s >> 3;  // floor
    const int sh = static_cast<int>(s & 7);
    const unsigned hi = (b >= 0 && b < rowBytes) ? row[b] : 0u;
    if (sh == 0) {
        return static_cast<unsigned char>(hi);
    }
    const unsigned lo = (b + 1 >= 0 && b + 1 < rowBytes) ? row[b + 1] : 0u;
    return static_cast<unsigned char>(((hi << 8) | lo) >> (8 - sh));
}

inline bool validDepth(int depth)
{
    return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

/// Truncation toward zero of a double into int, saturating; NaN gives 0.
inline std::int64_t truncSat(double v)
{
    if (std::isnan(v)) {
        return 0;
    }
    constexpr double kLim = 9.0e18;
    if (v >= kLim) {
        return static_cast<std::int64_t>(kLim);
    }
    if (v <= -kLim) {
        return -static_cast<std::int64_t>(kLim);
    }
    return static_cast<std::int64_t>(v);
}

inline std::int32_t truncSat32(double v)
{
    const std::int64_t t = truncSat(v);
    if (t > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (t < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(t);
}

}  // namespace lv::img
