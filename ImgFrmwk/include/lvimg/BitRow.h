// A span of a 1-bit row (first pixel in the high bit of each byte) as 64-bit words with the
// span's first pixel in bit 0, and the per-pixel sums built on them, so that loops over the
// pixels of a box run a word or a byte at a time. Only the bytes that hold pixels of the span
// are read.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lv::img {

/// A page byte with its bit order turned round: pixel i of the byte in bit i.
inline constexpr std::array<std::uint8_t, 256> kLowPixelFirst = [] {
    std::array<std::uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        int r = 0;
        for (int b = 0; b < 8; ++b) {
            if ((v & (0x80 >> b)) != 0) r |= 1 << b;
        }
        t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(r);
    }
    return t;
}();

/// Eight bytes of 0 or 1, one per bit of a byte value, bit 0 first (memory order).
inline constexpr std::array<std::uint64_t, 256> kBitBytes = [] {
    std::array<std::uint64_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        std::uint64_t w = 0;
        for (int b = 0; b < 8; ++b) {
            if ((v & (1 << b)) != 0) w |= std::uint64_t{1} << (8 * b);
        }
        t[static_cast<std::size_t>(v)] = w;
    }
    return t;
}();

/// Reads spans of n pixels (n >= 1) starting at pixel x of 1-bit rows.
class BitSpan
{
public:
    BitSpan() = default;
    BitSpan(int x, int n) { reset(x, n); }

    /// Another span, reusing the work buffer.
    void reset(int x, int n)
    {
        m_x = x;
        m_n = n;
        m_words = (n + 63) / 64;
        m_firstByte = x >> 3;
        m_bytes = ((x + n - 1) >> 3) - (x >> 3) + 1;
        m_buffer.assign(static_cast<std::size_t>(m_bytes) + 16, 0);
    }

    int words() const { return m_words; }

    /// out[k] bit j := pixel x + 64 k + j of the row; bits past the span are 0.
    void load(const std::uint8_t* row, std::uint64_t* out)
    {
        const std::uint8_t* in = row + m_firstByte;
        std::uint8_t* buf = m_buffer.data();
        for (int i = 0; i < m_bytes; ++i) buf[i] = kLowPixelFirst[in[i]];
        const int lead = m_x & 7;
        for (int k = 0; k < m_words; ++k) {
            const int bit = lead + 64 * k;
            std::uint64_t lo = 0;
            std::uint64_t hi = 0;
            std::memcpy(&lo, buf + (bit >> 3), 8);
            std::memcpy(&hi, buf + (bit >> 3) + 8, 8);
            const int shift = bit & 7;
            std::uint64_t w = shift == 0 ? lo : (lo >> shift) | (hi << (64 - shift));
            const int left = m_n - 64 * k;
            if (left < 64) w &= (std::uint64_t{1} << left) - 1;
            out[k] = w;
        }
    }

    /// bytes[i] := 1 where bit i of the words is set, else 0, for i < n (bytes holds the n
    /// values rounded up to whole words of 64).
    void expand(const std::uint64_t* words, std::uint8_t* bytes) const
    {
        for (int k = 0; k < m_words; ++k) {
            std::uint64_t w = words[k];
            std::uint8_t* b = bytes + 64 * static_cast<std::ptrdiff_t>(k);
            for (int i = 0; i < 8; ++i, w >>= 8) {
                std::memcpy(b + 8 * i, &kBitBytes[w & 0xFF], 8);
            }
        }
    }

private:
    int m_x = 0;
    int m_n = 0;
    int m_words = 0;
    int m_firstByte = 0;
    int m_bytes = 0;
    std::vector<std::uint8_t> m_buffer;  // the span's bytes turned round, zero padded
};

}  // namespace lv::img
