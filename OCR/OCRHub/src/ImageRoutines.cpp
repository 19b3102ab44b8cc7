// Image routines of the recognition path.
//
// Contents
//   GrayImg22Ex(), GrayImg33Ex()   1-bit to gray at a half or a third of the size
//   P2iResizeMain(), P2iResizeSub()   halving of 24-, 8- and 1-bit images
//   DelAlphaChanelFromPictData()   32-bit to 24-bit B,G,R rows
//   get_daisi_to_dib(), get_daisi_to_dib2()   device-independent bitmaps for the engines
//
// Notes
//   (1) Buffers are malloc'ed: their owners release them with free, across libraries too.
#include "ImageRoutines.h"

#include <cstdlib>
#include <cstring>

namespace lv::ocr {

namespace {

// Reduces page images in size and repacks them for engines that take device-independent bitmaps.
// One-bit pixels, read from the highest bit of each byte down, become gray by counting the set
// bits of a block; P2iResizeMain allocates and describes a half-size image before P2iResizeSub
// fills it. makeDib builds header, palette and rows in one block, and on the way may flip the
// caller's image or replace its 32-bit buffer by a 24-bit one. The functions share no state, but
// the buffers allocated here have rows padded to a multiple of 4 bytes.
bool bitAt(const std::uint8_t* row, std::int32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

int grayReduce(int block, const std::uint8_t* const levels1, const std::uint8_t* const levels0,
               const std::uint8_t* bits, std::uint16_t width, std::uint16_t height,
               std::int32_t rowBytes, std::uint8_t oneIsBlack, std::uint8_t mirror,
               std::uint8_t** out, long* newWidth, long* newHeight)
{
    // The division drops columns and rows that do not fill a whole block: a width of 101 with
    // block 2 gives 50 pixels in a row of 52 bytes.
    const std::int32_t w = width / block;
    const std::int32_t h = height / block;
    const std::int32_t stride = rows8(w);
    *newWidth = w;
    *newHeight = h;
    *out = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(stride) * h + 1));
    // The extra byte in the request keeps an empty image from asking for zero bytes, for which
    // malloc may return null; null here therefore means out of memory.
    if (*out == nullptr) {
        return 0;
    }
    const std::uint8_t* levels = oneIsBlack != 0 ? levels1 : levels0;
    // Every pixel of a row is written below, so this fill lasts only in the padding bytes at the
    // row's end.
    std::memset(*out, oneIsBlack != 0 ? 0 : 255, static_cast<std::size_t>(stride) * h);
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* dst = *out + static_cast<std::size_t>(y) * stride;
        for (std::int32_t x = 0; x < w; ++x) {
            int count = 0;
            for (int dy = 0; dy < block; ++dy) {
                const std::uint8_t* row =
                    bits + static_cast<std::size_t>(y * block + dy) * rowBytes;
                for (int dx = 0; dx < block; ++dx) {
                    // a mirrored row is read from its right end
                    const std::int32_t sx =
                        mirror != 0 ? width - 1 - (x * block + dx) : x * block + dx;
                    // bitAt takes bit 7 of a byte as its leftmost pixel: x = 10 is byte 1 shifted
                    // right by 5. The count ends between 0 and block x block, which is why the
                    // level tables have 5 and 10 entries.
                    count += bitAt(row, sx) ? 1 : 0;
                }
            }
            // With mirror set, reading and writing both run from the right, so the column order is
            // kept and only the leftover column changes. For width 5 and block 2, columns 4 and 3
            // go to pixel 1, columns 2 and 1 to pixel 0, and column 0 is dropped instead of column
            // 4.
            dst[mirror != 0 ? w - 1 - x : x] = levels[count];
        }
    }
    return 1;
}

}  // namespace

// Adding 3 and clearing the low two bits rounds the byte count up to a multiple of 4: a width of 5
// needs 15 bytes and gets 16.
std::int32_t rows24(std::int32_t width) { return (width * 3 + 3) & ~3; }
std::int32_t rows8(std::int32_t width) { return (width + 3) & ~3; }

int GrayImg22Ex(const std::uint8_t* bits, std::uint16_t width, std::uint16_t height,
                std::int32_t rowBytes, std::uint8_t oneIsBlack, std::uint8_t mirror,
                std::uint8_t** out, long* newWidth, long* newHeight)
{
    // The second table is the first one reversed, so a picture gives the same gray in either
    // polarity: one black pixel in four is count 1 in kBlack or count 3 in kWhite, and both give
    // 192.
    static const std::uint8_t kBlack[5] = {255, 192, 160, 128, 0};
    static const std::uint8_t kWhite[5] = {0, 128, 160, 192, 255};
    return grayReduce(2, kBlack, kWhite, bits, width, height, rowBytes, oneIsBlack, mirror, out,
                      newWidth, newHeight);
}

int GrayImg33Ex(const std::uint8_t* bits, std::uint16_t width, std::uint16_t height,
                std::int32_t rowBytes, std::uint8_t oneIsBlack, std::uint8_t mirror,
                std::uint8_t** out, long* newWidth, long* newHeight)
{
    // Reversed tables again: three black pixels of nine are kBlack[3] or kWhite[6], both 96.
    static const std::uint8_t kBlack[10] = {255, 128, 112, 96, 80, 64, 48, 32, 16, 0};
    static const std::uint8_t kWhite[10] = {0, 16, 32, 48, 64, 80, 96, 112, 128, 255};
    return grayReduce(3, kBlack, kWhite, bits, width, height, rowBytes, oneIsBlack, mirror, out,
                      newWidth, newHeight);
}

int P2iResizeMain(const _P2IIMG* source, _P2IIMG* out)
{
    const std::int32_t depth = source->depth;
    // Other depths are refused before out is touched; a caller then finds its old contents, while
    // after a failed allocation it finds a zeroed record.
    if (depth != 1 && depth != 8 && depth != 24) {
        return -1;
    }
    const std::int32_t w = source->width / 2;
    const std::int32_t h = source->height / 2;
    // One-bit rows are padded to 32 bits: 33 pixels take 8 bytes.
    const std::int32_t stride = depth == 24 ? rows24(w) : depth == 8 ? rows8(w) : (w + 31) / 32 * 4;
    *out = _P2IIMG{};
    // The buffer must start as zeros, because the 1-bit branch of P2iResizeSub only sets bits and
    // never clears one.
    out->data =
        static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(stride) * h + 1, 1));
    if (out->data == nullptr) {
        return 0;
    }
    out->depth = depth;
    out->colorOrder = source->colorOrder;
    out->width = w;
    out->height = h;
    out->rowBytes = stride;
    out->size = static_cast<std::uint32_t>(stride) * static_cast<std::uint32_t>(h);
    // Halving the resolution along with the pixels keeps the printed size: 2480 pixels at 300 and
    // 1240 at 150 measure the same.
    out->xRes = source->xRes / 2;
    out->yRes = source->yRes / 2;
    out->endX = w - 1;
    out->endY = h - 1;
    return P2iResizeSub(source, out, 2);
}

// The caller has to size out so that step times its width and height stays within the source;
// nothing here checks it.
int P2iResizeSub(const _P2IIMG* source, _P2IIMG* out, std::int32_t step)
{
    if (step < 1) {
        return -1;
    }
    const std::int32_t depth = source->depth;
    const std::int32_t bytesPerPixel = depth / 8;
    const std::int32_t blockPixels = step * step;
    for (std::int32_t y = 0; y < out->height; ++y) {
        const std::uint8_t* top =
            source->data + static_cast<std::size_t>(step * y) * source->rowBytes;
        std::uint8_t* dst = out->data + static_cast<std::size_t>(y) * out->rowBytes;
        // One-bit images need their own branch, since depth / 8 is 0 for them and the byte loop
        // would do nothing.
        if (depth == 1) {
            for (std::int32_t x = 0; x < out->width; ++x) {
                // With step 2 only the even columns of even rows are looked at, so a black line
                // one pixel wide in column 7 leaves no trace.
                if (bitAt(top, step * x)) {
                    dst[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
                }
            }
            continue;
        }
        for (std::int32_t x = 0; x < out->width; ++x) {
            for (std::int32_t c = 0; c < bytesPerPixel; ++c) {
                int sum = 0;
                for (std::int32_t dy = 0; dy < step; ++dy) {
                    const std::uint8_t* row = top + static_cast<std::size_t>(dy) * source->rowBytes;
                    for (std::int32_t dx = 0; dx < step; ++dx) {
                        sum += row[static_cast<std::size_t>(step * x + dx) * bytesPerPixel + c];
                    }
                }
                // The mean is cut, not rounded: 10, 11, 11 and 11 sum to 43 and give 10.
                dst[x * bytesPerPixel + c] = static_cast<std::uint8_t>(sum / blockPixels);
            }
        }
    }
    return 1;
}

int DelAlphaChanelFromPictData(std::uint8_t** out, const std::uint8_t* pixels,
                               std::int32_t rowBytes, std::int32_t width, std::int32_t height,
                               std::int32_t colorOrder)
{
    const std::int32_t stride = rows24(width);
    *out = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(stride) * height + 1));
    if (*out == nullptr) {
        return -1;
    }
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* src = pixels + static_cast<std::size_t>(y) * rowBytes;
        std::uint8_t* dst = *out + static_cast<std::size_t>(y) * stride;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = src + 4 * x;
            // In this order byte 0 is the unused one, so R, G, B values of 10, 20, 30 are written
            // as 30, 20, 10.
            if (colorOrder == 0) {
                dst[3 * x] = p[3];
                dst[3 * x + 1] = p[2];
                dst[3 * x + 2] = p[1];
            } else {
                dst[3 * x] = p[1];
                dst[3 * x + 1] = p[2];
                dst[3 * x + 2] = p[3];
            }
        }
        // The buffer comes from malloc, and makeDib copies whole rows, so without this the padding
        // would carry undefined bytes into the bitmap.
        std::memset(dst + 3 * width, 0, static_cast<std::size_t>(stride - 3 * width));
    }
    return 0;
}

void upsidedown(std::uint8_t* pixels, std::int32_t rowBytes, std::int32_t height)
{
    std::uint8_t buffer[512];
    // Rows are swapped in pairs from the outside in; the middle row of an odd height stays, and a
    // height of 0 or 1 does nothing. Swapping in pieces lets a fixed buffer serve rows of any
    // length: 1300 bytes go as 512, 512 and 276.
    for (std::int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = pixels + static_cast<std::size_t>(top) * rowBytes;
        std::uint8_t* b = pixels + static_cast<std::size_t>(bottom) * rowBytes;
        for (std::int32_t done = 0; done < rowBytes; done += 512) {
            const std::size_t n =
                static_cast<std::size_t>(rowBytes - done < 512 ? rowBytes - done : 512);
            std::memcpy(buffer, a + done, n);
            std::memcpy(a + done, b + done, n);
            std::memcpy(b + done, buffer, n);
        }
    }
}

namespace {

int makeDib(_P2IIMG* image, BITMAPINFOHEADER** dib, bool flip)
{
    *dib = nullptr;
    const std::int32_t depth = image->depth;
    // One-bit images get 2 palette entries and 8-bit images 256, of 4 bytes each; deeper images
    // get none, and their pixels follow the header directly.
    const std::uint32_t palette = depth <= 8 ? (1u << depth) : 0;
    std::uint32_t size = image->size;
    if (depth == 32) {
        size = static_cast<std::uint32_t>(rows24(image->width)) *
               static_cast<std::uint32_t>(image->height);
        image->size = size;
    }
    auto* block = static_cast<std::uint8_t*>(
        std::calloc(sizeof(BITMAPINFOHEADER) + 4 * palette + size + 1, 1));
    if (block == nullptr) {
        return -1;
    }
    // The flip waits until the block exists, so a failed allocation leaves the row order alone. It
    // stays in the caller's image afterwards: a second flipping call on the same image would turn
    // the rows back.
    if (flip) {
        upsidedown(image->data, image->rowBytes, image->height);
    }
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block);
    header->biSize = 40;
    header->biWidth = image->width;
    header->biHeight = image->height;
    header->biPlanes = 1;
    header->biBitCount = static_cast<std::uint16_t>(depth == 32 ? 24 : depth);
    header->biSizeImage = size;
    // Dots per inch to dots per metre, multiplied first to keep the fraction: 300 x 3937 / 100 is
    // 11811.
    header->biXPelsPerMeter = image->xRes * 3937 / 100;
    header->biYPelsPerMeter = image->yRes * 3937 / 100;
    header->biClrUsed = palette;
    std::uint8_t* entries = block + sizeof(BITMAPINFOHEADER);
    if (palette == 2) {
        const std::uint8_t white[4] = {255, 255, 255, 0};
        std::memcpy(entries, white, 4);  // the second entry, black, stays zero
    } else {
        for (std::uint32_t i = 0; i < palette; ++i) {
            entries[4 * i] = entries[4 * i + 1] = entries[4 * i + 2] = static_cast<std::uint8_t>(i);
        }
    }
    if (depth == 32) {
        std::uint8_t* rgb = nullptr;
        if (DelAlphaChanelFromPictData(&rgb, image->data, image->rowBytes, image->width,
                                       image->height, image->colorOrder) != 0) {
            std::free(block);
            return -1;
        }
        // The old buffer goes only after the conversion has succeeded. It must come from malloc or
        // calloc, and the new one passes to the image's owner; rowBytes has to follow, or later
        // routines would step through 24-bit rows at the 32-bit width.
        std::free(image->data);
        image->data = rgb;
        image->depth = 24;
        image->colorOrder = 1;
        image->rowBytes = rows24(image->width);
    }
    // The rows are copied as one run, so image->size must match the buffer and its rows must
    // already be padded to 4 bytes as a DIB requires.
    std::memcpy(entries + 4 * palette, image->data, size);
    *dib = header;
    return 0;
}

}  // namespace

int get_daisi_to_dib(_P2IIMG* image, BITMAPINFOHEADER** dib) { return makeDib(image, dib, true); }
// Only the flip differs between the two; biHeight is positive in both, so the header does not tell
// which row order the block holds.
int get_daisi_to_dib2(_P2IIMG* image, BITMAPINFOHEADER** dib) { return makeDib(image, dib, false); }

}  // namespace lv::ocr
