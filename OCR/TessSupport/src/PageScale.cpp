// Pages brought to about 300 ppi as 8-bit gray for Tesseract.
//
// Method
//   One pass over the source: every output pixel is the mean gray level of its factor x factor
//   block, so a 600-ppi black-and-white page becomes a 300-ppi gray page, which Tesseract
//   thresholds as it would a gray scan. Blocks of a black-and-white page that are partly
//   black are lightened: a lone black pixel is a speck, not ink. A page kept at its size has
//   its rows' levels copied four pixels to a word (a 1-bit page's eight at a time); a
//   black-and-white page kept at its size can stay 1-bit (readablePage), which Tesseract takes
//   as its thresholded page as it is.
#include "lvtess/PageScale.h"

#include <algorithm>
#include <array>
#include <leptonica/allheaders.h>
#include <vector>

namespace lv::tess {

namespace {

// The source row `y` from the top.
const std::uint8_t* rowOf(const PictureView& p, int y)
{
    const int row = p.bottomUp ? p.height - 1 - y : y;
    return p.pixels + static_cast<long long>(row) * p.bytesPerRow;
}

// The gray level of a clear and of a set bit of a 1-bit picture.
std::array<std::uint8_t, 2> bitLevels(const PictureView& p)
{
    std::array<std::uint8_t, 2> level{};
    for (int bit = 0; bit < 2; ++bit) {
        level[static_cast<std::size_t>(bit)] =
            p.levels != nullptr ? p.levels[bit] : (bit == p.blackBit ? 0 : 255);
    }
    return level;
}

// Gray levels of one source row, left to right.
void grayRow(const PictureView& p, int y, std::uint8_t* out)
{
    const std::uint8_t* in = rowOf(p, y);
    switch (p.form) {
        case PixelForm::Bits: {
            const std::array<std::uint8_t, 2> level = bitLevels(p);
            const int whole = p.width / 8;
            for (int i = 0; i < whole; ++i) {
                const unsigned byte = in[i];
                std::uint8_t* eight = out + 8 * static_cast<std::size_t>(i);
                for (int k = 0; k < 8; ++k) {
                    eight[k] = level[(byte >> (7 - k)) & 1u];
                }
            }
            for (int x = 8 * whole; x < p.width; ++x) {
                out[x] = level[(in[x >> 3] >> (7 - (x & 7))) & 1];
            }
            break;
        }
        case PixelForm::Gray:
            for (int x = 0; x < p.width; ++x) {
                out[x] = p.levels != nullptr ? p.levels[in[x]] : in[x];
            }
            break;
        case PixelForm::Rgb:
        case PixelForm::Bgr: {
            const int r = p.form == PixelForm::Rgb ? 0 : 2;
            const int b = 2 - r;
            for (int x = 0; x < p.width; ++x) {
                const std::uint8_t* q = in + 3 * x;
                out[x] =
                    static_cast<std::uint8_t>((299 * q[r] + 587 * q[1] + 114 * q[b] + 500) / 1000);
            }
            break;
        }
    }
}

// Gray level of a block of a black-and-white page by its mean: white and black stay, a block
// a quarter black becomes 192, half black 160, three quarters black 128.
unsigned lightened(unsigned mean)
{
    if (mean == 0 || mean == 255) {
        return mean;
    }
    return 96 + (mean * 128 + 127) / 255;
}

// Leptonica keeps the pixels of a word most significant first: the word of four bytes or
// 32 bits as they lie in a row.
l_uint32 wordOf(const std::uint8_t* four)
{
    return (static_cast<l_uint32>(four[0]) << 24) | (static_cast<l_uint32>(four[1]) << 16) |
           (static_cast<l_uint32>(four[2]) << 8) | static_cast<l_uint32>(four[3]);
}

// A gray or colour page kept at its size: each row's levels, four to a word (an 8-bit page
// without a table of levels is copied from its rows as they are).
Pix* levelsCopy(const PictureView& picture)
{
    PIX* pix = pixCreate(picture.width, picture.height, 8);
    if (pix == nullptr) {
        return nullptr;
    }
    l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    const bool asTheyAre = picture.form == PixelForm::Gray && picture.levels == nullptr;
    std::vector<std::uint8_t> row(asTheyAre ? 0 : static_cast<std::size_t>(picture.width));
    const int whole = picture.width / 4;
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = rowOf(picture, y);
        if (!asTheyAre) {
            grayRow(picture, y, row.data());
            in = row.data();
        }
        l_uint32* out = data + static_cast<std::size_t>(y) * wpl;
        for (int i = 0; i < whole; ++i) {
            out[i] = wordOf(in + 4 * static_cast<std::size_t>(i));
        }
        for (int x = 4 * whole; x < picture.width; ++x) {
            SET_DATA_BYTE(out, x, in[x]);  // the padding after the last pixel stays 0
        }
    }
    return pix;
}

// A 1-bit page kept at its size as gray: each byte's eight levels are two words.
Pix* bitsAsGray(const PictureView& picture)
{
    PIX* pix = pixCreate(picture.width, picture.height, 8);
    if (pix == nullptr) {
        return nullptr;
    }
    l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    const std::array<std::uint8_t, 2> level = bitLevels(picture);
    std::array<std::array<l_uint32, 2>, 256> words{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint8_t eight[8];
        for (unsigned k = 0; k < 8; ++k) {
            eight[k] = level[(byte >> (7 - k)) & 1u];
        }
        words[byte] = {wordOf(eight), wordOf(eight + 4)};
    }
    const int whole = picture.width / 8;
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = rowOf(picture, y);
        l_uint32* out = data + static_cast<std::size_t>(y) * wpl;
        for (int i = 0; i < whole; ++i) {
            const std::array<l_uint32, 2>& two = words[in[i]];
            const std::size_t at = 2 * static_cast<std::size_t>(i);
            out[at] = two[0];
            out[at + 1] = two[1];
        }
        for (int x = 8 * whole; x < picture.width; ++x) {
            SET_DATA_BYTE(out, x, level[(in[x >> 3] >> (7 - (x & 7))) & 1u]);
        }
    }
    return pix;
}

// A 1-bit page kept at its size as a 1-bit picture, set bits black; the padding after a row's
// last pixel is white.
Pix* bitsCopy(const PictureView& picture)
{
    PIX* pix = pixCreate(picture.width, picture.height, 1);
    if (pix == nullptr) {
        return nullptr;
    }
    l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    const std::size_t rowBytes = (static_cast<std::size_t>(picture.width) + 7) / 8;
    const std::uint8_t flip = picture.blackBit == 1 ? 0x00 : 0xFF;
    const int tail = picture.width % 32;
    const l_uint32 tailMask = tail == 0 ? ~l_uint32{0} : ~(~l_uint32{0} >> tail);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(wpl) * 4, 0);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* in = rowOf(picture, y);
        for (std::size_t i = 0; i < rowBytes; ++i) {
            row[i] = static_cast<std::uint8_t>(in[i] ^ flip);
        }
        l_uint32* out = data + static_cast<std::size_t>(y) * wpl;
        for (int i = 0; i < wpl; ++i) {
            out[i] = wordOf(row.data() + 4 * static_cast<std::size_t>(i));
        }
        out[wpl - 1] &= tailMask;
    }
    return pix;
}

}  // namespace

int reductionFor(int dpi)
{
    if (dpi <= 0) {
        return 1;
    }
    int factor = std::max(1, (dpi + 150) / 300);
    while (factor > 1 && dpi / factor < 200) {
        --factor;
    }
    return factor;
}

Pix* grayReduced(const PictureView& picture, int factor)
{
    if (picture.pixels == nullptr || picture.width <= 0 || picture.height <= 0 || factor < 1) {
        return nullptr;
    }
    if (factor == 1) {
        // every pixel its own block
        return picture.form == PixelForm::Bits ? bitsAsGray(picture) : levelsCopy(picture);
    }
    const int outWidth = (picture.width + factor - 1) / factor;
    const int outHeight = (picture.height + factor - 1) / factor;
    PIX* pix = pixCreate(outWidth, outHeight, 8);
    if (pix == nullptr) {
        return nullptr;
    }
    l_uint32* data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    // a black-and-white page's partly black blocks are lightened, so that the specks along
    // the edges of scanned characters fall below the threshold and the strokes stay whole
    const bool bilevel = picture.form == PixelForm::Bits;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(picture.width));
    std::vector<unsigned> sums(static_cast<std::size_t>(outWidth));
    for (int oy = 0; oy < outHeight; ++oy) {
        std::fill(sums.begin(), sums.end(), 0u);
        const int y0 = oy * factor;
        const int rows = std::min(factor, picture.height - y0);
        for (int dy = 0; dy < rows; ++dy) {
            grayRow(picture, y0 + dy, row.data());
            const std::uint8_t* level = row.data();
            for (int ox = 0; ox < outWidth; ++ox) {
                const int columns = std::min(factor, picture.width - ox * factor);
                unsigned sum = 0;
                for (int dx = 0; dx < columns; ++dx) {
                    sum += level[dx];
                }
                sums[static_cast<std::size_t>(ox)] += sum;
                level += columns;
            }
        }
        l_uint32* out = data + static_cast<std::size_t>(oy) * wpl;
        for (int ox = 0; ox < outWidth; ++ox) {
            const int columns = std::min(factor, picture.width - ox * factor);
            const unsigned count = static_cast<unsigned>(columns * rows);
            const unsigned mean = (sums[static_cast<std::size_t>(ox)] + count / 2) / count;
            SET_DATA_BYTE(out, ox, bilevel ? lightened(mean) : mean);
        }
    }
    return pix;
}

Pix* readablePage(const PictureView& picture, int factor)
{
    if (factor == 1 && picture.form == PixelForm::Bits && picture.levels == nullptr &&
        picture.pixels != nullptr && picture.width > 0 && picture.height > 0) {
        return bitsCopy(picture);
    }
    return grayReduced(picture, factor);
}

}  // namespace lv::tess
