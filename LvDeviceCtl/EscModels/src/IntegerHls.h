// Integer HLS conversions of the saturation limiter, without divisions in the hot loop.
//
// Hue runs 0-1535 (256 per 60 degrees: 0 red, 512 green, 1024 blue), lightness 0-255,
// saturation 0-256. Quotients truncate toward zero, as a plain integer division would: the
// numerators stay below 2^16 and the divisors below 2^9, where multiplying by
// floor(2^32 / d) + 1 and shifting gives exactly the truncated quotient.
#pragma once

#include <array>
#include <cstdint>

namespace lv::esc::hls {

inline constexpr int kMaxDivisor = 510;

inline constexpr std::array<std::uint64_t, kMaxDivisor + 1> kReciprocal = [] {
    std::array<std::uint64_t, kMaxDivisor + 1> r{};
    for (std::uint64_t d = 1; d <= kMaxDivisor; ++d) {
        r[d] = (std::uint64_t{1} << 32) / d + 1;
    }
    return r;
}();

/// n / d truncated toward zero, for |n| < 65536 and 1 <= d <= 510.
inline int divide(int n, int d)
{
    const std::uint64_t magnitude = static_cast<std::uint64_t>(n < 0 ? -n : n);
    const int q = static_cast<int>((magnitude * kReciprocal[static_cast<unsigned>(d)]) >> 32);
    return n < 0 ? -q : q;
}

inline int maxOf(int r, int g, int b) { return r > g ? (r > b ? r : b) : (g > b ? g : b); }
inline int minOf(int r, int g, int b) { return r < g ? (r < b ? r : b) : (g < b ? g : b); }

/// Saturation from the largest and smallest channel.
inline int saturation(int maxC, int minC)
{
    const int d = maxC - minC;
    if (d == 0) {
        return 0;
    }
    const int sum = maxC + minC;
    return divide(d << 8, (sum >> 1) <= 128 ? sum : 510 - sum);
}

inline int saturationOf(int r, int g, int b) { return saturation(maxOf(r, g, b), minOf(r, g, b)); }

/// Hue of a pixel whose channels are not all equal (maxC > minC); tests R, G, B in order.
inline int hue(int r, int g, int b, int maxC, int minC)
{
    const int d = maxC - minC;
    int h;
    if (maxC == r) {
        h = divide((g - b) * 256, d);
    } else if (maxC == g) {
        h = divide((b - r) * 256, d) + 512;
    } else {
        h = divide((r - g) * 256, d) + 1024;
    }
    return h < 0 ? h + 1536 : h;
}

inline void toHls(int r, int g, int b, int* h, int* l, int* s)
{
    const int maxC = maxOf(r, g, b);
    const int minC = minOf(r, g, b);
    *l = (maxC + minC) >> 1;
    if (maxC == minC) {
        *h = 0;
        *s = 0;
        return;
    }
    *s = saturation(maxC, minC);
    *h = hue(r, g, b, maxC, minC);
}

inline std::uint8_t channel(int m1, int m2, int h)
{
    int v;
    if (h < 256) {
        v = m1 + ((h * (m2 - m1)) >> 8);
    } else if (h < 768) {
        v = m2;
    } else if (h < 1024) {
        v = m1 + (((1024 - h) * (m2 - m1)) >> 8);
    } else {
        v = m1;
    }
    v >>= 8;
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline void toRgb(int h, int l, int s, std::uint8_t* rgb)
{
    if (s == 0) {
        rgb[0] = rgb[1] = rgb[2] = static_cast<std::uint8_t>(l < 0 ? 0 : (l > 255 ? 255 : l));
        return;
    }
    const int m2 = l > 128 ? (256 - s) * l + (s << 8) : (s + 256) * l;
    const int m1 = (l << 9) - m2;
    int hr = h + 512;
    if (hr >= 1536) {
        hr -= 1536;
    }
    int hb = h - 512;
    if (hb < 0) {
        hb += 1536;
    }
    rgb[0] = channel(m1, m2, hr);
    rgb[1] = channel(m1, m2, h);
    rgb[2] = channel(m1, m2, hb);
}

}  // namespace lv::esc::hls
