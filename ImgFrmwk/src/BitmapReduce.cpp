// Reduction of 1-bit images by 2, 4 or 8.
//
// Method
//   The source rows of one block are combined byte by byte (OR for "any black", AND for
//   "all black"); a 256-entry table then turns each combined byte into 4 result bits
//   (factor 2: its bit pairs) or 2 result bits (factor 4: its bit quadruples), most
//   significant first. Factor 8 only asks whether a combined byte is non-zero.
//
// Notes
//   (1) Blocks at the bottom edge take only the source rows that exist; at the right edge the
//       padding bits of a source row count as pixels; bytes past the row read as white.
//   (2) Mode 3 keeps each block's top-left pixel through the fixed-point resampler.
#include "lvimg/abmp.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

enum class Group
{
    Or,
    And,
};

// For each byte value: the OR or AND of each group of `bits` neighbouring bits.
constexpr std::array<unsigned char, 256> groupTable(int bits, Group g)
{
    std::array<unsigned char, 256> t{};
    const unsigned groupMask = (1u << bits) - 1;
    for (unsigned v = 0; v < 256; ++v) {
        unsigned out = 0;
        for (int shift = 8 - bits; shift >= 0; shift -= bits) {
            const unsigned part = (v >> shift) & groupMask;
            const bool on = g == Group::Or ? part != 0 : part == groupMask;
            out = (out << 1) | (on ? 1u : 0u);
        }
        t[v] = static_cast<unsigned char>(out);
    }
    return t;
}

constexpr auto kOr2 = groupTable(2, Group::Or);
constexpr auto kAnd2 = groupTable(2, Group::And);
constexpr auto kOr4 = groupTable(4, Group::Or);
constexpr auto kAnd4 = groupTable(4, Group::And);

// Combines the source rows of result row ry into acc (OR or AND); bytes past the source row
// stay white. acc holds at least the source row.
void combineRows(const ABITMAP& src, int ry, int factor, Group g, std::vector<unsigned char>& acc)
{
    const std::size_t n = static_cast<std::size_t>(src.bpl);
    const int y0 = ry * factor;
    const int y1 = std::min(y0 + factor, src.height);
    std::fill(acc.begin() + static_cast<std::ptrdiff_t>(n), acc.end(), 0);
    unsigned char* a = acc.data();
    std::memcpy(a, src.data + static_cast<std::ptrdiff_t>(y0) * src.bpl, n);
    for (int y = y0 + 1; y < y1; ++y) {
        const unsigned char* s = src.data + static_cast<std::ptrdiff_t>(y) * src.bpl;
        if (g == Group::Or) {
            for (std::size_t i = 0; i < n; ++i) {
                a[i] = static_cast<unsigned char>(a[i] | s[i]);
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                a[i] = static_cast<unsigned char>(a[i] & s[i]);
            }
        }
    }
}

std::size_t accBytes(const ABITMAP& src, const ABITMAP& res, int factor)
{
    return std::max(static_cast<std::size_t>(src.bpl),
                    static_cast<std::size_t>(res.bpl) * static_cast<std::size_t>(factor));
}

void reduce24(const ABITMAP& src, const ABITMAP& res, int factor, Group g)
{
    const auto& table =
        factor == 2 ? (g == Group::Or ? kOr2 : kAnd2) : (g == Group::Or ? kOr4 : kAnd4);
    std::vector<unsigned char> acc(accBytes(src, res, factor));
    for (int ry = 0; ry < res.height; ++ry) {
        combineRows(src, ry, factor, g, acc);
        unsigned char* d = res.data + static_cast<std::ptrdiff_t>(ry) * res.bpl;
        const unsigned char* a = acc.data();
        if (factor == 2) {
            for (int j = 0; j < res.bpl; ++j, a += 2) {
                d[j] = static_cast<unsigned char>((table[a[0]] << 4) | table[a[1]]);
            }
        } else {
            for (int j = 0; j < res.bpl; ++j, a += 4) {
                d[j] = static_cast<unsigned char>((table[a[0]] << 6) | (table[a[1]] << 4) |
                                                  (table[a[2]] << 2) | table[a[3]]);
            }
        }
    }
}

}  // namespace

void or_8(const ABITMAP* src, const ABITMAP* result)
{
    if (src == nullptr || result == nullptr || src->data == nullptr || result->data == nullptr ||
        src->bpl <= 0 || result->bpl <= 0) {
        return;
    }
    std::vector<unsigned char> acc(accBytes(*src, *result, 8));
    for (int ry = 0; ry < result->height; ++ry) {
        combineRows(*src, ry, 8, Group::Or, acc);
        unsigned char* d = result->data + static_cast<std::ptrdiff_t>(ry) * result->bpl;
        const unsigned char* a = acc.data();
        for (int j = 0; j < result->bpl; ++j, a += 8) {
            unsigned bits = 0;
            for (int k = 0; k < 8; ++k) {
                bits = (bits << 1) | (a[k] != 0 ? 1u : 0u);
            }
            d[j] = static_cast<unsigned char>(d[j] | bits);
        }
    }
}

ABMPHANDLE abmp_n_small(ABITMAP* out, const ABITMAP* src, int factor, int mode)
{
    if (out == nullptr) {
        return nullptr;
    }
    *out = ABITMAP{};
    if (src == nullptr || src->data == nullptr || src->depth != 1 || src->width <= 0 ||
        src->height <= 0 || (factor != 2 && factor != 4 && factor != 8)) {
        return nullptr;
    }
    ABITMAP res;
    ABMPHANDLE h = abmp_alloc(&res, (src->width + factor - 1) / factor,
                              (src->height + factor - 1) / factor, 1, 0);
    if (h == nullptr) {
        return nullptr;
    }
    if (mode == 1 || (mode == 2 && factor == 8)) {
        if (factor == 8) {
            or_8(src, &res);
        } else {
            reduce24(*src, res, factor, Group::Or);
        }
    } else if (mode == 2) {
        reduce24(*src, res, factor, Group::And);
    } else if (mode == 3) {
        const double m[6] = {double(factor), 0, 0, double(factor), 0, 0};
        if (abmp_linear_trans(&res, src, m) != 0) {
            abmp_dispose(h);
            return nullptr;
        }
    }
    *out = res;
    return h;
}
