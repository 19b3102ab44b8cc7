// Image matching of two page images, and the repeated-page search over a page list.
//
// Contents
//   P2iMatchImage()       the comparison: gray, common resolution, crop, tone curve,
//                         average and minimum images, tiles with a shift allowance
//   PixelMatchMain()      the tiles of 50 mm inside a 5 mm margin
//   PixelMatchSubMove()   one tile tried at every shift up to 3.5 mm
//   StandardMatchBy()     one page against the next five unmarked pages
//   P2IMATCH_Standard()   the list, last page first
//
// Method
//   A pixel of one image is explained by the other when its 7 x 7 minimum, raised by the
//   comparison table, is no darker than the other image's 3 x 3 mean at the same place:
//   everything dark in one image is dark, give or take blur, in the other. A tile fits when
//   some shift explains every pixel both ways; the sheets match when every tile fits.
//
// Notes
//   (1) Images 24 bits deep are read as three bytes per pixel, 32-bit ones as four in their
//       colour order, so a 32-bit view is compared by its own pixels.
#include "lvpixmatch/PixelMatch.h"

#include "lvcore/JpegFiles.h"
#include "lvcore/LVIMG.h"
#include "lvcore/TempFiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

// Decides whether two page images show the same sheet, and uses that answer to mark pages of a
// list that repeat an earlier one. Both images become gray at one resolution, are toned through
// g_cTraCurve and reduced to a 3 x 3 mean and a 7 x 7 minimum, and are then compared tile by tile
// with g_iComCurve as the tolerance. P2iMatchImage fills both tables before any step reads them.
// The list search decodes JPEG files, runs the same comparison on them and turns failures into
// negative list codes.
std::uint8_t g_cTraCurve[256];
std::int32_t g_iComCurve[256];

namespace {

constexpr std::int32_t kNotUsable = -1;
constexpr std::int32_t kNoMemory = -2;

/// An 8-bit work image that frees its buffer.
struct Work
{
    _P2IIMG img;
    Work() = default;
    // A copy would leave two objects freeing one buffer, so a buffer changes hands through take()
    // alone.
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
    ~Work() { std::free(img.data); }
    void reset()
    {
        std::free(img.data);
        img = _P2IIMG{};
    }
    /// Takes over another image's buffer.
    void take(Work& other)
    {
        reset();
        img = other.img;
        other.img = _P2IIMG{};
    }
};

// Copies the fields of shape, its resolution among them, then sets size, depth and a new buffer.
// The old out->data is overwritten without being freed, so out must not own a buffer on entry. On
// failure out->data is null.
bool allocGray(_P2IIMG* out, const _P2IIMG& shape, std::int32_t width, std::int32_t height,
               std::int32_t rowBytes)
{
    *out = shape;
    out->depth = 8;
    out->width = width;
    out->height = height;
    out->rowBytes = rowBytes;
    out->size = static_cast<std::uint32_t>(rowBytes) * static_cast<std::uint32_t>(height);
    out->startX = 0;
    out->startY = 0;
    out->endX = width - 1;
    out->endY = height - 1;
    // The zero fill matters: the filters leave a rim unwritten, and it must read as 0. At least
    // one byte is requested, so null means out of memory and not an empty image.
    out->data = static_cast<std::uint8_t*>(std::calloc(std::max<std::size_t>(out->size, 1), 1));
    return out->data != nullptr;
}

inline std::uint8_t at(const _P2IIMG& img, std::int32_t x, std::int32_t y)
{
    return img.data[static_cast<std::size_t>(y) * img.rowBytes + x];
}

// Gives whole millimetres with the fraction cut off: at 100 dpi, 394 pixels are 100.08 and give
// 100, 354 are 89.9 and give 89. dpi must not be 0, which usable() has checked.
std::int32_t mmOf(std::int32_t pixels, std::int32_t dpi)
{
    return static_cast<std::int32_t>(static_cast<double>(pixels) / dpi * 25.4);
}

bool usable(const _P2IIMG* img)
{
    return img != nullptr && img->data != nullptr && img->depth != 1 && img->xRes != 0 &&
           img->yRes != 0 && img->width > 0 && img->height > 0 &&
           (img->depth == 8 || img->depth == 24 || img->depth == 32);
}

/// A page's gray, average and minimum images.
struct Prepared
{
    Work ave;
    Work min;
};

// Tones the gray image in place, derives mean and minimum from it and then frees it, since the
// tile test reads just those two. After a failure, whatever was allocated stays in the Work
// members, whose destructors free it.
std::int32_t prepare(Work& gray, Prepared* p)
{
    PixelMatch_ImgCurve(&gray.img);
    if (PixelMatch_ImgAve(&gray.img, &p->ave.img) != 0 ||
        PixelMatch_ImgMin(&gray.img, &p->min.img) != 0) {
        return kNoMemory;
    }
    gray.reset();
    return 0;
}

// Keeps match errors apart from counts and read errors: -1 becomes -104, -2 becomes -105, and a -7
// would become -11007.
std::int32_t listError(std::int32_t r)
{
    if (r == kNotUsable) {
        return -104;
    }
    if (r == kNoMemory) {
        return -105;
    }
    return -11000 - std::abs(r);
}

}  // namespace

void PixelMatch_INIT(std::int32_t curveFlag)
{
    // With the flag, levels from 210 up become 255 and those below are stretched: 105 gives 255 *
    // 105 / 210 = 127. Without it, 255 * v / 255 leaves each level as it is.
    const int k = curveFlag != 0 ? 210 : 255;
    for (int v = 0; v < 256; ++v) {
        // Lowers a minimum by the tolerance: 0 gives -30, 100 gives 103 - 30 = 73 and 255 gives
        // 235. A white minimum thus accepts a mean down to 235, while a minimum of 29 or less
        // gives at most 0 and accepts any mean.
        g_iComCurve[v] = 265 * v / 255 - 30;
        g_cTraCurve[v] = static_cast<std::uint8_t>(v < k ? 255 * v / k : 255);
    }
}

std::int32_t PixelMatch_ImgGray(const _P2IIMG* in, _P2IIMG* out)
{
    if (!usable(in) || out == nullptr) {
        return kNotUsable;
    }
    if (!allocGray(out, *in, in->width, in->height, (in->width + 3) / 4 * 4)) {
        return kNoMemory;
    }
    for (std::int32_t y = 0; y < in->height; ++y) {
        const std::uint8_t* src = in->data + static_cast<std::size_t>(y) * in->rowBytes;
        std::uint8_t* dst = out->data + static_cast<std::size_t>(y) * out->rowBytes;
        if (in->depth == 8) {
            std::memcpy(dst, src, static_cast<std::size_t>(in->width));
            continue;
        }
        const int step = in->depth == 32 ? 4 : 3;
        // byte offsets of red, green and blue in a pixel
        int r = 0;
        int g = 1;
        int b = 2;
        if (in->depth == 32) {
            // Colour order 0 has red, green and blue in bytes 1 to 3; otherwise blue, green and
            // red are in bytes 0 to 2. The fourth byte is ignored.
            r = in->colorOrder == 0 ? 1 : 2;
            g = in->colorOrder == 0 ? 2 : 1;
            b = in->colorOrder == 0 ? 3 : 0;
        }
        for (std::int32_t x = 0; x < in->width; ++x) {
            const std::uint8_t* p = src + step * x;
            // The weights add up to 256, so the shift by 8 is the division and white stays white:
            // 255 * 256 >> 8 = 255.
            dst[x] = static_cast<std::uint8_t>((77 * p[r] + 150 * p[g] + 29 * p[b]) >> 8);
        }
    }
    return 0;
}

std::int32_t PixelMatch_Resolution(const _P2IIMG* in, _P2IIMG* out, std::int32_t factor)
{
    if (in == nullptr || in->data == nullptr || out == nullptr || factor < 1) {
        return kNotUsable;
    }
    // A remainder is dropped at the right and bottom: 395 columns at factor 2 give 197. This also
    // keeps the block reads below inside the input.
    const std::int32_t w = in->width / factor;
    const std::int32_t h = in->height / factor;
    if (w < 1 || h < 1) {
        return kNotUsable;
    }
    if (!allocGray(out, *in, w, h, w)) {
        return kNoMemory;
    }
    out->xRes = in->xRes / factor;
    out->yRes = in->yRes / factor;
    const std::int32_t area = factor * factor;
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            int sum = 0;
            for (std::int32_t j = 0; j < factor; ++j) {
                for (std::int32_t i = 0; i < factor; ++i) {
                    sum += at(*in, x * factor + i, y * factor + j);
                }
            }
            out->data[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(sum / area);
        }
    }
    return 0;
}

std::int32_t PixelMatch_ImgCrop(const _P2IIMG* in, _P2IIMG* out, std::int32_t height,
                                bool keepBottom)
{
    if (in == nullptr || in->data == nullptr || out == nullptr || height < 1 ||
        height > in->height) {
        return kNotUsable;
    }
    if (!allocGray(out, *in, in->width, height, in->rowBytes)) {
        return kNoMemory;
    }
    // With 512 rows cut to 500, keeping the bottom starts at row 12 and keeping the top at row 0.
    const std::int32_t first = keepBottom ? in->height - height : 0;
    std::memcpy(out->data, in->data + static_cast<std::size_t>(first) * in->rowBytes, out->size);
    return 0;
}

void PixelMatch_ImgCurve(_P2IIMG* image)
{
    if (image == nullptr || image->data == nullptr) {
        return;
    }
    for (std::int32_t y = 0; y < image->height; ++y) {
        std::uint8_t* row = image->data + static_cast<std::size_t>(y) * image->rowBytes;
        for (std::int32_t x = 0; x < image->width; ++x) {
            row[x] = g_cTraCurve[row[x]];
        }
    }
}

std::int32_t PixelMatch_ImgAve(const _P2IIMG* in, _P2IIMG* out)
{
    if (in == nullptr || in->data == nullptr || out == nullptr) {
        return kNotUsable;
    }
    if (!allocGray(out, *in, in->width, in->height, in->rowBytes)) {
        return kNoMemory;
    }
    // A 3 x 3 mean needs a rim of just one pixel; three gives the same unwritten rim as in
    // PixelMatch_ImgMin, so both images are valid over the same area. An image less than 7 pixels
    // wide or high stays wholly 0.
    for (std::int32_t y = 3; y < in->height - 3; ++y) {
        for (std::int32_t x = 3; x < in->width - 3; ++x) {
            int sum = 0;
            for (int j = -1; j <= 1; ++j) {
                for (int i = -1; i <= 1; ++i) {
                    sum += at(*in, x + i, y + j);
                }
            }
            out->data[static_cast<std::size_t>(y) * out->rowBytes + x] =
                static_cast<std::uint8_t>(sum / 9);
        }
    }
    return 0;
}

// Works in two passes: a 3 x 3 minimum, then the minimum of nine of those set two pixels apart.
// That takes 18 reads per pixel in place of 49.
std::int32_t PixelMatch_ImgMin(const _P2IIMG* in, _P2IIMG* out)
{
    if (in == nullptr || in->data == nullptr || out == nullptr) {
        return kNotUsable;
    }
    _P2IIMG first;
    if (!allocGray(&first, *in, in->width, in->height, in->rowBytes)) {
        return kNoMemory;
    }
    std::unique_ptr<std::uint8_t, decltype(&std::free)> firstData(first.data, &std::free);
    for (std::int32_t y = 1; y < in->height - 1; ++y) {
        for (std::int32_t x = 1; x < in->width - 1; ++x) {
            std::uint8_t m = 255;
            for (int j = -1; j <= 1; ++j) {
                for (int i = -1; i <= 1; ++i) {
                    m = std::min(m, at(*in, x + i, y + j));
                }
            }
            first.data[static_cast<std::size_t>(y) * first.rowBytes + x] = m;
        }
    }
    if (!allocGray(out, first, first.width, first.height, first.rowBytes)) {
        return kNoMemory;
    }
    // the minimum of the 3 x 3 minima two pixels apart: a 7 x 7 minimum
    for (std::int32_t y = 3; y < first.height - 3; ++y) {
        // Starting at 3 keeps x - 2 at 1 or more, clear of the first pass's unwritten rim, whose
        // zeros would pull the minimum down to 0.
        for (std::int32_t x = 3; x < first.width - 3; ++x) {
            std::uint8_t m = 255;
            for (int j = -2; j <= 2; j += 2) {
                for (int i = -2; i <= 2; i += 2) {
                    m = std::min(m, at(first, x + i, y + j));
                }
            }
            out->data[static_cast<std::size_t>(y) * out->rowBytes + x] = m;
        }
    }
    return 0;
}

std::int32_t PixelMatch_Rotation(const _P2IIMG* in, _P2IIMG* out)
{
    if (in == nullptr || in->data == nullptr || out == nullptr) {
        return kNotUsable;
    }
    if (!allocGray(out, *in, in->width, in->height, in->rowBytes)) {
        return kNoMemory;
    }
    for (std::int32_t y = 0; y < in->height; ++y) {
        for (std::int32_t x = 0; x < in->width; ++x) {
            out->data[static_cast<std::size_t>(y) * out->rowBytes + x] =
                at(*in, in->width - 1 - x, in->height - 1 - y);
        }
    }
    return 0;
}

std::int32_t PixelMatchSubCompare(const _P2IIMG* min1, const _P2IIMG* ave2, const _P2IIMG* ave1,
                                  const _P2IIMG* min2, std::int32_t x0, std::int32_t y0,
                                  std::int32_t x1, std::int32_t y1)
{
    if (x1 > ave2->width || y1 > ave2->height) {
        return 0;
    }
    for (std::int32_t y = y0; y < y1; ++y) {
        for (std::int32_t x = x0; x < x1; ++x) {
            if (g_iComCurve[at(*min1, x, y)] > at(*ave2, x, y) ||
                g_iComCurve[at(*min2, x, y)] > at(*ave1, x, y)) {
                return 0;
            }
        }
    }
    return 1;
}

std::int32_t PixelMatchSubMove(const _P2IIMG* min1, const _P2IIMG* ave2, const _P2IIMG* ave1,
                               const _P2IIMG* min2, std::int32_t x0, std::int32_t y0,
                               std::int32_t x1, std::int32_t y1)
{
    // The factor is 3.5 / 25.4, which gives 13 pixels at 100 dpi, so up to 27 x 27 shifts are
    // tried. The first that fits ends the search.
    const std::int32_t s = static_cast<std::int32_t>(min1->xRes * 0.1377952755905512);
    for (std::int32_t dy = -s; dy <= s; ++dy) {
        // This test and the one for dx keep the unchecked row pointers below inside image 2. A
        // tile left with no usable shift gives 0.
        if (y0 + dy < 0 || y1 + dy > ave2->height) {
            continue;
        }
        for (std::int32_t dx = -s; dx <= s; ++dx) {
            if (x0 + dx < 0 || x1 + dx > ave2->width) {
                continue;
            }
            bool fits = true;
            for (std::int32_t y = y0; fits && y < y1; ++y) {
                const std::uint8_t* m1 = min1->data + static_cast<std::size_t>(y) * min1->rowBytes;
                const std::uint8_t* a1 = ave1->data + static_cast<std::size_t>(y) * ave1->rowBytes;
                const std::uint8_t* a2 =
                    ave2->data + static_cast<std::size_t>(y + dy) * ave2->rowBytes + dx;
                const std::uint8_t* m2 =
                    min2->data + static_cast<std::size_t>(y + dy) * min2->rowBytes + dx;
                for (std::int32_t x = x0; x < x1; ++x) {
                    // Tested both ways, so that a dark mark missing from either image breaks the
                    // fit. Where one image has a minimum of 255, a mean of 200 in the other fails,
                    // because 235 > 200.
                    if (g_iComCurve[m1[x]] > a2[x] || g_iComCurve[m2[x]] > a1[x]) {
                        fits = false;
                        break;
                    }
                }
            }
            if (fits) {
                return 1;
            }
        }
    }
    return 0;
}

// Demands a fit from each tile of image 1 inside the margin. The tiles look for their shifts
// independently, so a slight skew between two scans does not need one shift that suits the whole
// page. Both images must have the same resolution, as pixel sizes come from image 1.
std::int32_t PixelMatchMain(const _P2IIMG* min1, const _P2IIMG* ave1, const _P2IIMG* min2,
                            const _P2IIMG* ave2)
{
    const std::int32_t r = min1->xRes;
    const std::int32_t tile = static_cast<std::int32_t>(r * 50 / 25.4);
    // This is both sides together: 39 pixels at 100 dpi, so tiles start at 19. With shifts of up
    // to 13, reads at the left and top stay at 6 or more, clear of the 3-pixel zero rim.
    const std::int32_t margin = static_cast<std::int32_t>(r * 10 / 25.4);
    const std::int32_t w = min1->width - margin;
    const std::int32_t h = min1->height - margin;
    if (tile < 1 || w < 1 || h < 1) {
        return 0;
    }
    // The + 1 keeps tiles below 50 mm: at 100 dpi, 394 columns leave w = 355, tile is 196 and nx
    // is 2.
    const std::int32_t nx = w / tile + 1;
    const std::int32_t ny = h / tile + 1;
    for (std::int32_t i = 0; i < ny; ++i) {
        for (std::int32_t j = 0; j < nx; ++j) {
            // Scaling by j / nx makes the end of one tile the start of the next, without gap or
            // overlap: 19 to 196, then 196 to 374.
            const std::int32_t x0 = w * j / nx + margin / 2;
            const std::int32_t x1 = w * (j + 1) / nx + margin / 2;
            const std::int32_t y0 = h * i / ny + margin / 2;
            const std::int32_t y1 = h * (i + 1) / ny + margin / 2;
            if (PixelMatchSubMove(min1, ave2, ave1, min2, x0, y0, x1, y1) != 1) {
                return 0;
            }
        }
    }
    return 1;
}

std::int32_t P2iMatchImage(const _P2IIMG* image1, const _P2IIMG* image2, std::int32_t curveFlag,
                           std::int32_t turnMode, std::int32_t cropMode)
{
    if (!usable(image1) || !usable(image2)) {
        return kNotUsable;
    }
    // Must come before prepare() and the tile test, which read these tables.
    PixelMatch_INIT(curveFlag);
    const std::int32_t dw =
        std::abs(mmOf(image1->width, image1->xRes) - mmOf(image2->width, image2->xRes));
    const std::int32_t dh =
        std::abs(mmOf(image1->height, image1->yRes) - mmOf(image2->height, image2->yRes));
    // Sizes too far apart end the match before any image is allocated. At 100 dpi, 394 against 354
    // columns give 100 - 89 = 11 and are rejected. A non-zero cropMode lets the heights differ.
    if (dw > 9 || (cropMode == 0 && dh > 9)) {
        return 0;
    }
    Work gray1;
    Work gray2;
    if (const std::int32_t r = PixelMatch_ImgGray(image1, &gray1.img); r != 0) {
        return r;
    }
    if (const std::int32_t r = PixelMatch_ImgGray(image2, &gray2.img); r != 0) {
        return r;
    }
    if (gray1.img.xRes != gray2.img.xRes) {
        Work& finer = gray1.img.xRes > gray2.img.xRes ? gray1 : gray2;
        const Work& coarser = &finer == &gray1 ? gray2 : gray1;
        const std::int32_t factor = std::max(1, finer.img.xRes / coarser.img.xRes);
        Work reduced;
        if (const std::int32_t r = PixelMatch_Resolution(&finer.img, &reduced.img, factor);
            r != 0) {
            return r;
        }
        finer.take(reduced);
        // Whole factors may not bring the two together: 300 against 200 dpi gives factor 1 and
        // changes nothing. Such a pair counts as not matching, since the tile test needs equal
        // pixel scales.
        if (gray1.img.xRes != gray2.img.xRes) {
            return 0;
        }
    }
    // Comes after the reduction, because row counts can be compared only at one resolution.
    if (cropMode == 1 || cropMode == 2) {
        Work& taller = gray1.img.height > gray2.img.height ? gray1 : gray2;
        const std::int32_t height = std::min(gray1.img.height, gray2.img.height);
        if (taller.img.height != height) {
            Work cut;
            if (const std::int32_t r =
                    PixelMatch_ImgCrop(&taller.img, &cut.img, height, cropMode == 2);
                r != 0) {
                return r;
            }
            taller.take(cut);
        }
    }
    Prepared one;
    Prepared two;
    if (prepare(gray1, &one) != 0 || prepare(gray2, &two) != 0) {
        return kNoMemory;
    }
    std::int32_t r = 0;
    // In mode 1 this is skipped and r stays 0, which lets the turned test below run.
    if (turnMode != 1) {
        r = PixelMatchMain(&one.min.img, &one.ave.img, &two.min.img, &two.ave.img);
        if (r == kNoMemory) {
            return r;
        }
    }
    if (turnMode != 0 && r != 1) {
        Work ave;
        Work min;
        // Turning the finished mean and minimum gives the same as filtering a turned image, as
        // both filters and their rim are symmetric, and it saves running them again.
        if (PixelMatch_Rotation(&two.ave.img, &ave.img) != 0 ||
            PixelMatch_Rotation(&two.min.img, &min.img) != 0) {
            return kNoMemory;
        }
        r = PixelMatchMain(&one.min.img, &one.ave.img, &min.img, &ave.img);
    }
    return r;
}

std::int32_t image_read(const std::filesystem::path& file, _P2IIMG* out, std::int32_t* rowBytes)
{
    if (out == nullptr) {
        return -50;
    }
    *out = _P2IIMG{};
    void* data = nullptr;
    std::uint32_t size = 0;
    if (const std::int32_t r = ReadScanTempFile(file, &data, &size); r != 0) {
        return r;
    }
    LVIMG* rawPage = nullptr;
    ImageDescription* rawDesc = nullptr;
    const std::int32_t r =
        QTJPEG_ReadJPEG(static_cast<const std::uint8_t*>(data), size, &rawDesc, &rawPage);
    std::free(data);
    // Both results are wrapped before r is tested, so that anything the decoder did hand out is
    // released on the error returns too.
    std::unique_ptr<LVIMG, decltype(&DisposeLVIMG)> page(rawPage, &DisposeLVIMG);
    std::unique_ptr<ImageDescription, decltype(&DisposeImageDescription)> desc(
        rawDesc, &DisposeImageDescription);
    if (r != 0) {
        return r;
    }
    if (!desc) {
        return -999;
    }
    // 24-bit rows of B, G, R padded to 4 bytes
    const std::int32_t bytes = (3 * page->width + 3) / 4 * 4;
    auto* pixels = static_cast<std::uint8_t*>(
        std::calloc(static_cast<std::size_t>(bytes) * page->height + 1, 1));
    if (pixels == nullptr) {
        return kNoMemory;
    }
    for (std::int32_t y = 0; y < page->height; ++y) {
        const std::uint8_t* in = page->data + static_cast<std::size_t>(y) * page->rowBytes;
        std::uint8_t* o = pixels + static_cast<std::size_t>(y) * bytes;
        for (std::int32_t x = 0; x < page->width; ++x) {
            // 32-bit pixels hold red, green and blue in bytes 1 to 3 and are written in reverse;
            // any other depth is read as one gray byte and repeated three times.
            if (page->depth == 32) {
                o[3 * x] = in[4 * x + 3];
                o[3 * x + 1] = in[4 * x + 2];
                o[3 * x + 2] = in[4 * x + 1];
            } else {
                o[3 * x] = o[3 * x + 1] = o[3 * x + 2] = in[x];
            }
        }
    }
    // Filled in after the last point of failure, so on an error out is still the empty image set
    // at the start and the caller has no buffer to free.
    out->data = pixels;
    out->depth = 24;
    out->colorOrder = 1;
    out->width = page->width;
    out->height = page->height;
    out->rowBytes = bytes;
    out->size = static_cast<std::uint32_t>(bytes) * static_cast<std::uint32_t>(page->height);
    out->xRes = 100;
    out->yRes = 100;
    out->endX = page->width - 1;
    out->endY = page->height - 1;
    if (rowBytes != nullptr) {
        *rowBytes = bytes;
    }
    return 0;
}

std::int32_t StandardMatchBy(std::vector<MatchPage>* pages, std::size_t k, bool twoSided)
{
    if (pages == nullptr || k >= pages->size()) {
        return -103;
    }
    std::vector<MatchPage>& list = *pages;
    struct View
    {
        _P2IIMG img;
        ~View() { std::free(img.data); }
    };
    View front;
    View back;
    if (const std::int32_t e = image_read(list[k].front, &front.img, nullptr); e != 0) {
        // Moves the read's code into its own range: -4960 becomes -16960, and out of memory, -2,
        // becomes -12002.
        return e - 12000;
    }
    if (twoSided) {
        if (const std::int32_t e = image_read(list[k].back, &back.img, nullptr); e != 0) {
            return e - 12000;
        }
    }
    std::size_t counted = 0;
    std::size_t last = k;
    // Finds the far end of the window. Marked pages extend it without being counted: with k = 0
    // and page 3 marked, pages 1, 2, 4, 5 and 6 count and last is 6. When k is the final page,
    // last stays k and nothing is compared.
    for (std::size_t j = k + 1; j < list.size() && counted < 5; ++j) {
        last = j;
        if (list[j].state != kMatchRepeatedPage) {
            ++counted;
        }
    }
    // Runs from the far end inwards, so the first match found is the farthest and marks the
    // longest stretch.
    for (std::size_t j = last; j > k; --j) {
        if (list[j].state == kMatchRepeatedPage) {
            continue;
        }
        View other;
        if (const std::int32_t e = image_read(list[j].front, &other.img, nullptr); e != 0) {
            return e - 12000;
        }
        std::int32_t turn = 0;
        std::int32_t r = P2iMatchImage(&front.img, &other.img, 1, 0, 0);
        if (r == 0) {
            turn = 1;
            r = P2iMatchImage(&front.img, &other.img, 1, 1, 0);
        }
        if (r < 0) {
            return listError(r);
        }
        if (r == 0) {
            continue;
        }
        if (twoSided) {
            View otherBack;
            if (const std::int32_t e = image_read(list[j].back, &otherBack.img, nullptr); e != 0) {
                return e - 12000;
            }
            // The back must match in the same position, upright or turned, as the front did. If it
            // does not, the search goes on with a nearer page.
            r = P2iMatchImage(&back.img, &otherBack.img, 1, turn, 0);
            if (r < 0) {
                return listError(r);
            }
            if (r == 0) {
                continue;
            }
        }
        std::int32_t marked = 0;
        // Pages between k and the match are marked too, without a match of their own, while page k
        // stays as it is. Pages marked earlier are not counted again.
        for (std::size_t m = j; m > k; --m) {
            if (list[m].state != kMatchRepeatedPage) {
                list[m].state = kMatchRepeatedPage;
                ++marked;
            }
        }
        return marked;
    }
    return 0;
}

std::int32_t P2IMATCH_Standard(std::vector<MatchPage>* pages)
{
    if (pages == nullptr || pages->empty()) {
        return -103;
    }
    std::vector<MatchPage>& list = *pages;
    // Starting with the last page's group skips the run that closes the list; of each other run
    // just its last page is tested. With groups 1, 1, 2, 2 that is the page at index 1 alone.
    std::int32_t seen = list.back().group;
    std::int32_t total = 0;
    for (std::size_t i = list.size(); i-- > 0;) {
        if (list[i].group == seen) {
            continue;
        }
        const std::int32_t r = StandardMatchBy(pages, i, !list[i].back.empty());
        // An error ends the walk, but marks set by earlier calls stay in the list.
        if (r < 0) {
            return r;
        }
        total += r;
        seen = list[i].group;
    }
    return total;
}
